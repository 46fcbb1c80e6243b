#include "link/arrivalwatch.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace qm560 {

ArrivalWatch::~ArrivalWatch()
{
    stop();
}

bool ArrivalWatch::start(int fd)
{
    stop();
    if (fd < 0)
        return false;
    m_control = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_control < 0)
        return false;
    m_fd = fd;
    {
        const std::lock_guard lock(m_mutex);
        m_armed = false;
        m_stopping = false;
        m_first.reset();
    }
    try {
        m_thread = std::thread(&ArrivalWatch::run, this);
    } catch (const std::system_error &) {
        ::close(std::exchange(m_control, -1));
        m_fd = -1;
        return false;
    }
    return true;
}

void ArrivalWatch::stop()
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_armed = false;
    }
    wake();
    m_thread.join();
    ::close(std::exchange(m_control, -1));
    m_fd = -1;
}

void ArrivalWatch::arm()
{
    {
        const std::lock_guard lock(m_mutex);
        ++m_arms;
        m_armed = true;
        m_first.reset();
    }
    wake();
}

std::optional<ArrivalWatch::Clock::time_point> ArrivalWatch::firstArrival() const
{
    const std::lock_guard lock(m_mutex);
    return m_first;
}

void ArrivalWatch::wake()
{
    if (m_control < 0)
        return;
    const std::uint64_t one = 1;
    // Fails only when the count is full, and then the thread is woken already.
    [[maybe_unused]] const ssize_t n = ::write(m_control, &one, sizeof one);
}

void ArrivalWatch::run()
{
    for (;;) {
        std::uint64_t arms = 0;
        bool watch = false;
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            arms = m_arms;
            watch = m_armed;
        }
        // The descriptor only while armed: once readable it stays so until the owner reads
        // it, and a hung-up line is reported whatever is asked.
        pollfd fds[2] = {{m_control, POLLIN, 0}, {m_fd, POLLIN, 0}};
        const int ready = ::poll(fds, watch ? 2 : 1, -1);
        const Clock::time_point now = Clock::now();
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return; // no wait possible: nothing more is noted, stop() still joins
        }
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_control, &count, sizeof count);
        }
        if (!watch || fds[1].revents == 0)
            continue;
        const std::lock_guard lock(m_mutex);
        // Armed again meanwhile: the bytes may be older than that write; look again.
        if (m_arms != arms)
            continue;
        // A line that hung up or failed is lost, not answered.
        if ((fds[1].revents & POLLIN) && !(fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)))
            m_first = now;
        m_armed = false; // readable, hung up or gone: nothing to wait for until the next arm
    }
}

} // namespace qm560
