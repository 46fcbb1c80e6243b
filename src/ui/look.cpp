/*
 * Holds the tool's colours and fonts: a fixed light palette and a named font for the main window,
 * fixed colours for its captions, lamp discs and icon, and, for the other windows, colours chosen
 * from the palette they are given. The palette-dependent functions choose through pick, which asks
 * isDark. isDark compares the relative luminance of the palette's base and text, computed with
 * sRGB linearisation and the Rec. 709 weights. contrast divides the same luminances into the
 * accessibility contrast ratio.
 */
#include "ui/look.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontDatabase>
#include <QWidget>

#include <cmath>

namespace qm560::look {

namespace {

double channel(double c)
{
    c /= 255.0;
    // Scales to 0 to 1 and undoes the sRGB gamma: 0 gives 0, 255 gives 1.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &c)
{
    // The weights add up to 1, so white is 1 and black is 0.
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// One of two colours by the palette's darkness: the first for a light one.
QColor pick(const QPalette &palette, QColor light, QColor dark)
{
    return isDark(palette) ? dark : light;
}

} // namespace

QPalette mainWindowPalette()
{
    // A light desktop's palette, the same on every desktop.
    const QColor window(240, 240, 240);
    // In the constructor's order: window text, button, light, dark, mid, text, bright text, base,
    // window; buttons share the window's 240 grey and boxes are white.
    QPalette p(Qt::black, window, Qt::white, QColor(160, 160, 160), QColor(160, 160, 160),
               Qt::black, Qt::white, Qt::white, window);
    p.setColor(QPalette::Midlight, QColor(227, 227, 227)); // the 3D light of the window's fill
    p.setColor(QPalette::Shadow, QColor(105, 105, 105));
    p.setColor(QPalette::AlternateBase, QColor(245, 245, 245));
    p.setColor(QPalette::Highlight, QColor(0, 120, 215));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0, 0, 255));
    p.setColor(QPalette::LinkVisited, QColor(128, 0, 128));
    p.setColor(QPalette::ToolTipBase, QColor(255, 255, 220));
    p.setColor(QPalette::ToolTipText, Qt::black);
    p.setColor(QPalette::PlaceholderText, QColor(110, 110, 110));
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(120, 120, 120));
    // A disabled box takes the window's fill and looks flat.
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    return p;
}

QFont mainWindowFont()
{
    // If the family is not installed, Qt substitutes the closest face it finds.
    QFont base(QStringLiteral("WenQuanYi Micro Hei"));
    base.setPointSizeF(8);
    return base;
}

void useMainWindowLook(QWidget *window)
{
    // Set on the window, both pass down to its children; a list's popup is a window of its own and
    // needs shareLookWithPopups.
    window->setPalette(mainWindowPalette());
    window->setFont(mainWindowFont());
}

void shareLookWithPopups(QWidget *window)
{
    // A list's popup is a window of its own: it takes the desktop's palette unless given this.
    for (QComboBox *list : window->findChildren<QComboBox *>())
        list->view()->window()->setPalette(window->palette());
}

QColor frameFill()
{
    return {224, 224, 224};
}
QColor captionText()
{
    return Qt::black;
}
QColor hintText()
{
    return {255, 0, 0};
}
QColor linkText()
{
    return {0, 0, 255};
}

QFont namedFont(const char *family, double points, bool underline)
{
    QFont f(QString::fromLatin1(family));
    f.setPointSizeF(points);
    f.setUnderline(underline);
    return f;
}

QFont monospacedCaptionFont()
{
    // No underline, by namedFont's default.
    return namedFont("WenQuanYi Micro Hei Mono", 9);
}

QColor typedTint(const QPalette &palette)
{
    return pick(palette, QColor(255, 244, 196), QColor(92, 76, 20));
}

QColor lampGreen()
{
    return {0, 200, 0};
}
QColor lampYellow()
{
    return {255, 210, 0};
}
QColor lampRed()
{
    return {230, 0, 0};
}
QColor iconOutline()
{
    return {60, 60, 60};
}
QColor iconRed()
{
    return {220, 30, 30};
}
QColor iconBlue()
{
    return {30, 120, 220};
}

QFont fixedFont()
{
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

QColor faultText(const QPalette &palette)
{
    return pick(palette, QColor(190, 0, 0), QColor(255, 120, 110));
}

QColor trafficMark(const QPalette &palette)
{
    return pick(palette, QColor(0xC0, 0x00, 0x00), QColor(255, 110, 100));
}

QColor plotFill(const QPalette &palette)
{
    return palette.color(QPalette::Base);
}

QColor plotGrid(const QPalette &palette)
{
    // A step from the fill towards the text, faint enough to stay behind the curves.
    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    // A 12 percent step with integer arithmetic: a white base and black text give 255 - 3060/100 =
    // 225.
    const auto mix = [](int a, int b) { return a + (b - a) * 12 / 100; };
    return {mix(base.red(), text.red()), mix(base.green(), text.green()),
            mix(base.blue(), text.blue())};
}

QColor plotText(const QPalette &palette)
{
    return palette.color(QPalette::Text);
}

QColor plotBorder(const QPalette &palette)
{
    return palette.color(QPalette::Mid);
}

QColor curveColour(const QPalette &palette, int pane)
{
    // Pane 0 gets the first pair of colours and any other pane the second; relayColour splits its
    // relays the same way.
    return pane == 0 ? pick(palette, QColor(200, 30, 30), QColor(255, 110, 100))
                     : pick(palette, QColor(30, 70, 200), QColor(110, 160, 255));
}

QColor limitColour(const QPalette &palette, int pane)
{
    return pane == 0 ? pick(palette, QColor(130, 0, 60), QColor(240, 120, 180))
                     : pick(palette, QColor(0, 110, 140), QColor(70, 200, 230));
}

QColor relayColour(const QPalette &palette, int relay)
{
    return relay == 0 ? pick(palette, QColor(210, 120, 0), QColor(255, 170, 60))
                      : pick(palette, QColor(0, 140, 60), QColor(80, 210, 120));
}

QColor outageFill(const QPalette &palette)
{
    QColor grey = pick(palette, QColor(128, 128, 128), QColor(160, 160, 160));
    // Alpha 70 of 255 lets the curves show through the outage band.
    grey.setAlpha(70);
    return grey;
}

bool isDark(const QPalette &palette)
{
    // White base and black text compare 1 < 0, false, so the palette is light.
    return luminance(palette.color(QPalette::Base)) < luminance(palette.color(QPalette::Text));
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    // Ranges from 1 for equal colours to 21 for white against black: 1.05 / 0.05.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace qm560::look
