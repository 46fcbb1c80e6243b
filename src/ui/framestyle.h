#pragma once

#include <QProxyStyle>

namespace qm560 {

// The window's style for its frames: the frame drawn as a line, its inside left to the
// frame's own background. Styles such as Fusion shade a group box's inside, and every
// label on the frame's light grey would then show as a rectangle of its own.
class FrameStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
};

} // namespace qm560
