/*
 * Carries a serial line over the network. remoteAddress() reads a tcp, rfc2217 or modbus-tcp
 * address, and SocketTransport moves through Closed, Connecting, Starting and Open. Once
 * connected, it reads and writes a duplicated descriptor of its own rather than QTcpSocket. Each
 * protocol supplies the session's start, decoding, sending, the change of rate and the reset at
 * its end. Received data goes through deliver() into m_input, which readAll() hands over and
 * empties. Rfc2217Transport opens once the server has acknowledged the port settings it sent.
 * ModbusTcpTransport wraps each RTU request in MBAP and passes on only the answer to the last one.
 */
#include "link/sockettransport.h"

#include <QRegularExpression>
#include <QSignalBlocker>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "protocol/mbap.h"

namespace qm560 {

namespace {

constexpr quint16 kModbusTcpPort = 502;

// A view of the QByteArray's own bytes, with nothing copied: it is valid only while that array
// lives unchanged.
std::span<const std::uint8_t> asSpan(const QByteArray &bytes)
{
    return {reinterpret_cast<const std::uint8_t *>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

// Copies any container that has data() and size() into a new QByteArray.
template <typename Bytes> QByteArray toBytes(const Bytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

} // namespace

bool isRemoteAddress(const QString &device)
{
    static const QRegularExpression scheme(QStringLiteral("^(tcp|rfc2217|modbus-tcp)://"),
                                           QRegularExpression::CaseInsensitiveOption);
    return scheme.match(device).hasMatch();
}

std::optional<RemoteAddress> remoteAddress(const QString &device)
{
    static const QRegularExpression form(
        QStringLiteral("^(tcp|rfc2217|modbus-tcp)://(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9._-]+)"
                       "(?::([0-9]{1,5}))?/?$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(device);
    if (!m.hasMatch())
        return std::nullopt;
    RemoteAddress address;
    const QString scheme = m.captured(1).toLower();
    address.kind = scheme == QLatin1String("tcp")       ? RemoteAddress::Kind::Tcp
                   : scheme == QLatin1String("rfc2217") ? RemoteAddress::Kind::Rfc2217
                                                        : RemoteAddress::Kind::ModbusTcp;
    address.host = m.captured(2);
    // The brackets are taken off, so that the socket is given the bare address.
    if (address.host.startsWith(QLatin1Char('[')))
        address.host = address.host.mid(1, address.host.size() - 2);
    if (m.captured(3).isEmpty()) {
        // Only MODBUS TCP has a port of its own; a device server's port is its choice.
        if (address.kind != RemoteAddress::Kind::ModbusTcp)
            return std::nullopt;
        address.port = kModbusTcpPort;
    } else {
        // Five digits reach 99999, so the range is checked here; port 0 is refused too.
        const int port = m.captured(3).toInt();
        if (port < 1 || port > 65535)
            return std::nullopt;
        address.port = static_cast<quint16>(port);
    }
    return address;
}

// ---- SocketTransport ----

SocketTransport::SocketTransport(const QString &device, RemoteAddress address, QObject *parent)
    : Transport(parent), m_device(device), m_address(std::move(address)), m_socket(this)
{
    // The timer runs from open() until started() or failOpen() stops it, so it bounds the
    // session's start as well as the connect.
    m_openTimer.setSingleShot(true);
    // A coarse timer may fire 5 % early: the connection is given its whole time.
    m_openTimer.setTimerType(Qt::PreciseTimer);
    m_openTimer.setInterval(kOpenTimeoutMs);
    connect(&m_openTimer, &QTimer::timeout, this, &SocketTransport::onOpenTimeout);
    connect(&m_socket, &QTcpSocket::connected, this, &SocketTransport::onConnected);
    connect(&m_socket, &QTcpSocket::readyRead, this, &SocketTransport::onReadyRead);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &SocketTransport::onError);
    connect(&m_socket, &QTcpSocket::disconnected, this, &SocketTransport::onDisconnected);
    // The connect is timed from the moment the name is resolved: the round trip of SYN and
    // SYN-ACK, not the name server's.
    connect(&m_socket, &QTcpSocket::hostFound, this, [this] { m_connectClock.start(); });
}

SocketTransport::~SocketTransport()
{
    // Disconnected first, so that the abort raises nothing into an object being destroyed.
    m_socket.disconnect(this);
    m_socket.abort();
    // The notifier goes before its descriptor is closed.
    m_readable.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SocketTransport::open(const LineSettings &settings)
{
    if (m_state != State::Closed)
        return false; // already open, or opening
    m_settings = settings;
    // Whatever a previous connection left behind is not carried into this one.
    m_lostReason.clear();
    m_input.clear();
    // Fails at once without openFailed(); the caller reads the reason from openFailure().
    if (m_address.host.isEmpty()) {
        m_openFailure = {OpenFailure::Reason::Missing, m_device, {}, {}};
        return false;
    }
    m_openFailure = {};
    m_state = State::Connecting;
    m_roundTripMs = 0;
    m_connectClock.start();
    m_openTimer.start();
    // True means only that the open has begun; its outcome comes later as opened() or
    // openFailed().
    m_socket.connectToHost(m_address.host, m_address.port);
    return true;
}

void SocketTransport::close()
{
    if (m_state == State::Closed)
        return;
    // Closed is set before the abort, so any signal the abort raises finds Closed and is ignored
    // by onError() and onDisconnected().
    m_state = State::Closed;
    m_openTimer.stop();
    sessionEnded();
    m_socket.abort();
    releaseDescriptor();
    m_input.clear();
}

bool SocketTransport::setBaudRate(qint32 baudRate)
{
    if (baudRate <= 0)
        return false;
    // The rate is stored even while closed, and the next session's start sends it; only a change
    // made while Open is sent at once.
    const bool changed = baudRate != m_settings.baudRate;
    m_settings.baudRate = baudRate;
    if (changed && m_state == State::Open)
        baudRateChanged();
    return true;
}

bool SocketTransport::write(const QByteArray &bytes)
{
    if (m_state != State::Open)
        return false;
    sendData(bytes);
    // The state is read again after sending, so a write during which the transport closed reports
    // false.
    return m_state == State::Open;
}

QByteArray SocketTransport::readAll()
{
    // The swap hands over all that is buffered and leaves m_input empty, without copying.
    QByteArray taken;
    taken.swap(m_input);
    return taken;
}

void SocketTransport::send(const QByteArray &bytes)
{
    if (m_fd < 0)
        return;
    // Loops until every byte is taken. The descriptor is non-blocking, so a full send queue gives
    // an error here instead of stalling the event loop. MSG_NOSIGNAL keeps a closed peer from
    // raising SIGPIPE. With no descriptor (before the connect or after a close), the bytes are
    // dropped without a word.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.constData() + done,
                                 static_cast<std::size_t>(bytes.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A request is a few bytes: a full send queue means the far end reads nothing. A
            // connection gone is reported by the read side.
            if (m_state == State::Open)
                emit writeFailed();
            // While Starting, a failed send raises nothing; the open timer or the read side ends
            // the attempt.
            return;
        }
    }
}

// Signals are blocked while QTcpSocket is aborted, so its disconnected and error signals never
// reach this object. From here on, all I/O goes through m_fd.
void SocketTransport::takeDescriptor()
{
    // The descriptor outlives the socket's own close: the connection stays up.
    m_fd = ::fcntl(static_cast<int>(m_socket.socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    {
        const QSignalBlocker quiet(m_socket);
        m_socket.abort();
    }
    // If the duplicate failed, the socket is already aborted; onConnected() sees m_fd < 0 and
    // fails the open.
    if (m_fd < 0)
        return;
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    const int on = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    m_readable = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_readable.get(), &QSocketNotifier::activated, this, &SocketTransport::onReadable);
}

void SocketTransport::releaseDescriptor()
{
    if (m_readable) {
        // Perhaps in the middle of its own signal: deleted later, heard no more.
        m_readable->setEnabled(false);
        m_readable->disconnect(this);
        m_readable.release()->deleteLater();
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void SocketTransport::onReadable()
{
    // Reads until a short read or EAGAIN, then hands everything over in one call. For example,
    // 5000 bytes waiting give a full 4096, then a short 904, then one received() call with all
    // 5000.
    char buffer[4096];
    QByteArray bytes;
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            bytes.append(buffer, n);
            if (static_cast<std::size_t>(n) < sizeof buffer)
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // The far end closed the connection, or it broke.
        if (!bytes.isEmpty())
            received(bytes);
        // Open ends as lineLost(), Starting as openFailed(); n == 0 is the peer's orderly close,
        // anything else an errno.
        if (m_state == State::Open)
            drop();
        else if (m_state == State::Starting)
            failOpen(OpenFailure::Reason::Other,
                     n == 0 ? QStringLiteral("the server closed the connection")
                            : QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // Bytes read in any other state are dropped.
    if (!bytes.isEmpty() && (m_state == State::Starting || m_state == State::Open))
        received(bytes);
}

// Only while Open: data decoded during the session's start is discarded, not buffered.
void SocketTransport::deliver(const QByteArray &data)
{
    if (m_state != State::Open || data.isEmpty())
        return;
    m_input += data;
    emit bytesReceived();
}

// Only the first call while Starting counts; any later call does nothing.
void SocketTransport::started()
{
    if (m_state != State::Starting)
        return;
    m_openTimer.stop();
    m_state = State::Open;
    emit opened();
}

// While Starting the refusal becomes openFailed(); while Open the reason is kept in m_lostReason
// and the line is dropped; otherwise nothing happens.
void SocketTransport::refuseSession(const QString &why)
{
    if (m_state == State::Starting) {
        failOpen(OpenFailure::Reason::Other, why);
    } else if (m_state == State::Open) {
        m_lostReason = why;
        drop();
    }
}

void SocketTransport::onConnected()
{
    if (m_state != State::Connecting)
        return;
    // Rounded up to whole milliseconds: 1,200,000 ns gives 2, and 1 ns gives 1.
    m_roundTripMs = static_cast<int>((m_connectClock.nsecsElapsed() + 999'999) / 1'000'000);
    // Requests are small and each waits for its reply: no Nagle delay (set in takeDescriptor).
    takeDescriptor();
    if (m_fd < 0) {
        failOpen(OpenFailure::Reason::Other, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // Starting is set before the session begins, so replies read from now on go to received().
    m_state = State::Starting;
    startSession();
}

void SocketTransport::onReadyRead()
{
    const QByteArray bytes = m_socket.readAll();
    if (m_state == State::Starting || m_state == State::Open)
        received(bytes);
}

void SocketTransport::onError(QAbstractSocket::SocketError error)
{
    if (m_state == State::Connecting || m_state == State::Starting) {
        switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            failOpen(OpenFailure::Reason::Refused);
            return;
        case QAbstractSocket::HostNotFoundError:
            failOpen(OpenFailure::Reason::NoSuchHost);
            return;
        case QAbstractSocket::NetworkError:
            failOpen(OpenFailure::Reason::Unreachable);
            return;
        case QAbstractSocket::SocketTimeoutError:
            failOpen(OpenFailure::Reason::TimedOut);
            return;
        default:
            failOpen(OpenFailure::Reason::Other, m_socket.errorString());
            return;
        }
    }
    // While Open, only an error that left the socket unconnected ends the line.
    if (m_state == State::Open && m_socket.state() != QAbstractSocket::ConnectedState)
        drop();
}

void SocketTransport::onDisconnected()
{
    if (m_state == State::Open)
        drop();
    else if (m_state == State::Starting)
        failOpen(OpenFailure::Reason::Other, m_socket.errorString());
}

void SocketTransport::onOpenTimeout()
{
    if (isOpening())
        failOpen(OpenFailure::Reason::TimedOut);
}

// The state goes to Closed and the connection is torn down before openFailed() is raised once;
// m_input is left for the next open() to clear.
void SocketTransport::failOpen(OpenFailure::Reason reason, const QString &system)
{
    m_openFailure = {reason, m_device, {}, system};
    m_state = State::Closed;
    m_openTimer.stop();
    sessionEnded();
    m_socket.abort();
    releaseDescriptor();
    emit openFailed();
}

void SocketTransport::drop()
{
    // Reported once: the line is closed before anyone hears of it.
    m_state = State::Closed;
    sessionEnded();
    m_socket.abort();
    releaseDescriptor();
    m_input.clear();
    emit lineLost();
}

// ---- Rfc2217Transport ----

namespace {

using namespace telnet;

// What the session sets on the server's port and waits to hear back.
constexpr std::uint8_t kAwaited[]{kSetBaudRate, kSetDataSize, kSetParity, kSetStopSize};

// Options this end agrees to perform when the server sends DO: binary, suppress-go-ahead and the
// COM port option.
bool weOffer(std::uint8_t option)
{
    return option == kBinary || option == kSuppressGoAhead || option == kComPortOption;
}

// Options the server may perform when it sends WILL; the COM port option is not among them.
bool weAccept(std::uint8_t option)
{
    return option == kBinary || option == kSuppressGoAhead;
}

} // namespace

void Rfc2217Transport::startSession()
{
    // Each session starts from an empty decoder and empty records. m_told marks each option this
    // end has sent WILL or WONT for, m_asked each one it has sent DO or DONT for, and
    // m_acknowledged each setting the server has confirmed.
    m_decoder = {};
    m_acknowledged.reset();
    m_told.reset();
    m_asked.reset();
    for (const std::uint8_t option : {kBinary, kSuppressGoAhead, kComPortOption})
        m_told.set(option);
    for (const std::uint8_t option : {kBinary, kSuppressGoAhead})
        m_asked.set(option);
    QByteArray hello;
    hello += toBytes(telnetCommand(kWill, kBinary));
    hello += toBytes(telnetCommand(kDo, kBinary));
    hello += toBytes(telnetCommand(kWill, kSuppressGoAhead));
    hello += toBytes(telnetCommand(kDo, kSuppressGoAhead));
    hello += toBytes(telnetCommand(kWill, kComPortOption));
    hello += toBytes(comPortSetBaudRate(static_cast<std::uint32_t>(baudRate())));
    hello += toBytes(comPortSetByte(kSetDataSize, 8));
    hello += toBytes(comPortSetByte(kSetParity, kParityNone));
    hello += toBytes(comPortSetByte(kSetStopSize, kOneStopBit));
    // No flow control; not waited for (not every server answers the controls).
    hello += toBytes(comPortSetByte(kSetControl, 1));
    // Sent while Starting; opened() waits until all of kAwaited is acknowledged.
    send(hello);
}

void Rfc2217Transport::received(const QByteArray &bytes)
{
    const TelnetDecoder::Output out = m_decoder.feed(asSpan(bytes));
    if (out.overrun) {
        refuseSession(QStringLiteral("RFC 2217: a subnegotiation of more than %1 bytes")
                          .arg(TelnetDecoder::kMaxSubnegotiation));
        return;
    }
    for (const TelnetDecoder::Event &event : out.events) {
        if (event.kind == TelnetDecoder::Event::Kind::Negotiation)
            negotiate(event.verb, event.option);
        else if (event.kind == TelnetDecoder::Event::Kind::Subnegotiation &&
                 event.option == kComPortOption)
            answered(event.payload);
        // After a refusal, the rest of the chunk, data included, is discarded.
        if (!isOpen() && !isOpening())
            return; // the session was refused
    }
    // Data is delivered after the chunk's events. When the last acknowledgement and data come in
    // one chunk, started() has already made the state Open, so the data is kept.
    deliver(toBytes(out.data));
}

void Rfc2217Transport::negotiate(std::uint8_t verb, std::uint8_t option)
{
    // Each option is answered at most once each way, so that no two ends loop.
    if (verb == kDo || verb == kDont) {
        if (verb == kDont && option == kComPortOption) {
            refuseSession(QStringLiteral("RFC 2217 refused by the server"));
            return;
        }
        // For example, DO BINARY after the hello gets no reply, since WILL BINARY was already
        // sent; an unlisted DO gets one WONT and is then remembered.
        if (m_told.test(option))
            return;
        m_told.set(option);
        send(toBytes(telnetCommand(verb == kDo && weOffer(option) ? kWill : kWont, option)));
    } else {
        // WILL or WONT: the server's side of the option, answered with DO only for what weAccept()
        // allows.
        if (m_asked.test(option))
            return;
        m_asked.set(option);
        send(toBytes(telnetCommand(verb == kWill && weAccept(option) ? kDo : kDont, option)));
    }
}

void Rfc2217Transport::answered(const std::vector<std::uint8_t> &payload)
{
    // Notifications (line state, modem state) and answers to other commands change nothing.
    if (payload.empty() || payload[0] <= kServerOffset)
        return;
    // A server's answer carries the command's own code plus kServerOffset. Once all four codes in
    // kAwaited are set, started() is called; further answers call it again, and it ignores them.
    m_acknowledged.set(payload[0] - kServerOffset);
    for (const std::uint8_t command : kAwaited) {
        if (!m_acknowledged.test(command))
            return;
    }
    started();
}

void Rfc2217Transport::sendData(const QByteArray &bytes)
{
    // Escaped so that data bytes equal to the telnet command byte are not taken as commands.
    send(toBytes(telnetEscape(asSpan(bytes))));
}

void Rfc2217Transport::baudRateChanged()
{
    // Reached only while Open, and not waited for.
    send(toBytes(comPortSetBaudRate(static_cast<std::uint32_t>(baudRate()))));
}

void Rfc2217Transport::sessionEnded()
{
    m_decoder = {};
}

// ---- ModbusTcpTransport ----

void ModbusTcpTransport::sendData(const QByteArray &bytes)
{
    // The request alone: what a window writes after it never reaches the gateway.
    const std::span<const std::uint8_t> written = asSpan(bytes);
    // The transaction number is increased before every request, and only the bytes
    // rtuRequestLength() counts are wrapped.
    const std::vector<std::uint8_t> adu =
        mbapFromRtu(++m_transaction, written.first(rtuRequestLength(written)));
    if (adu.empty())
        return; // not a frame: nothing a gateway could take
    // Set only when a frame was actually sent.
    m_awaiting = true;
    const QByteArray wire = toBytes(adu);
    emit networkBytes(wire, true);
    send(wire);
}

void ModbusTcpTransport::received(const QByteArray &bytes)
{
    // m_stream gathers bytes across reads; each pass of the loop takes one whole ADU from its
    // front.
    m_stream += bytes;
    for (;;) {
        const MbapStatus status = mbapStatus(asSpan(m_stream));
        if (status.state == MbapStatus::State::NeedsMore)
            return;
        if (status.state == MbapStatus::State::Unsound) {
            // Not MODBUS TCP: nothing of it can be told apart any more.
            emit networkBytes(m_stream, false);
            m_stream.clear();
            return;
        }
        const QByteArray adu = m_stream.left(static_cast<qsizetype>(status.length));
        m_stream.remove(0, static_cast<qsizetype>(status.length));
        emit networkBytes(adu, false);
        // Only the answer to the last request; a late answer to an earlier one, or one with
        // a number never sent, is not taken.
        if (m_awaiting && status.transaction == m_transaction) {
            // Cleared after the first match, so a repeat of the same answer is not delivered
            // again.
            m_awaiting = false;
            deliver(toBytes(rtuFromMbap(asSpan(adu))));
        }
        // A handler of bytesReceived may have closed the transport, and its sessionEnded() then
        // emptied m_stream.
        if (!isOpen())
            return;
    }
}

void ModbusTcpTransport::sessionEnded()
{
    // Leftover bytes or an answer still awaited must not carry into the next connection.
    m_stream.clear();
    m_awaiting = false;
}

} // namespace qm560
