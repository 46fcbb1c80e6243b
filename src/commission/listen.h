#pragma once

// What another master on the line is doing, heard without sending a byte: its requests paired
// with the replies of its stations, the counts and response times per station, its poll
// period, and its writes with the value each parameter had before.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "protocol/listenframer.h"
#include "protocol/modbus.h"
#include "protocol/traffic.h"

namespace qm560 {

enum class HeardVerdict {
    Good,
    CrcError,
    NoReply,   // the next request came, or the listening ended, with none
    Exception, // detail: the code
    Collision, // two stations answered, or a garbled reply
    Unsound,   // bytes that make no frame, another function, or a reply that does not fit
};

// "good", "crc_error", "no_reply", "exception", "collision", "unsound".
std::string_view heardVerdictName(HeardVerdict verdict);

// A write of the other master: the register (kStationAddressWrite for the station address,
// kUnknownWrite for an address the map does not hold), the word written, and the word the
// register held by the last read heard of it.
struct HeardWrite {
    static constexpr int kStationAddressWrite = -1;
    static constexpr int kUnknownWrite = -2;
    int reg = kUnknownWrite;
    std::uint16_t address = 0;
    std::uint16_t word = 0;
    std::optional<std::uint16_t> before;
};

// "temperature_upper", "station_address", or the address in hex ("0x0A20").
std::string heardWriteName(const HeardWrite &write);
// The value as read --json gives it: "28.00", a whole number for the others.
std::string heardWriteValue(const HeardWrite &write, std::uint16_t word);

// One request and what answered it, or a frame that belongs to none.
struct HeardExchange {
    std::int64_t atUs = 0; // the end of the request (or of the frame), steady microseconds
    int station = -1;      // -1: no station can be told
    int function = -1;
    HeardVerdict verdict = HeardVerdict::Unsound;
    int detail = 0;
    std::optional<double> responseMs; // the request's last byte to the reply's first
    std::vector<std::uint8_t> request;
    std::vector<std::uint8_t> reply;
    std::optional<Request> decoded;
    std::optional<RegisterWords> words; // a good read's, by register number
    std::optional<HeardWrite> write;
    bool shortGap = false; // the reply (or the frame) came less than 3.5 characters after
};

// The exchange as the monitor's traffic log takes it: the request (if one was heard), then the
// block that answered it, judged as the monitor judges a reply, with the reading of a good read;
// or 无应答.
std::vector<TrafficEvent> trafficEventsOf(const HeardExchange &exchange);

// Minimum, median, 95th percentile and maximum, each the value at its nearest rank.
struct Percentiles {
    double min = 0;
    double median = 0;
    double p95 = 0;
    double max = 0;
};
std::optional<Percentiles> percentilesOf(std::vector<double> values);

struct StationTotals {
    long requests = 0;
    long good = 0;
    long noReply = 0;
    long crcErrors = 0;
    long exceptions = 0;
    long collisions = 0;
    long unsound = 0;
    std::vector<double> responseMs;
    std::vector<std::int64_t> readAtUs; // when each read request ended
    std::vector<std::int64_t> requestAtUs;

    std::optional<Percentiles> response() const { return percentilesOf(responseMs); }
    // The median time between two reads of the station (between any two requests when it is
    // never read), in ms.
    std::optional<double> periodMs() const;
};

// Pairs the frames of the framer into exchanges and keeps the totals.
class ListenModel {
public:
    // The exchanges a frame completes: the 无应答 of the request before, then its own.
    std::vector<HeardExchange> take(const HeardFrame &frame);
    // The listening ends: the request still waiting had no reply.
    std::vector<HeardExchange> finish();
    void clear();

    const std::map<int, StationTotals> &stations() const { return m_stations; }
    long writes() const { return m_writes; }
    long frames() const { return m_frames; }
    // The last words read of a station, by register number.
    const RegisterWords *lastWords(int station) const;

private:
    HeardExchange exchangeOf(const HeardFrame &request) const;
    void count(const HeardExchange &exchange);

    std::optional<HeardFrame> m_pending; // a request not yet answered
    std::optional<HeardExchange> m_lastAnswered;
    std::map<int, StationTotals> m_stations;
    std::map<int, RegisterWords> m_words;
    long m_writes = 0;
    long m_frames = 0;
};

// The rates another master is looked for at, the most likely first.
inline constexpr std::array<int, 5> kListenBaudOrder{9600, 19200, 38400, 4800, 2400};

// A search that never transmits: it listens a while at each rate in turn and keeps the first
// at which sound frames (a CRC right) are heard, starting over after the last.
class BaudSearch {
public:
    static constexpr std::int64_t kDwellUs = 3'000'000;
    static constexpr int kSoundFramesToKeep = 3;

    explicit BaudSearch(std::vector<int> rates = {kListenBaudOrder.begin(), kListenBaudOrder.end()},
                        std::int64_t dwellUs = kDwellUs);
    void start(std::int64_t nowUs);
    int rate() const { return m_rates[m_at]; }
    bool settled() const { return m_settled; }
    // A frame heard at the rate tried; true when the search settles on it.
    bool heard(const HeardFrame &frame);
    // True when the time at the rate is up and the next rate is to be tried.
    bool tick(std::int64_t nowUs);
    // When the rate tried is given up.
    std::int64_t deadlineUs() const { return m_since + m_dwellUs; }

private:
    std::vector<int> m_rates;
    std::int64_t m_dwellUs;
    std::size_t m_at = 0;
    std::int64_t m_since = 0;
    int m_sound = 0;
    bool m_settled = false;
};

} // namespace qm560
