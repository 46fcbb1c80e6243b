#include "app/commandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QRegularExpression>

#include "qm560_version.h"
#include "serial/portmap.h"

namespace qm560 {

namespace {

const QString kProgram = QStringLiteral("qm560-tool");

// Options that QApplication takes from the command line itself (-style fusion, -platform
// offscreen, -session ID from a session manager): let through, not shown in the help.
constexpr const char *kQtOptionsWithValue[] = {
    "platform",        "platformpluginpath", "platformtheme", "plugin", "session",     "display",
    "qwindowgeometry", "geometry",           "qwindowtitle",  "title",  "qwindowicon", "icon",
    "style",           "stylesheet",         "qmljsdebugger",
};
constexpr const char *kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "testability"};

CommandLine failure(const QString &message)
{
    CommandLine result;
    result.action = CommandLine::Action::Fail;
    result.text =
        QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(kProgram, message);
    return result;
}

CommandLine printing(const QString &text)
{
    CommandLine result;
    result.action = CommandLine::Action::Print;
    result.text = text;
    return result;
}

QString helpText(const QCommandLineParser &parser)
{
    QString text = parser.helpText();
    // Qt names the program from the running application, or not at all before there is one.
    text.replace(0, text.indexOf(QLatin1Char('\n')),
                 QStringLiteral("Usage: %1 [options]").arg(kProgram));
    text += QStringLiteral(
        "\nEnvironment:\n"
        "  QM560_COM<N>       the device of port COMN (N from 1 to 25) unless --port names one\n"
        "\nThe ports that no option or variable names go to the serial devices present, in\n"
        "the order that qm560-tool(1) gives. Qt's own options (-style, -platform, ...) are\n"
        "taken as well.\n");
    return text;
}

} // namespace

QStringList argumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Service tool for the QM560 temperature and humidity controller: reads and\n"
                       "configures it over a serial line (MODBUS RTU)."));
    // -style fusion as Qt spells its own options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);

    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("Use DEVICE as port COMN (N from 1 to 25), in place of what QM560_COM<N> "
                       "names; may be given for several ports."),
        QStringLiteral("N=DEVICE"));
    const QCommandLineOption language(
        QStringLiteral("lang"),
        QStringLiteral("Language of the window: zh (Chinese) or en (English)."),
        QStringLiteral("zh|en"));
    const QCommandLineOption monitor(
        QStringLiteral("monitor"),
        QStringLiteral("Open the monitor (traffic log, trend, CSV log) at start-up."));
    const QCommandLineOption csv(
        QStringLiteral("csv"),
        QStringLiteral("Start the monitor's CSV log of readings into FILE at start-up, appending "
                       "to what FILE holds."),
        QStringLiteral("FILE"));
    const QCommandLineOption commission(
        QStringLiteral("commission"),
        QStringLiteral("Open the commissioning window (scan, parameter sets, calibration, line "
                       "statistics) at start-up."));
    for (const QCommandLineOption &option : {help, version, port, language, monitor, csv, commission})
        parser.addOption(option);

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

    if (!parser.parse(arguments))
        return failure(parser.errorText());
    if (parser.isSet(help))
        return printing(helpText(parser));
    if (parser.isSet(version))
        return printing(QStringLiteral("%1 %2\n").arg(kProgram, QStringLiteral(QM560_VERSION)));
    if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty())
        return failure(QStringLiteral("unexpected argument '%1'").arg(extra.constFirst()));

    CommandLine result;
    static const QRegularExpression portForm(QStringLiteral("^(\\d{1,2})=(.+)$"));
    for (const QString &value : parser.values(port)) {
        const QRegularExpressionMatch m = portForm.match(value);
        const int n = m.hasMatch() ? m.captured(1).toInt() : 0;
        if (n < PortMap::kFirstPort || n > PortMap::kLastPort)
            return failure(QStringLiteral("bad --port '%1': give N=DEVICE with N from %2 to %3")
                               .arg(value)
                               .arg(PortMap::kFirstPort)
                               .arg(PortMap::kLastPort));
        if (result.options.ports.contains(n))
            return failure(QStringLiteral("--port %1 given twice").arg(n));
        result.options.ports.insert(n, m.captured(2));
    }
    if (parser.isSet(language)) {
        const QString value = parser.value(language);
        if (value != QLatin1String("zh") && value != QLatin1String("en"))
            return failure(QStringLiteral("bad --lang '%1': give zh or en").arg(value));
        result.options.language = value;
    }
    result.options.monitor = parser.isSet(monitor);
    result.options.commission = parser.isSet(commission);
    if (parser.isSet(csv)) {
        result.options.csv = parser.value(csv);
        if (result.options.csv.isEmpty())
            return failure(QStringLiteral("--csv needs a file name"));
    }
    return result;
}

} // namespace qm560
