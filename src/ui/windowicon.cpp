/*
 * Builds the window's icon by drawing one picture designed on a 32-unit square, a thermometer and
 * a droplet, into pixmaps of 16, 32 and 48 pixels, all added to one QIcon so the platform picks
 * the size it needs.
 */
#include "ui/windowicon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "ui/look.h"

namespace qm560 {

QIcon makeWindowIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // The design's 32 units fill the pixmap: at 16 pixels the scale is 0.5, so the droplet's
        // tip (23,8) lands at (11.5,4).
        p.scale(size / 32.0, size / 32.0);
        // Thermometer.
        p.setPen(QPen(look::iconOutline(), 1.5));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(7, 3, 6, 19), 3, 3);
        p.setBrush(look::iconRed());
        p.drawEllipse(QRectF(5, 19, 10, 10));
        p.setPen(Qt::NoPen);
        // The red column runs from the bulb up the tube, drawn without a pen so it has no outline.
        p.drawRect(QRectF(9, 9, 2, 12));
        // Droplet.
        QPainterPath drop;
        drop.moveTo(23, 8);
        drop.cubicTo(27, 15, 30, 19, 30, 22);
        // From angle 0 to -180 sweeps clockwise round the lower half of the circle centred at
        // (23,22) with radius 7, from (30,22) to (16,22).
        drop.arcTo(QRectF(16, 15, 14, 14), 0, -180);
        drop.cubicTo(16, 19, 19, 15, 23, 8);
        p.setBrush(look::iconBlue());
        p.drawPath(drop);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace qm560
