/*
 * Turns the command line into an Options value and derives the settings of the controllers and of
 * the line from it. parseOptions reads each argument against two tables: options that take a
 * value, given as "--name=value" or as the next argument, and bare flags. Each value setter checks
 * its range and stores into the Options, and the first failure ends parsing with an error message.
 * Once every argument is read, cross-checks reject combinations of places to serve on. controller,
 * controllers and line build per-run settings from the seed in use, and helpText and readyLine
 * supply the text printed.
 */
#include "sim/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>

#include "protocol/numeric.h"
#include "sim/netserve.h"

namespace qm560::sim {

namespace {

// The pause before a reply when replies are paced at the wire's speed and no --turnaround is
// given.
constexpr int kDefaultWireTurnaroundMs = 2;

// from_chars must consume the whole text, so "25x" and "" fail, and a leading '+' or a space is
// refused. A value too large for a long fails through ec. For example, "250" within 1..250 gives
// 250, while "251" gives nothing.
std::optional<long> wholeNumber(std::string_view text, long lowest, long highest)
{
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

// A value such as "23.45" in hundredths.
std::optional<long> hundredths(std::string_view text, double lowest, double highest)
{
    const auto value = numericValue(text);
    // The check is written as a negated range so that a NaN, for which every comparison is false,
    // is also refused.
    if (!value || !(*value >= lowest && *value <= highest))
        return std::nullopt;
    // Rounds to the nearest hundredth; for example, "23.45" is stored as 2345.
    return std::lround(*value * 100.0);
}

} // namespace

ControllerSettings Options::controller(std::uint32_t seedInUse) const
{
    ControllerSettings settings;
    // Requires at least one address; the --address setter never stores an empty list, and
    // controllers overwrites this field for each entry.
    settings.address = addresses.front();
    settings.temperature = temperature;
    settings.humidity = humidity;
    settings.baudRate = static_cast<std::uint16_t>(baudRate);
    settings.seed = seedInUse;
    return settings;
}

// One controller per address, in the order given, each seeded through controllerSeed with its
// position. Each controller therefore gets its own stream from the one run seed.
std::vector<ControllerSettings> Options::controllers(std::uint32_t seedInUse) const
{
    std::vector<ControllerSettings> all;
    for (std::size_t k = 0; k < addresses.size(); ++k) {
        ControllerSettings settings = controller(controllerSeed(seedInUse, k));
        settings.address = addresses[k];
        all.push_back(settings);
    }
    return all;
}

LineSettings Options::line(std::uint32_t seedInUse) const
{
    LineSettings settings;
    settings.baudRate = baudRate;
    // Another master's conversation goes at the pace of the wire.
    const bool paced = wire || foreignMasterMs.has_value();
    settings.wire = paced;
    // An explicit --turnaround wins over both defaults, including 0 on a paced line.
    settings.turnaround =
        std::chrono::milliseconds(turnaroundMs.value_or(paced ? kDefaultWireTurnaroundMs : 0));
    // Per-station turnarounds are copied as given; how they rank against the line's turnaround is
    // left to the LineSettings user.
    for (const auto &[station, ms] : stationTurnaroundMs)
        settings.stationTurnaround[station] = std::chrono::milliseconds(ms);
    settings.delay = std::chrono::milliseconds(delayMs);
    settings.dropPercent = dropPercent;
    settings.corruptPercent = corruptPercent;
    settings.splitPieces = splitPieces;
    settings.splitPause = std::chrono::milliseconds(splitPauseMs);
    settings.stationFaults = stationFaults;
    settings.seed = seedInUse + 1; // a stream of its own, apart from the drift's
    return settings;
}

ParsedOptions parseOptions(std::span<const std::string_view> args)
{
    ParsedOptions parsed;
    Options &o = parsed.options;

    using Setter = std::function<bool(std::string_view)>;
    // Builds a setter that parses a whole number in range and stores it in the given field of `o`.
    // On a bad value the field keeps its earlier value.
    const auto integer = [](int &target, long lowest, long highest) -> Setter {
        return [&target, lowest, highest](std::string_view text) {
            const auto value = wholeNumber(text, lowest, highest);
            if (value)
                target = static_cast<int>(*value);
            return value.has_value();
        };
    };
    const std::map<std::string_view, Setter> withValue{
        {"--device",
         [&o](std::string_view text) {
             o.device = text;
             // An empty path, as in "--device=", is a bad value.
             return !text.empty();
         }},
        {"--echo",
         [&o](std::string_view text) {
             // Any text other than "full" or "corrupt" sets None and reports a bad value, so
             // "--echo none" is an error.
             o.echo = text == "full"      ? Options::Echo::Full
                      : text == "corrupt" ? Options::Echo::Corrupt
                                          : Options::Echo::None;
             return o.echo != Options::Echo::None;
         }},
        {"--link",
         [&o](std::string_view text) {
             o.link = text;
             return !text.empty();
         }},
        {"--tcp",
         [&o](std::string_view text) {
             o.tcp = text;
             // The text is stored even when it does not parse, but the false return ends parsing
             // with an error, so it is never used.
             return parseListenAddress(text).has_value();
         }},
        {"--modbus-tcp",
         [&o](std::string_view text) {
             o.modbusTcp = text;
             return parseListenAddress(text).has_value();
         }},
        {"--baud",
         [&o](std::string_view text) {
             // The range only bounds the parse; the rate must equal one of kBaudRates exactly.
             const auto value = wholeNumber(text, 0, 1'000'000);
             for (int rate : kBaudRates) {
                 if (value && *value == rate) {
                     o.baudRate = rate;
                     return true;
                 }
             }
             return false;
         }},
        {"--address",
         [&o](std::string_view text) {
             // A list such as 1,5,17: one controller at each address, no address twice.
             std::vector<std::uint8_t> addresses;
             // Splits at commas, and each item must be 1 to 250. An empty item, as in "1,,5" or
             // "1,", fails because an empty string is no number. A repeat, as in "1,5,1", also
             // fails. A later --address replaces the whole list.
             for (std::size_t from = 0;;) {
                 const std::size_t comma = std::min(text.find(',', from), text.size());
                 const auto value = wholeNumber(text.substr(from, comma - from), 1, 250);
                 if (!value ||
                     std::find(addresses.begin(), addresses.end(), *value) != addresses.end())
                     return false;
                 addresses.push_back(static_cast<std::uint8_t>(*value));
                 if (comma == text.size())
                     break;
                 from = comma + 1;
             }
             o.addresses = addresses;
             return true;
         }},
        {"--seed",
         [&o](std::string_view text) {
             // Accepts the full 32-bit unsigned range, from 0 to 4294967295.
             const auto value = wholeNumber(text, 0, 4'294'967'295L);
             if (value)
                 o.seed = static_cast<std::uint32_t>(*value);
             return value.has_value();
         }},
        {"--temperature",
         [&o](std::string_view text) {
             // Takes degrees and stores hundredths; for example, "-5.5" becomes -550.
             const auto value = hundredths(text, -100.0, 200.0);
             if (value)
                 o.temperature = *value;
             return value.has_value();
         }},
        {"--humidity",
         [&o](std::string_view text) {
             const auto value = hundredths(text, 0.0, 100.0);
             if (value)
                 o.humidity = *value;
             return value.has_value();
         }},
        {"--turnaround",
         [&o](std::string_view text) {
             // STATION:MS: that station's own; given again, for more stations.
             if (const auto colon = text.find(':'); colon != std::string_view::npos) {
                 // "12:40" gives station 12 a 40 ms turnaround; giving the same station again
                 // overwrites its value, while a value without a colon sets the line-wide
                 // turnaround.
                 const auto station = wholeNumber(text.substr(0, colon), 1, 250);
                 const auto ms = wholeNumber(text.substr(colon + 1), 0, 60'000);
                 if (station && ms)
                     o.stationTurnaroundMs[static_cast<std::uint8_t>(*station)] =
                         static_cast<int>(*ms);
                 return station && ms;
             }
             const auto value = wholeNumber(text, 0, 60'000);
             if (value)
                 o.turnaroundMs = static_cast<int>(*value);
             return value.has_value();
         }},
        {"--delay", integer(o.delayMs, 0, 60'000)},
        {"--usb-latency", integer(o.usbLatencyMs, 1, 255)},
        {"--hangup-after", integer(o.hangupAfter, 1, 1'000'000)},
        {"--foreign-master",
         [&o](std::string_view text) {
             // Zero is allowed and stored as a present value, which still turns on wire pacing in
             // line().
             const auto value = wholeNumber(text, 0, 60'000);
             if (value)
                 o.foreignMasterMs = static_cast<int>(*value);
             return value.has_value();
         }},
        {"--drop", integer(o.dropPercent, 0, 100)},
        // Faults of one write, counted from the first write the simulator hears.
        {"--drop-echo", integer(o.writeFaults.dropEcho, 1, 1'000'000)},
        {"--lose-write", integer(o.writeFaults.lose, 1, 1'000'000)},
        {"--silent-after-write", integer(o.writeFaults.silentAfter, 1, 1'000'000)},
        {"--corrupt", integer(o.corruptPercent, 0, 100)},
        {"--fault",
         [&o](std::string_view text) {
             // 12:drop=10,corrupt=20,delay=25: one station's faults, in place of the line's.
             const auto colon = text.find(':');
             // The form is "12:drop=10,corrupt=20,delay=25". A station may appear only once, and
             // keys may come in any order. A key repeated within one option overwrites its earlier
             // value, and an unknown key or an item without '=' fails. Percentages go up to 100
             // and delay up to 60000 ms.
             if (colon == std::string_view::npos)
                 return false;
             const auto station = wholeNumber(text.substr(0, colon), 1, 250);
             if (!station || o.stationFaults.count(int(*station)))
                 return false;
             StationFault fault;
             for (std::string_view rest = text.substr(colon + 1); !rest.empty();) {
                 const std::size_t comma = std::min(rest.find(','), rest.size());
                 const std::string_view item = rest.substr(0, comma);
                 // When the last comma is consumed, rest becomes empty and the loop ends. This is
                 // why a trailing comma needs the separate check below.
                 rest = comma == rest.size() ? std::string_view() : rest.substr(comma + 1);
                 const auto eq = item.find('=');
                 if (eq == std::string_view::npos)
                     return false;
                 const std::string_view key = item.substr(0, eq);
                 const auto value =
                     wholeNumber(item.substr(eq + 1), 0, key == "delay" ? 60'000 : 100);
                 if (!value)
                     return false;
                 if (key == "drop")
                     fault.dropPercent = int(*value);
                 else if (key == "corrupt")
                     fault.corruptPercent = int(*value);
                 else if (key == "delay")
                     fault.delay = std::chrono::milliseconds(*value);
                 else
                     return false;
             }
             // Rejects "12:", which would otherwise store a fault with nothing set, and
             // "12:drop=5,", whose trailing comma the loop silently ends on.
             if (colon + 1 == text.size() || text.back() == ',')
                 return false;
             o.stationFaults[int(*station)] = fault;
             return true;
         }},
        {"--split",
         [&o](std::string_view text) {
             const auto colon = text.find(':');
             if (colon == std::string_view::npos)
                 return false;
             // "4:10" sends each reply in 4 pieces, 10 ms apart; 1 piece leaves the reply whole.
             const auto pieces = wholeNumber(text.substr(0, colon), 1, 256);
             const auto pause = wholeNumber(text.substr(colon + 1), 0, 60'000);
             if (!pieces || !pause)
                 return false;
             o.splitPieces = static_cast<int>(*pieces);
             o.splitPauseMs = static_cast<int>(*pause);
             return true;
         }},
    };
    // Flags take no value. "--log=1" is not found as a flag with a value, is not in the value
    // table either, and so ends as an unknown option.
    const std::map<std::string_view, bool *> flags{
        {"--frozen", &o.frozen},
        {"--wire", &o.wire},
        {"--follow-baud", &o.followBaud},
        {"--log", &o.log},
        {"--commands", &o.commands},
        {"--log-heard", &o.logHeard},
        {"--exit-on-stdin-eof", &o.exitOnStdinEof},
        {"--help", &o.help},
        {"-h", &o.help},
        {"--version", &o.version},
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view name = args[i];
        std::optional<std::string_view> value;
        // Only names starting with "--" are split at '='; "-h=x" stays a single unknown name.
        // "--device=" yields an empty value, not a missing one.
        if (const auto eq = name.find('=');
            name.starts_with("--") && eq != std::string_view::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // A flag given twice just stays true.
        if (const auto flag = flags.find(name); flag != flags.end() && !value) {
            *flag->second = true;
            continue;
        }
        const auto setter = withValue.find(name);
        if (setter == withValue.end()) {
            parsed.error = "unknown option " + std::string(args[i]);
            return parsed;
        }
        if (!value) {
            if (i + 1 == args.size()) {
                parsed.error = std::string(name) + " needs a value";
                return parsed;
            }
            // The next argument is taken as the value whatever it looks like, so "--device --log"
            // sets the device path to "--log".
            value = args[++i];
        }
        if (!setter->second(*value)) {
            parsed.error = "bad value for " + std::string(name) + ": " + std::string(*value);
            return parsed;
        }
    }
    // These checks run after all arguments are read. When several apply, a later message
    // overwrites an earlier one: the --link with --device message can be replaced by one of the
    // messages below.
    if (!o.device.empty() && !o.link.empty())
        parsed.error = "--link is for the pseudo-terminal; it cannot go with --device";
    // Each non-empty place to serve on counts as 1, so two or more means conflicting targets.
    const int served = !o.device.empty() + !o.tcp.empty() + !o.modbusTcp.empty();
    if (served > 1)
        parsed.error = "--device, --tcp and --modbus-tcp each name the one place to serve on";
    else if (o.foreignMasterMs && (!o.tcp.empty() || !o.modbusTcp.empty()))
        parsed.error = "--foreign-master plays on a line, not over TCP";
    else if (served == 1 && !o.link.empty() && o.device.empty())
        parsed.error = "--link is for the pseudo-terminal";
    return parsed;
}

std::string helpText()
{
    return R"(Usage: qm560-sim [options]

Simulates a QM560 temperature and humidity controller on a serial line (MODBUS RTU, 8N1).
Without --device it serves on a new pseudo-terminal. Its first line on standard output is
  qm560-sim: serving on PATH
where PATH is the device to open (the pseudo-terminal's slave, or the --device).

Line:
  --device PATH        serve on this serial device instead of a pseudo-terminal
  --link PATH          make a symbolic link PATH to the pseudo-terminal (removed at exit)
  --tcp HOST:PORT      serve the RTU bytes over TCP on this IPv4 address only (port 0: a
                       free one), as a device server in raw mode; the ready line names it
                       as tcp://HOST:PORT
  --modbus-tcp HOST:PORT
                       serve MODBUS TCP on this IPv4 address only, the unit identifier as
                       the station; the ready line names it as modbus-tcp://HOST:PORT
  --baud RATE          2400, 4800, 9600 (default), 19200 or 38400: the line speed of a
                       --device, the pace of --wire, the silence that ends a request, and
                       the start value of the baud-rate register
  --follow-baud        after echoing a new rate written to its baud-rate register, a
                       controller listens and answers at that rate; on a pseudo-terminal
                       a request sent at another speed than its own reaches it garbled,
                       as a UART hears it, and is not answered
  --wire               send each reply at the pace of the baud rate (10 bits a byte)
  --turnaround MS      pause before each reply (default 2 with --wire, else 0)
  --turnaround N:MS    the pause of station N's replies instead (given again for more
                       stations)

Controller:
  --address N[,N...]   station address, 1 to 250 (default 1); a list puts one controller
                       at each address on the line, each with its own registers and drift
  --temperature T      start temperature in degrees, -100 to 200 (default 23.45)
  --humidity H         start humidity in %RH, 0 to 100 (default 55.00)
  --frozen             keep temperature and humidity constant (they drift otherwise)
  --seed N             seed of the drift and of the faults below (default: a new one each run)

Faults:
  --delay MS           answer MS milliseconds late
  --drop PERCENT       leave that share of requests unanswered
  --corrupt PERCENT    send that share of replies with a wrong CRC
  --echo full|corrupt  hear back at once every byte the client sends, as a 2-wire RS-485
                       adapter whose receiver stays on does (corrupt: the last byte of
                       each piece heard is changed, as a collision would)
  --usb-latency MS     hold the replies back and let them out in bursts every MS
                       milliseconds, as a USB adapter's latency timer does (1 to 255)
  --hangup-after N     close the pseudo-terminal and exit once N requests are answered, as
                       an adapter pulled out does (a restart with the same --link is a replug)
  --split N:MS         send each reply in N pieces with MS milliseconds between them
  --drop-echo N        carry out the N-th write heard (1: the first) but leave out its echo
  --lose-write N       the N-th write heard is lost on the way: neither carried out nor answered
  --silent-after-write N
                       carry out the N-th write heard, then answer nothing, its echo included
                       (a write repeated straight after itself counts once: retries share the
                       fault of the write they repeat)
  --fault N:drop=P,corrupt=P,delay=MS
                       the faults of station N's replies alone, in place of --drop,
                       --corrupt and --delay (any of them; repeat for other stations)
  --commands           read commands from standard input, one a line: "silent N" stops
                       station N answering (a unit unplugged), "answer N" lets it answer

Another master:
  --foreign-master PERIOD_MS
                       play another master on the line: every PERIOD_MS (0: back to back)
                       it reads the 13 registers of each station in turn, and every fifth
                       round writes the first station's temperature upper limit (28.00 and
                       30.00 by turns); the controllers' replies follow at the pace of the
                       wire with the faults above. Nothing on the line is answered: bytes
                       written to it are logged as RX (a listener should send none)

Other:
  --log                log each request (RX) and reply (TX) as hex text with a timestamp
  --log-heard          also log the bytes heard between two silences of 3.5 characters
                       ("-- heard ..."): one frame each, or frames sent glued together
  --exit-on-stdin-eof  exit when standard input is closed
  -h, --help           show this help
  --version            show the version

Writes to registers 3 to 12 (0x0A03 to 0x0A0C) are stored and echoed as they come; without
--follow-baud a new baud rate does not change the line speed. With several controllers each
answers the address read to station 250: their replies collide on a real line and here go
out one after the other, in the order of --address. SIGINT and SIGTERM end the simulator.
)";
}

std::string readyLine(std::string_view path)
{
    return "qm560-sim: serving on " + std::string(path);
}

} // namespace qm560::sim
