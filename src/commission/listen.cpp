/*
 * Turns frames heard on a shared line into exchanges and per-station totals. ListenModel::take
 * pairs each request with the next reply or collision. A request left unanswered goes out as
 * NoReply when another request or finish() comes first. Each exchange is counted into its
 * station's totals, and the last register words seen for each station are kept so a heard write
 * can show the value before. BaudSearch steps round a list of rates, staying on each until enough
 * frames with a valid CRC settle it. The other helpers name verdicts and writes, split an exchange
 * into display events, and compute percentiles and the polling period.
 */
#include "commission/listen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qm560 {

std::string_view heardVerdictName(HeardVerdict verdict)
{
    switch (verdict) {
    case HeardVerdict::Good:
        return "good";
    case HeardVerdict::CrcError:
        return "crc_error";
    case HeardVerdict::NoReply:
        return "no_reply";
    case HeardVerdict::Exception:
        return "exception";
    case HeardVerdict::Collision:
        return "collision";
    case HeardVerdict::Unsound:
        return "unsound";
    }
    // Reached only for a value outside the enumerators.
    return "unsound";
}

std::string heardWriteName(const HeardWrite &write)
{
    // A mapped register gives its name, the station address register a fixed name, and any other
    // address its hex form, address 256 giving 0x0100.
    if (write.reg >= 0 && write.reg < kRegisterCount)
        return std::string(kRegisterNames[write.reg]);
    if (write.reg == HeardWrite::kStationAddressWrite)
        return "station_address";
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", write.address);
    return text;
}

std::string heardWriteValue(const HeardWrite &write, std::uint16_t word)
{
    // Mapped registers are formatted by their map row; anything else is the raw word in decimal.
    if (write.reg >= 0 && write.reg < kRegisterCount)
        return registerText(RegisterMap[write.reg], word);
    return std::to_string(word);
}

std::vector<TrafficEvent> trafficEventsOf(const HeardExchange &exchange)
{
    std::vector<TrafficEvent> events;
    // Events in order: the request when it has bytes, then either a no-reply marker, nothing when
    // there are no reply bytes, or the reply with its verdict judged from the bytes.
    if (!exchange.request.empty()) {
        TrafficEvent request;
        request.kind = TrafficEvent::Kind::Request;
        request.bytes = exchange.request;
        events.push_back(std::move(request));
    }
    if (exchange.verdict == HeardVerdict::NoReply) {
        TrafficEvent none;
        none.kind = TrafficEvent::Kind::NoReply;
        none.verdict = {Verdict::NoReply};
        events.push_back(std::move(none));
        return events;
    }
    if (exchange.reply.empty())
        return events;
    TrafficEvent reply;
    reply.kind = TrafficEvent::Kind::Reply;
    reply.bytes = exchange.reply;
    reply.verdict = judgeReply(exchange.request, exchange.reply);
    // A reading is attached only to good replies that carry placed words and a known station.
    if (exchange.verdict == HeardVerdict::Good && exchange.words && exchange.station >= 0) {
        PollReading reading;
        reading.station = static_cast<std::uint8_t>(exchange.station);
        reading.words = *exchange.words;
        reply.reading = reading;
    }
    events.push_back(std::move(reply));
    return events;
}

std::optional<Percentiles> percentilesOf(std::vector<double> values)
{
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    // Nearest rank: with 20 values, p 0.95 gives k = 19, the 19th smallest; with 5 values the
    // median is the 3rd smallest.
    const auto rank = [&values](double p) {
        const auto n = static_cast<double>(values.size());
        const auto k = static_cast<std::size_t>(std::max(1.0, std::ceil(p * n)));
        return values[std::min(k, values.size()) - 1];
    };
    return Percentiles{values.front(), rank(0.5), rank(0.95), values.back()};
}

std::optional<double> StationTotals::periodMs() const
{
    // Gaps between read requests when there are at least two, else between all requests. Reads at
    // 0, 1000000 and 2100000 µs give gaps of 1000 and 1100 ms, and the median rank is 1, so 1000.
    const std::vector<std::int64_t> &times = readAtUs.size() >= 2 ? readAtUs : requestAtUs;
    if (times.size() < 2)
        return std::nullopt;
    std::vector<double> gaps;
    gaps.reserve(times.size() - 1);
    for (std::size_t i = 1; i < times.size(); ++i)
        gaps.push_back(static_cast<double>(times[i] - times[i - 1]) / 1000.0);
    // At least one gap exists here, so the optional is never empty.
    return percentilesOf(std::move(gaps))->median;
}

namespace {

std::optional<HeardWrite> writeOf(const Request &request)
{
    // Only single-register writes are taken as writes.
    if (request.function != kWriteSingleRegister)
        return std::nullopt;
    HeardWrite write;
    write.address = request.address;
    write.word = request.value;
    // The station address register is marked first, but a map row with the same write address
    // overrides it, and the last matching row wins; rows whose write address is 0 never match.
    if (request.address == kStationAddressRegister)
        write.reg = HeardWrite::kStationAddressWrite;
    for (const RegisterRow &row : RegisterMap) {
        if (row.writeAddress != 0 && row.writeAddress == request.address)
            write.reg = row.reg;
    }
    return write;
}

HeardVerdict verdictOf(const ReplyVerdict &verdict)
{
    switch (verdict.check) {
    case ReplyCheck::Good:
        return HeardVerdict::Good;
    case ReplyCheck::CrcError:
        return HeardVerdict::CrcError;
    case ReplyCheck::Exception:
        return HeardVerdict::Exception;
    // A reply from another station, or with the wrong function or length, counts as unsound.
    case ReplyCheck::OtherStation:
    case ReplyCheck::WrongFunction:
    case ReplyCheck::WrongLength:
        break;
    }
    return HeardVerdict::Unsound;
}

double msBetween(std::int64_t fromUs, std::int64_t toUs)
{
    // A negative difference clamps to zero, so a response time is never negative.
    return static_cast<double>(std::max<std::int64_t>(toUs - fromUs, 0)) / 1000.0;
}

} // namespace

const RegisterWords *ListenModel::lastWords(int station) const
{
    const auto it = m_words.find(station);
    // Null when no read from that station has been heard.
    return it == m_words.end() ? nullptr : &it->second;
}

HeardExchange ListenModel::exchangeOf(const HeardFrame &request) const
{
    HeardExchange exchange;
    exchange.atUs = request.endUs;
    exchange.request = request.bytes;
    exchange.decoded = request.request;
    exchange.shortGap = request.shortGap;
    if (request.request) {
        exchange.station = request.request->station;
        exchange.function = request.request->function;
        exchange.write = writeOf(*request.request);
        // A heard write to a mapped register takes its before value from the words last kept for
        // that station.
        if (exchange.write && exchange.write->reg >= 0) {
            if (const RegisterWords *words = lastWords(exchange.station))
                exchange.write->before = (*words)[exchange.write->reg];
        }
    }
    return exchange;
}

void ListenModel::count(const HeardExchange &exchange)
{
    // Exchanges with a negative station are not counted.
    if (exchange.station < 0)
        return;
    StationTotals &totals = m_stations[exchange.station];
    switch (exchange.verdict) {
    case HeardVerdict::Good:
        ++totals.good;
        break;
    case HeardVerdict::CrcError:
        ++totals.crcErrors;
        break;
    case HeardVerdict::NoReply:
        ++totals.noReply;
        break;
    case HeardVerdict::Exception:
        ++totals.exceptions;
        break;
    case HeardVerdict::Collision:
        ++totals.collisions;
        break;
    case HeardVerdict::Unsound:
        ++totals.unsound;
        break;
    }
    // A collision's timing is left out of the response times.
    if (exchange.responseMs && exchange.verdict != HeardVerdict::Collision)
        totals.responseMs.push_back(*exchange.responseMs);
}

std::vector<HeardExchange> ListenModel::take(const HeardFrame &frame)
{
    ++m_frames;
    std::vector<HeardExchange> out;
    switch (frame.kind) {
    case HeardKind::Request: {
        // A request still waiting had no reply: it goes out as NoReply before the new one is held.
        if (m_pending)
            out.push_back(finish().front());
        m_pending = frame;
        // After a new request, a later collision no longer pairs with the previous answer.
        m_lastAnswered.reset();
        const Request &request = *frame.request;
        StationTotals &totals = m_stations[request.station];
        ++totals.requests;
        totals.requestAtUs.push_back(frame.endUs);
        if (request.function == kReadHoldingRegisters)
            totals.readAtUs.push_back(frame.endUs);
        if (request.function == kWriteSingleRegister)
            ++m_writes;
        // A broadcast is answered by no station.
        if (request.station == 0) {
            // A broadcast is reported at once as good and is never held for a reply.
            HeardExchange exchange = exchangeOf(frame);
            exchange.verdict = HeardVerdict::Good;
            m_pending.reset();
            count(exchange);
            out.push_back(std::move(exchange));
        }
        break;
    }
    case HeardKind::Reply:
    case HeardKind::Collision: {
        HeardExchange exchange;
        if (m_pending) {
            exchange = exchangeOf(*m_pending);
            // From the end of the request to the start of the reply.
            exchange.responseMs = msBetween(m_pending->endUs, frame.startUs);
        } else if (frame.kind == HeardKind::Collision && m_lastAnswered) {
            // A second reply to the request answered just before.
            exchange = *m_lastAnswered;
            exchange.atUs = frame.endUs;
            // The repeat shows neither the write nor the words again, and its time is measured
            // from the stored exchange's atUs.
            exchange.write.reset();
            exchange.words.reset();
            exchange.responseMs = msBetween(m_lastAnswered->atUs, frame.startUs);
        } else {
            // A reply with no request waiting takes its station and function from its own bytes,
            // with the exception bit cleared.
            exchange.atUs = frame.endUs;
            if (frame.bytes.size() >= 2) {
                exchange.station = frame.bytes[0];
                exchange.function = frame.bytes[1] & ~kExceptionBit;
            }
        }
        exchange.reply = frame.bytes;
        exchange.shortGap = frame.shortGap;
        // Null when no request is waiting; the request is read here before m_pending is cleared
        // below.
        const Request *request = m_pending ? &*m_pending->request : nullptr;
        if (frame.kind == HeardKind::Collision) {
            exchange.verdict = HeardVerdict::Collision;
        } else {
            const ReplyVerdict verdict = checkReply(request, frame.bytes);
            exchange.verdict = verdictOf(verdict);
            exchange.detail = verdict.detail;
            // Words are placed only for read requests; each register the reply carried overwrites
            // the station's kept word, and the others keep theirs.
            if (exchange.verdict == HeardVerdict::Good && request &&
                request->layout == RequestLayout::Read) {
                exchange.words = placedWords(*request, frame.bytes);
                RegisterWords &kept = m_words[exchange.station];
                for (int r = 0; r < kRegisterCount; ++r) {
                    if ((*exchange.words)[r])
                        kept[r] = (*exchange.words)[r];
                }
            }
            // A write confirmed: what the register holds now.
            if (exchange.verdict == HeardVerdict::Good && exchange.write &&
                exchange.write->reg >= 0)
                m_words[exchange.station][exchange.write->reg] = exchange.write->word;
        }
        // The request is done; the exchange stays as the last answered, so a collision that
        // follows can pair with it.
        m_pending.reset();
        count(exchange);
        m_lastAnswered = exchange;
        out.push_back(std::move(exchange));
        break;
    }
    case HeardKind::Unsound: {
        HeardExchange exchange;
        exchange.atUs = frame.endUs;
        exchange.reply = frame.bytes;
        exchange.shortGap = frame.shortGap;
        exchange.verdict = HeardVerdict::Unsound;
        if (frame.bytes.size() >= 2) {
            // The raw function byte, with the exception bit not cleared; the station is known only
            // when the frame decoded a request.
            exchange.function = frame.bytes[1];
            if (frame.request)
                exchange.station = frame.request->station;
        }
        count(exchange);
        out.push_back(std::move(exchange));
        break;
    }
    }
    return out;
}

std::vector<HeardExchange> ListenModel::finish()
{
    std::vector<HeardExchange> out;
    if (!m_pending)
        return out;
    HeardExchange exchange = exchangeOf(*m_pending);
    exchange.verdict = HeardVerdict::NoReply;
    m_pending.reset();
    count(exchange);
    out.push_back(std::move(exchange));
    return out;
}

void ListenModel::clear()
{
    *this = ListenModel{};
}

BaudSearch::BaudSearch(std::vector<int> rates, std::int64_t dwellUs)
    : m_rates(std::move(rates)), m_dwellUs(dwellUs)
{
    // An empty list falls back to the default order.
    if (m_rates.empty())
        m_rates.assign(kListenBaudOrder.begin(), kListenBaudOrder.end());
}

void BaudSearch::start(std::int64_t nowUs)
{
    m_at = 0;
    m_since = nowUs;
    m_sound = 0;
    // With a single rate the search is settled from the start, and tick never switches.
    m_settled = m_rates.size() == 1;
}

bool BaudSearch::heard(const HeardFrame &frame)
{
    if (m_settled)
        return false;
    // Only requests and replies with a valid CRC count; true is returned just on the frame that
    // settles the search, since later calls return false.
    const bool sound = (frame.kind == HeardKind::Request || frame.kind == HeardKind::Reply) &&
                       hasValidCrc(frame.bytes);
    if (sound && ++m_sound >= kSoundFramesToKeep)
        m_settled = true;
    return m_settled;
}

bool BaudSearch::tick(std::int64_t nowUs)
{
    // Once the dwell has passed, moves to the next rate (wrapping to the first) and starts
    // counting again: with a 2 s dwell begun at 0, a tick at 2000000 µs switches.
    if (m_settled || nowUs < m_since + m_dwellUs)
        return false;
    m_at = (m_at + 1) % m_rates.size();
    m_since = nowUs;
    m_sound = 0;
    return true;
}

} // namespace qm560
