#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "protocol/registermap.h"

namespace qm560 {

// What the last request waits for; the reply is read by the layout the kind selects.
enum class RequestKind : std::int16_t {
    None = 0,
    Poll = 1,
    AddressChange = 5,
    AddressOrWrite = 6, // address read or parameter write
};

// What one receive event changes in the window. Boxes left empty keep their text.
struct ReplyUpdate {
    std::string receivedText;
    std::array<std::optional<std::string>, kRegisterCount> values;
    std::optional<std::string> address; // for txtSetID(0) and txtStationID
};

// Whether the bytes of a receive event hold a whole, sound reply to a poll: at least `length`
// bytes (the poll's reply length), byte 1 the function code sent (without the exception bit),
// byte 2 the byte count length - 5, and bytes length - 2 and length - 1 the CRC-16 of the bytes
// before them, low-order byte first. Bytes after the reply are stray and change nothing. The
// device address is not tested: a poll to station 250 is answered from the controller's own.
bool isWholePollReply(std::span<const std::uint8_t> bytes, std::uint8_t function, int length);

// Decodes the bytes of one receive event. startText is the start-address box as it reads
// now; its integer part is the index of the box that receives the first register.
// The bytes are decoded as they are: whether a poll's reply is whole is isWholePollReply's to
// say.
ReplyUpdate decodeReply(std::span<const std::uint8_t> bytes, RequestKind requestKind,
                        std::string_view startText);

} // namespace qm560
