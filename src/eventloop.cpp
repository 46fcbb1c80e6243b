/*
 * Sets QT_NO_GLIB to 1, but only when the environment leaves it unset.
 */
#include "eventloop.h"

#include <QByteArray>
#include <QtGlobal>

namespace qm560 {

void chooseEventLoop()
{
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", QByteArrayLiteral("1"));
}

} // namespace qm560
