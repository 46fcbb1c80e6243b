#include "monitor/trafficwatch.h"

#include "ui/frmmain.h"

namespace qm560 {

namespace {

std::span<const std::uint8_t> spanOf(const QByteArray &bytes)
{
    return {reinterpret_cast<const std::uint8_t *>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

} // namespace

TrafficWatch::TrafficWatch(frmMain &window, Clock clock, QObject *parent)
    : QObject(parent), m_window(window),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
    m_steady.start();
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &TrafficWatch::timeUp);
}

void TrafficWatch::setListening(bool on)
{
    if (on == listening())
        return;
    if (!on) {
        for (const QMetaObject::Connection &c : m_connections)
            disconnect(c);
        m_connections.clear();
        m_deadline.stop();
        m_judge.forgetRequest(); // what comes next belongs to no request seen
        return;
    }
    m_connections = {
        connect(&m_window, &frmMain::requestWritten, this, &TrafficWatch::requestWritten),
        connect(&m_window, &frmMain::blockReceived, this, &TrafficWatch::blockReceived),
        connect(&m_window, &frmMain::pollHeldBack, this, &TrafficWatch::pollHeldBack),
        connect(&m_window, &frmMain::networkBytes, this, &TrafficWatch::networkBytes),
        connect(&m_window.MSComm1().line(), &Transport::lineLost, this, &TrafficWatch::lineLost),
        connect(&m_window.MSComm1().line(), &Line::lineBack, this, &TrafficWatch::lineBack),
    };
}

void TrafficWatch::requestWritten(const QByteArray &bytes, RequestKind kind)
{
    for (const TrafficEvent &event :
         m_judge.requestWritten(spanOf(bytes), kind, m_window.CommRate(), steadyMs()))
        publish(event);
    armDeadline();
}

void TrafficWatch::blockReceived(const QByteArray &bytes)
{
    m_deadline.stop();
    publish(m_judge.blockReceived(spanOf(bytes)));
}

void TrafficWatch::pollHeldBack(qint32 receiveCount, qint32 pollCount)
{
    publish(m_judge.pollHeldBack(receiveCount, pollCount));
}

void TrafficWatch::networkBytes(const QByteArray &bytes, bool sent)
{
    TrafficEvent event;
    event.kind = sent ? TrafficEvent::Kind::NetworkSent : TrafficEvent::Kind::NetworkReceived;
    const std::span<const std::uint8_t> span = spanOf(bytes);
    event.bytes.assign(span.begin(), span.end());
    publish(event);
}

void TrafficWatch::lineLost()
{
    // Nothing answers the request waiting now: it is no line's fault of the controller.
    m_deadline.stop();
    m_judge.forgetRequest();
    TrafficEvent event;
    event.kind = TrafficEvent::Kind::LineLost;
    publish(event);
}

void TrafficWatch::lineBack(qint64 downMs)
{
    TrafficEvent event;
    event.kind = TrafficEvent::Kind::LineBack;
    event.downMs = downMs;
    publish(event);
}

void TrafficWatch::timeUp()
{
    if (const auto event = m_judge.timeUp(steadyMs()))
        publish(*event);
    else
        armDeadline(); // the timer came a little early
}

void TrafficWatch::armDeadline()
{
    if (const auto deadline = m_judge.deadline())
        m_deadline.start(static_cast<int>(std::max<std::int64_t>(*deadline - steadyMs(), 0)));
    else
        m_deadline.stop();
}

void TrafficWatch::publish(const TrafficEvent &event)
{
    const QDateTime now = m_clock();
    emit traffic(TimeStamp{now.toMSecsSinceEpoch(), now.offsetFromUtc()}, event);
}

} // namespace qm560
