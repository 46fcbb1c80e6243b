#include "sim/line.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace qm560::sim {

std::chrono::microseconds characterTime(int baudRate)
{
    return std::chrono::microseconds(10'000'000LL / baudRate);
}

LineShaper::LineShaper(const LineSettings &settings) : m_settings(settings), m_random(settings.seed)
{
}

bool LineShaper::chance(int percent)
{
    // Modulo rather than a distribution: the same seed gives the same faults everywhere.
    return static_cast<int>(m_random() % 100) < percent;
}

std::vector<Piece> LineShaper::shape(Bytes reply)
{
    return shape(std::move(reply), m_settings.baudRate);
}

std::vector<Piece> LineShaper::shape(Bytes reply, int baudRate)
{
    // A reply's first byte is the address of the controller that sends it.
    const auto station = static_cast<std::uint8_t>(reply.empty() ? 0 : reply.front());
    return shape(std::move(reply), baudRate, station);
}

std::vector<Piece> LineShaper::shape(Bytes reply, int baudRate, std::uint8_t station)
{
    const auto own = m_settings.stationFaults.find(station);
    const StationFault line{m_settings.dropPercent, m_settings.corruptPercent, m_settings.delay};
    const StationFault &fault = own == m_settings.stationFaults.end() ? line : own->second;
    // Both draws are taken for every reply, so that one fault's share leaves the pattern of
    // the other unchanged.
    const bool drop = chance(fault.dropPercent);
    const bool corrupt = chance(fault.corruptPercent);
    const auto flip = static_cast<std::uint8_t>(1 + m_random() % 255);
    if (drop || reply.empty() || silenced(station))
        return {};
    if (corrupt)
        reply.back() ^= flip; // the CRC's high-order byte: never a valid frame again

    const std::size_t pieces = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::max(m_settings.splitPieces, 1)), 1, reply.size());
    const std::chrono::microseconds character = characterTime(baudRate);
    const auto turnaround = m_settings.stationTurnaround.find(station);
    std::chrono::microseconds at =
        fault.delay + (turnaround != m_settings.stationTurnaround.end() ? turnaround->second
                                                                        : m_settings.turnaround);

    std::vector<Piece> out;
    std::size_t from = 0;
    for (std::size_t k = 0; k < pieces; ++k) {
        const std::size_t length = reply.size() / pieces + (k < reply.size() % pieces ? 1 : 0);
        if (k > 0)
            at += m_settings.splitPause;
        if (m_settings.wire) {
            // A byte is in once its stop bit is: the end of its character time.
            for (std::size_t i = from; i < from + length; ++i) {
                at += character;
                out.push_back({at, Bytes{reply[i]}});
            }
        } else {
            out.push_back({at, Bytes(reply.begin() + from, reply.begin() + from + length)});
        }
        from += length;
    }
    return out;
}

void LineShaper::silence(int station, bool silent)
{
    if (silent)
        m_silent.insert(station);
    else
        m_silent.erase(station);
}

bool LineShaper::command(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
    for (const auto &[word, silent] : {std::pair{std::string_view("silent "), true},
                                       std::pair{std::string_view("answer "), false}}) {
        if (!line.starts_with(word))
            continue;
        int station = 0;
        const std::string_view number = line.substr(word.size());
        const auto [end, ec] =
            std::from_chars(number.data(), number.data() + number.size(), station);
        if (ec != std::errc{} || end != number.data() + number.size() || station < 0 ||
            station > 255)
            return false;
        silence(station, silent);
        return true;
    }
    return false;
}

} // namespace qm560::sim
