// The tool's application: Qt's own event loop for the tool, and the environment that the
// programs it starts (the browser of the product link) inherit as the user had it; the help
// in the user's language, before there is an application.
#include <QAbstractEventDispatcher>
#include <QProcess>
#include <QTest>

#include <optional>

#include "app/application.h"
#include "app/commandline.h"
#include "app/language.h"

using namespace qm560;

class tst_Application : public QObject {
    Q_OBJECT
private slots:
    void childrenInheritTheUsersEnvironment_data();
    void childrenInheritTheUsersEnvironment();
    void helpInTheLanguage_data();
    void helpInTheLanguage();
    void helpFollowsTheWindowsLanguage_data();
    void helpFollowsTheWindowsLanguage();
};

// Registered so that Language can be a QTest data column and be compared by QTEST.
Q_DECLARE_METATYPE(qm560::Language)

void tst_Application::childrenInheritTheUsersEnvironment_data()
{
    // The optional is needed for the empty-but-set row: an empty QByteArray alone could not be
    // told apart from no setting, while the child's shell test does tell them apart.
    QTest::addColumn<std::optional<QByteArray>>("usersSetting"); // none: not set
    QTest::addColumn<bool>("glibLoop");
    QTest::addColumn<QString>("childSees");

    QTest::newRow("not set: Qt's loop, the child sees none")
        << std::optional<QByteArray>() << false << "unset";
    QTest::newRow("QT_NO_GLIB=1 by the user: kept")
        << std::optional<QByteArray>("1") << false << "set:1";
    // The rows expect Qt's own dispatcher when QT_NO_GLIB is unset or "1" and GLib's when the user
    // set it empty, and in each case the variable is left as the user had it.
    QTest::newRow("QT_NO_GLIB= (empty) by the user: GLib's loop, kept")
        << std::optional<QByteArray>("") << true << "set:";
}

void tst_Application::childrenInheritTheUsersEnvironment()
{
    QFETCH(std::optional<QByteArray>, usersSetting);
    QFETCH(bool, glibLoop);
    QFETCH(QString, childSees);

    // The variable is set before makeApplication so that the application it builds sees this row's
    // setting.
    if (usersSetting)
        qputenv("QT_NO_GLIB", *usersSetting);
    else
        qunsetenv("QT_NO_GLIB");

    // argc and argv are static because QApplication requires them to stay valid for its whole
    // life; the single entry is the program name.
    static char name[] = "qm560-tool";
    static char *argv[] = {name, nullptr};
    static int argc = 1;
    const std::unique_ptr<QApplication> app = makeApplication(argc, argv);

    // The class name of the running event dispatcher shows which loop was chosen: a name
    // containing "Glib" means GLib's, any other Qt's own. The name is printed on failure.
    const QString dispatcher =
        QString::fromLatin1(QAbstractEventDispatcher::instance()->metaObject()->className());
    QVERIFY2(dispatcher.contains(QLatin1String("Glib")) == glibLoop, qPrintable(dispatcher));

    // A program started now, as the browser is: the process's environment, not a copy
    // made for it.
    QProcess child;
    // The shell prints "set:" followed by the value when QT_NO_GLIB is set, and "unset" otherwise.
    // So "1" gives "set:1", an empty value gives "set:", and no variable gives "unset".
    child.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("echo \"${QT_NO_GLIB+set:}${QT_NO_GLIB-unset}\"")});
    // The shell gets ten seconds; a timeout fails the row before its output is compared.
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed(), childSees);
    // The test process itself also ends with the variable set exactly when the row set it.
    QCOMPARE(qEnvironmentVariableIsSet("QT_NO_GLIB"), usersSetting.has_value());
}

// --lang names the help's language, else the language given (the environment's).
void tst_Application::helpInTheLanguage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<Language>("helpLanguage");
    QTest::addColumn<bool>("chinese");
    const Language zh = Language::Chinese;
    const Language en = Language::English;
    QTest::newRow("English") << QStringList{"--help"} << en << false;
    QTest::newRow("Chinese") << QStringList{"--help"} << zh << true;
    QTest::newRow("--lang en over Chinese") << QStringList{"--lang", "en", "--help"} << zh << false;
    QTest::newRow("--lang=zh after --help") << QStringList{"--help", "--lang=zh"} << en << true;
    // With --help present, an unsupported --lang such as de does not fail the parse: the help
    // still prints, in the language given, here Chinese.
    QTest::newRow("--lang de: the language given")
        << QStringList{"--help", "--lang", "de"} << zh << true;
}

void tst_Application::helpInTheLanguage()
{
    QFETCH(QStringList, args);
    QFETCH(Language, helpLanguage);
    QFETCH(bool, chinese);
    // The program name goes in as the first argument, and helpLanguage stands for the language the
    // environment would have chosen.
    const CommandLine parsed = parseCommandLine(QStringList{"qm560-tool"} + args, helpLanguage);
    QCOMPARE(parsed.action, CommandLine::Action::Print);
    const QString &help = parsed.text;
    // The help must open with the usage line of the expected language; the Chinese one uses a
    // full-width colon.
    const QString usage = chinese ? QString::fromUtf8("用法：qm560-tool [选项]\n")
                                  : QStringLiteral("Usage: qm560-tool [options]\n");
    QVERIFY2(help.startsWith(usage), qPrintable(help));
    // Option names and their padded column are identical in both languages, so these lines are
    // looked for verbatim, trailing spaces included.
    for (const char *line : {"  -h, --help         ", "  --port <N=DEVICE>  ",
                             "  --csv <FILE>       ", "  QM560_COM<N>       "})
        QVERIFY2(help.contains(QLatin1String(line)), line);
    // These phrases differ between the languages, and each one of the chosen language must appear
    // somewhere in the help.
    const QStringList words =
        chinese
            ? QStringList{QString::fromUtf8("选项："), QString::fromUtf8("显示本帮助，然后退出。"),
                          QString::fromUtf8("环境变量："), QString::fromUtf8("监视窗口")}
            : QStringList{"Options:", "Show this help and exit.",
                          "Environment:", "Open the monitor (traffic log, trend, CSV log) at"};
    for (const QString &word : words)
        QVERIFY2(help.contains(word), qPrintable(word));
    // No line of the other language is left.
    for (const QString &line : help.split(QLatin1Char('\n')))
        QVERIFY2(chinese || line.toLatin1() == line.toUtf8(), qPrintable(line));
}

void tst_Application::helpFollowsTheWindowsLanguage_data()
{
    // An empty QByteArray in either column means that variable is unset for the row, not set to an
    // empty value.
    QTest::addColumn<QByteArray>("language"); // LANGUAGE
    QTest::addColumn<QByteArray>("lang");     // LANG
    QTest::addColumn<Language>("expected");
    QTest::newRow("LANG=zh_CN.UTF-8")
        << QByteArray() << QByteArray("zh_CN.UTF-8") << Language::Chinese;
    QTest::newRow("LANG=zh_TW") << QByteArray() << QByteArray("zh_TW") << Language::Chinese;
    // The window is Chinese unless the environment asks for English, and so is its help.
    QTest::newRow("LANG=C.UTF-8") << QByteArray() << QByteArray("C.UTF-8") << Language::Chinese;
    QTest::newRow("nothing set") << QByteArray() << QByteArray() << Language::Chinese;
    QTest::newRow("LANG=de_DE") << QByteArray() << QByteArray("de_DE.UTF-8") << Language::Chinese;
    QTest::newRow("LANG=en_US") << QByteArray() << QByteArray("en_US.UTF-8") << Language::English;
    // LANGUAGE outranks LANG, and its first entry decides: en_GB:zh gives English despite a
    // Chinese LANG, and zh_CN:en gives Chinese despite an English LANG.
    QTest::newRow("LANGUAGE=en_GB:zh over LANG=zh_CN")
        << QByteArray("en_GB:zh") << QByteArray("zh_CN.UTF-8") << Language::English;
    QTest::newRow("LANGUAGE=zh_CN:en over LANG=en_US")
        << QByteArray("zh_CN:en") << QByteArray("en_US.UTF-8") << Language::Chinese;
}

void tst_Application::helpFollowsTheWindowsLanguage()
{
    QFETCH(QByteArray, language);
    QFETCH(QByteArray, lang);
    // LC_ALL and LC_MESSAGES are saved and cleared as well, so that neither can decide the
    // language in place of the row's values; all four are restored afterwards.
    const QByteArray saved[] = {qgetenv("LANGUAGE"), qgetenv("LC_ALL"), qgetenv("LC_MESSAGES"),
                                qgetenv("LANG")};
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    for (const auto &[name, value] : {std::pair{"LANGUAGE", language}, {"LANG", lang}}) {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // The language is read between setting and restoring the variables, so a failing QTEST cannot
    // leave this row's environment behind for later rows.
    const Language found = qm560::languageFromEnvironment();
    const char *const names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    for (int i = 0; i < 4; ++i) {
        // Only a null saved value is taken as unset; any other value, even an empty one, is put
        // back as it was.
        if (saved[i].isNull())
            qunsetenv(names[i]);
        else
            qputenv(names[i], saved[i]);
    }
    QTEST(found, "expected");
}

// QTEST_APPLESS_MAIN builds no application, which lets each row make its own with makeApplication
// and parse the help before any application exists.
QTEST_APPLESS_MAIN(tst_Application)
#include "tst_application.moc"
