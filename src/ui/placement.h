#pragma once

#include <QRect>
#include <QSize>

#include <vector>

class QWidget;

namespace qm560 {

// Where a window opens beside the main window, all in frame coordinates of one screen.
struct PlacementInput {
    QRect main;                // the main window's frame
    QRect buttons;             // the part of it that holds its buttons: kept clear if there is room
    std::vector<QRect> others; // windows already open, which the new one avoids too
    QSize frame;               // the new window's frame size, and the least it can take
    QSize minimum;
    QRect available; // the screen less its panels
};

struct Placement {
    QRect main;   // where the main window goes (moved to the screen's left edge for room)
    QRect window; // where the new window goes
    bool operator==(const Placement &) const = default;
};

// Side by side where the screen allows: the new window beside the main window and the others,
// narrowed to the room down to its minimum; the main window moved to the screen's left edge if
// that makes the room. Where nothing fits, the place that overlaps the main window and the
// others least, never over the main window's buttons while another place keeps them clear.
Placement placeWindow(const PlacementInput &input);

// Places a window the first time it opens, beside `main` and the other windows open on the
// main window's screen; moves `main` where the placement says.
void placeWindowBeside(QWidget &window, QWidget &main);

} // namespace qm560
