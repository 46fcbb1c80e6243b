#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "sim/controller.h"
#include "sim/framer.h"

namespace qm560::sim {

// What a UART receiving at heardAt makes of bytes sent back to back at sentAt (8N1, the line
// idle before and after). The receiver starts a character on each falling edge, samples the
// start bit and the eight data bits in their middles at its own rate, and delivers the byte
// whatever its stop bit reads (raw mode delivers framing errors as the byte sampled). At the
// same rate the bytes come through unchanged; a rate of 0 or less hears nothing.
Bytes uartHeard(std::span<const std::uint8_t> bytes, int sentAt, int heardAt);

// Faults of single writes (function 06), by the count of the writes heard from the first (0:
// none; a write repeated straight after itself, a master's retry, counts once and shares the
// fault): the echo of one left out, one lost before any controller hears it, or every reply
// left out from one on (the write itself carried out).
struct WriteFaults {
    int dropEcho = 0;
    int lose = 0;
    int silentAfter = 0;
};

struct BusSettings {
    std::vector<ControllerSettings> controllers; // in the order their replies go out
    int baudRate = 9600;                         // the speed every controller listens at first
    bool followBaud = false; // a controller listens at the rate written to its register
    Framer::Clock::duration silenceFloor = std::chrono::milliseconds(5);
    WriteFaults writeFaults;
};

// One controller's reply, sent at the speed it listens at.
struct BusReply {
    std::size_t controller;
    int baudRate;
    Bytes bytes;
    // With follow-baud, the echo of a new baud rate: the speed the controller listens at
    // once this reply has left (see Bus::listenAt).
    std::optional<int> thenListenAt;
};

// A request as the controllers listening at one speed heard it, and their replies in turn.
struct BusRequest {
    Bytes request;
    std::vector<BusReply> replies;
};

// What the controllers at one speed took from the line at one moment.
struct Heard {
    int baudRate;
    Bytes dropped; // bytes that made no request, in their order on the line
    std::vector<BusRequest> requests;
    // Controllers moved to a new speed by a broadcast write (which has no echo to wait for).
    std::vector<std::pair<std::size_t, int>> moved;
};

// Several controllers on one line. Each has its own registers, drift and address; the
// controllers that listen at one speed share what they hear of the line (one framer), and
// every one of them answers what is addressed to it, station 250 included: on a line with
// several controllers their replies to the address read collide, and here they go out one
// after the other, in the order of the controllers.
class Bus {
public:
    using Clock = Framer::Clock;

    explicit Bus(const BusSettings &settings);

    // Bytes off the line, sent at lineBaud; each speed hears them through uartHeard.
    void feed(std::span<const std::uint8_t> bytes, int lineBaud, Clock::time_point now);

    // The requests complete at now and their replies, speed by speed (the lower first).
    // Only speeds that took or dropped something are listed. A broadcast write of a new baud
    // rate, which has no echo, moves its controllers to the new speed at once.
    std::vector<Heard> take(Clock::time_point now);

    // When the silence settles the bytes held at some speed.
    std::optional<Clock::time_point> deadline() const;

    // The controller listens at baudRate from now on, with a framer of that speed.
    void listenAt(std::size_t controller, int baudRate);
    int listeningAt(std::size_t controller) const { return m_speeds[controller]; }

    std::size_t size() const { return m_controllers.size(); }
    Controller &controller(std::size_t k) { return m_controllers[k]; }
    const Controller &controller(std::size_t k) const { return m_controllers[k]; }

    // One drift step of every controller.
    void drift();

private:
    Framer &framerAt(int baudRate);
    std::optional<int> newBaudRate(std::size_t k, std::span<const std::uint8_t> request,
                                   std::uint8_t addressBefore,
                                   const std::optional<Bytes> &reply) const;

    bool m_followBaud;
    Framer::Clock::duration m_silenceFloor;
    WriteFaults m_writeFaults;
    int m_writes = 0;      // writes heard so far
    Bytes m_lastRequest;   // the request heard last
    bool m_silent = false; // --silent-after-write has struck
    std::vector<Controller> m_controllers;
    std::vector<int> m_speeds;
    std::map<int, Framer> m_framers; // one for each speed some controller listens at
};

// The seed of the drift of the k-th controller: the first has the simulator's own seed.
std::uint32_t controllerSeed(std::uint32_t seed, std::size_t k);

} // namespace qm560::sim
