#include <QCoreApplication>

#include "cli/cli.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qm560-cli"));
    return qm560::runCli(QCoreApplication::arguments().mid(1));
}
