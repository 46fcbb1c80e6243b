#pragma once

// What the monitor makes of the traffic on the line: a verdict for every block received, the
// time after which a request counts as unanswered, and the readings of good poll replies (the
// rows of the CSV log and the points of the trend). Bytes in, verdicts and texts out; the
// window's own handling of a reply does not look at any of it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/registermap.h"
#include "protocol/reply.h"

namespace qm560 {

// A moment as the monitor writes it down: milliseconds since the epoch (UTC) and the offset of
// local time from UTC in force at that moment.
struct TimeStamp {
    std::int64_t utcMs = 0;
    int offsetSeconds = 0;
};

// ISO 8601 local time with milliseconds and the UTC offset: "2026-12-16T07:23:00.123+01:00".
std::string isoTimeText(TimeStamp t);
// The local time of day with milliseconds: "07:23:00.123".
std::string clockTimeText(TimeStamp t);
// The local time of day to the second: "07:23:00".
std::string secondsTimeText(TimeStamp t);

enum class Verdict {
    Good,         // 正常: complete, CRC right
    CrcError,     // CRC错误
    Exception,    // 异常码 n: function code with the exception bit
    Incomplete,   // 不完整 x/y: fewer bytes than the reply's own length says
    OtherStation, // 站号 n: from another station than the one asked
    NoReply,      // 无应答
    HeldBack,     // 未发送: a tick's poll held back by the guard
    EchoDiffers,  // 回波不符: the adapter's echo of the request came back other than it went
};

struct VerdictInfo {
    Verdict verdict = Verdict::Good;
    int first = 0;  // exception code, bytes received, station, or receive count
    int second = 0; // bytes expected, or poll count
};

bool operator==(const VerdictInfo &a, const VerdictInfo &b);

// "正常", "CRC错误", "异常码 2", "不完整 5/31", "站号 3", "无应答",
// "未发送 接收计数 5 > 循环计数 3"; translated by language (context kTrafficContext).
std::string verdictText(const VerdictInfo &v, Translate language = sourceText);

// The length of the reply a request asks for: 2n + 5 for a read of n registers, 8 for the echo
// of a write, 5 (an exception) for anything else.
std::size_t expectedReplyLength(std::span<const std::uint8_t> request);

// How long a request waits for its reply before it counts as unanswered: the reply's time on
// the wire (ten bits a byte) at the baud rate, rounded up to a whole millisecond, plus 200 ms.
int replyTimeoutMs(std::span<const std::uint8_t> request, int baudRate);

// The verdict on one block received after the request (empty: none written yet). The address
// read (a read from station 250) is answered from the controller's own address, so its
// station is not compared.
VerdictInfo judgeReply(std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply);

// The registers of a good poll reply, by register number (the request's start address gives
// the first); registers beyond the map are left out.
struct PollReading {
    std::uint8_t station = 0;
    std::array<std::optional<std::uint16_t>, kRegisterCount> words{};
};

// The reading of a reply to a poll: only for a poll, a read request, a reply judged 正常 and
// a read reply; nothing otherwise.
std::optional<PollReading> pollReading(std::span<const std::uint8_t> request, RequestKind kind,
                                       std::span<const std::uint8_t> reply);

// ---- The CSV log ----

// Put before the header so that spreadsheets read the file as UTF-8.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The unit of a register's value: "℃" for the temperature and its parameters, "%RH" for the
// humidity and its parameters, none for the whole numbers.
std::string_view registerUnit(int r);

// One field of RFC 4180: quoted when it holds a comma, a quote or a line break.
std::string csvField(std::string_view text);

// The header row: time, station, then every register's caption with its unit; ends in CRLF.
// language turns the texts into the language of the window.
std::string csvHeader(Translate language = sourceText);

// One row: the local time, the station, then the thirteen values as the value boxes show them
// (empty for a register the reply does not hold); ends in CRLF.
std::string csvRow(TimeStamp t, const PollReading &reading);

// ---- The trend ----

// What a reading gives the trend: the measured values and the relays when the reply held
// them, and every register's value (hundredths scaled to units) for the limit lines.
struct TrendSample {
    std::optional<double> temperature; // ℃, register 0
    std::optional<double> humidity;    // %RH, register 1
    std::optional<int> relays;         // register 2: bit 0 relay 1, bit 1 relay 2
    std::array<std::optional<double>, kRegisterCount> values{};
    // A point of the curves needs both measured values.
    bool hasPoint() const { return temperature && humidity; }
};

TrendSample trendSample(const PollReading &reading);

// ---- The traffic as a sequence of events ----

struct TrafficEvent {
    // NetworkSent and NetworkReceived: the bytes of a network line's own protocol (MODBUS
    // TCP's ADUs) that carried the request and the reply; no verdict. LineLost: the device
    // went away; LineBack: it is back and the line open again, after downMs.
    enum class Kind {
        Request,
        Reply,
        NoReply,
        HeldBack,
        NetworkSent,
        NetworkReceived,
        LineLost,
        LineBack
    };
    Kind kind = Kind::Request;
    std::vector<std::uint8_t> bytes; // the request, the block received, or the network's bytes
    VerdictInfo verdict;             // for everything but a request
    std::optional<PollReading> reading; // a good poll reply
    std::int64_t downMs = 0;            // LineBack: how long the line was down
};

// How long an outage was, in whole seconds as the log says it: rounded, at least 1.
std::int64_t outageSeconds(std::int64_t downMs);

// The log line of an event: "07:23:00.123 发送 01 03 00 00 00 0D 84 0F 00",
// "07:23:00.160 接收 01 03 1A ... 正常", "07:23:00.382 无应答",
// "07:23:00.123 TCP 发送 00 01 00 00 00 06 01 03 00 00 00 0D", "07:23:00.123 线路中断",
// "07:23:07.456 线路恢复 07:23:07，中断 7 秒"; its words translated by language.
std::string trafficLineText(TimeStamp t, const TrafficEvent &event,
                            Translate language = sourceText);

struct TrafficTotals {
    long requests = 0;
    long good = 0;
    long crcErrors = 0;
    long exceptions = 0;
    long noReply = 0;
};

// Follows the requests and the blocks received and judges them. A request counts as
// unanswered once its time is up with no block received, or when the next request goes out
// first (the window empties the input buffer before every request, so nothing can answer it
// after that). Times are milliseconds on any steady clock.
class TrafficJudge {
public:
    // The events of a request written: the 无应答 of the one before if it is still waiting,
    // then the request itself.
    std::vector<TrafficEvent> requestWritten(std::span<const std::uint8_t> bytes, RequestKind kind,
                                             int baudRate, std::int64_t nowMs);
    TrafficEvent blockReceived(std::span<const std::uint8_t> bytes);
    TrafficEvent pollHeldBack(int receiveCount, int pollCount);
    // The adapter's echo of the request came back other than it went: the request's verdict
    // (回波不符), with the echo's bytes.
    TrafficEvent echoDiffers(std::span<const std::uint8_t> echo);
    // The 无应答 of the request waiting, if its time is up at nowMs.
    std::optional<TrafficEvent> timeUp(std::int64_t nowMs);
    // When the request waiting runs out of time; nothing when none waits.
    std::optional<std::int64_t> deadline() const;

    const TrafficTotals &totals() const { return m_totals; }
    void clearTotals() { m_totals = {}; }
    // Forgets the request waiting (the monitor stopped listening for a while).
    void forgetRequest();

private:
    TrafficEvent noReply();

    std::vector<std::uint8_t> m_request;
    RequestKind m_kind = RequestKind::None;
    std::optional<std::int64_t> m_deadline; // set while the last request waits for its reply
    TrafficTotals m_totals;
};

} // namespace qm560
