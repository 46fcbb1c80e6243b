#include <QApplication>

#include "serial/portmap.h"
#include "ui/dialogs.h"
#include "ui/frmmain.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    qm560::SystemDialogs dialogs;
    qm560::frmMain window(qm560::PortMap::fromSystem(), dialogs);
    window.show();
    return app.exec();
}
