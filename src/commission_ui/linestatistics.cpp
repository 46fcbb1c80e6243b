/*
 * Turns response-time series into percentiles and histograms, turns station lists into range text,
 * and counts traffic outcomes per station and baud rate. record() pairs each request with the next
 * Reply or NoReply from the same source through m_waiting, keyed by the addressed station and that
 * source's current rate. lineEvent() keeps the outage list separately. stations() folds the
 * per-rate figures into one entry per station.
 */
#include "commission_ui/linestatistics.h"

#include <algorithm>
#include <cmath>

namespace qm560 {

// The series is taken by value because it is sorted. For {10, 30, 20, 40} at p = 50 the rank is
// 0.5 × 3 = 1.5, so the result lies halfway between 20 and 30: 25.
std::optional<double> percentile(std::vector<double> series, double p)
{
    if (series.empty())
        return std::nullopt;
    std::sort(series.begin(), series.end());
    const double rank = std::clamp(p, 0.0, 100.0) / 100.0 * double(series.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(rank));
    // At p = 100 or with a single value, above equals below and the fraction is 0, so no index
    // runs past the end.
    const std::size_t above = std::min(below + 1, series.size() - 1);
    return series[below] + (series[above] - series[below]) * (rank - double(below));
}

Histogram histogram(const std::vector<double> &series, int bins)
{
    Histogram h;
    if (series.empty() || bins <= 0)
        return h;
    const auto [low, high] = std::minmax_element(series.begin(), series.end());
    h.from = *low;
    h.counts.assign(std::size_t(bins), 0);
    // All values equal would give a width of 0 and a division by zero, so they all go into the
    // first bin.
    if (*high == *low) {
        h.width = 0;
        h.counts[0] = int(series.size());
        return h;
    }
    // Values 10 to 30 in 4 bins give a width of 5; 30 computes bin 4 and is clamped into bin 3.
    h.width = (*high - *low) / bins;
    for (const double v : series) {
        // The greatest value falls in the last bin, not one past it.
        const int bin = std::min(bins - 1, int((v - h.from) / h.width));
        ++h.counts[std::size_t(bin)];
    }
    return h;
}

void LineStatistics::record(Source source, std::int64_t micros, const TrafficEvent &event)
{
    switch (event.kind) {
    case TrafficEvent::Kind::Request: {
        if (event.bytes.empty())
            return;
        const int station = event.bytes[0];
        const auto rate = m_rates.find(source);
        // A source with no rate set counts under rate 0.
        const Key key{station, rate == m_rates.end() ? 0 : rate->second};
        StationStatistics &s = m_stations[key];
        s.station = station;
        s.baudRate = key.second;
        ++s.requests;
        // A new request replaces one still waiting from the same source, so the earlier one counts
        // only as a request.
        m_waiting[source] = {key, micros};
        return;
    }
    case TrafficEvent::Kind::Reply:
    case TrafficEvent::Kind::NoReply: {
        const auto waiting = m_waiting.find(source);
        if (waiting == m_waiting.end())
            return; // a block after the request's verdict: noise, not counted twice
        StationStatistics &s = m_stations[waiting->second.key];
        // Microseconds on both sides: 1,250,000 − 1,232,500 = 17,500 µs is recorded as 17.5 ms.
        const std::int64_t since = waiting->second.since;
        m_waiting.erase(waiting);
        if (event.kind == TrafficEvent::Kind::NoReply) {
            ++s.noReply;
            return;
        }
        switch (event.verdict.verdict) {
        case Verdict::Good:
            ++s.good;
            s.responseMs.push_back(double(micros - since) / 1000.0);
            return;
        case Verdict::CrcError:
            ++s.crcErrors;
            return;
        case Verdict::Exception:
            ++s.exceptions;
            return;
        case Verdict::NoReply:
            ++s.noReply;
            return;
        case Verdict::EchoDiffers:
            ++s.echoDiffers;
            return;
        default:
            ++s.other;
            return;
        }
    }
    case TrafficEvent::Kind::HeldBack:
    case TrafficEvent::Kind::NetworkSent: // a network line's own bytes: the reply is judged
    case TrafficEvent::Kind::NetworkReceived:
    case TrafficEvent::Kind::LineLost: // outages: lineEvent
    case TrafficEvent::Kind::LineBack:
        return;
    }
}

std::optional<double> StationStatistics::errorPercent() const
{
    if (requests == 0)
        return std::nullopt;
    // Only ended requests count, so one still waiting does not raise the rate; 8 good out of 10
    // ended gives 20%.
    const long ended = good + crcErrors + exceptions + noReply + other + echoDiffers;
    if (ended == 0)
        return std::nullopt;
    return 100.0 * double(ended - good) / double(ended);
}

bool StationStatistics::silent() const
{
    // Needs at least one no-reply and no outcome of any other kind, good or faulty.
    return requests > 0 && noReply > 0 && good + crcErrors + exceptions + other + echoDiffers == 0;
}

std::map<int, StationStatistics> LineStatistics::stations() const
{
    std::map<int, StationStatistics> all;
    // Sums every counter across rates; response times are appended rate by rate in key order, so
    // the series is not in time order.
    for (const auto &[key, s] : m_stations) {
        StationStatistics &sum = all[key.first];
        sum.station = key.first;
        sum.requests += s.requests;
        sum.good += s.good;
        sum.crcErrors += s.crcErrors;
        sum.exceptions += s.exceptions;
        sum.noReply += s.noReply;
        sum.other += s.other;
        sum.echoDiffers += s.echoDiffers;
        sum.responseMs.insert(sum.responseMs.end(), s.responseMs.begin(), s.responseMs.end());
    }
    return all;
}

std::string stationRanges(std::vector<int> stations)
{
    std::sort(stations.begin(), stations.end());
    stations.erase(std::unique(stations.begin(), stations.end()), stations.end());
    std::string text;
    // After sorting and removing duplicates, runs of consecutive numbers collapse; {6, 1, 2, 3, 9,
    // 4, 3} gives "1-4,6,9".
    for (std::size_t i = 0; i < stations.size();) {
        std::size_t j = i;
        while (j + 1 < stations.size() && stations[j + 1] == stations[j] + 1)
            ++j;
        if (!text.empty())
            text += ',';
        text += std::to_string(stations[i]);
        if (j > i)
            text += '-' + std::to_string(stations[j]);
        i = j + 1;
    }
    return text;
}

void LineStatistics::lineEvent(TimeStamp time, const TrafficEvent &event)
{
    if (event.kind == TrafficEvent::Kind::LineLost) {
        m_outages.push_back({time, std::nullopt});
        return;
    }
    if (event.kind != TrafficEvent::Kind::LineBack)
        return;
    // A LineBack with no open outage gets one dated back by its downMs, keeping the time's offset,
    // before it is closed below.
    if (m_outages.empty() || m_outages.back().downMs)
        m_outages.push_back({{time.utcMs - event.downMs, time.offsetSeconds}, std::nullopt});
    m_outages.back().downMs = event.downMs;
}

void LineStatistics::clear()
{
    m_stations.clear();
    m_waiting.clear();
    // An outage still open (no downMs) survives, so a later LineBack can close it.
    std::erase_if(m_outages, [](const Outage &o) { return o.downMs.has_value(); });
}

} // namespace qm560
