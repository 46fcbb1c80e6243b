// The bench run without a window: the simulator's unit at station 3 comes (answers) and goes
// (is silenced), and each unit that comes is given the set once.

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "commission/benchrun.h"
#include "commission/unitstate.h"
#include "link/serialtransport.h"
#include "master/master.h"
#include "simprocess.h"

using namespace qm560;

class tst_BenchRun : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_state.isValid());
        qputenv("XDG_STATE_HOME", m_state.path().toLocal8Bit());
    }

    void unitsComeAndGoOneResultEach()
    {
        SimProcess sim({"--frozen", "--seed", "1", "--address", "3", "--commands", "--log"});
        QCOMPARE(sim.start(), QString());
        sim.process().write("silent 3\n");
        QString line;
        QVERIFY(sim.waitForLine(QRegularExpression(QStringLiteral("command silent 3$")), line));

        SerialTransport wire(sim.path());
        QVERIFY(wire.open({9600}));
        Master master(wire);
        master.setRetries(0);
        ParameterSet set;
        set.words[4 - kFirstParameter] = 1200; // temperature_lower 12.00
        BenchRun run(3, set);
        QSignalSpy done(&run, &BenchRun::unitDone);
        QSignalSpy gone(&run, &BenchRun::unitGone);
        int steps = 0;
        QTimer pace;
        pace.setInterval(50);
        connect(&pace, &QTimer::timeout, this, [&] {
            if (!run.stepping())
                run.step(master, wire, [&steps] { ++steps; });
        });
        pace.start();
        const auto stepsMore = [&steps](int n) {
            const int until = steps + n;
            return QTest::qWaitFor([&] { return steps >= until; }, 15000);
        };

        // Nothing answers: nothing is written.
        QVERIFY(stepsMore(3));
        QCOMPARE(done.size(), 0);

        sim.process().write("answer 3\n");
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 15000);
        QCOMPARE(done[0][0].toInt(), 1);
        const auto first = done[0][1].value<ApplyResult>();
        QCOMPARE(first.status, Status::Done);
        QCOMPARE(first.written, std::vector<int>{4});
        QVERIFY(!first.backupPath.isEmpty());
        const QByteArray rows = qm560::reportRows(first, set, QDateTime::currentDateTime().toString(Qt::ISODate));
        QVERIFY2(rows.contains(",3,temperature_lower,10.00,12.00,12.00,written\r\n"), rows);
        QVERIFY(rows.contains(",3,temperature_upper,30.00,,30.00,not_in_file\r\n"));

        // The same unit still there is not given the set again.
        QVERIFY(stepsMore(4));
        QCOMPARE(done.size(), 1);
        QCOMPARE(gone.size(), 0);

        sim.process().write("silent 3\n");
        QTRY_COMPARE_WITH_TIMEOUT(gone.size(), 1, 15000);
        QCOMPARE(gone[0][0].toInt(), 1);
        QVERIFY(stepsMore(2));
        QCOMPARE(done.size(), 1);

        // The next unit (the simulator's, as it was left) has the set already: nothing written.
        sim.process().write("answer 3\n");
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 15000);
        QCOMPARE(done[1][0].toInt(), 2);
        const auto second = done[1][1].value<ApplyResult>();
        QCOMPARE(second.status, Status::Done);
        QVERIFY(second.written.empty());
        QCOMPARE(run.units(), 2);

        run.stop();
        pace.stop();
        QTRY_VERIFY(!run.stepping());
        // One write of register 4 on the line, exactly: 03 06 0A 04 04 B0 + CRC.
        const QByteArray log = sim.takeOutput();
        QCOMPARE(log.count("RX 03 06"), 1);
        QVERIFY(log.contains("RX 03 06 0A 04 04 B0"));
    }

private:
    QTemporaryDir m_state;
};

QTEST_MAIN(tst_BenchRun)
#include "tst_benchrun.moc"
