#include "ui/vbtimer.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>

#include <sys/timerfd.h>
#include <unistd.h>

namespace qm560 {

namespace {

itimerspec every(int ms)
{
    const timespec period{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    return {period, period};
}

} // namespace

VbTimer::VbTimer(QObject *parent) : QObject(parent)
{
    m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        m_notifier->setEnabled(false);
        connect(m_notifier, &QSocketNotifier::activated, this, &VbTimer::expired);
    } else {
        // Precise: the period stays on the setting and does not drift.
        m_fallback.setTimerType(Qt::PreciseTimer);
        connect(&m_fallback, &QTimer::timeout, this, &VbTimer::expired);
    }
}

VbTimer::~VbTimer()
{
    if (m_fd >= 0) {
        delete m_notifier;
        ::close(m_fd);
    }
}

void VbTimer::setInterval(int ms)
{
    m_interval = ms;
    update(); // a new interval counts from now
}

void VbTimer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    update();
}

void VbTimer::update()
{
    if (ticking())
        start();
    else
        stop();
}

void VbTimer::start()
{
    if (m_fd < 0) {
        m_fallback.start(m_interval);
        return;
    }
    const itimerspec spec = every(m_interval);
    ::timerfd_settime(m_fd, 0, &spec, nullptr); // also forgets expirations not yet read
    m_notifier->setEnabled(true);
}

void VbTimer::stop()
{
    if (m_fd < 0) {
        m_fallback.stop();
        return;
    }
    const itimerspec off{};
    ::timerfd_settime(m_fd, 0, &off, nullptr);
    m_notifier->setEnabled(false);
}

void VbTimer::expired()
{
    if (m_fd >= 0) {
        std::uint64_t expirations = 0;
        if (::read(m_fd, &expirations, sizeof expirations) != sizeof expirations)
            return; // nothing due: stopped or restarted since the descriptor woke the loop
    }
    // Periods missed while the loop was busy give one tick, not a burst. A tick that falls
    // due while the handler of the last one still runs (a message box of its own) is
    // dropped, as a QTimer drops it.
    if (!ticking() || m_inTick)
        return;
    const QPointer<VbTimer> alive(this); // the handler may end the timer's owner
    m_inTick = true;
    emit Timer();
    if (alive)
        m_inTick = false;
}

} // namespace qm560
