#include "monitor/trendchart.h"

#include <QAreaSeries>
#include <QButtonGroup>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPushButton>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "ui/utf8.h"

namespace qm560 {

namespace {

const QColor kTemperatureColour(200, 30, 30);
const QColor kHumidityColour(30, 70, 200);
const std::array<QColor, 2> kRelayColour{QColor(210, 120, 0), QColor(0, 140, 60)};

// The relays' axis: relay 1 between 0.4 and 1.4, relay 2 between 1.9 and 2.9, the bottom
// quarter of the plot; the value axes leave that quarter to them.
constexpr double kRelayAxisTop = 12;
constexpr std::array<double, 2> kRelayOpen{0.4, 1.9};
constexpr double kRelayStep = 1.0;
constexpr double kRelayRoom = 0.35; // of the values' range, below it

constexpr int kMinInterval = 100; // ms: ten times a second at most
constexpr int kMaxInterval = 1000;

QString decimals(double v) { return QString::number(v, 'f', 2); }

QString rangeText(float lo, float hi)
{
    return lo == hi ? decimals(lo) : decimals(lo) + QStringLiteral("…") + decimals(hi);
}

QString relayText(int relays)
{
    if (relays < 0)
        return {};
    const auto state = [](bool on) {
        return on ? TrendChart::tr("吸合") : TrendChart::tr("未吸合");
    };
    return TrendChart::tr("继电器1 %1  继电器2 %2").arg(state(relays & 1), state(relays & 2));
}

QString unitOf(int r)
{
    return translated(registerUnit(r), kRegisterMapContext);
}

QString captionOf(int r)
{
    return translated(RegisterMap[r].caption, kRegisterMapContext);
}

QList<QPointF> pointsOf(const std::vector<TrendXY> &xy)
{
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(xy.size()));
    for (const TrendXY &p : xy)
        points.append(QPointF(p.x, p.y));
    return points;
}

void hideFromLegend(QChart *chart, QAbstractSeries *series)
{
    for (QLegendMarker *marker : chart->legend()->markers(series))
        marker->setVisible(false);
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

} // namespace

void TrendChartView::mouseMoveEvent(QMouseEvent *event)
{
    QChartView::mouseMoveEvent(event);
    emit pointerAt(event->position());
}

void TrendChartView::leaveEvent(QEvent *event)
{
    QChartView::leaveEvent(event);
    emit pointerLeft();
}

TrendChart::TrendChart(QWidget *parent) : QWidget(parent)
{
    m_chart = new QChart;
    m_chart->setAnimationOptions(QChart::NoAnimation);
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_chart->setMargins(QMargins(4, 4, 4, 4));

    m_time = new QDateTimeAxis(m_chart);
    m_time->setTickCount(7);
    m_temperatureAxis = new QValueAxis(m_chart);
    m_temperatureAxis->setTitleText(tr("温度 (℃)"));
    m_temperatureAxis->setLabelFormat(QStringLiteral("%.1f"));
    m_humidityAxis = new QValueAxis(m_chart);
    m_humidityAxis->setTitleText(tr("湿度 (%RH)"));
    m_humidityAxis->setLabelFormat(QStringLiteral("%.1f"));
    m_relayAxis = new QValueAxis(m_chart);
    m_relayAxis->setRange(0, kRelayAxisTop);
    m_relayAxis->setVisible(false);
    m_chart->addAxis(m_time, Qt::AlignBottom);
    m_chart->addAxis(m_temperatureAxis, Qt::AlignLeft);
    m_chart->addAxis(m_humidityAxis, Qt::AlignRight);
    m_chart->addAxis(m_relayAxis, Qt::AlignLeft);
    m_temperatureAxis->setLinePenColor(kTemperatureColour);
    m_temperatureAxis->setLabelsColor(kTemperatureColour);
    m_humidityAxis->setLinePenColor(kHumidityColour);
    m_humidityAxis->setLabelsColor(kHumidityColour);

    const auto curve = [this](const QString &name, const QColor &colour, QValueAxis *axis) {
        auto *series = new QLineSeries(m_chart);
        series->setName(name);
        series->setPen(QPen(colour, 2));
        m_chart->addSeries(series);
        series->attachAxis(m_time);
        series->attachAxis(axis);
        return series;
    };
    m_limits[0] = addLimit(tr("温度上限"), kTemperatureColour, m_temperatureAxis);
    m_limits[1] = addLimit(tr("温度下限"), kTemperatureColour, m_temperatureAxis);
    m_limits[2] = addLimit(tr("湿度上限"), kHumidityColour, m_humidityAxis);
    m_limits[3] = addLimit(tr("湿度下限"), kHumidityColour, m_humidityAxis);
    m_temperature = curve(tr("温度"), kTemperatureColour, m_temperatureAxis);
    m_humidity = curve(tr("湿度"), kHumidityColour, m_humidityAxis);
    m_relays[0] = curve(tr("继电器1 (高为吸合)"), kRelayColour[0], m_relayAxis);
    m_relays[1] = curve(tr("继电器2 (高为吸合)"), kRelayColour[1], m_relayAxis);
    // The legend names the curves and the relays; the limits are read from the axes.
    for (const Limit &limit : m_limits) {
        hideFromLegend(m_chart, limit.line);
        hideFromLegend(m_chart, limit.band);
    }

    m_view = new TrendChartView(m_chart, this);
    m_view->setObjectName(QStringLiteral("chartTrend"));
    m_view->setAccessibleName(tr("温湿度趋势图"));
    m_view->setMouseTracking(true);
    m_view->setMinimumSize(400, 250);

    auto *controls = new QHBoxLayout;
    m_spans = new QButtonGroup(this);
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
    m_spans->button(static_cast<int>(m_span))->setChecked(true);
    connect(m_spans, &QButtonGroup::idClicked, this,
            [this](int id) { setSpan(static_cast<Span>(id)); });
    m_pause = button(this, "cmdPauseTrend", tr("暂停"));
    m_pause->setCheckable(true);
    connect(m_pause, &QPushButton::toggled, this, [this](bool on) {
        m_pause->setText((on ? tr("继续") : tr("暂停")));
        if (!on)
            redraw();
    });
    controls->addSpacing(12);
    controls->addWidget(m_pause);
    controls->addStretch();

    m_value = new QLabel(this);
    m_value->setObjectName(QStringLiteral("lblTrendValue"));
    m_value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_value->setMinimumWidth(100);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_value);

    connect(m_view, &TrendChartView::pointerAt, this, &TrendChart::showValueAt);
    connect(m_view, &TrendChartView::pointerLeft, this, [this] { m_value->clear(); });

    m_redraw.setSingleShot(true);
    connect(&m_redraw, &QTimer::timeout, this, &TrendChart::redraw);
    redraw();
}

TrendChart::Limit TrendChart::addLimit(const QString &name, const QColor &colour, QValueAxis *axis)
{
    Limit limit;
    limit.line = new QLineSeries(m_chart);
    limit.line->setName(name);
    limit.line->setPen(QPen(colour, 1, Qt::DashLine));
    limit.bandFrom = new QLineSeries(m_chart);
    limit.bandTo = new QLineSeries(m_chart);
    limit.band = new QAreaSeries(limit.bandFrom, limit.bandTo);
    limit.band->setName(tr("%1回差").arg(name));
    QColor fill = colour;
    fill.setAlpha(40);
    limit.band->setBrush(fill);
    limit.band->setPen(Qt::NoPen);
    for (QAbstractSeries *series : {static_cast<QAbstractSeries *>(limit.band),
                                    static_cast<QAbstractSeries *>(limit.line)}) {
        m_chart->addSeries(series);
        series->attachAxis(m_time);
        series->attachAxis(axis);
    }
    return limit;
}

void TrendChart::take(const TimeStamp &time, const TrafficEvent &event)
{
    if (event.kind != TrafficEvent::Kind::Reply || !event.reading)
        return;
    m_model.add(time.utcMs, event);
    schedule();
}

void TrendChart::setSpan(Span span)
{
    m_span = span;
    if (QAbstractButton *b = m_spans->button(static_cast<int>(span)))
        b->setChecked(true);
    redraw();
}

bool TrendChart::paused() const { return m_pause->isChecked(); }

void TrendChart::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    schedule();
}

void TrendChart::schedule()
{
    if (!isVisible() || paused() || m_drawPending)
        return;
    const int interval = redrawInterval();
    const qint64 since = m_sinceRedraw.isValid() ? m_sinceRedraw.elapsed() : interval;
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
    return std::max<std::int64_t>(store.lastMs() - store.firstMs(), 60'000);
}

int TrendChart::columns() const
{
    return std::max(100, static_cast<int>(m_chart->plotArea().width()));
}

// As often as a pixel column of the span fills, within the bounds.
int TrendChart::redrawInterval() const
{
    return static_cast<int>(
        std::clamp<std::int64_t>(spanMs() / columns(), kMinInterval, kMaxInterval));
}

void TrendChart::drawLimit(const Limit &limit, int reg, int hysteresisReg, int sign, double from,
                           double to, double &lo, double &hi)
{
    // A series given the points it has already draws nothing again.
    const auto level = [from, to](QLineSeries *series, double y) {
        if (series->count() != 2 || series->at(0) != QPointF(from, y) || series->at(1) != QPointF(to, y))
            series->replace({QPointF(from, y), QPointF(to, y)});
    };
    // A series hidden would show in the legend again when shown: one not known yet is empty.
    const auto none = [](QLineSeries *series) {
        if (series->count() != 0)
            series->clear();
    };
    const auto value = m_model.limit(reg);
    const auto hysteresis = m_model.limit(hysteresisReg);
    if (!value || !hysteresis || *hysteresis == 0) {
        none(limit.bandFrom);
        none(limit.bandTo);
    }
    if (!value) {
        none(limit.line);
        return;
    }
    level(limit.line, *value);
    lo = std::min(lo, *value);
    hi = std::max(hi, *value);
    if (!hysteresis || *hysteresis == 0)
        return;
    // The relay switches at the limit and back once the value is the hysteresis (its
    // magnitude) inside it: below the upper limit, above the lower one.
    const double other = *value + sign * std::fabs(*hysteresis);
    level(limit.bandFrom, *value);
    level(limit.bandTo, other);
    lo = std::min(lo, other);
    hi = std::max(hi, other);
}

// A value axis over [lo, hi] with room below for the relays, in round steps; set only when it
// changes, since each new range lays the axis and its labels out again.
void TrendChart::setValueRange(QValueAxis *axis, double lo, double hi, double emptyLo,
                               double emptyHi)
{
    if (lo > hi) {
        lo = emptyLo;
        hi = emptyHi;
    }
    if (hi - lo < 1) {
        const double mid = (hi + lo) / 2;
        lo = mid - 0.5;
        hi = mid + 0.5;
    }
    const double range = hi - lo;
    lo -= range * kRelayRoom;
    hi += range * 0.05;
    const double raw = (hi - lo) / 4;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude * 10;
    for (const double f : {1.0, 2.0, 2.5, 5.0})
        if (raw <= f * magnitude) {
            step = f * magnitude;
            break;
        }
    const double axisLo = std::floor(lo / step) * step;
    const double axisHi = std::ceil(hi / step) * step;
    const int ticks = static_cast<int>(std::lround((axisHi - axisLo) / step)) + 1;
    if (axis->min() != axisLo || axis->max() != axisHi)
        axis->setRange(axisLo, axisHi);
    if (axis->tickCount() != ticks)
        axis->setTickCount(ticks);
}

namespace {

// A round step of time of at least ms.
std::int64_t timeStep(std::int64_t ms)
{
    constexpr std::array<std::int64_t, 20> steps{
        1'000,     2'000,     5'000,     6'000,      10'000,     15'000,     30'000,
        60'000,    120'000,   300'000,   360'000,    600'000,    900'000,    1'800'000,
        3'600'000, 7'200'000, 10'800'000, 21'600'000, 43'200'000, 86'400'000};
    for (const std::int64_t step : steps)
        if (step >= ms)
            return step;
    return (ms + 86'399'999) / 86'400'000 * 86'400'000;
}

std::int64_t floorTo(std::int64_t t, std::int64_t step)
{
    const std::int64_t q = t / step;
    return (t % step != 0 && t < 0 ? q - 1 : q) * step;
}

} // namespace

void TrendChart::redraw()
{
    m_redraw.stop();
    m_drawPending = false;
    m_sinceRedraw.start();
    ++m_redraws;
    const TrendStore &store = m_model.store();
    const std::int64_t last = store.empty() ? QDateTime::currentMSecsSinceEpoch() : store.lastMs();
    // The time axis moves in steps of a tenth of the span: between two steps only the curves
    // change, and the axis with its labels is laid out again once a step.
    const std::int64_t span = spanMs();
    const std::int64_t step = timeStep(span / 10);
    const std::int64_t to = floorTo(last, step) + step;
    const std::int64_t from =
        m_span == Span::All && !store.empty() ? floorTo(store.firstMs(), step) : to - span;
    const int n = columns();

    const TrendDrawing drawn = store.drawing(from, to, n, kRelayOpen, kRelayStep);
    double tLo = HUGE_VAL, tHi = -HUGE_VAL, hLo = HUGE_VAL, hHi = -HUGE_VAL;
    const auto curve = [](QLineSeries *series, const std::vector<TrendXY> &xy, double &lo,
                          double &hi) {
        for (const TrendXY &p : xy) {
            lo = std::min(lo, p.y);
            hi = std::max(hi, p.y);
        }
        series->replace(pointsOf(xy));
    };
    curve(m_temperature, drawn.temperature, tLo, tHi);
    curve(m_humidity, drawn.humidity, hLo, hHi);
    for (int relay = 0; relay < 2; ++relay) {
        const QList<QPointF> trace = pointsOf(drawn.relays[relay]);
        if (trace != m_relays[relay]->points())
            m_relays[relay]->replace(trace);
    }
    const auto fromX = static_cast<double>(from);
    const auto toX = static_cast<double>(to);
    drawLimit(m_limits[0], 3, 5, -1, fromX, toX, tLo, tHi);
    drawLimit(m_limits[1], 4, 5, +1, fromX, toX, tLo, tHi);
    drawLimit(m_limits[2], 7, 9, -1, fromX, toX, hLo, hHi);
    drawLimit(m_limits[3], 8, 9, +1, fromX, toX, hLo, hHi);
    setValueRange(m_temperatureAxis, tLo, tHi, 0, 40);
    setValueRange(m_humidityAxis, hLo, hHi, 0, 100);

    const QString format = QString::fromLatin1(to - from > 86'400'000 ? "MM-dd HH:mm"
                                               : step >= 60'000      ? "HH:mm"
                                                                     : "HH:mm:ss");
    if (m_time->format() != format)
        m_time->setFormat(format);
    // A label every 10 s, every minute, every 10 min; six across the span "all".
    const int ticks = m_span == Span::TenMinutes ? 11 : m_span == Span::All ? 6 : 7;
    if (m_time->tickCount() != ticks)
        m_time->setTickCount(ticks);
    if (m_time->min().toMSecsSinceEpoch() != from || m_time->max().toMSecsSinceEpoch() != to)
        m_time->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));
    m_view->setAccessibleDescription(summary());
}

int TrendChart::drawnPoints() const { return static_cast<int>(m_temperature->count()); }

QString TrendChart::valueText() const { return m_value->text(); }

QString TrendChart::summary() const
{
    const TrendStore &store = m_model.store();
    QStringList parts;
    if (const auto last = store.at(store.lastMs(), 0); last && !store.empty()) {
        parts << tr("最新 %1：温度 %2 ℃，湿度 %3 %RH")
                     .arg(QDateTime::fromMSecsSinceEpoch(last->timeMs)
                              .toString(QStringLiteral("HH:mm:ss")),
                          decimals(last->temperatureMax), decimals(last->humidityMax));
        if (const QString relays = relayText(last->relays); !relays.isEmpty())
            parts << relays;
    } else {
        parts << tr("尚无数据");
    }
    for (const int r : {3, 4, 5, 7, 8, 9})
        if (const auto v = m_model.limit(r))
            parts << captionOf(r) + QLatin1Char(' ') + decimals(*v) + QLatin1Char(' ') + unitOf(r);
    return parts.join(tr("，"));
}

void TrendChart::showValueAt(QPointF position)
{
    const QRectF plot = m_chart->plotArea();
    const QPointF scene = m_view->mapToScene(position.toPoint());
    const QPointF inChart = m_chart->mapFromScene(scene);
    if (!plot.contains(inChart)) {
        m_value->clear();
        return;
    }
    const QPointF value = m_chart->mapToValue(inChart, m_temperature);
    const auto timeMs = static_cast<std::int64_t>(value.x());
    // Within a few pixel columns of the pointer.
    const double msPerPixel = static_cast<double>(m_time->max().toMSecsSinceEpoch() -
                                                  m_time->min().toMSecsSinceEpoch()) /
                              std::max(1.0, plot.width());
    const auto at = m_model.store().at(timeMs, static_cast<std::int64_t>(msPerPixel * 5) + 1);
    if (!at) {
        m_value->setText(
            QDateTime::fromMSecsSinceEpoch(timeMs).toString(QStringLiteral("HH:mm:ss.zzz")) +
            tr("  无数据"));
        return;
    }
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
