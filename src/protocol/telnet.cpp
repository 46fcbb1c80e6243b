/*
 * Builds outgoing Telnet bytes (0xFF escaping, option commands, COM-PORT-OPTION subnegotiations)
 * and decodes incoming bytes with a state machine. TelnetDecoder keeps its state, pending verb and
 * open subnegotiation between feed calls, so a command split across two pieces is completed by the
 * next call. Once a subnegotiation grows too long, the decoder stays in Overrun and decodes
 * nothing more.
 */
#include "protocol/telnet.h"

namespace qm560 {

using namespace telnet;

std::vector<std::uint8_t> telnetEscape(std::span<const std::uint8_t> data)
{
    std::vector<std::uint8_t> out;
    // This is the minimum size; each 0xFF adds one byte, so {0x01, 0xFF} becomes {0x01, 0xFF,
    // 0xFF}.
    out.reserve(data.size());
    for (const std::uint8_t b : data) {
        out.push_back(b);
        if (b == kIac)
            out.push_back(kIac);
    }
    return out;
}

std::array<std::uint8_t, 3> telnetCommand(std::uint8_t verb, std::uint8_t option)
{
    return {kIac, verb, option};
}

std::vector<std::uint8_t> comPortCommand(std::uint8_t command, std::span<const std::uint8_t> value)
{
    std::vector<std::uint8_t> out{kIac, kSb, kComPortOption, command};
    // Only the value is escaped; the IAC bytes of the header and trailer must stay single.
    const std::vector<std::uint8_t> escaped = telnetEscape(value);
    out.insert(out.end(), escaped.begin(), escaped.end());
    out.push_back(kIac);
    out.push_back(kSe);
    return out;
}

std::vector<std::uint8_t> comPortSetBaudRate(std::uint32_t baudRate)
{
    // Example: 9600 is 0x00002580 and goes out as 00 00 25 80.
    const std::uint8_t value[]{
        static_cast<std::uint8_t>(baudRate >> 24), static_cast<std::uint8_t>(baudRate >> 16),
        static_cast<std::uint8_t>(baudRate >> 8), static_cast<std::uint8_t>(baudRate)};
    return comPortCommand(kSetBaudRate, value);
}

std::vector<std::uint8_t> comPortSetByte(std::uint8_t command, std::uint8_t value)
{
    const std::uint8_t bytes[]{value};
    return comPortCommand(command, bytes);
}

TelnetDecoder::Output TelnetDecoder::feed(std::span<const std::uint8_t> bytes)
{
    Output out;
    // Overrun is permanent: every later call returns at once, with no data.
    if (m_state == State::Overrun) {
        out.overrun = true;
        return out;
    }
    for (const std::uint8_t b : bytes) {
        // The check runs before each byte, so it trips on the byte after the payload passes 4096.
        // Data already decoded in this call is still returned with the overrun flag.
        if (m_sub.payload.size() > kMaxSubnegotiation) {
            m_sub = {};
            m_state = State::Overrun;
            out.overrun = true;
            return out;
        }
        switch (m_state) {
        case State::Overrun:
            break;
        case State::Data:
            if (b == kIac)
                m_state = State::Iac;
            else
                out.data.push_back(b);
            break;
        case State::Iac:
            if (b == kIac) { // an escaped 0xFF
                out.data.push_back(b);
                m_state = State::Data;
            } else if (b == kDo || b == kDont || b == kWill || b == kWont) {
                m_verb = b;
                m_state = State::Verb;
            } else if (b == kSb) {
                m_state = State::SubOption;
            } else {
                // Commands without an option are reported with option 0.
                out.events.push_back({Event::Kind::Other, b, 0, {}});
                m_state = State::Data;
            }
            break;
        case State::Verb:
            out.events.push_back({Event::Kind::Negotiation, m_verb, b, {}});
            m_state = State::Data;
            break;
        case State::SubOption:
            // The subnegotiation event is opened with verb SB and the option byte; its payload
            // fills in the Sub states.
            m_sub = {Event::Kind::Subnegotiation, kSb, b, {}};
            m_state = State::Sub;
            break;
        case State::Sub:
            if (b == kIac)
                m_state = State::SubIac;
            else
                m_sub.payload.push_back(b);
            break;
        case State::SubIac:
            if (b == kIac) {
                m_sub.payload.push_back(b);
                m_state = State::Sub;
            } else if (b == kSe) {
                out.events.push_back(std::move(m_sub));
                // The moved-from event is reset so that the next subnegotiation starts with an
                // empty payload.
                m_sub = {};
                m_state = State::Data;
            } else {
                // A command inside a subnegotiation (a peer's fault): the subnegotiation ends
                // here and the command counts as one.
                out.events.push_back(std::move(m_sub));
                m_sub = {};
                // Setting Iac and feeding the byte again makes it decode as a fresh command. The
                // recursion goes one level deep, because the Iac state never recurses.
                m_state = State::Iac;
                const std::uint8_t again[]{b};
                Output rest = feed(again);
                out.data.insert(out.data.end(), rest.data.begin(), rest.data.end());
                out.events.insert(out.events.end(), rest.events.begin(), rest.events.end());
            }
            break;
        }
    }
    return out;
}

} // namespace qm560
