#pragma once

#include <QColor>
#include <QWidget>

#include <array>

class QLabel;

namespace qm560 {

class FrameHold;

enum class LampColour { Red, Yellow, Green };

// The link lamp: a borderless picture box with three pictures stacked in one place,
// imgNotConnected (red), ImgYellow (yellow) and imgConnected (green); showing a colour
// brings its picture to the front. While the window's frame is held, the picture is raised
// when the hold ends: a poll answered within the hold goes from green to green without
// showing yellow. Accessibility clients read the lamp as one picture named by its colour.
class Lamp : public QWidget {
    Q_OBJECT
public:
    Lamp(FrameHold &hold, QWidget *parent);

    // The colour last shown, whether or not its picture is on top yet.
    LampColour colour() const { return m_colour; }
    using QWidget::show;
    void show(LampColour colour);

    QLabel *picture(LampColour colour) const { return m_pictures[index(colour)]; }

private:
    static int index(LampColour colour) { return static_cast<int>(colour); }
    void raiseShown();

    FrameHold &m_hold;
    std::array<QLabel *, 3> m_pictures{};
    LampColour m_colour = LampColour::Red;
};

} // namespace qm560
