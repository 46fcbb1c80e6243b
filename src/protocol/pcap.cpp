/*
 * Produces the bytes of a pcap capture: pcapHeader gives the 24-byte file header and pcapRecord
 * gives one packet's 16-byte record header followed by its bytes. put32 and put16 write each field
 * low byte first. A file is the header followed by records in time order.
 */
#include "protocol/pcap.h"

#include <algorithm>

namespace qm560 {

namespace {

constexpr std::uint32_t kSnapLength = 65535;

void put32(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    // The writer's byte order, told by the magic number: little-endian here always.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put16(std::vector<std::uint8_t> &out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

} // namespace

std::vector<std::uint8_t> pcapHeader(std::uint32_t linkType)
{
    std::vector<std::uint8_t> out;
    out.reserve(24);
    put32(out, 0xA1B2C3D4);
    put16(out, 2);
    put16(out, 4);
    put32(out, 0); // time zone: UTC
    put32(out, 0); // accuracy of the times
    put32(out, kSnapLength);
    put32(out, linkType);
    return out;
}

std::vector<std::uint8_t> pcapRecord(std::int64_t utcUs, std::span<const std::uint8_t> bytes)
{
    std::vector<std::uint8_t> out;
    out.reserve(16 + bytes.size());
    // Floor division keeps the microsecond part non-negative: -1 µs gives seconds -1 and 999999
    // µs.
    const std::int64_t seconds = utcUs >= 0 ? utcUs / 1'000'000 : (utcUs - 999'999) / 1'000'000;
    put32(out, static_cast<std::uint32_t>(seconds));
    put32(out, static_cast<std::uint32_t>(utcUs - seconds * 1'000'000));
    // Bytes beyond the snap length are dropped, while the next field still records the full
    // length.
    const auto kept = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), kSnapLength));
    put32(out, kept);
    put32(out, static_cast<std::uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.begin() + kept);
    return out;
}

} // namespace qm560
