/*
 * Splits bytes overheard on a shared line into frames. feed stamps each byte with the estimated
 * end of its character and a block number, then scan asks candidates what the front bytes could
 * begin, gives out the best candidate whose CRC checks, and otherwise moves one byte to m_garbage.
 * emitFrame remembers the last request heard, so later replies, echoes and second replies are
 * classed against it. emitGarbage gives skipped bytes out as one frame, judged against the same
 * request. idle lets silence settle held and skipped bytes, and flush turns everything left into
 * garbage.
 */
#include "protocol/listenframer.h"

#include <algorithm>

#include "protocol/frame.h"

namespace qm560 {

// At 9600 baud: 35,000,000 / 9600 = 3645 µs. A baud rate of zero or less gives no gap.
std::int64_t frameGapUs(int baudRate)
{
    // Ten bits a character, 3.5 characters: 35 bit times.
    return baudRate > 0 ? 35'000'000LL / baudRate : 0;
}

// One character is ten bit times: 10,000,000 / 9600 = 1041 µs at 9600 baud.
ListenFramer::ListenFramer(int baudRate)
    : m_baudRate(baudRate), m_characterUs(baudRate > 0 ? 10'000'000LL / baudRate : 0),
      m_gapUs(frameGapUs(baudRate))
{
}

std::vector<HeardFrame> ListenFramer::feed(std::span<const std::uint8_t> bytes, std::int64_t nowUs)
{
    // Every call is a new block; bytes of one block are never timed apart, in frameAfterSilence or
    // for shortGap.
    ++m_block;
    const auto n = static_cast<std::int64_t>(bytes.size());
    for (std::int64_t i = 0; i < n; ++i) {
        // Back-dated from the last byte: in a block of three at nowUs, the first ends at nowUs - 2
        // × m_characterUs.
        std::int64_t at = nowUs - (n - 1 - i) * m_characterUs;
        // A block that came late is not earlier than what came before it.
        if (!m_held.empty())
            at = std::max(at, m_held.back().at);
        m_held.push_back({bytes[static_cast<std::size_t>(i)], at, m_block});
    }
    std::vector<HeardFrame> out;
    scan(out, std::nullopt);
    return out;
}

std::vector<HeardFrame> ListenFramer::idle(std::int64_t nowUs)
{
    std::vector<HeardFrame> out;
    scan(out, nowUs);
    return out;
}

std::vector<HeardFrame> ListenFramer::flush()
{
    std::vector<HeardFrame> out;
    scan(out, std::nullopt);
    m_garbage.insert(m_garbage.end(), m_held.begin(), m_held.end());
    m_held.clear();
    emitGarbage(out);
    return out;
}

bool ListenFramer::expectedStation(std::uint8_t station) const
{
    // True only until a reply to the awaited request was heard; when the request is an address
    // read, any station byte matches.
    return m_awaiting && !m_answered &&
           (station == m_awaiting->station || m_awaiting->isAddressRead());
}

std::size_t ListenFramer::expectedReplyLength() const
{
    return m_awaiting ? replyLength(*m_awaiting) : 0;
}

std::vector<ListenFramer::Candidate> ListenFramer::candidates(std::size_t from) const
{
    std::vector<Candidate> found;
    // from must not be past the end of m_held, or this subtraction wraps.
    const std::size_t size = m_held.size() - from;
    const auto at = [this, from](std::size_t i) { return m_held[from + i].value; };
    // Once bytes were skipped in its place, what follows is no longer the reply awaited.
    const bool forUs = from == 0 && expectedStation(at(0)) && m_garbage.empty();
    // Length 2 is more than is held, so scan waits for the function byte.
    if (size < 2) {
        found.push_back({HeardKind::Unsound, 2, forUs});
        return found;
    }
    const std::uint8_t function = at(1);
    if (function & kExceptionBit) {
        // An exception reply is five bytes: station, function with the exception bit, code, CRC.
        found.push_back(
            {HeardKind::Reply, 5, forUs && (function & ~kExceptionBit) == m_awaiting->function});
    } else if (function == kReadHoldingRegisters) {
        found.push_back({HeardKind::Request, 8, false});
        const bool readAwaited = forUs && m_awaiting->function == kReadHoldingRegisters;
        // With only two bytes, a length-3 reply keeps scan waiting for the byte count.
        if (size < 3) {
            found.push_back({HeardKind::Reply, 3, readAwaited});
        } else if (at(2) % 2 == 0) {
            // A count of 4 gives 9 bytes: station, function, count, 4 data bytes, CRC. An odd
            // count offers only the request.
            const std::size_t length = std::size_t{at(2)} + 5;
            found.push_back(
                {HeardKind::Reply, length, readAwaited && length == expectedReplyLength()});
        }
    } else if (function == kWriteSingleRegister) {
        // A write and its echo are the same bytes: which one it is, the order tells.
        const bool echoAwaited = forUs && m_awaiting->function == kWriteSingleRegister;
        found.push_back({echoAwaited ? HeardKind::Reply : HeardKind::Request, 8, echoAwaited});
    }
    // For any other function nothing is found, so scan skips the byte.
    return found;
}

bool ListenFramer::completeAt(std::size_t from, const Candidate &c) const
{
    // False while not all bytes are held; then the CRC over exactly c.length bytes decides.
    if (from + c.length > m_held.size())
        return false;
    std::vector<std::uint8_t> values(c.length);
    for (std::size_t i = 0; i < c.length; ++i)
        values[i] = m_held[from + i].value;
    return hasValidCrc(values);
}

bool ListenFramer::frameAfterSilence() const
{
    for (std::size_t i = 1; i < m_held.size(); ++i) {
        const Byte &before = m_held[i - 1];
        const Byte &after = m_held[i];
        // at is the end of a character, so after.at - m_characterUs is its start: with before.at 0
        // and after.at 5000 at 9600 baud, 5000 - 1041 = 3959 ≥ 3645 is a silence.
        if (after.block == before.block || after.at - m_characterUs - before.at < m_gapUs)
            continue;
        for (const Candidate &c : candidates(i)) {
            if (completeAt(i, c))
                return true;
        }
    }
    return false;
}

void ListenFramer::scan(std::vector<HeardFrame> &out, std::optional<std::int64_t> silentUntil)
{
    while (!m_held.empty()) {
        const std::vector<Candidate> found = candidates(0);
        const Candidate *best = nullptr;
        bool pending = false;
        for (const Candidate &c : found) {
            if (c.length > m_held.size()) {
                pending = true;
                continue;
            }
            if (!completeAt(0, c))
                continue;
            const auto rank = [](const Candidate &x) {
                // An expected reply beats a request, which beats any other reply; on a tie the
                // earlier candidate stays.
                return x.expected ? 0 : x.kind == HeardKind::Request ? 1 : 2;
            };
            if (!best || rank(c) < rank(*best))
                best = &c;
        }
        if (best) {
            // Skipped bytes go out first, so frames stay in the line's order.
            emitGarbage(out);
            emitFrame(out, best->kind, best->length);
            continue;
        }
        // A frame that may still come whole is waited for, across any pause, unless a whole
        // frame begins after a silence further on: the silence breaks the tie.
        if (pending && !frameAfterSilence())
            break;
        // No frame starts here: one byte on, and try again.
        m_garbage.push_back(m_held.front());
        m_held.pop_front();
    }
    if (!silentUntil)
        return;
    // Held bytes whose last one ended kStaleUs ago are given up as garbage.
    if (!m_held.empty() && *silentUntil - m_held.back().at >= kStaleUs) {
        m_garbage.insert(m_garbage.end(), m_held.begin(), m_held.end());
        m_held.clear();
    }
    // Garbage goes out only after a full frame gap of silence, so bytes still coming join the same
    // run.
    if (m_held.empty() && !m_garbage.empty() && *silentUntil - m_garbage.back().at >= m_gapUs)
        emitGarbage(out);
}

namespace {

HeardFrame frameOf(std::span<const std::uint8_t> values, std::int64_t firstAt, std::int64_t lastAt,
                   std::int64_t characterUs)
{
    HeardFrame frame;
    frame.bytes.assign(values.begin(), values.end());
    // at is the end of a character, so the frame starts one character before its first byte's at.
    frame.startUs = firstAt - characterUs;
    frame.endUs = lastAt;
    return frame;
}

} // namespace

void ListenFramer::emitFrame(std::vector<HeardFrame> &out, HeardKind kind, std::size_t length)
{
    std::vector<std::uint8_t> values(length);
    for (std::size_t i = 0; i < length; ++i)
        values[i] = m_held[i].value;
    HeardFrame frame = frameOf(values, m_held.front().at, m_held[length - 1].at, m_characterUs);
    // shortGap is judged only across blocks.
    if (m_lastByte && m_lastByte->block != m_held.front().block)
        frame.shortGap = frame.startUs - m_lastByte->at < m_gapUs;
    m_lastByte = m_held[length - 1];
    m_held.erase(m_held.begin(), m_held.begin() + static_cast<long>(length));

    // An echo is the write's own bytes; other bytes of a write are the next write.
    if (kind == HeardKind::Reply && values[1] == kWriteSingleRegister && values != m_awaitingBytes)
        kind = HeardKind::Request;
    if (kind == HeardKind::Request) {
        // A new request starts a new exchange and forgets whether the last one was answered.
        m_awaiting = requestOf(values);
        m_awaitingBytes = values;
        m_answered = false;
    } else if (m_awaiting) {
        // The second reply to one request: two stations answered it.
        if (m_answered)
            kind = HeardKind::Collision;
        m_answered = true;
    }
    frame.kind = kind;
    frame.request = m_awaiting;
    out.push_back(std::move(frame));
}

void ListenFramer::emitGarbage(std::vector<HeardFrame> &out)
{
    if (m_garbage.empty())
        return;
    std::vector<std::uint8_t> values(m_garbage.size());
    for (std::size_t i = 0; i < m_garbage.size(); ++i)
        values[i] = m_garbage[i].value;
    HeardFrame frame = frameOf(values, m_garbage.front().at, m_garbage.back().at, m_characterUs);
    if (m_lastByte && m_lastByte->block != m_garbage.front().block)
        frame.shortGap = frame.startUs - m_lastByte->at < m_gapUs;
    m_lastByte = m_garbage.back();
    m_garbage.clear();

    frame.kind = HeardKind::Unsound;
    if (m_awaiting && !m_answered) {
        const std::size_t expected = expectedReplyLength();
        const bool station = values[0] == m_awaiting->station || m_awaiting->isAddressRead();
        // A reply's shape with a bad CRC: the awaited length and function, or five bytes of its
        // exception.
        const bool shaped =
            values.size() >= 2 && station &&
            ((values.size() == expected && values[1] == m_awaiting->function) ||
             (values.size() == 5 && values[1] == (m_awaiting->function | kExceptionBit)));
        if (shaped) {
            frame.kind = HeardKind::Reply; // its CRC is wrong
            m_answered = true;
        } else if (values.size() >= expected) {
            frame.kind = HeardKind::Collision;
            m_answered = true;
        }
        frame.request = m_awaiting;
    }
    out.push_back(std::move(frame));
}

} // namespace qm560
