#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace qm560 {

// Eight bytes: address, function, two 16-bit fields high byte first, CRC low byte, CRC high byte.
using RequestFrame = std::array<std::uint8_t, 8>;

// MODBUS function codes the tool and the controller speak.
inline constexpr std::uint8_t kReadHoldingRegisters = 0x03;
inline constexpr std::uint8_t kWriteSingleRegister = 0x06;
// Set in the function code of a reply that reports an exception.
inline constexpr std::uint8_t kExceptionBit = 0x80;

// The two bytes left by Crc16, by their place on the line: the CRC's low-order byte goes
// first (a request's index 6), its high-order byte second (index 7). The window's names for
// them are the reverse of what they hold: HiByte is `first`, LoByte is `second`.
struct CrcBytes {
    std::uint8_t first = 0;
    std::uint8_t second = 0;
};

// CRC-16/MODBUS (reflected 0xA001, initial 0xFFFF, no final XOR) over bytes 0..j of cmdstring.
// Bytes past j are ignored; a j past the end of the data stops at the end.
CrcBytes Crc16(std::span<const std::uint8_t> cmdstring, int j);

// Two upper-case hex digits of one byte: 5 -> "05", 171 -> "AB".
std::string FormatHex(std::uint8_t b);

// Whether a frame ends in the CRC-16 of the bytes before it, low-order byte first. A frame of
// fewer than three bytes has none.
bool hasValidCrc(std::span<const std::uint8_t> frame);

// Fills bytes 6 and 7 of a frame whose payload (0..5) is set.
void sealFrame(std::span<std::uint8_t> frame);

// A complete frame: address, function, two 16-bit fields, CRC.
RequestFrame makeFrame(std::uint8_t address, std::uint8_t function, std::uint16_t field1,
                       std::uint16_t field2);

// The request's hex text as it is shown in the sent-data box: every byte followed by a blank.
std::string requestHexText(std::span<const std::uint8_t> bytes);

// The received-data text: a blank before every byte, none at the end.
std::string receivedHexText(std::span<const std::uint8_t> bytes);

} // namespace qm560
