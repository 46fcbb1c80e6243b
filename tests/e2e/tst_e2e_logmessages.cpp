// A log's message never holds the line up: with the window polling the simulator, the
// CSV log (its first failing write inside a reply's handler) and the log to a file (inside a
// tick's, at the request line) fail on a full disk, and while their message is open polling
// goes on and every reply is taken, by the window and by the monitor.
#include <QTest>

#include "monitor/monitor.h"
#include "monitor/monitorwindow.h"
#include "monitor/trafficview.h"
#include "monitor/trendchart.h"
#include "recordingfiles.h"
#include "simwindow.h"
#include "smalldisk.h"

using namespace qm560;

namespace {

enum class Log { Csv, ToFile };

} // namespace

class TestE2eLogMessages : public QObject {
    Q_OBJECT

    e2e::SimWindow run;
    RecordingFiles files;
    QTemporaryDir dir;

    frmMain *w() const { return run.window(); }

private slots:
    void init() { run.dialogs.clear(); }
    void cleanup()
    {
        run.dialogs.whileOpen = nullptr;
        run.stop();
    }

    void pollingGoesOnWhileALogsMessageIsOpen_data()
    {
        QTest::addColumn<Log>("log");
        QTest::newRow("the CSV log's, from a reply") << Log::Csv;
        QTest::newRow("the log to a file's, from a tick") << Log::ToFile;
    }
    void pollingGoesOnWhileALogsMessageIsOpen()
    {
        QFETCH(Log, log);
        const QString failure = run.start({QStringLiteral("--log")});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        Monitor monitor(*w(), run.dialogs, files);
        monitor.open();
        monitor.window()->showTrend();
        TrendChart &trend = monitor.window()->trend();
        // The other log keeps its rows while the failing one's message is open.
        const QString csvPath = dir.filePath(QStringLiteral("rows.csv"));
        const QString trafficPath = dir.filePath(QStringLiteral("traffic.log"));

        SmallDisk disk(dir.filePath(QStringLiteral("full")));
        disk.fill();
        const QString failing = disk.filePath(QStringLiteral("log"));
        // Where the disk is a limit on the size of the process's files, it holds for the
        // other log too: that one runs only on a mounted file system.
        const bool other = disk.mounted();
        if (log == Log::Csv) {
            if (other) {
                files.log = FileChooser::LogFile{trafficPath, false};
                click(monitor.window(), "cmdLogToFile");
            }
            QVERIFY(monitor.startCsv(failing));
        } else {
            if (other)
                QVERIFY(monitor.startCsv(csvPath));
            files.log = FileChooser::LogFile{failing, false};
            click(monitor.window(), "cmdLogToFile");
        }

        // The counts: requests the window sent, replies the simulator sent, replies the
        // window took (its poll counter and receive count start at 1).
        const auto polls = [&] { return e2e::numberOf(w(), "lblCounter") - 1; };
        const auto replied = [&] { return run.logged(QStringLiteral("TX ")); };
        const auto taken = [&] { return w()->RecvCount() - 1; };
        int takenWhileOpen = -1;
        bool settled = false;
        run.dialogs.whileOpen = [&] {
            // The operator reads the message while more than 15 replies come and are taken.
            const int before = taken();
            QTRY_VERIFY_WITH_TIMEOUT(taken() - before > 15, 30000);
            takenWhileOpen = taken() - before;
            // Stopped with the box still open; then every request has had its reply, and
            // every reply has been taken.
            click(w(), "cmdStopOnce");
            QTRY_VERIFY2_WITH_TIMEOUT(polls() == replied() && replied() == taken(),
                                      qPrintable(QStringLiteral("%1 polls, %2 replied, %3 taken")
                                                     .arg(polls())
                                                     .arg(replied())
                                                     .arg(taken())),
                                      15000);
            settled = true;
        };
        typeInto(w(), "txtTimerSet", QString::number(kAnsweredCycleMs));
        click(w(), "cmdOneM");
        QTRY_COMPARE_WITH_TIMEOUT(run.dialogs.messages.size(), 1, 60000);
        QVERIFY(settled);

        // Polling went on while the box was open; the monitor took every reply too.
        QVERIFY2(takenWhileOpen > 15, qPrintable(QString::number(takenWhileOpen)));
        QCOMPARE(replied(), taken());
        QCOMPARE(int(monitor.watch().totals().good), taken());
        QCOMPARE(int(trend.model().store().pointCount()), taken());
        QCOMPARE(run.dialogs.messages.size(), 1);
        QVERIFY(run.dialogs.messages[0].text.contains(failing));
        if (other) {
            QCOMPARE(monitor.csv().running(), log == Log::ToFile);
            QCOMPARE(control<QPushButton>(monitor.window(), "cmdLogToFile")->text(),
                     log == Log::Csv ? QString::fromUtf8("停止记录到文件")
                                     : QString::fromUtf8("记录到文件..."));
        }
    }
};

QTEST_MAIN(TestE2eLogMessages)
#include "tst_e2e_logmessages.moc"
