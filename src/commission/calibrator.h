#pragma once

#include <QObject>
#include <QTimer>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "commission/calibration.h"
#include "commission/operations.h"
#include "commission/record.h"

namespace qm560 {

struct CalibrationSettings {
    std::uint8_t station = 1;
    // Hundredths; nothing: that quantity is not calibrated.
    std::array<std::optional<long>, 2> reference{}; // temperature, humidity
    std::array<long, 2> tolerance{kTemperatureTolerance, kHumidityTolerance};
    int samples = 10;
    int intervalMs = 1000;
};

struct CalibrationOutcome {
    enum class End {
        Done,        // calibrated and sampled again: quantities hold the result
        Stopped,     // stop() before the end
        NoReply,     // a read failed: exchange
        Refused,     // a new correction outside -10.00 to 10.00: nothing written
        WriteFailed, // a correction not written as sent: write
    };
    End end = End::Done;
    ExchangeResult exchange;
    WriteResult write;
    std::array<RecordCalibrationQuantity, 2> quantities{};
    std::array<bool, 2> refused{}; // a new correction outside -10.00 to 10.00
    // The corrections that went out, as they ended (the one that failed last).
    std::array<std::optional<WriteResult>, 2> writes{};
    std::optional<std::array<std::uint16_t, kRegisterCount>> lastRead;
};

// The calibration of a unit against a reference instrument: samples a while apart, their mean
// and spread, the new corrections written with read-back, the same number of samples again
// and what difference remains. Runs on the exchange's event loop.
class Calibrator : public QObject {
    Q_OBJECT
public:
    static constexpr std::array<int, 2> kValueRegisters{0, 1};
    static constexpr std::array<int, 2> kCorrectionRegisters{6, 10};

    explicit Calibrator(Master &master, QObject *parent = nullptr);

    void start(const CalibrationSettings &settings);
    void stop() { m_stopping = true; }
    bool running() const { return m_running; }
    const CalibrationSettings &settings() const { return m_settings; }
    // The samples of quantity q so far, before the new corrections and after them, and the
    // correction the unit had.
    const std::vector<long> &samplesBefore(std::size_t q) const { return m_before[q]; }
    const std::vector<long> &samplesAfter(std::size_t q) const { return m_after[q]; }
    long presentCorrection(std::size_t q) const { return m_present[q]; }

signals:
    void sampled(int taken, int total);
    void finished(const qm560::CalibrationOutcome &outcome);

private:
    void sample();
    void write(std::size_t q);
    void end(CalibrationOutcome::End end);

    Master &m_master;
    CalibrationSettings m_settings;
    CalibrationOutcome m_outcome;
    std::array<std::vector<long>, 2> m_before;
    std::array<std::vector<long>, 2> m_after;
    std::array<long, 2> m_present{};
    bool m_second = false;
    bool m_running = false;
    bool m_stopping = false;
    QTimer m_next;
};

// The journal's lines of a calibration: every correction that went out, with the one the
// unit had before. source: "cli", "commission"; line: the device.
void journalCalibration(const QString &source, const QString &line, int station,
                        const CalibrationOutcome &outcome);

// The unit's record of a calibration: what the unit held at its last read (its measurements
// and parameters), or, when it never answered, what was tried (outcome: the caller's words for
// the exchange that failed); the calibration block with the typed instrument, certificate and
// date. A calibration that did not end has no difference after, so no pass.
void fillFromCalibration(UnitRecord &record, const CalibrationOutcome &outcome,
                         RecordCalibration calibration, const QString &outcomeText);

} // namespace qm560
