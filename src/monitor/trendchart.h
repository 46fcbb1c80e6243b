#pragma once

#include <QChartView>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <array>

#include "monitor/trendstore.h"

class QAreaSeries;
class QButtonGroup;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QPushButton;
class QValueAxis;

namespace qm560 {

// The chart's view: tells where the mouse pointer is over it.
class TrendChartView : public QChartView {
    Q_OBJECT
public:
    using QChartView::QChartView;

signals:
    void pointerAt(QPointF position);
    void pointerLeft();

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
};

// Temperature and humidity against time, the controller's limits with their hysteresis bands,
// and the two relays as step traces under the curves. The chart is drawn again at most ten
// times a second, and no more often than a pixel column of the span fills (at least once a
// second while data comes), however fast the replies come; while the replies come, in the
// turn of a reply.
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
    // Draws the chart from the model now (the timer does it otherwise).
    void redraw();
    int redraws() const { return m_redraws; }
    // The points of the temperature curve as last drawn.
    int drawnPoints() const;
    // The text under the chart: the values under the mouse pointer.
    QString valueText() const;
    // The chart's text for accessibility: the newest values and the limits.
    QString summary() const;
    // Shows the values at a position of the view, as the mouse pointer does.
    void showValueAt(QPointF position);

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Limit {
        QLineSeries *line = nullptr;
        QLineSeries *bandFrom = nullptr;
        QLineSeries *bandTo = nullptr;
        QAreaSeries *band = nullptr;
    };
    void schedule();
    int redrawInterval() const;
    std::int64_t spanMs() const;
    int columns() const;
    Limit addLimit(const QString &name, const QColor &colour, QValueAxis *axis);
    void drawLimit(const Limit &limit, int reg, int hysteresisReg, int sign, double from,
                   double to, double &lo, double &hi);
    static void setValueRange(QValueAxis *axis, double lo, double hi, double emptyLo,
                              double emptyHi);

    TrendModel m_model;
    Span m_span = Span::TenMinutes;
    QChart *m_chart = nullptr;
    TrendChartView *m_view = nullptr;
    QDateTimeAxis *m_time = nullptr;
    QValueAxis *m_temperatureAxis = nullptr;
    QValueAxis *m_humidityAxis = nullptr;
    QValueAxis *m_relayAxis = nullptr;
    QLineSeries *m_temperature = nullptr;
    QLineSeries *m_humidity = nullptr;
    std::array<QLineSeries *, 2> m_relays{};
    std::array<Limit, 4> m_limits{};
    QPushButton *m_pause = nullptr;
    QButtonGroup *m_spans = nullptr;
    QLabel *m_value = nullptr;
    QTimer m_redraw; // draws the last data when no further reply comes
    QElapsedTimer m_sinceRedraw;
    bool m_drawPending = false;
    int m_redraws = 0;
};

} // namespace qm560
