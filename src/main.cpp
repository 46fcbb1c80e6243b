/*
 * Parses the command line before any Qt object exists, so help, version and usage errors print and
 * exit without a display. After that it refuses to start when no display is configured. Otherwise
 * it builds the application and its translations, then one line shared by the main window, the
 * monitor and the commissioning window. The commissioning window's traffic signals are connected
 * into the monitor. All of these are locals of main and live until the event loop returns.
 */
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "app/application.h"
#include "app/commandline.h"
#include "app/language.h"
#include "app/quitonsignals.h"
#include "commission_ui/commission.h"
#include "link/line.h"
#include "monitor/filechooser.h"
#include "monitor/monitor.h"
#include "serial/portmap.h"
#include "ui/dialogs.h"
#include "ui/frmmain.h"

namespace {

// Without a display Qt would abort with a platform-plugin error that tells an operator little.
bool displayMissing()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // QT_QPA_PLATFORM set to anything, offscreen included, counts as a display.
    return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
           qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
#else
    return false;
#endif
}

} // namespace

int main(int argc, char *argv[])
{
    // Before anything else: --help and --version need no display, open no port, search nothing.
    const qm560::CommandLine commandLine = qm560::parseCommandLine(
        qm560::argumentsOf(argc, argv), qm560::languageFromEnvironment());
    switch (commandLine.action) {
    case qm560::CommandLine::Action::Print:
        // Print output goes to stdout in the local encoding and exits with success.
        std::fputs(commandLine.text.toLocal8Bit().constData(), stdout);
        return EXIT_SUCCESS;
    case qm560::CommandLine::Action::Fail:
        std::fputs(commandLine.text.toLocal8Bit().constData(), stderr);
        // Fail output goes to stderr with the program's usage-error status.
        return qm560::kUsageError;
    case qm560::CommandLine::Action::Run:
        break;
    }
    if (displayMissing()) {
        std::fputs("qm560-tool: this is a desktop program and needs a display (DISPLAY is not "
                   "set).\nRun it in a desktop session, under xvfb-run, or with "
                   "QT_QPA_PLATFORM=offscreen.\n",
                   stderr);
        return EXIT_FAILURE;
    }
    const auto app = qm560::makeApplication(argc, argv);
    // A language named on the command line wins; an unknown name or none falls back to the
    // environment's.
    qm560::installTranslations(*app, qm560::languageNamed(commandLine.options.language)
                                         .value_or(qm560::languageFromEnvironment()));
    const qm560::QuitOnSignals quitOnSignals;
    qm560::SystemDialogs dialogs;
    // The one line of the window, the monitor and the commissioning window.
    const std::unique_ptr<qm560::Line> line = qm560::makeLine();
    // The echo option is set on the port map before the window takes it over by move.
    qm560::PortMap ports = qm560::PortMap::fromSystem(commandLine.options.ports);
    ports.setEcho(commandLine.options.echo);
    qm560::frmMain window(*line, std::move(ports), dialogs);
    window.show();
    qm560::SystemFileChooser files;
    qm560::Monitor monitor(window, dialogs, files);
    // Opened only after the window is shown, since the monitor is built on it.
    if (commandLine.options.monitor)
        monitor.open();
    if (!commandLine.options.csv.isEmpty())
        monitor.startCsv(commandLine.options.csv);
    qm560::Commission commission(window, dialogs, files);
    // Connected before commission.open(), so the monitor hears the commissioning window's traffic
    // from its first exchange.
    QObject::connect(&commission, &qm560::Commission::engineTraffic, &monitor,
                     &qm560::Monitor::takeCommissioning);
    QObject::connect(&commission, &qm560::Commission::listenTraffic, &monitor,
                     &qm560::Monitor::takeListened);
    if (commandLine.options.commission)
        commission.open();
    // Locals are destroyed in reverse order after the loop returns, so the line outlives the
    // window, the monitor and the commissioning window.
    return app->exec();
}
