// The listen tab of the commissioning window on the simulator playing another master: the
// table per station, the other master's writes, the heard traffic in the monitor's log marked
// as heard and in its trend, the main window silent while listening, every control named.

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTest>

#include <memory>

#include "commission_ui/commission.h"
#include "commission_ui/commissionwindow.h"
#include "commission_ui/listentab.h"
#include "monitor/monitor.h"
#include "monitor/monitorwindow.h"
#include "monitor/trendchart.h"
#include "recordingfiles.h"
#include "simwindow.h"

using namespace qm560;

class tst_ListenTab : public QObject {
    Q_OBJECT

    e2e::SimWindow run;
    RecordingFiles files;
    std::unique_ptr<Commission> commission;
    std::unique_ptr<Monitor> monitor;

    frmMain *w() const { return run.window(); }
    CommissionWindow *cw() const { return commission->window(); }
    ListenTab *tab() const { return cw()->listen(); }

    void start(const QStringList &simArgs)
    {
        run.startSim(QStringList{QStringLiteral("--log")} + simArgs);
        commission = std::make_unique<Commission>(*w(), run.dialogs, files);
        monitor = std::make_unique<Monitor>(*w(), run.dialogs, files);
        connect(commission.get(), &Commission::listenTraffic, monitor.get(),
                &Monitor::takeListened);
        w()->show();
        QVERIFY(QTest::qWaitForWindowActive(w()));
        commission->open();
        QVERIFY(cw());
        cw()->tabs()->setCurrentWidget(tab());
    }

private slots:
    void cleanup()
    {
        commission.reset();
        monitor.reset();
        run.stop();
    }

    void hearsAnotherMasterAndSendsNothing()
    {
        start({QStringLiteral("--foreign-master"), QStringLiteral("100"),
               QStringLiteral("--address"), QStringLiteral("3")});
        if (QTest::currentTestFailed())
            return;
        monitor->open();
        control<QLineEdit>(w(), "txtStationID")->setText(QStringLiteral("3"));
        QComboBox *rate = tab()->rateBox();
        rate->setCurrentIndex(rate->findText(QStringLiteral("9600")));
        QCOMPARE(tab()->chosenRates(), std::vector<int>{9600});
        click(cw(), "cmdListen");
        QTRY_VERIFY_WITH_TIMEOUT(tab()->listening() && w()->lineLent(), 15000);
        QCOMPARE(tab()->startButton()->text(), QStringLiteral("停止监听(&T)"));

        // While listening the main window sends nothing, even when asked to.
        click(w(), "comDoOnce");

        QTableWidget *table = tab()->table();
        QTRY_VERIFY_WITH_TIMEOUT(table->rowCount() == 1 && table->item(0, 1) &&
                                     table->item(0, 1)->text().toInt() >= 10,
                                 30000);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("3"));
        QVERIFY(table->item(0, 2)->text().toInt() >= 5); // good
        QVERIFY(!table->item(0, 8)->text().isEmpty());   // median response
        QVERIFY(!table->item(0, 11)->text().isEmpty());  // poll period

        // The other master's write of the temperature upper limit, with the value before.
        // The first write heard may come before any read of the station was heard.
        QListWidget *writes = tab()->writes();
        const auto writeWithBefore = [writes] {
            for (int i = 0; i < writes->count(); ++i) {
                if (writes->item(i)->text().contains(QStringLiteral("（之前")))
                    return writes->item(i)->text();
            }
            return QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!writeWithBefore().isEmpty(), 30000);
        const QString write = writeWithBefore();
        QVERIFY2(write.contains(QStringLiteral("站号 3")), qPrintable(write));
        QVERIFY2(write.contains(QStringLiteral("温度上限 = 28.00 ℃（之前 30.00 ℃）")) ||
                     write.contains(QStringLiteral("温度上限 = 30.00 ℃（之前 28.00 ℃）")),
                 qPrintable(write));

        // The heard traffic in the monitor's log, marked, and the station's readings in its
        // trend.
        auto *log = monitor->window()->findChild<QPlainTextEdit *>(QStringLiteral("txtTraffic"));
        QVERIFY(log);
        QTRY_VERIFY_WITH_TIMEOUT(log->toPlainText().contains(QStringLiteral("[监听]")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(monitor->window()->trend().model().limit(3).has_value(), 15000);

        click(cw(), "cmdListen");
        QVERIFY(!tab()->listening());
        QTRY_VERIFY(!commission->line().borrowed());
        QVERIFY(!w()->lineLent());
        // Nothing reached the line from the window or the listener.
        QCOMPARE(run.logged(QStringLiteral("RX ")), 0);
    }

    void everyControlIsNamedForAccessibility()
    {
        start({});
        if (QTest::currentTestFailed())
            return;
        QStringList unnamed;
        int checked = 0;
        for (QWidget *c : tab()->findChildren<QWidget *>()) {
            if (!c->isVisible() || c->focusPolicy() == Qt::NoFocus)
                continue;
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(c);
            QVERIFY(a);
            ++checked;
            if (a->text(QAccessible::Name).isEmpty())
                unnamed << c->objectName();
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        QVERIFY(checked >= 4); // the button, the rate, the table, the writes
    }
};

QTEST_MAIN(tst_ListenTab)
#include "tst_listen_tab.moc"
