#pragma once

#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

#include "commission/calibration.h"
#include "commission/record.h"
#include "commission_ui/context.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace qm560 {

// The calibration of the temperature and the humidity against a reference instrument: ten
// samples a second apart, their mean and spread, the new corrections (refused outside -10.00
// to 10.00), written with read-back, then ten samples again and the difference that remains.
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
    // A calibration that wrote its corrections, as its record holds it.
    void calibrated(int station, std::array<qm560::RecordCalibrationQuantity, 2> quantities);

private:
    struct Quantity {
        int valueRegister = 0;
        int correctionRegister = 0;
        QLineEdit *reference = nullptr;
        std::optional<long> referenceValue; // hundredths
        std::vector<long> samples;
        std::vector<long> after;
        Calibration result;
    };

    void sample(bool second);
    void sampled(bool second);
    void write(std::size_t q);
    void end(bool done, const QString &text);
    void show();

    CommissionContext m_context;
    std::array<Quantity, 2> m_quantities;
    QPushButton *m_start = nullptr;
    QPushButton *m_stop = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_status = nullptr;
    QTableWidget *m_table = nullptr;
    QTimer m_next;
    int m_intervalMs = kSampleIntervalMs;
    bool m_running = false;
    bool m_stopping = false;
    bool m_second = false; // the samples after the writes
    std::array<long, 2> m_present{};
};

} // namespace qm560
