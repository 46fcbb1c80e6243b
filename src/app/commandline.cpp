/*
 * Turns qm560-tool's arguments into a CommandLine: run with ToolOptions, print a text and exit, or
 * fail with a message. parseCommandLine builds a QCommandLineParser from addOptions and adds Qt's
 * own options, hidden, so that QApplication can still take them. Before parsing, it reads --lang
 * straight from the arguments, so even a line that fails is answered in the chosen language. The
 * Chinese source texts become English through a translator that helpWords loads the first time it
 * is needed. After the parse the checks run in a fixed order (help, version, stray arguments,
 * repeated options, then each --port, --lang and --csv), and the first fault ends the parse.
 */
#include "app/commandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QRegularExpression>
#include <QTranslator>

#include "qm560_version.h"
#include "serial/portmap.h"

namespace qm560 {

namespace {

// The name used in every failure line and in the help's usage line; it does not depend on a
// running application.
const QString kProgram = QStringLiteral("qm560-tool");

// Options that QApplication takes from the command line itself (-style fusion, -platform
// offscreen, -session ID from a session manager): let through, not shown in the help.
constexpr const char *kQtOptionsWithValue[] = {
    "platform",        "platformpluginpath", "platformtheme", "plugin", "session",     "display",
    "qwindowgeometry", "geometry",           "qwindowtitle",  "title",  "qwindowicon", "icon",
    "style",           "stylesheet",         "qmljsdebugger",
};
// Qt's options that take no value; they are registered like the others, so the parser does not
// report them as unknown.
constexpr const char *kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "testability"};

// A result that prints the text and exits; its options keep their defaults.
CommandLine printing(const QString &text)
{
    CommandLine result;
    result.action = CommandLine::Action::Print;
    result.text = text;
    return result;
}

// The help's texts: Chinese sources, in English from the program's own translation (read
// here, before there is an application to install it in).
constexpr char kHelpContext[] = "qm560::CommandLine";

// Chinese returns the source text unchanged. English looks the text up in a translator made on the
// first call and kept for the program's whole life. A text with no translation, or a file that
// failed to load, falls back to the Chinese source, because translate then returns an empty
// string.
QString helpWords(const char *source, Language language)
{
    if (language == Language::English) {
        // Built once, the first time English is asked for, and never freed; a failed load still
        // returns the translator, so every later lookup gives empty text and the source is used.
        static QTranslator *const english = [] {
            auto *translator = new QTranslator;
            if (!translator->load(QStringLiteral(":/i18n/qm560_en.qm")))
                qWarning("qm560-tool: the English translation is missing");
            return translator;
        }();
        if (const QString text = english->translate(kHelpContext, source); !text.isEmpty())
            return text;
    }
    return QString::fromUtf8(source);
}

// A bad command line, told in the help's language.
CommandLine failure(const QString &message, Language language)
{
    CommandLine result;
    result.action = CommandLine::Action::Fail;
    // Two lines, each ending in a newline: the program's name, a colon and the message, then the
    // pointer to --help with the program's name filled in.
    result.text = kProgram + QStringLiteral(": ") + message + QLatin1Char('\n') +
                  helpWords(QT_TRANSLATE_NOOP("qm560::CommandLine", "详见 '%1 --help'。"), language)
                      .arg(kProgram) +
                  QLatin1Char('\n');
    return result;
}

// An unknown option as the line spells it ("-x", "--frobnicate"), without its value.
QString spelled(const QStringList &arguments, const QString &name)
{
    // Starts at 1 to skip the program's name and stops at "--", after which nothing counts as an
    // option. It drops any "=value" and compares what follows one or two dashes with the name Qt
    // reported. Example: "-x=3" with the name "x" gives "-x". When no argument matches, the result
    // is "--" plus the name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a == QLatin1String("--"))
            break;
        const QString option = a.section(QLatin1Char('='), 0, 0);
        if (option.startsWith(QLatin1Char('-')) &&
            QStringView(option).sliced(option.startsWith(QLatin1String("--")) ? 2 : 1) == name)
            return option;
    }
    return QStringLiteral("--") + name;
}

QString helpText(const QCommandLineParser &parser, Language language)
{
    // Qt's text is patched in two places and then extended, so the help keeps Qt's layout of the
    // options.
    QString text = parser.helpText();
    // Qt names the program from the running application, or not at all before there is one;
    // its headings are its own English.
    text.replace(0, text.indexOf(QLatin1Char('\n')),
                 helpWords(QT_TRANSLATE_NOOP("qm560::CommandLine", "用法：%1 [选项]"), language)
                     .arg(kProgram));
    // Only the heading spelled exactly as Qt writes it, on a line of its own, is replaced.
    text.replace(QStringLiteral("\nOptions:\n"),
                 QLatin1Char('\n') +
                     helpWords(QT_TRANSLATE_NOOP("qm560::CommandLine", "选项："), language) +
                     QLatin1Char('\n'));
    // The environment and port-order note goes after Qt's option list, in the same language.
    text +=
        helpWords(QT_TRANSLATE_NOOP(
                      "qm560::CommandLine",
                      "\n环境变量：\n"
                      "  QM560_COM<N>       串口 COMN（N 为 1 到 25）的设备，--port 指定的除外\n"
                      "\n选项和环境变量都没有指定的串口，按 qm560-tool(1) 所说的顺序对应现有的\n"
                      "串口设备。也接受 Qt 自身的选项（-style、-platform 等）。\n"),
                  language);
    return text;
}

} // namespace

// Each argument is decoded from the local 8-bit encoding, the program's name included, as
// parseCommandLine expects.
QStringList argumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// The parser of the tool's options, its help in `words`' language.
template <typename Words> void addOptions(QCommandLineParser &parser, Words words)
{
    // Words is applied to every description, so the parse's parser and the help's parser declare
    // identical option names and differ only in their texts.
    parser.setApplicationDescription(words(
        QT_TRANSLATE_NOOP("qm560::CommandLine",
                          "QM560 温湿度控制器的维护工具：经串口（MODBUS RTU）读取和设置控制器。")));
    parser.addOption({{QStringLiteral("h"), QStringLiteral("help")},
                      words(QT_TRANSLATE_NOOP("qm560::CommandLine", "显示本帮助，然后退出。"))});
    parser.addOption({{QStringLiteral("v"), QStringLiteral("version")},
                      words(QT_TRANSLATE_NOOP("qm560::CommandLine", "显示版本，然后退出。"))});
    parser.addOption(
        {QStringLiteral("port"),
         words(QT_TRANSLATE_NOOP("qm560::CommandLine",
                                 "把 DEVICE 用作串口 COMN（N 为 1 到 25），代替 "
                                 "QM560_COM<N> 指定的设备；可为几个串口分别给出。"
                                 "N=DEVICE,echo=on 表示适配器收到自己发送的字节（回波），"
                                 "N=DEVICE,echo=off 表示没有；不加时自动判断。")),
         QStringLiteral("N=DEVICE")});
    parser.addOption(
        {QStringLiteral("lang"),
         words(QT_TRANSLATE_NOOP("qm560::CommandLine", "窗口的语言：zh（中文）或 en（英文）。")),
         QStringLiteral("zh|en")});
    parser.addOption(
        {QStringLiteral("monitor"),
         words(QT_TRANSLATE_NOOP("qm560::CommandLine",
                                 "启动时打开监视窗口（通讯记录、趋势图、CSV 记录）。"))});
    parser.addOption({QStringLiteral("csv"),
                      words(QT_TRANSLATE_NOOP("qm560::CommandLine",
                                              "启动时开始把读数记录到 CSV 文件 FILE，接在 FILE "
                                              "原有的内容之后。")),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("commission"),
                      words(QT_TRANSLATE_NOOP("qm560::CommandLine",
                                              "启动时打开调试窗口（扫描、参数组、校准、线路统计）。"))});
}

CommandLine parseCommandLine(const QStringList &arguments, Language helpLanguage)
{
    QCommandLineParser parser;
    // -style fusion as Qt spells its own options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // The parse's descriptions stay as plain UTF-8 sources; they are never shown, because the help
    // is built by a second parser.
    addOptions(parser, [](const char *source) { return QString::fromUtf8(source); });
    const QString help = QStringLiteral("help");
    const QString version = QStringLiteral("version");
    const QString port = QStringLiteral("port");
    const QString language = QStringLiteral("lang");
    const QString monitor = QStringLiteral("monitor");
    const QString csv = QStringLiteral("csv");
    const QString commission = QStringLiteral("commission");

    // Each Qt option that takes a value is accepted and hidden; its value is never read here.
    for (const char *name : kQtOptionsWithValue) {
        QCommandLineOption qt(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        qt.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qt);
    }
    for (const char *name : kQtFlags) {
        QCommandLineOption qt(QString::fromLatin1(name), QString());
        qt.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qt);
    }

    // Every complaint is in the help's language, which --lang may name even in a line that fails.
    const Language shown = namedLanguage(arguments, helpLanguage);
    // The language of every complaint below, fixed before the parse, since the parse may fail.
    const auto words = [shown](const char *source) { return helpWords(source, shown); };
    // A failed parse is reported in one of four ways. An unknown option comes first; then Qt's
    // missing-value and unexpected-value texts, rewritten as translated ones; otherwise Qt's own
    // text is passed through as it stands.
    if (!parser.parse(arguments)) {
        // Only the first unknown name is reported, spelled as the user wrote it.
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return failure(words(QT_TRANSLATE_NOOP("qm560::CommandLine", "未知选项：%1"))
                               .arg(spelled(arguments, unknown.front())),
                           shown);
        // Qt tells the other faults in its own English, before any translation can be installed.
        static const QRegularExpression missing(QStringLiteral("^Missing value after '(.*)'\\.$"));
        static const QRegularExpression unexpected(
            QStringLiteral("^Unexpected value after '(.*)'\\.$"));
        // The error text is matched against Qt's English wording; a text worded differently
        // reaches the last return unchanged.
        const QString error = parser.errorText();
        if (const QRegularExpressionMatch m = missing.match(error); m.hasMatch())
            return failure(
                words(QT_TRANSLATE_NOOP("qm560::CommandLine", "%1 后面缺少值")).arg(m.captured(1)),
                shown);
        if (const QRegularExpressionMatch m = unexpected.match(error); m.hasMatch())
            return failure(
                words(QT_TRANSLATE_NOOP("qm560::CommandLine", "%1 不带值")).arg(m.captured(1)),
                shown);
        return failure(error, shown);
    }
    // Help is checked before every later check, so --help still prints even alongside a bad
    // --port.
    if (parser.isSet(help)) {
        // The help's language comes from the parsed --lang (the last one when given twice). A
        // value other than zh or en falls back to helpLanguage here instead of failing.
        const Language helpShown = languageNamed(parser.value(language)).value_or(helpLanguage);
        QCommandLineParser described; // the same options, described in that language
        addOptions(described,
                   [helpShown](const char *source) { return helpWords(source, helpShown); });
        return printing(helpText(described, helpShown));
    }
    if (parser.isSet(version))
        return printing(QStringLiteral("%1 %2\n").arg(kProgram, QStringLiteral(QM560_VERSION)));
    // Only the first stray argument is named.
    if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty())
        return failure(words(QT_TRANSLATE_NOOP("qm560::CommandLine", "多余的参数：'%1'"))
                           .arg(extra.constFirst()),
                       shown);

    // A value given twice is refused, as the same port twice is: which one was meant?
    for (const QString *once : {&language, &csv}) {
        // values has one entry per occurrence, so the same value given twice is refused as well.
        if (parser.values(*once).size() > 1)
            return failure(
                words(QT_TRANSLATE_NOOP("qm560::CommandLine", "--%1 给出了两次")).arg(*once),
                shown);
    }

    CommandLine result;
    // The device is everything after N= but a last ",echo=...".
    static const QRegularExpression portForm(
        QStringLiteral("^(\\d{1,2})=(.*?)(?:,echo=([^,]*))?$"));
    static const QMap<QString, Line::Echo> echoes{{QStringLiteral("on"), Line::Echo::On},
                                                  {QStringLiteral("off"), Line::Echo::Off},
                                                  {QStringLiteral("auto"), Line::Echo::Auto}};
    for (const QString &value : parser.values(port)) {
        const QRegularExpressionMatch m = portForm.match(value);
        // A value that does not match the form and one with an empty device both give N 0, which
        // then goes through the same range check as any other N; "03" reads as 3.
        const int n = m.hasMatch() && !m.captured(2).isEmpty() ? m.captured(1).toInt() : 0;
        if (n < PortMap::kFirstPort || n > PortMap::kLastPort)
            return failure(
                words(QT_TRANSLATE_NOOP("qm560::CommandLine",
                                        "--port '%1' 不对：应为 N=DEVICE，N 为 %2 到 %3"))
                    .arg(value)
                    .arg(PortMap::kFirstPort)
                    .arg(PortMap::kLastPort),
                shown);
        // A second --port for the same N fails, even when it names the same device.
        if (result.options.ports.contains(n))
            return failure(
                words(QT_TRANSLATE_NOOP("qm560::CommandLine", "--port %1 给出了两次")).arg(n),
                shown);
        // hasCaptured is true only when the ",echo=" part matched; its value must be exactly on,
        // off or auto, with case as written.
        if (m.hasCaptured(3)) {
            if (!echoes.contains(m.captured(3)))
                return failure(words(QT_TRANSLATE_NOOP(
                                         "qm560::CommandLine",
                                         "--port '%1' 不对：回波应为 echo=on、echo=off 或 echo=auto"))
                                   .arg(value),
                               shown);
            // Echo is stored only for the ports that name it; the others have no entry at all.
            result.options.echo.insert(n, echoes.value(m.captured(3)));
        }
        result.options.ports.insert(n, m.captured(2));
    }
    // The parsed --lang is checked here, although it already chose the messages' language;
    // namedLanguage ignores a bad value, so the error has to come from this check.
    if (parser.isSet(language)) {
        const QString value = parser.value(language);
        if (value != QLatin1String("zh") && value != QLatin1String("en"))
            return failure(
                words(QT_TRANSLATE_NOOP("qm560::CommandLine", "--lang '%1' 不对：应为 zh 或 en"))
                    .arg(value),
                shown);
        result.options.language = value;
    }
    // Flags need no checking: each is simply set or not set.
    result.options.monitor = parser.isSet(monitor);
    result.options.commission = parser.isSet(commission);
    // "--csv=" passes the parse with an empty value and is refused here.
    if (parser.isSet(csv)) {
        result.options.csv = parser.value(csv);
        if (result.options.csv.isEmpty())
            return failure(words(QT_TRANSLATE_NOOP("qm560::CommandLine", "--csv 需要文件名")),
                           shown);
    }
    return result;
}

} // namespace qm560
