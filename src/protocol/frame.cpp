/*
 * Builds and checks the eight-byte requests and turns bytes into hex text. makeFrame packs the
 * address, the function and two high-byte-first fields, then sealFrame writes the Crc16 of bytes
 * 0..5 into bytes 6 and 7. hasValidCrc runs the same Crc16 over all but the last two bytes of a
 * received frame.
 */
#include "protocol/frame.h"

namespace qm560 {

CrcBytes Crc16(std::span<const std::uint8_t> cmdstring, int j)
{
    std::uint16_t r = 0xFFFF;
    // j is inclusive, so Crc16(frame, 5) covers six bytes; a negative j runs no byte and leaves
    // both bytes 0xFF.
    for (int i = 0; i <= j && i < static_cast<int>(cmdstring.size()); ++i) {
        r ^= cmdstring[i];
        for (int bit = 0; bit < 8; ++bit) {
            // Bits are taken least significant first, so the polynomial is applied in its
            // reflected form.
            if (r & 1)
                r = static_cast<std::uint16_t>((r >> 1) ^ 0xA001);
            else
                r = static_cast<std::uint16_t>(r >> 1);
        }
    }
    return {static_cast<std::uint8_t>(r & 0xFF), static_cast<std::uint8_t>(r >> 8)};
}

std::string FormatHex(std::uint8_t b)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[b >> 4], kDigits[b & 0x0F]};
}

void sealFrame(std::span<std::uint8_t> frame)
{
    // The frame must hold at least eight bytes; nothing here checks that.
    const CrcBytes crc = Crc16(frame, 5);
    frame[6] = crc.first;
    frame[7] = crc.second;
}

bool hasValidCrc(std::span<const std::uint8_t> frame)
{
    if (frame.size() < 3)
        return false;
    // size - 3 is the last byte before the CRC: an 8-byte frame checks bytes 0..5 against bytes 6
    // and 7.
    const CrcBytes crc = Crc16(frame, static_cast<int>(frame.size()) - 3);
    return frame[frame.size() - 2] == crc.first && frame[frame.size() - 1] == crc.second;
}

RequestFrame makeFrame(std::uint8_t address, std::uint8_t function, std::uint16_t field1,
                       std::uint16_t field2)
{
    // Bytes 6 and 7 start as zero and are overwritten by sealFrame.
    RequestFrame f{address,
                   function,
                   static_cast<std::uint8_t>(field1 >> 8),
                   static_cast<std::uint8_t>(field1 & 0xFF),
                   static_cast<std::uint8_t>(field2 >> 8),
                   static_cast<std::uint8_t>(field2 & 0xFF),
                   0,
                   0};
    sealFrame(f);
    return f;
}

std::string requestHexText(std::span<const std::uint8_t> bytes)
{
    std::string text;
    // Three characters a byte: {1, 3} gives "01 03 " here and " 01 03" from receivedHexText.
    text.reserve(bytes.size() * 3);
    for (std::uint8_t b : bytes) {
        text += FormatHex(b);
        text += ' ';
    }
    return text;
}

std::string receivedHexText(std::span<const std::uint8_t> bytes)
{
    std::string text;
    text.reserve(bytes.size() * 3);
    for (std::uint8_t b : bytes) {
        text += ' ';
        text += FormatHex(b);
    }
    return text;
}

} // namespace qm560
