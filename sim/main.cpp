// qm560-sim: the controller on a pseudo-terminal or a serial device, one poll(2) loop.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/frame.h"
#include "qm560_version.h"
#include "sim/bus.h"
#include "sim/controller.h"
#include "sim/framer.h"
#include "sim/line.h"
#include "sim/netserve.h"
#include "sim/options.h"

namespace {

using qm560::sim::Bytes;
using Clock = qm560::sim::Framer::Clock;

int g_signalPipe[2] = {-1, -1};

extern "C" void onSignal(int)
{
    const int saved = errno;
    const char byte = 0;
    [[maybe_unused]] const auto ignored = write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

void fail(const std::string &what)
{
    std::fprintf(stderr, "qm560-sim: %s\n", what.c_str());
}

std::string systemError(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

// One line on standard output, flushed, so that a reader at the other end of a pipe sees it.
void printLine(const std::string &line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string timestamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(millis));
    return text;
}

// The bytes as hex text, a blank between them.
std::string hexText(const Bytes &bytes)
{
    std::string hex = qm560::requestHexText(bytes);
    if (!hex.empty())
        hex.pop_back(); // the blank after the last byte
    return hex;
}

class Log {
public:
    explicit Log(bool on) : m_on(on) {}
    void bytes(const char *direction, const Bytes &bytes) const
    {
        if (m_on)
            printLine(timestamp() + ' ' + direction + ' ' + hexText(bytes));
    }
    void note(const std::string &text) const
    {
        if (m_on)
            printLine(timestamp() + " -- " + text);
    }

private:
    bool m_on;
};

struct Speed {
    int baudRate;
    speed_t code;
};
// The controller's five rates and the neighbours a client may set by mistake.
constexpr Speed kSpeeds[]{{1200, B1200},   {2400, B2400},     {4800, B4800},
                          {9600, B9600},   {19200, B19200},   {38400, B38400},
                          {57600, B57600}, {115200, B115200}, {230400, B230400}};

speed_t speedOf(int baudRate)
{
    for (const Speed &s : kSpeeds) {
        if (s.baudRate == baudRate)
            return s.code;
    }
    return B9600;
}

// The rate of a termios speed; 0 for one not in the table (B0 hangs up), which hears nothing.
int baudRateOf(speed_t code)
{
    for (const Speed &s : kSpeeds) {
        if (s.code == code)
            return s.baudRate;
    }
    return 0;
}

// Raw 8N1: no echo, no line discipline, no translation of CR or NL, nothing held back.
bool makeRaw(int fd, int baudRate)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speedOf(baudRate));
    cfsetospeed(&t, speedOf(baudRate));
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

struct Line {
    int fd = -1;        // where requests are read and replies written
    int heldSlave = -1; // the pseudo-terminal's slave, kept open by the simulator itself
    std::string path;   // what the tool opens
};

// A pseudo-terminal. The simulator keeps a slave descriptor of its own open: without it, the
// master reads EIO and polls POLLHUP for as long as no tool has the slave open, and the
// line discipline settings would be lost between one tool's close and the next one's open.
bool openPseudoTerminal(int baudRate, Line &line)
{
    line.fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (line.fd < 0 || grantpt(line.fd) != 0 || unlockpt(line.fd) != 0) {
        fail(systemError("cannot create a pseudo-terminal"));
        return false;
    }
    char name[128];
    if (ptsname_r(line.fd, name, sizeof name) != 0) {
        fail(systemError("cannot name the pseudo-terminal"));
        return false;
    }
    line.path = name;
    line.heldSlave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line.heldSlave < 0 || !makeRaw(line.heldSlave, baudRate)) {
        fail(systemError("cannot set up " + line.path));
        return false;
    }
    fcntl(line.fd, F_SETFD, FD_CLOEXEC);
    fcntl(line.fd, F_SETFL, fcntl(line.fd, F_GETFL) | O_NONBLOCK);
    return true;
}

bool openDevice(const std::string &path, int baudRate, Line &line)
{
    line.path = path;
    line.fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line.fd < 0) {
        fail(systemError("cannot open " + path));
        return false;
    }
    if (!makeRaw(line.fd, baudRate)) {
        fail(systemError("cannot set up " + path));
        return false;
    }
    tcflush(line.fd, TCIOFLUSH);
    return true;
}

// The link is replaced only if it is a link; it is removed only while it still names this
// simulator's pseudo-terminal.
bool makeLink(const std::string &link, const std::string &target)
{
    struct stat st {};
    if (lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        unlink(link.c_str());
    if (symlink(target.c_str(), link.c_str()) != 0) {
        fail(systemError("cannot make the link " + link));
        return false;
    }
    return true;
}

void removeLink(const std::string &link, const std::string &target)
{
    char named[512];
    const ssize_t n = readlink(link.c_str(), named, sizeof named - 1);
    if (n > 0 && std::string(named, static_cast<std::size_t>(n)) == target)
        unlink(link.c_str());
}

// A descriptor of 0, 1 or 2 that is closed would be taken by the pseudo-terminal.
void fillStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1)
            open("/dev/null", O_RDWR);
    }
}

bool installSignals()
{
    if (pipe(g_signalPipe) != 0)
        return false;
    for (int fd : g_signalPipe) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr); // a reader of the log that went away is no reason to die
    return true;
}

// A write that is due at a time; the first piece of a reply carries the reply for the log,
// the last one the speed its controller listens at once the reply is out (--follow-baud).
struct Outgoing {
    Clock::time_point at;
    Bytes bytes;
    Bytes logged;
    int baudRate; // the speed its controller sends at
    std::optional<std::pair<std::size_t, int>> thenListenAt;
};

int waitMillis(Clock::time_point now, std::optional<Clock::time_point> wake)
{
    if (!wake)
        return -1;
    if (*wake <= now)
        return 0;
    // Rounded up: a wake-up before the time would only spin.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(*wake - now);
    return static_cast<int>(std::min<long long>((micros.count() + 999) / 1000, 60'000));
}

class Server {
public:
    Server(const qm560::sim::Options &options, std::uint32_t seed, Line line)
        : m_options(options), m_line(std::move(line)), m_bus(busSettings(options, seed)),
          m_shaper(options.line(seed)), m_log(options.log), m_deviceBaud(options.baudRate)
    {
        for (std::size_t k = 0; k < m_bus.size(); ++k)
            m_logged.emplace_back(m_bus.controller(k).address(), m_bus.controller(k).words());
        // A moment for a listener to open the line before the first poll.
        if (options.foreignMasterMs)
            m_foreignNext = Clock::now() + std::chrono::milliseconds(200);
    }

    int run();

private:
    static qm560::sim::BusSettings busSettings(const qm560::sim::Options &options,
                                               std::uint32_t seed)
    {
        qm560::sim::BusSettings settings;
        settings.controllers = options.controllers(seed);
        settings.baudRate = options.baudRate;
        settings.followBaud = options.followBaud;
        settings.writeFaults = options.writeFaults;
        settings.silenceFloor = std::chrono::milliseconds(options.device.empty() ? 5 : 2);
        return settings;
    }

    void readLine();
    void takeCommands(std::string_view input);
    void hear(const Bytes &bytes, Clock::time_point now);
    void echo(const std::uint8_t *bytes, std::size_t n);
    // With --usb-latency: the first moment at or after `at` that a burst goes out.
    Clock::time_point burstAt(Clock::time_point at) const;
    void endHeard(Clock::time_point now);
    void answer(Clock::time_point now);
    void writeDue();
    int requestBaud() const;
    int replyBaud() const;
    void listenAt(std::size_t controller, int baudRate);
    void followed(std::size_t controller, int baudRate);
    void logChanges();
    void foreignRound(Clock::time_point now);
    void sendForeign(Clock::time_point &at, const Bytes &request);

    const qm560::sim::Options &m_options;
    Line m_line;
    qm560::sim::Bus m_bus;
    qm560::sim::LineShaper m_shaper;
    Log m_log;
    int m_deviceBaud; // the speed a --device is set to
    std::deque<Outgoing> m_outgoing;
    Clock::time_point m_lineFree{};              // when the replies scheduled so far are out
    std::optional<Clock::time_point> m_lineRest; // a hung-up line is polled again after this
    bool m_failed = false;
    // What the log last said each controller holds (address, registers 3 to 12).
    std::vector<std::pair<std::uint8_t, std::array<std::uint16_t, qm560::kRegisterCount>>> m_logged;
    bool m_stdinClosed = false;
    std::string m_commandLine; // --commands: what has come of the next line
    // With --log --log-heard: the bytes heard since the line was last silent for 3.5 characters,
    // logged as one "heard" line once it is (two frames in one such line are glued together).
    Bytes m_heard;
    Clock::time_point m_heardLast{};
    int m_answered = 0; // requests heard, for --hangup-after
    const Clock::time_point m_started = Clock::now();
    std::optional<Clock::time_point> m_foreignNext; // the other master's next round
    long m_foreignRounds = 0;
};

void Server::takeCommands(std::string_view input)
{
    m_commandLine.append(input);
    for (std::size_t end; (end = m_commandLine.find('\n')) != std::string::npos;) {
        const std::string line = m_commandLine.substr(0, end);
        m_commandLine.erase(0, end + 1);
        m_log.note((m_shaper.command(line) ? "command " : "unknown command ") + line);
    }
}

int Server::run()
{
    constexpr auto kDriftStep = std::chrono::seconds(1);
    auto nextDrift = Clock::now() + kDriftStep;

    for (;;) {
        Clock::time_point now = Clock::now();
        std::optional<Clock::time_point> wake;
        const auto earliest = [&wake](std::optional<Clock::time_point> t) {
            if (t && (!wake || *t < *wake))
                wake = t;
        };
        if (!m_options.frozen)
            earliest(nextDrift);
        earliest(m_bus.deadline());
        if (!m_outgoing.empty())
            earliest(burstAt(m_outgoing.front().at));
        earliest(m_lineRest);
        if (const int rate = m_heard.empty() ? 0 : requestBaud(); rate > 0)
            earliest(m_heardLast + qm560::sim::frameSilence(rate, Clock::duration{}));
        earliest(m_foreignNext);

        std::vector<pollfd> fds{{g_signalPipe[0], POLLIN, 0}};
        const bool linePolled = !m_lineRest;
        if (linePolled)
            fds.push_back({m_line.fd, POLLIN, 0});
        const std::size_t stdinAt = fds.size();
        if (m_options.exitOnStdinEof || (m_options.commands && !m_stdinClosed))
            fds.push_back({STDIN_FILENO, POLLIN, 0});

        if (poll(fds.data(), fds.size(), waitMillis(now, wake)) < 0 && errno != EINTR) {
            fail(systemError("poll"));
            return 1;
        }
        if (fds[0].revents != 0)
            return 0; // SIGINT or SIGTERM
        if (fds.size() > stdinAt && fds[stdinAt].revents != 0) {
            char input[256];
            const ssize_t n = read(STDIN_FILENO, input, sizeof input);
            const bool closed = n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN);
            if (closed && m_options.exitOnStdinEof)
                return 0;
            m_stdinClosed = closed;
            if (n > 0 && m_options.commands)
                takeCommands(std::string_view(input, static_cast<std::size_t>(n)));
        }
        now = Clock::now();
        if (m_lineRest && now >= *m_lineRest)
            m_lineRest.reset();
        if (linePolled && fds[1].revents != 0)
            readLine();
        if (m_failed)
            return 1;

        now = Clock::now();
        endHeard(now);
        answer(now);
        if (m_foreignNext && now >= *m_foreignNext)
            foreignRound(now);
        writeDue();
        if (m_options.hangupAfter > 0 && m_answered >= m_options.hangupAfter &&
            m_outgoing.empty()) {
            m_log.note("hanging up after " + std::to_string(m_answered) + " requests");
            return 0;
        }

        if (!m_options.frozen && now >= nextDrift) {
            m_bus.drift();
            nextDrift = std::max(nextDrift + kDriftStep, now);
        }
    }
}

void Server::readLine()
{
    std::uint8_t buffer[512];
    const ssize_t n = read(m_line.fd, buffer, sizeof buffer);
    if (n > 0 && m_options.foreignMasterMs) {
        // Listening to another master, nothing should come from the line: what does is told.
        printLine(timestamp() + " RX " +
                  hexText(Bytes(buffer, buffer + static_cast<std::size_t>(n))) +
                  " (written to a line another master holds)");
        return;
    }
    if (n > 0) {
        const Clock::time_point now = Clock::now();
        echo(buffer, static_cast<std::size_t>(n));
        hear(Bytes(buffer, buffer + n), now);
        m_bus.feed(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)),
                   requestBaud(), now);
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (!m_options.device.empty()) {
        fail(n == 0 ? "the device hung up" : systemError("cannot read " + m_line.path));
        m_failed = true;
        return;
    }
    // A pseudo-terminal whose slave is closed: rest a while rather than spin on POLLHUP.
    m_lineRest = Clock::now() + std::chrono::milliseconds(100);
}

// With --echo: the client's bytes back to it at once, ahead of any reply.
void Server::echo(const std::uint8_t *bytes, std::size_t n)
{
    using Echo = qm560::sim::Options::Echo;
    if (m_options.echo == Echo::None || n == 0)
        return;
    Bytes back(bytes, bytes + n);
    if (m_options.echo == Echo::Corrupt)
        back.back() ^= 0xFF;
    if (m_options.usbLatencyMs > 0) {
        // Through the adapter's latency timer, as the replies go.
        const Clock::time_point now = Clock::now();
        const auto at = std::find_if(m_outgoing.begin(), m_outgoing.end(),
                                     [now](const Outgoing &o) { return o.at > now; });
        m_outgoing.insert(at, Outgoing{now, back, {}, replyBaud(), std::nullopt});
        return;
    }
    std::size_t done = 0;
    while (done < back.size()) {
        const ssize_t w = write(m_line.fd, back.data() + done, back.size() - done);
        if (w > 0)
            done += static_cast<std::size_t>(w);
        else if (w < 0 && errno == EINTR)
            continue;
        else
            break;
    }
}

void Server::hear(const Bytes &bytes, Clock::time_point now)
{
    if (!m_options.log || !m_options.logHeard)
        return;
    endHeard(now);
    m_heard.insert(m_heard.end(), bytes.begin(), bytes.end());
    m_heardLast = now;
}

void Server::endHeard(Clock::time_point now)
{
    if (m_heard.empty())
        return;
    const int baudRate = requestBaud();
    if (baudRate > 0 && now - m_heardLast < qm560::sim::frameSilence(baudRate, Clock::duration{}))
        return;
    m_log.note("heard " + hexText(m_heard));
    m_heard.clear();
}

// The speed the far end sends at. On a pseudo-terminal with --follow-baud that is what the
// client last set on its side, read as the bytes are; on a device, the device's own speed.
int Server::requestBaud() const
{
    if (!m_options.followBaud)
        return m_options.baudRate;
    if (!m_options.device.empty())
        return m_deviceBaud;
    termios t{};
    if (tcgetattr(m_line.heldSlave, &t) != 0)
        return 0;
    return baudRateOf(cfgetospeed(&t));
}

// The speed the far end receives at. A listener to another master may be at any speed: what
// it hears is as its UART makes it out.
int Server::replyBaud() const
{
    if (m_options.foreignMasterMs && m_options.device.empty()) {
        termios t{};
        if (tcgetattr(m_line.heldSlave, &t) != 0)
            return 0;
        return baudRateOf(cfgetispeed(&t));
    }
    if (!m_options.followBaud)
        return m_options.baudRate;
    if (!m_options.device.empty())
        return m_deviceBaud;
    termios t{};
    if (tcgetattr(m_line.heldSlave, &t) != 0)
        return 0;
    return baudRateOf(cfgetispeed(&t));
}

void Server::answer(Clock::time_point now)
{
    const std::vector<qm560::sim::Heard> heard = m_bus.take(now);
    const auto atSpeed = [this](int baudRate) {
        return m_options.followBaud ? " (heard at " + std::to_string(baudRate) + " baud)"
                                    : std::string();
    };
    for (const qm560::sim::Heard &at : heard) {
        if (!at.dropped.empty())
            m_log.note("dropped " + hexText(at.dropped) + atSpeed(at.baudRate));
        for (const qm560::sim::BusRequest &request : at.requests) {
            m_log.bytes("RX", request.request);
            ++m_answered;
            for (const qm560::sim::BusReply &reply : request.replies) {
                std::vector<qm560::sim::Piece> pieces = m_shaper.shape(
                    reply.bytes, reply.baudRate, m_bus.controller(reply.controller).address());
                if (pieces.empty()) {
                    m_log.note("reply left out");
                    if (reply.thenListenAt)
                        listenAt(reply.controller, *reply.thenListenAt);
                    continue;
                }
                Bytes sent;
                for (const auto &piece : pieces)
                    sent.insert(sent.end(), piece.bytes.begin(), piece.bytes.end());
                // Half duplex: a reply starts only once the one before it is out.
                const Clock::time_point base = std::max(now, m_lineFree);
                for (std::size_t i = 0; i < pieces.size(); ++i)
                    m_outgoing.push_back({base + pieces[i].at, pieces[i].bytes,
                                          i == 0 ? sent : Bytes{}, reply.baudRate, std::nullopt});
                if (reply.thenListenAt)
                    m_outgoing.back().thenListenAt = {reply.controller, *reply.thenListenAt};
                m_lineFree = base + pieces.back().at;
            }
        }
        for (const auto &[controller, baudRate] : at.moved)
            followed(controller, baudRate);
    }
    if (!heard.empty())
        logChanges();
}

// With --log: each change of what a controller holds, as it is made, so that a test reads the
// unit's state from the unit itself: "station 1 holds register 3 = 2500", "station 1 is now
// station 7".
void Server::logChanges()
{
    if (!m_options.log)
        return;
    for (std::size_t k = 0; k < m_bus.size(); ++k) {
        const qm560::sim::Controller &c = m_bus.controller(k);
        if (m_logged.size() <= k)
            m_logged.emplace_back(c.address(), c.words());
        auto &[address, words] = m_logged[k];
        if (c.address() != address)
            m_log.note("station " + std::to_string(address) + " is now station " +
                       std::to_string(c.address()));
        address = c.address();
        for (int r = qm560::kFirstParameter; r < qm560::kRegisterCount; ++r) {
            if (c.word(r) != words[r])
                m_log.note("station " + std::to_string(address) + " holds register " +
                           std::to_string(r) + " = " + std::to_string(c.word(r)));
            words[r] = c.word(r);
        }
    }
}

// With --follow-baud: the controller's new speed; a device is set to it once the echo is out.
void Server::listenAt(std::size_t controller, int baudRate)
{
    m_bus.listenAt(controller, baudRate);
    followed(controller, baudRate);
}

void Server::followed(std::size_t controller, int baudRate)
{
    m_log.note("station " + std::to_string(m_bus.controller(controller).address()) +
               " listens at " + std::to_string(baudRate) + " baud");
    if (m_options.device.empty() || baudRate == m_deviceBaud)
        return;
    tcdrain(m_line.fd);
    if (!makeRaw(m_line.fd, baudRate)) {
        fail(systemError("cannot set " + m_line.path + " to " + std::to_string(baudRate)));
        m_failed = true;
        return;
    }
    m_deviceBaud = baudRate;
}

Clock::time_point Server::burstAt(Clock::time_point at) const
{
    if (m_options.usbLatencyMs <= 0)
        return at;
    const Clock::duration period = std::chrono::milliseconds(m_options.usbLatencyMs);
    const auto since = std::max(at - m_started, Clock::duration{});
    return m_started + ((since + period - Clock::duration{1}) / period) * period;
}

// One request of the other master at the pace of the wire from `at`, and its reply after it:
// `at` moves on to when the master sends its next request.
void Server::sendForeign(Clock::time_point &at, const Bytes &request)
{
    const int baud = m_options.baudRate;
    const auto character = qm560::sim::characterTime(baud);
    at = std::max(at, m_lineFree);
    for (std::size_t i = 0; i < request.size(); ++i)
        m_outgoing.push_back({at + character * static_cast<long>(i + 1), Bytes{request[i]},
                              i == 0 ? request : Bytes{}, baud, std::nullopt});
    const Clock::time_point requestEnd = at + character * static_cast<long>(request.size());
    m_lineFree = requestEnd;
    // 3.5 characters of silence rounded up to whole milliseconds, and one more.
    const auto gap = std::chrono::ceil<std::chrono::milliseconds>(character * 7 / 2) +
                     std::chrono::milliseconds(1);
    // The controllers answer it as they would the tool; no controller hears a broadcast's
    // echo.
    std::optional<Bytes> reply;
    for (std::size_t k = 0; k < m_bus.size() && !reply; ++k)
        reply = m_bus.controller(k).handle(request);
    std::vector<qm560::sim::Piece> pieces;
    if (reply)
        pieces = m_shaper.shape(*reply, baud);
    if (pieces.empty()) {
        // The master waits its timeout for a reply that does not come.
        at = requestEnd + std::chrono::milliseconds(100);
        return;
    }
    Bytes sent;
    for (const auto &piece : pieces)
        sent.insert(sent.end(), piece.bytes.begin(), piece.bytes.end());
    for (std::size_t i = 0; i < pieces.size(); ++i)
        m_outgoing.push_back(
            {requestEnd + pieces[i].at, pieces[i].bytes, i == 0 ? sent : Bytes{}, baud, {}});
    m_lineFree = requestEnd + pieces.back().at;
    at = m_lineFree + gap;
}

// A round of the other master: a read of the thirteen registers of every station, and every
// fifth round a write of the first station's temperature upper limit, 28.00 and 30.00 by turns.
void Server::foreignRound(Clock::time_point now)
{
    constexpr std::uint16_t kTemperatureUpper = 0x0A03;
    Clock::time_point at = now;
    const Clock::time_point started = std::max(now, m_lineFree);
    ++m_foreignRounds;
    for (std::size_t k = 0; k < m_bus.size(); ++k) {
        const qm560::RequestFrame frame = qm560::makeFrame(
            m_bus.controller(k).address(), qm560::kReadHoldingRegisters, 0, qm560::kRegisterCount);
        sendForeign(at, Bytes(frame.begin(), frame.end()));
    }
    if (m_foreignRounds % 5 == 0 && m_bus.size() > 0) {
        const std::uint16_t word = (m_foreignRounds / 5) % 2 ? 2800 : 3000;
        const qm560::RequestFrame frame = qm560::makeFrame(
            m_bus.controller(0).address(), qm560::kWriteSingleRegister, kTemperatureUpper, word);
        sendForeign(at, Bytes(frame.begin(), frame.end()));
    }
    m_foreignNext = std::max(started + std::chrono::milliseconds(*m_options.foreignMasterMs), at);
}

void Server::writeDue()
{
    const Clock::time_point now = Clock::now();
    if (!m_outgoing.empty() && burstAt(m_outgoing.front().at) > now)
        return; // the adapter's latency timer has not run out yet
    Bytes chunk;
    std::vector<std::pair<std::size_t, int>> moves;
    const int farEnd = m_outgoing.empty() ? 0 : replyBaud();
    while (!m_outgoing.empty() && m_outgoing.front().at <= now) {
        Outgoing &next = m_outgoing.front();
        if (!next.logged.empty())
            m_log.bytes("TX", next.logged);
        if (next.baudRate == farEnd) {
            chunk.insert(chunk.end(), next.bytes.begin(), next.bytes.end());
        } else {
            // The far end at another speed hears the reply as its UART makes it out.
            if (!next.logged.empty())
                m_log.note("sent at " + std::to_string(next.baudRate) + " baud to a line at " +
                           std::to_string(farEnd));
            const Bytes heard = qm560::sim::uartHeard(next.bytes, next.baudRate, farEnd);
            chunk.insert(chunk.end(), heard.begin(), heard.end());
        }
        if (next.thenListenAt)
            moves.push_back(*next.thenListenAt);
        m_outgoing.pop_front();
    }
    std::size_t done = 0;
    while (done < chunk.size()) {
        const ssize_t n = write(m_line.fd, chunk.data() + done, chunk.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // Nobody reads the line and its queue is full: the rest is lost, as on a wire.
            m_log.note("line full, " + std::to_string(chunk.size() - done) + " bytes lost");
            break;
        }
    }
    for (const auto &[controller, baudRate] : moves)
        listenAt(controller, baudRate);
}

} // namespace

int main(int argc, char *argv[])
{
    fillStandardDescriptors();
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const qm560::sim::ParsedOptions parsed = qm560::sim::parseOptions(args);
    if (!parsed.error.empty()) {
        fail(parsed.error + " (see --help)");
        return 2;
    }
    const qm560::sim::Options &options = parsed.options;
    if (options.help) {
        std::fputs(qm560::sim::helpText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs("qm560-sim " QM560_VERSION "\n", stdout);
        return 0;
    }
    if (!installSignals()) {
        fail(systemError("cannot catch signals"));
        return 1;
    }

    const std::uint32_t seed = options.seed.value_or(std::random_device{}());
    if (!options.tcp.empty() || !options.modbusTcp.empty())
        return qm560::sim::serveNetwork(options, seed, g_signalPipe[0]);

    Line line;
    const bool opened = options.device.empty() ? openPseudoTerminal(options.baudRate, line)
                                               : openDevice(options.device, options.baudRate, line);
    if (!opened)
        return 1;
    if (!options.link.empty() && !makeLink(options.link, line.path))
        return 1;

    printLine(qm560::sim::readyLine(line.path));

    Server server(options, seed, line);
    const int status = server.run();

    if (!options.link.empty())
        removeLink(options.link, line.path);
    return status;
}
