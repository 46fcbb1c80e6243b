/*
 * Holds at most one pending send and runs it from the line's clear notification, asking to be
 * notified again whenever the line is still busy when that notification comes.
 */
#include "serial/requestturn.h"

#include <utility>

#include "link/line.h"

namespace qm560 {

RequestTurn::RequestTurn(Line &line, QObject *parent) : QObject(parent), m_line(line)
{
    connect(&m_line, &Line::clear, this, &RequestTurn::onClear);
}

bool RequestTurn::now(Source source, std::function<void()> send)
{
    if (m_running || (!m_waiting && m_line.clearToSend()))
        return true;
    if (m_waiting && source == Source::Timer)
        return false; // a tick behind a request already waiting
    m_waiting = std::move(send);
    m_line.notifyWhenClear();
    return false;
}

void RequestTurn::onClear()
{
    if (!m_waiting)
        return;
    if (!m_line.clearToSend()) {
        m_line.notifyWhenClear();
        return;
    }
    // Emptied before send runs, so a now() call made inside send finds nothing waiting and goes
    // straight through.
    const auto send = std::exchange(m_waiting, {});
    m_running = true;
    send();
    m_running = false;
}

} // namespace qm560
