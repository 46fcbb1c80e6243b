#pragma once

#include <QObject>

#include <memory>

#include "monitor/csvlog.h"
#include "monitor/trafficwatch.h"

namespace qm560 {

class Dialogs;
class FileChooser;
class frmMain;
class MonitorWindow;

// The monitor beside the main window, which does not know about it: the traffic watch on the
// window's signals, the CSV log, and the monitor window, made when it first opens (the main
// window's monitorRequested opens it). The watch listens while the monitor window shows or
// the CSV log runs.
class Monitor : public QObject {
    Q_OBJECT
public:
    Monitor(frmMain &window, Dialogs &dialogs, FileChooser &files,
            TrafficWatch::Clock clock = {});
    ~Monitor() override;

    // Shows the monitor window (or brings it to the front).
    void open();
    // Starts the CSV log into a file, appending to what it holds.
    bool startCsv(const QString &path, bool replace = false);
    // Traffic of the commissioning window's exchange: into the traffic log, marked as its own;
    // not into the CSV log, the trend or the totals, which follow the main window.
    void takeCommissioning(const qm560::TimeStamp &time, const qm560::TrafficEvent &event);
    // Traffic of another master, heard while listening: into the traffic log, marked as heard,
    // and its readings of the station in the main window's "设备地址" into the trend.
    void takeListened(const qm560::TimeStamp &time, const qm560::TrafficEvent &event);

    MonitorWindow *window() const { return m_window.get(); }
    TrafficWatch &watch() { return m_watch; }
    CsvLog &csv() { return m_csv; }

private:
    void updateListening();
    void take(const qm560::TimeStamp &time, const qm560::TrafficEvent &event);

    frmMain &m_main;
    Dialogs &m_dialogs;
    FileChooser &m_files;
    TrafficWatch m_watch;
    CsvLog m_csv;
    std::unique_ptr<MonitorWindow> m_window;
    bool m_shown = false;
};

} // namespace qm560
