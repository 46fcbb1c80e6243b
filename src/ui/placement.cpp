/*
 * Chooses where to put a second window beside the main window on the main window's screen.
 * placeWindow works only on the rectangles it is given: it builds candidate places from the
 * screen's edges and each obstacle's edges, once for the main window where it is and once with it
 * moved to the screen's left edge, costs each place by a tuple compared in order, and returns the
 * cheapest pair of main and window rectangles. placeWindowBeside gathers those rectangles from
 * live widgets in frame coordinates, calls placeWindow, and applies the result.
 */
#include "ui/placement.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <optional>
#include <tuple>

namespace qm560 {

namespace {

constexpr int kGap = 8; // between two windows side by side

qint64 area(const QRect &r)
{
    // Empty rectangles, such as a missing overlap, count as zero; the product is taken in 64 bits
    // so large areas do not overflow.
    return r.isEmpty() ? 0 : qint64(r.width()) * r.height();
}

// A rectangle of `size` at `at`, moved inside the screen.
QRect inside(QPoint at, QSize size, const QRect &available)
{
    // Shrinking first keeps each clamp's lower bound at or below its upper: on a screen 0 to 1919
    // wide, 800 wide at x 1500 moves to x 1120.
    size = size.boundedTo(available.size());
    at.setX(std::clamp(at.x(), available.left(), available.right() + 1 - size.width()));
    at.setY(std::clamp(at.y(), available.top(), available.bottom() + 1 - size.height()));
    return {at, size};
}

// What a place costs, least first: over the buttons, then the area covered, then the main
// window moved, then how much the window was narrowed or shortened, then the distance from
// the main window's top right corner.
using Cost = std::tuple<bool, qint64, bool, qint64, qint64>;

} // namespace

Placement placeWindow(const PlacementInput &in)
{
    // The window is never larger than the screen, and its least size never exceeds its full size.
    const QSize full = in.frame.boundedTo(in.available.size());
    const QSize least = in.minimum.boundedTo(full);
    std::vector<QRect> mains{in.main};
    // The second choice keeps the main window's top but slides it to the screen's left edge, tried
    // only if that actually moves it.
    const QRect leftMain =
        inside(QPoint(in.available.left(), in.main.top()), in.main.size(), in.available);
    if (leftMain != in.main)
        mains.push_back(leftMain);

    Placement best{in.main, inside(in.main.topLeft() + QPoint(48, 48), full, in.available)};
    std::optional<Cost> bestCost;
    for (const QRect &main : mains) {
        const bool moved = main != in.main;
        // The buttons travel with the main window when it moves.
        const QRect buttons = in.buttons.translated(main.topLeft() - in.main.topLeft());
        std::vector<QRect> obstacles{main};
        obstacles.insert(obstacles.end(), in.others.begin(), in.others.end());
        // Edges where a window can start or end: the screen's and each obstacle's, a gap apart.
        std::vector<int> lefts{in.available.left()}, rights{in.available.right() + 1};
        // The main window's top lets the window line up with it.
        std::vector<int> tops{in.available.top(), main.top()}, bottoms{in.available.bottom() + 1};
        for (const QRect &o : obstacles) {
            lefts.push_back(o.right() + 1 + kGap);
            // Right edges are exclusive, so a window ending there stops a gap short of the
            // obstacle.
            rights.push_back(o.left() - kGap);
            tops.push_back(o.bottom() + 1 + kGap);
            bottoms.push_back(o.top() - kGap);
            tops.push_back(o.top());
        }
        std::vector<QRect> candidates;
        for (const int top : tops) {
            for (const int left : lefts)
                for (const int right : rights) {
                    // Full size wherever it overlaps least, or narrowed to the room.
                    candidates.push_back(inside(QPoint(left, top), full, in.available));
                    candidates.push_back(
                        inside(QPoint(right - full.width(), top), full, in.available));
                    const int room = right - left;
                    // Too narrow a room drops only the narrowed places; the full-size ones are
                    // already in.
                    if (room < least.width())
                        continue;
                    const int w = std::min(full.width(), room);
                    candidates.push_back(
                        inside(QPoint(left, top), QSize(w, full.height()), in.available));
                    candidates.push_back(
                        inside(QPoint(right - w, top), QSize(w, full.height()), in.available));
                }
            for (const int bottom : bottoms) {
                const int room = bottom - top;
                if (room < least.height())
                    continue;
                const int h = std::min(full.height(), room);
                for (const int left : lefts)
                    candidates.push_back(
                        inside(QPoint(left, top), QSize(full.width(), h), in.available));
                for (const int right : rights)
                    candidates.push_back(inside(QPoint(right - full.width(), top),
                                                QSize(full.width(), h), in.available));
            }
        }
        for (const QRect &c : candidates) {
            // Overlap is summed per obstacle, so a spot where two obstacles overlap counts twice.
            qint64 covered = 0;
            for (const QRect &o : obstacles)
                covered += area(c & o);
            // The preferred spot: a gap right of the main window, level with its top.
            const QPoint corner(main.right() + 1 + kGap, main.top());
            // The main window moves only where that makes the room.
            if (moved && covered > 0)
                continue;
            // Compared element by element, and false sorts before true, so any place clear of the
            // buttons beats any place over them, whatever its overlap.
            const Cost cost{c.intersects(buttons), covered, moved,
                            area(QRect(QPoint(), full)) - area(c),
                            (c.topLeft() - corner).manhattanLength()};
            // Strictly less keeps the first of equal places, so the unmoved main window wins a
            // tie.
            if (!bestCost || cost < *bestCost) {
                bestCost = cost;
                best = {main, c};
            }
        }
    }
    return best;
}

void placeWindowBeside(QWidget &window, QWidget &main)
{
    const QScreen *screen = main.screen();
    if (!screen)
        return;
    // The title bar and borders, used to convert between frame and client sizes.
    const QSize margins = main.frameGeometry().size() - main.geometry().size();
    PlacementInput in;
    in.main = main.frameGeometry();
    for (const QAbstractButton *b : main.findChildren<QAbstractButton *>()) {
        if (b->isVisibleTo(&main))
            in.buttons |= QRect(b->mapTo(&main, QPoint()) + main.geometry().topLeft(), b->size());
    }
    for (QWidget *other : QApplication::topLevelWidgets()) {
        // Only visible, unminimised top-level windows and dialogs on the same screen count as
        // obstacles.
        if (other != &window && other != &main && other->isVisible() && !other->isMinimized() &&
            (other->windowType() == Qt::Window || other->windowType() == Qt::Dialog) &&
            other->screen() == screen)
            in.others.push_back(other->frameGeometry());
    }
    in.frame = window.size() + margins;
    in.minimum = window.minimumSize() + margins;
    in.available = screen->availableGeometry();
    const Placement p = placeWindow(in);
    // The main window is moved only when the chosen place needs it.
    if (p.main != in.main)
        main.move(p.main.topLeft());
    // Placement works in frame sizes, so the margins come off before resizing.
    window.resize(p.window.size() - margins);
    window.move(p.window.topLeft());
}

} // namespace qm560
