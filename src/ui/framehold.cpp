#include "ui/framehold.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace qm560 {

FrameHold::FrameHold(QWidget *window, std::chrono::milliseconds longest)
    : QObject(window), m_window(window)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(longest);
    connect(&m_timer, &QTimer::timeout, this, &FrameHold::release);
    window->installEventFilter(this);
}

void FrameHold::hold()
{
    if (m_held)
        return;
    m_held = true;
    m_timer.start();
    emit started();
}

void FrameHold::release()
{
    m_timer.stop();
    if (!m_held)
        return;
    m_held = false;
    // The next repaint goes through even if the next request starts a new hold before it
    // comes, or polls sent back to back would never show: the one held back, asked for
    // again here as Qt asks for it, or the one Qt has asked for and not yet delivered.
    m_passNext = true;
    if (m_due) {
        m_due = false;
        QCoreApplication::postEvent(m_window, new QEvent(QEvent::UpdateRequest),
                                    Qt::LowEventPriority);
    }
    emit released();
}

bool FrameHold::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::UpdateRequest) {
        if (m_passNext) {
            m_passNext = false;
        } else if (m_held) {
            m_due = true;
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qm560
