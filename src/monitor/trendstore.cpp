/*
 * Keeps the trend data and reduces it for drawing. Recent points sit in a time-ordered deque.
 * Older ones are folded into time buckets whose width doubles whenever there are too many of them.
 * For a window, both are cut into screen columns of extremes, from which the curves and the step
 * traces of the two relays are built. TrendModel feeds that store from traffic: it learns the poll
 * period from requests, records an outage when replies stop for too long, and keeps a history of
 * changes for six limit entries of each sample.
 */
#include "monitor/trendstore.h"

#include <algorithm>
#include <cmath>

namespace qm560 {

namespace {

// Division that rounds toward minus infinity, so negative times get slots of the same width. For
// example, floorDiv(-1, 10): q is 0 and the remainder -1 has the other sign, so the result is -1.
// Plain division would give 0 and put -1 in the slot of 5.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Turns one point into a bucket. Only the low two bits count as relays, and open is their
// complement within those bits: relays 1 gives closed 01 and open 10. Unknown relays (negative)
// leave both masks zero but keep -1 as the last state.
TrendBucket bucketOf(const TrendPoint &p)
{
    TrendBucket b;
    b.firstMs = b.lastMs = p.timeMs;
    b.temperatureMin = b.temperatureMax = p.temperature;
    b.humidityMin = b.humidityMax = p.humidity;
    if (p.relays >= 0) {
        b.relaysClosed = static_cast<std::uint8_t>(p.relays & 3);
        b.relaysOpen = static_cast<std::uint8_t>(~p.relays & 3);
    }
    b.relaysLast = p.relays;
    return b;
}

// The later bucket must follow the earlier one in time: firstMs stays and lastMs is taken from it.
// The relay masks accumulate, and a later bucket with no known state keeps the earlier last state.
void merge(TrendBucket &into, const TrendBucket &later)
{
    into.lastMs = later.lastMs;
    into.temperatureMin = std::min(into.temperatureMin, later.temperatureMin);
    into.temperatureMax = std::max(into.temperatureMax, later.temperatureMax);
    into.humidityMin = std::min(into.humidityMin, later.humidityMin);
    into.humidityMax = std::max(into.humidityMax, later.humidityMax);
    into.relaysClosed |= later.relaysClosed;
    into.relaysOpen |= later.relaysOpen;
    if (later.relaysLast >= 0)
        into.relaysLast = later.relaysLast;
}

// The relays a bucket shows as one state: -1 when it saw a relay both ways, or none.
std::int8_t bucketRelays(const TrendBucket &b)
{
    // For example, closed 01 with open 01 means relay 1 was seen both ways, so the result is -1;
    // closed 01 with open 10 gives 1.
    if ((b.relaysClosed & b.relaysOpen) != 0 || (b.relaysClosed | b.relaysOpen) == 0)
        return -1;
    return static_cast<std::int8_t>(b.relaysClosed);
}

} // namespace

// What falls into one column of the view.
struct TrendStore::Column {
    // Index 0 of each array is temperature and index 1 humidity, as curveOf reads them. minX and
    // maxX are where each extreme was found.
    bool any = false;
    std::array<float, 2> min{}, max{};
    std::array<double, 2> minX{}, maxX{};
    // The relays: bits seen closed and open, the first and last state and where they were.
    bool relaysAny = false;
    std::uint8_t closed = 0, open = 0;
    std::int8_t firstRelays = 0, lastRelays = 0;
    double firstRelaysX = 0, lastRelaysX = 0;

    // The first take sets the extremes whatever they are. The strict comparisons keep the earliest
    // x when values tie. Relay fields change only for input that saw a relay, so data without
    // relays does not move firstRelays.
    void take(double x, const std::array<float, 2> &lo, const std::array<float, 2> &hi,
              std::uint8_t seenClosed, std::uint8_t seenOpen, std::int8_t first, std::int8_t last)
    {
        for (std::size_t v = 0; v < 2; ++v) {
            if (!any || lo[v] < min[v]) {
                min[v] = lo[v];
                minX[v] = x;
            }
            if (!any || hi[v] > max[v]) {
                max[v] = hi[v];
                maxX[v] = x;
            }
        }
        any = true;
        if ((seenClosed | seenOpen) == 0)
            return;
        if (!relaysAny) {
            firstRelays = first;
            firstRelaysX = x;
        }
        relaysAny = true;
        closed |= seenClosed;
        open |= seenOpen;
        lastRelays = last;
        lastRelaysX = x;
    }
};

// Clamping the time keeps the deque sorted, which the lower_bound searches rely on. Points older
// than recentMs before the newest, or beyond the cap, are folded into buckets oldest first. For
// example, with recentMs 60000 and a new point at 100000, a point at 39999 is folded and one at
// 40000 stays.
void TrendStore::add(const TrendPoint &point)
{
    TrendPoint p = point;
    if (!empty())
        p.timeMs = std::max(p.timeMs, lastMs()); // a clock set back keeps the order
    m_points.push_back(p);
    while (m_points.size() > m_config.recentCap ||
           m_points.front().timeMs < p.timeMs - m_config.recentMs) {
        fold(m_points.front());
        m_points.pop_front();
    }
}

void TrendStore::clear()
{
    m_points.clear();
    // Releases the deque's memory too; the bucket width returns to its starting value.
    m_points.shrink_to_fit();
    m_buckets.clear();
    m_bucketWidth = m_config.firstBucketMs;
}

// Buckets hold the older data, so they are asked first. An empty store gives 0.
std::int64_t TrendStore::firstMs() const
{
    if (!m_buckets.empty())
        return m_buckets.front().firstMs;
    return m_points.empty() ? 0 : m_points.front().timeMs;
}

std::int64_t TrendStore::lastMs() const
{
    if (!m_points.empty())
        return m_points.back().timeMs;
    return m_buckets.empty() ? 0 : m_buckets.back().lastMs;
}

// Points arrive in time order, so only the last bucket can share their slot. For example, with
// width 1000, a bucket starting at 5200 takes a point at 5999 (both in slot 5), while 6000 starts
// a new bucket.
void TrendStore::fold(const TrendPoint &point)
{
    if (!m_buckets.empty() &&
        floorDiv(m_buckets.back().firstMs, m_bucketWidth) == floorDiv(point.timeMs, m_bucketWidth)) {
        merge(m_buckets.back(), bucketOf(point));
        return;
    }
    m_buckets.push_back(bucketOf(point));
    if (m_buckets.size() > m_config.bucketCap)
        halveBuckets();
}

// Doubles the width and merges the buckets that now share one, until at most half the cap
// are left (stretches without data merge with nothing, so one doubling may not be enough).
void TrendStore::halveBuckets()
{
    // Compacts in place: out is the last bucket kept, and this needs the buckets sorted. For
    // example, with width 1000 and buckets starting at 0, 1500, 2100 and 4000, width 2000 gives
    // slots 0, 0, 1 and 2, which leaves three buckets.
    do {
        m_bucketWidth *= 2;
        std::size_t out = 0;
        for (std::size_t i = 1; i < m_buckets.size(); ++i) {
            if (floorDiv(m_buckets[out].firstMs, m_bucketWidth) ==
                floorDiv(m_buckets[i].firstMs, m_bucketWidth))
                merge(m_buckets[out], m_buckets[i]);
            else
                m_buckets[++out] = m_buckets[i];
        }
        m_buckets.resize(out + 1);
    } while (m_buckets.size() > m_config.bucketCap / 2);
}

// Maps time linearly onto the columns. A column count below 1 counts as 1 and the span is at least
// 1 ms. For example, with 0 to 60000 and 600 columns, x 30050 falls in column 300. Bucket
// midpoints outside the window are clamped into the edge columns.
std::vector<TrendStore::Column> TrendStore::columnsOf(std::int64_t fromMs, std::int64_t toMs,
                                                      int columns) const
{
    std::vector<Column> out(static_cast<std::size_t>(std::max(columns, 1)));
    const double span = static_cast<double>(std::max<std::int64_t>(toMs - fromMs, 1));
    const auto columnAt = [&](double x) {
        const auto c = static_cast<std::ptrdiff_t>((x - static_cast<double>(fromMs)) / span *
                                                   static_cast<double>(out.size()));
        return static_cast<std::size_t>(
            std::clamp<std::ptrdiff_t>(c, 0, static_cast<std::ptrdiff_t>(out.size()) - 1));
    };
    // Skips buckets that end before fromMs but keeps one that straddles it. The loop stops at the
    // first bucket that starts after toMs.
    auto bucket = std::lower_bound(m_buckets.begin(), m_buckets.end(), fromMs,
                                   [](const TrendBucket &b, std::int64_t t) { return b.lastMs < t; });
    for (; bucket != m_buckets.end() && bucket->firstMs <= toMs; ++bucket) {
        // A bucket is placed at the middle of its time range. Its inner order is not kept, so its
        // last state serves as both first and last.
        const double x = (static_cast<double>(bucket->firstMs) + static_cast<double>(bucket->lastMs)) / 2;
        const std::int8_t shown = bucket->relaysLast;
        out[columnAt(x)].take(x, {bucket->temperatureMin, bucket->humidityMin},
                              {bucket->temperatureMax, bucket->humidityMax}, bucket->relaysClosed,
                              bucket->relaysOpen, shown, shown);
    }
    auto point = std::lower_bound(m_points.begin(), m_points.end(), fromMs,
                                  [](const TrendPoint &p, std::int64_t t) { return p.timeMs < t; });
    for (; point != m_points.end() && point->timeMs <= toMs; ++point) {
        const auto x = static_cast<double>(point->timeMs);
        // A point with unknown relays counts as seen neither way, so take leaves the relay fields
        // alone.
        const std::uint8_t closed = point->relays >= 0 ? (point->relays & 3) : 0;
        const std::uint8_t open = point->relays >= 0 ? (~point->relays & 3) : 0;
        out[columnAt(x)].take(x, {point->temperature, point->humidity},
                              {point->temperature, point->humidity}, closed, open, point->relays,
                              point->relays);
    }
    return out;
}

std::vector<TrendXY> TrendStore::curve(TrendValue value, std::int64_t fromMs, std::int64_t toMs,
                                       int columns) const
{
    return curveOf(columnsOf(fromMs, toMs, columns), value);
}

std::vector<TrendXY> TrendStore::relayTrace(int relay, std::int64_t fromMs, std::int64_t toMs,
                                            int columns, double open, double closed) const
{
    return traceOf(columnsOf(fromMs, toMs, columns), relay, open, closed);
}

TrendDrawing TrendStore::drawing(std::int64_t fromMs, std::int64_t toMs, int columns,
                                 const std::array<double, 2> &open, double step) const
{
    const std::vector<Column> c = columnsOf(fromMs, toMs, columns);
    TrendDrawing d;
    d.temperature = curveOf(c, TrendValue::Temperature);
    d.humidity = curveOf(c, TrendValue::Humidity);
    for (int relay = 0; relay < 2; ++relay)
        d.relays[relay] = traceOf(c, relay, open[relay], open[relay] + step);
    return d;
}

// Each column gives its minimum and maximum in time order, so a spike inside a column still shows.
// A flat column gives a single point.
std::vector<TrendXY> TrendStore::curveOf(const std::vector<Column> &columns, TrendValue value)
{
    const std::size_t v = value == TrendValue::Temperature ? 0 : 1;
    std::vector<TrendXY> out;
    const auto put = [&out](double x, double y) {
        // The inner points of a level run draw nothing.
        const std::size_t n = out.size();
        // For example, (0,5),(1,5) followed by (2,5) becomes (0,5),(2,5): the middle point is
        // moved, not added.
        if (n >= 2 && out[n - 1].y == y && out[n - 2].y == y)
            out[n - 1].x = x;
        else
            out.push_back({x, y});
    };
    for (const Column &c : columns) {
        if (!c.any)
            continue;
        if (c.min[v] == c.max[v]) {
            put(c.minX[v], c.min[v]);
        } else if (c.minX[v] <= c.maxX[v]) {
            put(c.minX[v], c.min[v]);
            put(c.maxX[v], c.max[v]);
        } else {
            put(c.maxX[v], c.max[v]);
            put(c.minX[v], c.min[v]);
        }
    }
    return out;
}

std::vector<TrendXY> TrendStore::traceOf(const std::vector<Column> &columns, int relay,
                                         double open, double closed)
{
    // Builds a step line between the open and closed levels for one relay bit.
    const auto bit = static_cast<std::uint8_t>(1 << relay);
    const auto level = [&](bool on) { return on ? closed : open; };
    const auto isClosed = [bit](std::int8_t relays) { return relays >= 0 && (relays & bit) != 0; };
    std::vector<TrendXY> out;
    std::optional<bool> state;
    double lastX = 0;
    for (const Column &c : columns) {
        // Columns that never saw this relay are skipped, so the line bridges them.
        if (!c.relaysAny || ((c.closed | c.open) & bit) == 0)
            continue;
        const bool sawClosed = (c.closed & bit) != 0;
        const bool sawOpen = (c.open & bit) != 0;
        if (!state) {
            // The first state is the one the column saw, or its first recorded state when it saw
            // both.
            state = sawClosed && !sawOpen ? true : sawOpen && !sawClosed ? false : isClosed(c.firstRelays);
            out.push_back({c.firstRelaysX, level(*state)});
        }
        const bool now = sawClosed && sawOpen ? isClosed(c.lastRelays) : sawClosed;
        // A column that saw both ways draws a spike at its first relay position. For example, from
        // open with the last state closed, the points are open, closed, open, closed. The last
        // state then becomes the state carried on.
        if (sawClosed && sawOpen) {
            out.push_back({c.firstRelaysX, level(*state)});
            out.push_back({c.firstRelaysX, level(!*state)});
            out.push_back({c.firstRelaysX, level(*state)});
            out.push_back({c.firstRelaysX, level(now)});
        } else if (now != *state) {
            out.push_back({c.firstRelaysX, level(*state)});
            out.push_back({c.firstRelaysX, level(now)});
        }
        state = now;
        lastX = c.lastRelaysX;
    }
    // Holds the final state out to the last relay sample's time.
    if (state)
        out.push_back({lastX, level(*state)});
    return out;
}

std::optional<TrendAt> TrendStore::at(std::int64_t timeMs, std::int64_t withinMs) const
{
    std::optional<TrendAt> best;
    // Starting one past the limit accepts a distance equal to withinMs.
    std::int64_t bestDistance = withinMs + 1;
    // The strict comparison lets points, which are considered first, win ties against buckets.
    const auto consider = [&](std::int64_t distance, const TrendAt &candidate) {
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    };
    auto point = std::lower_bound(m_points.begin(), m_points.end(), timeMs,
                                  [](const TrendPoint &p, std::int64_t t) { return p.timeMs < t; });
    // Checks the neighbours on both sides of timeMs: the first point at or after it and the one
    // before.
    for (auto it : {point, point == m_points.begin() ? m_points.end() : std::prev(point)}) {
        if (it == m_points.end())
            continue;
        consider(std::llabs(it->timeMs - timeMs),
                 {it->timeMs, it->temperature, it->temperature, it->humidity, it->humidity,
                  it->relays});
    }
    auto bucket = std::lower_bound(m_buckets.begin(), m_buckets.end(), timeMs,
                                   [](const TrendBucket &b, std::int64_t t) { return b.lastMs < t; });
    for (auto it : {bucket, bucket == m_buckets.begin() ? m_buckets.end() : std::prev(bucket)}) {
        if (it == m_buckets.end())
            continue;
        // The distance is zero inside a bucket. The reported time is clamped into the bucket, and
        // the bucket's ranges and relay summary are reported.
        const std::int64_t distance =
            timeMs < it->firstMs ? it->firstMs - timeMs : timeMs > it->lastMs ? timeMs - it->lastMs : 0;
        consider(distance, {std::clamp(timeMs, it->firstMs, it->lastMs), it->temperatureMin,
                            it->temperatureMax, it->humidityMin, it->humidityMax,
                            bucketRelays(*it)});
    }
    return best;
}

// ---- The model ----

bool TrendModel::add(std::int64_t timeMs, const TrendSample &sample)
{
    // Only these six entries of the sample are tracked as limits. A change is recorded only when
    // the value differs from the last one, and the history drops its oldest change past
    // kHistoryCap.
    for (const int r : {3, 4, 5, 7, 8, 9}) {
        const auto &value = sample.values[r];
        if (!value)
            continue;
        std::deque<Change> &history = m_history[r];
        if (!m_limits[r] || *m_limits[r] != *value) {
            // A clock set back keeps the order, as the store's points do.
            const std::int64_t t = history.empty() ? timeMs : std::max(timeMs, history.back().timeMs);
            history.push_back({t, *value});
            if (history.size() > kHistoryCap)
                history.pop_front();
        }
        m_limits[r] = value;
    }
    if (!sample.hasPoint())
        return false;
    // Needs a period from pollSent. A gap between points longer than kOutagePeriods periods is
    // recorded, from the last point to this one.
    if (m_lastPointMs && m_periodMs > 0 && timeMs - *m_lastPointMs > kOutagePeriods * m_periodMs) {
        m_outages.push_back({*m_lastPointMs, timeMs});
        if (m_outages.size() > kHistoryCap)
            m_outages.pop_front();
    }
    m_lastPointMs = timeMs;
    TrendPoint p;
    p.timeMs = timeMs;
    p.temperature = static_cast<float>(*sample.temperature);
    p.humidity = static_cast<float>(*sample.humidity);
    if (sample.relays)
        p.relays = static_cast<std::int8_t>(*sample.relays & 3);
    m_store.add(p);
    return true;
}

// The period is the interval between the last two polls. A poll not later than the previous one
// leaves the period as it was but still becomes the last poll.
void TrendModel::pollSent(std::int64_t timeMs)
{
    if (m_lastPollMs && timeMs > *m_lastPollMs)
        m_periodMs = timeMs - *m_lastPollMs;
    m_lastPollMs = timeMs;
}

// An outage still going on: polls are being sent, but no point has come for longer than the
// threshold.
bool TrendModel::inOutage() const
{
    return m_lastPointMs && m_lastPollMs && m_periodMs > 0 &&
           *m_lastPollMs - *m_lastPointMs > kOutagePeriods * m_periodMs;
}

std::vector<TrendOutage> TrendModel::outages(std::int64_t fromMs, std::int64_t toMs) const
{
    std::vector<TrendOutage> out;
    for (const TrendOutage &o : m_outages)
        if (o.toMs >= fromMs && o.fromMs <= toMs)
            out.push_back(o);
    // The polls go on unanswered: the outage lasts until the last of them.
    if (inOutage() && *m_lastPollMs >= fromMs && *m_lastPointMs <= toMs)
        out.push_back({*m_lastPointMs, *m_lastPollMs});
    return out;
}

bool TrendModel::add(std::int64_t timeMs, const TrafficEvent &event)
{
    // A poll: the request's function code is 3.
    if (event.kind == TrafficEvent::Kind::Request && event.bytes.size() >= 2 &&
        event.bytes[1] == 3) {
        pollSent(timeMs);
        return false;
    }
    // Only replies that carry a reading make a sample.
    if (event.kind != TrafficEvent::Kind::Reply || !event.reading)
        return false;
    return add(timeMs, trendSample(*event.reading));
}

std::vector<TrendLevel> TrendModel::levels(int r, std::int64_t fromMs, std::int64_t toMs) const
{
    const std::deque<Change> &history = m_history.at(static_cast<std::size_t>(r));
    std::vector<TrendLevel> out;
    // The level in force at fromMs is the last change at or before it.
    auto it = std::upper_bound(history.begin(), history.end(), fromMs,
                               [](std::int64_t t, const Change &c) { return t < c.timeMs; });
    if (it != history.begin())
        --it;
    for (; it != history.end() && it->timeMs <= toMs; ++it) {
        const auto next = std::next(it);
        const std::int64_t end = next == history.end() ? toMs : std::min(next->timeMs, toMs);
        if (end < fromMs)
            continue;
        out.push_back({std::max(it->timeMs, fromMs), end, it->value});
    }
    return out;
}

void TrendModel::clear()
{
    m_store.clear();
    // The poll period and the last poll stay, so outages can be found again after the next point.
    // With the last point cleared, no outage spans the clear.
    m_limits = {};
    for (std::deque<Change> &history : m_history)
        history.clear();
    m_outages.clear();
    m_lastPointMs.reset();
}

} // namespace qm560
