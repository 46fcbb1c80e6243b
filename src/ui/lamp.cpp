#include "ui/lamp.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRadialGradient>

#include "ui/framehold.h"

namespace qm560 {

namespace {

// A 16 x 16 disc of the given colour with a white highlight.
QPixmap discPixmap(const QColor &colour, bool highlight)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient shade(QPointF(6, 6), 9);
    shade.setColorAt(0, colour.lighter(150));
    shade.setColorAt(1, colour.darker(130));
    p.setPen(QPen(colour.darker(180), 1));
    p.setBrush(shade);
    p.drawEllipse(QRectF(1, 1, 14, 14));
    if (highlight) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 220));
        p.drawEllipse(QRectF(4, 3.5, 4, 3));
    }
    return pixmap;
}

} // namespace

Lamp::Lamp(FrameHold &hold, QWidget *parent) : QWidget(parent), m_hold(hold)
{
    setObjectName(QStringLiteral("Picture2"));
    const QString tip = QString::fromUtf8("数据采集通讯状态指示");
    struct Picture {
        LampColour colour;
        const char *name;
        int width;
        QColor paint;
        bool highlight;
    };
    // Made bottom first: the red picture is on top at start-up.
    for (const Picture &p : {Picture{LampColour::Green, "imgConnected", 16, QColor(0, 200, 0), false},
                             Picture{LampColour::Yellow, "ImgYellow", 16, QColor(255, 210, 0), false},
                             Picture{LampColour::Red, "imgNotConnected", 15, QColor(230, 0, 0), true}}) {
        auto *img = new QLabel(this);
        img->setObjectName(QString::fromLatin1(p.name));
        img->setGeometry(24, 0, p.width, 16); // 360 twips in, 240 high
        img->setFixedSize(p.width, 16);
        img->setPixmap(discPixmap(p.paint, p.highlight));
        img->setScaledContents(true);
        img->setToolTip(tip);
        m_pictures[index(p.colour)] = img;
    }
    connect(&m_hold, &FrameHold::released, this, &Lamp::raiseShown);
}

void Lamp::show(LampColour colour)
{
    m_colour = colour;
    if (!m_hold.held())
        raiseShown();
}

// Qt leaves a picture that is already on top alone: green after green repaints nothing.
void Lamp::raiseShown() { picture(m_colour)->raise(); }

} // namespace qm560
