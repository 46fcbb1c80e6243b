#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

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
    };
    Reason reason = Reason::None;
    QString device;
    QString group;
    QString system;
};

// A line to the controllers: opened, written, read as its bytes come, and lost when its
// device goes away. Received bytes are buffered until taken; bytesReceived says more came.
// The serial transport is one; a network transport fits the same surface.
class Transport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the line with the settings; on failure openFailure() says why.
    virtual bool open(const LineSettings &settings) = 0;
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

signals:
    void bytesReceived();
    // The device went away: the line is closed, reported once.
    void lineLost();
    // A write on the open line failed.
    void writeFailed();
};

} // namespace qm560
