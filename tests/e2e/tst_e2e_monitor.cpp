// The monitor beside the window on the simulator: how it opens, and what one poll adds to its
// traffic log and its trend.
#include <QAccessible>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "commission_ui/commission.h"
#include "commission_ui/commissionwindow.h"
#include "commission_ui/statisticstab.h"
#include "monitor/monitor.h"
#include "monitor/monitorwindow.h"
#include "monitor/trafficview.h"
#include "monitor/trendchart.h"
#include "recordingfiles.h"
#include "simwindow.h"

using namespace qm560;

namespace {

// Reads the literal's bytes as UTF-8, the encoding the Chinese expected texts in these tests are
// written in.
QString utf8(const char *s) { return QString::fromUtf8(s); }

// 2026-06-16 15:23:00.123 at UTC+8, whatever the machine's zone.
QDateTime fixedTime()
{
    // Passed to the monitor as its clock, so every traffic line starts with the same 15:23:00.123
    // and the expected lines can be written out in full.
    return QDateTime(QDate(2026, 6, 16), QTime(15, 23, 0, 123), Qt::OffsetFromUTC, 8 * 3600);
}

QString accessibleName(QWidget *w)
{
    // Reads the name that assistive tools are given, so the checks cover what a screen reader
    // announces, not only the visible text.
    return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
}

} // namespace

// Each slot starts the window against the simulator through run; cleanup stops it again, so no
// test inherits another's port or process.
class TestE2eMonitor : public QObject {
    Q_OBJECT

    e2e::SimWindow run;
    // Handed to every Monitor and Commission built here as the files they would otherwise ask the
    // operator for.
    RecordingFiles files;

    frmMain *w() const { return run.window(); }

private slots:
    // Cleared first, so each test's check that no message came up only sees its own messages.
    void init() { run.dialogs.clear(); }
    void cleanup() { run.stop(); }

    void theButtonAndCtrlMOpenTheMonitor()
    {
        run.startSim();
        Monitor monitor(*w(), run.dialogs, files);
        // The monitor builds its window only when first opened, and stays off the window's signals
        // until then.
        QVERIFY(!monitor.window());
        QVERIFY(!monitor.watch().listening()); // the window's signals have no listener

        click(w(), "cmdMonitor");
        QVERIFY(monitor.window());
        QVERIFY(monitor.window()->isVisible());
        QVERIFY(monitor.window()->isWindow());
        QVERIFY(!monitor.window()->isModal());
        QVERIFY(monitor.watch().listening());
        // Closing hides the window and detaches the listener; the same window object comes back on
        // Ctrl+M below.
        monitor.window()->close();
        QVERIFY(!monitor.window()->isVisible());
        QVERIFY(!monitor.watch().listening());

        w()->show();
        // The shortcut only reaches the window once it is active, so the key click waits for that.
        QVERIFY(QTest::qWaitForWindowActive(w()));
        QTest::keyClick(w(), Qt::Key_M, Qt::ControlModifier);
        QVERIFY(monitor.window()->isVisible());
        QVERIFY(monitor.watch().listening());
        QVERIFY(run.dialogs.messages.isEmpty());
    }

    // Below the two counters, the size of the buttons of its frame, over no other control.
    void theButtonHasItsPlaceInTheFrame()
    {
        run.startSim();
        auto *button = control<QPushButton>(w(), "cmdMonitor");
        auto *frame = control<QGroupBox>(w(), "Frame5");
        QCOMPARE(button->parentWidget(), frame);
        QCOMPARE(button->text(), utf8("监视..."));
        QCOMPARE(accessibleName(button), utf8("监视..."));
        // cmdCom is another button of the same frame, which sets the size to match.
        QCOMPARE(button->size(), control(w(), "cmdCom")->size());
        QVERIFY(button->y() > control(w(), "lblErrCounter")->geometry().bottom());
        QVERIFY(button->y() > control(w(), "lblCounter")->geometry().bottom());
        QVERIFY(frame->rect().contains(button->geometry()));
        // Only direct children are compared, so widgets nested inside the frame's own controls
        // don't count as overlaps.
        for (QWidget *other : frame->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (other != button)
                QVERIFY2(!other->geometry().intersects(button->geometry()),
                         qPrintable(other->objectName()));
    }

    void aPollAddsARequestLineAReplyLineAndATrendPoint()
    {
        run.startSim();
        sim::Controller model(e2e::controllerAt(1));
        Monitor monitor(*w(), run.dialogs, files, fixedTime);
        monitor.open();
        monitor.window()->showTrend();
        TrafficView &traffic = monitor.window()->traffic();
        TrendChart &trend = monitor.window()->trend();
        QCOMPARE(traffic.text(), QString());

        click(w(), "comDoOnce");
        // The counter starts at 1 and steps to 2 once the reply has been handled, which is the
        // sign the poll is complete.
        QTRY_COMPARE(textOf(w(), "lblErrCounter"), QStringLiteral("2"));
        // A request line and a reply line, with no trailing blank line.
        QTRY_COMPARE(traffic.text().split(QLatin1Char('\n')).size(), 2);
        const QStringList lines = traffic.text().split(QLatin1Char('\n'));
        // A local controller at station 1 with the simulator's starting values gives the expected
        // reply, so its bytes are not hard-coded here.
        const QString reply = e2e::receivedText(e2e::pollAnswer(model, 1)).trimmed();
        QCOMPARE(lines[0], utf8("15:23:00.123 发送 01 03 00 00 00 0D 84 0F 00"));
        // The reply line ends with its verdict after two spaces; 正常 is the good one.
        QCOMPARE(lines[1], utf8("15:23:00.123 接收 ") + reply + utf8("  正常"));
        QCOMPARE(trend.model().store().pointCount(), std::size_t(1));
        // The limit kept at index 3 is the 30.00 ℃ upper temperature limit that the chart's
        // description reads out below.
        QCOMPARE(trend.model().limit(3).value_or(0), 30.0);
        // Drawing happens later than the store update, hence the wait.
        QTRY_VERIFY(trend.redraws() > 0 && trend.drawnPoints() == 1);
        auto *chart = control(monitor.window(), "chartTrend");
        QCOMPARE(accessibleName(chart), utf8("温湿度趋势图"));
        QVERIFY2(chart->accessibleDescription().contains(utf8("温度 23.45 ℃，湿度 55.00 %RH")),
                 qPrintable(chart->accessibleDescription()));
        QVERIFY(chart->accessibleDescription().contains(utf8("温度上限 30.00 ℃")));

        // On the traffic tab the lines waiting go into the view, under the totals.
        control<QTabWidget>(monitor.window(), "tabMonitor")->setCurrentIndex(0);
        QTRY_COMPARE(control<QPlainTextEdit>(monitor.window(), "txtTraffic")->toPlainText(),
                     lines.join(QLatin1Char('\n')));
        // The totals after one good poll: one request and one good reply, with zero in every fault
        // column.
        QTRY_COMPARE(textOf(monitor.window(), "lblTotals"),
                 utf8("请求 1    正常 1    CRC错误 0    异常 0    无应答 0"));

        QVERIFY(run.dialogs.messages.isEmpty());
    }

    // Through an adapter whose echo comes back other than the poll went (a collision, or the
    // wiring), named on the command line as one that echoes: the monitor and the line
    // statistics say so; the reply after the echo still fills the window's boxes.
    void anEchoThatDiffersIsAVerdictOfItsOwn()
    {
        // The simulator sends back the poll with a damaged echo ahead of its real reply.
        SimProcess sim(e2e::kSteadySim + QStringList{"--echo", "corrupt"});
        const QString failure = sim.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        PortMap ports = PortMap::fixed({{1, sim.path()}});
        ports.setEcho({{1, Line::Echo::On}});
        auto window = std::make_unique<frmMain>(std::move(ports), run.dialogs);
        // Runs on every exit from the test, including a failed check.
        const auto closeFirst = qScopeGuard([&] {
            window.reset(); // the window lets go of the port before the simulator goes
            sim.stop();
        });
        QVERIFY(window->MSComm1().portOpen());
        QCOMPARE(window->MSComm1().line().echo(), Line::Echo::On);
        sim::Controller model(e2e::controllerAt(1));
        Commission commission(*window, run.dialogs, files);
        Monitor monitor(*window, run.dialogs, files, fixedTime);
        monitor.open();
        TrafficView &traffic = monitor.window()->traffic();

        click(window.get(), "comDoOnce");
        QTRY_COMPARE_WITH_TIMEOUT(e2e::boxes(window.get()), e2e::kStartBoxes, 15000);
        // Three lines: the request, the echo that came back, and the reply.
        QTRY_COMPARE_WITH_TIMEOUT(traffic.text().split(QLatin1Char('\n')).size(), 3, 15000);
        const QStringList lines = traffic.text().split(QLatin1Char('\n'));
        QCOMPARE(lines[0], utf8("15:23:00.123 发送 01 03 00 00 00 0D 84 0F 00"));
        QCOMPARE(
            lines[1],
            utf8("15:23:00.123 接收 01 03 00 00 00 0D 84 0F FF  回波不符：总线冲突或接线错误"));
        const QString reply = e2e::receivedText(e2e::pollAnswer(model, 1)).trimmed();
        QCOMPARE(lines[2], utf8("15:23:00.123 接收 ") + reply + utf8("  正常"));

        // The request's verdict is the echo's: the reply after it is not counted again.
        const StationStatistics one = commission.statistics().stations().at(1);
        // The single request counts once, as an echo that differs, and not as good.
        QCOMPARE(one.requests, 1L);
        QCOMPARE(one.echoDiffers, 1L);
        QCOMPARE(one.good, 0L);
        commission.open();
        commission.window()->tabs()->setCurrentWidget(commission.window()->statistics());
        QTableWidget *table = commission.window()->statistics()->table();
        QTRY_COMPARE(table->rowCount(), 1);
        // Column 8 of the statistics table holds the echo-differs count, under the same words the
        // traffic line uses.
        QCOMPARE(table->horizontalHeaderItem(8)->text(), utf8("回波不符"));
        QCOMPARE(table->item(0, 8)->text(), QStringLiteral("1"));
        // Column 9 reads 100.0 for the one request, which was counted as an echo that differs.
        QCOMPARE(table->item(0, 9)->text(), QStringLiteral("100.0"));
        QVERIFY(run.dialogs.messages.isEmpty());
    }
};

// Creates the application object and runs each private slot as a test, with init before it and
// cleanup after it.
QTEST_MAIN(TestE2eMonitor)
#include "tst_e2e_monitor.moc"
