#include "ui/polltimer.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cstdint>

#if __has_include(<sys/timerfd.h>)
#define QM560_HAVE_TIMERFD 1
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace qm560 {

#ifdef QM560_HAVE_TIMERFD
namespace {

itimerspec every(int ms)
{
    const timespec period{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    return {period, period};
}

} // namespace
#endif

PollTimer::PollTimer(QObject *parent) : QObject(parent)
{
#ifdef QM560_HAVE_TIMERFD
    m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        m_notifier->setEnabled(false);
        connect(m_notifier, &QSocketNotifier::activated, this, &PollTimer::expired);
        return;
    }
#endif
    // Precise: the period stays on the setting and does not drift.
    m_fallback.setTimerType(Qt::PreciseTimer);
    connect(&m_fallback, &QTimer::timeout, this, &PollTimer::expired);
}

PollTimer::~PollTimer()
{
#ifdef QM560_HAVE_TIMERFD
    if (m_fd >= 0) {
        delete m_notifier;
        ::close(m_fd);
    }
#endif
}

void PollTimer::setInterval(int ms)
{
    m_interval = ms;
    update(); // a new interval counts from now
}

void PollTimer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    update();
}

void PollTimer::update()
{
    if (ticking())
        start();
    else
        stop();
}

void PollTimer::start()
{
#ifdef QM560_HAVE_TIMERFD
    if (m_fd >= 0) {
        const itimerspec spec = every(m_interval);
        ::timerfd_settime(m_fd, 0, &spec, nullptr); // also forgets expirations not yet read
        m_notifier->setEnabled(true);
        return;
    }
#endif
    m_fallback.start(m_interval);
}

void PollTimer::stop()
{
#ifdef QM560_HAVE_TIMERFD
    if (m_fd >= 0) {
        const itimerspec off{};
        ::timerfd_settime(m_fd, 0, &off, nullptr);
        m_notifier->setEnabled(false);
        return;
    }
#endif
    m_fallback.stop();
}

void PollTimer::expired()
{
#ifdef QM560_HAVE_TIMERFD
    if (m_fd >= 0) {
        std::uint64_t expirations = 0;
        if (::read(m_fd, &expirations, sizeof expirations) != sizeof expirations)
            return; // nothing due: stopped or restarted since the descriptor woke the loop
    }
#endif
    // Periods missed while the loop was busy give one tick, not a burst. A tick that falls
    // due while the handler of the last one still runs (a message box of its own) is
    // dropped, as a QTimer drops it.
    if (!ticking() || m_inTick)
        return;
    const QPointer<PollTimer> alive(this); // the handler may end the timer's owner
    m_inTick = true;
    emit Timer();
    if (alive)
        m_inTick = false;
}

} // namespace qm560
