// qm560-cli end to end on the simulator: every subcommand's text and JSON, the exit statuses,
// a write with its read-back and an address change verified at the new address.

#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTcpServer>
#include <QTest>

#include <csignal>

#include "simprocess.h"

namespace {

// status stays -1 unless the process exits normally. bytes keeps standard output undecoded for
// checks on the raw bytes, such as the byte order mark.
struct CliRun {
    int status = -1;
    QString out;
    QString err;
    QByteArray bytes; // standard output as it came
};

// Every locale variable is removed, so only LANGUAGE, when given, decides the language of the
// output and the host's locale has no effect on the expected texts.
QProcessEnvironment environment(const QString &language)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        env.remove(QLatin1String(v));
    if (!language.isEmpty())
        env.insert(QStringLiteral("LANGUAGE"), language);
    return env;
}

// Each entry of extraEnvironment is NAME=value, split at the first '='. section(…, 1) keeps
// everything after that first '=', so a value that itself contains '=' stays whole.
CliRun cli(const QStringList &args, const QString &language = QStringLiteral("en_GB:en"),
           const QStringList &extraEnvironment = {})
{
    QProcess process;
    QProcessEnvironment env = environment(language);
    for (const QString &entry : extraEnvironment)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QM560_CLI_PATH), args);
    // A hang aborts the whole run rather than this test alone, since the finish of a hung process
    // could not be waited for.
    if (!process.waitForFinished(20000))
        qFatal("qm560-cli did not finish");
    const QByteArray out = process.readAllStandardOutput();
    // A crash gives -1, so it cannot be mistaken for any exit status the tests expect.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(out), QString::fromUtf8(process.readAllStandardError()), out};
}

// The simulator, frozen at its power-up values.
std::unique_ptr<SimProcess> simulator(const QStringList &faults = {})
{
    // The fault options are appended after the fixed ones.
    auto sim = std::make_unique<SimProcess>(
        QStringList{QStringLiteral("--frozen"), QStringLiteral("--seed"), QStringLiteral("1")} +
        faults);
    const QString failed = sim->start();
    // A simulator that cannot start ends the run, since every test that uses it would fail anyway.
    if (!failed.isEmpty())
        qFatal("%s", qPrintable(failed));
    return sim;
}

// The read command's English text for the simulator's power-up values, one line per value.
const char kReadText[] = "Temp.: 23.45 °C\n"
                         "Humidity: 55.00 %RH\n"
                         "Relays: 0\n"
                         "Temp. max: 30.00 °C\n"
                         "Temp. min: 10.00 °C\n"
                         "Temp. hyst.: 1.00 °C\n"
                         "Temp. offset: 0.00 °C\n"
                         "RH max: 80.00 %RH\n"
                         "RH min: 40.00 %RH\n"
                         "RH hyst.: 2.00 %RH\n"
                         "RH offset: 0.00 %RH\n"
                         "Mode: 1\n"
                         "Baud rate: 9600\n";

// The JSON values with, in "words", the raw registers behind them: scaled values are stored times
// 100, so 23.45 becomes 2345 and 1.00 becomes 100, while the mode and the baud rate are stored as
// they are.
const char kValuesJson[] =
    "\"values\": {\"temperature\": 23.45, \"humidity\": 55.00, \"relay_state\": 0, "
    "\"temperature_upper\": 30.00, \"temperature_lower\": 10.00, \"temperature_hysteresis\": 1.00, "
    "\"temperature_correction\": 0.00, \"humidity_upper\": 80.00, \"humidity_lower\": 40.00, "
    "\"humidity_hysteresis\": 2.00, \"humidity_correction\": 0.00, \"control_mode\": 1, "
    "\"baud_rate\": 9600}, \"words\": [2345, 5500, 0, 3000, 1000, 100, 0, 8000, 4000, 200, 0, 1, "
    "9600]}";

// A local time to the millisecond with its UTC offset, since a timestamp from a live clock cannot
// be compared exactly.
const QString kTime =
    QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d");

} // namespace

class TestCli : public QObject {
    Q_OBJECT

private slots:
    void readAsText()
    {
        auto sim = simulator();
        const CliRun run = cli({"-d", sim->path(), "read"});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out, QString::fromUtf8(kReadText));
        QCOMPARE(run.err, QString());
    }

    void readInChineseByOption()
    {
        auto sim = simulator();
        const CliRun run = cli({"-d", sim->path(), "--lang", "zh", "read"});
        QCOMPARE(run.status, 0);
        // Only the first line is checked, which shows that --lang zh overrides the en_GB language
        // that cli sets.
        QCOMPARE(run.out.split('\n').first(), QStringLiteral("温度值: 23.45 ℃"));
    }

    void readAsJson()
    {
        auto sim = simulator();
        const CliRun run = cli({"-d", sim->path(), "--json", "read"});
        QCOMPARE(run.status, 0);
        // The whole output must be one JSON line: the station, then the time in kTime's form, then
        // the fixed values, ending with a single newline.
        const QRegularExpression shape(
            QStringLiteral("^\\{\"station\": 1, \"time\": \"") + kTime + QStringLiteral("\", ") +
            QRegularExpression::escape(QString::fromUtf8(kValuesJson)) + QStringLiteral("\n$"));
        QVERIFY2(shape.match(run.out).hasMatch(), qPrintable(run.out));
    }

    // COMn through the window's port map: QM560_COM<n> names the device.
    void aPortNumberThroughThePortMap()
    {
        auto sim = simulator();
        // QM560_COM3 maps COM3 to the simulator's device, so the name COM3 is resolved only
        // through the environment.
        const CliRun run = cli({"-d", "COM3", "address"}, QStringLiteral("en"),
                               {QStringLiteral("QM560_COM3=") + sim->path()});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out, QStringLiteral("station: 1\n"));
    }

    void verboseShowsTheTraffic()
    {
        auto sim = simulator();
        const CliRun run = cli({"-d", sim->path(), "-v", "address"});
        QCOMPARE(run.status, 0);
        QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
        // Three lines: the line's name, the request sent and the reply received, each with a time
        // of day. Only the trace goes to standard error on success.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.takeFirst(), QStringLiteral("qm560-cli: line: ") + sim->path());
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} sent FA 03 00 00 00 01 91 81$"))
                     .match(lines[0])
                     .hasMatch(),
                 qPrintable(lines[0]));
        QVERIFY2(lines[1].endsWith(QStringLiteral(" received 01 03 02 00 01 79 84  good")),
                 qPrintable(lines[1]));
    }

    void aWriteIsReadBack()
    {
        auto sim = simulator();
        const CliRun text = cli({"-d", sim->path(), "write", "temperature_upper", "31.5"});
        QCOMPARE(text.status, 0);
        // The text reports the value with two decimals and says that it was read back.
        QCOMPARE(text.out, QStringLiteral("Temp. max: 31.50 °C  written and read back\n"));
        const CliRun json =
            cli({"-d", sim->path(), "--json", "write", "temperature_correction", "-1.5"});
        QCOMPARE(json.status, 0);
        QCOMPARE(json.out,
                 QStringLiteral("{\"station\": 1, \"name\": \"temperature_correction\", "
                                "\"value\": -1.50, \"written\": 65385, \"read_back\": 65385, "
                                "\"result\": \"written\"}\n"));
        const CliRun read = cli({"-d", sim->path(), "--json", "read"});
        QVERIFY2(read.out.contains(QStringLiteral("\"temperature_upper\": 31.50")),
                 qPrintable(read.out));
        // The measured temperature follows the written correction: 23.45 - 1.50 = 21.95.
        QVERIFY(read.out.contains(QStringLiteral("\"temperature\": 21.95")));
    }

    void refusedWrites_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        // Status 2 means the arguments were refused before anything was sent, which is why
        // standard output stays empty.
        QTest::newRow("outside the hint")
            << QStringList{"write", "temperature_upper", "100.01"}
            << "qm560-cli: temperature_upper: value out of range (Range: 0.10 to 100.00); "
               "--force writes it anyway\n";
        // --force skips only the hint's range. The window's own check of -10 to 10 still refuses
        // 11.
        QTest::newRow("the window's check")
            << QStringList{"write", "humidity_hysteresis", "11", "--force"}
            << "qm560-cli: The value you entered is not valid: the valid range is -10 to 10!\n";
        QTest::newRow("a measured value")
            << QStringList{"write", "temperature", "20"}
            << "qm560-cli: temperature: not a parameter that can be written\n";
    }
    void refusedWrites()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        auto sim = simulator();
        const CliRun run = cli(QStringList{"-d", sim->path()} + args);
        QCOMPARE(run.status, 2);
        QCOMPARE(run.err, message);
        QCOMPARE(run.out, QString());
    }

    void theAddressReadAndChanged()
    {
        auto sim = simulator();
        QCOMPARE(cli({"-d", sim->path(), "address"}).out, QStringLiteral("station: 1\n"));
        QCOMPARE(cli({"-d", sim->path(), "--json", "address"}).out,
                 QStringLiteral("{\"station\": 1}\n"));
        const CliRun change = cli({"-d", sim->path(), "--json", "address", "--set", "5"});
        QCOMPARE(change.status, 0);
        QCOMPARE(change.out, QStringLiteral("{\"station\": 5, \"result\": \"written\"}\n"));
        // Station 1 is gone; 5 answers.
        const CliRun old = cli({"-d", sim->path(), "--retries", "0", "--timeout", "50", "read"});
        QCOMPARE(old.status, 1);
        QCOMPARE(old.err, QStringLiteral("qm560-cli: no reply\n"));
        QCOMPARE(cli({"-d", sim->path(), "-a", "5", "read"}).status, 0);
        const CliRun back = cli({"-d", sim->path(), "-a", "5", "address", "--set", "1"});
        // Setting the address back prints the new station in text form.
        QCOMPARE(back.out, QStringLiteral("station: 1\n"));
    }

    void watchAsJsonAndCsv()
    {
        auto sim = simulator();
        // --count 3 stops after three readings, each printed as one JSON line with the same
        // values, since the simulator is frozen.
        const CliRun json =
            cli({"-d", sim->path(), "--json", "watch", "--interval", "50", "--count", "3"});
        QCOMPARE(json.status, 0);
        const QStringList lines = json.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        for (const QString &line : lines)
            QVERIFY(line.endsWith(QString::fromUtf8(kValuesJson)));
        const CliRun csv =
            cli({"-d", sim->path(), "watch", "--csv", "--interval", "50", "--count", "2"});
        QCOMPARE(csv.status, 0);
        // CSV rows end in CRLF: the header plus two readings give 3 rows.
        const QStringList rows = csv.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 3);
        // The monitor's CSV file begins with the byte order mark, then the header.
        QVERIFY(csv.bytes.startsWith("\xEF\xBB\xBF"
                                     "Time,"));
        QCOMPARE(rows[0],
                 QStringLiteral("Time,Station,Temp. (°C),Humidity (%RH),Relays,Temp. max (°C),"
                                "Temp. min (°C),Temp. hyst. (°C),Temp. offset (°C),RH max (%RH),"
                                "RH min (%RH),RH hyst. (%RH),RH offset (%RH),Mode,Baud rate"));
        // Each data row starts with a time in kTime's form, then station 1 and the frozen values.
        for (int i = 1; i < 3; ++i)
            QVERIFY2(QRegularExpression(QStringLiteral("^") + kTime +
                                        QStringLiteral(",1,23.45,55.00,0,30.00,10.00,1.00,0.00,"
                                                       "80.00,40.00,2.00,0.00,1,9600$"))
                         .match(rows[i])
                         .hasMatch(),
                     qPrintable(rows[i]));
    }

    void watchEndsCleanlyOnSigint()
    {
        auto sim = simulator();
        QProcess process;
        process.setProcessEnvironment(environment(QStringLiteral("en")));
        // The child's SIGTERM and SIGINT go back to their default actions, so an ignored
        // disposition inherited from whatever runs the tests cannot decide the outcome.
        process.setChildProcessModifier([] {
            for (int signal : {SIGTERM, SIGINT})
                ::signal(signal, SIG_DFL);
        });
        process.start(QStringLiteral(QM560_CLI_PATH),
                      {"-d", sim->path(), "watch", "--interval", "50"});
        QVERIFY(process.waitForStarted(5000));
        // The first reading shows that it is polling.
        QVERIFY(process.waitForReadyRead(10000));
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(5000));
        // A normal exit with status 0 shows that the program caught SIGINT and ended its watch,
        // rather than being killed by the signal.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // The line is released: the next run opens it.
        QCOMPARE(cli({"-d", sim->path(), "address"}).status, 0);
    }

    void exitStatuses_data()
    {
        // With simArgs empty, no simulator starts and args name the device themselves.
        QTest::addColumn<QStringList>("simArgs"); // empty: no simulator
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // The statuses seen here: 4 when the device cannot be opened, 1 when the station fails to
        // answer properly, and 2 for bad arguments.
        QTest::newRow("a missing device")
            << QStringList() << QStringList{"-d", "/dev/ttyQM560-not-there", "read"} << 4
            << "qm560-cli: /dev/ttyQM560-not-there: no such device\n";
        QTest::newRow("a silent station")
            << QStringList{"--frozen"} << QStringList{"-a", "9", "--timeout", "50", "read"} << 1
            << "qm560-cli: no reply\n";
        QTest::newRow("a corrupt line") << QStringList{"--corrupt", "100"} << QStringList{"read"}
                                        << 1 << "qm560-cli: CRC error\n";
        QTest::newRow("a bad option") << QStringList{"--frozen"} << QStringList{"--bogus", "read"}
                                      << 2 << "qm560-cli: unknown option: --bogus\n";
        QTest::newRow("a bad value")
            << QStringList{"--frozen"} << QStringList{"--baud", "1234", "read"} << 2
            << "qm560-cli: --baud: bad value: 1234\n";
        // An interval is accepted only from 50 to 60000, so 20 is refused as a bad value.
        QTest::newRow("an interval outside 50 to 60000")
            << QStringList{"--frozen"} << QStringList{"watch", "--interval", "20"} << 2
            << "qm560-cli: --interval: bad value: 20\n";
        QTest::newRow("no command")
            << QStringList{"--frozen"} << QStringList{} << 2
            << "qm560-cli: missing command (read, write, address, watch, scan or profile)\n";
    }
    void exitStatuses()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, message);
        std::unique_ptr<SimProcess> sim;
        QStringList all = args;
        // The simulator's device goes first, so the row's own args can still override it, as -a
        // does.
        if (!simArgs.isEmpty()) {
            sim = simulator(simArgs);
            all = QStringList{"-d", sim->path()} + args;
        }
        const CliRun run = cli(all);
        QCOMPARE(run.status, status);
        QCOMPARE(run.err, message);
    }

    // An adapter that hears what it sends: its echo is found, taken off and checked.
    void throughAnEchoingAdapter_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        const QStringList full{"--echo", "full"};
        QTest::newRow("read, echo found")
            << full << QStringList{"read"} << 0 << QString::fromUtf8(kReadText) << QString();
        QTest::newRow("read, echo on") << full << QStringList{"--echo", "on", "read"} << 0
                                       << QString::fromUtf8(kReadText) << QString();
        QTest::newRow("write, echo found")
            << full << QStringList{"write", "temperature_upper", "31.5"} << 0
            << "Temp. max: 31.50 °C  written and read back\n"
            << QString();
        QTest::newRow("write, echo on")
            << full << QStringList{"--echo", "on", "write", "humidity_lower", "35"} << 0
            << "RH min: 35.00 %RH  written and read back\n"
            << QString();
        QTest::newRow("address") << full << QStringList{"address"} << 0 << "station: 1\n"
                                 << QString();
        // Echo and reply in one burst, as a USB adapter's latency timer lets them out.
        const QStringList usb{"--echo", "full", "--usb-latency", "16"};
        QTest::newRow("read through a USB adapter")
            << usb << QStringList{"read"} << 0 << QString::fromUtf8(kReadText) << QString();
        QTest::newRow("write through a USB adapter")
            << usb << QStringList{"write", "temperature_lower", "12"} << 0
            << "Temp. min: 12.00 °C  written and read back\n"
            << QString();
        // An echo that differs from the request ends the run with status 1 and an error message,
        // not output.
        QTest::newRow("an echo that differs through a USB adapter")
            << QStringList{"--echo", "corrupt", "--usb-latency", "16"} << QStringList{"read"} << 1
            << QString() << "qm560-cli: echo differs: collision or wiring\n";
        QTest::newRow("an echo that differs")
            << QStringList{"--echo", "corrupt"} << QStringList{"read"} << 1 << QString()
            << "qm560-cli: echo differs: collision or wiring\n";
        QTest::newRow("an echo that differs, echo on")
            << QStringList{"--echo", "corrupt"} << QStringList{"--echo", "on", "address"} << 1
            << QString() << "qm560-cli: echo differs: collision or wiring\n";
    }
    void throughAnEchoingAdapter()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        auto sim = simulator(simArgs);
        const CliRun run = cli(QStringList{"-d", sim->path()} + args);
        // Standard error is compared first, so a failing row shows its message before the other
        // comparisons.
        QCOMPARE(run.err, err);
        QCOMPARE(run.out, out);
        QCOMPARE(run.status, status);
    }

    void aScanThroughAnEchoingAdapter()
    {
        auto sim = simulator({"--echo", "full", "--address", "3"});
        // A short timeout keeps the scan of stations up to 4 fast. Only station 3 answers, and its
        // line comes first.
        const CliRun run = cli({"-d", sim->path(), "--timeout", "25", "scan", "--to", "4"});
        QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
        QVERIFY2(run.out.startsWith(QStringLiteral("Station 3 (9600 baud): Temp. 23.45 °C")),
                 qPrintable(run.out));
    }

    // -v shows the echo's verdict on the request it belongs to.
    void verboseShowsAnEchoThatDiffers()
    {
        auto sim = simulator({"--echo", "corrupt"});
        // With no retries the first failure is final. That gives 4 lines: the line name, the
        // request, the differing echo with its verdict, and the error.
        const CliRun run = cli({"-d", sim->path(), "-v", "--retries", "0", "address"});
        QCOMPARE(run.status, 1);
        QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
        // After takeFirst, lines[1] is the received echo and lines[2] is the final error.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.takeFirst(), QStringLiteral("qm560-cli: line: ") + sim->path());
        QVERIFY2(lines[1].endsWith(QStringLiteral(
                     " received FA 03 00 00 00 01 91 7E  echo differs: collision or wiring")),
                 qPrintable(lines[1]));
        QCOMPARE(lines[2], QStringLiteral("qm560-cli: echo differs: collision or wiring"));
    }

    // The completion as bash runs it: the words typed so far, the words offered.
    void bashCompletion_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("offered");
        QTest::newRow("the commands")
            << "qm560-cli ''"
            << "read write address watch scan profile calibrate journal listen ports";
        QTest::newRow("the commands after options") << "qm560-cli -d /dev/ttyUSB0 -a 3 a"
                                                    << "address";
        QTest::newRow("the parameters of write")
            << "qm560-cli write humidity_"
            << "humidity_upper humidity_lower humidity_hysteresis humidity_correction";
        QTest::newRow("nothing after write's name") << "qm560-cli write baud_rate ''"
                                                    << "";
        QTest::newRow("watch's options") << "qm560-cli watch --c"
                                         << "--count --csv";
        QTest::newRow("the rates") << "qm560-cli -b 1"
                                   << "19200";
        QTest::newRow("listen's options") << "qm560-cli listen --s"
                                          << "--station --seconds";
        QTest::newRow("profile's commands") << "qm560-cli profile ''"
                                            << "save diff apply bench";
        QTest::newRow("scan's options") << "qm560-cli scan --f"
                                        << "--from --first";
        QTest::newRow("the sweep") << "qm560-cli scan --bauds a"
                                   << "all";
        QTest::newRow("calibrate's references") << "qm560-cli calibrate --ref"
                                                << "--reference-temperature --reference-humidity";
        QTest::newRow("the echo option") << "qm560-cli read --ec"
                                         << "--echo";
        QTest::newRow("the echo's values") << "qm560-cli --echo ''"
                                           << "auto on off";
        QTest::newRow("ports") << "qm560-cli po"
                               << "ports";
        QTest::newRow("ports' options") << "qm560-cli ports --"
                                        << "--json --lang --help";
        QTest::newRow("write's force") << "qm560-cli -d tcp://127.0.0.1:4001 write --f"
                                       << "--force";
        QTest::newRow("no force but for write") << "qm560-cli read --f"
                                                << "";
    }
    void bashCompletion()
    {
        QFETCH(QString, words);
        QFETCH(QString, offered);
        QProcess bash;
        // Inside bash -c, the argument after the script becomes $0, so the completion file is
        // sourced from it. COMP_CWORD points at the last word, which '' makes an empty word.
        bash.start(QStringLiteral("bash"),
                   {QStringLiteral("-c"),
                    QStringLiteral(
                        "source \"$0\"; COMP_WORDS=(%1); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                        "_qm560_cli; echo \"${COMPREPLY[*]}\"")
                        .arg(words),
                    QStringLiteral(QM560_COMPLETION_PATH)});
        QVERIFY(bash.waitForFinished(10000));
        // Empty standard error means the completion script ran without errors.
        QCOMPARE(QString::fromUtf8(bash.readAllStandardError()), QString());
        QCOMPARE(QString::fromUtf8(bash.readAllStandardOutput()).trimmed(), offered);
    }

    // A baud write over raw tcp:// is refused before anything opens (the device server's
    // port keeps its rate); --force writes it anyway, after the same warning. An open that
    // fails for a known reason says it first.
    void baudWriteOverRawTcp_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("err"); // %1: the address
        const QString warning = QStringLiteral(
            "qm560-cli: device server's rate does not follow on tcp://; use rfc2217:// or set the "
            "server");
        const QString refused = QStringLiteral("qm560-cli: %1: connection refused\n");
        QTest::newRow("raw tcp") << "tcp" << QStringList{"write", "baud_rate", "19200"}
                                 << "en_GB:en" << 2
                                 << warning + QStringLiteral(" (--force to write it anyway)\n");
        QTest::newRow("raw tcp, in Chinese")
            << "tcp" << QStringList{"write", "baud_rate", "19200"} << "zh_CN" << 2
            << QString::fromUtf8("qm560-cli: 设备服务器的波特率不会随 tcp:// 改变；请改用 "
                                 "rfc2217://，或在服务器上设置（用 --force 仍写入）\n");
        // Forcing still prints the warning, then tries the connection and fails with status 4.
        QTest::newRow("raw tcp, forced")
            << "tcp" << QStringList{"--force", "write", "baud_rate", "19200"} << "en_GB:en" << 4
            << warning + QLatin1Char('\n') + refused;
        QTest::newRow("rfc2217 follows") << "rfc2217" << QStringList{"write", "baud_rate", "19200"}
                                         << "en_GB:en" << 4 << refused;
        QTest::newRow("another parameter")
            << "tcp" << QStringList{"write", "temperature_upper", "30"} << "en_GB:en" << 4
            << refused;
        QTest::newRow("a read") << "tcp" << QStringList{"read"} << "en_GB:en" << 4 << refused;
    }
    void baudWriteOverRawTcp()
    {
        QFETCH(QString, scheme);
        QFETCH(QStringList, args);
        QFETCH(QString, language);
        // A free port is taken and then released, so nothing listens on it and every connect is
        // refused at once.
        QTcpServer probe; // a port on which nothing listens once the probe is gone
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const QString address =
            QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(probe.serverPort());
        probe.close();
        const CliRun run = cli(QStringList{"-d", address} + args, language);
        // QTEST compares against the row's status column without a separate QFETCH.
        QTEST(run.status, "status");
        QFETCH(QString, err);
        // Only the refused message holds %1, which is filled with the address actually used.
        QCOMPARE(run.err, err.contains(QLatin1String("%1")) ? err.arg(address) : err);
        QCOMPARE(run.out, QString());
    }

    // Every port with a device, one line each; a port named in the environment is there
    // under its number.
    void portsListsEveryPort()
    {
        // A port's device need not be there to be listed.
        const QString device = QStringLiteral("/dev/ttyQM560-seven");
        // COM7 names a device that does not exist, and ports still lists it.
        const QStringList env{QStringLiteral("QM560_COM7=") + device};
        const CliRun text = cli({"ports"}, QStringLiteral("en_GB:en"), env);
        QCOMPARE(text.status, 0);
        QVERIFY2(text.out.split(QLatin1Char('\n')).contains(QStringLiteral("COM7  ") + device),
                 qPrintable(text.out));
        const CliRun json = cli({"ports", "--json"}, QStringLiteral("en_GB:en"), env);
        QCOMPARE(json.status, 0);
        const QString line =
            QStringLiteral(
                "{\"port\": \"COM7\", \"device\": \"%1\", \"node\": \"%1\", \"by_id\": null, "
                "\"manufacturer\": null, \"model\": null, \"serial\": null, \"usb_latency_ms\": "
                "null}")
                .arg(device);
        QVERIFY2(json.out.split(QLatin1Char('\n')).contains(line), qPrintable(json.out));
        // An extra argument to ports is a usage error.
        QCOMPARE(cli({"ports", "extra"}).status, 2);
    }

    // -v names the line first: the device as opened.
    void verboseNamesTheLine()
    {
        auto sim = simulator();
        const CliRun run = cli({"-v", "-d", sim->path(), "address"});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.err.section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("qm560-cli: line: ") + sim->path());
    }

    void aBusyPort()
    {
        auto sim = simulator();
        // Holding the port open makes the CLI's own open fail with status 4.
        QSerialPort holder(sim->path());
        QVERIFY(holder.open(QIODevice::ReadWrite));
        const CliRun run = cli({"-d", sim->path(), "read"});
        QCOMPARE(run.status, 4);
        QCOMPARE(run.err, QStringLiteral("qm560-cli: The serial port is already open or in use! ") +
                              sim->path() +
                              QStringLiteral(": another program is using this port\n"));
    }

    // With --json a failure ends in one JSON object on the standard output, the error line
    // still on the standard error; without --json the standard output stays empty.
    void jsonFailureEndsInOneObject_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("no such port") << QStringList{"-d", "/nonexistent/tty", "read"} << 4
                                      << "/nonexistent/tty: no such device";
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2
                                        << "unknown option: --frobnicate";
    }
    void jsonFailureEndsInOneObject()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, error);
        const CliRun json = cli(QStringList{"--json"} + args);
        QCOMPARE(json.status, status);
        // With --json, the failure ends in one object carrying the same error text and the exit
        // status.
        QCOMPARE(json.out, QStringLiteral("{\"error\": \"%1\", \"status\": %2}\n").arg(error).arg(status));
        QCOMPARE(json.err, QStringLiteral("qm560-cli: %1\n").arg(error));
        const CliRun text = cli(args);
        QCOMPARE(text.status, status);
        // Without --json, standard output stays empty and the error goes only to standard error.
        QCOMPARE(text.out, QString());
    }
};

// Only a QCoreApplication is created, since these tests run processes and need no windows.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
