#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <memory>

#include "commission_ui/linestatistics.h"
#include "commission_ui/sharedline.h"
#include "monitor/trafficwatch.h"

namespace qm560 {

class CommissionWindow;
class Dialogs;
class FileChooser;
class frmMain;

// The commissioning window beside the main window, which knows only that it was asked for:
// the line shared with it, the statistics of all traffic on it from the start (the window's
// through a traffic watch, the exchange's from its sink), and the window, made when it first
// opens. The exchange's traffic goes out as engineTraffic, for the monitor's log.
class Commission : public QObject {
    Q_OBJECT
public:
    Commission(frmMain &window, Dialogs &dialogs, FileChooser &files);
    ~Commission() override;

    void open();
    CommissionWindow *window() const { return m_window.get(); }
    SharedLine &line() { return m_line; }
    LineStatistics &statistics() { return m_statistics; }

signals:
    void engineTraffic(const qm560::TimeStamp &time, const qm560::TrafficEvent &event);
    // What the listen tab hears of another master.
    void listenTraffic(const qm560::TimeStamp &time, const qm560::TrafficEvent &event);

private:
    std::int64_t micros() const { return m_clock.nsecsElapsed() / 1000; }

    frmMain &m_main;
    Dialogs &m_dialogs;
    FileChooser &m_files;
    SharedLine m_line;
    LineStatistics m_statistics;
    TrafficWatch m_watch;
    QElapsedTimer m_clock;
    std::unique_ptr<CommissionWindow> m_window;
};

} // namespace qm560
