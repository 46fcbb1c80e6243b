/*
 * Runs a calibration as a chain of asynchronous callbacks. start() resets state and calls
 * sample(). Each read's callback stores one sample per quantity and rearms the single-shot timer
 * until the round has its count. After the first round the new corrections are computed, and
 * write() sends them one by one, then starts the second round. Every path ends in end(), which
 * posts finished from the event loop. stop() only sets a flag, checked before the next read or
 * write. The two free functions turn an outcome into journal lines and a unit record.
 */
#include "commission/calibrator.h"

#include <algorithm>

#include "commission/journal.h"

namespace qm560 {

Calibrator::Calibrator(Master &master, QObject *parent) : QObject(parent), m_master(master)
{
    m_next.setSingleShot(true);
    connect(&m_next, &QTimer::timeout, this, &Calibrator::sample);
}

void Calibrator::start(const CalibrationSettings &settings)
{
    m_settings = settings;
    // A count below one is taken as one, so a round always has a sample to calibrate from.
    m_settings.samples = std::max(1, m_settings.samples);
    m_outcome = {};
    for (std::size_t q = 0; q < 2; ++q) {
        m_before[q].clear();
        m_after[q].clear();
    }
    // Cleared so that the first reads fill m_before and capture the present corrections.
    m_second = false;
    m_running = true;
    m_stopping = false;
    sample();
}

void Calibrator::sample()
{
    if (m_stopping)
        return end(CalibrationOutcome::End::Stopped);
    readRegisters(m_master, m_settings.station, [this](const ReadResult &r) {
        if (r.status != Status::Done) {
            m_outcome.exchange = r.exchange;
            return end(CalibrationOutcome::End::NoReply);
        }
        m_outcome.lastRead = r.words;
        for (std::size_t q = 0; q < 2; ++q) {
            const int reg = kValueRegisters[q];
            (m_second ? m_after : m_before)[q].push_back(wordValue(RegisterMap[reg], r.words[reg]));
            if (!m_second) // the correction before the calibration's own writes
                m_present[q] = wordValue(RegisterMap[kCorrectionRegisters[q]],
                                         r.words[kCorrectionRegisters[q]]);
        }
        const std::size_t taken = (m_second ? m_after : m_before)[0].size();
        // Progress over both rounds: with 10 samples per round, the third read after the writes
        // reports 13 of 20.
        emit sampled(int(taken) + (m_second ? m_settings.samples : 0), 2 * m_settings.samples);
        if (taken < std::size_t(m_settings.samples)) {
            m_next.start(m_settings.intervalMs);
            return;
        }
        if (m_second) {
            for (std::size_t q = 0; q < 2; ++q) {
                // Only written quantities get a mean after; calibrate() with zero present and
                // reference is used just for that mean.
                if (m_outcome.quantities[q].calibrated)
                    m_outcome.quantities[q].meanAfter = calibrate(0, 0, m_after[q]).mean;
            }
            return end(CalibrationOutcome::End::Done);
        }
        bool refused = false;
        for (std::size_t q = 0; q < 2; ++q) {
            // A quantity with no reference stays uncalibrated, and write() skips it.
            if (!m_settings.reference[q])
                continue;
            const Calibration c = calibrate(m_present[q], *m_settings.reference[q], m_before[q]);
            RecordCalibrationQuantity &k = m_outcome.quantities[q];
            k.calibrated = true;
            k.reference = *m_settings.reference[q];
            k.meanBefore = c.mean.value_or(0);
            k.spreadBefore = c.spread;
            k.correctionBefore = m_present[q];
            k.correctionAfter = c.corrected;
            k.tolerance = m_settings.tolerance[q];
            m_outcome.refused[q] = c.refused;
            refused = refused || c.refused;
        }
        // Either quantity out of range stops the run before anything is written.
        if (refused)
            return end(CalibrationOutcome::End::Refused);
        write(0);
    });
}

void Calibrator::write(std::size_t q)
{
    // Skips uncalibrated quantities; once past both, the second round of sampling begins.
    while (q < 2 && !m_outcome.quantities[q].calibrated)
        ++q;
    if (q >= 2) {
        m_second = true;
        return sample();
    }
    if (m_stopping)
        return end(CalibrationOutcome::End::Stopped);
    const std::string text = hundredthsText(m_outcome.quantities[q].correctionAfter);
    writeParameter(m_master, m_settings.station, kCorrectionRegisters[q], text, false,
                   [this, q](const WriteResult &w) {
                       m_outcome.writes[q] = w;
                       if (w.status != Status::Done) {
                           m_outcome.write = w;
                           return end(CalibrationOutcome::End::WriteFailed);
                       }
                       // Written as sent: the next quantity follows, so the two writes never
                       // overlap.
                       write(q + 1);
                   });
}

void Calibrator::end(CalibrationOutcome::End end)
{
    // Stops a pending sample timer so no further read starts after the end.
    m_next.stop();
    m_outcome.end = end;
    m_running = false;
    // The exchange is still telling its end: the result goes out from the event loop.
    QTimer::singleShot(0, this, [this] { emit finished(m_outcome); });
}

void journalCalibration(const QString &source, const QString &line, int station,
                        const CalibrationOutcome &outcome)
{
    for (std::size_t q = 0; q < 2; ++q) {
        // Only corrections that were sent are journalled, each with the correction the unit had
        // before the calibration.
        if (outcome.writes[q])
            journalWrite(
                source, line, station, *outcome.writes[q],
                QString::fromStdString(hundredthsText(outcome.quantities[q].correctionBefore)));
    }
}

void fillFromCalibration(UnitRecord &record, const CalibrationOutcome &outcome,
                         RecordCalibration calibration, const QString &outcomeText)
{
    record.answered = outcome.lastRead.has_value();
    if (outcome.lastRead) {
        const auto &w = *outcome.lastRead;
        // The first three words of the last read are the measurements, and every parameter's after
        // value comes from that same read.
        record.measurements = std::array<std::uint16_t, 3>{w[0], w[1], w[2]};
        for (RecordParameter &p : record.parameters)
            p.after = w[p.reg];
    } else {
        record.tried = outcomeText;
    }
    calibration.quantities = outcome.quantities;
    if (outcome.end != CalibrationOutcome::End::Done) {
        for (RecordCalibrationQuantity &k : calibration.quantities)
            k.meanAfter.reset(); // not finished: no pass
    }
    record.calibration = calibration;
}

} // namespace qm560
