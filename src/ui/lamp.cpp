/*
 * Draws the link lamp as three stacked labels, each holding a shaded disc, and brings the label of
 * the current colour to the front at once or, while the FrameHold is held, when it emits released.
 * show and replyCame stamp times from a replaceable millisecond clock. description reads that
 * clock again to say how long yellow has waited and how long ago a reply came. The labels' tooltip
 * events are caught in eventFilter so the text is built at the moment of hovering. Accessibility
 * clients get one graphic named by colour, and show tells them when the colour changes.
 */
#include "ui/lamp.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRadialGradient>
#include <QToolTip>

#include <algorithm>
#include <utility>

#include "ui/framehold.h"
#include "ui/look.h"

namespace qm560 {

namespace {

// A 16 x 16 disc of the given colour with a white highlight.
QPixmap discPixmap(const QColor &colour, bool highlight)
{
    // Filled transparent so the corners outside the disc show whatever lies behind the label.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Centred at (6, 6), up and left of the disc's centre (8, 8), so the light side faces the top
    // left and the rim darkens.
    QRadialGradient shade(QPointF(6, 6), 9);
    shade.setColorAt(0, colour.lighter(150));
    shade.setColorAt(1, colour.darker(130));
    p.setPen(QPen(colour.darker(180), 1));
    p.setBrush(shade);
    // Kept 1 pixel in from each edge so the 1-pixel antialiased outline is not clipped.
    p.drawEllipse(QRectF(1, 1, 14, 14));
    if (highlight) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 220));
        p.drawEllipse(QRectF(4, 3.5, 4, 3));
    }
    return pixmap;
}

qint64 monotonicMs()
{
    // A function-local static is started once, on the first call, so the clock counts from then
    // and only goes forward.
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

// Seconds with one decimal: "1.2".
QString seconds(qint64 ms)
{
    // Negative spans show as zero, and one decimal is kept: 1234 ms gives "1.2", -50 ms gives
    // "0.0".
    return QString::number(std::max<qint64>(ms, 0) / 1000.0, 'f', 1);
}

// What accessibility clients read of the lamp: one picture named by the colour it shows,
// described as its tooltip describes it. The three stacked pictures are not children of their
// own: only one of them is seen.
class LampAccessible : public QAccessibleWidget {
public:
    explicit LampAccessible(Lamp *lamp) : QAccessibleWidget(lamp, QAccessible::Graphic) {}

    // Qt asks each installed factory about each object; returning null for anything other than a
    // Lamp leaves it to the other factories.
    static QAccessibleInterface *create(const QString &className, QObject *object)
    {
        if (className != QLatin1String(Lamp::staticMetaObject.className()))
            return nullptr;
        auto *lamp = qobject_cast<Lamp *>(object);
        return lamp ? new LampAccessible(lamp) : nullptr;
    }

    QString text(QAccessible::Text t) const override
    {
        const Lamp *lamp = static_cast<const Lamp *>(widget());
        switch (t) {
        case QAccessible::Name:
            switch (lamp->colour()) {
            case LampColour::Red:
                return Lamp::tr("红色");
            case LampColour::Yellow:
                return Lamp::tr("黄色");
            case LampColour::Green:
                return Lamp::tr("绿色");
            }
            // Reached only for a value outside the three enumerators.
            return QString();
        case QAccessible::Description:
            return lamp->description();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    // Reporting no children keeps the three labels from being read as three pictures.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
};

} // namespace

Lamp::Lamp(FrameHold &hold, QWidget *parent) : QWidget(parent), m_hold(hold)
{
    // Accessibility clients get this control's own interface.
    [[maybe_unused]] static const bool accessible =
        (QAccessible::installFactory(&LampAccessible::create), true);
    setObjectName(QStringLiteral("Picture2"));
    const QString tip = tr("数据采集通讯状态指示");
    struct Picture {
        LampColour colour;
        const char *name;
        int width;
        QColor paint;
        bool highlight;
    };
    // Made bottom first: the red picture is on top at start-up.
    for (const Picture &p : {Picture{LampColour::Green, "imgConnected", 16, look::lampGreen(), false},
                             Picture{LampColour::Yellow, "ImgYellow", 16, look::lampYellow(), false},
                             Picture{LampColour::Red, "imgNotConnected", 15, look::lampRed(), true}}) {
        auto *img = new QLabel(this);
        img->setObjectName(QString::fromLatin1(p.name));
        img->setGeometry(24, 0, p.width, 16); // 360 twips in, 240 high
        img->setFixedSize(p.width, 16);
        img->setPixmap(discPixmap(p.paint, p.highlight));
        // Scaling squeezes the 16-pixel disc into the red label's 15-pixel width rather than
        // clipping it.
        img->setScaledContents(true);
        img->setToolTip(tip);
        img->installEventFilter(this); // the tooltip shown says what the colour stands for
        // Stored by the enum's value, the index picture() later uses.
        m_pictures[index(p.colour)] = img;
    }
    // Must be set before m_shownAt reads it, so the first shown colour counts from construction.
    m_clock = &monotonicMs;
    m_shownAt = m_clock();
    // When the hold ends, only the colour last passed to show is raised, however many came during
    // the hold.
    connect(&m_hold, &FrameHold::released, this, &Lamp::raiseShown);
}

void Lamp::show(LampColour colour)
{
    // Keeps the old colour so accessibility is told only of a real change.
    const LampColour before = std::exchange(m_colour, colour);
    // Reset even when the colour repeats, so yellow's wait counts from the latest show.
    m_shownAt = m_clock();
    // While held, raising waits for the released signal.
    if (!m_hold.held())
        raiseShown();
    if (QAccessible::isActive() && colour != before) {
        QAccessibleEvent named(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
        QAccessibleEvent described(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&described);
    }
}

void Lamp::setClock(Clock clock)
{
    // An empty function would throw when called, so it falls back to the system clock.
    m_clock = clock ? std::move(clock) : Clock(&monotonicMs);
}

void Lamp::replyCame()
{
    m_replyAt = m_clock();
}

QString Lamp::description() const
{
    // Read once so both spans are measured to the same instant.
    const qint64 now = m_clock();
    QString colour;
    switch (m_colour) {
    case LampColour::Red:
        colour = tr("未连接");
        break;
    case LampColour::Yellow:
        // Shown at 1000 ms and read at 3200 ms, the wait reads 2.2 seconds.
        colour = tr("等待应答 %1 秒").arg(seconds(now - m_shownAt));
        break;
    case LampColour::Green:
        colour = tr("已连接");
        break;
    }
    const QString reply =
        m_replyAt ? tr("上次应答 %1 秒前").arg(seconds(now - *m_replyAt)) : tr("尚无应答");
    // The title is the shared tooltip set on every label.
    return picture(m_colour)->toolTip() + QLatin1Char('\n') + tr("%1；%2").arg(colour, reply);
}

bool Lamp::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ToolTip && watched->isWidgetType()) {
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), description(),
                           static_cast<QWidget *>(watched));
        // Consumed so Qt does not also show the label's plain tooltip.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Qt leaves a picture that is already on top alone: green after green repaints nothing.
void Lamp::raiseShown() { picture(m_colour)->raise(); }

} // namespace qm560
