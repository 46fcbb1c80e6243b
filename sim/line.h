#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string_view>
#include <vector>

#include "sim/controller.h"

namespace qm560::sim {

// The faults of one station's replies, in place of the line's.
struct StationFault {
    int dropPercent = 0;
    int corruptPercent = 0;
    std::chrono::milliseconds delay{0};
};

// How replies go out on the line: the pace of a real wire and the faults of a bad one.
struct LineSettings {
    int baudRate = 9600;
    bool wire = false; // each byte at the pace of the baud rate, after the turnaround
    std::chrono::milliseconds turnaround{0};
    // Stations that turn round in their own time instead of turnaround.
    std::map<std::uint8_t, std::chrono::milliseconds> stationTurnaround;
    std::chrono::milliseconds delay{0};      // before the reply, on top of the turnaround
    int dropPercent = 0;                     // share of replies never sent
    int corruptPercent = 0;                  // share of replies sent with a wrong CRC
    int splitPieces = 1;                     // each reply in this many pieces ...
    std::chrono::milliseconds splitPause{0}; // ... with this pause between them
    std::map<int, StationFault> stationFaults; // by the address a reply comes from
    std::uint32_t seed = 1;
};

// One write to the line, at a time counted from the moment the request was taken.
struct Piece {
    std::chrono::microseconds at;
    Bytes bytes;
};

// The time of one character on the wire: start bit, 8 data bits, stop bit.
std::chrono::microseconds characterTime(int baudRate);

class LineShaper {
public:
    explicit LineShaper(const LineSettings &settings);

    // The pieces a reply goes out in, in order; none when the reply is dropped. The pieces
    // together are the reply, its last byte changed when it is corrupted.
    std::vector<Piece> shape(Bytes reply);
    // The same, with --wire at the pace of baudRate rather than the line's.
    std::vector<Piece> shape(Bytes reply, int baudRate);
    // The same for the reply of a station with a turnaround of its own.
    std::vector<Piece> shape(Bytes reply, int baudRate, std::uint8_t station);

    // A station that is silenced sends no reply until it answers again (a unit unplugged).
    void silence(int station, bool silent);
    bool silenced(int station) const { return m_silent.count(station) != 0; }
    // A line of the simulator's commands: "silent N" or "answer N"; false when it is neither.
    bool command(std::string_view line);

private:
    bool chance(int percent);

    LineSettings m_settings;
    std::mt19937 m_random;
    std::set<int> m_silent;
};

} // namespace qm560::sim
