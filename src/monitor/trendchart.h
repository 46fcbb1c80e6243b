#pragma once

#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <array>
#include <optional>

#include "monitor/trendstore.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QRubberBand;

namespace qm560 {

// A value axis: [lo, hi] with a tick every step.
struct TrendAxis {
    double lo = 0;
    double hi = 1;
    double step = 1;
    bool operator==(const TrendAxis &) const = default;
};

// A stretch of a hysteresis band: between the limit and the value at which the relay switches
// back.
struct TrendBand {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
    double from = 0;
    double to = 0;
};

// What the plot shows, worked out from the model for one time window.
struct TrendScene {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 60'000;
    struct Pane {
        TrendAxis axis;
        std::vector<TrendXY> curve;
        std::array<std::vector<TrendLevel>, 2> limits; // upper, lower
        std::vector<TrendBand> bands;
    };
    std::array<Pane, 2> panes; // temperature, humidity
    std::array<std::vector<TrendXY>, 2> relays; // levels 0 (open) and 1 (closed)
    std::vector<TrendOutage> outages;           // drawn as grey bands; the curves break over them
};

// The trend drawn by hand: temperature and humidity each in a pane of its own with its own
// value axis, under a legend row; the two relays in a strip under them; one time axis for all
// three. Only what is given in the scene is drawn, so a repaint costs a few polylines and
// labels.
class TrendPlot : public QWidget {
    Q_OBJECT
public:
    // What can be drawn; a test draws one at a time to find the pixels each one takes. (No
    // underlying type given: lupdate reads the class no further past one.)
    enum Layer {
        TemperatureCurve = 1u << 0,
        HumidityCurve = 1u << 1,
        TemperatureUpper = 1u << 2,
        TemperatureLower = 1u << 3,
        HumidityUpper = 1u << 4,
        HumidityLower = 1u << 5,
        Relay1 = 1u << 6,
        Relay2 = 1u << 7,
        Bands = 1u << 8,
        Frame = 1u << 9, // axes, grid, labels, legend
        Outages = 1u << 10,
        AllLayers = (1u << 11) - 1,
    };
    enum class Area { Temperature, Humidity, Relays };

    explicit TrendPlot(QWidget *parent = nullptr);

    void setScene(TrendScene scene);
    const TrendScene &scene() const { return m_scene; }
    void setLayers(unsigned layers);

    // Where things are: the plot rectangle of an area, and the mapping of a time and a value.
    QRectF plotRect(Area area) const;
    double xOf(std::int64_t timeMs) const;
    double yOf(Area area, double value) const;
    std::int64_t timeAt(double x) const;
    double valueAt(Area area, double y) const;
    // The area under a point, if any.
    std::optional<Area> areaAt(QPointF position) const;
    // The time axis's round times in the window, with their labels.
    const std::vector<std::pair<std::int64_t, QString>> &ticks() const { return m_ticks; }
    // The texts the plot paints (its legend, axis titles, relay labels).
    QStringList texts() const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

signals:
    void pointerAt(QPointF position);
    void pointerLeft();
    // The wheel over the plot: steps in (positive) or out, around a time.
    void wheelZoom(std::int64_t aroundMs, double steps);
    // A rectangle dragged in an area.
    void rectangleZoom(qm560::TrendPlot::Area area, QRectF rectangle);
    void resetRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void layOut();
    void updateTicks();
    QPixmap labelPicture(const QString &text) const;
    void paintFrame(QPainter &p) const;
    void paintTimeAxis(QPainter &p) const;
    void paintPane(QPainter &p, int pane) const;
    void paintRelays(QPainter &p) const;
    void paintOutages(QPainter &p) const;
    void paintLegend(QPainter &p, int pane) const;

    TrendScene m_scene;
    unsigned m_layers = AllLayers;
    std::array<QRectF, 3> m_rects; // temperature, humidity, relays
    std::array<QRectF, 2> m_legendRects;
    double m_timeLabelsTop = 0;
    std::vector<std::pair<std::int64_t, QString>> m_ticks; // round times in the window, labelled
    std::vector<QPixmap> m_tickLabels;
    std::int64_t m_tickStep = 0;
    QPixmap m_frame; // what paintFrame drew, until the size, the axes or the layers change
    QRubberBand *m_band = nullptr;
    std::optional<QPoint> m_dragFrom;
    std::optional<Area> m_dragArea;
};

// The trend tab: the plot, the spans, pause, the switch that brings every limit into view and
// the reset of the zoom. While data comes the plot is drawn again once a second, however fast
// the replies come, in the turn of a reply; at once when the operator changes the view.
class TrendChart : public QWidget {
    Q_OBJECT
public:
    enum class Span { Minute, TenMinutes, Hour, All };

    explicit TrendChart(QWidget *parent = nullptr);

    void take(const qm560::TimeStamp &time, const qm560::TrafficEvent &event);
    const TrendModel &model() const { return m_model; }
    TrendModel &model() { return m_model; }

    void setSpan(Span span);
    Span span() const { return m_span; }
    bool paused() const;
    // Every limit and hysteresis band of the window in view, not only those in the data's range.
    void setLimitsInView(bool on);
    bool limitsInView() const;
    // Zoom to a time window (and, for a pane, a value range); the view stays there until reset.
    void zoomTo(std::int64_t fromMs, std::int64_t toMs);
    void zoomValues(TrendPlot::Area area, double lo, double hi);
    void resetZoom();
    bool zoomed() const;
    // Draws the plot from the model now (the timer does it otherwise).
    void redraw();
    int redraws() const { return m_redraws; }
    // The points of the temperature curve as last drawn.
    int drawnPoints() const;
    TrendPlot &plot() const { return *m_plot; }
    // The text under the chart: the values under the mouse pointer.
    QString valueText() const;
    // The chart's text for accessibility: the newest values and the limits.
    QString summary() const;
    // Shows the values at a position of the plot, as the mouse pointer does.
    void showValueAt(QPointF position);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void schedule();
    std::int64_t spanMs() const;
    TrendScene sceneOf(std::int64_t fromMs, std::int64_t toMs) const;
    void wheelZoom(std::int64_t aroundMs, double steps);
    void rectangleZoom(TrendPlot::Area area, QRectF rectangle);

    TrendModel m_model;
    Span m_span = Span::TenMinutes;
    TrendPlot *m_plot = nullptr;
    QButtonGroup *m_spans = nullptr;
    QPushButton *m_pause = nullptr;
    QCheckBox *m_limitsInView = nullptr;
    QPushButton *m_reset = nullptr;
    QLabel *m_value = nullptr;
    std::optional<std::pair<std::int64_t, std::int64_t>> m_zoomTime;
    std::array<std::optional<std::pair<double, double>>, 2> m_zoomValue;
    QTimer m_redraw; // draws the last data when no further reply comes
    QElapsedTimer m_sinceRedraw;
    bool m_drawPending = false;
    int m_redraws = 0;
    std::array<double, 10> m_summaryKey{}; // what the accessible description last said
};

} // namespace qm560
