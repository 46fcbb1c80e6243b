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
}

void FrameHold::release()
{
    m_timer.stop();
    if (!m_held)
        return;
    m_held = false;
    if (m_due) {
        m_due = false;
        // The repaint held back, asked for again as Qt asks for it.
        QCoreApplication::postEvent(m_window, new QEvent(QEvent::UpdateRequest),
                                    Qt::LowEventPriority);
    }
}

bool FrameHold::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && m_held && event->type() == QEvent::UpdateRequest) {
        m_due = true;
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qm560
