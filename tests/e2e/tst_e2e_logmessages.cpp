// A log's message never holds the line up: with the window polling the simulator at 50 ms, the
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

        int replied = -1, taken = -1, polls = -1, good = -1;
        std::size_t points = 0;
        run.dialogs.whileOpen = [&] {
            const int repliedBefore = run.logged(QStringLiteral("TX "));
            const int takenBefore = w()->RecvCount();
            const int pollsBefore = e2e::numberOf(w(), "lblCounter");
            const long goodBefore = monitor.watch().totals().good;
            const std::size_t pointsBefore = trend.model().store().pointCount();
            QTest::qWait(2000); // the operator reads the message
            replied = run.logged(QStringLiteral("TX ")) - repliedBefore;
            taken = w()->RecvCount() - takenBefore;
            polls = e2e::numberOf(w(), "lblCounter") - pollsBefore;
            good = int(monitor.watch().totals().good - goodBefore);
            points = trend.model().store().pointCount() - pointsBefore;
        };
        typeInto(w(), "txtTimerSet", QStringLiteral("50"));
        click(w(), "cmdOneM");
        QTRY_COMPARE_WITH_TIMEOUT(run.dialogs.messages.size(), 1, 10000);
        QVERIFY(replied >= 0);
        click(w(), "cmdStopOnce");

        // Some 40 polls in the two seconds; every reply the simulator sent was taken, give or
        // take the one on its way when the box closed.
        QVERIFY2(replied > 15, qPrintable(QString::number(replied)));
        QVERIFY2(std::abs(replied - taken) <= 1,
                 qPrintable(QStringLiteral("%1 replies, %2 taken").arg(replied).arg(taken)));
        QVERIFY(std::abs(polls - taken) <= 1);
        QVERIFY(std::abs(good - taken) <= 1);
        QVERIFY(std::abs(int(points) - taken) <= 1);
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
