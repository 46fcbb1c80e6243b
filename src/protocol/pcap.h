#pragma once

// The bytes of a capture file in the classic pcap format, one packet a frame, for Wireshark
// and tcpdump to read. Only the bytes: where they go is the caller's.

#include <cstdint>
#include <span>
#include <vector>

namespace qm560 {

// USER0: Wireshark decodes it as MODBUS/RTU once told so ("Decode As").
inline constexpr std::uint32_t kPcapLinkTypeUser0 = 147;

// The file's header: magic number for microsecond times, version 2.4, no time zone, the
// largest packet kept and the link type; 24 bytes, little-endian.
std::vector<std::uint8_t> pcapHeader(std::uint32_t linkType = kPcapLinkTypeUser0);

// One packet: its time (microseconds since the epoch, UTC), its length kept and on the wire,
// and the bytes.
std::vector<std::uint8_t> pcapRecord(std::int64_t utcUs, std::span<const std::uint8_t> bytes);

} // namespace qm560
