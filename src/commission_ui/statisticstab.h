#pragma once

#include <QTimer>
#include <QWidget>

#include <vector>

#include "commission_ui/context.h"
#include "commission_ui/linestatistics.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace qm560 {

// Bars of a histogram of response times, with the range under them.
class HistogramView : public QWidget {
    Q_OBJECT
public:
    explicit HistogramView(QWidget *parent = nullptr);
    void setHistogram(const Histogram &histogram);
    QSize sizeHint() const override { return {400, 140}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Histogram m_histogram;
};

// The line's statistics by station and baud rate until "清零": requests, good replies, CRC
// errors, exceptions, no reply and other faults, the share of errors, and the response times
// with a histogram of the row chosen. Stations that never answered are one line under them,
// and the times the line's device was away another.
class StatisticsTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBins = 20;

    StatisticsTab(CommissionContext context, QWidget *parent = nullptr);

    // The most recent outages the line under the table names.
    static constexpr int kOutagesShown = 5;

    QTableWidget *table() const { return m_table; }
    HistogramView *histogramView() const { return m_histogram; }

public slots:
    void refresh();
    void clear();
    void stop() {}

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showHistogram();
    void showOutages();

    CommissionContext m_context;
    QTableWidget *m_table = nullptr;
    HistogramView *m_histogram = nullptr;
    QLabel *m_histogramCaption = nullptr;
    QLabel *m_silent = nullptr;
    QLabel *m_outages = nullptr;
    QPushButton *m_clear = nullptr;
    QTimer m_refresh;
    LineStatistics::Key m_chosen{-1, 0};
};

} // namespace qm560
