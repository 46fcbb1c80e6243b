#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <vector>

#include "commission/scan.h"
#include "commission_ui/context.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace qm560 {

// The whole line at a glance: every unit the last scan found (or a list of stations) read in
// turn at a chosen pace, a row each with its measured values, relays and control mode, the age
// of its last reply, its share of good replies and its median response. A unit that stops
// answering turns red. The line is borrowed from the main window while it runs.
class LineOverviewTab : public QWidget {
    Q_OBJECT
public:
    LineOverviewTab(CommissionContext context, QWidget *parent = nullptr);
    ~LineOverviewTab() override;

    QTableWidget *table() const { return m_table; }
    bool running() const { return m_running; }
    // The units a scan found: the stations polled when no list is typed.
    void setScanned(const ScanResult &result);

public slots:
    void start();
    void stop();

signals:
    // One round of every station is done.
    void roundDone();

private:
    struct Unit {
        int station = 0;
        long polls = 0;
        long good = 0;
        bool answering = false;
        qint64 lastReplyMs = -1; // on m_clock
        std::vector<double> responseMs;
        std::array<std::uint16_t, kRegisterCount> words{};
    };
    void pollNext();
    void showRow(std::size_t i);
    void showAges();
    void ended();
    void updateButtons();

    CommissionContext m_context;
    QLineEdit *m_stations = nullptr;
    QSpinBox *m_pace = nullptr;
    QPushButton *m_start = nullptr;
    QPushButton *m_stop = nullptr;
    QLabel *m_status = nullptr;
    QTableWidget *m_table = nullptr;
    std::vector<int> m_scanned;
    std::vector<Unit> m_units;
    std::size_t m_next = 0;
    QTimer m_pacer;
    QTimer m_ages;
    QElapsedTimer m_clock;
    bool m_running = false;
    bool m_inFlight = false;
    bool m_stopping = false;
};

} // namespace qm560
