/*
 * Emits tick at a fixed period. Where timerfd exists, a monotonic kernel timer wakes a socket
 * notifier on the event loop, and expired() drains it. Otherwise a precise QTimer emits tick
 * directly. Neither path ticks before start().
 */
#include "cli/ticker.h"

#include <QSocketNotifier>

#include <cstdint>

#if __has_include(<sys/timerfd.h>)
#define QM560_HAVE_TIMERFD 1
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace qm560 {

Ticker::Ticker(int intervalMs, QObject *parent) : QObject(parent), m_interval(intervalMs)
{
#ifdef QM560_HAVE_TIMERFD
    // Non-blocking, so that a read in expired() never stalls the event loop; when creation fails,
    // m_fd stays negative and the QTimer path is set up instead.
    m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        m_notifier->setEnabled(false);
        connect(m_notifier, &QSocketNotifier::activated, this, &Ticker::expired);
        return;
    }
#endif
    m_fallback.setTimerType(Qt::PreciseTimer);
    m_fallback.setInterval(m_interval);
    connect(&m_fallback, &QTimer::timeout, this, &Ticker::tick);
}

Ticker::~Ticker()
{
#ifdef QM560_HAVE_TIMERFD
    if (m_fd >= 0) {
        delete m_notifier;
        ::close(m_fd);
    }
#endif
}

void Ticker::start()
{
#ifdef QM560_HAVE_TIMERFD
    if (m_fd >= 0) {
        // The interval is split into seconds and nanoseconds: 1500 ms gives 1 s and 500000000 ns,
        // used for both the first expiry and the period.
        const timespec period{m_interval / 1000, static_cast<long>(m_interval % 1000) * 1000000L};
        const itimerspec spec{period, period};
        ::timerfd_settime(m_fd, 0, &spec, nullptr);
        m_notifier->setEnabled(true);
        return;
    }
#endif
    m_fallback.start();
}

void Ticker::expired()
{
#ifdef QM560_HAVE_TIMERFD
    // The read returns the count of periods passed and clears the descriptor's readiness; one tick
    // goes out whatever the count, and a failed or short read emits none.
    std::uint64_t expirations = 0;
    if (::read(m_fd, &expirations, sizeof expirations) != sizeof expirations)
        return;
#endif
    emit tick();
}

} // namespace qm560
