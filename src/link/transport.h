#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

namespace qm560 {

// What a line is set to. It is always 8 data bits, no parity and 1 stop bit: only the rate
// varies.
struct LineSettings {
    qint32 baudRate = 9600;
};

// Why a line did not open, from what the system said.
struct OpenFailure {
    enum class Reason {
        None,
        NoDevice,     // the port number stands for no device
        Missing,      // the device node is not there
        Busy,         // another program holds the line
        NoPermission, // the user may not open the device (group: the device's group)
        Other,        // the system's own words in `system`
        // A network line (device: its address):
        Refused,      // nothing listens at the port
        Unreachable,  // no route to the host
        TimedOut,     // no connection within the time allowed
        NoSuchHost,   // the host name is not known
    };
    Reason reason = Reason::None;
    QString device;
    QString group;
    QString system;
};

// A line to the controllers: opened, written, read as its bytes come, and lost when its
// device goes away. Received bytes are buffered until taken; bytesReceived says more came.
// The serial transport is one; the network transports (link/sockettransport.h) fit the same
// surface. A serial line opens at once; a network line may still be connecting when open()
// returns: it is then opening, and opened() or openFailed() follows from the event loop.
class Transport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the line with the settings; on failure openFailure() says why. True also for an
    // open still under way (isOpening()).
    virtual bool open(const LineSettings &settings) = 0;
    virtual bool isOpening() const { return false; }
    // Releases the line; no signal follows.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // The rate of an open line, or the one it opens with.
    virtual bool setBaudRate(qint32 baudRate) = 0;
    virtual qint32 baudRate() const = 0;
    // Why the last open failed; Reason::None after an open that succeeded.
    virtual OpenFailure openFailure() const = 0;

    // Hands every byte to the line, in order; only on an open line.
    virtual bool write(const QByteArray &bytes) = 0;
    virtual qint64 bytesAvailable() const = 0;
    // Every buffered byte, taken out of the buffer.
    virtual QByteArray readAll() = 0;
    // Drops whatever was received and not yet taken.
    virtual void discardInput() = 0;

    // The round trip of the connection as measured when it opened, in whole milliseconds
    // rounded up: a reply can come no sooner. Nothing for a local line.
    virtual int roundTripMs() const { return 0; }
    // Only the reply to the request in flight comes through (MODBUS TCP's transactions): a
    // reply that comes late is never seen.
    virtual bool dropsLateReplies() const { return false; }

    using ArrivalClock = std::chrono::steady_clock;
    // Notes, from now until turned off, the moment bytes are first there to read after each
    // write, as the system delivers them, even while the event loop is held up. Off unless
    // asked (on a serial line it costs a thread).
    virtual void setNoteArrivals(bool on) { Q_UNUSED(on); }
    // When bytes were first there to read after the last write, as noted; nothing when not
    // noted (not asked, nothing came yet, or a line that cannot note it).
    virtual std::optional<ArrivalClock::time_point> firstArrival() const { return std::nullopt; }

signals:
    void bytesReceived();
    // The device went away: the line is closed, reported once.
    void lineLost();
    // A write on the open line failed.
    void writeFailed();
    // An open under way has ended: the line is open, or not (openFailure() says why).
    void opened();
    void openFailed();
    // Bytes as they went over the network where they are not the RTU bytes themselves
    // (MODBUS TCP's ADUs), sent or received.
    void networkBytes(const QByteArray &bytes, bool sent);
};

} // namespace qm560
