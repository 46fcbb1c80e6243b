/*
 * Serves the simulated controllers over TCP, either as a raw byte pipe to the bus or as MODBUS TCP
 * with one request ADU at a time per client. A single poll loop watches the stop descriptor, the
 * listener, each client and, when needed, standard input. Its timeout is the earliest of the next
 * drift tick, the bus's own deadline and the first queued reply. Replies pass through the
 * LineShaper, which turns them into timed pieces. The schedule lambda queues those pieces in
 * `due`, after any replies already queued, and the loop sends each entry once its time has come.
 * Raw replies go to whichever client sent bytes last, and MODBUS TCP replies go back to the client
 * that asked.
 */
#include "sim/netserve.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "protocol/frame.h"
#include "protocol/mbap.h"
#include "sim/line.h"
#include "sim/options.h"

namespace qm560::sim {

namespace {

// Flushes after each line so that a process reading standard output through a pipe sees the ready
// line and the log lines at once rather than when a buffer fills.
void say(const std::string &line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Reads errno when it is called, so it belongs straight after the call that failed.
void fail(const std::string &what)
{
    std::fprintf(stderr, "qm560-sim: %s: %s\n", what.c_str(), std::strerror(errno));
}

// A listening socket on the address only (never INADDR_ANY unless it is named).
int listenOn(const ListenAddress &address, int &boundPort)
{
    // Port 0 in the address leaves the choice of port to the kernel; getsockname below reads back
    // the port actually bound.
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<std::uint16_t>(address.port));
    // The host must be a dotted IPv4 address; anything else gives -1 before any socket is opened.
    if (inet_pton(AF_INET, address.host.c_str(), &in.sin_addr) != 1)
        return -1;
    // The listener is non-blocking, so accept4 returns an error instead of hanging when a
    // connection poll reported has gone again before it is taken.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    // SO_REUSEADDR lets a restarted simulator bind the same port while connections of the previous
    // run still linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<const sockaddr *>(&in), sizeof in) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    socklen_t length = sizeof in;
    getsockname(fd, reinterpret_cast<sockaddr *>(&in), &length);
    boundPort = ntohs(in.sin_port);
    return fd;
}

void sendAll(int fd, const Bytes &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a peer that has closed into an EPIPE error instead of a
        // SIGPIPE that would end the process. On these non-blocking sockets a full send buffer
        // gives EAGAIN, which also ends the loop.
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return; // the client is gone or does not read: the rest is lost
    }
}

struct Client {
    // A file descriptor of -1 marks a client closed during this pass; the client is removed only
    // after the pass, so indexes into `clients` stay valid while the poll results are walked.
    int fd;
    Bytes stream; // MODBUS TCP: what has come of the next ADU
};

// Bytes due to a client at a time: a reply late, or in pieces, as the line's faults make it.
struct Due {
    Bus::Clock::time_point at;
    int fd;
    Bytes bytes;
};

// Concatenates the shaped pieces so the caller can tell a reply whose content was changed from one
// that was only delayed or split.
Bytes joined(const std::vector<Piece> &pieces)
{
    Bytes all;
    for (const Piece &piece : pieces)
        all.insert(all.end(), piece.bytes.begin(), piece.bytes.end());
    return all;
}

} // namespace

std::optional<ListenAddress> parseListenAddress(std::string_view text)
{
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size())
        return std::nullopt;
    ListenAddress address{std::string(text.substr(0, colon)), 0};
    in_addr probe{};
    if (inet_pton(AF_INET, address.host.c_str(), &probe) != 1)
        return std::nullopt;
    long port = 0;
    for (const char c : text.substr(colon + 1)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        port = port * 10 + (c - '0');
        if (port > 65535)
            return std::nullopt;
    }
    address.port = static_cast<int>(port);
    return address;
}

std::optional<Bytes> modbusTcpReply(Bus &bus, std::span<const std::uint8_t> adu)
{
    // An empty result means the ADU could not be turned into an RTU request, and nothing is
    // answered.
    const std::vector<std::uint8_t> request = rtuFromMbap(adu);
    if (request.empty())
        return std::nullopt;
    std::optional<Bytes> reply;
    // Every controller hears the request (a write to station 0 reaches them all); the first
    // answer is the one that goes back.
    for (std::size_t k = 0; k < bus.size(); ++k) {
        // The loop does not stop at the first answer, so every controller applies the request to
        // its own state even when its reply is discarded.
        std::optional<Bytes> answer = bus.controller(k).handle(request);
        if (answer && !reply)
            reply = std::move(answer);
    }
    if (!reply)
        return std::nullopt;
    // The transaction number is the big-endian first two bytes of the request ADU; for example,
    // 0x00 0x2A gives 42, which the reply carries back.
    const std::uint16_t transaction = static_cast<std::uint16_t>((adu[0] << 8) | adu[1]);
    return mbapFromRtu(transaction, *reply);
}

int serveNetwork(const Options &options, std::uint32_t seed, int stopFd)
{
    // A non-empty --modbus-tcp selects MODBUS TCP, and otherwise --tcp is used; parseOptions
    // rejects both together.
    const bool modbusTcp = !options.modbusTcp.empty();
    const std::optional<ListenAddress> address =
        parseListenAddress(modbusTcp ? options.modbusTcp : options.tcp);
    int port = 0;
    // A listener of -1 covers both an address that does not parse and a bind or listen that fails,
    // and both give exit status 1.
    const int listener = address ? listenOn(*address, port) : -1;
    if (listener < 0) {
        fail("cannot listen on " + (modbusTcp ? options.modbusTcp : options.tcp));
        return 1;
    }
    BusSettings settings;
    settings.controllers = options.controllers(seed);
    settings.baudRate = options.baudRate;
    settings.writeFaults = options.writeFaults;
    Bus bus(settings);
    LineShaper shaper(options.line(seed));
    std::deque<Due> due;               // in the order sent
    Bus::Clock::time_point lineFree{}; // when the replies scheduled so far are out
    // Replies never overlap on the simulated line. Each batch starts at the later of now and
    // lineFree, and the piece offsets are added to that base. For example, with lineFree 5 ms
    // ahead and pieces at 0 and 3 ms, the pieces fall due at now+5 and now+8, and lineFree becomes
    // now+8. As a result, `due` stays in time order, which the sending loop relies on.
    const auto schedule = [&due, &lineFree](int fd, const std::vector<Piece> &pieces) {
        const auto base = std::max(Bus::Clock::now(), lineFree);
        for (const Piece &piece : pieces)
            due.push_back({base + piece.at, fd, piece.bytes});
        if (!pieces.empty())
            lineFree = base + pieces.back().at;
    };
    std::string commandLine; // --commands: what has come of the next line
    bool stdinOpen = options.commands;
    say(readyLine((modbusTcp ? "modbus-tcp://" : "tcp://") + address->host + ':' +
                  std::to_string(port)));

    std::vector<Client> clients;
    int lastSender = -1; // raw TCP: the replies go to whoever sent the last bytes
    constexpr auto kDriftStep = std::chrono::seconds(1);
    auto nextDrift = Bus::Clock::now() + kDriftStep;
    for (;;) {
        const auto now = Bus::Clock::now();
        // With --frozen there is no drift to wake for, so only the bus deadline and queued replies
        // can limit the wait.
        auto wake = options.frozen ? std::optional<Bus::Clock::time_point>{} : nextDrift;
        if (const auto settles = bus.deadline(); settles && (!wake || *settles < *wake))
            wake = settles;
        if (!due.empty() && (!wake || due.front().at < *wake))
            wake = due.front().at;
        int timeout = -1;
        if (wake) {
            const auto micros =
                std::chrono::duration_cast<std::chrono::microseconds>(*wake - now).count();
            // Rounds up to whole milliseconds so poll cannot return just before the deadline and
            // spin; for example, 1500 µs waits 2 ms, and a deadline already past waits 0 ms.
            timeout = micros <= 0 ? 0 : static_cast<int>((micros + 999) / 1000);
        }
        // The layout is fixed: index 0 is the stop descriptor, index 1 the listener, then one
        // entry per client in the order of `clients`, and standard input last; the client loop
        // relies on fds[i] matching clients[i - 2].
        std::vector<pollfd> fds{{stopFd, POLLIN, 0}, {listener, POLLIN, 0}};
        for (const Client &c : clients)
            fds.push_back({c.fd, POLLIN, 0});
        const std::size_t stdinAt = fds.size();
        if (stdinOpen || options.exitOnStdinEof)
            fds.push_back({STDIN_FILENO, POLLIN, 0});
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            fail("poll");
            return 1;
        }
        // Any event on the stop descriptor ends the loop, including a hang-up of the pipe.
        if (fds[0].revents != 0)
            break;
        if (fds.size() > stdinAt && fds[stdinAt].revents != 0) {
            char input[256];
            const ssize_t n = read(STDIN_FILENO, input, sizeof input);
            // End of file or a hard read error both count as standard input being closed; EINTR
            // and EAGAIN do not.
            const bool closed = n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN);
            if (closed && options.exitOnStdinEof)
                break;
            if (closed)
                stdinOpen = false;
            if (n > 0 && options.commands) {
                commandLine.append(input, static_cast<std::size_t>(n));
                // Only complete lines are handed to the shaper; a partial line stays in
                // commandLine until its newline arrives in a later read.
                for (std::size_t end; (end = commandLine.find('\n')) != std::string::npos;) {
                    const std::string line = commandLine.substr(0, end);
                    commandLine.erase(0, end + 1);
                    if (options.log)
                        say((shaper.command(line) ? "command " : "unknown command ") + line);
                    else
                        shaper.command(line);
                }
            }
            // Drops the standard-input entry so that the client loop below, which runs to
            // fds.size(), covers clients only.
            fds.resize(stdinAt);
        }
        if (fds[1].revents & POLLIN) {
            const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                const int on = 1;
                // TCP_NODELAY stops Nagle's algorithm from holding back small replies, which would
                // spoil the timing set by the scheduler.
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                clients.push_back({fd, {}});
            }
        }
        // A client accepted in this pass is appended to `clients` but has no entry in `fds`, so it
        // is not read until the next pass, and the earlier indexes stay unchanged.
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            Client &client = clients[i - 2];
            std::uint8_t buffer[512];
            const ssize_t n = recv(client.fd, buffer, sizeof buffer, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // A read of zero bytes or a real error closes the client; the descriptor is only
            // marked here and removed after the loop.
            if (n <= 0) {
                close(client.fd);
                client.fd = -1;
                continue;
            }
            const std::span<const std::uint8_t> bytes(buffer, static_cast<std::size_t>(n));
            if (!modbusTcp) {
                // In raw mode the bytes go to the bus stamped with the current time, and any
                // replies come out later through bus.take.
                bus.feed(bytes, options.baudRate, Bus::Clock::now());
                lastSender = client.fd;
                continue;
            }
            // A single read may hold part of an ADU or several of them, so the bytes are gathered
            // per client and consumed one complete ADU at a time.
            client.stream.insert(client.stream.end(), bytes.begin(), bytes.end());
            for (;;) {
                const MbapStatus status = mbapStatus(client.stream);
                if (status.state == MbapStatus::State::NeedsMore)
                    break;
                if (status.state == MbapStatus::State::Unsound) {
                    client.stream.clear(); // not MODBUS TCP: the client is not heard
                    break;
                }
                const std::span<const std::uint8_t> adu(client.stream.data(), status.length);
                if (std::optional<Bytes> reply = modbusTcpReply(bus, adu)) {
                    // The line's faults on the RTU reply behind it: a reply left out, late,
                    // or garbled (a gateway passing on what it could not make out).
                    const std::vector<std::uint8_t> rtu = rtuFromMbap(*reply);
                    // This shape call passes no baud rate, unlike the raw path below.
                    const std::vector<Piece> pieces = shaper.shape(Bytes(rtu.begin(), rtu.end()));
                    // An empty result means the shaper dropped the reply.
                    if (pieces.empty()) {
                        if (options.log)
                            say("reply left out");
                    } else {
                        if (joined(pieces) != Bytes(rtu.begin(), rtu.end()))
                            (*reply)[3] ^= 0xFF; // no longer MODBUS TCP's protocol number
                        if (options.log)
                            say("TX " + requestHexText(*reply));
                        // The whole ADU goes out as one piece at the time of the last shaped
                        // piece; a split reply is therefore only delayed, never sent in parts over
                        // MODBUS TCP.
                        schedule(client.fd, {Piece{pieces.back().at, *reply}});
                    }
                }
                // The ADU is consumed whether or not it was answered, so an unanswered request
                // does not block the ones behind it.
                client.stream.erase(client.stream.begin(),
                                    client.stream.begin() +
                                        static_cast<std::ptrdiff_t>(status.length));
            }
        }
        std::erase_if(clients, [](const Client &c) { return c.fd < 0; });
        // Queued bytes for a closed client are thrown away in the same pass as the close, so a
        // later connection given the same descriptor number cannot receive them.
        std::erase_if(due, [&clients](const Due &d) {
            return std::none_of(clients.begin(), clients.end(),
                                [&d](const Client &c) { return c.fd == d.fd; });
        });
        for (const Heard &heard : bus.take(Bus::Clock::now())) {
            for (const BusRequest &request : heard.requests) {
                for (const BusReply &reply : request.replies) {
                    // Each raw reply is shaped at the baud rate it was sent at. With no sender
                    // yet, the shaped pieces are discarded.
                    const std::vector<Piece> pieces = shaper.shape(reply.bytes, reply.baudRate);
                    if (lastSender >= 0)
                        schedule(lastSender, pieces);
                }
            }
        }
        // Because `due` is in time order, sending stops at the first entry that is not yet due.
        while (!due.empty() && due.front().at <= Bus::Clock::now()) {
            sendAll(due.front().fd, due.front().bytes);
            due.pop_front();
        }
        if (!options.frozen && Bus::Clock::now() >= nextDrift) {
            bus.drift();
            // Advancing by the step rather than from now keeps a once-a-second cadence. If the
            // loop falls several seconds behind, the wake time is already past, so the next passes
            // poll with timeout 0 and drift once each until caught up.
            nextDrift += kDriftStep;
        }
    }
    // Reached only through the stop descriptor; a poll failure returns earlier without closing the
    // sockets.
    for (const Client &c : clients)
        close(c.fd);
    close(listener);
    return 0;
}

} // namespace qm560::sim
