#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "serial/portmap.h"
#include "ui/dialogs.h"
#include "eventloop.h"
#include "ui/frmmain.h"

namespace {

// Without a display Qt would abort with a platform-plugin error that tells an operator little.
bool displayMissing()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
           qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
#else
    return false;
#endif
}

} // namespace

int main(int argc, char *argv[])
{
    if (displayMissing()) {
        std::fputs("qm560-tool: this is a desktop program and needs a display (DISPLAY is not "
                   "set).\nRun it in a desktop session, under xvfb-run, or with "
                   "QT_QPA_PLATFORM=offscreen.\n",
                   stderr);
        return EXIT_FAILURE;
    }
    qm560::chooseEventLoop();
    QApplication app(argc, argv);
    qm560::SystemDialogs dialogs;
    qm560::frmMain window(qm560::PortMap::fromSystem(), dialogs);
    window.show();
    return app.exec();
}
