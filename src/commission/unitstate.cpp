#include "commission/unitstate.h"

#include <QStringList>

#include <algorithm>

#include "protocol/requests.h"

namespace qm560 {

namespace {

bool contains(const std::vector<int> &regs, int reg)
{
    return std::find(regs.begin(), regs.end(), reg) != regs.end();
}

QString wordText(int reg, std::optional<std::uint16_t> word)
{
    if (!word)
        return {};
    const std::string text = registerText(RegisterMap[reg], *word);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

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

QByteArray applyReportRows(const ApplyResult &r, const ParameterSet &set, const QDateTime &time)
{
    const QString when = time.toString(Qt::ISODate);
    QByteArray rows;
    for (int i = 0; i < kParameterCount; ++i) {
        const int reg = i + kFirstParameter;
        const auto before = r.before ? r.before->words[i] : std::nullopt;
        const auto after = set.words[i];
        const auto back = r.readBack[i];
        QString result;
        if (!after)
            result = QStringLiteral("not_in_file");
        else if (!back)
            result = contains(r.written, reg) ? QStringLiteral("written_unverified")
                                              : QStringLiteral("not_written");
        else if (back != after)
            result = QStringLiteral("mismatch");
        else
            result = contains(r.written, reg) ? QStringLiteral("written") : QStringLiteral("same");
        rows +=
            (QStringList{when, QString::number(r.station),
                         QString::fromLatin1(kRegisterNames[reg].data(),
                                             qsizetype(kRegisterNames[reg].size())),
                         wordText(reg, before), wordText(reg, after), wordText(reg, back), result}
                 .join(QLatin1Char(',')) +
             QStringLiteral("\r\n"))
                .toUtf8();
    }
    return rows;
}

bool UnitState::address(int station, qint32 rate)
{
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
    if (station != m_station || rate != m_rate)
        return;
    for (int i = 0; i < kParameterCount; ++i)
        m_values[i] = words[i + kFirstParameter];
}

void UnitState::applied(const ApplyResult &r, const ParameterSet &set, const QDateTime &time)
{
    m_report += applyReportRows(r, set, time);
    ++m_reportedUnits;
    if (!r.backupPath.isEmpty())
        m_backups[r.station] = r.backupPath;
    if (r.station != m_station)
        return;
    if (r.newRate && r.answersAt == *r.newRate && *r.newRate != m_rate)
        m_rate = *r.newRate; // the same unit, now at its new rate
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
