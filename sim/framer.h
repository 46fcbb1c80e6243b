#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "sim/controller.h"

namespace qm560::sim {

// Splits the byte stream from the line into request frames.
//
// The requests the controller knows (functions 03 and 06) are eight bytes long, so eight bytes
// with a valid CRC are a request as soon as they are in, wherever they start: stray bytes in
// front of them (the window's poll carries one 0x00 after its frame) are dropped then and
// cannot hold back the request behind them. Anything else ends with the line's silence, as
// MODBUS RTU frames do: once no byte has come for the silence time, a tail of the held bytes
// with a valid CRC is a request of another length (answered with an exception), and the rest
// is dropped.
class Framer {
public:
    using Clock = std::chrono::steady_clock;

    explicit Framer(Clock::duration silence) : m_silence(silence) {}

    void feed(std::span<const std::uint8_t> bytes, Clock::time_point now);

    // The requests complete at now, in their order on the line.
    std::vector<Bytes> take(Clock::time_point now);

    // The bytes dropped since the last call, in their order on the line.
    Bytes takeDropped() { return std::exchange(m_dropped, {}); }

    // When the silence settles the bytes held now; nothing when no byte is held.
    std::optional<Clock::time_point> deadline() const;

    std::size_t pending() const { return m_buffer.size(); }

    // The longest MODBUS RTU frame; older bytes beyond it are dropped.
    static constexpr std::size_t kMaxFrame = 256;
    static constexpr std::size_t kRequestLength = 8;
    static constexpr std::size_t kShortestFrame = 4; // address, function, CRC

private:
    void dropFront(std::size_t n);

    Clock::duration m_silence;
    Clock::time_point m_last{};
    Bytes m_buffer;
    Bytes m_dropped;
};

// The silence that ends a frame at a baud rate: 3.5 characters of 10 bits, and never less
// than the given floor.
Framer::Clock::duration frameSilence(int baudRate, Framer::Clock::duration floor);

} // namespace qm560::sim
