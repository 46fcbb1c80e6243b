/*
 * Converts between RTU frames and MODBUS TCP ADUs. mbapFromRtu drops the CRC and puts the header
 * in front, and rtuFromMbap cuts one whole ADU, found by mbapStatus, and appends a CRC computed
 * here. mbapStatus reads as much of the header as has arrived, so a caller can wait for more, take
 * an ADU or give up. rtuRequestLength tells where a request ends among written bytes.
 */
#include "protocol/mbap.h"

#include "protocol/frame.h"

#include <algorithm>

namespace qm560 {

namespace {

std::uint16_t wordAt(std::span<const std::uint8_t> bytes, std::size_t at)
{
    // The caller must hold at and at + 1 within bytes.
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

} // namespace

std::size_t rtuRequestLength(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 2)
        return bytes.size();
    const std::uint8_t function = bytes[1];
    std::size_t length = bytes.size();
    // Byte 6 of a multiple write is its byte count: 7 header bytes, the data and 2 CRC bytes, so a
    // count of 4 gives 13. The min clips a request cut short to what is there.
    if (function >= 1 && function <= 6)
        length = 8;
    else if ((function == 15 || function == 16) && bytes.size() > 6)
        length = 9 + std::size_t{bytes[6]};
    return std::min(length, bytes.size());
}

std::vector<std::uint8_t> mbapFromRtu(std::uint16_t transaction,
                                      std::span<const std::uint8_t> rtuFrame)
{
    // Station and function at least, then the two bytes of the CRC.
    if (rtuFrame.size() < 4)
        return {};
    // An 8-byte read request gives a count of 6 and an ADU of 12 bytes.
    const std::size_t count = rtuFrame.size() - 2; // the unit identifier and the PDU
    if (count > kMbapMaxCount)
        return {};
    std::vector<std::uint8_t> adu{static_cast<std::uint8_t>(transaction >> 8),
                                  static_cast<std::uint8_t>(transaction & 0xFF),
                                  0,
                                  0,
                                  static_cast<std::uint8_t>(count >> 8),
                                  static_cast<std::uint8_t>(count & 0xFF)};
    // The station and the PDU, without the two CRC bytes.
    adu.insert(adu.end(), rtuFrame.begin(), rtuFrame.end() - 2);
    return adu;
}

MbapStatus mbapStatus(std::span<const std::uint8_t> stream)
{
    MbapStatus status;
    if (stream.size() >= 2)
        status.transaction = wordAt(stream, 0);
    // What is there of the protocol number is judged at once.
    if ((stream.size() >= 3 && stream[2] != 0) || (stream.size() >= 4 && stream[3] != 0)) {
        status.state = MbapStatus::State::Unsound;
        return status;
    }
    if (stream.size() < 6)
        return status;
    const std::size_t count = wordAt(stream, 4);
    // A unit identifier and at least a function code.
    if (count < 2 || count > kMbapMaxCount) {
        status.state = MbapStatus::State::Unsound;
        return status;
    }
    // The whole ADU: header up to the count, then count bytes; a count of 6 gives 12.
    status.length = 6 + count;
    if (stream.size() >= kMbapHeaderSize)
        status.unit = stream[6];
    if (stream.size() >= status.length)
        status.state = MbapStatus::State::Complete;
    return status;
}

std::vector<std::uint8_t> rtuFromMbap(std::span<const std::uint8_t> adu)
{
    const MbapStatus status = mbapStatus(adu);
    if (status.state != MbapStatus::State::Complete)
        return {};
    // Bytes past the first ADU are left out.
    std::vector<std::uint8_t> frame(adu.begin() + 6,
                                    adu.begin() + static_cast<std::ptrdiff_t>(status.length));
    // j is inclusive, so size - 1 covers the unit identifier and all of the PDU.
    const CrcBytes crc = Crc16(frame, static_cast<int>(frame.size()) - 1);
    frame.push_back(crc.first);
    frame.push_back(crc.second);
    return frame;
}

} // namespace qm560
