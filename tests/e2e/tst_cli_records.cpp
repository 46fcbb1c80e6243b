// qm560-cli's records, its calibration and its journal end to end on the simulator: the files
// read back as JSON, checked by sha256sum and read by pdftotext.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "simprocess.h"

namespace {

// Exit status and decoded output of one child process; status is -1 when the process did not exit
// normally.
struct Run {
    int status = -1;
    QString out;
    QString err;
};

// Starts program so that its messages come out in English, matching the English strings the tests
// compare. A non-empty state becomes XDG_STATE_HOME, which puts the journal under state/qm560, the
// path journalLines reads. workingDirectory lets sha256sum find the relative names listed in a
// checksum file. A process still running after 120000 ms aborts the whole test run.
Run run(const QString &program, const QStringList &args, const QString &state = {},
        const QString &workingDirectory = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // All four locale variables are removed first so that none of them can pick another language.
    for (const char *v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        env.remove(QLatin1String(v));
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    if (!state.isEmpty())
        env.insert(QStringLiteral("XDG_STATE_HOME"), state);
    process.setProcessEnvironment(env);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, args);
    if (!process.waitForFinished(120000))
        qFatal("%s did not finish", qPrintable(program));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Runs the tool built by this project, whose path QM560_CLI_PATH supplies at compile time, with
// its journal kept under state.
Run cli(const QStringList &args, const QString &state)
{
    return run(QStringLiteral(QM560_CLI_PATH), args, state);
}

// Starts a frozen simulator with seed 1 so that its readings are the same in every run; values
// compared below, such as 23.45 and 55.0, depend on this. A simulator that fails to start aborts
// the run.
std::unique_ptr<SimProcess> simulator(const QStringList &args)
{
    auto sim = std::make_unique<SimProcess>(QStringList{"--frozen", "--seed", "1"} + args);
    const QString failed = sim->start();
    if (!failed.isEmpty())
        qFatal("%s", qPrintable(failed));
    return sim;
}

// Writes text to path and aborts on failure. It returns path so the call can stand wherever the
// file name is needed.
QString write(const QString &path, const QByteArray &text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(text);
    return path;
}

// Returns an empty object when the file cannot be opened or does not hold a JSON object.
QJsonObject readJson(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Reads the journal as one JSON entry per line. A journal that was never created gives an empty
// list, which the refused-calibration test relies on.
QStringList journalLines(const QString &state)
{
    QFile f(state + QStringLiteral("/qm560/journal.jsonl"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Order of the record's parameters array. The tests index it directly: 0 is temperature_upper, 1
// temperature_lower, 3 temperature_correction and 8 control_mode.
const QStringList kParameterNames{
    "temperature_upper", "temperature_lower", "temperature_hysteresis", "temperature_correction",
    "humidity_upper",    "humidity_lower",    "humidity_hysteresis",    "humidity_correction",
    "control_mode",      "baud_rate"};

// The lowercase 8-4-4-4-12 hex form that every record id must match.
const QRegularExpression
    kUuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));

} // namespace

class TestCliRecords : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // One temporary folder serves every test in the class, so each test uses its own file and
    // folder names to avoid reading another test's output.
    QString file(const char *name) const { return m_dir.filePath(QLatin1String(name)); }

private slots:
    // Applies a parameter file to stations 1, 5 and 9 while only 1 and 5 are simulated. It then
    // checks the three unit records, the line summary and the journal.
    void aRecordForEveryUnitAndOneForTheSilentOne()
    {
        auto sim = simulator({"--address", "1,5"});
        // The file sets only temperature_upper and control_mode, so the other eight parameters
        // carry no expected value in the records.
        const QString set = write(
            file("set.json"),
            R"({"format": "qm560-parameters", "version": 1, "saved": "2026-12-17T08:00:00+00:00", "station": 1, "tool": "qm560-cli 1.0", "parameters": {"temperature_upper": 33.50, "control_mode": 2}})");
        // The quoted serial with a space checks that the serials file is read as CSV, with the
        // quotes removed.
        const QString serials =
            write(file("serials.csv"), "station,serial\n1,SN-0001\n5,\"QM 0005\"\n9,SN-0009\n");
        const QString folder = file("records");
        const QString state = file("state");
        const Run apply =
            cli({"-d", sim->path(), "--timeout", "30", "profile", "apply", set, "--stations",
                 "1,5,9", "--record", folder, "--site", "Staff office 7", "--location", "Hall B",
                 "--technician", "Li Wei", "--serials", serials},
                state);
        QCOMPARE(apply.status, 1); // station 9 never answered
        // Of the three units, the two that answered count as same and the silent one as failed;
        // the summary line must end with exactly these counts.
        QVERIFY2(apply.out.endsWith(QStringLiteral("3 units: same 2, different 0, failed 1\n")),
                 qPrintable(apply.out));

        QDir dir(folder);
        // Each unit gets a JSON record, a PDF and a checksum file. The run as a whole gets one
        // line summary in each of PDF, JSON and CSV.
        const QStringList records = dir.entryList({"qm560-record-*.json"}, QDir::Files, QDir::Name);
        QCOMPARE(records.size(), 3);
        QCOMPARE(dir.entryList({"qm560-record-*.pdf"}, QDir::Files).size(), 3);
        QCOMPARE(dir.entryList({"qm560-record-*.sha256"}, QDir::Files).size(), 3);
        for (const char *suffix : {"pdf", "json", "csv"})
            QCOMPARE(dir.entryList({QStringLiteral("qm560-line-*.") + QLatin1String(suffix)},
                                   QDir::Files)
                         .size(),
                     1);
        // Record file names carry the station, then an eight-digit date and a six-digit time. The
        // captured station decides which checks apply below.
        static const QRegularExpression name(
            QStringLiteral("^qm560-record-(\\d+)-\\d{8}-\\d{6}\\.json$"));
        const QHash<int, QString> serialOf{{1, "SN-0001"}, {5, "QM 0005"}, {9, "SN-0009"}};
        QStringList ids;
        for (const QString &json : records) {
            const QRegularExpressionMatch m = name.match(json);
            QVERIFY2(m.hasMatch(), qPrintable(json));
            const int station = m.captured(1).toInt();
            const QJsonObject r = readJson(dir.filePath(json));
            QCOMPARE(r.value("format").toString(), QStringLiteral("qm560-record"));
            QCOMPARE(r.value("version").toInt(), 1);
            const QString id = r.value("id").toString();
            QVERIFY2(kUuid.match(id).hasMatch(), qPrintable(id));
            ids << id;
            QVERIFY(r.value("time").toString().startsWith(QStringLiteral("20")));
            QCOMPARE(r.value("tool").toString(), QStringLiteral("qm560-cli 1.0"));
            QCOMPARE(r.value("site").toString(), QStringLiteral("Staff office 7"));
            QCOMPARE(r.value("location").toString(), QStringLiteral("Hall B"));
            QCOMPARE(r.value("technician").toString(), QStringLiteral("Li Wei"));
            QCOMPARE(r.value("line").toObject().value("device").toString(), sim->path());
            QCOMPARE(r.value("line").toObject().value("baud").toInt(), 9600);
            QCOMPARE(r.value("station").toInt(), station);
            QCOMPARE(r.value("serial").toString(), serialOf.value(station));
            const QJsonArray parameters = r.value("parameters").toArray();
            QCOMPARE(parameters.size(), 10);
            for (int k = 0; k < 10; ++k)
                QCOMPARE(parameters[k].toObject().value("name").toString(), kParameterNames[k]);
            // Index 0 is temperature_upper and index 8 is control_mode, the two parameters the
            // file sets.
            const QJsonObject upper = parameters[0].toObject();
            const QJsonObject mode = parameters[8].toObject();
            QCOMPARE(upper.value("expected").toDouble(), 33.5);
            QCOMPARE(mode.value("expected").toInt(), 2);
            // temperature_lower was not in the file, so it has no expected value, yet its after
            // value of 10.0 is still read back below.
            QVERIFY(parameters[1].toObject().value("expected").isNull());
            QVERIFY(r.value("calibration").isNull());
            const QJsonObject statistics = r.value("statistics").toObject();
            for (const char *key : {"requests", "good", "no_reply", "crc_errors", "exceptions"})
                QVERIFY2(statistics.contains(QLatin1String(key)), key);
            // Station 9 never answered. It has no before or after values and no measurements, and
            // its statistics show three requests without a reply.
            if (station == 9) {
                QCOMPARE(r.value("result").toString(), QStringLiteral("fail"));
                QVERIFY2(r.value("tried").toString().contains(QStringLiteral("no reply")),
                         qPrintable(r.value("tried").toString()));
                QVERIFY(upper.value("before").isNull());
                QVERIFY(upper.value("after").isNull());
                QCOMPARE(upper.value("result").toString(), QStringLiteral("fail"));
                QVERIFY(r.value("measurements").isNull());
                QCOMPARE(statistics.value("good").toInt(), 0);
                QCOMPARE(statistics.value("no_reply").toInt(), 3);
            } else {
                QCOMPARE(r.value("result").toString(), QStringLiteral("pass"));
                // temperature_upper went from 30.0 to 33.5 and control_mode from 1 to 2, the
                // values the file sets.
                QCOMPARE(upper.value("before").toDouble(), 30.0);
                QCOMPARE(upper.value("after").toDouble(), 33.5);
                QCOMPARE(upper.value("result").toString(), QStringLiteral("pass"));
                QCOMPARE(mode.value("before").toInt(), 1);
                QCOMPARE(mode.value("after").toInt(), 2);
                QCOMPARE(parameters[1].toObject().value("after").toDouble(), 10.0);
                const QJsonObject m = r.value("measurements").toObject();
                QCOMPARE(m.value("temperature").toDouble(), 23.45);
                QCOMPARE(m.value("humidity").toDouble(), 55.0);
                QCOMPARE(m.value("relay_state").toInt(), 0);
                // The backup read, two writes, and the read-back, the measurements with it.
                QCOMPARE(statistics.value("requests").toInt(), 4);
                QCOMPARE(statistics.value("good").toInt(), 4);
                QVERIFY(statistics.value("response_ms").toObject().value("max").toInt() >= 0);
            }

            // Anyone can check the files with sha256sum.
            const QString base = json.chopped(5);
            // Runs inside the records folder so the names listed in the checksum file resolve.
            // sha256sum reports the JSON file before the PDF.
            const Run check =
                run(QStringLiteral("sha256sum"), {"-c", base + ".sha256"}, {}, folder);
            QCOMPARE(check.status, 0);
            QCOMPARE(check.out, base + ".json: OK\n" + base + ".pdf: OK\n");

            // The page says who, where, what and how it ended.
            const Run pdf =
                run(QStringLiteral("pdftotext"), {"-layout", dir.filePath(base + ".pdf"), "-"});
            QCOMPARE(pdf.status, 0);
            for (const QString &text :
                 {id, serialOf.value(station), QStringLiteral("Staff office 7"),
                  QStringLiteral("Hall B"), QStringLiteral("Li Wei"), QStringLiteral("Installer"),
                  QStringLiteral("Witness")})
                QVERIFY2(pdf.out.contains(text), qPrintable(text + "\n" + pdf.out));
            for (const QString &parameter : kParameterNames)
                QVERIFY2(pdf.out.contains(parameter), qPrintable(parameter));
            // Exactly one token stands between "Result:" and the verdict, and the verdict must
            // match the unit's outcome.
            const QRegularExpression result(QStringLiteral("Result: \\S+ (pass|fail)"));
            QCOMPARE(result.match(pdf.out).captured(1),
                     station == 9 ? QStringLiteral("fail") : QStringLiteral("pass"));
            if (station != 9)
                QVERIFY(pdf.out.contains(QStringLiteral("33.50")));
        }

        // The run's summary: every unit, its serial and result.
        QFile csv(dir.filePath(dir.entryList({"qm560-line-*.csv"}).value(0)));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        // Rows end with CRLF. There is a header, then one row per unit in station order, so the
        // silent unit comes last.
        const QStringList rows =
            QString::fromUtf8(csv.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[0], QStringLiteral("station,serial,result,id"));
        QVERIFY(rows[1].startsWith(QStringLiteral("1,SN-0001,pass,")));
        QVERIFY(rows[2].startsWith(QStringLiteral("5,QM 0005,pass,")));
        QVERIFY(rows[3].startsWith(QStringLiteral("9,SN-0009,fail,")));
        const QJsonObject line =
            readJson(dir.filePath(dir.entryList({"qm560-line-*.json"}).value(0)));
        QCOMPARE(line.value("units").toArray().size(), 3);
        QCOMPARE(line.value("pass").toInt(), 2);
        QCOMPARE(line.value("fail").toInt(), 1);
        const Run linePdf =
            run(QStringLiteral("pdftotext"),
                {"-layout", dir.filePath(dir.entryList({"qm560-line-*.pdf"}).value(0)), "-"});
        // The line summary's PDF must list every record id gathered above.
        for (const QString &id : ids)
            QVERIFY(linePdf.out.contains(id));

        // Every write in the journal; the silent unit had none.
        const QStringList journal = journalLines(state);
        // Two writes for each of the two units that answered make four entries; station 9 adds
        // none.
        QCOMPARE(journal.size(), 4);
        // The first entry is station 1's write of temperature_upper, holding both the value before
        // and the value read back.
        const QJsonObject first = QJsonDocument::fromJson(journal[0].toUtf8()).object();
        QCOMPARE(first.value("source").toString(), QStringLiteral("cli"));
        QCOMPARE(first.value("line").toString(), sim->path());
        QCOMPARE(first.value("station").toInt(), 1);
        QCOMPARE(first.value("parameter").toString(), QStringLiteral("temperature_upper"));
        QCOMPARE(first.value("value").toDouble(), 33.5);
        QCOMPARE(first.value("before").toDouble(), 30.0);
        QCOMPARE(first.value("read_back").toDouble(), 33.5);
        QCOMPARE(first.value("result").toString(), QStringLiteral("written"));
    }

    // Calibrates station 3 against references of 24.00 °C and 50 %RH using three samples. It then
    // checks the writes on the line, the record, its page and the journal.
    void calibrationRecordEndToEnd()
    {
        auto sim = simulator({"--address", "3", "--log"});
        const QString folder = file("calibration");
        const QString state = file("calibration-state");
        const Run calibrate = cli({"-d",
                                   sim->path(),
                                   "-a",
                                   "3",
                                   "calibrate",
                                   "--reference-temperature",
                                   "24.00",
                                   "--reference-humidity",
                                   "50",
                                   "--samples",
                                   "3",
                                   "--sample-interval",
                                   "10",
                                   "--tolerance-humidity",
                                   "2.5",
                                   "--instrument",
                                   "Vaisala HM70",
                                   "--certificate",
                                   "C-2291",
                                   "--certificate-date",
                                   "2026-03-01",
                                   "--record",
                                   folder,
                                   "--site",
                                   "Staff office 7",
                                   "--technician",
                                   "Li Wei"},
                                  state);
        QCOMPARE(calibrate.status, 0);
        // The corrections went to the unit: 0.55 (0x0037) and -5.00 (65535 - 500 = 0xFE0B).
        QStringList writes;
        QString logLine;
        // Matches frames the simulator logged as received for station 03 with function 06.
        static const QRegularExpression rx(QStringLiteral(" RX (03 06 [0-9A-F ]+)$"));
        // Reads log lines until none arrives within the wait given to nextLine.
        while (sim->nextLine(logLine, 300)) {
            const QRegularExpressionMatch m = rx.match(logLine);
            if (m.hasMatch())
                writes << m.captured(1).left(17);
        }
        // The temperature correction must be written before the humidity one.
        QCOMPARE(writes, (QStringList{"03 06 0A 06 00 37", "03 06 0A 0A FE 0B"}));

        const QStringList records = QDir(folder).entryList({"qm560-record-3-*.json"}, QDir::Files);
        QCOMPARE(records.size(), 1);
        const QJsonObject r = readJson(QDir(folder).filePath(records[0]));
        QCOMPARE(r.value("result").toString(), QStringLiteral("pass"));
        const QJsonObject c = r.value("calibration").toObject();
        QCOMPARE(c.value("instrument").toString(), QStringLiteral("Vaisala HM70"));
        QCOMPARE(c.value("certificate").toString(), QStringLiteral("C-2291"));
        QCOMPARE(c.value("certificate_date").toString(), QStringLiteral("2026-03-01"));
        QCOMPARE(c.value("result").toString(), QStringLiteral("pass"));
        // With readings frozen, the mean is 23.45 and the spread is 0. The correction is 24.00 -
        // 23.45 = 0.55, which brings the mean after it exactly onto the reference.
        const QJsonObject t = c.value("temperature").toObject();
        QCOMPARE(t.value("reference").toDouble(), 24.0);
        QCOMPARE(t.value("mean_before").toDouble(), 23.45);
        QCOMPARE(t.value("spread_before").toDouble(), 0.0);
        QCOMPARE(t.value("correction_before").toDouble(), 0.0);
        QCOMPARE(t.value("correction_after").toDouble(), 0.55);
        QCOMPARE(t.value("mean_after").toDouble(), 24.0);
        QCOMPARE(t.value("remaining").toDouble(), 0.0);
        // No temperature tolerance was given on the command line, so 0.5 comes from the tool;
        // humidity's 2.5 is the value that was passed.
        QCOMPARE(t.value("tolerance").toDouble(), 0.5);
        QCOMPARE(t.value("result").toString(), QStringLiteral("pass"));
        const QJsonObject h = c.value("humidity").toObject();
        QCOMPARE(h.value("mean_before").toDouble(), 55.0);
        // 50 - 55.0 gives the humidity correction of -5.0.
        QCOMPARE(h.value("correction_after").toDouble(), -5.0);
        QCOMPARE(h.value("tolerance").toDouble(), 2.5);
        // Index 3 is temperature_correction, which now holds 0.55 in the unit.
        QCOMPARE(r.value("parameters").toArray()[3].toObject().value("after").toDouble(), 0.55);
        const Run pdf =
            run(QStringLiteral("pdftotext"),
                {"-layout", QDir(folder).filePath(records[0].chopped(5) + ".pdf"), "-"});
        for (const QString &text :
             {QStringLiteral("Vaisala HM70"), QStringLiteral("C-2291"),
              QStringLiteral("2026-03-01"), QStringLiteral("0.55"), QStringLiteral("-5.00")})
            QVERIFY2(pdf.out.contains(text), qPrintable(text + "\n" + pdf.out));

        // Both corrections are in the journal, and it tells them in words.
        const QStringList journal = journalLines(state);
        QCOMPARE(journal.size(), 2);
        // The second entry, in the same order as the writes seen on the line.
        const QJsonObject humidity = QJsonDocument::fromJson(journal[1].toUtf8()).object();
        QCOMPARE(humidity.value("parameter").toString(), QStringLiteral("humidity_correction"));
        QCOMPARE(humidity.value("value").toDouble(), -5.0);
        QCOMPARE(humidity.value("before").toDouble(), 0.0);
        QCOMPARE(humidity.value("read_back").toDouble(), -5.0);
        const Run words = cli({"journal", "--station", "3"}, state);
        QCOMPARE(words.status, 0);
        const QStringList lines = words.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // The journal text shows the value before, an arrow, and the new value with two decimals.
        QVERIFY2(lines[1].contains(QStringLiteral("humidity_correction 0.00 -> -5.00")),
                 qPrintable(lines[1]));
        // No entry concerns station 4, so the listing is empty.
        QCOMPARE(cli({"journal", "--station", "4"}, state).out, QString());
    }

    void aCalibrationOutsideTheToleranceFails()
    {
        // A reference 20 °C off asks for a correction past -10.00: refused, nothing written.
        auto sim = simulator({"--address", "1"});
        const QString state = file("refused-state");
        const Run calibrate = cli({"-d", sim->path(), "calibrate", "--reference-temperature", "45",
                                   "--samples", "2", "--sample-interval", "0"},
                                  state);
        // Exit status 2, and a journal that is missing or empty, show that no correction was
        // written.
        QCOMPARE(calibrate.status, 2);
        QVERIFY(journalLines(state).isEmpty());
    }

    void writesAndAddressChangesAreInTheJournal()
    {
        auto sim = simulator({"--address", "4"});
        const QString state = file("write-state");
        QCOMPARE(cli({"-d", sim->path(), "-a", "4", "write", "humidity_upper", "75"}, state).status,
                 0);
        // Moves the unit from address 4 to 8; the write just before it went to station 4.
        QCOMPARE(cli({"-d", sim->path(), "-a", "4", "address", "--set", "8"}, state).status, 0);
        const QStringList journal = journalLines(state);
        QCOMPARE(journal.size(), 2);
        const QJsonObject w = QJsonDocument::fromJson(journal[0].toUtf8()).object();
        QCOMPARE(w.value("parameter").toString(), QStringLiteral("humidity_upper"));
        QCOMPARE(w.value("value").toDouble(), 75.0);
        QCOMPARE(w.value("read_back").toDouble(), 75.0);
        QCOMPARE(w.value("result").toString(), QStringLiteral("written"));
        // The address entry records the old station, the new address, the address before and the
        // one read back. It has no parameter key, which sets it apart from a parameter write.
        const QJsonObject a = QJsonDocument::fromJson(journal[1].toUtf8()).object();
        QCOMPARE(a.value("station").toInt(), 4);
        QCOMPARE(a.value("address").toInt(), 8);
        QCOMPARE(a.value("before").toInt(), 4);
        QCOMPARE(a.value("read_back").toInt(), 8);
        QVERIFY(!a.contains("parameter"));
        // --since leaves out what came before it.
        QCOMPARE(cli({"journal", "--since", "2100-01-01"}, state).out, QString());
        // Only the address change names 8, as its new address, so exactly one JSON line comes
        // back.
        QCOMPARE(cli({"journal", "--json", "--station", "8"}, state).out.count('\n'), 1);
    }

    // Points XDG_STATE_HOME at a regular file so the journal cannot be created. The write still
    // goes ahead with exit status 0 and gives one warning on standard error.
    void aJournalThatCannotBeWrittenStopsNoWrite()
    {
        auto sim = simulator({"--address", "1"});
        // The state folder is a file: no journal can be made there.
        const QString state = write(file("not-a-folder"), "x");
        const Run w = cli({"-d", sim->path(), "write", "humidity_upper", "70"}, state);
        QCOMPARE(w.status, 0);
        // Exactly one warning for the one write.
        QCOMPARE(w.err.count(QStringLiteral("Cannot write the journal")), 1);
    }
};

QTEST_GUILESS_MAIN(TestCliRecords)
#include "tst_cli_records.moc"
