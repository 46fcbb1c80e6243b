/*
 * Judges each reply against the last request and turns the traffic into log lines, CSV rows and
 * trend samples. TrafficJudge holds the last request, its kind and a reply deadline.
 * requestWritten sets them; blockReceived, echoDiffers, timeUp and noReply clear the deadline, and
 * the counts go into m_totals. Time stamps are UTC milliseconds plus an offset, converted to
 * calendar fields by civilTime.
 */
#include "protocol/traffic.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "protocol/frame.h"
#include "protocol/modbus.h"

namespace qm560 {

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    // Rounds toward negative infinity, where C++ division truncates: floorDiv(-1, 86400000) is -1,
    // so -1 ms falls on the previous day at 23:59:59.999.
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

struct CivilTime {
    std::int64_t year;
    int month, day, hour, minute, second, millisecond;
};

// Days since 1970-01-01 to a date of the proleptic Gregorian calendar (H. Hinnant's
// civil_from_days).
CivilTime civilTime(std::int64_t localMs)
{
    const std::int64_t days = floorDiv(localMs, kMsPerDay);
    // Because the division is floored, msOfDay is always 0 to 86399999, even before 1970.
    const std::int64_t msOfDay = localMs - days * kMsPerDay;
    const std::int64_t z = days + 719468;
    // 146097 days make one 400-year Gregorian cycle; flooring keeps doe at 0 or above for negative
    // days.
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {year,
            month,
            day,
            static_cast<int>(msOfDay / 3'600'000),
            static_cast<int>(msOfDay / 60'000 % 60),
            static_cast<int>(msOfDay / 1000 % 60),
            static_cast<int>(msOfDay % 1000)};
}

// The offset is widened before the multiplication, so large offsets cannot overflow int.
std::int64_t localMs(TimeStamp t) { return t.utcMs + std::int64_t{t.offsetSeconds} * 1000; }

std::string hexText(std::span<const std::uint8_t> bytes)
{
    std::string hex = requestHexText(bytes);
    if (!hex.empty())
        hex.pop_back(); // the blank after the last byte
    return hex;
}

} // namespace

std::string isoTimeText(TimeStamp t)
{
    const CivilTime c = civilTime(localMs(t));
    // The sign comes from offsetSeconds and the magnitude from abs; leftover seconds below a
    // minute are dropped. 28800 gives "+08:00" and -12600 gives "-03:30".
    const int offsetMinutes = std::abs(t.offsetSeconds) / 60;
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                  static_cast<long long>(c.year), c.month, c.day, c.hour, c.minute, c.second,
                  c.millisecond, t.offsetSeconds < 0 ? '-' : '+', offsetMinutes / 60,
                  offsetMinutes % 60);
    return text;
}

std::string clockTimeText(TimeStamp t)
{
    const CivilTime c = civilTime(localMs(t));
    char text[16];
    // "HH:MM:SS.mmm" is 12 characters plus the terminator, which fits 16.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", c.hour, c.minute, c.second,
                  c.millisecond);
    return text;
}

std::string secondsTimeText(TimeStamp t)
{
    const CivilTime c = civilTime(localMs(t));
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", c.hour, c.minute, c.second);
    return text;
}

std::int64_t outageSeconds(std::int64_t downMs)
{
    // Rounds half up to whole seconds, with at least 1: 1499 gives 1, 1500 gives 2, and 200 gives
    // 1 rather than 0.
    return std::max<std::int64_t>((downMs + 500) / 1000, 1);
}

bool operator==(const VerdictInfo &a, const VerdictInfo &b)
{
    return a.verdict == b.verdict && a.first == b.first && a.second == b.second;
}

std::string verdictText(const VerdictInfo &v, Translate language)
{
    const auto text = [language](const char *source) {
        return language(source, kTrafficContext);
    };
    // Both numbers are always formatted; only Exception, Incomplete, OtherStation and HeldBack put
    // them into their text.
    const std::string first = std::to_string(v.first);
    const std::string second = std::to_string(v.second);
    switch (v.verdict) {
    case Verdict::Good:
        return text(QT_TRANSLATE_NOOP("qm560::traffic", "正常"));
    case Verdict::CrcError:
        return text(QT_TRANSLATE_NOOP("qm560::traffic", "CRC错误"));
    case Verdict::Exception:
        return fillIn(text(QT_TRANSLATE_NOOP("qm560::traffic", "异常码 %1")), {first});
    case Verdict::Incomplete:
        return fillIn(text(QT_TRANSLATE_NOOP("qm560::traffic", "不完整 %1/%2")), {first, second});
    case Verdict::OtherStation:
        return fillIn(text(QT_TRANSLATE_NOOP("qm560::traffic", "站号 %1")), {first});
    case Verdict::NoReply:
        return text(QT_TRANSLATE_NOOP("qm560::traffic", "无应答"));
    case Verdict::EchoDiffers:
        return text(QT_TRANSLATE_NOOP("qm560::traffic", "回波不符：总线冲突或接线错误"));
    case Verdict::HeldBack:
        return fillIn(text(QT_TRANSLATE_NOOP("qm560::traffic", "未发送 接收计数 %1 > 循环计数 %2")),
                      {first, second});
    }
    return {};
}

std::size_t expectedReplyLength(std::span<const std::uint8_t> request)
{
    const auto typed = requestOf(request);
    // With a request that requestOf cannot type, a 5-byte reply is expected.
    return typed ? replyLength(*typed) : 5;
}

int replyTimeoutMs(std::span<const std::uint8_t> request, int baudRate)
{
    const long long bits = static_cast<long long>(expectedReplyLength(request)) * 10;
    const long long rate = baudRate > 0 ? baudRate : 9600;
    // Ten bit times per byte, rounded up to whole ms, plus 200 ms. A 5-byte reply at 9600 gives
    // ceil(50000/9600) = 6, so 206 ms. A rate of 0 or less counts as 9600.
    return static_cast<int>((bits * 1000 + rate - 1) / rate) + 200;
}

VerdictInfo judgeReply(std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply)
{
    const auto asked = requestOf(request);
    const Request *typed = asked ? &*asked : nullptr;
    const FrameStatus status = frameStatus(typed, reply);
    // A block that tells no length of its own is judged by the length its request asks for
    // (by all it holds, with no request known).
    std::size_t length = status.length;
    if (status.state == FrameState::Unsound || (!typed && status.state == FrameState::NeedsMore))
        length = typed ? replyLength(*typed) : reply.size();
    // Incomplete carries what arrived and what was needed, shown as "have/need".
    if (reply.size() < length)
        return {Verdict::Incomplete, static_cast<int>(reply.size()), static_cast<int>(length)};
    // Bytes past the judged length are not checked.
    const ReplyVerdict checked = checkReply(typed, reply.first(length));
    switch (checked.check) {
    case ReplyCheck::CrcError:
        return {Verdict::CrcError};
    case ReplyCheck::OtherStation:
        return {Verdict::OtherStation, checked.detail};
    case ReplyCheck::Exception:
        return {Verdict::Exception, checked.detail};
    case ReplyCheck::Good:
    case ReplyCheck::WrongFunction: // the log shows the bytes; its verdict is the frame's
    case ReplyCheck::WrongLength:
    case ReplyCheck::WrongEcho:
        break;
    }
    return {Verdict::Good};
}

std::optional<PollReading> pollReading(std::span<const std::uint8_t> request, RequestKind kind,
                                       std::span<const std::uint8_t> reply)
{
    const auto typed = requestOf(request);
    // Only a good reply to a poll of the read layout, whose function byte is
    // kReadHoldingRegisters, gives values.
    if (kind != RequestKind::Poll || !typed || typed->layout != RequestLayout::Read ||
        judgeReply(request, reply).verdict != Verdict::Good || reply[1] != kReadHoldingRegisters)
        return std::nullopt;
    PollReading reading;
    reading.station = reply[0];
    reading.words = placedWords(*typed, reply);
    return reading;
}

// ---- The CSV log ----

std::string_view registerUnit(int r)
{
    // Registers 3 to 6 hold the temperature's limits, hysteresis and correction, 7 to 10 the
    // humidity's: in the unit of the value they govern.
    if (r == 0 || (r >= 3 && r <= 6))
        return RegisterMap[0].hint;
    // Registers outside these two groups have no unit, so their header shows no suffix.
    if (r == 1 || (r >= 7 && r <= 10))
        return RegisterMap[1].hint;
    return {};
}

std::string csvField(std::string_view text)
{
    // Quoting is needed only for a comma, a quote, CR or LF; inside quotes each quote is doubled:
    // a"b,c becomes "a""b,c".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string csvHeader(Translate language)
{
    std::string row =
        csvField(language(QT_TRANSLATE_NOOP("qm560::traffic", "时间"), kTrafficContext)) + ',' +
        csvField(language(QT_TRANSLATE_NOOP("qm560::traffic", "站号"), kTrafficContext));
    // One column per RegisterMap row, in map order after time and station; csvRow writes the same
    // order, so the columns line up.
    for (const RegisterRow &reg : RegisterMap) {
        std::string caption = language(reg.caption, kRegisterMapContext);
        if (const std::string_view unit = registerUnit(reg.reg); !unit.empty())
            caption.append(" (").append(language(unit, kRegisterMapContext)).append(")");
        row += ',' + csvField(caption);
    }
    return row + "\r\n";
}

std::string csvRow(TimeStamp t, const PollReading &reading)
{
    std::string row = csvField(isoTimeText(t)) + ',' + std::to_string(reading.station);
    for (const RegisterRow &reg : RegisterMap) {
        row += ',';
        // A register the reading lacks leaves an empty field, but the comma keeps its column.
        if (const auto word = reading.words[reg.reg])
            row += csvField(registerText(reg, *word));
    }
    return row + "\r\n";
}

// ---- The trend ----

TrendSample trendSample(const PollReading &reading)
{
    TrendSample sample;
    for (const RegisterRow &reg : RegisterMap) {
        const auto word = reading.words[reg.reg];
        if (!word)
            continue;
        const long v = wordValue(reg, *word);
        sample.values[reg.reg] =
            reg.rule == ReadRule::WholeNumber ? static_cast<double>(v) : v / 100.0;
    }
    // Registers 0 and 1 give temperature and humidity, and register 2, when present, gives the
    // relay state as an integer.
    sample.temperature = sample.values[0];
    sample.humidity = sample.values[1];
    if (sample.values[2])
        sample.relays = static_cast<int>(*sample.values[2]);
    return sample;
}

// ---- The traffic as a sequence of events ----

std::string trafficLineText(TimeStamp t, const TrafficEvent &event, Translate language)
{
    std::string line = clockTimeText(t);
    switch (event.kind) {
    case TrafficEvent::Kind::Request:
        return line + ' ' +
               language(QT_TRANSLATE_NOOP("qm560::traffic", "发送"), kTrafficContext) + ' ' +
               hexText(event.bytes);
    case TrafficEvent::Kind::Reply:
        line += ' ' + language(QT_TRANSLATE_NOOP("qm560::traffic", "接收"), kTrafficContext) + ' ';
        // A reply with no bytes shows only its verdict; otherwise two blanks separate the bytes
        // from the verdict.
        if (!event.bytes.empty())
            line += hexText(event.bytes) + "  ";
        return line + verdictText(event.verdict, language);
    case TrafficEvent::Kind::NoReply:
    case TrafficEvent::Kind::HeldBack:
        return line + ' ' + verdictText(event.verdict, language);
    case TrafficEvent::Kind::NetworkSent:
        return line + ' ' +
               language(QT_TRANSLATE_NOOP("qm560::traffic", "TCP 发送"), kTrafficContext) + ' ' +
               hexText(event.bytes);
    case TrafficEvent::Kind::NetworkReceived:
        return line + ' ' +
               language(QT_TRANSLATE_NOOP("qm560::traffic", "TCP 接收"), kTrafficContext) + ' ' +
               hexText(event.bytes);
    case TrafficEvent::Kind::LineLost:
        return line + ' ' +
               language(QT_TRANSLATE_NOOP("qm560::traffic", "线路中断"), kTrafficContext);
    case TrafficEvent::Kind::LineBack:
        return line + ' ' +
               fillIn(language(QT_TRANSLATE_NOOP("qm560::traffic", "线路恢复 %1，中断 %2 秒"),
                               kTrafficContext),
                      {secondsTimeText(t), std::to_string(outageSeconds(event.downMs))});
    }
    return line;
}

std::vector<TrafficEvent> TrafficJudge::requestWritten(std::span<const std::uint8_t> bytes,
                                                       RequestKind kind, int baudRate,
                                                       std::int64_t nowMs)
{
    std::vector<TrafficEvent> events;
    // A request still awaiting its reply is closed as NoReply before the new one, and is counted.
    if (m_deadline)
        events.push_back(noReply());
    m_request.assign(bytes.begin(), bytes.end());
    m_kind = kind;
    // A broadcast is never answered.
    if (!bytes.empty() && bytes[0] != 0)
        m_deadline = nowMs + replyTimeoutMs(bytes, baudRate);
    ++m_totals.requests;
    TrafficEvent request;
    request.kind = TrafficEvent::Kind::Request;
    request.bytes = m_request;
    events.push_back(std::move(request));
    return events;
}

TrafficEvent TrafficJudge::blockReceived(std::span<const std::uint8_t> bytes)
{
    m_deadline.reset();
    TrafficEvent event;
    event.kind = TrafficEvent::Kind::Reply;
    event.bytes.assign(bytes.begin(), bytes.end());
    // The reply is judged against the last written request, even when a deadline was not set for
    // it.
    event.verdict = judgeReply(m_request, bytes);
    switch (event.verdict.verdict) {
    case Verdict::Good:
        ++m_totals.good;
        event.reading = pollReading(m_request, m_kind, bytes);
        break;
    case Verdict::CrcError:
        ++m_totals.crcErrors;
        break;
    case Verdict::Exception:
        ++m_totals.exceptions;
        break;
    // Incomplete and OtherStation replies are logged but not counted in the totals.
    default:
        break;
    }
    return event;
}

TrafficEvent TrafficJudge::pollHeldBack(int receiveCount, int pollCount)
{
    TrafficEvent event;
    event.kind = TrafficEvent::Kind::HeldBack;
    // A held-back poll changes neither the request, the deadline nor the totals.
    event.verdict = {Verdict::HeldBack, receiveCount, pollCount};
    return event;
}

TrafficEvent TrafficJudge::echoDiffers(std::span<const std::uint8_t> echo)
{
    // The mismatched echo ends the wait for a reply, but it is not counted in the totals.
    m_deadline.reset();
    TrafficEvent event;
    event.kind = TrafficEvent::Kind::Reply;
    event.bytes.assign(echo.begin(), echo.end());
    event.verdict = {Verdict::EchoDiffers};
    return event;
}

std::optional<TrafficEvent> TrafficJudge::timeUp(std::int64_t nowMs)
{
    // Fires once the time reaches the deadline; noReply clears the deadline, so each request times
    // out once.
    if (!m_deadline || nowMs < *m_deadline)
        return std::nullopt;
    return noReply();
}

std::optional<std::int64_t> TrafficJudge::deadline() const { return m_deadline; }

void TrafficJudge::forgetRequest()
{
    m_request.clear();
    m_kind = RequestKind::None;
    // After this, replies are judged against an empty request of kind None, so pollReading gives
    // no values.
    m_deadline.reset();
}

TrafficEvent TrafficJudge::noReply()
{
    // Shared by timeUp and requestWritten, so a missing reply is counted once, whichever notices
    // it first.
    m_deadline.reset();
    ++m_totals.noReply;
    TrafficEvent event;
    event.kind = TrafficEvent::Kind::NoReply;
    event.verdict = {Verdict::NoReply};
    return event;
}

} // namespace qm560
