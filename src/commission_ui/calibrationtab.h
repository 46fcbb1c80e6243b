#pragma once

#include <QWidget>

#include <array>
#include <memory>

#include "commission/calibrator.h"
#include "commission_ui/context.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace qm560 {

// The calibration of the temperature and the humidity against a reference instrument, as the
// Calibrator makes it: ten samples a second apart, their mean and spread, the new corrections
// (refused outside -10.00 to 10.00), written with read-back, then ten samples again and the
// difference that remains. The tab shows it as it goes.
class CalibrationTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSamples = 10;
    static constexpr int kSampleIntervalMs = 1000;

    CalibrationTab(CommissionContext context, QWidget *parent = nullptr);
    ~CalibrationTab() override;

    QTableWidget *table() const { return m_table; }
    QString status() const;
    bool running() const { return m_running; }
    // Shorter in tests; a second as the installer uses it.
    void setSampleInterval(int ms) { m_intervalMs = ms; }

public slots:
    void start();
    void stop();

signals:
    void finished(bool done);
    // A calibration that read the unit or tried to, as its record holds it.
    void calibrated(int station, const qm560::CalibrationOutcome &outcome);

private:
    void sampled(int taken, int total);
    void end(const CalibrationOutcome &outcome);
    void show();

    CommissionContext m_context;
    std::array<QLineEdit *, 2> m_references{};
    CalibrationSettings m_settings;
    std::unique_ptr<Calibrator> m_calibrator;
    QPushButton *m_start = nullptr;
    QPushButton *m_stop = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_status = nullptr;
    QTableWidget *m_table = nullptr;
    int m_intervalMs = kSampleIntervalMs;
    bool m_running = false;
    bool m_stopBeforeStart = false;
};

} // namespace qm560
