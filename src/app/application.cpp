/*
 * Builds the QApplication on the loop chooseEventLoop picks, then unsets QT_NO_GLIB unless the
 * user had set it.
 */
#include "app/application.h"

#include "eventloop.h"

namespace qm560 {

std::unique_ptr<QApplication> makeApplication(int &argc, char **argv)
{
    const bool usersOwn = qEnvironmentVariableIsSet("QT_NO_GLIB");
    chooseEventLoop();
    auto app = std::make_unique<QApplication>(argc, argv);
    if (!usersOwn)
        qunsetenv("QT_NO_GLIB");
    return app;
}

} // namespace qm560
