// The simulator against an independent MODBUS master: mbpoll, over libmodbus's RTU stack.

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include "sim/controller.h"
#include "simprocess.h"

using namespace qm560;

// Runs mbpoll as a child process against a simulator each test starts itself. mbpoll closes the
// port after every run, so one simulator can serve several mbpoll calls in a row.
class tst_SimMbpoll : public QObject {
    Q_OBJECT

private slots:
    // QSKIP here skips every test of the class when mbpoll is not on the PATH. It also sets
    // m_mbpoll, which mbpoll() needs before any run.
    void initTestCase();
    void readsTheThirteenRegisters_data();
    void readsTheThirteenRegisters();
    void writesAParameterAndReadsItBack();
    void getsTheExceptionForAPlainRegisterWrite();

private:
    // mbpoll's output and exit code; reference numbers are 1-based unless "-0" is given.
    struct Run {
        // Stays -1 when mbpoll was killed for running too long, so a caller's exit-code check
        // fails and prints err.
        int exitCode = -1;
        QString out;
        QString err;
    };
    Run mbpoll(const QString &device, int baud, const QStringList &args,
               const QStringList &writeValues = {});
    // The "[reference]: value" lines of a read.
    static QMap<int, int> values(const QString &out);

    // The full path found by initTestCase; it is empty until then.
    QString m_mbpoll;
};

void tst_SimMbpoll::initTestCase()
{
    m_mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    if (m_mbpoll.isEmpty())
        QSKIP("mbpoll is not installed");
}

tst_SimMbpoll::Run tst_SimMbpoll::mbpoll(const QString &device, int baud, const QStringList &args,
                                         const QStringList &writeValues)
{
    QProcess process;
    // RTU framing, no parity, station 1 and holding-register type come first, then the caller's
    // options, then the device. Values after the device make mbpoll write them; with none it
    // reads.
    process.start(m_mbpoll, QStringList{"-m", "rtu", "-b", QString::number(baud), "-P", "none",
                                        "-a", "1", "-t", "4"} +
                                args + QStringList{device} + writeValues);
    Run run;
    // The 15 s cap keeps a hung mbpoll from hanging the test. The process is killed and reaped,
    // and Run keeps exitCode -1 with a message in err.
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("mbpoll did not finish");
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

QMap<int, int> tst_SimMbpoll::values(const QString &out)
{
    // A word above 32767 comes with its signed reading: "[13]: 38400 (-27136)".
    static const QRegularExpression line(
        QStringLiteral("^\\[(\\d+)\\]:\\s+(\\d+)( \\(-\\d+\\))?\\s*$"),
        QRegularExpression::MultilineOption);
    QMap<int, int> found;
    for (const QRegularExpressionMatch &m : line.globalMatch(out))
        found.insert(m.captured(1).toInt(), m.captured(2).toInt());
    return found;
}

void tst_SimMbpoll::readsTheThirteenRegisters_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<int>("baud");

    // The baud column sets mbpoll's rate and also the expected register 12. The simulator
    // arguments choose how it paces or splits its reply.
    QTest::newRow("9600 baud") << QStringList{} << 9600;
    QTest::newRow("wire pace at 2400 baud") << QStringList{"--wire", "--baud", "2400"} << 2400;
    QTest::newRow("wire pace at 38400 baud") << QStringList{"--wire", "--baud", "38400"} << 38400;
    QTest::newRow("reply in 4 pieces") << QStringList{"--split", "4:3"} << 9600;
}

void tst_SimMbpoll::readsTheThirteenRegisters()
{
    QFETCH(QStringList, simArgs);
    QFETCH(int, baud);

    // A frozen simulator keeps its measured values fixed, so they match a Controller model built
    // from the same numbers.
    SimProcess sim(QStringList{"--frozen", "--exit-on-stdin-eof", "--temperature", "21.5",
                               "--humidity", "47.25"} +
                   simArgs);
    const QString failure = sim.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    sim::ControllerSettings settings;
    // Hundredths: 21.5 becomes 2150 and 47.25 becomes 4725, matching the values given to the
    // simulator.
    settings.temperature = 2150;
    settings.humidity = 4725;
    settings.baudRate = static_cast<std::uint16_t>(baud);
    // The expected registers come from an in-process Controller model, not from the simulator
    // process.
    const auto words = sim::Controller(settings).words();

    // Reference 1 is register 0. Twice: mbpoll closes the port after each run.
    for (int round = 0; round < 2; ++round) {
        // Reference 1 with a count of 13 covers registers 0 to 12. "-1" polls once, so mbpoll
        // exits after a single read.
        const Run run = mbpoll(sim.path(), baud, {"-r", "1", "-c", "13", "-1"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QMap<int, int> read = values(run.out);
        QCOMPARE(read.size(), 13);
        for (int r = 0; r < 13; ++r)
            QCOMPARE(read.value(r + 1, -1), int(words[r]));
    }
}

void tst_SimMbpoll::writesAParameterAndReadsItBack()
{
    // --log lets waitForLine see the raw frame the simulator received.
    SimProcess sim({"--frozen", "--exit-on-stdin-eof", "--log"});
    const QString failure = sim.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // The controller takes parameter writes at 0x0A00 + r: register 3 is written at 0x0A03,
    // with PDU addressing (-0) reference 2563.
    const Run write = mbpoll(sim.path(), 9600, {"-0", "-r", "2563"}, {"2600"});
    QVERIFY2(write.exitCode == 0, qPrintable(write.err));
    QVERIFY2(write.out.contains("Written 1 references"), qPrintable(write.out));
    QString line;
    // 0x0A28 is 2600, so the frame is station 1, function 06 (write single register), address
    // 0x0A03, value 2600.
    QVERIFY(sim.waitForLine(QRegularExpression(" RX 01 06 0A 03 0A 28 "), line));

    // 1-based reference 4 is register 3; a successful write at 0x0A03 shows up there as 2600.
    const Run read = mbpoll(sim.path(), 9600, {"-r", "4", "-c", "1", "-1"});
    QVERIFY2(read.exitCode == 0, qPrintable(read.err));
    QCOMPARE(values(read.out), (QMap<int, int>{{4, 2600}}));
}

void tst_SimMbpoll::getsTheExceptionForAPlainRegisterWrite()
{
    SimProcess sim({"--frozen", "--exit-on-stdin-eof"});
    const QString failure = sim.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // Reference 4 is register 3 itself, not the 0x0A00 parameter window, so the simulator answers
    // with an exception and mbpoll exits 1.
    const Run write = mbpoll(sim.path(), 9600, {"-r", "4"}, {"2600"});
    QCOMPARE(write.exitCode, 1);
    QVERIFY2(write.err.contains("Illegal data address"), qPrintable(write.err));

    const Run read = mbpoll(sim.path(), 9600, {"-r", "4", "-c", "1", "-1"});
    QVERIFY2(read.exitCode == 0, qPrintable(read.err));
    // Register 3 still holds 3000, so the refused write changed nothing.
    QCOMPARE(values(read.out), (QMap<int, int>{{4, 3000}}));
}

QTEST_GUILESS_MAIN(tst_SimMbpoll)
#include "tst_sim_mbpoll.moc"
