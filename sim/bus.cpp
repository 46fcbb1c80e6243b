#include "sim/bus.h"

#include <algorithm>
#include <cstdint>

#include "protocol/registermap.h"

namespace qm560::sim {

namespace {

constexpr std::uint8_t kBroadcast = 0;

std::uint16_t field(std::span<const std::uint8_t> frame, std::size_t at)
{
    return static_cast<std::uint16_t>(frame[at] << 8 | frame[at + 1]);
}

} // namespace

Bytes uartHeard(std::span<const std::uint8_t> bytes, int sentAt, int heardAt)
{
    if (sentAt <= 0 || heardAt <= 0)
        return {};
    if (sentAt == heardAt)
        return Bytes(bytes.begin(), bytes.end());

    // Time in units of 1 / (2 * sentAt * heardAt) s, so that both bit times and the middle
    // of a received bit are whole numbers.
    const std::int64_t sentBit = 2LL * heardAt;
    const std::int64_t heardBit = 2LL * sentAt;
    const std::int64_t bits = 10LL * static_cast<std::int64_t>(bytes.size());
    const auto bit = [&bytes, bits](std::int64_t i) -> int {
        if (i < 0 || i >= bits)
            return 1; // idle
        const std::int64_t position = i % 10;
        if (position == 0)
            return 0; // start bit
        if (position == 9)
            return 1; // stop bit
        return (bytes[static_cast<std::size_t>(i / 10)] >> (position - 1)) & 1;
    };
    const auto level = [&bit, sentBit](std::int64_t t) { return bit(t / sentBit); };

    Bytes heard;
    std::int64_t after = -1; // the next character starts with a falling edge after this time
    std::int64_t edge = 0;   // the sent bit at whose start the edge may be
    for (;;) {
        if (after >= 0)
            edge = std::max(edge, after / sentBit + 1);
        while (edge < bits && !(bit(edge) == 0 && bit(edge - 1) == 1))
            ++edge;
        if (edge >= bits)
            break;
        const std::int64_t start = edge * sentBit;
        if (level(start + heardBit / 2) != 0) {
            after = start; // a glitch, not a start bit
            continue;
        }
        std::uint8_t byte = 0;
        for (int k = 1; k <= 8; ++k) {
            if (level(start + k * heardBit + heardBit / 2))
                byte |= static_cast<std::uint8_t>(1 << (k - 1));
        }
        heard.push_back(byte);
        after = start + 9 * heardBit + heardBit / 2; // the middle of the stop bit
    }
    return heard;
}

std::uint32_t controllerSeed(std::uint32_t seed, std::size_t k)
{
    return seed + static_cast<std::uint32_t>(k) * 0x9E3779B9u;
}

Bus::Bus(const BusSettings &settings)
    : m_followBaud(settings.followBaud), m_silenceFloor(settings.silenceFloor),
      m_writeFaults(settings.writeFaults)
{
    for (const ControllerSettings &c : settings.controllers) {
        m_controllers.emplace_back(c);
        m_speeds.push_back(settings.baudRate);
    }
    framerAt(settings.baudRate);
}

Framer &Bus::framerAt(int baudRate)
{
    auto found = m_framers.find(baudRate);
    if (found == m_framers.end())
        found = m_framers.emplace(baudRate, Framer(frameSilence(baudRate, m_silenceFloor))).first;
    return found->second;
}

void Bus::feed(std::span<const std::uint8_t> bytes, int lineBaud, Clock::time_point now)
{
    for (auto &[speed, framer] : m_framers)
        framer.feed(uartHeard(bytes, lineBaud, speed), now);
}

std::vector<Heard> Bus::take(Clock::time_point now)
{
    std::vector<Heard> all;
    for (auto &[speed, framer] : m_framers) {
        Heard heard{speed, {}, {}, {}};
        const std::vector<Bytes> requests = framer.take(now);
        heard.dropped = framer.takeDropped();
        for (const Bytes &request : requests) {
            BusRequest answered{request, {}};
            const bool write = request.size() == Framer::kRequestLength &&
                               request[1] == kWriteSingleRegister && hasValidCrc(request);
            // A write sent again straight after itself (a master's retry) counts as the same.
            const bool repeat = write && request == m_lastRequest;
            const int count = !write ? 0 : repeat ? m_writes : ++m_writes;
            m_lastRequest = request;
            // A controller gone silent hears nothing more either.
            const bool lost = m_silent || (count != 0 && count == m_writeFaults.lose);
            if (count != 0 && count == m_writeFaults.silentAfter && !repeat)
                m_silent = true;
            const bool mute = m_silent || (count != 0 && count == m_writeFaults.dropEcho);
            for (std::size_t k = 0; k < m_controllers.size() && !lost; ++k) {
                if (m_speeds[k] != speed)
                    continue;
                const std::uint8_t before = m_controllers[k].address();
                const auto reply = m_controllers[k].handle(request);
                const auto next = newBaudRate(k, request, before, reply);
                if (reply && !mute)
                    answered.replies.push_back({k, speed, *reply, next});
                else if (next)
                    heard.moved.emplace_back(k, *next);
            }
            heard.requests.push_back(std::move(answered));
        }
        if (!heard.dropped.empty() || !heard.requests.empty())
            all.push_back(std::move(heard));
    }
    // Moved only now: a framer that loses its last controller goes.
    for (const Heard &heard : all) {
        for (const auto &[k, speed] : heard.moved)
            listenAt(k, speed);
    }
    return all;
}

std::optional<Bus::Clock::time_point> Bus::deadline() const
{
    std::optional<Clock::time_point> earliest;
    for (const auto &[speed, framer] : m_framers) {
        const auto due = framer.deadline();
        if (due && (!earliest || *due < *earliest))
            earliest = due;
    }
    return earliest;
}

void Bus::listenAt(std::size_t controller, int baudRate)
{
    const int old = m_speeds[controller];
    if (old == baudRate)
        return;
    m_speeds[controller] = baudRate;
    framerAt(baudRate);
    if (std::find(m_speeds.begin(), m_speeds.end(), old) == m_speeds.end())
        m_framers.erase(old); // nobody listens there any more
}

void Bus::drift()
{
    for (Controller &c : m_controllers)
        c.drift();
}

// A write of one of the five rates to the baud-rate register that the controller carried
// out: echoed, or a broadcast (the controller stores any word; another word keeps the speed).
std::optional<int> Bus::newBaudRate(std::size_t k, std::span<const std::uint8_t> request,
                                    std::uint8_t addressBefore,
                                    const std::optional<Bytes> &reply) const
{
    if (!m_followBaud || request.size() != Framer::kRequestLength ||
        request[1] != kWriteSingleRegister ||
        field(request, 2) != RegisterMap[reg::kBaudRate].writeAddress)
        return std::nullopt;
    const bool carriedOut =
        request[0] == kBroadcast ||
        (request[0] == addressBefore && reply &&
         std::equal(reply->begin(), reply->end(), request.begin(), request.end()));
    const int rate = field(request, 4);
    if (!carriedOut || rate == m_speeds[k] ||
        std::find(kBaudRates.begin(), kBaudRates.end(), rate) == kBaudRates.end())
        return std::nullopt;
    return rate;
}

} // namespace qm560::sim
