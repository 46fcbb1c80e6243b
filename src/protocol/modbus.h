#pragma once

// The one rule for requests and their replies: what a request is, how long its reply is, when
// a block gathered from the line is a whole reply, and whether a whole reply is sound. The
// window, the monitor and the exchange all judge a reply through these functions.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "protocol/frame.h"
#include "protocol/registermap.h"

namespace qm560 {

// The two layouts of a reply that the controller gives, by the request's function: a read's
// (address, function, byte count, the words, CRC) and a write's echo of the request. Any
// other function is answered with an exception or not at all.
enum class RequestLayout { Read, Write, Other };

// A request as the master and the window send it: station, function, the register address,
// and the register count of a read or the word of a write.
struct Request {
    std::uint8_t station = 0;
    std::uint8_t function = 0;
    std::uint16_t address = 0;
    std::uint16_t value = 0; // register count of a read, the word of a write
    RequestLayout layout = RequestLayout::Other;

    static Request read(std::uint8_t station, std::uint16_t address, std::uint16_t count);
    static Request write(std::uint8_t station, std::uint16_t address, std::uint16_t word);

    // The standard eight bytes: the four fields and the CRC.
    RequestFrame frame() const;
    // A read at station 250: answered from the controller's own address, whatever it is.
    bool isAddressRead() const;
};

bool operator==(const Request &a, const Request &b);

// The layout a function code asks for: 03 a read's, 06 the echo, anything else neither.
RequestLayout layoutOf(std::uint8_t function);

// The request in the first six bytes of a frame (a seventh and later bytes, its CRC and the
// window's trailing byte, are not looked at); nothing for fewer than six bytes.
std::optional<Request> requestOf(std::span<const std::uint8_t> frame);

// The length of a sound reply to the request: 2n + 5 for a read of n registers, 8 for the echo
// of a write, 5 (an exception) for anything else.
std::size_t replyLength(const Request &request);

// Where a block gathered since the request stands.
enum class FrameState {
    NeedsMore, // too short yet: `length` is the bytes it needs, as far as they can be told
    Complete,  // the first `length` bytes are a reply by their own length; more are stray
    Unsound,   // its function code is no reply's: no length can be told, no byte makes it one
};

struct FrameStatus {
    FrameState state = FrameState::NeedsMore;
    std::size_t length = 0;
};

bool operator==(const FrameStatus &a, const FrameStatus &b);

// The status of a block received after a request (nullptr: none known). The block's length
// is the one it states: 5 for an exception, the byte count + 5 for a read, 8 for an echo, by
// the layout of the request's own function when the reply carries it, else by the function
// it carries. Until that can be read it needs the request's reply length (or three bytes
// with no request known).
FrameStatus frameStatus(const Request *request, std::span<const std::uint8_t> block);

// What a whole reply says of its request.
enum class ReplyCheck {
    Good,
    CrcError,     // the last two bytes are not the CRC-16 of those before them
    Exception,    // the function with the exception bit, the code in byte 2
    OtherStation, // from another station than the one asked
    WrongFunction,
    WrongLength, // a read reply holding another number of registers than asked
    WrongEcho,   // a write's echo of another register or value than sent (a late one)
};

struct ReplyVerdict {
    ReplyCheck check = ReplyCheck::Good;
    int detail = 0; // the exception code, the station, or the function received
    bool good() const { return check == ReplyCheck::Good; }
};

bool operator==(const ReplyVerdict &a, const ReplyVerdict &b);

// Whether the reply's station is compared with the request's: the window's poll takes a reply
// from whichever station gives it.
enum class StationTest { Compare, Ignore };

// The check of a whole reply (its `length` bytes as frameStatus counted them), in this order:
// CRC, station (an address read answered from any), exception, function, register count,
// and of a write's echo the register and the value: only the echo of this very request
// confirms it.
// With no request known only the CRC and the exception are told.
ReplyVerdict checkReply(const Request *request, std::span<const std::uint8_t> reply,
                        StationTest station = StationTest::Compare);

// The words of a good read reply placed by register number: the request's start address
// gives the first; registers past the map are left out.
using RegisterWords = std::array<std::optional<std::uint16_t>, kRegisterCount>;
RegisterWords placedWords(const Request &request, std::span<const std::uint8_t> reply);

// The receive threshold the window sets for a write and the address requests: not their
// replies' length (8 and 7, replyLength's) but the control's fixed setting for them.
inline constexpr int kWindowShortThreshold = 6;

} // namespace qm560
