// The commissioning window beside the main window, on the simulator with several controllers:
// the scan and "使用", a parameter set read, changed, applied and undone, a refusal, the
// calibration, the line's statistics, and the main window silent while the line is lent.

#include <QAccessible>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "commission_ui/calibrationtab.h"
#include "commission_ui/commission.h"
#include "commission_ui/commissionwindow.h"
#include "commission_ui/lineoverviewtab.h"
#include "commission_ui/linestatistics.h"
#include "commission_ui/parametersettab.h"
#include "commission_ui/scantab.h"
#include "commission_ui/statisticstab.h"
#include "commissiononsim.h"

using namespace qm560;

namespace {

// The simulator's log as it grows, in order.
class SimLog {
public:
    explicit SimLog(SimProcess &sim) : m_sim(sim) {}
    QStringList lines()
    {
        m_text += QString::fromUtf8(m_sim.takeOutput());
        QStringList out;
        // Each call drains only the new output but re-splits the whole text kept so far, so a line
        // keeps the same index across calls. Cutting 13 characters drops the timestamp and its
        // space, so prefixes like "RX 05 03" match from the start of the line.
        for (const QString &line : m_text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            out << line.mid(13); // past "07:55:01.123 "
        return out;
    }
    // Each call fetches fresh output, so a count taken before an action and one taken after it
    // tell how many matching lines the action added.
    int count(const QString &prefix)
    {
        int n = 0;
        for (const QString &line : lines())
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }
    // Where the first line with the prefix is, from `from`; -1 if none.
    int indexOf(const QString &prefix, int from = 0)
    {
        // Lines are fetched once, so `from` and the result refer to the same snapshot. Indexes
        // stay comparable with later calls because the text only grows.
        const QStringList all = lines();
        for (int i = from; i < all.size(); ++i) {
            if (all[i].startsWith(prefix))
                return i;
        }
        return -1;
    }

private:
    // This is a reference, not a copy, so a SimLog must not outlive the simulator it reads.
    SimProcess &m_sim;
    // Output taken so far is kept here. Dropping it would shift the indexes that tests compare
    // between calls.
    QString m_text;
};

} // namespace

class tst_CommissionWindow : public QObject, public CommissionOnSim {
    Q_OBJECT

    std::unique_ptr<SimLog> log;

    // "--log" goes first in every run, because the checks read the simulator's RX/TX lines. When
    // startup fails, no log is made, so each test checks currentTestFailed again and returns.
    void start(const QStringList &simArgs)
    {
        startCommission(QStringList{QStringLiteral("--log")} + simArgs);
        if (QTest::currentTestFailed())
            return;
        log = std::make_unique<SimLog>(run.sim());
    }

    // Sets the station range and ticks exactly the listed rates. Every other rate in kBaudRates is
    // unticked, so a rate left checked by earlier settings cannot widen the scan.
    void scanRange(int from, int to, std::initializer_list<int> rates)
    {
        control<QSpinBox>(cw(), QStringLiteral("spnFrom"))->setValue(from);
        control<QSpinBox>(cw(), QStringLiteral("spnTo"))->setValue(to);
        for (const int rate : kBaudRates)
            control<QCheckBox>(cw(), QStringLiteral("chkBaud%1").arg(rate))
                ->setChecked(std::find(rates.begin(), rates.end(), rate) != rates.end());
    }

private slots:
    // keepStateApart runs once before all tests, so the files each test saves stay in its own
    // state directory.
    void initTestCase() { keepStateApart(); }

    // The log is released before stopAll, since it holds a reference to the simulator of the
    // current run.
    void cleanup()
    {
        log.reset();
        stopAll();
    }

    void opensBesideTheMainWindowOnItsPort()
    {
        start({});
        if (QTest::currentTestFailed())
            return;
        // The window must be at least 600 pixels wide.
        QVERIFY(cw()->minimumWidth() >= 600);
        QCOMPARE(textOf(cw(), "lblPort"), QStringLiteral("COM1，9600 bps（主窗口的串口）"));
        auto *button = control<QPushButton>(w(), "cmdCommission");
        auto *monitor = control<QPushButton>(w(), "cmdMonitor");
        QCOMPARE(button->text(), QStringLiteral("调试..."));
        // The commission button must match the monitor button in size and x, and sit below it.
        QCOMPARE(button->size(), monitor->size());
        QCOMPARE(button->x(), monitor->x());
        QVERIFY(button->y() > monitor->geometry().bottom());
        // Clicking Command1 is expected to leave the port closed. The label is polled with QTRY,
        // because it follows the port change rather than being set during the click.
        click(w(), "Command1");
        QTRY_COMPARE(textOf(cw(), "lblPort"), QStringLiteral("串口已关闭：请先在主窗口打开串口"));
    }

    void everyControlIsNamedForAccessibility_data()
    {
        QTest::addColumn<int>("tab");
        // There are seven rows, one per tab index, 0 to 6.
        for (int t = 0; t < 7; ++t)
            QTest::newRow(qPrintable(QStringLiteral("tab %1").arg(t + 1))) << t;
    }
    void everyControlIsNamedForAccessibility()
    {
        QFETCH(int, tab);
        start({});
        if (QTest::currentTestFailed())
            return;
        cw()->tabs()->setCurrentIndex(tab);
        QStringList unnamed;
        int checked = 0;
        for (QWidget *c : cw()->findChildren<QWidget *>()) {
            // Widgets that are hidden or never take focus are skipped. So is the editor inside a
            // spin box, since the spin box itself is checked.
            if (!c->isVisible() || c->focusPolicy() == Qt::NoFocus ||
                qobject_cast<QAbstractSpinBox *>(c->parentWidget()))
                continue;
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(c);
            // QVERIFY returns from the test on the first widget without an interface, so the
            // unnamed list is only reported when all widgets have one.
            QVERIFY(a);
            ++checked;
            if (a->text(QAccessible::Name).isEmpty())
                unnamed << QStringLiteral("%1 (%2)").arg(
                    c->objectName(), QString::fromLatin1(c->metaObject()->className()));
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        // This guards against a loop that checks almost nothing, for example if the tab failed to
        // show.
        QVERIFY(checked >= 4); // the station, the tabs, the tab's own table and buttons
    }

    void aScanFindsTheControllersAndUseGivesTheMainWindowOne()
    {
        // Three controllers at 19200: a request at 9600 reaches them garbled.
        start({"--address", "1,5,17", "--baud", "19200", "--follow-baud"});
        if (QTest::currentTestFailed())
            return;
        // Of stations 1 to 20, only 1, 5 and 17 exist, all at 19200. So the 9600 pass should find
        // none, and the table should hold three rows.
        scanRange(1, 20, {9600, 19200});
        QSignalSpy finished(cw()->scan(), &ScanTab::finished);
        click(cw(), "cmdScanStart");
        QVERIFY(finished.wait(60000));
        QTableWidget *table = cw()->scan()->table();
        QCOMPARE(table->rowCount(), 3);
        for (int row = 0; row < 3; ++row) {
            // Rows come out in ascending station order: row 0 is 1, row 1 is 5, row 2 is 17.
            QCOMPARE(table->item(row, 0)->text(), QString::number(QList<int>{1, 5, 17}[row]));
            QCOMPARE(table->item(row, 1)->text(), QStringLiteral("19200"));
            QCOMPARE(table->item(row, 2)->text(), QStringLiteral("找到"));
            QCOMPARE(table->item(row, 4)->text(), QStringLiteral("23.45"));
            QCOMPARE(table->item(row, 5)->text(), QStringLiteral("55.00"));
        }
        // The allowance each rate had, and why: nothing answers 250 at 9600.
        const QStringList allowances =
            control<QLabel>(cw(), QStringLiteral("lblScanAllowance"))->text().split(u'\n');
        // The label has one line per ticked rate, in rate order. The 9600 line gives the default
        // 39 ms and says station 250 did not answer. The 19200 line is checked only up to its
        // wait, which depends on the run.
        QCOMPARE(allowances.size(), 2);
        QCOMPARE(allowances[0], QString::fromUtf8("9600 bps：应答等待 39 ms，默认值（站号 250 无应答）"));
        QVERIFY2(allowances[1].startsWith(QString::fromUtf8("19200 bps：应答等待 ")),
                 qPrintable(allowances[1]));
        // The line may be handed back after finished is emitted, so this polls.
        QTRY_VERIFY(!commission->line().borrowed());

        // Row 1 is station 5. "使用" copies its station and rate into the main window and sets the
        // port to 19200.
        table->selectRow(1);
        click(cw(), "cmdUse");
        QCOMPARE(textOf(w(), "txtStationID"), QStringLiteral("5"));
        QCOMPARE(textOf(w(), "Combo2"), QStringLiteral("19200"));
        QCOMPARE(w()->MSComm1().baudRate(), 19200);
        // The main window now reaches that controller.
        const int before = log->count("RX 05 03 00 00 00 0D");
        click(w(), "comDoOnce");
        QTRY_COMPARE(textOf(w(), "txtValue(0)"), QStringLiteral("23.45"));
        QCOMPARE(log->count("RX 05 03 00 00 00 0D"), before + 1);
        // A double-click uses a row too.
        const QRect r = table->visualItemRect(table->item(2, 0));
        // The single click selects row 2 (station 17) first. The double click must then use that
        // row by itself, without "使用".
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(textOf(w(), "txtStationID"), QStringLiteral("17"));
    }

    void theMainWindowSendsNothingWhileAScanRuns()
    {
        start({"--address", "1,5,17"});
        if (QTest::currentTestFailed())
            return;
        // The main window's poll of 11 registers: a frame the scan never sends.
        typeInto(w(), "txtDataLength", "11");
        typeInto(w(), "txtTimerSet", "50");
        // This starts the main window's repeated poll at 50 ms. Waiting for three polls shows it
        // runs before the scan begins.
        click(w(), "cmdOneM");
        QTRY_VERIFY(log->count("RX 01 03 00 00 00 0B") >= 3);

        scanRange(1, 30, {9600});
        QSignalSpy finished(cw()->scan(), &ScanTab::finished);
        click(cw(), "cmdScanStart");
        // FA is station 250, which the scan asks first, as the 9600 allowance note shows. Seeing
        // it means the line is now lent.
        QTRY_VERIFY(log->count("RX FA 03") >= 1);
        // The operator's click on "单次" is refused: the button is disabled, its handler sends
        // nothing while the line is lent.
        auto *once = control<QPushButton>(w(), "comDoOnce");
        QVERIFY(!once->isEnabled());
        QVERIFY(!control<QPushButton>(w(), "cmdSet(0)")->isEnabled());
        // The click goes through the disabled button, and the slot is also called directly. The
        // handler itself must send nothing, not just the button.
        QTest::mouseClick(once, Qt::LeftButton);
        w()->comDoOnce_Click();
        QVERIFY(finished.wait(60000));
        QCOMPARE(cw()->scan()->table()->rowCount(), 3);
        QTRY_VERIFY(once->isEnabled());

        // Between the scan's first request and its last, no request of the main window.
        const int first = log->indexOf("RX FA 03");
        // 1E is 30, the last station of the range 1 to 30, so this is the scan's final request.
        // The search starts after the first one.
        const int last = log->indexOf("RX 1E 03", first);
        QVERIFY(first >= 0 && last > first);
        const QStringList lines = log->lines();
        for (int i = first; i <= last; ++i)
            QVERIFY2(!lines[i].startsWith(QStringLiteral("RX 01 03 00 00 00 0B")),
                     qPrintable(lines[i]));
        // The ticks resume.
        const int after = log->count("RX 01 03 00 00 00 0B");
        // The repeated poll was never stopped, so at least three new polls must follow once the
        // line is returned.
        QTRY_VERIFY(log->count("RX 01 03 00 00 00 0B") >= after + 3);
        // This stops the repeated poll so it does not keep sending into cleanup.
        click(w(), "cmdStopOnce");
    }

    void aSetReadChangedAppliedAndUndone()
    {
        start({"--address", "1,5,17", "--follow-baud"});
        if (QTest::currentTestFailed())
            return;
        cw()->tabs()->setCurrentWidget(cw()->sets());
        control<QSpinBox>(cw(), QStringLiteral("spnStation"))->setValue(5);
        // waitForSets wraps the click and returns once the parameter tab's operation is done, so
        // the table can be read straight after.
        waitForSets([this] { click(cw(), "cmdReadSet"); });
        QTableWidget *table = cw()->sets()->table();
        // txtNew(n) edits table row n − 3. So txtNew(3) is row 0 (upper temperature), txtNew(4) is
        // row 1, txtNew(6) is row 3, and txtNew(12) is row 9 (baud rate). Column 2 holds the
        // unit's value.
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("30.00"));
        QCOMPARE(table->item(9, 2)->text(), QStringLiteral("9600"));
        QCOMPARE(textOf(cw(), "txtNew(3)"), QStringLiteral("30.00"));

        typeInto(cw(), "txtNew(12)", "19200");
        typeInto(cw(), "txtNew(3)", "35.00");
        // Column 5 compares the new value with the unit's: rows 0 and 9 were changed, row 1 was
        // not.
        QCOMPARE(table->item(0, 5)->text(), QStringLiteral("不同"));
        QCOMPARE(table->item(1, 5)->text(), QStringLiteral("相同"));
        QCOMPARE(table->item(9, 5)->text(), QStringLiteral("不同"));

        waitForSets([this] { click(cw(), "cmdApply"); });
        // One confirmation is asked. Its text lists the temperature change before the baud change
        // and carries a warning.
        QCOMPARE(run.dialogs.questions.size(), 1);
        const QString asked = run.dialogs.questions[0].text;
        QVERIFY2(asked.contains(QStringLiteral("温度上限: 30.00 → 35.00")), qPrintable(asked));
        QVERIFY(asked.indexOf(QStringLiteral("温度上限")) <
                asked.indexOf(QStringLiteral("波特率: 9600 → 19200")));
        QVERIFY(asked.contains(QStringLiteral("警告")));
        // The two writes, exactly, the baud rate last; then the read-back at 19200.
        const int upper = log->indexOf("RX 05 06 0A 03 0D AC 7F 7B");
        const int baud = log->indexOf("RX 05 06 0A 0C 4B 00 7D 65");
        QVERIFY(upper >= 0);
        QVERIFY(baud > upper);
        QCOMPARE(log->count("RX 05 06"), 2);
        // The read-back must come after the baud write, so it is made at the unit's new rate.
        QVERIFY(log->indexOf("RX 05 03 00 03 00 0A 34 49", baud) > baud);
        QCOMPARE(table->item(0, 6)->text(), QStringLiteral("已写入，读回一致"));
        QCOMPARE(table->item(9, 6)->text(), QStringLiteral("已写入，读回一致"));
        // The values before the apply are saved to a backup file in the test's state directory,
        // and the summary names it.
        const QString backup = cw()->sets()->lastBackup();
        QVERIFY(backup.startsWith(state.path()));
        QVERIFY(QFileInfo::exists(backup));
        QVERIFY(cw()->sets()->summary().contains(backup));
        // The main window follows the unit to its new rate.
        QTRY_COMPARE(textOf(w(), "Combo2"), QStringLiteral("19200"));
        QCOMPARE(textOf(w(), "txtStationID"), QStringLiteral("5"));

        waitForSets([this] { click(cw(), "cmdUndo"); });
        QCOMPARE(run.dialogs.questions.size(), 2);
        // 0B B8 is 3000 (30.00) and 25 80 is 9600. Searching from the baud write skips the apply's
        // own writes. Undo keeps the same order, with the baud rate last.
        const int upperBack = log->indexOf("RX 05 06 0A 03 0B B8 7C D4", baud);
        const int baudBack = log->indexOf("RX 05 06 0A 0C 25 80 50 A5", baud);
        QVERIFY(upperBack > baud);
        QVERIFY(baudBack > upperBack);
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("30.00"));
        QCOMPARE(table->item(9, 2)->text(), QStringLiteral("9600"));
        QTRY_COMPARE(textOf(w(), "Combo2"), QStringLiteral("9600"));
    }

    void aRefusedValueBlocksTheApply()
    {
        start({"--address", "1,5,17"});
        if (QTest::currentTestFailed())
            return;
        waitForSets([this] { click(cw(), "cmdReadSet"); });
        // Both 200 and 1200 are refused on entry. Column 5 shows the refusal before anything is
        // sent.
        typeInto(cw(), "txtNew(3)", "200");
        QTableWidget *table = cw()->sets()->table();
        QVERIFY2(table->item(0, 5)->text().startsWith(QStringLiteral("拒绝")),
                 qPrintable(table->item(0, 5)->text()));
        typeInto(cw(), "txtNew(12)", "1200");
        QVERIFY(table->item(9, 5)->text().startsWith(QStringLiteral("拒绝")));
        click(cw(), "cmdApply");
        // Apply with any refused value shows a message instead of the confirmation. The line is
        // never borrowed, and after a short wait no write has reached station 1.
        QCOMPARE(run.dialogs.messages.size(), 1);
        QVERIFY(
            run.dialogs.messages[0].text.startsWith(QStringLiteral("有被拒绝的新值，不能应用")));
        QVERIFY(run.dialogs.questions.isEmpty());
        QVERIFY(!commission->line().borrowed());
        QTest::qWait(100);
        QCOMPARE(log->count("RX 01 06"), 0);
    }

    void theBenchRunGivesAUnitTheSetAndReportsIt()
    {
        start({"--address", "1"});
        if (QTest::currentTestFailed())
            return;
        waitForSets([this] { click(cw(), "cmdReadSet"); });
        // Row 1 (lower temperature) goes from 10.00 to 12.00, the only change for the bench run.
        typeInto(cw(), "txtNew(4)", "12.00");
        QSignalSpy done(cw()->sets(), &ParameterSetTab::operationFinished);
        click(cw(), "cmdBench");
        QCOMPARE(run.dialogs.questions.size(), 1);
        // Once confirmed, the bench run keeps going until cmdBench is clicked again.
        QVERIFY(cw()->sets()->benchRunning());
        auto *results = control<QPlainTextEdit>(cw(), "txtBenchLog");
        QTRY_VERIFY_WITH_TIMEOUT(
            results->toPlainText().contains(QStringLiteral("第 1 台 站号 1：完成，写入 1 项")),
            15000);
        // 12.00 is 1200: 0x04B0.
        QCOMPARE(log->count("RX 01 06 0A 04 04 B0"), 1);
        // The same unit still answering is not given the set again.
        QTest::qWait(2500);
        // During the 2.5 s wait the unit stays on the line. It is not written again, so the write
        // count stays at one.
        QCOMPARE(log->count("RX 01 06"), 1);
        // The second click stops the run, and the line must come back.
        click(cw(), "cmdBench");
        QVERIFY(!cw()->sets()->benchRunning());
        QTRY_VERIFY(!commission->line().borrowed());

        files.savePath = state.filePath(QStringLiteral("report.csv"));
        click(cw(), "cmdReport");
        QFile report(files.savePath);
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QList<QByteArray> rows = report.readAll().split('\n');
        QCOMPARE(rows.value(0),
                 QByteArray("time,station,parameter,before,after,read_back,result\r"));
        // The CSV has CRLF line ends, so splitting on '\n' leaves '\r' on each row: one header,
        // ten rows, and an empty last piece. Row 1 is row 0 of the table, and row 2 is row 1.
        QCOMPARE(rows.size(), 12); // the header, ten rows, and the empty piece after the last CRLF
        QVERIFY(rows[2].endsWith(",1,temperature_lower,10.00,12.00,12.00,written\r"));
        QVERIFY(rows[1].endsWith(",1,temperature_upper,30.00,30.00,30.00,same\r"));
    }

    void aUnitsValuesBelongToItsStationAndAllGoIntoTheReport()
    {
        start({"--address", "1,5,17"});
        if (QTest::currentTestFailed())
            return;
        cw()->tabs()->setCurrentWidget(cw()->sets());
        QTableWidget *table = cw()->sets()->table();
        auto *station = control<QSpinBox>(cw(), QStringLiteral("spnStation"));
        // Station 5 is never read first. The Apply itself must read it, then write 35.00.
        station->setValue(5);
        typeInto(cw(), "txtNew(3)", "35.00");
        waitForSets([this] { click(cw(), "cmdApply"); });
        QCOMPARE(run.dialogs.questions.size(), 1);
        QVERIFY(log->indexOf("RX 05 06 0A 03 0D AC") >= 0);
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("35.00"));
        QCOMPARE(table->item(0, 6)->text(), QStringLiteral("已写入，读回一致"));

        // Another station is another unit: its column is empty until it is read.
        station->setValue(1);
        // Columns 2 and 6 belong to the station shown, so they clear on switching. The typed new
        // value (txtNew) stays.
        QCOMPARE(table->item(0, 2)->text(), QString());
        QCOMPARE(table->item(0, 6)->text(), QString());
        QCOMPARE(textOf(cw(), "txtNew(3)"), QStringLiteral("35.00"));
        const int before = log->lines().size();
        waitForSets([this] { click(cw(), "cmdApply"); });
        // The unit is read first, and its own value is what the change is listed against.
        const int read = log->indexOf("RX 01 03 00 00 00 0D", before);
        const int write = log->indexOf("RX 01 06 0A 03 0D AC", before);
        QVERIFY(read >= 0);
        QVERIFY(write > read);
        QCOMPARE(run.dialogs.questions.size(), 2);
        QVERIFY2(run.dialogs.questions[1].text.contains(QStringLiteral("温度上限: 30.00 → 35.00")),
                 qPrintable(run.dialogs.questions[1].text));

        files.savePath = state.filePath(QStringLiteral("two.csv"));
        click(cw(), "cmdReport");
        QFile report(files.savePath);
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QList<QByteArray> rows = report.readAll().split('\n');
        // 22 pieces are one header, ten rows for station 5 then ten for station 1, and the empty
        // piece. So row 11 is station 1's row 0 and row 12 its row 1.
        QCOMPARE(rows.size(), 22); // the header, ten rows a unit, the piece after the last CRLF
        QVERIFY(rows[1].endsWith(",5,temperature_upper,30.00,35.00,35.00,written\r"));
        QVERIFY(rows[11].endsWith(",1,temperature_upper,30.00,35.00,35.00,written\r"));
        QVERIFY(rows[12].endsWith(",1,temperature_lower,10.00,10.00,10.00,same\r"));
    }

    void undoOffersTheSelectedStationsOwnBackup()
    {
        start({"--address", "1,5,17"});
        if (QTest::currentTestFailed())
            return;
        cw()->tabs()->setCurrentWidget(cw()->sets());
        auto *station = control<QSpinBox>(cw(), QStringLiteral("spnStation"));
        for (const int s : {1, 5}) {
            station->setValue(s);
            typeInto(cw(), "txtNew(4)", s == 1 ? "11.00" : "15.00");
            waitForSets([this] { click(cw(), "cmdApply"); });
        }
        QCOMPARE(run.dialogs.questions.size(), 2);
        // Station 17 was never given anything here: there is nothing to undo.
        station->setValue(17);
        // The log length marks where the later checks begin, so only traffic after this point is
        // looked at.
        const int before = log->lines().size();
        click(cw(), "cmdUndo");
        QCOMPARE(run.dialogs.questions.size(), 2);
        // Station 17 has no backup, so undo shows a message naming it and asks nothing.
        QCOMPARE(run.dialogs.messages.size(), 1);
        QVERIFY(run.dialogs.messages[0].text.contains(QStringLiteral("站号 17")));

        // Station 1's own backup, not station 5's, the latest; cancelled, nothing changes.
        station->setValue(1);
        typeInto(cw(), "txtNew(4)", "13.00");
        // The confirmation is answered no, then yes again, so the cancelled undo must send nothing
        // and leave the typed 13.00 alone.
        run.dialogs.confirmAnswer = false;
        waitForSets([this] { click(cw(), "cmdUndo"); });
        run.dialogs.confirmAnswer = true;
        QCOMPARE(run.dialogs.questions.size(), 3);
        // The backup's name may be in the caption or the text, so both are searched. "station-1-"
        // shows station 1's own file was chosen.
        const QString asked = run.dialogs.questions[2].text + run.dialogs.questions[2].caption;
        QVERIFY2(asked.contains(QStringLiteral("station-1-")), qPrintable(asked));
        QVERIFY(asked.contains(QStringLiteral("温度下限: 11.00 → 10.00")));
        QCOMPARE(textOf(cw(), "txtNew(4)"), QStringLiteral("13.00"));
        QCOMPARE(log->count("RX 11 06"), 0);
        QCOMPARE(log->count("RX 01 06"), 1);
        // Station 1 keeps its single write (the 11.00), and station 5 is not touched after the
        // cancel.
        QCOMPARE(log->lines().mid(before).filter(QStringLiteral("RX 05 06")).size(), 0);

        waitForSets([this] { click(cw(), "cmdUndo"); });
        // 03 E8 is 1000, that is 10.00, the value in station 1's backup.
        QCOMPARE(log->count("RX 01 06 0A 04 03 E8"), 1); // 10.00 back on station 1
        QCOMPARE(log->count("RX 05 06"), 1);             // station 5 keeps its 15.00
        QCOMPARE(textOf(cw(), "txtNew(4)"), QStringLiteral("10.00"));
    }

    void aSetLeavesTheCorrectionsOutUnlessAsked()
    {
        start({"--address", "1,5,17"});
        if (QTest::currentTestFailed())
            return;
        cw()->tabs()->setCurrentWidget(cw()->sets());
        waitForSets([this] { click(cw(), "cmdReadSet"); });
        QTableWidget *table = cw()->sets()->table();
        // Row 3's column 2 shows the unit's correction. Its new-value field stays empty and
        // disabled until chkCorrections is ticked.
        QCOMPARE(table->item(3, 2)->text(), QStringLiteral("0.00")); // the unit's own, shown
        QCOMPARE(textOf(cw(), "txtNew(6)"), QString());
        QVERIFY(!control<QLineEdit>(cw(), QStringLiteral("txtNew(6)"))->isEnabled());
        files.savePath = state.filePath(QStringLiteral("set.json"));
        click(cw(), "cmdSaveSet");
        QFile set(files.savePath);
        QVERIFY(set.open(QIODevice::ReadOnly));
        const QByteArray json = set.readAll();
        QVERIFY(json.contains("\"temperature_upper\""));
        // A set saved with corrections off must not contain any key with "correction".
        QVERIFY2(!json.contains("correction"), json);

        control<QCheckBox>(cw(), QStringLiteral("chkCorrections"))->setChecked(true);
        // Ticking the box fills the field with the unit's value, and the saved set then holds both
        // corrections.
        QCOMPARE(textOf(cw(), "txtNew(6)"), QStringLiteral("0.00"));
        files.savePath = state.filePath(QStringLiteral("with.json"));
        click(cw(), "cmdSaveSet");
        QFile with(files.savePath);
        QVERIFY(with.open(QIODevice::ReadOnly));
        const QByteArray withJson = with.readAll();
        QVERIFY(withJson.contains("\"temperature_correction\""));
        QVERIFY(withJson.contains("\"humidity_correction\""));

        // A set opened without them writes none, whatever was typed before.
        typeInto(cw(), "txtNew(6)", "1.50");
        // 1.50 is typed while the box is on. Unticking it and opening set.json must leave the
        // correction unwritten.
        control<QCheckBox>(cw(), QStringLiteral("chkCorrections"))->setChecked(false);
        files.openPath = state.filePath(QStringLiteral("set.json"));
        click(cw(), "cmdOpenSet");
        typeInto(cw(), "txtNew(3)", "31.00");
        waitForSets([this] { click(cw(), "cmdApply"); });
        QCOMPARE(log->count("RX 01 06"), 1);
        // 0C 1C is 3100, that is 31.00. The station box is left as it was, so the write goes to
        // station 01. It is the only write, proving the 1.50 was dropped.
        QCOMPARE(log->count("RX 01 06 0A 03 0C 1C"), 1);
    }

    void oneApplyForAStationList()
    {
        start({"--address", "1,5,17"});
        if (QTest::currentTestFailed())
            return;
        cw()->tabs()->setCurrentWidget(cw()->sets());
        typeInto(cw(), "txtNew(4)", "12.00");
        // "1,5-6,17" stands for stations 1, 5, 6 and 17. Station 6 is not on the simulator.
        typeInto(cw(), "txtStations", "1,5-6,17");
        waitForSets([this] { click(cw(), "cmdApply"); });
        QCOMPARE(run.dialogs.questions.size(), 1);
        const QString asked = run.dialogs.questions[0].text;
        for (const int s : {1, 5, 17})
            QVERIFY2(asked.contains(QStringLiteral("站号 %1：\n  温度下限: 10.00 → 12.00").arg(s)),
                     qPrintable(asked));
        // Station 6 is still listed in the confirmation, though its change cannot be shown against
        // a read value.
        QVERIFY(asked.contains(QStringLiteral("站号 6：")));
        QTRY_VERIFY(!commission->line().borrowed());
        for (const char *write :
             {"RX 01 06 0A 04 04 B0", "RX 05 06 0A 04 04 B0", "RX 11 06 0A 04 04 B0"})
            QCOMPARE(log->count(QLatin1String(write)), 1);
        // Station 6 gets no write, since its read fails first. The three answering units each get
        // exactly one write of 0x04B0.
        QCOMPARE(log->count("RX 06 06"), 0);
        const QString results = control<QPlainTextEdit>(cw(), "txtBenchLog")->toPlainText();
        for (const int s : {1, 5, 17})
            QVERIFY2(results.contains(QStringLiteral("站号 %1：已写入 1 项，读回一致").arg(s)),
                     qPrintable(results));
        QVERIFY(results.contains(QStringLiteral("站号 6：")));
        // The summary counts all four listed units, with 6 as the failure. The report only holds
        // the three units that answered.
        QVERIFY(cw()->sets()->summary().contains(QStringLiteral("4 台：一致 3，不同 0，失败 1")));
        QCOMPARE(cw()->sets()->state().reportedUnits(), 3);
    }

    void theLineAtAGlance()
    {
        start({"--address", "1,5,17", "--commands"});
        if (QTest::currentTestFailed())
            return;
        LineOverviewTab *overview = cw()->overview();
        cw()->tabs()->setCurrentWidget(overview);
        typeInto(cw(), "txtOverviewStations", "1,5,17");
        // A pace of 0 lets rounds follow each other without a pause, so two rounds fit in the
        // timeout.
        control<QSpinBox>(cw(), QStringLiteral("spnPace"))->setValue(0);
        QSignalSpy rounds(overview, &LineOverviewTab::roundDone);
        click(cw(), "cmdOverviewStart");
        QVERIFY(overview->running());
        // The overview holds the line for as long as it runs.
        QVERIFY(commission->line().borrowed());
        QTRY_VERIFY_WITH_TIMEOUT(rounds.size() >= 2, 15000);
        QTableWidget *t = overview->table();
        QCOMPARE(t->rowCount(), 3);
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(t->item(row, 0)->text(), QString::number(QList<int>{1, 5, 17}[row]));
            QCOMPARE(t->item(row, 1)->text(), QStringLiteral("23.45"));
            QCOMPARE(t->item(row, 2)->text(), QStringLiteral("55.00"));
            // Column 6 reads 100 for each answering station, and column 7 must be filled in.
            QCOMPARE(t->item(row, 6)->text(), QStringLiteral("100"));
            QVERIFY(!t->item(row, 7)->text().isEmpty());
        }
        // The reads reach each unit in turn: 01, 05, 11 (17), the thirteen registers.
        for (const char *read :
             {"RX 01 03 00 00 00 0D", "RX 05 03 00 00 00 0D", "RX 11 03 00 00 00 0D"})
            QVERIFY(log->count(QLatin1String(read)) >= 2);

        // Station 5 unplugged: its row turns red, the others go on.
        run.sim().process().write("silent 5\n");
        // The "silent 5" written to the simulator's input (accepted with --commands) stops station
        // 5's replies. Its row turns red, while station 1's stays otherwise.
        QTRY_COMPARE_WITH_TIMEOUT(t->item(1, 0)->foreground().color(), QColor(Qt::red), 15000);
        QVERIFY(t->item(0, 0)->foreground().color() != QColor(Qt::red));
        const int before = rounds.size();
        QTRY_VERIFY_WITH_TIMEOUT(rounds.size() >= before + 2, 15000);
        // After two more rounds, only station 5's column 6 drops below 100.
        QVERIFY(t->item(1, 6)->text().toInt() < 100);
        QCOMPARE(t->item(0, 6)->text(), QStringLiteral("100"));
        // The statistics are fed by the overview: station 5's replies left out are its errors.
        const auto &by = commission->statistics().byRate();
        // byRate is keyed by station and rate. Station 5's dropped replies count as noReply at
        // 9600, and station 1 has none.
        QVERIFY(by.at({5, 9600}).noReply > 0);
        QCOMPARE(by.at({1, 9600}).noReply, 0L);

        click(cw(), "cmdOverviewStop");
        // Stop takes effect after the current request, so the line is awaited rather than checked
        // at once.
        QTRY_VERIFY_WITH_TIMEOUT(!commission->line().borrowed(), 15000);
        QVERIFY(!overview->running());
    }

    void closingTheWindowStopsWhatRunsAndGivesTheLineBack()
    {
        start({"--address", "1,5,17"});
        if (QTest::currentTestFailed())
            return;
        cw()->tabs()->setCurrentWidget(cw()->overview());
        // With 30 stations, the overview is surely still running when the window closes.
        typeInto(cw(), "txtOverviewStations", "1-30");
        click(cw(), "cmdOverviewStart");
        QVERIFY(commission->line().borrowed());
        cw()->close();
        QTRY_VERIFY_WITH_TIMEOUT(!commission->line().borrowed(), 15000);
        QVERIFY(!cw()->overview()->running());
        // The main window polls again on its own line.
        const int polls = log->count("RX 01 03");
        click(w(), "comDoOnce");
        QTRY_VERIFY_WITH_TIMEOUT(log->count("RX 01 03") > polls, 15000);
    }

    void theButtonRowStaysWhereItIs()
    {
        start({"--address", "1,5,17", "--follow-baud"});
        if (QTest::currentTestFailed())
            return;
        cw()->tabs()->setCurrentWidget(cw()->sets());
        QWidget *apply = control<QPushButton>(cw(), QStringLiteral("cmdApply"));
        // The button's position relative to the window is recorded before the summary fills.
        const QPoint at = apply->mapTo(cw(), QPoint());
        QVERIFY(cw()->sets()->summary().isEmpty());
        typeInto(cw(), "txtNew(4)", "12.00");
        typeInto(cw(), "txtNew(12)", "19200");
        waitForSets([this] { click(cw(), "cmdApply"); });
        // Three lines: the result, the backup, the new rate.
        QCOMPARE(cw()->sets()->summary().count(QLatin1Char('\n')), 2);
        QCOMPARE(apply->mapTo(cw(), QPoint()), at);
        // The baud rate's row, written last, is in view with its result.
        QTableWidget *table = cw()->sets()->table();
        // The table scrolls the last written row, the baud rate, fully into view. Its result is
        // also its tooltip.
        const QRect baudRow = table->visualItemRect(table->item(9, 6));
        QVERIFY(table->viewport()->rect().contains(baudRow));
        QCOMPARE(table->item(9, 6)->text(), QStringLiteral("已写入，读回一致"));
        QCOMPARE(table->item(9, 6)->toolTip(), QStringLiteral("已写入，读回一致"));
    }

    void calibrationEndToEnd()
    {
        start({"--address", "1"});
        if (QTest::currentTestFailed())
            return;
        cw()->tabs()->setCurrentWidget(cw()->calibration());
        // A 20 ms sample interval keeps the run short. Twenty samples are read, as the count of 0D
        // reads below shows.
        cw()->calibration()->setSampleInterval(20);
        typeInto(cw(), "txtReferenceTemperature", "23.00");
        typeInto(cw(), "txtReferenceHumidity", "56.00");
        QSignalSpy finished(cw()->calibration(), &CalibrationTab::finished);
        // Pressing Return in the humidity field starts the calibration. finished carries true on
        // success.
        QTest::keyClick(control<QLineEdit>(cw(), "txtReferenceHumidity"), Qt::Key_Return);
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(log->count("RX 01 03 00 00 00 0D"), 20);
        // Each correction is the reference minus the reading: 23.00 − 23.45 = −0.45 and 56.00 −
        // 55.00 = 1.00. 00 64 is 100, that is 1.00.
        QCOMPARE(log->count("RX 01 06 0A 06 FF D2 AB BE"), 1); // -0.45
        QCOMPARE(log->count("RX 01 06 0A 0A 00 64 AB FB"), 1); // 1.00
        QTableWidget *t = cw()->calibration()->table();
        // Row 0 is temperature, row 1 humidity. Columns 0, 1 and 4 hold the reference, the reading
        // and the new correction.
        const QStringList temperature{"23.00", "23.45", "0.00", "0.00", "-0.45", "23.00", "0.00"};
        const QStringList humidity{"56.00", "55.00", "0.00", "0.00", "1.00", "56.00", "0.00"};
        for (int c = 0; c < 7; ++c) {
            QCOMPARE(t->item(0, c)->text(), temperature[c]);
            QCOMPARE(t->item(1, c)->text(), humidity[c]);
        }
        QTRY_VERIFY(!commission->line().borrowed());
    }

    void statisticsOfALineThatDropsAndCorrupts()
    {
        // The simulator drops and corrupts replies at 20 each, with a fixed seed, so both kinds of
        // error occur.
        start({"--address", "1", "--drop", "20", "--corrupt", "20", "--seed", "7"});
        if (QTest::currentTestFailed())
            return;
        control<QSpinBox>(cw(), QStringLiteral("spnStation"))->setValue(1);
        // Twelve reads through the parameter tab feed station 1's statistics before the main
        // window adds its own.
        for (int i = 0; i < 12; ++i)
            waitForSets([this] { click(cw(), "cmdReadSet"); });
        // The main window's requests count too. Each waits for its verdict (a reply, or 无应答
        // after 200 ms): every request so far has one.
        const auto judged = [this] {
            // A request is judged once it counts in exactly one outcome. So the sum equals
            // requests only when none is still waiting.
            const auto &stations = commission->statistics().stations();
            const auto at = stations.find(1);
            if (at == stations.end())
                return false;
            const StationStatistics &s = at->second;
            return s.good + s.crcErrors + s.exceptions + s.noReply + s.other == s.requests;
        };
        for (int i = 0; i < 4; ++i) {
            const int before = log->count("RX 01 03");
            click(w(), "comDoOnce");
            // Each poll must be seen on the line and judged before the next, so no request is
            // counted before its verdict.
            QTRY_COMPARE_WITH_TIMEOUT(log->count("RX 01 03"), before + 1, 15000);
            QTRY_VERIFY_WITH_TIMEOUT(judged(), 15000);
        }
        const StationStatistics s = commission->statistics().stations().at(1);
        const int requests = log->count("RX 01 03");
        QCOMPARE(s.requests, long(requests));
        // Each "-- reply left out" line is one noReply. Each TX 01 03 is a reply that was sent,
        // good or corrupted, hence good + crcErrors.
        QCOMPARE(s.noReply, long(log->count("-- reply left out")));
        QCOMPARE(s.good + s.crcErrors, long(log->count("TX 01 03")));
        QCOMPARE(s.good + s.crcErrors + s.exceptions + s.noReply + s.other, s.requests);
        QVERIFY(s.crcErrors > 0);
        QVERIFY(s.noReply > 0);
        // A response time is kept only for good replies.
        QCOMPARE(long(s.responseMs.size()), s.good);

        cw()->tabs()->setCurrentWidget(cw()->statistics());
        QTableWidget *t = cw()->statistics()->table();
        QTRY_COMPARE(t->rowCount(), 1);
        QCOMPARE(t->item(0, 1)->text(), QStringLiteral("9600"));
        QCOMPARE(t->item(0, 2)->text(), QString::number(requests));
        QCOMPARE(t->item(0, 3)->text(), QString::number(s.good));
        // Column 9 is the share of requests that were not good, to one decimal. For example, 40
        // requests with 30 good give 25.0.
        QCOMPARE(t->item(0, 9)->text(),
                 QString::number(100.0 * double(requests - s.good) / requests, 'f', 1));
        // The port opened again: the statistics are kept until cleared.
        click(w(), "Command1");
        // Closing the port with Command1 and opening it again with cmdCom must keep the counts. A
        // further read still matches the log.
        click(w(), "cmdCom");
        waitForSets([this] { click(cw(), "cmdReadSet"); });
        QCOMPARE(commission->statistics().stations().at(1).requests, long(log->count("RX 01 03")));
        // Clearing empties both the table and the statistics behind it.
        click(cw(), "cmdClearStatistics");
        QCOMPARE(t->rowCount(), 0);
        QVERIFY(commission->statistics().stations().empty());
    }
};

QTEST_MAIN(tst_CommissionWindow)
#include "tst_commission_window.moc"
