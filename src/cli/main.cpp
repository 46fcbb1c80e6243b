#include <QCoreApplication>

#include "cli/cli.h"
#include "eventloop.h"

int main(int argc, char *argv[])
{
    // Qt's own event loop, as the window's: fewer system calls a turn than GLib's.
    qm560::chooseEventLoop();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qm560-cli"));
    return qm560::runCli(QCoreApplication::arguments().mid(1));
}
