#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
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
    std::int32_t baudRate = 0; // 0: of every rate
    long requests = 0;
    long good = 0;
    long crcErrors = 0;
    long exceptions = 0;
    long noReply = 0;
    long other = 0;                 // incomplete, from another station, unsound
    long echoDiffers = 0;           // the adapter's echo of the request differed from it
    std::vector<double> responseMs; // of every good reply, in order

    // Requests that did not end in a good reply, in percent of all; nothing for none.
    std::optional<double> errorPercent() const;
    // Asked and never answered at all: a station nobody is at.
    bool silent() const;
};

// A time the line's device was away: from when, and how long until it was back (nothing while
// it is still away).
struct Outage {
    TimeStamp from;
    std::optional<std::int64_t> downMs;
};

// The line's statistics by station, from the traffic of every sender on it (the main window's
// and the commissioning window's exchange, each its own source). A request counts for the
// station it is addressed to (250 for the address read); the first verdict after it ends it:
// a good reply with its response time (request written to reply judged), a CRC error, an
// exception, no reply, or another fault. A request still waiting is counted as a request only.
// Each station's figures are kept for each baud rate it was asked at, across changes of the
// rate and reopens of the port, until cleared.
class LineStatistics {
public:
    enum class Source { Window, Engine };
    using Key = std::pair<int, std::int32_t>; // station, baud rate

    // The rate the source's requests go at from now on.
    void setBaudRate(Source source, std::int32_t baudRate) { m_rates[source] = baudRate; }
    void record(Source source, std::int64_t micros, const TrafficEvent &event);
    // The line's device lost or back (LineLost, LineBack), at its time; other events pass.
    void lineEvent(TimeStamp time, const TrafficEvent &event);
    // Clears everything but an outage still going on.
    void clear();
    // By station and rate.
    const std::map<Key, StationStatistics> &byRate() const { return m_stations; }
    // By station, every rate together.
    std::map<int, StationStatistics> stations() const;
    // The outages, in order.
    const std::vector<Outage> &outages() const { return m_outages; }

private:
    struct Waiting {
        Key key;
        std::int64_t since = 0;
    };
    std::map<Key, StationStatistics> m_stations;
    std::map<Source, Waiting> m_waiting;
    std::map<Source, std::int32_t> m_rates;
    std::vector<Outage> m_outages;
};

// "1-4,6,9-249": the stations, ascending, as ranges.
std::string stationRanges(std::vector<int> stations);

} // namespace qm560
