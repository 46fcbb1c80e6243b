#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qm560 {

// MODBUS TCP's application data unit: the MBAP header (transaction number, protocol 0, the
// count of the bytes that follow, the unit identifier) and the PDU, all high-order byte first.
inline constexpr std::size_t kMbapHeaderSize = 7;
// The largest count the header may give: the unit identifier and a PDU of 253 bytes.
inline constexpr std::size_t kMbapMaxCount = 254;

// The length of the RTU request at the start of the bytes, by its function: eight bytes for
// functions 1 to 6, nine and the byte count for 15 and 16; for any other function all of
// them. Bytes written after a request (the window's poll has one) are not part of it.
std::size_t rtuRequestLength(std::span<const std::uint8_t> bytes);

// The ADU that carries an RTU frame (station, PDU, CRC) to a gateway, or back from one: the
// station becomes the unit identifier, the CRC is left off. Nothing for a frame too short to
// hold a function.
std::vector<std::uint8_t> mbapFromRtu(std::uint16_t transaction,
                                      std::span<const std::uint8_t> rtuFrame);

// What the start of a received stream holds.
struct MbapStatus {
    enum class State {
        NeedsMore, // the header or the PDU is not all there yet
        Complete,  // an ADU of `length` bytes
        Unsound,   // not MODBUS TCP: another protocol number, or a count out of range
    };
    State state = State::NeedsMore;
    std::size_t length = 0;
    std::uint16_t transaction = 0;
    std::uint8_t unit = 0;
};
MbapStatus mbapStatus(std::span<const std::uint8_t> stream);

// The RTU frame a gateway puts on its serial side for a whole ADU: the unit identifier, the
// PDU, and their CRC-16 computed here. Nothing for an ADU that is not whole and sound.
std::vector<std::uint8_t> rtuFromMbap(std::span<const std::uint8_t> adu);

} // namespace qm560
