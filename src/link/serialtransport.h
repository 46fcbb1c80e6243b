#pragma once

#include <QSerialPort>

#include <optional>

#include "link/arrivalwatch.h"
#include "link/transport.h"

namespace qm560 {

// Classifies a failed open of device, with the error and text QSerialPort gave: whether the
// node is there, and whether this process may read and write it, tell the missing device and
// the missing permission from a line that another program holds.
OpenFailure whyNotOpened(const QString &device, QSerialPort::SerialPortError error,
                         const QString &systemText);

// A serial device through QSerialPort, opened for this process alone (a lock file and the
// exclusive flag: a second open, by this tool or another, fails as busy). It hides what
// QSerialPort reports that is no fault of the line: the empty read after an input flush
// (the reader is re-armed and reading goes on), and it reports a device that went away once,
// closing the port, where QSerialPort would go on reporting it.
//
// An FTDI adapter (driver ftdi_sio) holds what it receives for its latency timer (16 ms by
// default) before handing it on: the open asks for low latency (ASYNC_LOW_LATENCY, which the
// driver turns into a timer of 1 ms, and a normal user may set), and the close gives back the
// flags it found. A device that has no such setting (ENOTTY: a pty, another chip) is left as
// it is, without a word. No RS-485 ioctl is sent: a USB or ACM adapter drives its bus itself.
//
// Arrivals, when asked for, are noted by a watch on the port's descriptor (a thread, from the
// first open with notes on until the close or until they are turned off).
class SerialTransport : public Transport {
    Q_OBJECT
public:
    explicit SerialTransport(QObject *parent = nullptr);
    explicit SerialTransport(const QString &device, QObject *parent = nullptr);
    ~SerialTransport() override;

    QString device() const { return m_device; }
    // The device the next open opens.
    void setDevice(const QString &device) { m_device = device; }

    bool open(const LineSettings &settings) override;
    void close() override;
    bool isOpen() const override { return m_port.isOpen(); }
    bool setBaudRate(qint32 baudRate) override;
    qint32 baudRate() const override { return m_settings.baudRate; }
    OpenFailure openFailure() const override { return m_openFailure; }

    bool write(const QByteArray &bytes) override;
    qint64 bytesAvailable() const override;
    QByteArray readAll() override;
    void discardInput() override;
    void setNoteArrivals(bool on) override;
    std::optional<ArrivalClock::time_point> firstArrival() const override;

    // The latency timer of the open line's USB adapter as read after the open, where it has one.
    std::optional<int> usbLatencyMs() const { return m_usbLatencyMs; }
    // Whether the open set the low-latency flag (and the close gives back the old flags).
    bool lowLatencySet() const { return m_oldSerialFlags.has_value(); }

    // The port itself, for what only a serial device has (its driver's error counters).
    QSerialPort &port() { return m_port; }

private:
    void onError(QSerialPort::SerialPortError error);
    void askLowLatency();
    void giveBackSerialFlags();
    void watchArrivals();

    QString m_device;
    QSerialPort m_port;
    LineSettings m_settings;
    OpenFailure m_openFailure;
    std::optional<int> m_oldSerialFlags; // the flags found, where the open changed them
    std::optional<int> m_usbLatencyMs;
    bool m_noteArrivals = false;
    ArrivalWatch m_arrivals; // stopped before the port's descriptor is closed
};

} // namespace qm560
