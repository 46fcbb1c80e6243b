/*
 * Runs a simulated controller on a pseudo-terminal in a forked process, recording when each
 * request arrived and when its reply finished. start() maps anonymous shared memory and constructs
 * Shared in it, opens the master, holds a raw slave open, then forks. The child runs serve() until
 * the pipe's write end is closed; the parent keeps that end. serve() fills records[n] and then
 * release-stores n + 1 into count; count() acquire-loads it, so every record below count is
 * complete when read. The mapping lasts until the destructor, so records stay readable after
 * stop().
 */
#include "farend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "measure.h"
#include "sim/controller.h"
#include "sim/framer.h"
#include "sim/line.h"

namespace qm560::bench {

namespace {

using Clock = sim::Framer::Clock;

// Sleeps to an absolute CLOCK_MONOTONIC time built from the time point's count since its clock's
// epoch, so it holds only when Clock counts from that epoch. Retrying on EINTR keeps a signal from
// cutting a reply's pacing short.
void sleepUntil(Clock::time_point at)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch());
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns.count() / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(ns.count() % 1'000'000'000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// The master is non-blocking, so EAGAIN and EINTR just try again at once, and so does a write of
// 0. Any other error drops the rest of the bytes without a word.
void writeAll(int fd, const std::uint8_t *data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR && errno != EAGAIN)
            return;
    }
}

// The values of the n-th reply when they change with every request: a saw tooth inside the
// display's range, long enough that neighbours always differ.
long freshTemperature(std::uint32_t n)
{
    // n = 0 gives 2000, n = 3999 gives 5999, and n = 4000 starts again at 2000.
    return 2000 + static_cast<long>(n % 4000);
}
long freshHumidity(std::uint32_t n)
{
    return 3000 + static_cast<long>(n % 4000);
}

// One poll(2) loop, as qm560-sim's: read, frame, answer, write at the line's pace.
[[noreturn]] void serve(int master, int control, std::atomic<std::uint32_t> &count,
                        FarEndRecord *records, const FarEndOptions &options)
{
    // The silence qm560-sim uses on a pseudo-terminal.
    sim::Framer framer(sim::frameSilence(options.baudRate, std::chrono::milliseconds(5)));
    sim::ControllerSettings settings;
    settings.baudRate = static_cast<std::uint16_t>(options.baudRate);
    sim::Controller controller(settings);
    sim::LineSettings line;
    line.baudRate = options.baudRate;
    line.wire = options.wire;
    line.turnaround = options.turnaround;
    sim::LineShaper shaper(line);

    std::uint32_t n = 0;
    for (;;) {
        // -1 blocks until a byte or the control pipe wakes poll. A framer deadline instead gives
        // the milliseconds left, rounded up and never below 0; spin forces 0.
        int timeout = -1;
        if (const auto deadline = framer.deadline()) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            timeout = static_cast<int>(std::max<long long>(left.count(), 0));
        }
        if (options.spin)
            timeout = 0;
        pollfd fds[2] = {{master, POLLIN, 0}, {control, POLLIN, 0}};
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR)
            std::_Exit(1);
        // Any event on the control pipe, including the hang-up that stop() causes by closing it,
        // ends the process with 0.
        if (fds[1].revents != 0)
            std::_Exit(0);
        // Taken once per pass and used for every request that this read completes.
        const std::int64_t readAt = nowNs();
        if (fds[0].revents & POLLIN) {
            std::uint8_t buffer[512];
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got > 0)
                framer.feed({buffer, static_cast<std::size_t>(got)}, Clock::now());
        }
        for (const sim::Bytes &request : framer.take(Clock::now())) {
            // Once the records are full the process exits, and count stays at kCapacity.
            if (n >= FarEnd::kCapacity)
                std::_Exit(0);
            FarEndRecord &r = records[n];
            r.requestNs = readAt;
            // The sensor is set before it is read into the record, so the record holds the values
            // this reply carries.
            if (options.freshValues)
                controller.setSensor(freshTemperature(n), freshHumidity(n));
            r.temperature = static_cast<std::int32_t>(controller.sensorTemperature());
            r.humidity = static_cast<std::int32_t>(controller.sensorHumidity());
            // A request with no reply keeps replyDoneNs at 0.
            if (const auto reply = controller.handle(request)) {
                const Clock::time_point base = Clock::now();
                for (const sim::Piece &piece : shaper.shape(*reply)) {
                    if (piece.at.count() > 0)
                        sleepUntil(base + piece.at);
                    writeAll(master, piece.bytes.data(), piece.bytes.size());
                }
                r.replyDoneNs = nowNs();
            }
            framer.takeDropped();
            // Stored only after the record is written, which is what makes count() a safe bound
            // for record().
            count.store(++n, std::memory_order_release);
        }
    }
}

} // namespace

// Shared was built with placement new, so its destructor is called by hand before the memory is
// unmapped.
FarEnd::~FarEnd()
{
    stop();
    if (m_shared) {
        m_shared->~Shared();
        ::munmap(m_shared, sizeof(Shared));
    }
}

bool FarEnd::start(const FarEndOptions &options)
{
    void *memory =
        ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return false;
    m_shared = new (memory) Shared;

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    // Any failure returns false with no process started. count() then reads 0, but path() may
    // already hold a name.
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return false;
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0)
        return false;
    m_path = name;
    // The far end holds a slave open, as qm560-sim does: the line's settings then survive
    // the client's open and close, and the master never reads a hang-up.
    const int heldSlave = ::open(name, O_RDWR | O_NOCTTY);
    termios t{};
    if (heldSlave < 0 || ::tcgetattr(heldSlave, &t) != 0)
        return false;
    ::cfmakeraw(&t);
    // Raw mode with CLOCAL and CREAD, set on the held slave, so the client's open finds a raw line
    // that ignores modem control.
    t.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(heldSlave, TCSANOW, &t);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return false;
    // Flushes stdio so the child inherits no buffered output.
    std::fflush(nullptr);
    m_pid = ::fork();
    if (m_pid < 0)
        return false;
    // serve() never returns, so the child never reaches the parent's code below.
    if (m_pid == 0) {
        ::close(pipeFds[1]);
        serve(master, pipeFds[0], m_shared->count, m_shared->records, options);
    }
    ::close(pipeFds[0]);
    ::close(master);
    ::close(heldSlave);
    // Close-on-exec keeps later child processes from inheriting this end; otherwise the far end
    // would not see it close when stop() runs.
    m_control = pipeFds[1];
    ::fcntl(m_control, F_SETFD, FD_CLOEXEC);
    return true;
}

// Safe to call twice; the destructor calls it after any explicit stop().
void FarEnd::stop()
{
    if (m_control >= 0) {
        ::close(m_control);
        m_control = -1;
    }
    if (m_pid > 0) {
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
}

std::size_t FarEnd::count() const
{
    // Reads 0 before start() and when the mapping failed.
    return m_shared ? m_shared->count.load(std::memory_order_acquire) : 0;
}

const FarEndRecord &FarEnd::record(std::size_t i) const
{
    // No bounds check: i must be below count().
    return m_shared->records[i];
}

} // namespace qm560::bench
