#pragma once

// The trend's data, in bounded memory however long the tool polls: every point of the last
// hour at full resolution, and before that the minimum and maximum of each value over
// stretches of time whose width doubles whenever their number reaches its cap.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "protocol/traffic.h"

namespace qm560 {

struct TrendPoint {
    std::int64_t timeMs = 0;
    float temperature = 0; // ℃
    float humidity = 0;    // %RH
    std::int8_t relays = -1; // register 2's bits 0 and 1; -1 when the reply did not hold it
};

// The points of one stretch of time, folded.
struct TrendBucket {
    std::int64_t firstMs = 0;
    std::int64_t lastMs = 0;
    float temperatureMin = 0, temperatureMax = 0;
    float humidityMin = 0, humidityMax = 0;
    std::uint8_t relaysClosed = 0; // bits seen closed
    std::uint8_t relaysOpen = 0;   // bits seen open
    std::int8_t relaysLast = -1;
};

enum class TrendValue { Temperature, Humidity };

// A point of a series to draw: x in ms since the epoch.
struct TrendXY {
    double x = 0;
    double y = 0;
};

// What the store holds at one moment: a point, or a bucket's range.
struct TrendAt {
    std::int64_t timeMs = 0;
    float temperatureMin = 0, temperatureMax = 0;
    float humidityMin = 0, humidityMax = 0;
    std::int8_t relays = -1; // -1: not read, or both states within a bucket
};

// What the chart draws of a stretch of time: both curves and both relays' step traces.
struct TrendDrawing {
    std::vector<TrendXY> temperature;
    std::vector<TrendXY> humidity;
    std::array<std::vector<TrendXY>, 2> relays;
};

class TrendStore {
public:
    struct Config {
        std::int64_t recentMs = 3'600'000;  // full resolution for this long
        std::size_t recentCap = 80'000;     // and for at most this many points
        std::size_t bucketCap = 4096;       // buckets before their width doubles
        std::int64_t firstBucketMs = 1000;  // the buckets' first width
    };

    TrendStore() = default;
    explicit TrendStore(const Config &config) : m_config(config) {}

    // Points come in time order.
    void add(const TrendPoint &point);
    void clear();

    bool empty() const { return m_points.empty() && m_buckets.empty(); }
    std::int64_t firstMs() const;
    std::int64_t lastMs() const;
    std::size_t pointCount() const { return m_points.size(); }
    std::size_t bucketCount() const { return m_buckets.size(); }
    std::int64_t bucketWidthMs() const { return m_bucketWidth; }
    const Config &config() const { return m_config; }

    // One value over [fromMs, toMs] as at most about two points a column (the minimum and the
    // maximum, in their order), with the inner points of level runs left out.
    std::vector<TrendXY> curve(TrendValue value, std::int64_t fromMs, std::int64_t toMs,
                               int columns) const;
    // A relay (0 or 1) as a step trace between the levels open and closed; a column in which
    // it switched both ways is a vertical stroke.
    std::vector<TrendXY> relayTrace(int relay, std::int64_t fromMs, std::int64_t toMs, int columns,
                                    double open, double closed) const;
    // Both curves and both relay traces (relay r between open[r] and open[r] + step), in one
    // pass over the store.
    TrendDrawing drawing(std::int64_t fromMs, std::int64_t toMs, int columns,
                         const std::array<double, 2> &open, double step) const;
    // What the store holds nearest to a moment, no farther than withinMs from it.
    std::optional<TrendAt> at(std::int64_t timeMs, std::int64_t withinMs) const;

private:
    struct Column;
    std::vector<Column> columnsOf(std::int64_t fromMs, std::int64_t toMs, int columns) const;
    static std::vector<TrendXY> curveOf(const std::vector<Column> &columns, TrendValue value);
    static std::vector<TrendXY> traceOf(const std::vector<Column> &columns, int relay, double open,
                                        double closed);
    void fold(const TrendPoint &point);
    void halveBuckets();

    Config m_config;
    std::deque<TrendPoint> m_points;
    std::vector<TrendBucket> m_buckets; // before the first point, in time order
    std::int64_t m_bucketWidth = m_config.firstBucketMs;
};

// A value held over a stretch of time: a limit or a hysteresis as it was in force.
struct TrendLevel {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
    double value = 0;
};

// A stretch of time in which no good reply came for more than three poll periods: from the
// last good reply before it to the first after it (or to the last poll, while it lasts).
struct TrendOutage {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
    bool operator==(const TrendOutage &) const = default;
};

// The trend's model: the store of points and the controller's limits with their history, all
// fed from good poll replies only.
class TrendModel {
public:
    TrendModel() = default;
    explicit TrendModel(const TrendStore::Config &config) : m_store(config) {}

    // Takes what a good poll reply holds: the limits it carries, and a point if it held the
    // temperature and the humidity. Returns whether it added a point.
    bool add(std::int64_t timeMs, const TrendSample &sample);
    // The same for an event of the traffic: anything but a good poll reply changes nothing,
    // but a poll request tells the period of the polling.
    bool add(std::int64_t timeMs, const TrafficEvent &event);
    // A poll went out: the interval since the one before is the polling's period.
    void pollSent(std::int64_t timeMs);
    // The outages that overlap [fromMs, toMs], in time order; the one going on included.
    std::vector<TrendOutage> outages(std::int64_t fromMs, std::int64_t toMs) const;
    // Whether the polls go on unanswered now.
    bool inOutage() const;
    static constexpr int kOutagePeriods = 3;

    // The last value read of a register (the limits 3, 4, 7, 8 and the hysteresis 5, 9).
    std::optional<double> limit(int r) const { return m_limits.at(static_cast<std::size_t>(r)); }
    // A limit or hysteresis register as it was read over [fromMs, toMs], in time order: a new
    // level begins at the first good reply that held a new value, and the last one lasts to
    // toMs. Nothing before the first reply that held it.
    std::vector<TrendLevel> levels(int r, std::int64_t fromMs, std::int64_t toMs) const;
    // The changes kept of one register: (time, value), at most kHistoryCap of them.
    struct Change {
        std::int64_t timeMs = 0;
        double value = 0;
    };
    const std::deque<Change> &history(int r) const { return m_history.at(static_cast<std::size_t>(r)); }
    static constexpr std::size_t kHistoryCap = 10'000;

    const TrendStore &store() const { return m_store; }
    void clear();

private:
    TrendStore m_store;
    std::array<std::optional<double>, kRegisterCount> m_limits{};
    std::array<std::deque<Change>, kRegisterCount> m_history{};
    std::deque<TrendOutage> m_outages; // the ended ones, at most kHistoryCap
    std::optional<std::int64_t> m_lastPollMs;
    std::optional<std::int64_t> m_lastPointMs;
    std::int64_t m_periodMs = 0; // 0: not known yet
};

} // namespace qm560
