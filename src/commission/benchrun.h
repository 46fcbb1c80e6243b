#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

#include "commission/profile.h"

namespace qm560 {

// The unattended bench run: one station, one set, units connected one after another. Each
// step looks at the line once: a unit that newly answers is given the set (backed up first,
// verified after, as any apply); one that stops answering is taken as gone, and the next one
// to answer is a new unit. The owner calls step() at its pace with the line it holds, and may
// give the line back once the step's done() is called.
class BenchRun : public QObject {
    Q_OBJECT
public:
    BenchRun(std::uint8_t station, const ParameterSet &set, QObject *parent = nullptr);
    ~BenchRun() override;

    std::uint8_t station() const { return m_station; }
    const ParameterSet &set() const { return m_set; }
    // Units given the set so far.
    int units() const { return m_units; }
    bool unitPresent() const { return m_present; }
    bool stepping() const { return m_stepping; }
    // The appliers read the units' measurements with their read-back.
    void setMeasuring(bool on) { m_measuring = on; }

    void step(Master &master, Transport &line, std::function<void()> done);
    // An apply in flight ends once its request is done; no step starts after this.
    void stop();

signals:
    // A unit answered and is being given the set: the count it will have.
    void unitArrived(int unit);
    void unitDone(int unit, const qm560::ApplyResult &result);
    // The unit given the set last no longer answers.
    void unitGone(int unit);

private:
    void finishStep();

    std::uint8_t m_station;
    ParameterSet m_set;
    std::unique_ptr<Applier> m_applier;
    std::function<void()> m_done;
    int m_units = 0;
    bool m_present = false;
    bool m_stepping = false;
    bool m_stopped = false;
    bool m_measuring = false;
};

} // namespace qm560
