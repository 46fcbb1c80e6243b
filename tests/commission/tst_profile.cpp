// Parameter sets: the file read strictly, written atomically, compared, and applied to the
// simulator's controller in process behind a fake line.
// The CRCs of the frames below were computed with pymodbus 3.0's computeCRC.

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include "bytes.h"
#include "commission/profile.h"
#include "faketransport.h"
#include "sim/controller.h"

using namespace qm560;

namespace {

QByteArray toBytes(const sim::Bytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// One controller behind a fake line, with the ways a unit goes wrong.
struct Unit {
    // The callback plays a unit with faults the tests switch on: it records the rate of every
    // frame and stays silent when that rate is not `listensAt`. It also goes silent for writes
    // past `answerWrites`, drops a frame in `dropOnce` the first time it is seen, and carries out
    // a write listed in `stores` as its replacement. With `follows`, a write to address 0x0A0C
    // moves `listensAt` to the written word, as a unit that changes its baud rate would.
    explicit Unit(qint32 rate = 9600)
        : line([this](const QByteArray &written) -> QList<FakeTransport::Piece> {
              rates << line.baudRate();
              if (line.baudRate() != listensAt)
                  return {};
              const bool write = quint8(written[1]) == kWriteSingleRegister;
              // `writes` counts every write that reaches this point, retries included, so with
              // `answerWrites` at 1 only the first write frame is answered.
              if (write && ++writes > answerWrites)
                  return {};
              // `removeOne` removes the frame from `dropOnce`, so only the first copy is lost and
              // a retry of the same bytes is answered.
              if (write && dropOnce.removeOne(written))
                  return {};
              QByteArray request = written;
              if (write && stores.contains(written))
                  request = stores.value(written);
              const auto reply = controller.handle(asSpan(request));
              if (!reply)
                  return {};
              QByteArray bytes = toBytes(*reply);
              // The echo is the frame as sent even when `stores` swapped it, so the mismatch can
              // only show up in the read-back.
              if (write && quint8(bytes[1]) == kWriteSingleRegister)
                  bytes = written; // the echo is of the request as it came
              if (write && follows &&
                  quint16((quint8(written[2]) << 8) | quint8(written[3])) == 0x0A0C)
                  listensAt = (quint8(written[4]) << 8) | quint8(written[5]);
              return {{2, bytes}};
          }),
          listensAt(rate)
    {
        line.open({rate});
        master.setTurnaroundMs(20);
    }

    // Writes a word into the controller directly, with a station-1 write frame to the register's
    // write address and a CRC added. The frame bypasses the line, so `writes`, `rates` and
    // `line.written` stay unchanged.
    void set(int reg, std::uint16_t word)
    {
        controller.handle(asSpan(
            withCrc(hexBytes("0106") + QByteArray(1, char(RegisterMap[reg].writeAddress >> 8)) +
                    QByteArray(1, char(RegisterMap[reg].writeAddress & 0xFF)) +
                    QByteArray(1, char(word >> 8)) + QByteArray(1, char(word & 0xFF)))));
    }

    // Runs one Applier against station 1 and waits up to 20 s for its `finished` signal; the first
    // signal's argument is the result. A missing signal aborts the run.
    ApplyResult apply(const ParameterSet &set, bool dryRun = false, bool measuring = false)
    {
        Applier applier(master, line);
        applier.setMeasuring(measuring);
        QSignalSpy finished(&applier, &Applier::finished);
        applier.start(1, set, dryRun, backup);
        if (!finished.wait(20000))
            qFatal("the apply did not finish");
        return finished.takeFirst().at(0).value<ApplyResult>();
    }

    sim::Controller controller{sim::ControllerSettings{}};
    FakeTransport line;
    Master master{line};
    // Declared after `line`, so it is initialised later; the callback reads it only once frames
    // flow, after construction ends.
    qint32 listensAt;
    bool follows = false;
    int writes = 0;
    // High enough by default that no write in these tests goes unanswered.
    int answerWrites = 1000;
    QList<QByteArray> dropOnce;
    QHash<QByteArray, QByteArray> stores; // a write carried out as another
    QList<qint32> rates;
    QString backup;
};

// The set of the file, by name.
ParameterSet setOf(std::initializer_list<std::pair<const char *, std::uint16_t>> words)
{
    // Station is always 1, to match the Unit's controller. Words are indexed by register minus
    // kFirstParameter, and names not given stay empty, so the set leaves those parameters out.
    ParameterSet set;
    set.station = 1;
    for (const auto &[name, word] : words)
        set.words[registerOfName(name) - kFirstParameter] = word;
    return set;
}

// The exact text serves both as parser input and as the expected output of `parameterSetJson`, so
// its layout, two-decimal values and trailing newline must match the writer byte for byte. The
// negative correction shows the signed encoding: -0.50 becomes 65535 - 50 = 65485.
const char kWholeFile[] = R"({
  "format": "qm560-parameters",
  "version": 1,
  "saved": "2026-12-17T08:15:00.000+01:00",
  "station": 5,
  "tool": "qm560-cli 1.0",
  "parameters": {
    "temperature_upper": 33.50,
    "temperature_lower": 10.00,
    "temperature_hysteresis": 1.00,
    "temperature_correction": -0.50,
    "humidity_upper": 80.00,
    "humidity_lower": 40.00,
    "humidity_hysteresis": 2.00,
    "humidity_correction": 0.00,
    "control_mode": 2,
    "baud_rate": 19200
  }
}
)";

} // namespace

// Registers the reason type so it can be a data column in `refusals_data`.
Q_DECLARE_METATYPE(qm560::SetRefusal::Reason)

class TestProfile : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void readsAWholeFile()
    {
        const SetOrRefusal read = parseParameterSet(kWholeFile);
        QVERIFY(read.ok());
        const std::array<std::optional<std::uint16_t>, kParameterCount> expected{
            3350, 1000, 100, 65485, 8000, 4000, 200, 0, 2, 19200};
        QCOMPARE(read.set.words, expected);
        QCOMPARE(read.set.station, 5);
        QCOMPARE(read.set.tool, QStringLiteral("qm560-cli 1.0"));
        // 08:15 at +01:00 is 07:15 UTC, and QDateTime equality compares instants, so the check
        // holds whatever offset the parsed value keeps.
        QCOMPARE(read.set.saved, QDateTime(QDate(2026, 12, 17), QTime(7, 15), QTimeZone::utc()));
    }

    void writesTheFileAsItIsRead()
    {
        ParameterSet set = parseParameterSet(kWholeFile).set;
        // The time is given a fixed +3600 s offset so the written "saved" text comes out with
        // "+01:00", exactly as in the file.
        set.saved = QDateTime(QDate(2026, 12, 17), QTime(8, 15), QTimeZone(3600));
        QCOMPARE(QString::fromUtf8(parameterSetJson(set)), QString::fromUtf8(kWholeFile));
    }

    void aParameterLeftOutIsNotInTheSet()
    {
        const SetOrRefusal read = parseParameterSet(
            R"({"format": "qm560-parameters", "version": 1, "parameters": {"humidity_upper": 75}})");
        QVERIFY(read.ok());
        for (int i = 0; i < kParameterCount; ++i)
            QCOMPARE(read.set.words[i].has_value(), i + kFirstParameter == 7);
        QCOMPARE(read.set.word(7), std::optional<std::uint16_t>(7500));
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<SetRefusal::Reason>("reason");
        // `key` names the offending key and is empty when the whole document is at fault.
        QTest::addColumn<QString>("key");
        using R = SetRefusal::Reason;
        const QByteArray head = R"({"format": "qm560-parameters", "version": 1, )";
        QTest::newRow("not JSON") << QByteArray("{\"format\": ") << R::NotJson << "";
        QTest::newRow("an array") << QByteArray("[1, 2]") << R::NotAnObject << "";
        QTest::newRow("another format")
            << QByteArray(R"({"format": "other", "version": 1, "parameters": {}})")
            << R::OtherFormat << "format";
        QTest::newRow("no format")
            << QByteArray(R"({"version": 1, "parameters": {}})") << R::Missing << "format";
        QTest::newRow("newer version")
            << QByteArray(R"({"format": "qm560-parameters", "version": 2, "parameters": {}})")
            << R::NewerVersion << "version";
        QTest::newRow("version as text")
            << QByteArray(R"({"format": "qm560-parameters", "version": "1", "parameters": {}})")
            << R::WrongType << "version";
        QTest::newRow("unknown key at the top")
            << head + R"("parameters": {}, "colour": "red"})" << R::UnknownKey << "colour";
        QTest::newRow("unknown parameter") << head + R"("parameters": {"temperature_uper": 30}})"
                                           << R::UnknownKey << "temperature_uper";
        // A measured value such as `temperature` is not a parameter, so it counts as an unknown
        // key rather than a refused value.
        QTest::newRow("a measured value")
            << head + R"("parameters": {"temperature": 23.45}})" << R::UnknownKey << "temperature";
        QTest::newRow("value as text") << head + R"("parameters": {"temperature_upper": "30.00"}})"
                                       << R::WrongType << "temperature_upper";
        QTest::newRow("parameters not an object")
            << head + R"("parameters": [30]})" << R::WrongType << "parameters";
        QTest::newRow("no parameters") << head + R"("station": 1})" << R::Missing << "parameters";
        QTest::newRow("station as text")
            << head + R"("station": "1", "parameters": {}})" << R::WrongType << "station";
        QTest::newRow("station 0")
            << head + R"("station": 0, "parameters": {}})" << R::ValueRefused << "station";
        QTest::newRow("saved no time")
            << head + R"("saved": "yesterday", "parameters": {}})" << R::ValueRefused << "saved";
        QTest::newRow("baud rate 9601")
            << head + R"("parameters": {"baud_rate": 9601}})" << R::ValueRefused << "baud_rate";
        QTest::newRow("humidity hysteresis 11")
            << head + R"("parameters": {"humidity_hysteresis": 11}})" << R::ValueRefused
            << "humidity_hysteresis";
        QTest::newRow("temperature upper above its hint")
            << head + R"("parameters": {"temperature_upper": 100.01}})" << R::ValueRefused
            << "temperature_upper";
        QTest::newRow("control mode 3")
            << head + R"("parameters": {"control_mode": 3}})" << R::ValueRefused << "control_mode";
        QTest::newRow("correction beyond a word")
            << head + R"("parameters": {"temperature_correction": 400}})" << R::ValueRefused
            << "temperature_correction";
    }

    void refusals()
    {
        QFETCH(QByteArray, json);
        QFETCH(SetRefusal::Reason, reason);
        QFETCH(QString, key);
        const SetOrRefusal read = parseParameterSet(json);
        QCOMPARE(read.refusal.reason, reason);
        QCOMPARE(read.refusal.key, key);
    }

    void aRefusedValueSaysWhy()
    {
        const SetOrRefusal rate = parseParameterSet(
            R"({"format": "qm560-parameters", "version": 1, "parameters": {"baud_rate": 9601}})");
        // Beyond its reason, a refused value carries detail: the baud rate refusal names its
        // cause, while a value past its hint only sets `outOfRange`.
        QCOMPARE(rate.refusal.refusal, Refusal::ValueBaudRate);
        const SetOrRefusal hint = parseParameterSet(
            R"({"format": "qm560-parameters", "version": 1, "parameters": {"temperature_upper": 100.01}})");
        QVERIFY(hint.refusal.outOfRange);
    }

    void saveReplacesTheFileWhole()
    {
        const QString path = m_dir.filePath(QStringLiteral("set.json"));
        QVERIFY(saveParameterSet(path, setOf({{"control_mode", 1}})));
        QVERIFY(saveParameterSet(path, setOf({{"control_mode", 2}})));
        // Reading back 2 proves the second save replaced the first file whole.
        QCOMPARE(readParameterSet(path).set.word(11), std::optional<std::uint16_t>(2));
        // No temporary file left beside it.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("set.json")});
    }

    void aFailedSaveLeavesTheOldFile()
    {
        const QString dir = m_dir.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(dir));
        const QString path = dir + QStringLiteral("/set.json");
        QVERIFY(saveParameterSet(path, setOf({{"control_mode", 1}})));
        const QByteArray before = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        // Dropping the owner's write permission makes any new file in the directory fail. Root can
        // still write, so the test restores the permission and skips instead of reporting a false
        // failure.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        if (QFileInfo(dir).isWritable()) {
            QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
            QSKIP("root writes into a read-only directory");
        }
        QString error;
        QVERIFY(!saveParameterSet(path, setOf({{"control_mode", 2}}), &error));
        QVERIFY(!error.isEmpty());
        // Write permission is restored before the check so the file can be read and QTemporaryDir
        // can remove the directory afterwards.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ExeOwner);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The old content must be intact byte for byte after the failed save.
        QCOMPARE(f.readAll(), before);
    }

    void backupsUnderTheStateDirectory()
    {
        // The variable's old value is kept and put back at the end so later tests see the original
        // environment.
        const QByteArray state = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", m_dir.filePath(QStringLiteral("state")).toUtf8());
        const QDateTime at(QDate(2026, 12, 17), QTime(8, 5, 9));
        const QString first = backupPath(5, at);
        QCOMPARE(first, m_dir.filePath(
                            QStringLiteral("state/qm560/backups/station-5-20261217-080509.json")));
        QVERIFY(saveParameterSet(first, setOf({{"control_mode", 1}})));
        // Once the first path exists, the same station and second get a `-2` suffix rather than
        // overwriting the backup.
        QCOMPARE(backupPath(5, at), m_dir.filePath(QStringLiteral(
                                        "state/qm560/backups/station-5-20261217-080509-2.json")));
        qunsetenv("XDG_STATE_HOME");
        // With XDG_STATE_HOME unset, backups fall back to `~/.local/state`.
        QCOMPARE(backupDirectory(),
                 QDir::homePath() + QStringLiteral("/.local/state/qm560/backups"));
        qputenv("XDG_STATE_HOME", state);
    }

    void diffRowByRow()
    {
        const ParameterSet file =
            setOf({{"temperature_upper", 3000}, {"humidity_lower", 4000}, {"baud_rate", 9600}});
        ParameterSet unit =
            ParameterSet::fromRegisters({0, 0, 0, 3000, 1000, 100, 0, 8000, 4100, 200, 0, 1, 9600});
        const std::vector<DiffRow> rows = diffSets(file, unit);
        QCOMPARE(rows.size(), std::size_t(10));
        QCOMPARE(rows[0].kind, DiffRow::Kind::Same);
        // Row 1 is temperature_lower, which the file leaves out; with the sets swapped the same
        // row becomes NotInSecond.
        QCOMPARE(rows[1].kind, DiffRow::Kind::NotInFirst);
        QCOMPARE(rows[5].reg, 8);
        QCOMPARE(rows[5].kind, DiffRow::Kind::Different);
        QCOMPARE(rows[5].second, std::optional<std::uint16_t>(4100));
        QVERIFY(!sameSets(rows));
        QVERIFY(sameSets(diffSets(file, file)));
        QCOMPARE(diffSets(unit, file)[1].kind, DiffRow::Kind::NotInSecond);
    }

    void applyWritesOnlyTheDifferingWordsBaudLast()
    {
        Unit unit;
        unit.follows = true;
        unit.backup = m_dir.filePath(QStringLiteral("apply-backup.json"));
        const ParameterSet set = parseParameterSet(kWholeFile).set;
        const ApplyResult r = unit.apply(set);
        QCOMPARE(r.status, Status::Done);
        // Against the controller's defaults only four parameters differ: temperature_upper, the
        // correction, control_mode and baud_rate. The baud rate goes last, so every earlier write
        // is still answered at the old rate.
        QCOMPARE(unit.line.written,
                 (QList<QByteArray>{hexBytes("01 03 00 00 00 0D 84 0F"), // the backup read
                                    hexBytes("01 06 0A 03 0D 16 FF 4C"), // temperature upper 33.50
                                    hexBytes("01 06 0A 06 FF CD EA 76"), // correction -0.50
                                    hexBytes("01 06 0A 0B 00 02 7A 11"), // cooling mode
                                    hexBytes("01 06 0A 0C 4B 00 7C E1"), // 19200, last
                                    hexBytes("01 03 00 03 00 0A 35 CD")})); // the ten read back
        // Every frame up to the rate write is sent at 9600; only the final read-back is sent at
        // 19200.
        QCOMPARE(unit.rates, (QList<qint32>{9600, 9600, 9600, 9600, 9600, 19200}));
        QCOMPARE(r.answersAt, 19200);
        QCOMPARE(r.newRate, std::optional<qint32>(19200));
        QCOMPARE(r.readBack, set.words);
        // The Applier returns the line to its starting rate when it finishes.
        QCOMPARE(unit.line.baudRate(), 9600); // left at the rate it started with
        // The backup holds the unit's set as it was.
        QCOMPARE(r.backupPath, unit.backup);
        const SetOrRefusal backup = readParameterSet(unit.backup);
        QVERIFY(backup.ok());
        const std::array<std::optional<std::uint16_t>, kParameterCount> before{
            3000, 1000, 100, 0, 8000, 4000, 200, 0, 1, 9600};
        // The backup is taken from the first read, before any write, so it holds the controller's
        // defaults.
        QCOMPARE(backup.set.words, before);
        QCOMPARE(backup.set.station, 1);
    }

    void measuringReadsTheMeasurementsWithTheReadBack()
    {
        Unit unit;
        unit.backup = m_dir.filePath(QStringLiteral("measuring.json"));
        const ApplyResult r =
            unit.apply(setOf({{"temperature_upper", 3350}}), false, /*measuring=*/true);
        QCOMPARE(r.status, Status::Done);
        QCOMPARE(unit.line.written,
                 (QList<QByteArray>{hexBytes("01 03 00 00 00 0D 84 0F"),    // the backup read
                                    hexBytes("01 06 0A 03 0D 16 FF 4C"),    // temperature upper
                                    hexBytes("01 03 00 00 00 0D 84 0F")})); // all 13 read back
        QCOMPARE(r.readBack[0], std::optional<std::uint16_t>(3350));
        // What the controller holds in registers 0 to 2, asked apart.
        const auto reply = unit.controller.handle(asSpan(hexBytes("01 03 00 00 00 03 05 CB")));
        QVERIFY(reply);
        const QByteArray bytes = toBytes(*reply);
        // The reply is 3 header bytes, 6 data bytes and a 2-byte CRC; `word(k)` takes the
        // big-endian pair at offset 3 + 2k.
        QCOMPARE(bytes.size(), 11);
        const auto word = [&bytes](int k) {
            return std::uint16_t((quint8(bytes[3 + 2 * k]) << 8) | quint8(bytes[4 + 2 * k]));
        };
        QCOMPARE(r.measurements, (std::optional<std::array<std::uint16_t, 3>>(
                                     std::array<std::uint16_t, 3>{word(0), word(1), word(2)})));
    }

    void withoutMeasuringTheTenAreReadBack()
    {
        Unit unit;
        unit.backup = m_dir.filePath(QStringLiteral("not-measuring.json"));
        const ApplyResult r = unit.apply(setOf({{"temperature_upper", 3350}}));
        QCOMPARE(unit.line.written.last(), hexBytes("01 03 00 03 00 0A 35 CD"));
        QVERIFY(!r.measurements);
    }

    void aUnitThatKeepsItsRateIsVerifiedAtTheOldOne()
    {
        Unit unit;
        unit.backup = m_dir.filePath(QStringLiteral("keeps.json"));
        const ApplyResult r = unit.apply(setOf({{"baud_rate", 19200}}));
        QCOMPARE(r.status, Status::Done);
        // Without `follows`, the unit keeps 9600 after echoing the rate write, so verification at
        // 19200 fails and the Applier settles on 9600.
        QCOMPARE(r.answersAt, 9600);
        // At 19200 with its retries, then at 9600.
        QCOMPARE(unit.rates, (QList<qint32>{9600, 9600, 19200, 19200, 19200, 9600}));
    }

    void aDroppedWriteIsAskedAgain()
    {
        Unit unit;
        unit.backup = m_dir.filePath(QStringLiteral("drop.json"));
        unit.dropOnce << hexBytes("01 06 0A 03 0D 16 FF 4C");
        const ApplyResult r = unit.apply(setOf({{"temperature_upper", 3350}}));
        QCOMPARE(r.status, Status::Done);
        // The dropped first copy gets no reply and the retry is answered, so exactly two copies go
        // out.
        QCOMPARE(unit.line.written.count(hexBytes("01 06 0A 03 0D 16 FF 4C")), 2);
    }

    void aUnitThatStopsAnsweringPartWay()
    {
        Unit unit;
        unit.backup = m_dir.filePath(QStringLiteral("stops.json"));
        // Only the first write frame is answered; reads are still answered, since only writes are
        // counted.
        unit.answerWrites = 1;
        const ApplyResult r = unit.apply(setOf(
            {{"temperature_upper", 3350}, {"humidity_upper", 8000 - 1}, {"control_mode", 2}}));
        QCOMPARE(r.status, Status::Failed);
        // Register 3 is confirmed, register 7 gives up, and control_mode, register 11, is never
        // tried.
        QCOMPARE(r.written, std::vector<int>{3});
        // The echo did not come: the register read back holds the old word.
        QCOMPARE(r.notWritten, std::vector<int>{7});
        QVERIFY(r.unconfirmed.empty());
        QVERIFY(QFile::exists(unit.backup));
        // Nothing after the write given up but the read of its register.
        QCOMPARE(unit.line.written.last(), hexBytes("01 03 00 07 00 01 35 CB"));
        // Three copies of the register-7 write: one attempt plus the retries before giving up.
        QCOMPARE(unit.line.written.count(hexBytes("01 06 0A 07 1F 3F 73 F3")), 3);
    }

    void aWordStoredOtherwiseIsAMismatch()
    {
        Unit unit;
        unit.backup = m_dir.filePath(QStringLiteral("mismatch.json"));
        // The unit stores 3349 instead of 3350 while echoing the frame as sent.
        unit.stores.insert(hexBytes("01 06 0A 03 0D 16 FF 4C"),
                           hexBytes("01 06 0A 03 0D 15 BF 4D"));
        const ApplyResult r = unit.apply(setOf({{"temperature_upper", 3350}, {"control_mode", 2}}));
        QCOMPARE(r.status, Status::Mismatch);
        QCOMPARE(r.mismatched, std::vector<int>{3});
        // Index 0 of `readBack` is register 3, since indices start at kFirstParameter.
        QCOMPARE(r.readBack[0], std::optional<std::uint16_t>(3349));
    }

    void dryRunWritesNothing()
    {
        Unit unit;
        unit.backup = m_dir.filePath(QStringLiteral("dry.json"));
        // Setting register 5 to 150, away from the file's 100, adds a fifth planned write to the
        // four that differ from the defaults.
        unit.set(5, 150);
        const ApplyResult r = unit.apply(parseParameterSet(kWholeFile).set, true);
        QCOMPARE(r.status, Status::Done);
        // A dry run only reads the unit; with nothing written, no backup file is made either.
        QCOMPARE(unit.line.written, QList<QByteArray>{hexBytes("01 03 00 00 00 0D 84 0F")});
        QCOMPARE(r.planned, (std::vector<int>{3, 5, 6, 11, 12}));
        QVERIFY(!QFile::exists(unit.backup)); // nothing written, a backup neither
        QVERIFY(r.backupPath.isEmpty());
    }

    void stopEndsAfterTheWriteInFlight()
    {
        Unit unit;
        unit.backup = m_dir.filePath(QStringLiteral("stop.json"));
        Applier applier(unit.master, unit.line);
        QSignalSpy finished(&applier, &Applier::finished);
        // Stopped while the first write is on the line.
        connect(&applier, &Applier::backedUp, &applier,
                [&applier] { QTimer::singleShot(0, &applier, [&applier] { applier.stop(); }); });
        applier.start(1, setOf({{"temperature_upper", 3350}, {"control_mode", 2}}), false,
                      unit.backup);
        QVERIFY(finished.wait(5000));
        const ApplyResult r = finished.takeFirst().at(0).value<ApplyResult>();
        QCOMPARE(r.status, Status::Failed);
        QVERIFY(r.stopped);
        QCOMPARE(r.written, std::vector<int>{3});
        // The frames are the backup read and the one write; control_mode is never sent.
        QCOMPARE(unit.line.written.size(), 2); // the backup read and the one write
        QVERIFY(!applier.running());
    }

    void aSilentUnitGetsNoBackupAndNoWrite()
    {
        // The line opens at 19200 while the unit listens at 9600, so every frame goes unanswered.
        Unit unit(19200);
        unit.listensAt = 9600;
        unit.backup = m_dir.filePath(QStringLiteral("silent.json"));
        const ApplyResult r = unit.apply(setOf({{"control_mode", 2}}));
        QCOMPARE(r.status, Status::Failed);
        QVERIFY(!r.before);
        QVERIFY(!QFile::exists(unit.backup));
        // Without a backup no write is sent: every frame on the line is a holding-register read.
        for (const QByteArray &w : unit.line.written)
            QCOMPARE(quint8(w[1]), quint8(kReadHoldingRegisters));
    }
};

QTEST_GUILESS_MAIN(TestProfile)
#include "tst_profile.moc"
