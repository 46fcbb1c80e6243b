// The command line of qm560-tool: the parse, and the program itself with each kind of line.
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/stat.h>

#include "app/commandline.h"
#include "ptypair.h"
#include "qm560_version.h"
#include "toolprocess.h"

// Lets Language serve as a data column in the complaint rows.
Q_DECLARE_METATYPE(qm560::Language)

using namespace qm560;

namespace {

using Action = CommandLine::Action;

// Renders the port map as "N=DEVICE" pairs joined by single spaces, in QMap's ascending key order.
// For example, ports 12 and 1 read "1=/dev/ttyUSB0 12=/dev/pts/3", and an empty map gives "".
QString portsText(const QMap<int, QString> &ports)
{
    QStringList parts;
    for (auto it = ports.cbegin(); it != ports.cend(); ++it)
        parts << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
    return parts.join(QLatin1Char(' '));
}

// Uses the same form for the echo map, with each mode spelled on, off or auto. A port given
// without echo= has no entry here, so rows without any echo= expect "".
QString echoText(const QMap<int, Line::Echo> &echo)
{
    QStringList parts;
    for (auto it = echo.cbegin(); it != echo.cend(); ++it)
        parts << QStringLiteral("%1=%2").arg(it.key()).arg(
            it.value() == Line::Echo::On    ? QStringLiteral("on")
            : it.value() == Line::Echo::Off ? QStringLiteral("off")
                                            : QStringLiteral("auto"));
    return parts.join(QLatin1Char(' '));
}

} // namespace

class tst_CommandLine : public QObject {
    Q_OBJECT
private slots:
    void parses_data();
    void parses();
    void theAdaptersEchoOfAPort_data();
    void theAdaptersEchoOfAPort();
    void everyComplaintIsInTheHelpsLanguage_data();
    void everyComplaintIsInTheHelpsLanguage();
    void programAnswers_data();
    void programAnswers();
    void aFifoAsTheCsvLogNeitherHangsNorEndsTheTool();
};

void tst_CommandLine::parses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("ports");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("textHas");
    QTest::addColumn<bool>("monitor");
    QTest::addColumn<QString>("csv");

    // Each helper fills all seven columns for one kind of row. Columns that a kind never reads get
    // defaults, because every row must supply every column.
    const auto run = [](const char *name, QStringList args, QString ports, QString language,
                        bool monitor = false, QString csv = {}) {
        QTest::newRow(name) << args << Action::Run << ports << language << QString() << monitor
                            << csv;
    };
    const auto print = [](const char *name, QStringList args, QString textHas) {
        QTest::newRow(name) << args << Action::Print << QString() << QString() << textHas << false
                            << QString();
    };
    const auto fail = [](const char *name, QStringList args, QString textHas) {
        QTest::newRow(name) << args << Action::Fail << QString() << QString() << textHas << false
                            << QString();
    };

    // With no arguments, the parse runs with no ports, an empty language string, no monitor and no
    // CSV file.
    run("nothing", {}, "", "");
    // Both "--port N=DEV" and "--port=N=DEV" are accepted, and the ports come back sorted by N.
    // Only the first "=" separates N from the device, so "25=/dev/a=b" keeps "/dev/a=b".
    run("two ports, both spellings", {"--port", "12=/dev/pts/3", "--port=1=/dev/ttyUSB0"},
        "1=/dev/ttyUSB0 12=/dev/pts/3", "");
    run("port 25, a device with = in its name", {"--port", "25=/dev/a=b"}, "25=/dev/a=b", "");
    run("--lang en", {"--lang", "en"}, "", "en");
    run("--lang=zh", {"--lang=zh"}, "", "zh");
    // Qt's own options, such as -style with its value and a session manager's -session, are let
    // through rather than refused as unknown.
    run("Qt's -style fusion is let through", {"-style", "fusion", "--lang", "en"}, "", "en");
    run("a session manager's -session", {"-session", "1234_5"}, "", "");
    run("--monitor", {"--monitor"}, "", "", true);
    // --csv alone does not turn the monitor on, and the file name is kept as given, spaces
    // included.
    run("--csv FILE without the monitor", {"--csv", "/tmp/a b.csv"}, "", "", false, "/tmp/a b.csv");
    run("--csv=FILE and --monitor", {"--csv=log.csv", "--monitor"}, "", "", true, "log.csv");

    print("--help", {"--help"}, "--port <N=DEVICE>");
    print("--help tells the echo of a port", {"--help"}, "N=DEVICE,echo=on");
    print("-h names the environment variable", {"-h"}, "QM560_COM<N>");
    print("--help lists --monitor", {"--help"}, "--monitor");
    print("--help lists --csv", {"--help"}, "--csv <FILE>");
    // --help prints the help even after other valid options such as --port.
    print("--help before anything else", {"--port", "1=/dev/pts/3", "--help"}, "Usage: qm560-tool");
    // The version text is the tool's name, a space, the build's version string and a newline, for
    // -v as well as --version.
    print("--version", {"--version"}, "qm560-tool " QM560_VERSION "\n");
    print("-v", {"-v"}, "qm560-tool " QM560_VERSION "\n");

    // parses() also checks that every complaint ends in a newline and points at --help.
    fail("unknown option", {"--frobnicate"}, "qm560-tool: unknown option: --frobnicate\n");
    fail("--port without =", {"--port", "COM1"}, "bad --port 'COM1'");
    fail("--port COM1=", {"--port", "COM1=/dev/pts/3"}, "bad --port 'COM1=/dev/pts/3'");
    // N must lie from 1 to 25: 0 and 26 are both refused with the same hint.
    fail("--port 0", {"--port", "0=/dev/pts/3"}, "N from 1 to 25");
    fail("--port 26", {"--port", "26=/dev/pts/3"}, "N from 1 to 25");
    fail("--port with no device", {"--port", "3="}, "bad --port '3='");
    fail("--port without a value", {"--port"}, "missing value after '--port'");
    // A repeated N fails even when the devices differ, just as a repeated --csv fails even with
    // the same file.
    fail("the same port twice", {"--port", "2=/dev/a", "--port", "2=/dev/b"},
         "--port 2 given twice");
    fail("--lang fr", {"--lang", "fr"}, "bad --lang 'fr': give zh or en");
    fail("an argument", {"COM1"}, "unexpected argument 'COM1'");
    fail("--csv without a value", {"--csv"}, "missing value after '--csv'");
    fail("--csv with an empty name", {"--csv="}, "--csv needs a file name");
    fail("--csv twice", {"--csv", "a.csv", "--csv=b.csv"}, "--csv given twice");
    fail("--csv twice, the same file", {"--csv", "a.csv", "--csv", "a.csv"}, "--csv given twice");
    fail("--lang twice", {"--lang", "zh", "--lang=en"}, "--lang given twice");
}

void tst_CommandLine::theAdaptersEchoOfAPort_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("ports"); // empty: refused
    QTest::addColumn<QString>("echo");  // or what the refusal says
    const auto row = [](const char *name, QStringList args, QString ports, QString echo) {
        QTest::newRow(name) << args << ports << echo;
    };
    // A port without echo= gets no entry in the echo map.
    row("none given: every port finds out", {"--port", "1=/dev/ttyUSB0"}, "1=/dev/ttyUSB0", "");
    row("echo=on", {"--port", "1=/dev/ttyUSB0,echo=on"}, "1=/dev/ttyUSB0", "1=on");
    row("echo=off", {"--port=3=/dev/ttyACM0,echo=off"}, "3=/dev/ttyACM0", "3=off");
    row("echo=auto", {"--port", "2=/dev/pts/4,echo=auto"}, "2=/dev/pts/4", "2=auto");
    row("two ports, one with echo",
        {"--port", "1=/dev/ttyUSB0,echo=on", "--port", "12=/dev/ttyUSB1"},
        "1=/dev/ttyUSB0 12=/dev/ttyUSB1", "1=on");
    row("a network line", {"--port", "4=tcp://10.0.0.7:4001,echo=off"}, "4=tcp://10.0.0.7:4001",
        "4=off");
    // Only a trailing ",echo=VALUE" is split off the device, and any other comma stays in its
    // name. When echo= appears twice, only the last is the option and the earlier one stays part
    // of the device name.
    row("a comma in the device's name", {"--port", "5=/dev/a,b"}, "5=/dev/a,b", "");
    row("a comma in the name, then echo", {"--port", "5=/dev/a,b,echo=on"}, "5=/dev/a,b", "5=on");
    row("only the last echo= is the option", {"--port", "6=/dev/x,echo=on,echo=off"},
        "6=/dev/x,echo=on", "6=off");
    // The value is case-sensitive and must be exactly on, off or auto; anything else, including an
    // empty value, fails the whole --port.
    row("echo=yes", {"--port", "1=/dev/ttyUSB0,echo=yes"}, "",
        "bad --port '1=/dev/ttyUSB0,echo=yes': give echo=on, echo=off or echo=auto");
    row("echo= empty", {"--port", "1=/dev/ttyUSB0,echo="}, "",
        "bad --port '1=/dev/ttyUSB0,echo=': give echo=on, echo=off or echo=auto");
    row("ECHO=ON is not the spelling", {"--port", "1=/dev/ttyUSB0,echo=ON"}, "",
        "give echo=on, echo=off or echo=auto");
    // An echo given with an empty device is refused for the missing device, not for the echo.
    row("an echo but no device", {"--port", "1=,echo=on"}, "",
        "bad --port '1=,echo=on': give N=DEVICE");
}

void tst_CommandLine::theAdaptersEchoOfAPort()
{
    QFETCH(QStringList, args);
    QFETCH(QString, ports);
    QFETCH(QString, echo);
    const CommandLine parsed = parseCommandLine(QStringList{"qm560-tool"} + args);
    // An empty expected port list marks a refusal row, and in such a row the echo column holds
    // part of the complaint.
    if (ports.isEmpty()) {
        QCOMPARE(parsed.action, Action::Fail);
        QVERIFY2(parsed.text.contains(echo), qPrintable(parsed.text));
        return;
    }
    QCOMPARE(parsed.action, Action::Run);
    QCOMPARE(portsText(parsed.options.ports), ports);
    QCOMPARE(echoText(parsed.options.echo), echo);
}

void tst_CommandLine::parses()
{
    QFETCH(QStringList, args);
    QFETCH(Action, action);

    const CommandLine parsed = parseCommandLine(QStringList{"qm560-tool"} + args);
    QCOMPARE(parsed.action, action);
    // Only Run rows read the ports, language, monitor and CSV columns; Print and Fail rows check
    // only the text.
    if (action == Action::Run) {
        QFETCH(QString, ports);
        QFETCH(QString, language);
        QCOMPARE(portsText(parsed.options.ports), ports);
        QCOMPARE(parsed.options.language, language);
        QFETCH(bool, monitor);
        QFETCH(QString, csv);
        QCOMPARE(parsed.options.monitor, monitor);
        QCOMPARE(parsed.options.csv, csv);
        return;
    }
    QFETCH(QString, textHas);
    QVERIFY2(parsed.text.contains(textHas), qPrintable(parsed.text));
    // Printed text and complaints alike must end with a newline.
    QVERIFY(parsed.text.endsWith(QLatin1Char('\n')));
    if (action == Action::Fail)
        QVERIFY(parsed.text.contains(QLatin1String("Try 'qm560-tool --help'")));
}

// Each complaint of a bad line, whole, in Chinese and in English: the language that --lang
// names, else the help's.
void tst_CommandLine::everyComplaintIsInTheHelpsLanguage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<Language>("helpLanguage");
    QTest::addColumn<QString>("text");
    const QString unknownZh =
        QString::fromUtf8("qm560-tool: 未知选项：--frobnicate\n详见 'qm560-tool --help'。\n");
    const QString unknownEn =
        QStringLiteral("qm560-tool: unknown option: --frobnicate\nTry 'qm560-tool "
                       "--help' for more information.\n");
    // The row's help language applies unless --lang names another, whether --lang comes before or
    // after the fault.
    QTest::newRow("an unknown option, Chinese")
        << QStringList{"--frobnicate"} << Language::Chinese << unknownZh;
    QTest::newRow("an unknown option, English")
        << QStringList{"--frobnicate"} << Language::English << unknownEn;
    QTest::newRow("an unknown option, --lang en before it")
        << QStringList{"--lang", "en", "--frobnicate"} << Language::Chinese << unknownEn;
    QTest::newRow("an unknown option, --lang=zh after it")
        << QStringList{"--frobnicate", "--lang=zh"} << Language::English << unknownZh;

    // Each complaint produces four rows: one in each language as given, and two with --lang
    // overriding the opposite language. Each expected text is the complaint wrapped in the tool's
    // prefix and that language's closing hint.
    const auto row = [](const char *name, QStringList args, const char *zh, const char *en) {
        const QString zhEnd = QString::fromUtf8("\n详见 'qm560-tool --help'。\n");
        const QString enEnd = QStringLiteral("\nTry 'qm560-tool --help' for more information.\n");
        QTest::addRow("%s, Chinese", name)
            << args << Language::Chinese
            << QStringLiteral("qm560-tool: ") + QString::fromUtf8(zh) + zhEnd;
        QTest::addRow("%s, English", name)
            << args << Language::English
            << QStringLiteral("qm560-tool: ") + QString::fromUtf8(en) + enEnd;
        QTest::addRow("%s, --lang en over Chinese", name)
            << QStringList{"--lang=en"} + args << Language::Chinese
            << QStringLiteral("qm560-tool: ") + QString::fromUtf8(en) + enEnd;
        QTest::addRow("%s, --lang zh over English", name)
            << QStringList{"--lang", "zh"} + args << Language::English
            << QStringLiteral("qm560-tool: ") + QString::fromUtf8(zh) + zhEnd;
    };
    row("unknown option", {"--frobnicate"}, "未知选项：--frobnicate",
        "unknown option: --frobnicate");
    row("unknown single-dash option", {"-x"}, "未知选项：-x", "unknown option: -x");
    // For an unknown option given with a value, the complaint names the option without its value.
    row("unknown option with a value", {"--frob=1"}, "未知选项：--frob", "unknown option: --frob");
    row("--port without a value", {"--port"}, "--port 后面缺少值", "missing value after '--port'");
    row("--csv without a value", {"--monitor", "--csv"}, "--csv 后面缺少值",
        "missing value after '--csv'");
    // A switch such as --monitor refuses any value attached with "=".
    row("a value to a switch", {"--monitor=yes"}, "--monitor 不带值", "--monitor takes no value");
    row("an argument", {"COM1"}, "多余的参数：'COM1'", "unexpected argument 'COM1'");
    row("--port without =", {"--port", "COM1"}, "--port 'COM1' 不对：应为 N=DEVICE，N 为 1 到 25",
        "bad --port 'COM1': give N=DEVICE with N from 1 to 25");
    row("--port 26", {"--port", "26=/dev/pts/3"},
        "--port '26=/dev/pts/3' 不对：应为 N=DEVICE，N 为 1 到 25",
        "bad --port '26=/dev/pts/3': give N=DEVICE with N from 1 to 25");
    row("the same port twice", {"--port", "2=/dev/a", "--port=2=/dev/b"}, "--port 2 给出了两次",
        "--port 2 given twice");
    row("--csv twice", {"--csv", "a.csv", "--csv=b.csv"}, "--csv 给出了两次", "--csv given twice");
    row("--csv with an empty name", {"--csv="}, "--csv 需要文件名", "--csv needs a file name");

    // --lang itself at fault: the help's language, as no other is named.
    QTest::newRow("--lang fr, Chinese")
        << QStringList{"--lang", "fr"} << Language::Chinese
        << QString::fromUtf8(
               "qm560-tool: --lang 'fr' 不对：应为 zh 或 en\n详见 'qm560-tool --help'。\n");
    QTest::newRow("--lang fr, English")
        << QStringList{"--lang", "fr"} << Language::English
        << QStringLiteral("qm560-tool: bad --lang 'fr': give zh or en\nTry 'qm560-tool --help' "
                          "for more information.\n");
    // When --lang comes twice, the complaint is in the language of the last one, here English
    // although the help language is Chinese.
    QTest::newRow("--lang twice, the last one's language")
        << QStringList{"--lang", "zh", "--lang=en"} << Language::Chinese
        << QStringLiteral("qm560-tool: --lang given twice\nTry 'qm560-tool --help' for more "
                          "information.\n");
}

void tst_CommandLine::everyComplaintIsInTheHelpsLanguage()
{
    QFETCH(QStringList, args);
    QFETCH(Language, helpLanguage);
    QFETCH(QString, text);
    // The whole text is compared, so prefix, message and closing hint must all match exactly.
    const CommandLine parsed = parseCommandLine(QStringList{"qm560-tool"} + args, helpLanguage);
    QCOMPARE(parsed.action, CommandLine::Action::Fail);
    QCOMPARE(parsed.text, text);
}

// The rows that print end without a display and without opening the port that the
// environment or --port names; the rows that run open it and end on SIGTERM.
void tst_CommandLine::programAnswers_data()
{
    QTest::addColumn<QStringList>("args"); // PTY stands for the pseudo-terminal's path
    QTest::addColumn<QString>("com1");     // QM560_COM1
    QTest::addColumn<bool>("runs");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdoutHas");
    QTest::addColumn<QString>("stderrHas");

    // A tool ended by SIGTERM must still exit normally, with code 128 plus the signal number,
    // rather than crash.
    const int terminated = 128 + SIGTERM;
    QTest::newRow("--help --lang en") << QStringList{"--help", "--lang", "en"} << "PTY" << false
                                      << 0 << "Usage: qm560-tool [options]"
                                      << "";
    QTest::newRow("--help --lang zh") << QStringList{"--help", "--lang", "zh"} << "PTY" << false
                                      << 0 << QString::fromUtf8("用法：qm560-tool [选项]") << "";
    // --version prints and ends without opening the device that --port names.
    QTest::newRow("--version") << QStringList{"--version", "--port", "2=PTY"} << "PTY" << false << 0
                               << "qm560-tool " QM560_VERSION "\n"
                               << "";
    // QM560_COM1 names a device that does not exist, so an open seen on the pty can only come from
    // --port overriding it.
    QTest::newRow("--port 1=PTY, over QM560_COM1")
        << QStringList{"--port", "1=PTY"} << "/nonexistent/ttyQM" << true << terminated << ""
        << "";
    QTest::newRow("--lang en") << QStringList{"--lang", "en"} << "PTY" << true << terminated << ""
                               << "";
    QTest::newRow("--monitor --csv /dev/null")
        << QStringList{"--monitor", "--csv", "/dev/null"} << "PTY" << true << terminated << ""
        << "";
    // Failing lines exit with code 2 and put the complaint on stderr, leaving stdout empty.
    QTest::newRow("unknown option") << QStringList{"--lang", "zh", "--frobnicate"} << "PTY" << false
                                    << 2 << "" << QString::fromUtf8("未知选项：--frobnicate");
    QTest::newRow("--port in a bad form")
        << QStringList{"--lang", "en", "--port", "COM1:PTY"} << "PTY" << false << 2 << ""
        << "bad --port 'COM1:";
    QTest::newRow("--lang twice") << QStringList{"--lang", "en", "--lang", "zh"} << "PTY" << false
                                  << 2 << "" << QString::fromUtf8("--lang 给出了两次");
}

void tst_CommandLine::programAnswers()
{
    QFETCH(QStringList, args);
    QFETCH(QString, com1);
    QFETCH(bool, runs);
    QFETCH(int, exitCode);
    QFETCH(QString, stdoutHas);
    QFETCH(QString, stderrHas);

    // The watch is set up before the tool starts and counts opens of the pty's path; this shows
    // that Run rows open it and no other row does.
    Pty pty;
    QVERIFY(pty.isValid());
    OpenWatch watch(pty.path());
    QVERIFY(watch.isValid());
    // The placeholder PTY is replaced by the real path in both the arguments and QM560_COM1.
    args.replaceInStrings(QStringLiteral("PTY"), pty.path());
    com1.replace(QStringLiteral("PTY"), pty.path());

    // Rows that run get an offscreen environment so the window can start. Rows that print lose
    // every display variable, so they pass only if they end before needing a display.
    QProcessEnvironment env =
        runs ? offscreenEnvironment() : QProcessEnvironment::systemEnvironment();
    if (!runs) { // what prints needs no display
        for (const char *display : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(display));
    }
    // QM560_COM1 is set in every row, so even rows that must not open a port have one on offer.
    env.insert(QStringLiteral("QM560_COM1"), com1);
    QProcess tool;
    startTool(tool, args, env);
    QVERIFY2(tool.waitForStarted(), qPrintable(tool.errorString()));

    if (runs) {
        // The wait lasts until the tool holds the pty open, so the SIGTERM arrives only after
        // start-up has opened the port.
        QTRY_VERIFY_WITH_TIMEOUT(holdsOpen(tool.processId(), pty.path()), 30000);
        tool.terminate();
    }
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), exitCode);
    const QString out = QString::fromLocal8Bit(tool.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(tool.readAllStandardError());
    // The output of rows that run is not checked; for the others, an empty expected text means
    // that stream must be empty.
    if (!runs) {
        QVERIFY2(stdoutHas.isEmpty() ? out.isEmpty() : out.contains(stdoutHas), qPrintable(out));
        QVERIFY2(stderrHas.isEmpty() ? err.isEmpty() : err.contains(stderrHas), qPrintable(err));
    }
    // A port was opened exactly when the row runs.
    QCOMPARE(watch.opens() > 0, runs);
}

// The signals the process ignores, from /proc.
static quint64 ignoredSignals(qint64 pid)
{
    // Reads the SigIgn line of /proc/PID/status, a hexadecimal mask in which signal n is bit n-1.
    // An unreadable file or a missing line gives 0, meaning no signal is ignored.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigIgn:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16);
    }
    return 0;
}

// A FIFO with no reader would block an open for writing: the tool refuses it and goes on, a
// signal still ends it, the FIFO stays, and SIGPIPE cannot end it (a reader going away is an
// error to report).
void tst_CommandLine::aFifoAsTheCsvLogNeitherHangsNorEndsTheTool()
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("log.csv"));
    // The FIFO is created with no reader attached, so an open for writing that blocks would wait
    // forever.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0);
    Pty pty;
    QVERIFY(pty.isValid());
    QProcessEnvironment env = offscreenEnvironment();
    env.insert(QStringLiteral("QM560_COM1"), pty.path());
    // The tool starts with SIGPIPE at its default, whatever the test runner left it at.
    const auto pipeBefore = std::signal(SIGPIPE, SIG_DFL);
    QProcess tool;
    startTool(tool, {QStringLiteral("--monitor"), QStringLiteral("--csv"), fifo}, env);
    std::signal(SIGPIPE, pipeBefore);
    QVERIFY2(tool.waitForStarted(), qPrintable(tool.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(holdsOpen(tool.processId(), pty.path()), 30000);
    // The SIGPIPE bit, SIGPIPE-1, must be set in the mask, showing the tool ignores SIGPIPE once
    // it has opened the port.
    QVERIFY(ignoredSignals(tool.processId()) & (quint64(1) << (SIGPIPE - 1)));
    // The signal is acted on in the event loop, which a blocked open would never reach.
    tool.terminate();
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    // A normal exit with 128 plus SIGTERM shows that the tool itself handled the signal instead of
    // being killed by it.
    QCOMPARE(tool.exitCode(), 128 + SIGTERM);
    struct stat info {};
    // lstat checks the path itself, not a link target: it must still exist and still be a FIFO,
    // neither removed nor replaced by a regular file.
    QVERIFY(::lstat(QFile::encodeName(fifo).constData(), &info) == 0);
    QVERIFY(S_ISFIFO(info.st_mode));
}

// QTEST_GUILESS_MAIN is enough here because the tool runs in child processes and these tests need
// no GUI of their own.
QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
