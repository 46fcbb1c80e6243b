/*
 * Parses a comma-separated list of stations and ranges into the stations it names, each kept once
 * in the order first met. Any malformed part rejects the whole text.
 */
#include "commission/stationlist.h"

#include <QStringList>

#include <algorithm>

namespace qm560 {

namespace {

// The number is read in base 10 only. Text that is not a number, or lies outside lowest to
// highest, gives nothing; for example, "0" with lowest 1 gives nothing.
std::optional<long> wholeNumber(const QString &text, long lowest, long highest)
{
    bool ok = false;
    const long value = text.toLong(&ok, 10);
    if (!ok || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::vector<int>> stationList(const QString &text)
{
    std::vector<int> stations;
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QStringList ends = part.split(QLatin1Char('-'));
        if (ends.size() > 2)
            return std::nullopt;
        const auto low = wholeNumber(ends[0].trimmed(), 1, 250);
        // A single number is its own range, so "7" gives one station. "12-5" fails the check
        // below, and an empty part such as the one in "1,,2" fails to parse.
        const auto high = ends.size() == 2 ? wholeNumber(ends[1].trimmed(), 1, 250) : low;
        if (!low || !high || *high < *low)
            return std::nullopt;
        for (long s = *low; s <= *high; ++s) {
            // A linear search keeps the first-seen order and drops repeats, so "1-3,2" gives 1, 2,
            // 3.
            if (std::find(stations.begin(), stations.end(), int(s)) == stations.end())
                stations.push_back(int(s));
        }
    }
    return stations;
}

} // namespace qm560
