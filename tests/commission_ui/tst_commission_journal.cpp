// The journal of the windows' writes on the simulator: the main window's 设置 and address
// change, and the commissioning window's apply, undo and calibration, each a line of JSON; an
// entry undone from the window; a journal that cannot be written; the window's records beside
// qm560-cli's for the same job.

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "commission_ui/calibrationtab.h"
#include "commission_ui/commission.h"
#include "commission_ui/commissionwindow.h"
#include "commission_ui/parametersettab.h"
#include "commission_ui/recordtab.h"
#include "recordingfiles.h"
#include "simprocess.h"
#include "simwindow.h"

using namespace qm560;

// Drives the main window and the commissioning window against a simulator and reads back the
// JSON-lines journal and record files that their writes leave, comparing some of them with what
// the command-line tool writes for the same job.
class tst_CommissionJournal : public QObject {
    Q_OBJECT

    e2e::SimWindow run;
    // Handed to each Commission that start() builds.
    RecordingFiles files;
    // Rebuilt by each start() and dropped in cleanup(), so every test opens its commissioning
    // window afresh.
    std::unique_ptr<Commission> commission;
    // Holds the journal, the record folders and the command line's state; the process's
    // XDG_STATE_HOME points here, and the directory goes away with the test object.
    QTemporaryDir state;

    frmMain *w() const { return run.window(); }
    // Valid only after start() has built the Commission.
    CommissionWindow *cw() const { return commission->window(); }

    // Each test starts with no dialogs recorded and no journal file, so entries()[0] is always
    // that test's first write.
    void start(const QStringList &simArgs)
    {
        run.dialogs.clear();
        QFile::remove(journal());
        run.startSim(simArgs);
        // The Commission is built over the window only after the simulator is up and the window
        // exists.
        commission = std::make_unique<Commission>(*w(), run.dialogs, files);
        w()->show();
        QVERIFY(QTest::qWaitForWindowActive(w()));
    }

    // Ctrl+K opens the commissioning window; the checks fail the test if it did not appear.
    void openCommission()
    {
        QTest::keyClick(w(), Qt::Key_K, Qt::ControlModifier);
        QVERIFY(cw());
        QVERIFY(cw()->isVisible());
    }

    // The spy exists before the action, so a finish signalled at once is not missed; the line must
    // also be handed back before the next step can use it.
    void waitForSets(const std::function<void()> &action)
    {
        QSignalSpy done(cw()->sets(), &ParameterSetTab::operationFinished);
        action();
        QVERIFY(done.wait(15000));
        QTRY_VERIFY(!commission->line().borrowed());
    }

    QString journal() const { return state.filePath(QStringLiteral("qm560/journal.jsonl")); }

    // One JSON object per line of the journal, blank lines skipped; a missing file gives an empty
    // list, and a line that is not a JSON object gives an empty object.
    QList<QJsonObject> entries() const
    {
        QList<QJsonObject> list;
        QFile f(journal());
        if (!f.open(QIODevice::ReadOnly))
            return list;
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (!line.isEmpty())
                list << QJsonDocument::fromJson(line).object();
        }
        return list;
    }

    // An unreadable file gives an empty object, whose lookups then fail the comparisons.
    static QJsonObject readJson(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    // A line in the journal as another run of the tool left it; @LINE@ is the simulator's line.
    void addEntry(QByteArray json) const
    {
        // Putting in the simulator's path makes the entry appear to be written on the line now
        // open.
        json.replace("@LINE@", run.sim().path().toUtf8());
        QFile f(journal());
        // Append creates the journal if no write has made it yet.
        QVERIFY(f.open(QIODevice::Append));
        f.write(json + '\n');
    }

    // The journal's entry in the row of the window's table, undone.
    void undoRow(int row)
    {
        // Refreshing loads entries written since the table was last shown; row 0 is the newest
        // entry.
        RecordTab *records = cw()->records();
        records->refreshJournal();
        records->journal()->setCurrentCell(row, 0);
        // The spy is made before the click, as in waitForSets().
        QSignalSpy undone(records, &RecordTab::undone);
        click(cw(), "cmdJournalUndo");
        QVERIFY(undone.wait(20000));
        QTRY_VERIFY(!commission->line().borrowed());
    }

    // Reads station 5 first, so the window has the values to show as before, then applies the
    // value to the fourth editable field, which the journal names temperature_upper.
    void applyUpperLimit(const QString &value)
    {
        cw()->tabs()->setCurrentWidget(cw()->sets());
        control<QSpinBox>(cw(), QStringLiteral("spnStation"))->setValue(5);
        waitForSets([this] { click(cw(), "cmdReadSet"); });
        typeInto(cw(), "txtNew(3)", value);
        waitForSets([this] { click(cw(), "cmdApply"); });
    }

    // qm560-cli keeps its journal apart from the window's.
    QProcessEnvironment cliEnvironment() const
    {
        // Points the tool's state elsewhere under the temporary directory, so its journal lines
        // never land among the windows' entries that entries() reads.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_STATE_HOME"), state.filePath(QStringLiteral("cli-state")));
        return env;
    }

    // Every key of an object, its nested objects' as "outer.inner", the parameters' once.
    static QStringList keysOf(const QJsonObject &o, const QString &prefix = {})
    {
        // For {"line":{"baud":9600}} this gives "line" and "line.baud"; for an array only its
        // first element's keys are taken, prefixed "name[].", and the list is sorted, so two
        // records compare equal whatever their key order.
        QStringList keys;
        for (auto it = o.begin(); it != o.end(); ++it) {
            const QString key = prefix + it.key();
            keys << key;
            if (it.value().isObject())
                keys << keysOf(it.value().toObject(), key + QLatin1Char('.'));
            if (it.value().isArray() && !it.value().toArray().isEmpty())
                keys << keysOf(it.value().toArray()[0].toObject(), key + QStringLiteral("[]."));
        }
        keys.sort();
        return keys;
    }

    // Keyed by the station in each record; a second file for the same station replaces the first,
    // which is why the tests empty their folders before a run.
    static QHash<int, QJsonObject> recordsIn(const QString &folder)
    {
        QHash<int, QJsonObject> byStation;
        const QDir dir(folder);
        for (const QString &name : dir.entryList({"qm560-record-*.json"}, QDir::Files)) {
            const QJsonObject r = readJson(dir.filePath(name));
            byStation.insert(r.value("station").toInt(), r);
        }
        return byStation;
    }

private slots:
    // Set once for the whole process, before any window starts, so the windows write their journal
    // into the temporary directory.
    void initTestCase()
    {
        QVERIFY(state.isValid());
        qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    }

    void cleanup()
    {
        // The Commission, built over the window and the dialogs, is dropped before the simulator
        // run stops.
        commission.reset();
        run.stop();
    }

    void theMainWindowsSetAndAddressChange()
    {
        start({"--address", "1"});
        // A failed start leaves nothing to drive, so the rest of the test is skipped.
        if (QTest::currentTestFailed())
            return;
        const int before = w()->RecvCount();
        // The poll's answer gives the window the unit's present values, so the set's entry can
        // carry the 30.00 it had before.
        click(w(), "comDoOnce"); // a poll: the window knows what the unit holds
        QTRY_COMPARE(w()->RecvCount(), before + 1);
        typeInto(w(), "txtValue(3)", QStringLiteral("25"));
        click(w(), "cmdSet(0)");
        QTRY_COMPARE(entries().size(), 1);
        const QJsonObject set = entries()[0];
        QCOMPARE(set.value("source").toString(), QStringLiteral("window"));
        QCOMPARE(set.value("line").toString(), run.sim().path());
        QCOMPARE(set.value("station").toInt(), 1);
        QCOMPARE(set.value("parameter").toString(), QStringLiteral("temperature_upper"));
        QCOMPARE(set.value("value").toDouble(), 25.0);
        QCOMPARE(set.value("before").toDouble(), 30.0);
        // The read-back is the value echoed in the unit's reply to the write.
        QCOMPARE(set.value("read_back").toDouble(), 25.0); // the echo
        QCOMPARE(set.value("result").toString(), QStringLiteral("written"));
        // The time field starts with the year, whose first two digits are checked here.
        QVERIFY(set.value("time").toString().startsWith(QStringLiteral("20")));

        // Changes the unit's address from 1 to 9; the entry names the old address in before and
        // carries no parameter.
        typeInto(w(), "txtSetID(0)", QStringLiteral("1"));
        typeInto(w(), "txtSetID(1)", QStringLiteral("9"));
        click(w(), "cmdChangeID");
        QTRY_COMPARE(entries().size(), 2);
        const QJsonObject address = entries()[1];
        QCOMPARE(address.value("source").toString(), QStringLiteral("window"));
        QCOMPARE(address.value("station").toInt(), 1);
        QCOMPARE(address.value("address").toInt(), 9);
        QCOMPARE(address.value("before").toInt(), 1);
        QVERIFY(!address.contains("parameter"));
        QCOMPARE(address.value("result").toString(), QStringLiteral("written"));
    }

    void aSetToASilentStationIsSentNotConfirmed()
    {
        start({"--address", "1"});
        if (QTest::currentTestFailed())
            return;
        // Station 7 has no unit behind it on this simulator, which answers only at 1.
        typeInto(w(), "txtStationID", QStringLiteral("7"));
        typeInto(w(), "txtValue(4)", QStringLiteral("12"));
        click(w(), "cmdSet(1)");
        // The next request settles it: nothing came.
        typeInto(w(), "txtValue(5)", QStringLiteral("2"));
        click(w(), "cmdSet(2)");
        // Only the first set has an entry: the second, to the same silent station, is not yet
        // settled when the check runs.
        QTRY_COMPARE(entries().size(), 1);
        QCOMPARE(entries()[0].value("station").toInt(), 7);
        // With no reply there is nothing to read back, so the entry carries no read_back key.
        QCOMPARE(entries()[0].value("result").toString(), QStringLiteral("sent_unconfirmed"));
        QVERIFY(!entries()[0].contains("read_back"));
    }

    void theCommissioningWindowsApplyUndoAndCalibration()
    {
        start({"--address", "5"});
        if (QTest::currentTestFailed())
            return;
        openCommission();
        // With a record folder, every apply and calibration leaves the unit's record.
        const QString folder = state.filePath(QStringLiteral("records"));
        // These fields go into the unit's record file, which each apply and calibration writes
        // into this folder.
        control<QLineEdit>(cw(), "txtRecordFolder")->setText(folder);
        control<QLineEdit>(cw(), "txtSite")->setText(QStringLiteral("Plant 7"));
        control<QLineEdit>(cw(), "txtTechnician")->setText(QStringLiteral("Li Wei"));
        control<QLineEdit>(cw(), "txtSerial")->setText(QStringLiteral("SN-5"));
        control<QLineEdit>(cw(), "txtInstrument")->setText(QStringLiteral("Vaisala HM70"));
        control<QLineEdit>(cw(), "txtCertificate")->setText(QStringLiteral("C-2291"));
        cw()->tabs()->setCurrentWidget(cw()->sets());
        control<QSpinBox>(cw(), QStringLiteral("spnStation"))->setValue(5);
        waitForSets([this] { click(cw(), "cmdReadSet"); });
        typeInto(cw(), "txtNew(3)", "35.00");
        waitForSets([this] { click(cw(), "cmdApply"); });
        QCOMPARE(entries().size(), 1);
        const QJsonObject apply = entries()[0];
        QCOMPARE(apply.value("source").toString(), QStringLiteral("commission"));
        QCOMPARE(apply.value("line").toString(), run.sim().path());
        QCOMPARE(apply.value("station").toInt(), 5);
        QCOMPARE(apply.value("parameter").toString(), QStringLiteral("temperature_upper"));
        QCOMPARE(apply.value("value").toDouble(), 35.0);
        QCOMPARE(apply.value("before").toDouble(), 30.0);
        QCOMPARE(apply.value("read_back").toDouble(), 35.0);
        QCOMPARE(apply.value("result").toString(), QStringLiteral("written"));
        // The record's path is the first of the three strings lastRecord() returns, and its file
        // name starts with the station.
        const QStringList applied = cw()->records()->lastRecord();
        QCOMPARE(applied.size(), 3);
        QVERIFY2(applied[0].startsWith(folder + QStringLiteral("/qm560-record-5-")),
                 qPrintable(applied[0]));
        const QJsonObject record = readJson(applied[0]);
        QCOMPARE(record.value("format").toString(), QStringLiteral("qm560-record"));
        QCOMPARE(record.value("station").toInt(), 5);
        QCOMPARE(record.value("site").toString(), QStringLiteral("Plant 7"));
        QCOMPARE(record.value("technician").toString(), QStringLiteral("Li Wei"));
        QCOMPARE(record.value("serial").toString(), QStringLiteral("SN-5"));
        QCOMPARE(record.value("line").toObject().value("device").toString(), run.sim().path());
        const QJsonObject upper = record.value("parameters").toArray()[0].toObject();
        QCOMPARE(upper.value("before").toDouble(), 30.0);
        QCOMPARE(upper.value("after").toDouble(), 35.0);
        QCOMPARE(record.value("result").toString(), QStringLiteral("pass"));
        // The record counts the exchanges that went well during the job; the read, the write and
        // the read-back make at least three.
        QVERIFY(record.value("statistics").toObject().value("good").toInt() >= 3);

        // Undo writes 30.00 back: the new entry swaps value and before relative to the apply.
        waitForSets([this] { click(cw(), "cmdUndo"); });
        QCOMPARE(entries().size(), 2);
        QCOMPARE(entries()[1].value("value").toDouble(), 30.0);
        QCOMPARE(entries()[1].value("before").toDouble(), 35.0);
        QCOMPARE(entries()[1].value("result").toString(), QStringLiteral("written"));

        cw()->tabs()->setCurrentWidget(cw()->calibration());
        // A short sampling interval keeps the calibration within the 20 s wait.
        cw()->calibration()->setSampleInterval(20);
        typeInto(cw(), "txtReferenceTemperature", "23.00");
        QSignalSpy finished(cw()->calibration(), &CalibrationTab::finished);
        click(cw(), "cmdCalibrate");
        QVERIFY(finished.wait(20000));
        QCOMPARE(entries().size(), 3);
        const QJsonObject calibration = entries()[2];
        QCOMPARE(calibration.value("source").toString(), QStringLiteral("commission"));
        QCOMPARE(calibration.value("parameter").toString(),
                 QStringLiteral("temperature_correction"));
        // The readings average 23.45 against a reference of 23.00, so with no present correction
        // the new one is 23.00 − 23.45 = −0.45.
        QCOMPARE(calibration.value("value").toDouble(), -0.45);
        QCOMPARE(calibration.value("before").toDouble(), 0.0);
        QCOMPARE(calibration.value("read_back").toDouble(), -0.45);
        QCOMPARE(calibration.value("result").toString(), QStringLiteral("written"));
        const QJsonObject calibrated = readJson(cw()->records()->lastRecord().value(0));
        const QJsonObject block = calibrated.value("calibration").toObject();
        QCOMPARE(block.value("instrument").toString(), QStringLiteral("Vaisala HM70"));
        QCOMPARE(block.value("certificate").toString(), QStringLiteral("C-2291"));
        const QJsonObject t = block.value("temperature").toObject();
        QCOMPARE(t.value("reference").toDouble(), 23.0);
        QCOMPARE(t.value("mean_before").toDouble(), 23.45);
        QCOMPARE(t.value("correction_after").toDouble(), -0.45);
        QCOMPARE(t.value("mean_after").toDouble(), 23.0);
        QCOMPARE(t.value("tolerance").toDouble(), 0.5);
        QCOMPARE(t.value("result").toString(), QStringLiteral("pass"));
        // No humidity reference was typed, so the record's humidity block is null.
        QVERIFY(block.value("humidity").isNull());
        QCOMPARE(calibrated.value("result").toString(), QStringLiteral("pass"));
        // The window shows the journal, the newest first.
        QTableWidget *table = cw()->records()->journal();
        QCOMPARE(table->rowCount(), 3);
        // The newest entry, the calibration, comes first, with the parameter in the fourth column.
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("temperature_correction"));
    }

    void anEntryUndoneFromTheWindow()
    {
        // --log makes the simulator keep the frames it handled, which run.logged() counts by
        // prefix.
        start({"--address", "5", "--log"});
        if (QTest::currentTestFailed())
            return;
        openCommission();
        applyUpperLimit("35.00");
        QCOMPARE(entries().size(), 1);
        cw()->tabs()->setCurrentWidget(cw()->records());
        const int asked = run.dialogs.questions.size();
        undoRow(0);
        // The undo asks once, naming the parameter, the value written and the value to go back to.
        QCOMPARE(run.dialogs.questions.size(), asked + 1);
        const QString question = run.dialogs.questions.last().text;
        QVERIFY2(question.contains(QStringLiteral("temperature_upper")) &&
                     question.contains(QStringLiteral("35.00")) &&
                     question.contains(QStringLiteral("30.00")),
                 qPrintable(question));
        QCOMPARE(cw()->records()->undoStatus(),
                 QStringLiteral("撤销：站号 5 的 temperature_upper 改回 30.00：已写入"));
        QCOMPARE(entries().size(), 2);
        const QJsonObject undo = entries()[1];
        QCOMPARE(undo.value("source").toString(), QStringLiteral("commission"));
        QCOMPARE(undo.value("line").toString(), run.sim().path());
        QCOMPARE(undo.value("station").toInt(), 5);
        QCOMPARE(undo.value("parameter").toString(), QStringLiteral("temperature_upper"));
        QCOMPARE(undo.value("value").toDouble(), 30.0);
        QCOMPARE(undo.value("before").toDouble(), 35.0);
        QCOMPARE(undo.value("read_back").toDouble(), 30.0);
        QCOMPARE(undo.value("result").toString(), QStringLiteral("written"));
        // The write went out as the controller takes it: register 0x0A03, 30.00.
        QCOMPARE(run.logged("RX 05 06 0A 03 0B B8"), 1);
        QCOMPARE(cw()->records()->journal()->rowCount(), 2);

        // Undone again, the entry finds the unit no longer holding what it wrote.
        undoRow(1);
        QCOMPARE(cw()->records()->undoStatus(),
                 QStringLiteral(
                     "站号 5 的 temperature_upper 现为 30.00，不是这一条写入的 35.00：未撤销"));
        QCOMPARE(entries().size(), 2);
        QCOMPARE(run.logged("RX 05 06 0A 03"), 2); // the apply's and the undo's

        // An operator who says no: nothing goes out.
        run.dialogs.confirmAnswer = false;
        cw()->records()->journal()->setCurrentCell(0, 0);
        click(cw(), "cmdJournalUndo");
        run.dialogs.confirmAnswer = true;
        QVERIFY(!commission->line().borrowed());
        QCOMPARE(entries().size(), 2);
    }

    void anAddressChangeUndone()
    {
        start({"--address", "5", "--log"});
        if (QTest::currentTestFailed())
            return;
        // The address change is made in the main window and undone from the commissioning window's
        // journal table.
        typeInto(w(), "txtSetID(0)", QStringLiteral("5"));
        typeInto(w(), "txtSetID(1)", QStringLiteral("9"));
        click(w(), "cmdChangeID");
        QTRY_COMPARE(entries().size(), 1);
        QCOMPARE(entries()[0].value("address").toInt(), 9);
        openCommission();
        cw()->tabs()->setCurrentWidget(cw()->records());
        undoRow(0);
        // The undo is sent to station 9, where the unit now answers, and writes address 5.
        QCOMPARE(cw()->records()->undoStatus(),
                 QStringLiteral("撤销：站号 9 的设备的地址改回 5：已写入"));
        QCOMPARE(entries().size(), 2);
        const QJsonObject undo = entries()[1];
        QCOMPARE(undo.value("source").toString(), QStringLiteral("commission"));
        QCOMPARE(undo.value("station").toInt(), 9);
        QCOMPARE(undo.value("address").toInt(), 5);
        QCOMPARE(undo.value("before").toInt(), 9);
        QCOMPARE(undo.value("read_back").toInt(), 5);
        QCOMPARE(undo.value("result").toString(), QStringLiteral("written"));
        // The unit answers at 5 again.
        cw()->tabs()->setCurrentWidget(cw()->sets());
        control<QSpinBox>(cw(), QStringLiteral("spnStation"))->setValue(5);
        // TX frames are what the simulator sent, so one more reply from station 5 shows the unit
        // answers there again.
        const int before = run.logged("TX 05 03");
        waitForSets([this] { click(cw(), "cmdReadSet"); });
        QCOMPARE(run.logged("TX 05 03"), before + 1);
    }

    void anEntryThatCannotBeUndone_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("status");
        // Station 9 has no unit behind it, so the check of what it holds gets no reply.
        QTest::newRow("no unit at the station")
            << QByteArray(
                   R"({"time":"2026-12-17T08:00:00.000+00:00","source":"cli","line":"@LINE@","station":9,"parameter":"temperature_upper","value":35,"before":30,"read_back":35,"result":"written"})")
            << QStringLiteral("站号 9：无应答，未撤销");
        // A sent_unconfirmed entry without before leaves no value to go back to.
        QTest::newRow("the value before not known")
            << QByteArray(
                   R"({"time":"2026-12-17T08:00:00.000+00:00","source":"window","line":"@LINE@","station":5,"parameter":"temperature_upper","value":35,"result":"sent_unconfirmed"})")
            << QStringLiteral("这一条没有记下之前的值，无法撤销");
        // The entry's line is not the simulator's path, so it is refused before anything is sent.
        QTest::newRow("another line")
            << QByteArray(
                   R"({"time":"2026-12-17T08:00:00.000+00:00","source":"cli","line":"/dev/ttyUSB7","station":5,"parameter":"temperature_upper","value":30,"before":25,"read_back":30,"result":"written"})")
            << QStringLiteral("这一条写在 /dev/ttyUSB7 上，现在打开的是 @LINE@：未撤销");
        // The simulator's humidity_upper is 80.00, the entry's before and not the 75.00 it wrote,
        // so it is left alone.
        QTest::newRow("a unit that holds something else")
            << QByteArray(
                   R"({"time":"2026-12-17T08:00:00.000+00:00","source":"cli","line":"@LINE@","station":5,"parameter":"humidity_upper","value":75,"before":80,"read_back":75,"result":"written"})")
            << QStringLiteral(
                   "站号 5 的 humidity_upper 现为 80.00，不是这一条写入的 75.00：未撤销");
    }

    void anEntryThatCannotBeUndone()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, status);
        start({"--address", "5", "--log"});
        if (QTest::currentTestFailed())
            return;
        addEntry(entry);
        openCommission();
        cw()->tabs()->setCurrentWidget(cw()->records());
        RecordTab *records = cw()->records();
        records->refreshJournal();
        QCOMPARE(records->journal()->rowCount(), 1);
        records->journal()->setCurrentCell(0, 0);
        click(cw(), "cmdJournalUndo");
        // The expected text names the open line through the same placeholder addEntry() replaces.
        status.replace(QStringLiteral("@LINE@"), run.sim().path());
        QTRY_COMPARE_WITH_TIMEOUT(records->undoStatus(), status, 20000);
        QTRY_VERIFY(!commission->line().borrowed());
        QCOMPARE(entries().size(), 1);
        // Neither station received a write.
        QCOMPARE(run.logged("RX 05 06") + run.logged("RX 09 06"), 0); // nothing written
    }

    void aJournalThatCannotBeWrittenIsSaidOnce()
    {
        // A folder where the journal would be: no file can be written there, whoever runs it.
        const QString blocker = state.filePath(QStringLiteral("blocked"));
        // A directory made at the journal's own path means no file can be created there.
        QVERIFY(QDir().mkpath(blocker + QStringLiteral("/qm560/journal.jsonl")));
        qputenv("XDG_STATE_HOME", blocker.toLocal8Bit());
        // The guard puts the state directory back even when a check below returns early.
        const auto restore =
            qScopeGuard([this] { qputenv("XDG_STATE_HOME", state.path().toLocal8Bit()); });
        start({"--address", "5", "--log"});
        if (QTest::currentTestFailed())
            return;
        openCommission();
        applyUpperLimit("35.00");
        // The apply succeeds even though its journal line could not be written.
        QCOMPARE(cw()->sets()->summary().section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("已应用：写入 1 项，读回一致"));
        const auto warnings = [this] {
            return run.dialogs.texts().filter(QStringLiteral("无法写入修改日志")).size();
        };
        QTRY_COMPARE(warnings(), 1);
        QVERIFY(run.dialogs.texts().filter(QStringLiteral("无法写入修改日志"))[0].contains(
            blocker + QStringLiteral("/qm560/journal.jsonl")));
        // The next write goes on, and is not told again.
        applyUpperLimit("36.00");
        QCOMPARE(cw()->sets()->summary().section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("已应用：写入 1 项，读回一致"));
        // 0x0E10 is 3600, the 36.00 written in hundredths.
        QCOMPARE(run.logged("RX 05 06 0A 03 0E 10"), 1); // 36.00
        // Pending events run first, so a warning queued by the second apply would be counted.
        QTest::qWait(0);
        QCOMPARE(warnings(), 1);
    }

    void theWindowsRecordsAreTheCommandLines()
    {
        start({"--address", "5", "--log"});
        if (QTest::currentTestFailed())
            return;
        openCommission();
        const QString windowFolder = state.filePath(QStringLiteral("window-records"));
        const QString cliFolder = state.filePath(QStringLiteral("cli-records"));
        QDir(windowFolder).removeRecursively();
        QDir(cliFolder).removeRecursively();
        control<QLineEdit>(cw(), "txtRecordFolder")->setText(windowFolder);
        control<QLineEdit>(cw(), "txtSite")->setText(QStringLiteral("Plant 7"));
        control<QLineEdit>(cw(), "txtTechnician")->setText(QStringLiteral("Li Wei"));
        cw()->tabs()->setCurrentWidget(cw()->sets());
        control<QSpinBox>(cw(), QStringLiteral("spnStation"))->setValue(5);
        waitForSets([this] { click(cw(), "cmdReadSet"); });
        typeInto(cw(), "txtNew(3)", "33.50");
        // The apply goes to stations 5 and 9; only 5 has a unit, so the window writes a record for
        // each, and 9's fails.
        typeInto(cw(), "txtStations", "5,9");
        waitForSets([this] { click(cw(), "cmdApply"); });
        const QHash<int, QJsonObject> window = recordsIn(windowFolder);
        QCOMPARE(window.size(), 2);

        // The same job from the command line, on a simulator of its own.
        SimProcess sim({"--frozen", "--address", "5"});
        const QString failed = sim.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QString set = state.filePath(QStringLiteral("set.json"));
        QFile f(set);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The set the window gave: every value it showed but the corrections.
        QJsonObject parameters;
        // Every parameter with a non-null expected value in the window's record goes into the set;
        // the two corrections carry none, which leaves 8.
        for (const QJsonValue &p : window.value(5).value("parameters").toArray()) {
            if (!p.toObject().value("expected").isNull())
                parameters.insert(p.toObject().value("name").toString(),
                                  p.toObject().value("expected"));
        }
        QCOMPARE(parameters.size(), 8);
        f.write(QJsonDocument(QJsonObject{{"format", "qm560-parameters"},
                                          {"version", 1},
                                          {"saved", "2026-12-17T08:00:00+00:00"},
                                          {"station", 5},
                                          {"tool", "test"},
                                          {"parameters", parameters}})
                    .toJson());
        f.close();
        QProcess cli;
        cli.setProcessEnvironment(cliEnvironment());
        cli.start(QStringLiteral(QM560_CLI_PATH),
                  {"-d", sim.path(), "--timeout", "30", "profile", "apply", set, "--stations",
                   "5,9", "--record", cliFolder, "--site", "Plant 7", "--technician", "Li Wei"});
        QVERIFY(cli.waitForFinished(120000));
        // The tool exits with 1 because station 9 never answered, and still writes both records.
        QCOMPARE(cli.exitCode(), 1); // station 9 never answered
        const QHash<int, QJsonObject> line = recordsIn(cliFolder);
        QCOMPARE(line.size(), 2);

        for (const int station : {5, 9}) {
            const QJsonObject w = window.value(station);
            const QJsonObject c = line.value(station);
            // The two records must have the same keys and agree on result, parameters,
            // measurements and baud rate; times and other fields may differ.
            QCOMPARE(keysOf(w), keysOf(c));
            QCOMPARE(w.value("result"), c.value("result"));
            QCOMPARE(w.value("parameters"), c.value("parameters"));
            QCOMPARE(w.value("measurements"), c.value("measurements"));
            QCOMPARE(w.value("line").toObject().value("baud"),
                     c.value("line").toObject().value("baud"));
            QCOMPARE(w.value("site").toString(), QStringLiteral("Plant 7"));
        }
        // The measurements at the end of the job; what was tried with the silent unit.
        const QJsonObject m = window.value(5).value("measurements").toObject();
        QCOMPARE(m.value("temperature").toDouble(), 23.45);
        QCOMPARE(m.value("humidity").toDouble(), 55.0);
        QCOMPARE(m.value("relay_state").toInt(), 0);
        QCOMPARE(window.value(9).value("result").toString(), QStringLiteral("fail"));
        // The silent unit has no measurements, and its tried text names the rate, the station and
        // the lack of an answer.
        QVERIFY(window.value(9).value("measurements").isNull());
        const QString tried = window.value(9).value("tried").toString();
        QVERIFY2(tried.contains(QStringLiteral("9600")) &&
                     tried.contains(QStringLiteral("站号 9")) &&
                     tried.contains(QStringLiteral("无应答")),
                 qPrintable(tried));
        // The command line also says what it tried with the silent unit, but its wording is not
        // compared.
        QVERIFY(!line.value(9).value("tried").toString().isEmpty());
    }

    void theCalibrationsRecordIsTheCommandLines()
    {
        start({"--address", "5", "--log"});
        if (QTest::currentTestFailed())
            return;
        openCommission();
        const QString windowFolder = state.filePath(QStringLiteral("window-calibration"));
        const QString cliFolder = state.filePath(QStringLiteral("cli-calibration"));
        QDir(windowFolder).removeRecursively();
        QDir(cliFolder).removeRecursively();
        control<QLineEdit>(cw(), "txtRecordFolder")->setText(windowFolder);
        control<QLineEdit>(cw(), "txtInstrument")->setText(QStringLiteral("Vaisala HM70"));
        control<QSpinBox>(cw(), QStringLiteral("spnStation"))->setValue(5);
        cw()->tabs()->setCurrentWidget(cw()->calibration());
        cw()->calibration()->setSampleInterval(20);
        typeInto(cw(), "txtReferenceTemperature", "23.00");
        // Both references are given, so the record has a humidity block as well as a temperature
        // one.
        typeInto(cw(), "txtReferenceHumidity", "56.00");
        QSignalSpy finished(cw()->calibration(), &CalibrationTab::finished);
        click(cw(), "cmdCalibrate");
        QVERIFY(finished.wait(20000));
        // The finished signal's first argument is true for a calibration that went through.
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        const QHash<int, QJsonObject> window = recordsIn(windowFolder);
        QCOMPARE(window.size(), 1);

        SimProcess sim({"--frozen", "--address", "5"});
        const QString failed = sim.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QProcess cli;
        cli.setProcessEnvironment(cliEnvironment());
        cli.start(QStringLiteral(QM560_CLI_PATH),
                  {"-d", sim.path(), "-a", "5", "calibrate", "--reference-temperature", "23.00",
                   "--reference-humidity", "56.00", "--sample-interval", "20", "--instrument",
                   "Vaisala HM70", "--record", cliFolder});
        QVERIFY(cli.waitForFinished(120000));
        QCOMPARE(cli.exitCode(), 0);
        const QHash<int, QJsonObject> line = recordsIn(cliFolder);
        QCOMPARE(line.size(), 1);
        const QJsonObject w = window.value(5);
        const QJsonObject c = line.value(5);
        QCOMPARE(keysOf(w), keysOf(c));
        QCOMPARE(w.value("calibration"), c.value("calibration"));
        QCOMPARE(w.value("measurements"), c.value("measurements"));
        QCOMPARE(w.value("parameters"), c.value("parameters"));
        QCOMPARE(w.value("result").toString(), QStringLiteral("pass"));
        // The unit reads humidity at 55.00, as the test above shows, so the reference 56.00 gives
        // a new correction of 56.00 − 55.00 = 1.00.
        QCOMPARE(w.value("calibration")
                     .toObject()
                     .value("humidity")
                     .toObject()
                     .value("correction_after"),
                 QJsonValue(1.0));
    }

    void aCalibrationOfASilentUnitIsRecorded()
    {
        start({"--address", "5", "--log"});
        if (QTest::currentTestFailed())
            return;
        openCommission();
        const QString folder = state.filePath(QStringLiteral("silent-calibration"));
        QDir(folder).removeRecursively();
        control<QLineEdit>(cw(), "txtRecordFolder")->setText(folder);
        // Station 9 has no unit, so the calibration gets no readings.
        control<QSpinBox>(cw(), QStringLiteral("spnStation"))->setValue(9);
        cw()->tabs()->setCurrentWidget(cw()->calibration());
        typeInto(cw(), "txtReferenceTemperature", "23.00");
        QSignalSpy finished(cw()->calibration(), &CalibrationTab::finished);
        click(cw(), "cmdCalibrate");
        QVERIFY(finished.wait(20000));
        // A calibration with no answer finishes with false, yet still leaves a failed record.
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(cw()->calibration()->status(), QStringLiteral("站号 9：无应答"));
        const QJsonObject r = recordsIn(folder).value(9);
        QCOMPARE(r.value("result").toString(), QStringLiteral("fail"));
        QCOMPARE(r.value("tried").toString(), QStringLiteral("无应答"));
        QVERIFY(r.value("measurements").isNull());
        // Nothing reached a unit, so the journal stays empty.
        QVERIFY(entries().isEmpty()); // nothing was written
    }
};

// QTEST_MAIN builds the application object that the windows need, unlike the other file's
// QTEST_APPLESS_MAIN.
QTEST_MAIN(tst_CommissionJournal)
#include "tst_commission_journal.moc"
