#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include <array>
#include <memory>

#include "commission/scan.h"
#include "commission_ui/context.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace qm560 {

// The scan of the bus: a range of stations at the rates checked, with a turnaround allowance;
// what answered in a table. "使用" (or a double-click, or Enter on a row) gives the main window
// that station and its rate.
class ScanTab : public QWidget {
    Q_OBJECT
public:
    ScanTab(CommissionContext context, QWidget *parent = nullptr);
    ~ScanTab() override;

    bool running() const { return m_scanner != nullptr; }
    QTableWidget *table() const { return m_table; }

public slots:
    void start();
    void stop();
    // The row's station and rate into the main window.
    void useRow(int row);
    void useSelected();

signals:
    void finished(const qm560::ScanResult &result);

private:
    void begin(Master &master, Transport &line);
    void stationDone(const StationResult &station);
    void progress(qint32 baudRate, int station, int found, qint64 msLeft);
    void ended(const ScanResult &result);
    void updateButtons();
    static QString allowanceText(const RateAllowance &allowance);

    CommissionContext m_context;
    QSpinBox *m_from = nullptr;
    QSpinBox *m_to = nullptr;
    std::array<QCheckBox *, 5> m_rates{};
    QSpinBox *m_turnaround = nullptr;
    QPushButton *m_start = nullptr;
    QPushButton *m_stop = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_allowance = nullptr; // the allowance in use, and why
    QTableWidget *m_table = nullptr;
    QPushButton *m_use = nullptr;
    std::unique_ptr<Scanner> m_scanner;
    ScanSettings m_settings;
    int m_done = 0;
    QElapsedTimer m_shown; // when the progress was last shown
};

} // namespace qm560
