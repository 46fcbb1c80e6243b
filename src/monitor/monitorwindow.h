#pragma once

#include <QWidget>

#include "protocol/traffic.h"

class QLabel;
class QPushButton;
class QTabWidget;

namespace qm560 {

class CsvLog;
class Dialogs;
class FileChooser;
class TrafficView;
class TrafficWatch;
class TrendChart;

// The monitor: a window of its own beside the main window, resizable and not modal, with the
// traffic log and the trend on two tabs and the CSV log's button under them. Closing it only
// hides it; what it holds stays for the next time it opens.
class MonitorWindow : public QWidget {
    Q_OBJECT
public:
    MonitorWindow(TrafficWatch &watch, CsvLog &csv, Dialogs &dialogs, FileChooser &files,
                  QWidget *parent = nullptr);

    void take(const qm560::TimeStamp &time, const qm560::TrafficEvent &event);
    TrafficView &traffic() const { return *m_traffic; }
    TrendChart &trend() const { return *m_trend; }
    void showTrend();
    // Puts the window beside main and the other open windows (see placeWindow), on main's
    // screen; main moves to the screen's left edge if that makes the room.
    void placeBeside(QWidget &main);
    // The window is never made smaller than this, nor than its controls need.
    static constexpr int kMinimumWidth = 720;
    static constexpr int kMinimumHeight = 480;

signals:
    void shownChanged(bool shown);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void toggleCsv();
    void csvChanged(bool running);

    CsvLog &m_csv;
    FileChooser &m_files;
    QTabWidget *m_tabs = nullptr;
    TrafficView *m_traffic = nullptr;
    TrendChart *m_trend = nullptr;
    QPushButton *m_csvButton = nullptr;
    QLabel *m_csvState = nullptr;
};

} // namespace qm560
