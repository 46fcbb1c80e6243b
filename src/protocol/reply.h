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

// Decodes the bytes of one receive event. startText is the start-address box as it reads
// now; its integer part is the index of the box that receives the first register.
// Replies are not validated: address, function code and CRC are never tested.
ReplyUpdate decodeReply(std::span<const std::uint8_t> bytes, RequestKind requestKind,
                        std::string_view startText);

} // namespace qm560
