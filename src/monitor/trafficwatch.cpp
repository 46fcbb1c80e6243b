#include "monitor/trafficwatch.h"

#include "ui/frmmain.h"

namespace qm560 {

namespace {

std::span<const std::uint8_t> spanOf(const QByteArray &bytes)
{
    return {reinterpret_cast<const std::uint8_t *>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

// The window's poll is its one nine-byte frame (the eight of the request and a trailing
// byte); its other frames wait for the reply of a write or of the address requests.
RequestKind kindOf(const QByteArray &frame)
{
    return frame.size() == qsizetype(std::tuple_size_v<PollBytes>) ? RequestKind::Poll
                                                                   : RequestKind::AddressOrWrite;
}

} // namespace

TrafficWatch::TrafficWatch(frmMain &window, Clock clock, QObject *parent)
    : QObject(parent), m_window(window), m_line(window.MSComm1().line()),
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
        m_request.reset();
        m_block.clear();
        m_gatherUntil.reset();
        return;
    }
    // The window's own traffic: not what a reader that claimed the line sends and receives.
    m_connections = {
        connect(&m_line, &Line::chunkWritten, this,
                [this](const QByteArray &bytes) {
                    if (!m_line.claimed())
                        chunkWritten(bytes);
                }),
        connect(&m_line, &Line::chunkReceived, this,
                [this](const QByteArray &bytes) {
                    if (!m_line.claimed())
                        chunkReceived(bytes);
                }),
        connect(&m_line, &Line::echoDiffers, this,
                [this](const QByteArray &echo) {
                    if (!m_line.claimed())
                        echoDiffers(echo);
                }),
        connect(&m_line, &Transport::networkBytes, this,
                [this](const QByteArray &bytes, bool sent) {
                    if (!m_line.claimed())
                        networkBytes(bytes, sent);
                }),
        connect(&m_window, &frmMain::pollHeldBack, this, &TrafficWatch::pollHeldBack),
        connect(&m_line, &Transport::lineLost, this, &TrafficWatch::lineLost),
        connect(&m_line, &Line::lineBack, this, &TrafficWatch::lineBack),
    };
}

void TrafficWatch::chunkWritten(const QByteArray &bytes)
{
    if (!m_block.isEmpty())
        endBlock(); // whatever came before belongs to the request before
    m_request = requestOf(spanOf(bytes));
    requestWritten(bytes, kindOf(bytes));
    m_gatherUntil = m_judge.deadline(); // a broadcast has no reply to gather
}

void TrafficWatch::chunkReceived(const QByteArray &bytes)
{
    m_block += bytes;
    // Bytes with no reply to gather (noise after the verdict) are a block of their own at
    // once; a reply is one once it is whole by its own length or can never be.
    if (!m_gatherUntil || frameStatus(m_request ? &*m_request : nullptr, spanOf(m_block)).state !=
                              FrameState::NeedsMore)
        endBlock();
}

void TrafficWatch::endBlock()
{
    m_gatherUntil.reset();
    blockReceived(std::exchange(m_block, {}));
}

void TrafficWatch::requestWritten(const QByteArray &bytes, RequestKind kind)
{
    for (const TrafficEvent &event :
         m_judge.requestWritten(spanOf(bytes), kind, m_line.baudRate(), steadyMs()))
        publish(event);
    armDeadline();
}

void TrafficWatch::blockReceived(const QByteArray &bytes)
{
    m_deadline.stop();
    publish(m_judge.blockReceived(spanOf(bytes)));
}

void TrafficWatch::echoDiffers(const QByteArray &echo)
{
    // The request's verdict; what follows the echo is still gathered into a block.
    publish(m_judge.echoDiffers(spanOf(echo)));
    armDeadline();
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
    m_request.reset();
    m_block.clear();
    m_gatherUntil.reset();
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
    if (m_gatherUntil && steadyMs() >= *m_gatherUntil) {
        // What came by then is the reply, however short.
        if (!m_block.isEmpty()) {
            endBlock();
            return;
        }
        m_gatherUntil.reset();
    }
    if (const auto event = m_judge.timeUp(steadyMs()))
        publish(*event);
    else
        armDeadline(); // the timer came a little early
}

void TrafficWatch::armDeadline()
{
    if (const auto deadline = m_gatherUntil ? m_gatherUntil : m_judge.deadline())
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
