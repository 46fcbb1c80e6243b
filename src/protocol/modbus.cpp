/*
 * Builds requests and judges the controller's replies, with each step keyed to the layout that
 * layoutOf gives a function code. The Request factories fix a layout at creation, and replyLength,
 * statedBy, frameStatus and checkReply all branch on it. frameStatus decides when a gathered block
 * is a whole reply by the length the block itself states. checkReply then tests that whole reply
 * in a fixed order. placedWords spreads a good read reply's words into an array indexed by
 * register number.
 */
#include "protocol/modbus.h"

#include <algorithm>

namespace qm560 {

namespace {

std::uint16_t field(std::span<const std::uint8_t> frame, std::size_t at)
{
    // Big-endian: bytes 0x0A then 0x03 at `at` give 0x0A03; the caller must hold at + 1 within the
    // frame.
    return static_cast<std::uint16_t>(frame[at] << 8 | frame[at + 1]);
}

// The length that the block's bytes state by a layout: nothing while the bytes that tell it
// have not all come.
std::optional<std::size_t> statedBy(RequestLayout layout, std::span<const std::uint8_t> block)
{
    switch (layout) {
    case RequestLayout::Read:
        if (block.size() < 3)
            return std::nullopt;
        // Byte 2 is the byte count; station, function, count byte and two CRC bytes add 5, so a
        // count of 4 states 9 bytes.
        return std::size_t{block[2]} + 5;
    case RequestLayout::Write:
        return 8;
    case RequestLayout::Other:
        return 5;
    }
    return std::nullopt;
}

} // namespace

Request Request::read(std::uint8_t station, std::uint16_t address, std::uint16_t count)
{
    return {station, kReadHoldingRegisters, address, count, RequestLayout::Read};
}

Request Request::write(std::uint8_t station, std::uint16_t address, std::uint16_t word)
{
    return {station, kWriteSingleRegister, address, word, RequestLayout::Write};
}

RequestFrame Request::frame() const
{
    return makeFrame(station, function, address, value);
}

bool Request::isAddressRead() const
{
    return station == kAddressReadStation && function == kReadHoldingRegisters;
}

bool operator==(const Request &a, const Request &b)
{
    return a.station == b.station && a.function == b.function && a.address == b.address &&
           a.value == b.value && a.layout == b.layout;
}

RequestLayout layoutOf(std::uint8_t function)
{
    if (function == kReadHoldingRegisters)
        return RequestLayout::Read;
    if (function == kWriteSingleRegister)
        return RequestLayout::Write;
    return RequestLayout::Other;
}

std::optional<Request> requestOf(std::span<const std::uint8_t> frame)
{
    if (frame.size() < 6)
        return std::nullopt;
    // The layout follows the function byte alone, so a frame with any function other than 03 or 06
    // yields Other.
    return Request{frame[0], frame[1], field(frame, 2), field(frame, 4), layoutOf(frame[1])};
}

std::size_t replyLength(const Request &request)
{
    switch (request.layout) {
    case RequestLayout::Read:
        // A read of 3 registers expects 2 * 3 + 5 = 11 bytes.
        return 2 * std::size_t{request.value} + 5;
    case RequestLayout::Write:
        return 8;
    case RequestLayout::Other:
        break;
    }
    return 5;
}

bool operator==(const FrameStatus &a, const FrameStatus &b)
{
    return a.state == b.state && a.length == b.length;
}

FrameStatus frameStatus(const Request *request, std::span<const std::uint8_t> block)
{
    // Reported while the stated length cannot yet be read: a request reading 2 registers gives 9.
    const std::size_t needed = request ? replyLength(*request) : 3;
    if (block.size() < 2)
        return {FrameState::NeedsMore, needed};
    const std::uint8_t function = block[1];
    std::optional<std::size_t> stated;
    // Tested first, so any function with the exception bit is a 5-byte reply whatever was asked.
    if (function & kExceptionBit) {
        stated = 5;
    } else if (request && function == request->function) {
        stated = statedBy(request->layout, block);
    } else if (const RequestLayout layout = layoutOf(function); layout != RequestLayout::Other) {
        stated = statedBy(layout, block);
    } else {
        return {FrameState::Unsound, 0};
    }
    // Only a read layout with fewer than 3 bytes leaves the length untold.
    if (!stated)
        return {FrameState::NeedsMore, needed};
    // A 6-byte block stating a count of 4 needs 9 bytes.
    if (block.size() < *stated)
        return {FrameState::NeedsMore, *stated};
    return {FrameState::Complete, *stated};
}

bool operator==(const ReplyVerdict &a, const ReplyVerdict &b)
{
    return a.check == b.check && a.detail == b.detail;
}

ReplyVerdict checkReply(const Request *request, std::span<const std::uint8_t> reply,
                        StationTest station)
{
    if (!hasValidCrc(reply))
        return {ReplyCheck::CrcError};
    // An address read is answered from the controller's own station, so its station is never
    // compared.
    if (request && station == StationTest::Compare && !request->isAddressRead() &&
        reply[0] != request->station)
        return {ReplyCheck::OtherStation, reply[0]};
    // Checked before the request test, so even with no request the exception code is reported.
    if (reply[1] & kExceptionBit)
        return {ReplyCheck::Exception, reply[2]};
    if (!request)
        return {ReplyCheck::Good};
    if (reply[1] != request->function)
        return {ReplyCheck::WrongFunction, reply[1]};
    // The whole length is compared with the count asked, so a reply stating a different byte count
    // fails here.
    if (request->layout == RequestLayout::Read && reply.size() != replyLength(*request))
        return {ReplyCheck::WrongLength, static_cast<int>(reply.size())};
    // The size guard comes before field reads bytes 2 to 5.
    if (request->layout == RequestLayout::Write &&
        (reply.size() < 6 || field(reply, 2) != request->address ||
         field(reply, 4) != request->value))
        return {ReplyCheck::WrongEcho};
    return {ReplyCheck::Good};
}

RegisterWords placedWords(const Request &request, std::span<const std::uint8_t> reply)
{
    RegisterWords words{};
    if (reply.size() < 5)
        return words;
    // Takes the fewer of the stated words and the words present: a 9-byte reply stating 8 bytes
    // places 2 words.
    const std::size_t count = std::min<std::size_t>(reply[2] / 2, (reply.size() - 5) / 2);
    const std::size_t start = request.address;
    // Starting at address 11, a 3-word reply fills registers 11 and 12 and drops the third.
    for (std::size_t n = 0; n < count && start + n < kRegisterCount; ++n)
        words[start + n] = field(reply, 3 + 2 * n);
    return words;
}

} // namespace qm560
