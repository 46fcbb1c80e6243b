/*
 * Cuts a byte stream into request frames by CRC. feed appends bytes and stamps the time of the
 * last one; take first pulls out every fixed-length request with a valid CRC, then, once the line
 * has been quiet for the silence time, one longer frame or nothing. Bytes that make no frame go to
 * the dropped bytes in line order; deadline says when the quiet will have lasted long enough.
 */
#include "sim/framer.h"

#include <algorithm>

namespace qm560::sim {

void Framer::feed(std::span<const std::uint8_t> bytes, Clock::time_point now)
{
    if (bytes.empty())
        return;
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
    m_last = now;
    // Oldest bytes go first, so the buffer never holds more than kMaxFrame.
    if (m_buffer.size() > kMaxFrame)
        dropFront(m_buffer.size() - kMaxFrame);
}

std::vector<Bytes> Framer::take(Clock::time_point now)
{
    std::vector<Bytes> frames;
    const auto frameAt = [this](std::size_t at, std::size_t length) {
        return std::span<const std::uint8_t>(m_buffer).subspan(at, length);
    };

    bool found = true;
    // Scans from the front each time, so leading garbage is dropped only up to the first frame
    // found.
    while (found && m_buffer.size() >= kRequestLength) {
        found = false;
        for (std::size_t at = 0; at + kRequestLength <= m_buffer.size(); ++at) {
            if (hasValidCrc(frameAt(at, kRequestLength))) {
                dropFront(at);
                frames.emplace_back(m_buffer.begin(), m_buffer.begin() + kRequestLength);
                m_buffer.erase(m_buffer.begin(), m_buffer.begin() + kRequestLength);
                found = true;
                break;
            }
        }
    }

    if (!m_buffer.empty() && now - m_last >= m_silence) {
        for (std::size_t at = 0; at + kShortestFrame <= m_buffer.size(); ++at) {
            // The frame must end at the last byte held, which makes it the only frame possible
            // here.
            if (hasValidCrc(frameAt(at, m_buffer.size() - at))) {
                dropFront(at);
                frames.push_back(m_buffer);
                m_buffer.clear();
                break;
            }
        }
        // Drops nothing after a frame was taken, since the buffer is then empty; otherwise drops
        // all that is left.
        dropFront(m_buffer.size());
    }
    return frames;
}

std::optional<Framer::Clock::time_point> Framer::deadline() const
{
    if (m_buffer.empty())
        return std::nullopt;
    return m_last + m_silence;
}

void Framer::dropFront(std::size_t n)
{
    m_dropped.insert(m_dropped.end(), m_buffer.begin(), m_buffer.begin() + n);
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + n);
}

Framer::Clock::duration frameSilence(int baudRate, Framer::Clock::duration floor)
{
    // 3.5 characters of 10 bits each: at 9600 baud 35'000'000 / 9600 = 3645 µs, so a 5 ms floor
    // wins.
    const auto threeAndAHalf = std::chrono::microseconds(35'000'000LL / baudRate);
    return std::max<Framer::Clock::duration>(threeAndAHalf, floor);
}

} // namespace qm560::sim
