#include "protocol/reply.h"

#include "protocol/frame.h"
#include "protocol/modbus.h"
#include "protocol/numeric.h"

namespace qm560 {

namespace {

// Index of the first box, kept within a range where box arithmetic cannot overflow; any
// offset that far out reaches no box anyway.
long startOffset(std::string_view startText)
{
    const auto value = numericValue(startText);
    if (!value)
        return 0;
    const double whole = integerPart(*value);
    if (whole < -100000.0)
        return -100000;
    if (whole > 100000.0)
        return 100000;
    return static_cast<long>(whole);
}

void decodePoll(std::span<const std::uint8_t> bytes, std::string_view startText,
                ReplyUpdate &update)
{
    if (bytes.size() < 3)
        return;
    const long offset = startOffset(startText);
    const std::size_t byteCount = bytes[2];
    long n = 0;
    for (std::size_t i = 3; i <= byteCount + 1; i += 2, ++n) {
        if (i + 1 >= bytes.size())
            break; // this register (and every later one) was not received in full
        const long k = offset + n;
        if (k < 0 || k >= kRegisterCount)
            continue;
        const auto word = static_cast<std::uint16_t>(bytes[i] << 8 | bytes[i + 1]);
        update.values[k] = registerText(RegisterMap[k], word);
    }
}

// The address a reply to an address change carries. A controller that answers with the
// standard echo of the write (06 0B 00 in bytes 1 to 3) has the new address in byte 5;
// any other reply has it in byte 3.
std::optional<int> changedAddress(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() >= 6 && bytes[1] == kWriteSingleRegister && bytes[2] == (kStationAddressRegister >> 8) &&
        bytes[3] == (kStationAddressRegister & 0xFF))
        return bytes[5];
    if (bytes.size() >= 4)
        return bytes[3];
    return std::nullopt;
}

} // namespace

bool isWholePollReply(std::span<const std::uint8_t> bytes, std::uint8_t function, int length)
{
    if (length < 5)
        return false;
    // The poll is laid out as a read, whatever its function code; its station is not asked.
    Request poll = Request::read(0, 0, static_cast<std::uint16_t>((length - 5) / 2));
    poll.function = function;
    const FrameStatus status = frameStatus(&poll, bytes);
    return status.state == FrameState::Complete && status.length == static_cast<std::size_t>(length) &&
           checkReply(&poll, bytes.first(status.length), StationTest::Ignore).good();
}

ReplyUpdate decodeReply(std::span<const std::uint8_t> bytes, RequestKind requestKind,
                        std::string_view startText)
{
    ReplyUpdate update;
    update.receivedText = receivedHexText(bytes);
    switch (requestKind) {
    case RequestKind::Poll:
        decodePoll(bytes, startText, update);
        break;
    case RequestKind::AddressChange:
        if (const auto address = changedAddress(bytes))
            update.address = std::to_string(*address);
        break;
    case RequestKind::AddressOrWrite:
        if (!bytes.empty())
            update.address = std::to_string(bytes[0]);
        break;
    case RequestKind::None:
        break;
    }
    return update;
}

} // namespace qm560
