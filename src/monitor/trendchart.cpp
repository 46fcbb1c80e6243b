/*
 * Draws a temperature and humidity trend from the readings in the monitor's traffic, with the
 * limits, their hysteresis bands, the relay states and the stretches without replies. TrendChart
 * is the tab: take() feeds replies and polls into m_model, schedule() limits redraws to about one
 * a second, and redraw() picks the time window, either a zoom or the latest span ending at the
 * newest point. sceneOf() turns that window into a TrendScene of pixel-column curves, levels,
 * bands, outages and rounded value axes, which TrendPlot paints. TrendPlot keeps its frame in a
 * cached picture and reports the wheel, drags, keys and pointer back as signals, which TrendChart
 * turns into zoom state and the value readout.
 */
#include "monitor/trendchart.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRubberBand>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "ui/look.h"
#include "ui/utf8.h"

namespace qm560 {

namespace {

// The pens for the upper and lower limits, used both for the legend samples and for the step
// lines, so the two always match.
const std::array<Qt::PenStyle, 2> kLimitStyle{Qt::DashLine, Qt::DashDotLine}; // upper, lower

// The limit registers of each pane (upper, lower) and its hysteresis.
constexpr std::array<std::array<int, 3>, 2> kLimitRegisters{{{3, 4, 5}, {7, 8, 9}}};

// ms between redraws while data comes: a trend is read, not watched move; a redraw costs as
// much as a poll's whole handling, and once a second keeps the monitor's cost on the span
// 1 min where it is on the longer ones.
constexpr int kRedrawInterval = 1000;
// The narrowest time window zoomTo accepts: a drag of 200 ms, for example, is widened to 1000 ms
// around its middle.
constexpr std::int64_t kShortestZoomMs = 1000;

// Always two fixed decimals, so 23.456 reads "23.46" and 20 reads "20.00".
QString decimals(double v) { return QString::number(v, 'f', 2); }

// A point can stand for several readings gathered in one pixel column: it shows a single value
// when its minimum and maximum agree, otherwise the span from one to the other.
QString rangeText(float lo, float hi)
{
    return lo == hi ? decimals(lo) : decimals(lo) + QStringLiteral("…") + decimals(hi);
}

// Bit 0 is relay 1 and bit 1 is relay 2, so relays = 2 reads relay 1 released and relay 2 closed;
// a negative value means the state is unknown and gives an empty string, which the callers leave
// out.
QString relayText(int relays)
{
    if (relays < 0)
        return {};
    const auto state = [](bool on) {
        return on ? TrendChart::tr("吸合") : TrendChart::tr("未吸合");
    };
    return TrendChart::tr("继电器1 %1  继电器2 %2").arg(state(relays & 1), state(relays & 2));
}

QString unitOf(int r) { return translated(registerUnit(r), kRegisterMapContext); }

QString captionOf(int r) { return translated(RegisterMap[r].caption, kRegisterMapContext); }

// autoDefault is turned off so the button never acts as a dialog's default button that Return
// would press.
QPushButton *button(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

// A round step of at least raw: 1, 2, 2.5 or 5 times a power of ten.
double niceStep(double raw)
{
    // Takes the power of ten at or below raw and tries 1, 2, 2.5 and 5 times it. For raw 3.7 the
    // magnitude is 1 and 5 is the first factor that fits; for raw 12 the magnitude is 10 and the
    // result is 20. The 1e-9 tolerance lets a raw value that is only a rounding error above 2.5
    // still pick 2.5. raw must be positive, since log10 of zero or less has no magnitude.
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double f : {1.0, 2.0, 2.5, 5.0})
        if (raw <= f * magnitude * (1 + 1e-9))
            return f * magnitude;
    // Between 5 and 10 times the magnitude, for example raw 7, the step is the next power of ten,
    // 10.
    return magnitude * 10;
}

// The axis over the values [lo, hi] with a margin, ending on round ticks.
TrendAxis axisOver(double lo, double hi, double emptyLo, double emptyHi)
{
    // lo above hi is how sceneOf reports a pane with no values at all. Taking temperature's 0..40
    // as an example, the margin makes it -4..44, the step niceStep(12) is 20, and the axis runs
    // from -20 to 60.
    if (lo > hi) {
        lo = emptyLo;
        hi = emptyHi;
    }
    // A spread under one unit is widened to exactly one unit about its middle, so a nearly flat
    // curve is not blown up to fill the pane: 22.3..22.5 becomes 21.9..22.9.
    if (hi - lo < 1) {
        const double mid = (hi + lo) / 2;
        lo = mid - 0.5;
        hi = mid + 0.5;
    }
    // A tenth of the spread is added on each side and the ends are moved out to whole steps. For
    // 21.9..22.9 the margin gives 21.8..23.0, niceStep(0.3) gives 0.5, and the axis becomes
    // 21.5..23.0 with a step of 0.5.
    const double margin = (hi - lo) * 0.1;
    lo -= margin;
    hi += margin;
    const double step = niceStep((hi - lo) / 4);
    return {std::floor(lo / step) * step, std::ceil(hi / step) * step, step};
}

// A round step of time of at least ms.
std::int64_t timeStep(std::int64_t ms)
{
    // The smallest step in this table that is at least ms, from one second up to a week, so the
    // grid falls on familiar clock intervals.
    constexpr std::array<std::int64_t, 20> steps{
        1'000,     2'000,     5'000,     10'000,    15'000,     30'000,     60'000,
        120'000,   300'000,   600'000,   900'000,   1'800'000,  3'600'000,  7'200'000,
        10'800'000, 21'600'000, 43'200'000, 86'400'000, 172'800'000, 604'800'000};
    for (const std::int64_t step : steps)
        if (step >= ms)
            return step;
    // Beyond a week the step is rounded up to whole days: 700,000,000 ms gives 9 days, which is
    // 777,600,000 ms.
    return (ms + 86'399'999) / 86'400'000 * 86'400'000;
}

// The stretches in which both a limit and its hysteresis were known, as bands: below an upper
// limit (sign -1) or above a lower one (+1), as wide as the hysteresis's magnitude.
std::vector<TrendBand> bandsOf(const std::vector<TrendLevel> &limit,
                               const std::vector<TrendLevel> &hysteresis, int sign)
{
    // Each limit level is paired with each hysteresis level and the two are cut to the time they
    // share. For example, an upper limit of 30 over [0, 100) and a hysteresis of -2 over [50, 200)
    // give a band over [50, 100) reaching from 30 down to 28. Pairs that do not overlap give
    // nothing, and so does a hysteresis of zero.
    std::vector<TrendBand> out;
    for (const TrendLevel &l : limit)
        for (const TrendLevel &h : hysteresis) {
            const std::int64_t from = std::max(l.fromMs, h.fromMs);
            const std::int64_t to = std::min(l.toMs, h.toMs);
            if (from >= to || h.value == 0)
                continue;
            out.push_back({from, to, l.value, l.value + sign * std::fabs(h.value)});
        }
    return out;
}

// Qt hands every accessibility factory a class name. Only the plot is given the Chart role, so
// screen readers announce it as a chart; every other object gets null and is left to Qt's other
// factories.
QAccessibleInterface *plotAccessible(const QString &key, QObject *object)
{
    if (key == QLatin1String("qm560::TrendPlot") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Chart);
    return nullptr;
}

} // namespace

// ---- The plot ----

TrendPlot::TrendPlot(QWidget *parent) : QWidget(parent)
{
    // The static is set up only once, so the factory is installed a single time however many plots
    // are built.
    static const bool installed = [] {
        QAccessible::installFactory(plotAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    // With tracking on, moves arrive without a button held, which keeps the value readout under
    // the pointer current.
    setMouseTracking(true);
    // Strong focus lets the plot receive the +, -, 0 and Escape keys that keyPressEvent handles.
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent always covers the whole widget with m_frame, so Qt does not need to clear it
    // before painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    // The rubber band shows the rectangle of a drag and its geometry is what the release reports
    // as the zoom.
    m_band = new QRubberBand(QRubberBand::Rectangle, this);
    // The rectangles have to exist before the first paint and before any mapping between time or
    // value and pixels.
    layOut();
}

QSize TrendPlot::minimumSizeHint() const
{
    // Each pane keeps room for four value labels, each relay lane for its two state labels.
    const int line = fontMetrics().height();
    // Two legends of line + 6, two panes each tall enough for four value labels, the relay strip
    // of 4 lines + 20, the time labels of line + 6, and 16 pixels for the top margin, the gaps and
    // the label offset.
    return {360, 2 * (line + 6) + 2 * 4 * line + 4 * line + 20 + line + 6 + 16};
}

QSize TrendPlot::sizeHint() const { return {900, 480}; }

void TrendPlot::setScene(TrendScene scene)
{
    // The cached frame holds the value grid and its labels, so whether it can be kept depends on
    // both value axes being unchanged. The axes are compared before the move replaces m_scene.
    const bool sameAxes = scene.panes[0].axis == m_scene.panes[0].axis &&
                          scene.panes[1].axis == m_scene.panes[1].axis;
    m_scene = std::move(scene);
    // The time ticks are recomputed for the new window either way; updateTicks itself keeps the
    // label pictures when nothing has moved.
    updateTicks();
    if (!sameAxes) {
        m_frame = QPixmap();
        update();
        return;
    }
    // The legends and the value labels stay; the rest changes (one rectangle, which clips
    // faster than a region of several).
    const int top = static_cast<int>(m_rects[0].top()) - 1;
    update(QRect(0, top, width(), height() - top));
}

// layers is a bitmask of what gets drawn. The Frame bit decides what the cached picture holds, so
// the picture is dropped on every change.
void TrendPlot::setLayers(unsigned layers)
{
    m_layers = layers;
    m_frame = QPixmap();
    update();
}

void TrendPlot::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

// Font, language and palette all change the label pictures (glyphs, text colour and the window
// colour they are filled with) and the margins. Clearing m_ticks defeats updateTicks's early
// return, so the labels are drawn again.
void TrendPlot::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LanguageChange ||
        event->type() == QEvent::PaletteChange) {
        m_ticks.clear(); // drawn again in the new font
        layOut();
    }
}

// The left margin fits the widest of a sample value label and the relay names, and the right
// margin fits the state captions. Top to bottom come a legend, a pane, a gap, the second legend
// and pane, a gap, the relay strip and the time labels. At a height of 480 with a 16-pixel line
// each pane gets (480 - 2 - 44 - 84 - 22 - 12) / 2 = 158 pixels.
void TrendPlot::layOut()
{
    const QFontMetrics fm = fontMetrics();
    const int line = fm.height();
    int left = fm.horizontalAdvance(QStringLiteral("-000.0")) + 10;
    for (const QString &label : {TrendChart::tr("继电器1"), TrendChart::tr("继电器2")})
        left = std::max(left, fm.horizontalAdvance(label) + 12);
    int right = 8;
    for (const QString &label : {TrendChart::tr("吸合"), TrendChart::tr("未吸合")})
        right = std::max(right, fm.horizontalAdvance(label) + 10);
    // The plot is at least 10 pixels wide, so a very narrow widget never produces a negative
    // rectangle.
    const int w = std::max(width() - left - right, 10);
    const int legend = line + 6;
    const int strip = 4 * line + 20;
    const int timeLabels = line + 6;
    const int gap = 6;
    // Below 20 pixels a pane keeps 20 and the widget overflows rather than inverting the
    // rectangles.
    const int pane = std::max(20, (height() - 2 - 2 * legend - strip - timeLabels - 2 * gap) / 2);
    int y = 2;
    for (int i = 0; i < 2; ++i) {
        m_legendRects[i] = QRectF(4, y, width() - 8, legend);
        y += legend;
        m_rects[i] = QRectF(left, y, w, pane);
        y += pane + gap;
    }
    m_rects[2] = QRectF(left, y, w, strip);
    m_timeLabelsTop = y + strip + 2;
    // The cached picture has the old size, so it is rebuilt at the next paint.
    m_frame = QPixmap();
    updateTicks();
    update();
}

void TrendPlot::updateTicks()
{
    const std::int64_t from = m_scene.fromMs, to = m_scene.toMs;
    const QFontMetrics fm = fontMetrics();
    const int labelWidth = fm.horizontalAdvance(QStringLiteral("00:00:00")) + 24;
    // At most as many ticks as labels fit across the plot, and never fewer than 2. A width of 800
    // with 80-pixel labels allows 10, so a 10-minute window asks timeStep for 60,000 ms and gets a
    // one-minute step.
    const auto most = std::max<std::int64_t>(2, static_cast<std::int64_t>(m_rects[0].width()) / labelWidth);
    const std::int64_t step = timeStep(std::max<std::int64_t>((to - from) / most, 1));
    // Round in local time: the offset from UTC at the end of the window.
    const std::int64_t offset =
        std::int64_t{QDateTime::fromMSecsSinceEpoch(to).offsetFromUtc()} * 1000;
    // The offset is added before flooring to the step and removed afterwards, so ticks fall on
    // local clock boundaries, including under offsets such as +5:30. Integer division rounds down
    // here, so t is at or before from.
    std::int64_t t = (from + offset) / step * step - offset;
    // A first tick before the window is moved forward one step so it lies inside it.
    if (t < from)
        t += step;
    // If the step and the first tick have not changed, the cached labels and their pictures are
    // reused.
    if (step == m_tickStep && !m_ticks.empty() && m_ticks.front().first == t)
        return; // the labels are those of the last window
    m_tickStep = step;
    // A window longer than a day shows the date. Otherwise steps under a minute show seconds and
    // longer ones show hours and minutes.
    const QString format = QString::fromLatin1(to - from > 86'400'000 ? "MM-dd HH:mm"
                                               : step < 60'000         ? "HH:mm:ss"
                                                                       : "HH:mm");
    m_ticks.clear();
    m_tickLabels.clear();
    for (; t <= to; t += step) {
        m_ticks.push_back({t, QDateTime::fromMSecsSinceEpoch(t).toString(format)});
        m_tickLabels.push_back(labelPicture(m_ticks.back().second));
    }
}

// A label drawn once into a picture of its own: moved along the axis at every redraw, it is
// then a copy of a few hundred pixels rather than text drawn again glyph by glyph.
QPixmap TrendPlot::labelPicture(const QString &text) const
{
    const QFontMetrics fm = fontMetrics();
    const qreal ratio = devicePixelRatioF();
    // The picture is sized in device pixels and given the screen's ratio, so the text stays sharp
    // on high-density screens. It is filled with the window colour because the labels sit below
    // the strip, on the widget's background.
    QPixmap picture(QSize(fm.horizontalAdvance(text) + 2, fm.height()) * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(palette().window().color());
    QPainter p(&picture);
    p.setFont(font());
    p.setPen(look::plotText(palette()));
    p.drawText(QPointF(1, fm.ascent()), text);
    return picture;
}

// The Area's value is the index into m_rects, so the order of the enum and of the rectangles must
// agree: temperature, humidity, relays.
QRectF TrendPlot::plotRect(Area area) const { return m_rects[static_cast<std::size_t>(area)]; }

// A straight mapping of time to x across the first pane's width; all three areas share its left
// edge and width. For a 60 s window over 600 pixels, a time 30 s in lands at left + 300. A span of
// zero is treated as 1 ms, so nothing is divided by zero.
double TrendPlot::xOf(std::int64_t timeMs) const
{
    const QRectF &r = m_rects[0];
    const double span = static_cast<double>(std::max<std::int64_t>(m_scene.toMs - m_scene.fromMs, 1));
    return r.left() + static_cast<double>(timeMs - m_scene.fromMs) * r.width() / span;
}

// The inverse of xOf, rounded to whole milliseconds. A width of zero is treated as 1.
std::int64_t TrendPlot::timeAt(double x) const
{
    const QRectF &r = m_rects[0];
    const double span = static_cast<double>(m_scene.toMs - m_scene.fromMs);
    return m_scene.fromMs + std::llround((x - r.left()) * span / std::max(1.0, r.width()));
}

// lo maps to the bottom of the pane and hi to its top. A span of zero is treated as 1e-9. Every
// relay value maps to the middle of the strip.
double TrendPlot::yOf(Area area, double value) const
{
    const QRectF &r = plotRect(area);
    if (area == Area::Relays)
        return r.top() + r.height() / 2; // not a value axis
    const TrendAxis &a = m_scene.panes[static_cast<std::size_t>(area)].axis;
    return r.bottom() - (value - a.lo) * r.height() / std::max(a.hi - a.lo, 1e-9);
}

// The inverse of yOf. The relay strip has no value axis, so it gives 0.
double TrendPlot::valueAt(Area area, double y) const
{
    const QRectF &r = plotRect(area);
    if (area == Area::Relays)
        return 0;
    const TrendAxis &a = m_scene.panes[static_cast<std::size_t>(area)].axis;
    return a.lo + (r.bottom() - y) * (a.hi - a.lo) / std::max(1.0, r.height());
}

// Legends, margins and labels lie outside every area and give no area, which disables wheel zoom
// and drags there.
std::optional<TrendPlot::Area> TrendPlot::areaAt(QPointF position) const
{
    for (const Area area : {Area::Temperature, Area::Humidity, Area::Relays})
        if (plotRect(area).contains(position))
            return area;
    return std::nullopt;
}

// Every caption the plot paints, in the order of the legends and then the relay strip.
QStringList TrendPlot::texts() const
{
    QStringList out{TrendChart::tr("温度 (℃)"), TrendChart::tr("湿度 (%RH)")};
    out << TrendChart::tr("温度") << TrendChart::tr("温度上限") << TrendChart::tr("温度下限")
        << TrendChart::tr("温度回差");
    out << TrendChart::tr("湿度") << TrendChart::tr("湿度上限") << TrendChart::tr("湿度下限")
        << TrendChart::tr("湿度回差");
    out << TrendChart::tr("继电器1") << TrendChart::tr("继电器2") << TrendChart::tr("吸合")
        << TrendChart::tr("未吸合");
    return out;
}

// The layers are painted in this order, each over the one before: the cached frame, the time grid
// and labels (which move on every scroll and so stay out of the cache), the outages, the panes,
// then the relays. The picture is filled even when the Frame layer is off, because an opaque
// widget must be fully covered.
void TrendPlot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // What changes only with the size, the value axes and the language comes from a picture.
    if (m_frame.isNull()) {
        m_frame = QPixmap(size() * devicePixelRatioF());
        m_frame.setDevicePixelRatio(devicePixelRatioF());
        QPainter frame(&m_frame);
        frame.fillRect(rect(), palette().window());
        if (m_layers & Frame)
            paintFrame(frame);
    }
    p.drawPixmap(0, 0, m_frame);
    if (m_layers & Frame)
        paintTimeAxis(p);
    if (m_layers & Outages)
        paintOutages(p);
    for (int pane = 0; pane < 2; ++pane)
        paintPane(p, pane);
    paintRelays(p);
}

// A grey band over every area for each stretch without a good reply.
void TrendPlot::paintOutages(QPainter &p) const
{
    const QColor fill = look::outageFill(palette());
    // The outage's x span is cut to each area, so the grey stays inside all three areas and off
    // the legends, even for outages that reach past the window.
    for (const TrendOutage &o : m_scene.outages) {
        const double x0 = xOf(o.fromMs), x1 = xOf(o.toMs);
        for (const QRectF &r : m_rects) {
            const QRectF band = QRectF(QPointF(x0, r.top()), QPointF(x1, r.bottom())) & r;
            if (!band.isEmpty())
                p.fillRect(band, fill);
        }
    }
}

// The time grid through all three areas, inside their borders, and the labels under the strip.
void TrendPlot::paintTimeAxis(QPainter &p) const
{
    // Grid lines are drawn only strictly inside an area, so they never paint over its left or
    // right border.
    for (const auto &[t, label] : m_ticks) {
        const int x = static_cast<int>(std::lround(xOf(t)));
        for (const QRectF &r : m_rects) {
            const QRect inner = r.toRect();
            if (x > inner.left() && x < inner.left() + inner.width() - 1)
                p.fillRect(QRect(x, inner.top(), 1, inner.height()), look::plotGrid(palette()));
        }
    }
    for (std::size_t i = 0; i < m_ticks.size(); ++i) {
        const QPixmap &label = m_tickLabels[i];
        const double w = label.deviceIndependentSize().width();
        // Each label is centred under its tick and clamped to the widget, so the first and last
        // labels are not cut off at its edges.
        const double x = std::clamp(xOf(m_ticks[i].first) - w / 2, 0.0, width() - w);
        p.drawPixmap(QPoint(static_cast<int>(std::lround(x)), static_cast<int>(m_timeLabelsTop)), label);
    }
}

// The areas' white, their value grids and labels, the legends, the relay lanes' names and
// states, the borders.
void TrendPlot::paintFrame(QPainter &p) const
{
    const QFontMetrics fm = fontMetrics();
    for (const QRectF &r : m_rects)
        p.fillRect(r, look::plotFill(palette()));
    for (int pane = 0; pane < 2; ++pane) {
        const QRectF &r = m_rects[pane];
        const TrendAxis &a = m_scene.panes[pane].axis;
        // The step sets the decimals: a step of 5 shows none, 0.5 shows one, 0.25 shows two.
        const int decimalsShown = a.step >= 1 ? 0 : a.step >= 0.1 ? 1 : 2;
        // count is the number of steps across the axis. The loop stops drawing at 100 lines or
        // more, which keeps a very fine zoomed step from flooding the pane.
        const auto count = static_cast<int>(std::lround((a.hi - a.lo) / a.step));
        for (int i = 0; i <= count && count < 100; ++i) {
            // The first multiple of the step at or above lo. The 1e-9 keeps an lo that already
            // sits on a multiple, as axisOver's always do, from being pushed up a step by
            // rounding. A zoomed axis can start anywhere, and its grid then starts at the next
            // multiple.
            const double v = std::ceil(a.lo / a.step - 1e-9) * a.step + i * a.step;
            // The small tolerance keeps the top line when hi is a multiple of the step that is
            // only off by rounding.
            if (v > a.hi + a.step * 1e-6)
                break;
            const int y = static_cast<int>(std::lround(yOf(static_cast<Area>(pane), v)));
            p.fillRect(QRect(static_cast<int>(r.left()), y, static_cast<int>(r.width()), 1), look::plotGrid(palette()));
            const QString label = QString::number(v, 'f', decimalsShown);
            p.setPen(look::curveColour(palette(), pane));
            // The top and bottom labels kept within the pane's height, clear of the legends.
            const double top = std::clamp(y - fm.height() / 2.0, r.top() - 2, r.bottom() + 2 - fm.height());
            p.drawText(QRectF(0, top, r.left() - 5, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                       label);
        }
        paintLegend(p, pane);
    }
    // The relay lanes: their names at the left, on and off at the right.
    const QRectF &strip = m_rects[2];
    // A grid line between the two relay lanes.
    p.fillRect(QRect(static_cast<int>(strip.left()), static_cast<int>(strip.center().y()),
                     static_cast<int>(strip.width()), 1),
               look::plotGrid(palette()));
    for (int relay = 0; relay < 2; ++relay) {
        const double laneTop = strip.top() + relay * strip.height() / 2;
        const double laneHeight = strip.height() / 2;
        p.setPen(look::relayColour(palette(), relay));
        p.drawText(QRectF(0, laneTop, strip.left() - 6, laneHeight), Qt::AlignRight | Qt::AlignVCenter,
                   relay == 0 ? TrendChart::tr("继电器1") : TrendChart::tr("继电器2"));
        p.setPen(look::plotText(palette()));
        // The closed-state caption goes at the top of each lane and the released one at its
        // bottom, the same heights at which paintRelays draws those states.
        const QRectF states(strip.right() + 5, laneTop + 1, width() - strip.right() - 5, laneHeight - 2);
        p.drawText(states, Qt::AlignLeft | Qt::AlignTop, TrendChart::tr("吸合"));
        p.drawText(states, Qt::AlignLeft | Qt::AlignBottom, TrendChart::tr("未吸合"));
    }
    p.setPen(look::plotBorder(palette()));
    p.setBrush(Qt::NoBrush);
    for (const QRectF &r : m_rects)
        p.drawRect(r.toRect().adjusted(-1, -1, 0, 0));
}

// The pane's title, then a sample and a name for the curve, each limit and the bands.
void TrendPlot::paintLegend(QPainter &p, int pane) const
{
    const QFontMetrics fm = fontMetrics();
    const QRectF &r = m_legendRects[pane];
    // The baseline that centres the text's ascent and descent in the legend's height.
    const double baseline = r.top() + (r.height() + fm.ascent() - fm.descent()) / 2;
    const double mid = r.top() + r.height() / 2;
    double x = r.left();
    const auto text = [&](const QString &s, const QColor &colour) {
        p.setPen(colour);
        p.drawText(QPointF(x, baseline), s);
        // Each item moves x on by its width plus 14 pixels of spacing before the next one.
        x += fm.horizontalAdvance(s) + 14;
    };
    const auto sample = [&](const QPen &pen) {
        p.setPen(pen);
        p.drawLine(QPointF(x, std::round(mid) + 0.5), QPointF(x + 22, std::round(mid) + 0.5));
        x += 26;
    };
    const QString value = pane == 0 ? TrendChart::tr("温度") : TrendChart::tr("湿度");
    text(pane == 0 ? TrendChart::tr("温度 (℃)") : TrendChart::tr("湿度 (%RH)"), look::curveColour(palette(), pane));
    x += 6;
    sample(QPen(look::curveColour(palette(), pane), 2));
    text(value, look::plotText(palette()));
    sample(QPen(look::limitColour(palette(), pane), 1, kLimitStyle[0]));
    text(pane == 0 ? TrendChart::tr("温度上限") : TrendChart::tr("湿度上限"), look::plotText(palette()));
    sample(QPen(look::limitColour(palette(), pane), 1, kLimitStyle[1]));
    text(pane == 0 ? TrendChart::tr("温度下限") : TrendChart::tr("湿度下限"), look::plotText(palette()));
    // The band sample uses the same translucent fill, alpha 45, that paintPane uses for the bands.
    QColor fill = look::limitColour(palette(), pane);
    fill.setAlpha(45);
    p.fillRect(QRectF(x, mid - 5, 22, 10), fill);
    x += 26;
    text(pane == 0 ? TrendChart::tr("温度回差") : TrendChart::tr("湿度回差"),
         look::plotText(palette()));
}

void TrendPlot::paintPane(QPainter &p, int pane) const
{
    const Area area = static_cast<Area>(pane);
    const TrendScene::Pane &data = m_scene.panes[pane];
    p.save();
    // Clipping keeps bands, limits and the curve from spilling out of the pane when they lie
    // outside its axis, as they do under a value zoom.
    p.setClipRect(m_rects[pane]);
    if (m_layers & Bands) {
        QColor fill = look::limitColour(palette(), pane);
        fill.setAlpha(45);
        for (const TrendBand &b : data.bands) {
            const double y0 = yOf(area, b.from), y1 = yOf(area, b.to);
            p.fillRect(QRectF(QPointF(xOf(b.fromMs), std::min(y0, y1)),
                              QPointF(xOf(b.toMs), std::max(y0, y1))),
                       fill);
        }
    }
    // The limits as step lines: level, then straight up or down to the next one.
    for (int which = 0; which < 2; ++which) {
        // Each limit has its own layer bit, so every line can be hidden on its own.
        const unsigned layer = pane == 0 ? (which == 0 ? TemperatureUpper : TemperatureLower)
                                         : (which == 0 ? HumidityUpper : HumidityLower);
        const std::vector<TrendLevel> &levels = data.limits[which];
        if (!(m_layers & layer) || levels.empty())
            continue;
        QPolygonF line;
        for (const TrendLevel &l : levels) {
            // Rounding and adding 0.5 puts a one-pixel line on the middle of a pixel, so it draws
            // crisply. Because the polyline joins one level's end to the next level's start, a
            // change of limit shows as a vertical step.
            const double y = std::round(yOf(area, l.value)) + 0.5;
            line << QPointF(std::round(xOf(l.fromMs)) + 0.5, y)
                 << QPointF(std::round(xOf(l.toMs)) + 0.5, y);
        }
        p.setPen(QPen(look::limitColour(palette(), pane), 1, kLimitStyle[which]));
        p.drawPolyline(line);
    }
    const unsigned curveLayer = pane == 0 ? TemperatureCurve : HumidityCurve;
    if ((m_layers & curveLayer) && !data.curve.empty()) {
        // The curve in pieces, broken where an outage lies between two of its points.
        std::vector<QPolygonF> pieces(1);
        const std::vector<TrendOutage> &outages = m_scene.outages;
        for (std::size_t i = 0; i < data.curve.size(); ++i) {
            const TrendXY &xy = data.curve[i];
            if (i > 0) {
                const double before = data.curve[i - 1].x;
                // A new piece starts when an entire outage lies between two neighbouring points.
                // Points at 10 s and 40 s around an outage from 15 s to 35 s, for example, are not
                // joined.
                const bool broken =
                    std::any_of(outages.begin(), outages.end(), [&](const TrendOutage &o) {
                        return before <= static_cast<double>(o.fromMs) &&
                               xy.x >= static_cast<double>(o.toMs);
                    });
                if (broken)
                    pieces.emplace_back();
            }
            // x is kept in the curve as milliseconds in a double and converted back for xOf.
            pieces.back() << QPointF(xOf(static_cast<std::int64_t>(xy.x)), yOf(area, xy.y));
        }
        // Twice a line one pixel wide, the second a little down and right: as bold as a pen
        // two pixels wide, at a tenth of its cost (Qt's raster engine strokes wider pens as
        // outlines).
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(look::curveColour(palette(), pane), 1));
        // The translations add up, so the second pass is drawn 0.7 pixel down and right of the
        // first.
        for (const double shift : {0.0, 0.7}) {
            p.translate(shift, shift);
            for (const QPolygonF &curve : pieces) {
                // A polyline through one point draws nothing, so a lone point is drawn as a dot.
                if (curve.size() == 1)
                    p.drawPoint(curve.front());
                else
                    p.drawPolyline(curve);
            }
        }
    }
    p.restore();
}

void TrendPlot::paintRelays(QPainter &p) const
{
    const QRectF &strip = m_rects[2];
    p.save();
    p.setClipRect(strip);
    for (int relay = 0; relay < 2; ++relay) {
        // A lane is skipped when its layer is off or when it has no points, since the fill below
        // needs a first and a last point.
        if (!(m_layers & (relay == 0 ? Relay1 : Relay2)) || m_scene.relays[relay].empty())
            continue;
        const double laneTop = strip.top() + relay * strip.height() / 2;
        const double laneHeight = strip.height() / 2;
        // The released level sits 5 pixels above the lane's bottom and the closed level 4 pixels
        // below its top. Both are put on a pixel's middle for a crisp line.
        const double off = std::round(laneTop + laneHeight - 5) + 0.5;
        const double on = std::round(laneTop + 4) + 0.5;
        QPolygonF trace;
        for (const TrendXY &xy : m_scene.relays[relay])
            trace << QPointF(std::round(xOf(static_cast<std::int64_t>(xy.x))) + 0.5,
                             xy.y > 0.5 ? on : off);
        // The closed stretches filled lightly, so that a state reads at a glance.
        QPolygonF area = trace;
        // Closing the trace down to the released level at both ends makes the polygon cover only
        // where the relay is closed.
        area << QPointF(trace.back().x(), off) << QPointF(trace.front().x(), off);
        QColor fill = look::relayColour(palette(), relay);
        fill.setAlpha(50);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPolygon(area);
        p.setBrush(Qt::NoBrush);
        // Flat caps and mitred joins keep the corners of the steps square.
        p.setPen(QPen(look::relayColour(palette(), relay), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        p.drawPolyline(trace);
    }
    p.restore();
}

void TrendPlot::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // A drag only starts inside an area, and that area bounds the band for the rest of the drag.
    m_dragArea = areaAt(event->position());
    if (m_dragArea)
        m_dragFrom = event->position().toPoint();
}

void TrendPlot::mouseMoveEvent(QMouseEvent *event)
{
    QWidget::mouseMoveEvent(event);
    emit pointerAt(event->position());
    if (!m_dragFrom)
        return;
    // Normalising lets a drag go in any direction. The band is then cut to the area where the drag
    // started.
    const QRect r = QRect(*m_dragFrom, event->position().toPoint()).normalized() &
                    plotRect(*m_dragArea).toAlignedRect();
    // The band only appears once the drag exceeds 4 pixels in either direction, so a plain click
    // shows nothing.
    if (r.width() > 4 || r.height() > 4) {
        m_band->setGeometry(r);
        m_band->show();
    }
}

void TrendPlot::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !m_dragFrom)
        return;
    const QRect r = m_band->geometry();
    // Only a band wider than 4 pixels zooms: a drag that is tall but narrow would give a time
    // window of almost nothing.
    const bool dragged = m_band->isVisible() && r.width() > 4;
    m_band->hide();
    m_dragFrom.reset();
    if (dragged)
        emit rectangleZoom(*m_dragArea, QRectF(r));
}

void TrendPlot::mouseDoubleClickEvent(QMouseEvent *event)
{
    QWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit resetRequested();
}

void TrendPlot::wheelEvent(QWheelEvent *event)
{
    // One notch of a standard wheel is 120, so steps counts notches and is positive when the wheel
    // turns away from the user. Horizontal scrolling and positions outside the areas are ignored,
    // which passes the event on to the parent.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0 || !areaAt(event->position())) {
        event->ignore();
        return;
    }
    emit wheelZoom(timeAt(event->position().x()), steps);
    event->accept();
}

void TrendPlot::keyPressEvent(QKeyEvent *event)
{
    // Keys zoom about the middle of the window, since there is no pointer time to zoom around.
    const std::int64_t middle = (m_scene.fromMs + m_scene.toMs) / 2;
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        emit wheelZoom(middle, 1);
        break;
    case Qt::Key_Minus:
        emit wheelZoom(middle, -1);
        break;
    case Qt::Key_0:
    case Qt::Key_Escape:
        emit resetRequested();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void TrendPlot::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    emit pointerLeft();
}

// ---- The tab ----

TrendChart::TrendChart(QWidget *parent) : QWidget(parent)
{
    m_plot = new TrendPlot(this);
    m_plot->setObjectName(QStringLiteral("chartTrend"));
    m_plot->setAccessibleName(tr("温湿度趋势图"));
    m_plot->setToolTip(tr("滚轮缩放时间，拖出矩形放大，双击复位"));

    auto *controls = new QHBoxLayout;
    m_spans = new QButtonGroup(this);
    // Each button's id is its index, and setSpan casts it to Span, so this order must follow the
    // enum's. QT_TR_NOOP only marks a text for translation; tr() translates it where it is used.
    const std::array<std::pair<const char *, const char *>, 4> spans{
        {{"cmdSpan1m", QT_TR_NOOP("1分钟")},
         {"cmdSpan10m", QT_TR_NOOP("10分钟")},
         {"cmdSpan1h", QT_TR_NOOP("1小时")},
         {"cmdSpanAll", QT_TR_NOOP("全部")}}};
    for (int i = 0; i < static_cast<int>(spans.size()); ++i) {
        QPushButton *b = button(this, spans[i].first, tr(spans[i].second));
        b->setCheckable(true);
        m_spans->addButton(b, i);
        controls->addWidget(b);
    }
    // The checked button starts out matching m_span.
    m_spans->button(static_cast<int>(m_span))->setChecked(true);
    connect(m_spans, &QButtonGroup::idClicked, this,
            [this](int id) { setSpan(static_cast<Span>(id)); });
    m_pause = button(this, "cmdPauseTrend", tr("暂停"));
    m_pause->setCheckable(true);
    // While paused, schedule() draws nothing. Resuming redraws at once so the view catches up.
    connect(m_pause, &QPushButton::toggled, this, [this](bool on) {
        m_pause->setText((on ? tr("继续") : tr("暂停")));
        if (!on)
            redraw();
    });
    m_reset = button(this, "cmdResetZoom", tr("复位缩放"));
    // Reset is enabled only while a zoom is in force: zoomTo and zoomValues enable it, and
    // resetZoom disables it.
    m_reset->setEnabled(false);
    connect(m_reset, &QPushButton::clicked, this, &TrendChart::resetZoom);
    m_limitsInView = new QCheckBox(tr("显示全部限值"), this);
    m_limitsInView->setObjectName(QStringLiteral("chkLimitsInView"));
    m_limitsInView->setToolTip(tr("值轴包含窗口内的全部上下限和回差"));
    // The checkbox changes the value axes, so the view is drawn again.
    connect(m_limitsInView, &QCheckBox::toggled, this, [this] { redraw(); });
    controls->addSpacing(12);
    controls->addWidget(m_pause);
    controls->addWidget(m_reset);
    controls->addSpacing(12);
    controls->addWidget(m_limitsInView);
    controls->addStretch();

    m_value = new QLabel(this);
    m_value->setObjectName(QStringLiteral("lblTrendValue"));
    m_value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_value->setMinimumWidth(100);
    // A minimum height keeps the layout from jumping when the readout is cleared.
    m_value->setMinimumHeight(m_value->fontMetrics().height());

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(m_plot, 1);
    layout->addWidget(m_value);

    connect(m_plot, &TrendPlot::pointerAt, this, &TrendChart::showValueAt);
    connect(m_plot, &TrendPlot::pointerLeft, this, [this] { m_value->clear(); });
    connect(m_plot, &TrendPlot::wheelZoom, this, &TrendChart::wheelZoom);
    connect(m_plot, &TrendPlot::rectangleZoom, this, &TrendChart::rectangleZoom);
    connect(m_plot, &TrendPlot::resetRequested, this, &TrendChart::resetZoom);

    // A single-shot fallback that draws data that came too soon after a redraw, in case no later
    // reply comes to draw it.
    m_redraw.setSingleShot(true);
    connect(&m_redraw, &QTimer::timeout, this, &TrendChart::redraw);
    // The first redraw has an empty store, so its window ends at the current time.
    redraw();
}

void TrendChart::take(const TimeStamp &time, const TrafficEvent &event)
{
    // Polls feed the model's timing of the polling period even when nothing answers them. They
    // only ask for a redraw during an outage, because only then does something on screen change.
    if (event.kind == TrafficEvent::Kind::Request) {
        m_model.add(time.utcMs, event); // the polling's period, for the outages
        if (m_model.inOutage())
            schedule(); // the grey band grows with the unanswered polls
        return;
    }
    // Only replies that carry a reading reach the trend. Every other kind of event is dropped
    // here.
    if (event.kind != TrafficEvent::Kind::Reply || !event.reading)
        return;
    m_model.add(time.utcMs, event);
    schedule();
}

// Called both from the buttons and from code, so it checks the matching button itself.
void TrendChart::setSpan(Span span)
{
    m_span = span;
    if (QAbstractButton *b = m_spans->button(static_cast<int>(span)))
        b->setChecked(true);
    resetZoom(); // a span chosen is the view the operator wants
}

bool TrendChart::paused() const { return m_pause->isChecked(); }

void TrendChart::setLimitsInView(bool on) { m_limitsInView->setChecked(on); }

bool TrendChart::limitsInView() const { return m_limitsInView->isChecked(); }

bool TrendChart::zoomed() const { return m_zoomTime || m_zoomValue[0] || m_zoomValue[1]; }

void TrendChart::zoomTo(std::int64_t fromMs, std::int64_t toMs)
{
    // A window under kShortestZoomMs is widened to exactly that length about its middle.
    if (toMs - fromMs < kShortestZoomMs) {
        const std::int64_t middle = (fromMs + toMs) / 2;
        fromMs = middle - kShortestZoomMs / 2;
        toMs = fromMs + kShortestZoomMs;
    }
    m_zoomTime = {fromMs, toMs};
    m_reset->setEnabled(true);
    redraw();
}

void TrendChart::zoomValues(TrendPlot::Area area, double lo, double hi)
{
    // The relay strip has no value axis, and an empty or inverted range would give no step, so
    // both are refused.
    if (area == TrendPlot::Area::Relays || hi <= lo)
        return;
    m_zoomValue[static_cast<std::size_t>(area)] = {lo, hi};
    m_reset->setEnabled(true);
    redraw();
}

// Clears both the time zoom and the value zooms, which brings back the view that follows the
// newest point.
void TrendChart::resetZoom()
{
    m_zoomTime.reset();
    m_zoomValue = {};
    m_reset->setEnabled(false);
    redraw();
}

void TrendChart::wheelZoom(std::int64_t aroundMs, double steps)
{
    const TrendScene &now = m_plot->scene();
    // One notch in keeps 0.8 of the span, and the time under the pointer stays put. For a window
    // 0..60,000 about 30,000 that gives 6,000..54,000. One notch out multiplies the span by 1.25,
    // giving -7,500..67,500, which is 75,000 ms, at least the one-minute span, so without a value
    // zoom the view resets.
    const double factor = std::pow(0.8, steps);
    const auto from = static_cast<std::int64_t>(std::llround(
        static_cast<double>(aroundMs) - static_cast<double>(aroundMs - now.fromMs) * factor));
    const auto to = static_cast<std::int64_t>(std::llround(
        static_cast<double>(aroundMs) + static_cast<double>(now.toMs - aroundMs) * factor));
    // Out past the span again: back to following the newest point.
    if (steps < 0 && to - from >= spanMs() && !m_zoomValue[0] && !m_zoomValue[1]) {
        resetZoom();
        return;
    }
    zoomTo(from, to);
}

void TrendChart::rectangleZoom(TrendPlot::Area area, QRectF rectangle)
{
    const std::int64_t from = m_plot->timeAt(rectangle.left());
    const std::int64_t to = m_plot->timeAt(rectangle.right());
    // The value range is taken from the rectangle's bottom (low) and top (high), and only when it
    // is taller than 4 pixels. A flat drag, or any drag on the relay strip, zooms time alone.
    if (area != TrendPlot::Area::Relays && rectangle.height() > 4)
        m_zoomValue[static_cast<std::size_t>(area)] = {m_plot->valueAt(area, rectangle.bottom()),
                                                       m_plot->valueAt(area, rectangle.top())};
    zoomTo(from, to);
}

void TrendChart::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Data that came while the tab was hidden was never scheduled, so showing the tab asks for a
    // redraw.
    schedule();
}

void TrendChart::schedule()
{
    // Nothing is drawn while hidden or paused, and m_drawPending keeps more than one queued redraw
    // from waiting at a time.
    if (!isVisible() || paused() || m_drawPending)
        return;
    // Zoomed into the past: the new data is not in view.
    if (m_zoomTime && m_model.store().lastMs() > m_zoomTime->second)
        return;
    const int interval = kRedrawInterval;
    // A clock that was never started counts as a full interval.
    const qint64 since = m_sinceRedraw.isValid() ? m_sinceRedraw.elapsed() : interval;
    // Once a second has passed since the last redraw, one is queued at once. Otherwise the timer
    // is set for the rest of the interval plus half an interval: at 300 ms since the last redraw
    // it waits 700 + 500 = 1200 ms. A timer that is already running is left as it is.
    if (since >= interval) {
        // In the turn of the reply that brought the data, once the reply is handled: the
        // redraw needs no wake-up of its own.
        m_drawPending = true;
        QMetaObject::invokeMethod(this, &TrendChart::redraw, Qt::QueuedConnection);
    } else if (!m_redraw.isActive()) {
        // In case no further reply comes: a little after the next reply would have drawn it.
        m_redraw.start(static_cast<int>(interval - since) + interval / 2);
    }
}

std::int64_t TrendChart::spanMs() const
{
    // The fixed spans are returned directly. All falls through to the whole extent of the store.
    switch (m_span) {
    case Span::Minute:
        return 60'000;
    case Span::TenMinutes:
        return 600'000;
    case Span::Hour:
        return 3'600'000;
    case Span::All:
        break;
    }
    const TrendStore &store = m_model.store();
    // All never shows less than a minute.
    return std::max<std::int64_t>(store.lastMs() - store.firstMs(), 60'000);
}


TrendScene TrendChart::sceneOf(std::int64_t fromMs, std::int64_t toMs) const
{
    TrendScene scene;
    scene.fromMs = fromMs;
    scene.toMs = toMs;
    // One drawn point per pixel column of the plot, and at least 10, so the cost of a redraw
    // follows the width rather than the number of readings.
    const int columns =
        std::max(10, static_cast<int>(m_plot->plotRect(TrendPlot::Area::Temperature).width()));
    TrendDrawing drawn = m_model.store().drawing(fromMs, toMs, columns, {0, 0}, 1);
    scene.relays = std::move(drawn.relays);
    scene.panes[0].curve = std::move(drawn.temperature);
    scene.panes[1].curve = std::move(drawn.humidity);
    scene.outages = m_model.outages(fromMs, toMs);
    // Default value ranges for a pane with no values: temperature 0 to 40, humidity 0 to 100.
    const std::array<std::pair<double, double>, 2> empty{{{0, 40}, {0, 100}}};
    for (std::size_t i = 0; i < 2; ++i) {
        TrendScene::Pane &pane = scene.panes[i];
        const auto &[upper, lower, hysteresis] = kLimitRegisters[i];
        pane.limits[0] = m_model.levels(upper, fromMs, toMs);
        pane.limits[1] = m_model.levels(lower, fromMs, toMs);
        const std::vector<TrendLevel> h = m_model.levels(hysteresis, fromMs, toMs);
        // The hysteresis bands lie below each upper limit and above each lower one.
        pane.bands = bandsOf(pane.limits[0], h, -1);
        const std::vector<TrendBand> lowerBands = bandsOf(pane.limits[1], h, +1);
        pane.bands.insert(pane.bands.end(), lowerBands.begin(), lowerBands.end());

        // The seeds leave lo above hi when the curve is empty, which axisOver reads as "use the
        // default range".
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        for (const TrendXY &p : pane.curve) {
            lo = std::min(lo, p.y);
            hi = std::max(hi, p.y);
        }
        // With the checkbox on, the axis also takes in every limit and band in the window, even
        // those far from the curve.
        if (limitsInView()) {
            for (const auto &levels : pane.limits)
                for (const TrendLevel &l : levels) {
                    lo = std::min(lo, l.value);
                    hi = std::max(hi, l.value);
                }
            for (const TrendBand &b : pane.bands) {
                lo = std::min({lo, b.from, b.to});
                hi = std::max({hi, b.from, b.to});
            }
        }
        // A value zoom keeps exactly the chosen ends. Its grid step is a round quarter of the
        // range, and paintFrame starts the grid at the first multiple inside it.
        if (const auto &zoom = m_zoomValue[i])
            pane.axis = {zoom->first, zoom->second, niceStep((zoom->second - zoom->first) / 4)};
        else
            pane.axis = axisOver(lo, hi, empty[i].first, empty[i].second);
    }
    return scene;
}

void TrendChart::redraw()
{
    // The timer and the pending flag are cleared first, so data that arrives after this redraw can
    // schedule another one.
    m_redraw.stop();
    m_drawPending = false;
    m_sinceRedraw.start();
    ++m_redraws;
    const TrendStore &store = m_model.store();
    std::int64_t from = 0, to = 0;
    if (m_zoomTime) {
        // A time zoom fixes the window. Otherwise the window follows the newest point and is one
        // span wide.
        std::tie(from, to) = *m_zoomTime;
    } else {
        // The time axis ends at the newest point.
        to = store.empty() ? QDateTime::currentMSecsSinceEpoch() : store.lastMs();
        from = to - spanMs();
    }
    m_plot->setScene(sceneOf(from, to));
    // The description is worded again only when what it says changes (about once a second).
    std::array<double, 10> key{};
    key.fill(-HUGE_VAL);
    if (const auto last = store.at(store.lastMs(), 0); last && !store.empty()) {
        key[0] = static_cast<double>(last->timeMs / 1000);
        key[1] = last->temperatureMax;
        key[2] = last->humidityMax;
        key[3] = last->relays;
    }
    // The counter declared in the loop's init-statement fills key slots 4 to 9 in the same order
    // as the limit registers.
    for (std::size_t i = 0; const int r : {3, 4, 5, 7, 8, 9})
        key[4 + i++] = m_model.limit(r).value_or(-HUGE_VAL);
    if (key != m_summaryKey) {
        m_summaryKey = key;
        m_plot->setAccessibleDescription(summary());
    }
}

int TrendChart::drawnPoints() const
{
    // The number of points actually drawn after reduction to pixel columns, counted on the
    // temperature curve.
    return static_cast<int>(m_plot->scene().panes[0].curve.size());
}

QString TrendChart::valueText() const { return m_value->text(); }

QString TrendChart::summary() const
{
    const TrendStore &store = m_model.store();
    QStringList parts;
    // The newest reading comes first, then the relay states when they are known, then each limit
    // the model knows, with its caption and unit; the parts are joined with the translated
    // separator.
    if (const auto last = store.at(store.lastMs(), 0); last && !store.empty()) {
        parts << tr("最新 %1：温度 %2 ℃，湿度 %3 %RH")
                     .arg(QDateTime::fromMSecsSinceEpoch(last->timeMs)
                              .toString(QStringLiteral("HH:mm:ss")),
                          decimals(last->temperatureMax), decimals(last->humidityMax));
        if (const QString relays = relayText(last->relays); !relays.isEmpty())
            parts << relays;
    } else {
        // With no reading yet, the summary says that no data is available and still lists the
        // known limits.
        parts << tr("尚无数据");
    }
    for (const int r : {3, 4, 5, 7, 8, 9})
        if (const auto v = m_model.limit(r))
            parts << captionOf(r) + QLatin1Char(' ') + decimals(*v) + QLatin1Char(' ') + unitOf(r);
    return parts.join(tr("，"));
}

void TrendChart::showValueAt(QPointF position)
{
    // Outside the areas the readout is cleared, as it is when the pointer leaves the plot.
    if (!m_plot->areaAt(position)) {
        m_value->clear();
        return;
    }
    const std::int64_t timeMs = m_plot->timeAt(position.x());
    const TrendScene &scene = m_plot->scene();
    // Within a few pixel columns of the pointer.
    const double msPerPixel = static_cast<double>(scene.toMs - scene.fromMs) /
                              std::max(1.0, m_plot->plotRect(TrendPlot::Area::Temperature).width());
    // A reading is searched for within five pixel columns of the pointer, plus 1 ms: a 60 s window
    // over 600 pixels is 100 ms a pixel, which gives 501 ms.
    const auto at = m_model.store().at(timeMs, static_cast<std::int64_t>(msPerPixel * 5) + 1);
    if (!at) {
        // With no reading nearby, the readout gives the pointer's time, to the millisecond,
        // followed by a no-data note.
        m_value->setText(
            QDateTime::fromMSecsSinceEpoch(timeMs).toString(QStringLiteral("HH:mm:ss.zzz")) +
            tr("  无数据"));
        return;
    }
    // The reading's own time is shown, not the pointer's. Its values appear as ranges when it
    // gathers several readings.
    QString text = QDateTime::fromMSecsSinceEpoch(at->timeMs)
                       .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
                   tr("  温度 %1 ℃  湿度 %2 %RH")
                       .arg(rangeText(at->temperatureMin, at->temperatureMax),
                            rangeText(at->humidityMin, at->humidityMax));
    if (const QString relays = relayText(at->relays); !relays.isEmpty())
        text += QStringLiteral("  ") + relays;
    m_value->setText(text);
}

} // namespace qm560
