#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace qm560 {

// Telnet (RFC 854) as a serial device server speaks it, with the COM-PORT-CONTROL option of
// RFC 2217: the byte codec, free of any connection.
namespace telnet {
inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;

inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPortOption = 44;

// COM-PORT-OPTION commands from the client; the server answers each with its number + 100.
inline constexpr std::uint8_t kSetBaudRate = 1;
inline constexpr std::uint8_t kSetDataSize = 2;
inline constexpr std::uint8_t kSetParity = 3;
inline constexpr std::uint8_t kSetStopSize = 4;
inline constexpr std::uint8_t kSetControl = 5;
inline constexpr std::uint8_t kServerOffset = 100;
inline constexpr std::uint8_t kParityNone = 1;
inline constexpr std::uint8_t kOneStopBit = 1;
} // namespace telnet

// The data as it goes over Telnet: every 0xFF doubled.
std::vector<std::uint8_t> telnetEscape(std::span<const std::uint8_t> data);

// IAC verb option: a request or an answer of option negotiation.
std::array<std::uint8_t, 3> telnetCommand(std::uint8_t verb, std::uint8_t option);

// IAC SB COM-PORT-OPTION command value IAC SE, 0xFF in the value doubled.
std::vector<std::uint8_t> comPortCommand(std::uint8_t command, std::span<const std::uint8_t> value);
// SET-BAUDRATE with the rate as four bytes, high-order first.
std::vector<std::uint8_t> comPortSetBaudRate(std::uint32_t baudRate);
// A command with a one-byte value (data size, parity, stop size, control).
std::vector<std::uint8_t> comPortSetByte(std::uint8_t command, std::uint8_t value);

// Splits what a Telnet peer sends into the data and the commands among it. Keeps what a
// command cut off at the end of one piece has begun, for the next piece.
class TelnetDecoder {
public:
    struct Event {
        enum class Kind {
            Negotiation,    // verb (DO, DONT, WILL, WONT) and option
            Subnegotiation, // option and its payload, unescaped
            Other,          // any other command (verb): NOP, GA, BREAK, ...
        };
        Kind kind = Kind::Other;
        std::uint8_t verb = 0;
        std::uint8_t option = 0;
        std::vector<std::uint8_t> payload;
        bool operator==(const Event &) const = default;
    };
    struct Output {
        std::vector<std::uint8_t> data;
        std::vector<Event> events;
        // A subnegotiation ran past kMaxSubnegotiation: the peer is not to be believed, and
        // nothing it sends is decoded any more.
        bool overrun = false;
    };

    // The longest subnegotiation payload kept: the longest COM-PORT-OPTION one is a few bytes,
    // a signature some dozens.
    static constexpr std::size_t kMaxSubnegotiation = 4096;

    Output feed(std::span<const std::uint8_t> bytes);

private:
    enum class State { Data, Iac, Verb, SubOption, Sub, SubIac, Overrun };
    State m_state = State::Data;
    std::uint8_t m_verb = 0;
    Event m_sub;
};

} // namespace qm560
