#pragma once

#include <QTimer>
#include <QWidget>

#include "commission_ui/context.h"

class QLabel;
class QTabWidget;

namespace qm560 {

class CalibrationTab;
class ListenTab;
class ParameterSetTab;
class RecordTab;
class ScanTab;
class StatisticsTab;

// The commissioning window: the port it works on (the main window's) and the station its
// operations address at the top, then a tab each for the scan, the parameter sets, the
// calibration and the line's statistics. Escape stops what runs, or closes the window.
class CommissionWindow : public QWidget {
    Q_OBJECT
public:
    explicit CommissionWindow(CommissionContext context, QWidget *parent = nullptr);
    ~CommissionWindow() override;

    // Beside the main window, right or left where the screen has room for it.
    void placeBeside(const QWidget &main);

    QTabWidget *tabs() const { return m_tabs; }
    ScanTab *scan() const { return m_scan; }
    ParameterSetTab *sets() const { return m_sets; }
    CalibrationTab *calibration() const { return m_calibration; }
    StatisticsTab *statistics() const { return m_statistics; }
    RecordTab *records() const { return m_records; }
    ListenTab *listen() const { return m_listen; }

signals:
    // Escape while an operation runs: every tab stops its own.
    void stopRequested();

private:
    void updatePortLine();
    void escape();

    CommissionContext m_context;
    QLabel *m_port = nullptr;
    QTabWidget *m_tabs = nullptr;
    ScanTab *m_scan = nullptr;
    ParameterSetTab *m_sets = nullptr;
    CalibrationTab *m_calibration = nullptr;
    StatisticsTab *m_statistics = nullptr;
    RecordTab *m_records = nullptr;
    ListenTab *m_listen = nullptr;
    QTimer m_portCheck;
};

} // namespace qm560
