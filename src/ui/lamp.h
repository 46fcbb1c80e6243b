#pragma once

#include <QColor>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QLabel;

namespace qm560 {

class FrameHold;

enum class LampColour { Red, Yellow, Green };

// The link lamp: a borderless picture box with three pictures stacked in one place,
// imgNotConnected (red), ImgYellow (yellow) and imgConnected (green); showing a colour
// brings its picture to the front. While the window's frame is held, the picture is raised
// when the hold ends: a poll answered within the hold goes from green to green without
// showing yellow. Accessibility clients read the lamp as one picture named by its colour.
//
// The tooltip and the accessible description say in words what the colour stands for and
// how long ago the last reply came, as they are at the moment they are read.
class Lamp : public QWidget {
    Q_OBJECT
public:
    Lamp(FrameHold &hold, QWidget *parent);

    // The colour last shown, whether or not its picture is on top yet.
    LampColour colour() const { return m_colour; }
    using QWidget::show;
    void show(LampColour colour);

    // A reply came in now.
    void replyCame();

    // The tooltip's title, then a line on what the colour stands for now ("等待应答 1.2 秒")
    // and on the last reply.
    QString description() const;

    // Milliseconds on a clock that never goes back: the system's, or for tests one of their
    // own (an empty one puts the system's back).
    using Clock = std::function<qint64()>;
    void setClock(Clock clock);

    QLabel *picture(LampColour colour) const { return m_pictures[index(colour)]; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static int index(LampColour colour) { return static_cast<int>(colour); }
    void raiseShown();

    FrameHold &m_hold;
    std::array<QLabel *, 3> m_pictures{};
    LampColour m_colour = LampColour::Red;
    Clock m_clock;
    qint64 m_shownAt = 0;            // when the colour was last shown
    std::optional<qint64> m_replyAt; // when the last reply came
};

} // namespace qm560
