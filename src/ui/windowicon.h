#pragma once

#include <QIcon>

namespace qm560 {

// The window's icon: a thermometer over a droplet.
QIcon makeWindowIcon();

} // namespace qm560
