/*
 * Draws a group box's frame as an etched outline and hands every other primitive to the base
 * style, so the box's inside is left unshaded.
 */
#include "ui/framestyle.h"

#include <QPainter>
#include <QStyleOption>

namespace qm560 {

void FrameStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                               QPainter *painter, const QWidget *widget) const
{
    if (element != PE_FrameGroupBox)
        return QProxyStyle::drawPrimitive(element, option, painter, widget);
    // An etched line: dark, with a light one inside it.
    const QRect r = option->rect.adjusted(0, 0, -1, -1);
    painter->save();
    painter->setPen(option->palette.color(QPalette::Mid));
    painter->drawRect(r.adjusted(0, 0, -1, -1));
    painter->setPen(option->palette.color(QPalette::Light));
    // The light outline is the dark one moved one pixel right and down, which gives each line its
    // etched edge.
    painter->drawRect(r.adjusted(1, 1, 0, 0));
    painter->restore();
}

} // namespace qm560
