#include "commission_ui/sharedline.h"

#include "ui/frmmain.h"

namespace qm560 {

SharedLine::SharedLine(frmMain &window, QObject *parent) : QObject(parent), m_window(window)
{
    m_clock.start();
    m_retry.setSingleShot(true);
    m_retry.setTimerType(Qt::PreciseTimer);
    connect(&m_retry, &QTimer::timeout, this, &SharedLine::tryLend);
    connect(&window, &frmMain::requestWritten, this, &SharedLine::windowRequest);
    connect(&window, &frmMain::blockReceived, this, &SharedLine::windowBlock);
}

SharedLine::~SharedLine()
{
    if (m_master) {
        m_master.reset();
        m_window.MSComm1().takeLineBack();
        m_window.setLineLent(false);
    }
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
    return m_window.MSComm1().baudRate();
}

void SharedLine::windowRequest(const QByteArray &bytes)
{
    m_windowRequest.assign(bytes.begin(), bytes.end());
    m_windowSentAt = m_clock.elapsed();
    m_windowReceived = 0;
    m_windowAwaiting = true;
}

void SharedLine::windowBlock(const QByteArray &bytes)
{
    m_windowLastBlock = m_clock.elapsed();
    m_windowReceived += bytes.size();
    if (m_windowReceived >= qsizetype(expectedReplyLength(m_windowRequest)))
        m_windowAwaiting = false;
}

bool SharedLine::windowSettled() const
{
    const qint64 now = m_clock.elapsed();
    // The line falls silent for 3.5 characters (at least 2 ms) after the last block.
    const qint64 quietMs = std::max<qint64>(2, (35'000 + baudRate() - 1) / std::max(baudRate(), 1));
    if (now - m_windowLastBlock < quietMs)
        return false;
    return !m_windowAwaiting || now - m_windowSentAt >= replyTimeoutMs(m_windowRequest, baudRate());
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
    if (!windowSettled()) {
        m_retry.start(2);
        return;
    }
    m_waitingToBorrow = false;
    Transport &line = m_window.MSComm1().lendLine();
    m_transport = &line;
    m_master = std::make_unique<Master>(line);
    m_master->setTrafficSink(this);
    const auto ready = std::exchange(m_ready, {});
    ready(*m_master, line);
}

void SharedLine::giveBack()
{
    if (!borrowed())
        return;
    m_retry.stop();
    m_waitingToBorrow = false;
    m_ready = {};
    m_master.reset();
    m_transport = nullptr;
    m_window.MSComm1().takeLineBack();
    m_window.setLineLent(false);
    emit borrowedChanged(false);
}

void SharedLine::record(TimeStamp time, const TrafficEvent &event)
{
    emit traffic(time, event);
}

} // namespace qm560
