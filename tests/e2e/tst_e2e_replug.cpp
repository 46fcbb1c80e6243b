// An adapter pulled out and plugged in again while the window polls and while qm560-cli
// watches: the simulator hangs up after some requests (--hangup-after) and a new one comes up
// behind the same link (--link), as a /dev/serial/by-id name leads to the new node.

#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

#include "commission_ui/commission.h"
#include "commission_ui/commissionwindow.h"
#include "commission_ui/statisticstab.h"
#include "link/line.h"
#include "messages.h"
#include "monitor/monitor.h"
#include "monitor/monitorwindow.h"
#include "monitor/trafficview.h"
#include "recordingfiles.h"
#include "simwindow.h"

using namespace qm560;

namespace {

constexpr int kWait = 20000;

QString utf8(const char *s)
{
    return QString::fromUtf8(s);
}

// The lines of a text that match.
int matching(const QString &text, const QString &pattern)
{
    const QRegularExpression line(pattern, QRegularExpression::MultilineOption);
    int count = 0;
    for (auto it = line.globalMatch(text); it.hasNext(); it.next())
        ++count;
    return count;
}

} // namespace

class TestE2eReplug : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    RecordingDialogs dialogs;
    RecordingFiles files;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<frmMain> window;

    QString link() const { return dir.filePath(QStringLiteral("usb-adapter")); }

    // A simulator behind the link; hangupAfter 0: it stays.
    void plugIn(int hangupAfter = 0)
    {
        QStringList args = e2e::kSteadySim + QStringList{QStringLiteral("--link"), link()};
        if (hangupAfter > 0)
            args << QStringLiteral("--hangup-after") << QString::number(hangupAfter);
        sim = std::make_unique<SimProcess>(args);
        const QString failure = sim->start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // The simulator hangs up of itself: the window's port closes and waits for the device.
    void waitForTheHangUp()
    {
        // The window's event loop goes on meanwhile: its ticks are the requests.
        QTRY_COMPARE_WITH_TIMEOUT(sim->process().state(), QProcess::NotRunning, kWait);
        QCOMPARE(sim->process().exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!window->MSComm1().portOpen(), kWait);
        QVERIFY(window->MSComm1().awaitingDevice());
    }

    void startPolling()
    {
        typeInto(window.get(), "txtTimerSet", QStringLiteral("50"));
        click(window.get(), "cmdOneM");
        QVERIFY(window->Timer2().enabled());
    }

    // Good replies again, counted from now.
    void waitForReplies(int more)
    {
        const int from = window->RecvCount();
        QTRY_VERIFY_WITH_TIMEOUT(window->RecvCount() >= from + more, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(window->lamp(), LampColour::Green, kWait);
        QCOMPARE(e2e::boxes(window.get()), e2e::kStartBoxes);
    }

private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        dialogs.clear();
        dialogs.whileOpen = nullptr;
        plugIn(5);
        if (QTest::currentTestFailed())
            return;
        window = std::make_unique<frmMain>(PortMap::fixed({{1, link()}}), dialogs);
        QVERIFY(window->MSComm1().portOpen());
    }

    void cleanup()
    {
        window.reset();
        if (sim)
            sim->stop();
        sim.reset();
    }

    void cyclicPollingGoesOnWhenTheDeviceIsBack()
    {
        // The traffic log at a fixed time of day, the statistics on the real clock.
        const QDateTime at(QDate(2026, 6, 16), QTime(14, 2, 18, 250), Qt::OffsetFromUTC, 8 * 3600);
        Monitor monitor(*window, dialogs, files, [at] { return at; });
        monitor.open();
        Commission commission(*window, dialogs, files);
        startPolling();
        waitForTheHangUp();
        // The next tick finds the port closed and says so, once; cyclic polling holds.
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.texts(), QStringList{expected::kPortClosed}, kWait);
        QVERIFY(!window->PollEnabled());

        plugIn();
        QTRY_VERIFY_WITH_TIMEOUT(window->MSComm1().portOpen(), kWait);
        QVERIFY(!window->MSComm1().awaitingDevice());
        QVERIFY(window->PollEnabled());
        waitForReplies(3);
        QVERIFY(window->Timer2().enabled());
        QCOMPARE(dialogs.texts(), QStringList{expected::kPortClosed});

        // The traffic log says when the line went and came back.
        TrafficView &traffic = monitor.window()->traffic();
        QTRY_COMPARE_WITH_TIMEOUT(
            matching(traffic.text(), utf8("^14:02:18\\.250 线路恢复 14:02:18，中断 [0-9]+ 秒$")), 1,
            kWait);
        QCOMPARE(matching(traffic.text(), utf8("^14:02:18\\.250 线路中断$")), 1);
        const QStringList lines = traffic.text().split(QLatin1Char('\n'));
        const auto lost = lines.indexOf(utf8("14:02:18.250 线路中断"));
        QVERIFY(lost >= 0);
        QVERIFY(lines.mid(lost + 1).first().contains(utf8("线路恢复")));

        // The line's statistics show the outage.
        const std::vector<Outage> &outages = commission.statistics().outages();
        QCOMPARE(int(outages.size()), 1);
        QVERIFY(outages[0].downMs.has_value());
        commission.open();
        StatisticsTab *statistics = commission.window()->statistics();
        statistics->refresh();
        auto *outageLine = statistics->findChild<QLabel *>(QStringLiteral("lblOutages"));
        QVERIFY(outageLine);
        QVERIFY2(QRegularExpression(utf8("^线路中断 1 次，共 [0-9]+ 秒：[0-9]{2}:[0-9]{2}:[0-9]{2} "
                                         "起 [0-9]+ 秒$"))
                     .match(outageLine->text())
                     .hasMatch(),
                 qPrintable(outageLine->text()));
        click(window.get(), "cmdStopOnce");
    }

    // The message of the closed port still open (the operator away): the port opens again
    // under it, and polling goes on once it is closed.
    void theClosedPortsMessageDoesNotHoldUpTheReopen()
    {
        bool reopenedUnderTheMessage = false;
        dialogs.whileOpen = [this, &reopenedUnderTheMessage] {
            dialogs.whileOpen = nullptr;
            plugIn();
            QTRY_VERIFY_WITH_TIMEOUT(window->MSComm1().portOpen(), kWait);
            reopenedUnderTheMessage = true;
        };
        startPolling();
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.texts(), QStringList{expected::kPortClosed}, kWait);
        QVERIFY(reopenedUnderTheMessage);
        QVERIFY(window->PollEnabled());
        waitForReplies(3);
        QCOMPARE(dialogs.texts(), QStringList{expected::kPortClosed});
        click(window.get(), "cmdStopOnce");
    }

    // "关闭串口" while the port waits for its device: it stays closed when the device is back.
    void closingByHandEndsTheWait()
    {
        startPolling();
        waitForTheHangUp();
        click(window.get(), "cmdStopOnce");
        click(window.get(), "Command1");
        QVERIFY(!window->MSComm1().awaitingDevice());
        plugIn();
        // Several looks' time: the port is not opened again.
        QTest::qWait(4 * Line::kReplugLookMs);
        QVERIFY(!window->MSComm1().portOpen());
        QCOMPARE(window->lamp(), LampColour::Red);
        // Opened by hand, it polls.
        click(window.get(), "cmdCom");
        QVERIFY(window->MSComm1().portOpen());
        const int from = window->RecvCount();
        click(window.get(), "comDoOnce");
        QTRY_COMPARE_WITH_TIMEOUT(window->RecvCount(), from + 1, kWait);
        QCOMPARE(window->lamp(), LampColour::Green);
    }

    // qm560-cli watch through the same replug: a line on standard error each way, the readings
    // resume, and an interrupt ends it as a watch that read something.
    void watchGoesOnWhenTheDeviceIsBack()
    {
        window.reset(); // the window lets go of the line: the watch takes it
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
            env.remove(QLatin1String(v));
        cli.setProcessEnvironment(env);
        cli.setChildProcessModifier([] {
            for (int signal : {SIGTERM, SIGINT})
                ::signal(signal, SIG_DFL);
        });
        cli.start(QStringLiteral(QM560_CLI_PATH),
                  {"-d", link(), "--json", "watch", "--interval", "50"});
        QVERIFY(cli.waitForStarted(kWait));
        QByteArray out;
        QByteArray err;
        const auto take = [&] {
            out += cli.readAllStandardOutput();
            err += cli.readAllStandardError();
        };
        const auto readings = [&] { return int(out.count("{\"station\": 1, \"time\": ")); };

        QVERIFY(sim->process().waitForFinished(kWait));
        QTRY_VERIFY_WITH_TIMEOUT((take(), err.contains(utf8("线路中断").toUtf8())), kWait);
        QVERIFY2(readings() >= 4, out.constData());
        QCOMPARE(cli.state(), QProcess::Running);

        plugIn();
        const int before = readings();
        QTRY_VERIFY_WITH_TIMEOUT((take(), readings() >= before + 3), kWait);
        const QString errors = QString::fromUtf8(err);
        QCOMPARE(matching(errors,
                          utf8("^qm560-cli: [0-9:.]{12} 线路恢复 [0-9]{2}:[0-9]{2}:[0-9]{2}，中断 "
                               "[0-9]+ 秒$")),
                 1);
        QCOMPARE(matching(errors, utf8("^qm560-cli: [0-9:.]{12} 线路中断$")), 1);
        // Every reading a whole JSON line.
        for (const QByteArray &line : out.split('\n'))
            QVERIFY2(line.isEmpty() || (line.startsWith("{\"station\": 1") && line.endsWith("]}")),
                     line.constData());

        ::kill(pid_t(cli.processId()), SIGINT);
        QVERIFY(cli.waitForFinished(kWait));
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 0);
    }
};

QTEST_MAIN(TestE2eReplug)
#include "tst_e2e_replug.moc"
