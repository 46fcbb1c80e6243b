#include "commission/benchrun.h"

#include <QTimer>

namespace qm560 {

BenchRun::BenchRun(std::uint8_t station, const ParameterSet &set, QObject *parent)
    : QObject(parent), m_station(station), m_set(set)
{
}

BenchRun::~BenchRun() = default;

void BenchRun::stop()
{
    m_stopped = true;
    if (m_applier)
        m_applier->stop();
}

void BenchRun::step(Master &master, Transport &line, std::function<void()> done)
{
    if (m_stepping || m_stopped) {
        if (done)
            done();
        return;
    }
    m_stepping = true;
    m_done = std::move(done);
    Master *engine = &master;
    Transport *wire = &line;
    readRegisters(master, m_station, [this, engine, wire](const ReadResult &r) {
        const bool answers = r.status == Status::Done;
        if (!answers || m_present || m_stopped) {
            if (!answers && m_present) {
                m_present = false;
                emit unitGone(m_units);
            }
            return finishStep();
        }
        // A new unit answers: give it the set, from the event loop (the read is still ending).
        m_present = true;
        emit unitArrived(m_units + 1);
        QTimer::singleShot(0, this, [this, engine, wire] {
            m_applier = std::make_unique<Applier>(*engine, *wire);
            m_applier->setMeasuring(m_measuring);
            connect(m_applier.get(), &Applier::finished, this, [this](const ApplyResult &result) {
                ++m_units;
                emit unitDone(m_units, result);
                finishStep();
            });
            m_applier->start(m_station, m_set, false);
        });
    });
}

void BenchRun::finishStep()
{
    // What ends the step is still telling its end: the applier goes from the event loop.
    QTimer::singleShot(0, this, [this] {
        m_applier.reset();
        m_stepping = false;
        if (const auto done = std::move(m_done))
            done();
    });
}

} // namespace qm560
