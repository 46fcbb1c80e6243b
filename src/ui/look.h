#pragma once

// The tool's colours and fonts, in one place. The main window keeps its own light look
// whatever the desktop's theme; the other windows follow the desktop's palette, and what they
// draw by hand takes its colours from that palette so that it reads on light and dark alike.

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

namespace qm560::look {

// ---- The main window ----

// The main window's palette, set whole: every caption, box and button dark on light.
QPalette mainWindowPalette();
// Its font: small enough that every caption fits its box.
QFont mainWindowFont();
// Gives a main window its palette and font, its children's popups (the lists') included.
void useMainWindowLook(QWidget *window);
// Makes the lists' popups of an already built window take its palette.
void shareLookWithPopups(QWidget *window);

// The frames', labels' and lamp's fill: light grey.
QColor frameFill();
// Captions and value text: black.
QColor captionText();
// The hints beside the table and the download caption: red.
QColor hintText();
// The product page's link: blue.
QColor linkText();
// A named face at a size, as the table's hints and the link have it.
QFont namedFont(const char *family, double points, bool underline = false);
// The monospaced face of the address change's caption.
QFont monospacedCaptionFont();

// A value box that holds typed text not yet written: its base tinted.
QColor typedTint(const QPalette &palette);

// The lamp's discs and the window icon's pictures.
QColor lampGreen();
QColor lampYellow();
QColor lampRed();
QColor iconOutline();
QColor iconRed();
QColor iconBlue();

// ---- The windows that follow the desktop ----

// The traffic log's face: the desktop's fixed-width one.
QFont fixedFont();

// Text that reports a fault or a refusal: red, readable on the palette's base.
QColor faultText(const QPalette &palette);
// A mark in the traffic view (a frame of interest).
QColor trafficMark(const QPalette &palette);

// The trend: the plot's fill, its grid, its axis text and border, the curves (temperature,
// humidity), the limits and bands of each pane, the relays, and the band of an outage.
QColor plotFill(const QPalette &palette);
QColor plotGrid(const QPalette &palette);
QColor plotText(const QPalette &palette);
QColor plotBorder(const QPalette &palette);
QColor curveColour(const QPalette &palette, int pane);
QColor limitColour(const QPalette &palette, int pane);
QColor relayColour(const QPalette &palette, int relay);
QColor outageFill(const QPalette &palette);

// Whether a palette is dark (light text on a dark base).
bool isDark(const QPalette &palette);
// The contrast ratio of two colours (1 to 21), as accessibility guidelines measure it.
double contrast(const QColor &a, const QColor &b);

} // namespace qm560::look
