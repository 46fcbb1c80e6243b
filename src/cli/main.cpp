#include <QCoreApplication>
#include <QGuiApplication>

#include <cstring>
#include <memory>

#include "cli/cli.h"
#include "eventloop.h"

int main(int argc, char *argv[])
{
    // Qt's own event loop, as the window's: fewer system calls a turn than GLib's.
    qm560::chooseEventLoop();
    // A record's PDF needs fonts, which come with a QGuiApplication; on a platform that
    // needs no display.
    bool painting = false;
    for (int i = 1; i < argc; ++i)
        painting = painting || std::strcmp(argv[i], "--record") == 0 ||
                   std::strncmp(argv[i], "--record=", 9) == 0;
    std::unique_ptr<QCoreApplication> app;
    if (painting) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("qm560-cli"));
    return qm560::runCli(QCoreApplication::arguments().mid(1));
}
