#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <optional>

#include "commission/profile.h"

namespace qm560 {

// The temperature and the humidity correction: a unit's own calibration, not part of a set
// given to other units unless asked for.
bool isCorrection(int reg);
ParameterSet withoutCorrections(ParameterSet set);

using ParameterWords = std::array<std::optional<std::uint16_t>, kParameterCount>;

// What the commissioning window knows of the units it worked on since it opened. The values
// of one unit, as last read (or written and read back), belong to its station and rate: when
// either changes they are forgotten. Every apply, undo and bench unit goes into the report, and
// each station's latest backup is kept for its undo.
class UnitState {
public:
    // The unit addressed now; true when that is another unit than before (its values gone).
    bool address(int station, qint32 rate);
    int station() const { return m_station; }
    qint32 rate() const { return m_rate; }

    // The ten parameters of the unit addressed, each known or not.
    const ParameterWords &values() const { return m_values; }
    bool known() const { return m_values[0].has_value(); }
    // Per parameter, what the last apply or undo made of it (empty: nothing yet).
    const std::array<QString, kParameterCount> &results() const { return m_results; }
    void setResults(const std::array<QString, kParameterCount> &results) { m_results = results; }

    // A read of all registers of station at rate: kept only when that is the unit addressed.
    void read(int station, qint32 rate, const std::array<std::uint16_t, kRegisterCount> &words);
    // An apply's end: its read-backs, the report's rows and the station's backup. When the unit
    // answers at a new rate, that is its rate from now on.
    void applied(const ApplyResult &r, const ParameterSet &set, const QDateTime &time);

    // The station's latest backup; empty when none was made since the window opened.
    QString latestBackup(int station) const;
    const QByteArray &reportRows() const { return m_report; }
    QByteArray report() const { return QByteArray(kReportHeader) + m_report; }
    int reportedUnits() const { return m_reportedUnits; }

private:
    void forget();

    int m_station = 0;
    qint32 m_rate = 0;
    ParameterWords m_values{};
    std::array<QString, kParameterCount> m_results{};
    std::map<int, QString> m_backups;
    QByteArray m_report;
    int m_reportedUnits = 0;
};

} // namespace qm560
