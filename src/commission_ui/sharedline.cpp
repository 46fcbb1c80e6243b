/*
 * Lends the main window's serial line to one borrower at a time. borrow stops the window from
 * sending and stores the callback. tryLend, run at once and again on each clear signal, claims the
 * line, builds a Master on it that reports traffic here, and calls the callback. giveBack drops
 * the Master and releases the claim if one was taken.
 */
#include "commission_ui/sharedline.h"

#include "ui/frmmain.h"

namespace qm560 {

SharedLine::SharedLine(frmMain &window, QObject *parent) : QObject(parent), m_window(window)
{
    connect(&line(), &Line::clear, this, &SharedLine::tryLend);
}

SharedLine::~SharedLine()
{
    if (m_master) {
        m_master.reset();
        line().release();
        m_window.setLineLent(false);
    }
}

Line &SharedLine::line() const
{
    return m_window.MSComm1().line();
}

bool SharedLine::portOpen() const
{
    return m_window.MSComm1().portOpen();
}

int SharedLine::portNumber() const
{
    return m_window.CommNum();
}

qint32 SharedLine::baudRate() const
{
    return line().baudRate();
}

bool SharedLine::borrow(std::function<void(Master &, Transport &)> ready)
{
    if (borrowed() || !portOpen())
        return false;
    m_ready = std::move(ready);
    m_waitingToBorrow = true;
    // From here the window sends nothing more; its last request still has its reply.
    m_window.setLineLent(true);
    emit borrowedChanged(true);
    tryLend();
    return true;
}

void SharedLine::tryLend()
{
    if (!m_waitingToBorrow)
        return;
    // If the line is not clear or cannot be claimed, this waits for the next clear signal, which
    // reruns it through the constructor's connection.
    if (!line().clearToSend() || !line().claim()) {
        line().notifyWhenClear();
        return;
    }
    m_waitingToBorrow = false;
    Line &line = this->line();
    m_transport = &line;
    m_master = std::make_unique<Master>(line);
    m_master->setTrafficSink(this);
    // The callback is moved out first, so a giveBack from inside it cannot destroy the function
    // that is running.
    const auto ready = std::exchange(m_ready, {});
    ready(*m_master, line);
}

void SharedLine::giveBack()
{
    if (!borrowed())
        return;
    // Nothing was claimed while still waiting, so only an actual claim is released.
    const bool claimed = !m_waitingToBorrow;
    m_waitingToBorrow = false;
    m_ready = {};
    m_master.reset();
    m_transport = nullptr;
    if (claimed)
        line().release();
    m_window.setLineLent(false);
    emit borrowedChanged(false);
}

void SharedLine::record(TimeStamp time, const TrafficEvent &event)
{
    emit traffic(time, event);
}

} // namespace qm560
