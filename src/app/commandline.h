#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include "app/language.h"
#include "link/line.h"

namespace qm560 {

// What the command line of qm560-tool asks of the run.
struct ToolOptions {
    QMap<int, QString> ports; // --port N=DEVICE: port COMN is DEVICE, whatever QM560_COM<N> says
    QMap<int, Line::Echo> echo; // --port N=DEVICE,echo=on|off|auto: the adapter's echo on COMN
    QString language;         // --lang: "zh" or "en"; empty when not given
    bool monitor = false;     // --monitor: the monitor opens at start-up
    QString csv;              // --csv FILE: the monitor's CSV log starts into FILE
    bool commission = false;  // --commission: the commissioning window opens at start-up
};

struct CommandLine {
    enum class Action {
        Run,   // start the window with the options
        Print, // print the text on standard output and exit with status 0 (--help, --version)
        Fail,  // print the text on standard error and exit with kUsageError
    };
    Action action = Action::Run;
    QString text;
    ToolOptions options;
};

// Exit status of a command line that cannot be used.
constexpr int kUsageError = 2;

// The arguments with the program's name first, as main() has them. Needs no QCoreApplication,
// opens nothing and reads no environment: --help and --version answer before anything starts.
// The help is in the language that --lang names, else in `helpLanguage`.
CommandLine parseCommandLine(const QStringList &arguments,
                             Language helpLanguage = Language::English);

// main()'s arguments as text.
QStringList argumentsOf(int argc, char *argv[]);

} // namespace qm560
