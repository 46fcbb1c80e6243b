#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/bus.h"
#include "sim/controller.h"
#include "sim/line.h"

namespace qm560::sim {

// The command line of qm560-sim.
struct Options {
    std::string device; // a serial device to serve on; empty: a new pseudo-terminal
    std::string link;   // a symbolic link to the pseudo-terminal, made at start, removed at exit
    std::string tcp;       // HOST:PORT to serve the RTU bytes over TCP on, instead of a line
    std::string modbusTcp; // HOST:PORT to serve MODBUS TCP on, instead of a line
    int baudRate = 9600;
    std::vector<std::uint8_t> addresses{1}; // one controller at each, in this order
    bool followBaud = false;                // a controller listens at the baud rate written to it
    std::optional<std::uint32_t> seed;      // none: a fresh seed every run
    bool frozen = false;                    // measured values never drift
    long temperature = ControllerSettings{}.temperature; // hundredths
    long humidity = ControllerSettings{}.humidity;
    bool wire = false;
    std::optional<int> turnaroundMs; // none: 2 ms with --wire, 0 without
    std::map<std::uint8_t, int> stationTurnaroundMs; // --turnaround STATION:MS
    int delayMs = 0;
    int dropPercent = 0;
    int corruptPercent = 0;
    int splitPieces = 1;
    int splitPauseMs = 0;
    WriteFaults writeFaults; // the N-th write's echo lost, the write lost, or silence after it
    std::map<int, StationFault> stationFaults; // --fault STATION:drop=P,corrupt=P,delay=MS
    bool commands = false; // lines on standard input silence a station and let it answer again
    int usbLatencyMs = 0; // replies let out only every this many ms; 0: as they are due
    int hangupAfter = 0;  // exit once this many requests are answered; 0: never
    enum class Echo { None, Full, Corrupt };
    Echo echo = Echo::None; // what the client sends comes back to it
    bool log = false;
    bool logHeard = false; // with log: the bytes between silences, as heard
    // Another master on the line: polls every station each PERIOD ms (0: back to back),
    // writes now and then, and the controllers answer it; nothing is read from the line.
    std::optional<int> foreignMasterMs;
    bool exitOnStdinEof = false;
    bool help = false;
    bool version = false;

    // The first controller, and all of them (each with its own seed of the drift).
    ControllerSettings controller(std::uint32_t seedInUse) const;
    std::vector<ControllerSettings> controllers(std::uint32_t seedInUse) const;
    LineSettings line(std::uint32_t seedInUse) const;
};

struct ParsedOptions {
    Options options;
    std::string error; // empty when the command line is good
};

// Parses the arguments after the program name; both "--name value" and "--name=value".
ParsedOptions parseOptions(std::span<const std::string_view> args);

std::string helpText();

// The ready line on standard output once the simulator serves: the path the tool opens.
std::string readyLine(std::string_view path);

} // namespace qm560::sim
