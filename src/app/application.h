#pragma once

#include <QApplication>

#include <memory>

namespace qm560 {

// The tool's QApplication, on Qt's own event loop (chooseEventLoop). Qt reads QT_NO_GLIB only
// while the application is made, so the tool's own setting of it is taken back at once: the
// programs the tool starts (the browser of the product link) inherit the environment as the
// user had it. A QT_NO_GLIB that the user set stays as it was.
std::unique_ptr<QApplication> makeApplication(int &argc, char **argv);

} // namespace qm560
