// The commissioning window's apply on a simulator that loses an echo, a write or itself after
// a write: each row's result as the table shows it, and what the unit holds by its own log;
// and files that are no parameter set refused by "打开文件" at once, nothing changed.

#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>

#include "commission_ui/parametersettab.h"
#include "commissiononsim.h"
#include "textfiles.h"

using namespace qm560;

namespace {

// The column of the sets table that shows each row's write result.
constexpr int kResultColumn = 6;

} // namespace

class tst_WindowWrites : public QObject, public CommissionOnSim {
    Q_OBJECT

    void start(const QStringList &simArgs)
    {
        // --log makes the simulator keep the log that takeSimLogged reads afterwards.
        startCommission(QStringList{QStringLiteral("--log")} + simArgs);
        if (QTest::currentTestFailed())
            return;
        // The parameter-set tab must be current before its buttons and fields are used.
        cw()->tabs()->setCurrentWidget(cw()->sets());
    }

private slots:
    void initTestCase() { keepStateApart(); }
    // Stops the simulator and the windows after every row, so the next data row starts fresh.
    void cleanup() { stopAll(); }

    void applyOutcomes_data()
    {
        QTest::addColumn<QStringList>("sim");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("held");
        // Entering 25.00 for the temperature upper limit reaches the unit as register 3 holding
        // 2500, the value times 100.
        const QStringList upperHeld{"station 1 holds register 3 = 2500"};
        QTest::newRow("echoed") << QStringList{} << "已写入，读回一致" << upperHeld;
        QTest::newRow("echo lost: read back")
            << QStringList{"--drop-echo", "1"} << "已写入，读回一致" << upperHeld;
        // When the write is lost, the unit's log shows no change at all, and the row reports that
        // nothing was written.
        QTest::newRow("write lost: not written")
            << QStringList{"--lose-write", "1"} << "未写入" << QStringList{};
        // When the unit goes silent after the write, the write did land but could not be read
        // back, so the change is held while the row reports it as unconfirmed.
        QTest::newRow("silent after it: sent, not confirmed")
            << QStringList{"--silent-after-write", "1"} << "已发送，未确认" << upperHeld;
    }
    void applyOutcomes()
    {
        QFETCH(QStringList, sim);
        QFETCH(QString, result);
        QFETCH(QStringList, held);
        start(sim);
        if (QTest::currentTestFailed())
            return;
        // waitForSets runs the click and waits for the tab's reply. The set is read first so the
        // apply has current values to compare against.
        waitForSets([this] { click(cw(), "cmdReadSet"); });
        typeInto(cw(), "txtNew(3)", "25.00");
        waitForSets([this] { click(cw(), "cmdApply"); });
        // The apply asks exactly one question, which is confirmed before anything is written.
        QCOMPARE(run.dialogs.questions.size(), 1);
        QTableWidget *table = cw()->sets()->table();
        QCOMPARE(table->item(0, kResultColumn)->text(), result);
        // Written or not, a backup was on disk before the write.
        QVERIFY(QFileInfo(cw()->sets()->lastBackup()).isFile());
        // A short pause before the simulator's log is taken.
        QTest::qWait(50);
        // changes lists only the registers whose values the unit actually changed, which is why it
        // stays empty when the write is lost.
        QCOMPARE(takeSimLogged(run.sim()).changes, held);
    }

    // Refused at once, with a message: the window's new values stay as they were.
    void openRefusesWhatIsNoSet_data()
    {
        QTest::addColumn<QString>("file");
        const QString fifo = state.filePath("fifo.json");
        // A named pipe: opening it for reading would block until a writer appears, so open must
        // refuse it without reading.
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const QString zero = state.filePath("zero.json");
        // A symbolic link with a .json name that leads to a device yielding endless zero bytes.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), zero));
        const auto write = [this](const char *name, const QByteArray &text) {
            return writeFile(state.filePath(QLatin1String(name)), text);
        };
        const QByteArray head =
            R"({"format": "qm560-parameters", "version": 1, "station": 1, "tool": "t", )";
        QByteArray big = head + R"("parameters": {"temperature_upper": 25}})";
        // Spaces are inserted before the closing brace, which keeps the JSON valid and makes the
        // file exactly 64*1024+1 bytes, one byte past 64 KiB.
        big.insert(big.size() - 1, QByteArray(64 * 1024 + 1 - big.size(), ' '));
        QTest::newRow("a FIFO") << fifo;
        QTest::newRow("a device") << "/dev/null";
        QTest::newRow("a link to /dev/zero") << zero;
        QTest::newRow("64 KiB and a byte") << write("big.json", big);
        // A JSON parser would keep one of two equal keys without complaint, so the duplicate has
        // to be caught and refused.
        QTest::newRow("a key twice")
            << write("twice.json",
                     head + R"("parameters": {"temperature_upper": 25, "temperature_upper": 26}})");
        // control_mode must be a whole number, so 1.5 is refused rather than rounded.
        QTest::newRow("a mode of 1.5")
            << write("mode.json", head + R"("parameters": {"control_mode": 1.5}})");
    }
    void openRefusesWhatIsNoSet()
    {
        QFETCH(QString, file);
        start({});
        if (QTest::currentTestFailed())
            return;
        // Taken before opening, so the test can show that a refused file leaves the field as it
        // was.
        const QString before = textOf(cw(), "txtNew(3)");
        // files.openPath is the path the open command receives as the chosen file.
        files.openPath = file;
        click(cw(), "cmdOpenSet");
        // Exactly one message, and it begins with the refused file's path.
        QCOMPARE(run.dialogs.messages.size(), 1);
        QVERIFY2(run.dialogs.messages[0].text.startsWith(file),
                 qPrintable(run.dialogs.messages[0].text));
        QCOMPARE(textOf(cw(), "txtNew(3)"), before);
    }
};

// QTEST_MAIN, because the windows under test need a QApplication.
QTEST_MAIN(tst_WindowWrites)
#include "tst_window_writes.moc"
