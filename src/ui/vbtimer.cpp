#include "ui/vbtimer.h"

namespace qm560 {

VbTimer::VbTimer(QObject *parent) : QObject(parent)
{
    // Precise: the period stays on the setting and does not drift.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &VbTimer::Timer);
}

void VbTimer::setInterval(int ms)
{
    m_interval = ms;
    m_timer.stop();
    update();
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
    if (m_enabled && m_interval > 0) {
        if (!m_timer.isActive())
            m_timer.start(m_interval);
    } else {
        m_timer.stop();
    }
}

} // namespace qm560
