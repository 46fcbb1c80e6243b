#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace qm560 {

// A 16 x 16 disc of the given colour with a white highlight, for the link lamp.
QPixmap lampPixmap(const QColor &colour, bool highlight);

// The window's icon: a thermometer over a droplet.
QIcon makeWindowIcon();

} // namespace qm560
