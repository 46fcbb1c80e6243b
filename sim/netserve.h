#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sim/bus.h"
#include "sim/controller.h"

namespace qm560::sim {

struct Options;

// An IPv4 address and port to listen on: "127.0.0.1:5020"; port 0 takes a free one.
struct ListenAddress {
    std::string host;
    int port = 0;
};
std::optional<ListenAddress> parseListenAddress(std::string_view text);

// The reply ADU to one MODBUS TCP request ADU as the controllers on the line give it: the
// unit identifier as the station, the first controller's answer, the transaction number and
// unit echoed. Nothing for a request no controller answers.
std::optional<Bytes> modbusTcpReply(Bus &bus, std::span<const std::uint8_t> adu);

// Serves the controllers over TCP at --tcp (the RTU bytes as they are) or --modbus-tcp until
// a byte arrives on stopFd (the signal pipe). Prints the ready line with the address the tool
// opens ("tcp://127.0.0.1:5020"). Returns the exit status.
int serveNetwork(const Options &options, std::uint32_t seed, int stopFd);

} // namespace qm560::sim
