#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "protocol/traffic.h"

namespace qm560 {

// The value at p percent (0 to 100) of a series, by linear interpolation between the two
// nearest ranks of the sorted series: the median of an even count is the mean of the middle
// two. Nothing for an empty series.
std::optional<double> percentile(std::vector<double> series, double p);

// Counts of a series in equal bins from its least to its greatest value; a series of one value
// (or all alike) is one full bin.
struct Histogram {
    double from = 0;
    double width = 0;
    std::vector<int> counts;
};
Histogram histogram(const std::vector<double> &series, int bins);

// What one station's traffic came to.
struct StationStatistics {
    int station = 0;
    long requests = 0;
    long good = 0;
    long crcErrors = 0;
    long exceptions = 0;
    long noReply = 0;
    long other = 0;                 // incomplete, from another station, unsound
    std::vector<double> responseMs; // of every good reply, in order
};

// The line's statistics by station, from the traffic of every sender on it (the main window's
// and the commissioning window's exchange, each its own source). A request counts for the
// station it is addressed to (250 for the address read); the first verdict after it ends it:
// a good reply with its response time (request written to reply judged), a CRC error, an
// exception, no reply, or another fault. A request still waiting is counted as a request only.
class LineStatistics {
public:
    enum class Source { Window, Engine };

    void record(Source source, std::int64_t micros, const TrafficEvent &event);
    void clear();
    const std::map<int, StationStatistics> &stations() const { return m_stations; }

private:
    struct Waiting {
        int station = 0;
        std::int64_t since = 0;
    };
    std::map<int, StationStatistics> m_stations;
    std::map<Source, Waiting> m_waiting;
};

} // namespace qm560
