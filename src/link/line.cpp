/*
 * Builds a transport for a device name and wraps it in a Line that adds timing, echo removal and
 * reconnection. makeTransport picks a serial transport for a local name, or a network one by
 * address kind. Line holds that inner transport, forwards its signals, and swaps it when setDevice
 * crosses between serial and remote. Each write sets when the wire falls quiet and when a reply is
 * due. Received bytes pass through stripEcho into m_input, and checkClear emits clear once both
 * moments have passed. A lost serial line is looked for on a timer and reopened at the last rate.
 */
#include "link/line.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include "link/serialtransport.h"
#include "link/sockettransport.h"
#include "protocol/traffic.h"

namespace qm560 {

std::unique_ptr<Transport> makeTransport(const QString &device, QObject *parent)
{
    if (!isRemoteAddress(device))
        return std::make_unique<SerialTransport>(device, parent);
    // A malformed address still gets a network transport, whose open says it is no device.
    const RemoteAddress address = remoteAddress(device).value_or(RemoteAddress{});
    switch (address.kind) {
    case RemoteAddress::Kind::Rfc2217:
        return std::make_unique<Rfc2217Transport>(device, address, parent);
    case RemoteAddress::Kind::ModbusTcp:
        return std::make_unique<ModbusTcpTransport>(device, address, parent);
    case RemoteAddress::Kind::Tcp:
        // Plain TCP leaves the switch for the raw TCP transport below.
        break;
    }
    return std::make_unique<RawTcpTransport>(device, address, parent);
}

std::unique_ptr<Line> makeLine(const QString &device, QObject *parent)
{
    auto line = std::make_unique<Line>(parent);
    line->setDevice(device);
    return line;
}

// A serial transport from the start keeps m_inner non-null. The registration lets
// Clock::time_point travel in queued signals.
Line::Line(QObject *parent) : Transport(parent), m_inner(std::make_unique<SerialTransport>(this))
{
    qRegisterMetaType<Clock::time_point>();
    listenTo(*m_inner);
    m_clearTimer.setSingleShot(true);
    // A precise timer keeps the clear signal close to clearAt.
    m_clearTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_clearTimer, &QTimer::timeout, this, &Line::checkClear);
    m_replugLook.setInterval(kReplugLookMs);
    connect(&m_replugLook, &QTimer::timeout, this, &Line::lookForDevice);
}

Line::~Line()
{
    // Disconnected first, so that closing the inner transport calls back into nothing of a Line
    // being destroyed.
    m_inner->disconnect(this);
    m_inner->close();
}

bool Line::isRemote() const
{
    return isRemoteAddress(m_device);
}

void Line::setDevice(const QString &device)
{
    // A serial transport is reused for a serial name and closed only when the name changes. Any
    // switch to or from a remote address builds a new transport.
    if (auto *serial = qobject_cast<SerialTransport *>(m_inner.get());
        serial && !isRemoteAddress(device)) {
        if (serial->device() != device)
            close();
        serial->setDevice(device);
    } else {
        close();
        // Perhaps in the middle of one of its own signals: deleted later.
        m_inner->disconnect(this);
        m_inner.release()->deleteLater();
        m_inner = makeTransport(device, this);
        // The new transport takes over the arrival setting and the same forwarded signals.
        m_inner->setNoteArrivals(m_noteArrivals);
        listenTo(*m_inner);
    }
    if (std::exchange(m_device, device) != device)
        emit deviceChanged(device);
}

QSerialPort *Line::serialPort()
{
    auto *serial = qobject_cast<SerialTransport *>(m_inner.get());
    // Null for a network transport.
    return serial ? &serial->port() : nullptr;
}

void Line::listenTo(Transport &inner)
{
    connect(&inner, &Transport::bytesReceived, this, &Line::onReceived);
    connect(&inner, &Transport::lineLost, this, &Line::onLost);
    connect(&inner, &Transport::writeFailed, this, &Transport::writeFailed);
    connect(&inner, &Transport::opened, this, &Transport::opened);
    connect(&inner, &Transport::openFailed, this, &Transport::openFailed);
    connect(&inner, &Transport::networkBytes, this, &Transport::networkBytes);
}

void Line::onLost()
{
    m_input.clear();
    m_replyExpected = 0;
    // A device's own name, or a link to one; a pseudo-terminal's number is no device's name.
    const bool serial = qobject_cast<SerialTransport *>(m_inner.get()) != nullptr;
    // A pseudo-terminal such as /dev/pts/3 is never looked for again. Any other serial path is,
    // timed from the loss.
    if (serial && !QDir::cleanPath(m_device).startsWith(QLatin1String("/dev/pts/"))) {
        m_lostAt = Clock::now();
        m_replugLook.start();
    }
    emit lineLost();
}

void Line::lookForDevice()
{
    if (m_inner->isOpen()) { // opened meanwhile by whoever holds the line
        m_replugLook.stop();
        return;
    }
    // Through a link to whatever node it names now.
    if (!QFileInfo::exists(m_device))
        return;
    // State from before the loss is dropped, and the device reopens at the last rate.
    startFresh();
    if (!m_inner->open(LineSettings{m_baud}))
        return; // not yet ours (its permissions not set yet, say): the next look tries again
    m_replugLook.stop();
    // The time the line was down, in whole milliseconds: lost, then back 2500 ms later, gives
    // lineBack(2500).
    const auto down =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_lostAt);
    emit lineBack(down.count());
}

void Line::startFresh()
{
    m_input.clear();
    m_replyExpected = 0;
    m_quietFrom = {};
    m_found = Found::Unknown; // another adapter, perhaps
    m_written.clear();
    m_heard.clear();
}

bool Line::open(const LineSettings &settings)
{
    const bool changed = settings.baudRate != m_baud;
    m_baud = settings.baudRate;
    startFresh();
    const bool ok = m_inner->open(settings);
    // Opened by hand: nothing more to wait for. A failed open of the same device leaves the
    // watch as it was.
    if (ok)
        m_replugLook.stop();
    // rateChanged fires whether or not the open succeeded, whenever the rate differs from the
    // last.
    if (changed)
        emit rateChanged(m_baud);
    return ok;
}

void Line::close()
{
    m_replugLook.stop();
    m_inner->close();
    m_input.clear();
    m_replyExpected = 0;
    checkClear();
}

bool Line::setBaudRate(qint32 baudRate)
{
    // A zero or negative rate is refused without touching the line.
    if (baudRate <= 0)
        return false;
    // A closed line only records the rate for its next open. An open or opening one must take it
    // first.
    if ((m_inner->isOpen() || m_inner->isOpening()) && !m_inner->setBaudRate(baudRate))
        return false;
    if (std::exchange(m_baud, baudRate) != baudRate)
        emit rateChanged(baudRate);
    return true;
}

bool Line::write(const QByteArray &bytes)
{
    if (!m_inner->write(bytes))
        return false;
    const Clock::time_point now = Clock::now();
    // The bytes are on their way: the wire is busy until the last one is out.
    m_quietFrom = now + wireTime(bytes.size());
    const auto frame =
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                      static_cast<std::size_t>(bytes.size()));
    // A broadcast (station 0) has no reply.
    m_replyExpected = bytes.isEmpty() || frame[0] == 0 ? 0 : qint64(expectedReplyLength(frame));
    m_replyReceived = 0;
    // The frame is kept to match its echo, unless echo is off or known to be absent.
    m_written = m_echo == Echo::Off || m_found == Found::No ? QByteArray() : bytes;
    m_heard.clear();
    // The reply must be complete after the write's wire time, the reply's wire time, the allowance
    // and a round trip.
    m_replyDeadline = m_quietFrom + wireTime(m_replyExpected) +
                      std::chrono::milliseconds(m_allowanceMs + roundTripMs());
    emit chunkWritten(bytes, now);
    return true;
}

void Line::onReceived()
{
    const QByteArray raw = m_inner->readAll();
    if (raw.isEmpty())
        return;
    const Clock::time_point now = Clock::now();
    // Arriving bytes keep the wire busy at least until now, so the quiet time counts from the last
    // byte.
    m_quietFrom = std::max(m_quietFrom, now);
    const QByteArray chunk = stripEcho(raw);
    if (chunk.isEmpty()) {
        checkClear();
        return;
    }
    if (m_replyExpected > 0) {
        m_replyReceived += chunk.size();
        // Once as many bytes as expected have come, no reply is awaited, and clearAt falls back to
        // the quiet time.
        if (m_replyReceived >= m_replyExpected)
            m_replyExpected = 0;
    }
    m_input += chunk;
    emit chunkReceived(chunk, now);
    emit bytesReceived();
    checkClear();
}

QByteArray Line::readAll()
{
    return std::exchange(m_input, {});
}

void Line::discardInput()
{
    m_input.clear();
    m_inner->discardInput();
}

void Line::setNoteArrivals(bool on)
{
    m_noteArrivals = on;
    m_inner->setNoteArrivals(on);
}

std::optional<Transport::ArrivalClock::time_point> Line::firstArrival() const
{
    // A moment is given only where no echo is stripped. Otherwise the first bytes could be the
    // echo rather than the reply.
    if (m_echo == Echo::Off || (m_echo == Echo::Auto && m_found == Found::No))
        return m_inner->firstArrival();
    return std::nullopt;
}

void Line::setEcho(Echo echo)
{
    // A new setting starts detection afresh and drops any write still awaiting its echo.
    m_echo = echo;
    m_found = Found::Unknown;
    m_written.clear();
    m_heard.clear();
}

bool Line::echoing() const
{
    return m_echo == Echo::On || (m_echo == Echo::Auto && m_found == Found::Yes);
}

QByteArray Line::stripEcho(const QByteArray &chunk)
{
    if (m_written.isEmpty())
        return chunk;
    // Bytes gather until there are enough to compare with the written frame.
    m_heard += chunk;
    if (m_echo == Echo::Auto && m_found == Found::Unknown) {
        // Address, function and the first field: a read's reply has its byte count there.
        const qsizetype look = std::min<qsizetype>(m_written.size(), 6);
        if (m_heard.size() < look && m_written.startsWith(m_heard))
            return {}; // too little yet to tell
        // Only a read (function 3 or 4) confirms an echo by matching. A match for any other
        // function leaves detection unknown, and the bytes pass on as received.
        const bool read = m_written.size() > 1 && (m_written[1] == 0x03 || m_written[1] == 0x04);
        if (m_heard.left(look) != m_written.left(look))
            m_found = Found::No;
        else if (read)
            m_found = Found::Yes;
        if (m_found != Found::Yes) {
            m_written.clear();
            return std::exchange(m_heard, {});
        }
    }
    if (!echoing()) {
        m_written.clear();
        return std::exchange(m_heard, {});
    }
    if (m_heard.size() < m_written.size())
        return {}; // the echo is still coming
    const QByteArray echo = m_heard.left(m_written.size());
    const QByteArray written = std::exchange(m_written, {});
    // The bytes after the echo begin the reply: an 8-byte write and 12 bytes heard leave 4.
    const QByteArray rest = std::exchange(m_heard, {}).mid(written.size());
    // A differing echo is still removed, and reported.
    if (echo != written)
        emit echoDiffers(echo, written);
    return rest;
}

bool Line::claim()
{
    // A second claim fails until release.
    if (m_claimed)
        return false;
    m_claimed = true;
    emit claimedChanged(true);
    return true;
}

void Line::release()
{
    if (!m_claimed)
        return;
    m_claimed = false;
    // Unread input is dropped with the claim.
    discardInput();
    emit claimedChanged(false);
}

Line::Clock::duration Line::wireTime(qint64 bytes) const
{
    const qint64 rate = m_baud > 0 ? m_baud : 9600;
    return std::chrono::microseconds(bytes * 10 * 1'000'000 / rate);
}

Line::Clock::duration Line::quietTime() const
{
    const qint64 rate = m_baud > 0 ? m_baud : 9600;
    // 3.5 characters of 10 bits, at least 2 ms: 35 000 000 / 9600 gives 3645 µs, while the 303 µs
    // at 115200 baud gives way to 2 ms.
    return std::max<Clock::duration>(std::chrono::microseconds(35'000'000 / rate),
                                     std::chrono::milliseconds(2));
}

bool Line::replyDue() const
{
    // True only between a write awaiting a reply and its deadline, or until the whole reply has
    // come.
    return m_replyExpected > 0 && Clock::now() < m_replyDeadline;
}

Line::Clock::time_point Line::clearAt() const
{
    Clock::time_point at = m_quietFrom + quietTime();
    // While a reply is awaited, the line clears only after both the quiet time and the reply
    // deadline.
    if (m_replyExpected > 0)
        at = std::max(at, m_replyDeadline);
    return at;
}

bool Line::clearToSend() const
{
    if (!m_inner->isOpen())
        return true; // nothing on the wire to wait for
    return Clock::now() >= clearAt();
}

void Line::notifyWhenClear()
{
    m_clearWanted = true;
    if (!m_clearTimer.isActive())
        m_clearTimer.start(0);
}

void Line::checkClear()
{
    if (!m_clearWanted)
        return;
    if (clearToSend()) {
        m_clearTimer.stop();
        m_clearWanted = false;
        emit clear();
        return;
    }
    const auto left = clearAt() - Clock::now();
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    // Rounded up, so the timer never fires before clearAt, and capped at 60 s; a check that fires
    // early starts the timer again.
    m_clearTimer.start(static_cast<int>(std::clamp<qint64>(ms, 0, 60'000)));
}

} // namespace qm560
