/*
 * Holds the addressed unit's parameter values and drops them whenever its station or rate changes.
 * Across every unit worked on, it accumulates report rows and each station's latest backup. read
 * and applied change the values only when they concern the unit addressed at that moment.
 */
#include "commission/unitstate.h"

#include <QStringList>

#include <algorithm>

#include "protocol/requests.h"

namespace qm560 {

// reg is a register index into kRegisterNames, not a parameter index, which is why
// withoutCorrections adds kFirstParameter.
bool isCorrection(int reg)
{
    return kRegisterNames[reg] == "temperature_correction" ||
           kRegisterNames[reg] == "humidity_correction";
}

ParameterSet withoutCorrections(ParameterSet set)
{
    for (int i = 0; i < kParameterCount; ++i) {
        if (isCorrection(i + kFirstParameter))
            set.words[i].reset();
    }
    return set;
}

bool UnitState::address(int station, qint32 rate)
{
    // Readdressing the same unit keeps its values and reports no change.
    if (station == m_station && rate == m_rate)
        return false;
    m_station = station;
    m_rate = rate;
    forget();
    return true;
}

void UnitState::forget()
{
    m_values = {};
    m_results = {};
}

void UnitState::read(int station, qint32 rate,
                     const std::array<std::uint16_t, kRegisterCount> &words)
{
    // A read for another station or rate, such as a reply that arrives after the address changed,
    // is dropped.
    if (station != m_station || rate != m_rate)
        return;
    for (int i = 0; i < kParameterCount; ++i)
        m_values[i] = words[i + kFirstParameter];
}

void UnitState::applied(const ApplyResult &r, const ParameterSet &set, const QDateTime &time)
{
    m_report += qm560::reportRows(r, set, time.toString(Qt::ISODate));
    ++m_reportedUnits;
    if (!r.backupPath.isEmpty())
        m_backups[r.station] = r.backupPath;
    if (r.station != m_station)
        return;
    // The rate follows only when the unit actually answered at its new rate.
    if (r.newRate && r.answersAt == *r.newRate && *r.newRate != m_rate)
        m_rate = *r.newRate; // the same unit, now at its new rate
    // The words read before the apply are laid down first; each parameter that was read back then
    // overrides its own slot.
    if (r.before)
        m_values = r.before->words;
    for (int i = 0; i < kParameterCount; ++i) {
        if (r.readBack[i])
            m_values[i] = r.readBack[i];
    }
}

QString UnitState::latestBackup(int station) const
{
    const auto it = m_backups.find(station);
    return it == m_backups.end() ? QString() : it->second;
}

} // namespace qm560
