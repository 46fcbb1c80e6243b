// What qm560-cli says of a write, an address change and an apply when the line loses the echo,
// the write itself, or the unit after it: each row against the simulator with its fault, the
// unit's state read from the simulator's own log of what it holds. Files that are no parameter
// set, and files an apply may not write, refused before anything is sent.

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "clirun.h"
#include "simprocess.h"
#include "textfiles.h"

namespace {

// The simulator with its log of what it heard and what it holds.
std::unique_ptr<SimProcess> simulator(const QStringList &args)
{
    // --log comes first, so every test can read what the simulator received and what it holds
    // through takeSimLogged.
    return startFrozenSim(QStringList{"--log"} + args);
}

// The opening of a parameter-set object. Each file appends a "parameters" member and the two
// closing braces.
const QByteArray kHead =
    R"({"format": "qm560-parameters", "version": 1, "saved": "2026-12-17T08:00:00+00:00", "station": 1, "tool": "test", )";

// The result column of the report's rows by parameter name.
QMap<QString, QString> reportResults(const QString &csv)
{
    QMap<QString, QString> results;
    // CRLF-separated rows; mid(1) drops the header. Only rows of exactly 7 cells count: cell 2 is
    // the parameter name and cell 6 its result. A repeated name keeps its last row.
    for (const QString &line : csv.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).mid(1)) {
        const QStringList cells = line.split(QLatin1Char(','));
        if (cells.size() == 7)
            results[cells[2]] = cells[6];
    }
    return results;
}

} // namespace

class TestWriteOutcomes : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Every file lives in the one temporary directory owned by the test object, so files from
    // earlier rows stay there. Names that must be fresh carry the data tag.
    QString path(const QString &name) const { return m_dir.filePath(name); }

    CliRun cli(const QStringList &args) const
    {
        // English messages, so the error substrings below match. The directory path is passed into
        // the tool's environment as well.
        return runCli(args, cliEnvironment(QStringLiteral("en"), m_dir.path()));
    }

private slots:
    // The result key of the JSON line (empty: none expected), a text standard error holds, and
    // what the unit holds afterwards by its own log.
    void outcomes_data()
    {
        QTest::addColumn<QStringList>("sim");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("json"); // a key and its value in the JSON line, "key=value"
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("held");
        // Argument pieces shared by the rows. "once" turns retries off, so a lost request is not
        // sent again.
        const QStringList upper{"write", "temperature_upper", "25"};
        const QStringList baud{"write", "baud_rate", "19200"};
        const QStringList address{"address", "--set", "7"};
        const QStringList once{"--retries", "0"};
        const QStringList upperHeld{"station 1 holds register 3 = 2500"};
        const QStringList baudHeld{"station 1 holds register 12 = 19200",
                                   "station 1 listens at 19200 baud"};
        const QStringList moved{"station 1 is now station 7"};
        const QStringList follow{"--follow-baud"};
        // An echoed write is read back as 2500, and the unit's log shows register 3 holding 2500.
        QTest::newRow("write echoed") << QStringList{} << upper << 0 << "written"
                                      << "read_back=2500"
                                      << "" << upperHeld;
        // With no retry the echo is missing, yet the read-back still finds 2500, so the write
        // counts as written.
        QTest::newRow("write, its echo lost: read back")
            << QStringList{"--drop-echo", "1"} << once + upper << 0 << "written"
            << "read_back=2500"
            << "" << upperHeld;
        // A lost write leaves the old 3000 in place and the log records no change; the status is
        // 1.
        QTest::newRow("write lost on the way: not written")
            << QStringList{"--lose-write", "1"} << once + upper << 1 << "not_written"
            << "read_back=3000"
            << "Temp. max: not written" << QStringList{};
        // The unit applied the value but stayed silent, so read_back is null while its log still
        // shows 2500 held.
        QTest::newRow("unit silent after the write: sent, not confirmed")
            << QStringList{"--silent-after-write", "1"} << upper << 1 << "sent_unconfirmed"
            << "read_back=null"
            << "Temp. max: sent, not confirmed" << upperHeld;
        // --follow-baud lets the simulator move to the new rate. The tool then finds the unit
        // answering at 19200 even without the echo.
        QTest::newRow("baud rate, its echo lost: found at the new rate")
            << follow + QStringList{"--drop-echo", "1"} << baud << 0 << "written"
            << "answers_at=19200"
            << "" << baudHeld;
        // With no retry the rate write is lost, and the unit still answers at 9600.
        QTest::newRow("baud rate lost: found at the old rate")
            << follow + QStringList{"--lose-write", "1"} << once + baud << 1 << "not_written"
            << "answers_at=9600"
            << "" << QStringList{};
        QTest::newRow("baud rate, then silence: sent, not confirmed")
            << follow + QStringList{"--silent-after-write", "1"} << baud << 1 << "sent_unconfirmed"
            << "answers_at=null"
            << "sent, not confirmed" << baudHeld;
        // A changed station number appears as station=7 and as one "is now station 7" change in
        // the log.
        QTest::newRow("address echoed") << QStringList{} << address << 0 << "written"
                                        << "station=7"
                                        << "" << moved;
        QTest::newRow("address, its echo lost: found at the new one")
            << QStringList{"--drop-echo", "1"} << address << 0 << "written"
            << "station=7"
            << "" << moved;
        QTest::newRow("address write lost: still at the old one")
            << QStringList{"--lose-write", "1"} << once + address << 1 << "not_written"
            << "station=1"
            << "not written" << QStringList{};
        // Without "once" the lost address write is sent again. This row ends written with status
        // 0, unlike the row above.
        QTest::newRow("address write lost once: sent again to where the unit answers")
            << QStringList{"--lose-write", "1"} << address << 0 << "written"
            << "station=7"
            << "" << moved;
        QTest::newRow("address, then silence: sent, not confirmed")
            << QStringList{"--silent-after-write", "1"} << address << 1 << "sent_unconfirmed"
            << "station=null"
            << "sent, not confirmed" << moved;
        // The simulator runs stations 1 and 7, so moving to 7 is refused with status 2. It writes
        // no JSON result line and logs no change.
        QTest::newRow("new address taken: refused, nothing written")
            << QStringList{"--address", "1,7"} << address << 2 << ""
            << ""
            << "station 7 already answers" << QStringList{};
        // "address" without --set, against a simulator holding stations 1 and 5. Status 1 with the
        // message shown, and no result line.
        QTest::newRow("several controllers at station 250")
            << QStringList{"--address", "1,5"} << QStringList{"address"} << 1 << ""
            << ""
            << "several controllers answered" << QStringList{};
    }
    void outcomes()
    {
        QFETCH(QStringList, sim);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, result);
        QFETCH(QString, json);
        QFETCH(QString, error);
        QFETCH(QStringList, held);
        auto unit = simulator(sim);
        const CliRun run = cli(QStringList{"-d", unit->path(), "--json"} + args);
        // Status first, with both outputs printed on failure to show what the tool said.
        QVERIFY2(run.status == status, qPrintable(run.out + run.err));
        // An empty error column always passes this check.
        QVERIFY2(run.err.contains(error), qPrintable(run.err));
        // With --json a failure ends in one object of its own after the result's line.
        const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (status != 0) {
            QVERIFY2(!lines.isEmpty(), qPrintable(run.err));
            // On failure the last stdout line is its own JSON object, carrying the same status and
            // the error text.
            const QJsonObject last = QJsonDocument::fromJson(lines.last().toUtf8()).object();
            QCOMPARE(last.value("status").toInt(), status);
            QVERIFY2(last.value("error").toString().contains(error), qPrintable(run.out));
        }
        if (!result.isEmpty()) {
            QVERIFY(!lines.isEmpty());
            // The first line carries the result. "read_back=2500" splits into the key read_back
            // and the expected "2500"; a JSON null is compared as the word "null".
            const QJsonObject line = QJsonDocument::fromJson(lines.first().toUtf8()).object();
            QCOMPARE(line.value("result").toString(), result);
            const QString key = json.section(QLatin1Char('='), 0, 0);
            const QString value = json.section(QLatin1Char('='), 1);
            QVERIFY2(line.contains(key), qPrintable(run.out));
            QCOMPARE(line.value(key).isNull() ? QStringLiteral("null")
                                              : QString::number(line.value(key).toInt()),
                     value);
        } else {
            // No result expected: a failure prints only its error object, and a success prints
            // nothing.
            QCOMPARE(lines.size(), status != 0 ? 1 : 0);
        }
        const SimLogged state = takeSimLogged(*unit);
        // The unit's changes must match the row exactly, order included, so an extra or missing
        // change fails.
        QCOMPARE(state.changes, held);
        if (status == 2) // refused: not one write went out
            QVERIFY(state.requests.filter(QRegularExpression("^01 06")).isEmpty());
    }

    // An apply of a new upper limit and a new rate (the rate last), with the report of what
    // was written; the unit's state from its own log.
    void applyOutcomes_data()
    {
        QTest::addColumn<QStringList>("sim");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("upper");
        QTest::addColumn<QString>("baud");
        QTest::addColumn<QStringList>("held");
        const QStringList follow{"--follow-baud"};
        // Compared in order against the simulator's change list. Register 12 is the rate and
        // register 3 the upper limit.
        const QStringList both{"station 1 holds register 12 = 19200",
                               "station 1 holds register 3 = 2500",
                               "station 1 listens at 19200 baud"};
        QTest::newRow("both echoed") << follow << QStringList{} << 0 << "written"
                                     << "written" << both;
        QTest::newRow("the rate's echo lost: found at the new rate")
            << follow + QStringList{"--drop-echo", "2"} << QStringList{} << 0 << "written"
            << "written" << both;
        QTest::newRow("the limit's echo lost: read back before the rate")
            << follow + QStringList{"--drop-echo", "1"} << QStringList{"--retries", "0"} << 0
            << "written"
            << "written" << both;
        QTest::newRow("silent after the limit: sent, not confirmed")
            << follow + QStringList{"--silent-after-write", "1"} << QStringList{} << 1
            << "sent_unconfirmed"
            << "not_written" << QStringList{"station 1 holds register 3 = 2500"};
        // "--lose-write 1" with no retry loses the limit. The rate after it is reported
        // not_written too, and nothing changes.
        QTest::newRow("the limit lost: not written, nothing after it")
            << follow + QStringList{"--lose-write", "1"} << QStringList{"--retries", "0"} << 1
            << "not_written"
            << "not_written" << QStringList{};
        QTest::newRow("the rate lost: found at the old rate")
            << follow + QStringList{"--lose-write", "2"} << QStringList{"--retries", "0"} << 1
            << "written"
            << "not_written" << QStringList{"station 1 holds register 3 = 2500"};
        // Silence follows the rate write. The limit before it is reported written_unverified and
        // the rate sent_unconfirmed, while the log shows both held.
        QTest::newRow("silent after the rate: sent, not confirmed")
            << follow + QStringList{"--silent-after-write", "2"} << QStringList{} << 1
            << "written_unverified"
            << "sent_unconfirmed" << both;
    }
    void applyOutcomes()
    {
        QFETCH(QStringList, sim);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, upper);
        QFETCH(QString, baud);
        QFETCH(QStringList, held);
        // Rewritten for each row with the same content: upper limit 25.00 and rate 19200.
        const QString set =
            writeFile(path("set.json"),
                      kHead + R"("parameters": {"temperature_upper": 25.00, "baud_rate": 19200}})");
        // Report and backup names carry the data tag, so each row writes fresh files. An existing
        // backup target is refused, as refusedOutputs shows.
        const QString report = path(QStringLiteral("report-%1.csv").arg(QTest::currentDataTag()));
        const QString backup = path(QStringLiteral("backup-%1.json").arg(QTest::currentDataTag()));
        auto unit = simulator(sim);
        const CliRun run =
            cli(QStringList{"-d", unit->path()} + args +
                QStringList{"profile", "apply", set, "--report", report, "--backup", backup});
        QVERIFY2(run.status == status, qPrintable(run.out + run.err));
        const auto results = reportResults(fileText(report));
        QCOMPARE(results.value("temperature_upper"), upper);
        QCOMPARE(results.value("baud_rate"), baud);
        // The report holds 10 distinct parameter names. A name the set leaves out, such as
        // humidity_upper, is listed as not_in_file.
        QCOMPARE(results.size(), 10);
        QCOMPARE(results.value("humidity_upper"), QStringLiteral("not_in_file"));
        QCOMPARE(takeSimLogged(*unit).changes, held);
        // A backup file is expected for every row, failed applies included.
        QVERIFY(QFileInfo(backup).isFile());
    }

    // Stopped by SIGTERM with a write on the line (the unit answers late): the report holds
    // what was written, the write in flight as sent and not confirmed.
    void anInterruptedApplyStillReports_data()
    {
        // 0 means the signal comes while the backup read is on the line; n means it comes while
        // the nth write is.
        QTest::addColumn<int>("writes"); // writes heard before the signal (0: the first read)
        QTest::addColumn<QStringList>("results");
        QTest::newRow("during the backup read")
            << 0 << QStringList{"not_written", "not_written", "not_written"};
        QTest::newRow("at the first write")
            << 1 << QStringList{"sent_unconfirmed", "not_written", "not_written"};
        // Writes before the one in flight are written_unverified, the one in flight is
        // sent_unconfirmed, and later ones are not_written.
        QTest::newRow("at the second write")
            << 2 << QStringList{"written_unverified", "sent_unconfirmed", "not_written"};
        QTest::newRow("at the third write")
            << 3 << QStringList{"written_unverified", "written_unverified", "sent_unconfirmed"};
    }
    void anInterruptedApplyStillReports()
    {
        QFETCH(int, writes);
        QFETCH(QStringList, results);
        const QString set =
            writeFile(path("three.json"), kHead + R"("parameters": {"temperature_upper": 25.00, )"
                                                  R"("temperature_lower": 5.00, )"
                                                  R"("temperature_hysteresis": 2.00}})");
        const QString report = path(QStringLiteral("stopped-%1.csv").arg(writes));
        // Each reply comes 400 ms late, so the signal arrives while the request just heard is
        // still unanswered.
        auto unit = simulator({"--delay", "400"});
        QProcess tool;
        tool.setProcessEnvironment(cliEnvironment(QStringLiteral("en"), m_dir.path()));
        tool.start(QStringLiteral(QM560_CLI_PATH), {"-d", unit->path(), "--timeout", "2000",
                                                    "profile", "apply", set, "--report", report});
        QVERIFY(tool.waitForStarted());
        // The three parameters are written at 0x0A03, 0x0A04 and 0x0A05. For writes=2 the pattern
        // is " RX 01 06 0A 04 "; for writes=0 it is the read, function 03.
        const QRegularExpression heard(writes == 0
                                           ? QStringLiteral(" RX 01 03 ")
                                           : QStringLiteral(" RX 01 06 0A 0%1 ").arg(writes + 2));
        QString line;
        QVERIFY2(unit->waitForLine(heard, line, 30000), "the request was not heard");
        // QProcess::terminate sends SIGTERM on Unix. The tool must still finish its report and
        // exit with 1.
        tool.terminate();
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 1);
        const auto got = reportResults(fileText(report));
        QCOMPARE((QStringList{got.value("temperature_upper"), got.value("temperature_lower"),
                              got.value("temperature_hysteresis")}),
                 results);
    }

    // Files that are no parameter set, refused at once (a FIFO nobody writes to would hold a
    // blocking open for ever) with status 2, by diff and by apply, and nothing sent.
    void badFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("error");
        // The paths below need the temporary directory, so a failed directory fails here first.
        QVERIFY(m_dir.isValid());
        const QString fifo = path("fifo.json");
        // _data runs once per test run, so the FIFO is made only once. Nothing ever writes to it.
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const QString zero = path("zero.json");
        // A symbolic link. The "device" message expected for it shows the tool judges the file the
        // link points to.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), zero));
        QByteArray big = kHead + R"("parameters": {}})";
        // Spaces go in before the final '}', raising the text to exactly 65537 bytes: one byte
        // over 64 KiB, and still valid JSON.
        big.insert(big.size() - 1, QByteArray(64 * 1024 + 1 - big.size(), ' '));
        QCOMPARE(big.size(), 64 * 1024 + 1);
        QTest::newRow("a FIFO") << fifo << "FIFO";
        QTest::newRow("a device") << "/dev/null"
                                  << "device";
        QTest::newRow("a link to /dev/zero") << zero << "device";
        QTest::newRow("64 KiB and a byte") << writeFile(path("big.json"), big) << "64 KiB";
        // A key given twice must be refused, naming the key, even though JSON parsing alone would
        // keep one value.
        QTest::newRow("a key twice")
            << writeFile(path("twice.json"),
                         kHead +
                             R"("parameters": {"temperature_upper": 25, "temperature_upper": 26}})")
            << "temperature_upper";
        QTest::newRow("a mode of 1.5")
            << writeFile(path("mode.json"), kHead + R"("parameters": {"control_mode": 1.5}})")
            << "control_mode";
    }
    void badFiles()
    {
        QFETCH(QString, file);
        QFETCH(QString, error);
        const QString good = writeFile(path("good.json"), kHead + R"("parameters": {}})");
        auto unit = simulator({});
        // The bad file on each side of a diff, then an apply. diff is given no device, and all
        // three must refuse with status 2.
        for (const QStringList &args :
             {QStringList{"profile", "diff", file, good},
              QStringList{"profile", "diff", good, file},
              QStringList{"-d", unit->path(), "profile", "apply", file}}) {
            const CliRun run = cli(args);
            QCOMPARE(run.status, 2);
            QVERIFY2(run.err.contains(error), qPrintable(run.err));
        }
        // The simulator's log shows it received no request at all.
        QCOMPARE(takeSimLogged(*unit).requests, QStringList{});
    }

    // What an apply may not write: refused before the unit is asked anything, the file left.
    void refusedOutputs_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("error");
        const QString fifo = path("out.fifo");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        // writeFile makes the target, so the option points at a file that already exists.
        QTest::newRow("--backup over a file there")
            << "--backup" << writeFile(path("there.json"), "keep") << "exists";
        // in.json is the set itself, written again by refusedOutputs before the target is stat'ed.
        QTest::newRow("--backup naming the set") << "--backup" << path("in.json") << "applied";
        QTest::newRow("--report naming the set") << "--report" << path("in.json") << "applied";
        QTest::newRow("--report on a FIFO") << "--report" << fifo << "FIFO";
        QTest::newRow("--report on a device") << "--report"
                                              << "/dev/null"
                                              << "device";
        // A device as the backup target is refused with the "exists" message.
        QTest::newRow("--backup on a device") << "--backup"
                                              << "/dev/null"
                                              << "exists";
    }
    void refusedOutputs()
    {
        QFETCH(QString, option);
        QFETCH(QString, target);
        QFETCH(QString, error);
        const QByteArray text = kHead + R"("parameters": {"temperature_upper": 25}})";
        const QString in = writeFile(path("in.json"), text);
        // Inode and mode taken before the run are compared after it: the target must be neither
        // replaced nor changed in type.
        struct stat before {};
        QVERIFY(::stat(QFile::encodeName(target).constData(), &before) == 0);
        auto unit = simulator({});
        const CliRun run = cli({"-d", unit->path(), "profile", "apply", in, option, target});
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(error), qPrintable(run.err));
        QCOMPARE(takeSimLogged(*unit).requests, QStringList{});
        // The set file must be left byte for byte as written.
        QCOMPARE(fileText(in), QString::fromUtf8(text));
        struct stat after {};
        QVERIFY(::stat(QFile::encodeName(target).constData(), &after) == 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
    }

    // Checked before any port is opened: the device named is never touched.
    void usageErrorsBeforeAnyPort_data()
    {
        QTest::addColumn<QStringList>("args");
        // Rows naming their own -d point at something other than the simulator, so its empty log
        // shows no port was used.
        QTest::newRow("tcp://:0") << QStringList{"-d", "tcp://:0", "read"};
        QTest::newRow("modbus-tcp://host:notaport")
            << QStringList{"-d", "modbus-tcp://host:notaport", "read"};
        QTest::newRow("a relative device path") << QStringList{"-d", "ttyUSB0", "read"};
        QTest::newRow("COM0") << QStringList{"-d", "COM0", "read"};
        // 4294967297 is 2^32 + 1.
        QTest::newRow("COM4294967297") << QStringList{"-d", "COM4294967297", "read"};
        QTest::newRow("write of an unknown name") << QStringList{"write", "no_such", "1"};
        QTest::newRow("write of a mode of 1.5") << QStringList{"write", "control_mode", "1.5"};
        QTest::newRow("write out of range") << QStringList{"write", "temperature_upper", "500"};
        QTest::newRow("scan --from after --to") << QStringList{"scan", "--from", "9", "--to", "3"};
    }
    void usageErrorsBeforeAnyPort()
    {
        QFETCH(QStringList, args);
        auto unit = simulator({});
        QStringList full = args;
        // Rows without -d get the simulator's path, so a rejected parameter value is checked
        // before that port is opened.
        if (!full.contains("-d"))
            full = QStringList{"-d", unit->path()} + full;
        const CliRun run = cli(full);
        QVERIFY2(run.status == 2, qPrintable(run.err));
        // A usage error is a single line on standard error.
        QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
        QCOMPARE(takeSimLogged(*unit).requests, QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestWriteOutcomes)
#include "tst_write_outcomes.moc"
