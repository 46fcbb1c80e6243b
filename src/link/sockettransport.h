#pragma once

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <bitset>
#include <memory>
#include <optional>

#include "link/transport.h"
#include "protocol/telnet.h"

namespace qm560 {

// A line reached over the network, as a port names it: "tcp://HOST:PORT" (a device server in
// raw mode), "rfc2217://HOST:PORT" (Telnet with COM-PORT-CONTROL) or "modbus-tcp://HOST[:PORT]"
// (a MODBUS TCP gateway, port 502 by default). HOST may be an IPv6 address in brackets.
struct RemoteAddress {
    enum class Kind { Tcp, Rfc2217, ModbusTcp };
    Kind kind = Kind::Tcp;
    QString host;
    quint16 port = 0;
};
// Whether the text names a network line at all (its scheme), well formed or not.
bool isRemoteAddress(const QString &device);
// The address of a well-formed network line; nothing for anything else.
std::optional<RemoteAddress> remoteAddress(const QString &device);

// The transport for a device: a serial one for a device path, a network one for an address
// (made in link/line.cpp, with the line that owns it).
std::unique_ptr<Transport> makeTransport(const QString &device, QObject *parent = nullptr);

// A TCP connection as a line. The open runs in the event loop: the host name is resolved
// once, the connection made and the session begun (the subclasses' negotiation), all within
// kOpenTimeoutMs, or the open fails with its reason. A connection that drops while open
// closes the line and is reported once, as lineLost. Nothing here listens.
class SocketTransport : public Transport {
    Q_OBJECT
public:
    static constexpr int kOpenTimeoutMs = 3000;

    SocketTransport(const QString &device, RemoteAddress address, QObject *parent = nullptr);
    ~SocketTransport() override;

    bool open(const LineSettings &settings) override;
    void close() override;
    bool isOpen() const override { return m_state == State::Open; }
    bool isOpening() const override
    {
        return m_state == State::Connecting || m_state == State::Starting;
    }
    bool setBaudRate(qint32 baudRate) override;
    qint32 baudRate() const override { return m_settings.baudRate; }
    OpenFailure openFailure() const override { return m_openFailure; }

    bool write(const QByteArray &bytes) override;
    qint64 bytesAvailable() const override { return m_input.size(); }
    QByteArray readAll() override;
    void discardInput() override { m_input.clear(); }
    int roundTripMs() const override { return m_roundTripMs; }

protected:
    // The session on a new connection; it calls started() when the line may carry data.
    virtual void startSession() { started(); }
    // Bytes off the connection; the line's data go to deliver().
    virtual void received(const QByteArray &bytes) { deliver(bytes); }
    // The line's data as they go over the connection.
    virtual void sendData(const QByteArray &bytes) { send(bytes); }
    // The rate changed on the open line.
    virtual void baudRateChanged() {}
    // The connection is being closed or was lost.
    virtual void sessionEnded() {}

    void send(const QByteArray &bytes);
    void deliver(const QByteArray &data);
    void started();
    // The session cannot begin, or go on: the open fails, or the open line is dropped, with
    // this reason.
    void refuseSession(const QString &why);

public:
    // Why the open line was dropped by this end; empty when the peer went away.
    QString lostReason() const { return m_lostReason; }

private:
    QString m_lostReason;

private:
    enum class State { Closed, Connecting, Starting, Open };

    void onConnected();
    void onReadyRead();
    void onError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void onOpenTimeout();
    void failOpen(OpenFailure::Reason reason, const QString &system = {});
    void drop();
    // The connection's descriptor taken over from the socket once it is connected, read and
    // written directly: QTcpSocket's own buffering costs more than the line's bytes.
    void takeDescriptor();
    void onReadable();
    void releaseDescriptor();

    QString m_device;
    RemoteAddress m_address;
    LineSettings m_settings;
    State m_state = State::Closed;
    OpenFailure m_openFailure;
    QTcpSocket m_socket; // resolves the name and connects
    int m_fd = -1;       // the connection, once made
    std::unique_ptr<QSocketNotifier> m_readable;
    QTimer m_openTimer;
    QElapsedTimer m_connectClock;
    int m_roundTripMs = 0;
    QByteArray m_input;
};

// The RTU bytes as they are over TCP (a device server's raw mode).
class RawTcpTransport : public SocketTransport {
    Q_OBJECT
public:
    using SocketTransport::SocketTransport;
};

// Telnet with COM-PORT-CONTROL (RFC 2217). The session asks for binary transmission both
// ways and the COM-PORT option, sets the server's serial port to the line's rate and to 8N1,
// and opens once the server has acknowledged the rate, the data size, the parity and the
// stop size; whatever else it answers or leaves unanswered holds nothing up. A new rate on
// the open line goes to the server at once. The data are escaped and unescaped (0xFF), and
// the negotiation and the server's notifications never reach the line's data.
class Rfc2217Transport : public SocketTransport {
    Q_OBJECT
public:
    using SocketTransport::SocketTransport;

protected:
    void startSession() override;
    void received(const QByteArray &bytes) override;
    void sendData(const QByteArray &bytes) override;
    void baudRateChanged() override;
    void sessionEnded() override;

private:
    void negotiate(std::uint8_t verb, std::uint8_t option);
    void answered(const std::vector<std::uint8_t> &payload);

    TelnetDecoder m_decoder;
    std::bitset<256> m_acknowledged; // the server's answer to command n came
    std::bitset<256> m_told;         // options this end has said WILL or WONT to
    std::bitset<256> m_asked;        // options this end has said DO or DONT to
};

// MODBUS TCP to a gateway. Each RTU frame written goes out as an ADU with the next
// transaction number, the station as the unit identifier and no CRC; a reply is taken only
// with the transaction number of the last request, and the line delivers it as the RTU frame
// the gateway puts on its serial side, with its CRC computed. Every ADU sent and received is
// also reported as networkBytes.
class ModbusTcpTransport : public SocketTransport {
    Q_OBJECT
public:
    using SocketTransport::SocketTransport;
    bool dropsLateReplies() const override { return true; }

protected:
    void received(const QByteArray &bytes) override;
    void sendData(const QByteArray &bytes) override;
    void sessionEnded() override;

private:
    quint16 m_transaction = 0;
    bool m_awaiting = false;
    QByteArray m_stream;
};

} // namespace qm560
