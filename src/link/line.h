#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

#include "link/transport.h"

class QSerialPort;

namespace qm560 {

// One open port, whatever is under it: the transport for its device (a serial device or a
// network line), made anew for every device chosen. Everything that goes over it goes through
// here, so this is where the wire's facts live:
//
// - every chunk written and received, with its time on one steady clock (chunkWritten,
//   chunkReceived), for whoever watches the traffic;
// - one reader at a time: whoever claims the line is the only one that reads it until it is
//   released (the window's serial control reads it otherwise);
// - the baud rate, the one source of it (rateChanged tells who follows);
// - whose turn it is: a frame goes out only after 3.5 characters of silence and never while a
//   reply is due (clearToSend, clear). The reply due is the one the last request written asks
//   for (its length from the request), until it is whole or the allowance after its time on
//   the wire has run out.
//
// - the echo of adapters that hear what they send (many 2-wire RS-485 adapters never turn
//   their receiver off): with echo on, the bytes back after a write begin with what was
//   written; they are taken off before any reader sees them and checked, and an echo that
//   differs (a collision on the bus, or wiring) is said (echoDiffers). Echo::Auto finds out
//   at the first read whose bytes back begin with the request (a read's reply never does; a
//   write's reply repeats the request, so a write tells nothing).
//
// - a serial device that went away: its name is watched (looked up again at every look, so a
//   link such as a /dev/serial/by-id name may lead to another node each time), and once a
//   device is there again it is opened with the same settings, by itself (lineBack). Any
//   close ends the watch. A pseudo-terminal named by its own node (/dev/pts/N) is not
//   watched: its number comes back for another program's terminal, never for the same device.
//
// The line is itself a Transport, so that an exchange runs on it as on any other.
class Line : public Transport {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    // The exchange's default turnaround: how long a reply may take to begin.
    static constexpr int kDefaultAllowanceMs = 100;
    // How often a lost device's name is looked at.
    static constexpr int kReplugLookMs = 500;

    enum class Echo { Auto, On, Off };

    explicit Line(QObject *parent = nullptr);
    ~Line() override;

    // The device the next open opens: a path or a network address. A new transport is made
    // for it (for an address, at every call, so that it is resolved again); an open line is
    // closed first.
    void setDevice(const QString &device);
    QString device() const { return m_device; }
    bool isRemote() const;
    // The transport under the line, and the serial port where it is a serial device.
    Transport &transport() { return *m_inner; }
    QSerialPort *serialPort();

    bool open(const LineSettings &settings) override;
    bool isOpening() const override { return m_inner->isOpening(); }
    void close() override;
    bool isOpen() const override { return m_inner->isOpen(); }
    bool setBaudRate(qint32 baudRate) override;
    qint32 baudRate() const override { return m_baud; }
    OpenFailure openFailure() const override { return m_inner->openFailure(); }

    bool write(const QByteArray &bytes) override;
    qint64 bytesAvailable() const override { return m_input.size(); }
    QByteArray readAll() override;
    void discardInput() override;
    int roundTripMs() const override { return m_inner->roundTripMs(); }
    bool dropsLateReplies() const override { return m_inner->dropsLateReplies(); }
    // Kept for every transport the line is given later (another device, a reopen).
    void setNoteArrivals(bool on) override;
    // Only where the first bytes after a write can be the reply: the echo is off, or Auto
    // has found none. With an echo they were the echo's, and nothing is given.
    std::optional<ArrivalClock::time_point> firstArrival() const override;

    // One reader at a time. claim() is refused while another holds the line; release() drops
    // what the holder left unread.
    bool claim();
    void release();
    bool claimed() const { return m_claimed; }

    // A lost device's name is being watched: the line opens again by itself when it is back.
    bool awaitingDevice() const { return m_replugLook.isActive(); }

    // The adapter's echo; Auto until set.
    void setEcho(Echo echo);
    Echo echo() const { return m_echo; }
    // Whether what is written comes back: On or Off as set, or as Auto has found (false
    // until it has).
    bool echoing() const;

    // The turn of the wire.
    void setAllowanceMs(int ms) { m_allowanceMs = ms; }
    int allowanceMs() const { return m_allowanceMs; }
    bool replyDue() const;
    bool clearToSend() const;
    // Asks for clear() once the line is clear to send (at once from the event loop if it is).
    void notifyWhenClear();
    // 3.5 characters at the line's rate, never under 2 ms.
    Clock::duration quietTime() const;
    // How long n bytes take on the wire at the line's rate (ten bits a byte).
    Clock::duration wireTime(qint64 bytes) const;

signals:
    void chunkWritten(const QByteArray &bytes, qm560::Line::Clock::time_point at);
    void chunkReceived(const QByteArray &bytes, qm560::Line::Clock::time_point at);
    void claimedChanged(bool claimed);
    void rateChanged(qint32 baudRate);
    void deviceChanged(const QString &device);
    // The line is clear to send, after notifyWhenClear().
    void clear();
    // The echo of what was written came back other than it went.
    void echoDiffers(const QByteArray &echo, const QByteArray &written);
    // The device lost is back and the line open again, with the settings it had, after
    // downMs without it.
    void lineBack(qint64 downMs);

private:
    void listenTo(Transport &inner);
    void onLost();
    void lookForDevice();
    // What an open starts from: nothing buffered, no reply due, the echo to be found anew.
    void startFresh();
    void onReceived();
    void checkClear();
    QByteArray stripEcho(const QByteArray &chunk);
    Clock::time_point clearAt() const;

    QString m_device;
    std::unique_ptr<Transport> m_inner;
    QByteArray m_input;
    qint32 m_baud = 9600;
    bool m_claimed = false;
    bool m_noteArrivals = false;

    enum class Found { Unknown, Yes, No };
    Echo m_echo = Echo::Auto;
    Found m_found = Found::Unknown; // what Auto has found on the line open now
    QByteArray m_written;           // the frame whose echo is still to come
    QByteArray m_heard;             // what came of it so far

    int m_allowanceMs = kDefaultAllowanceMs;
    Clock::time_point m_quietFrom{};     // the wire's last byte, in or out
    Clock::time_point m_replyDeadline{}; // a reply not whole by then is not coming
    qint64 m_replyExpected = 0;          // bytes of the reply due; 0: none due
    qint64 m_replyReceived = 0;
    bool m_clearWanted = false;
    QTimer m_clearTimer;

    QTimer m_replugLook;
    Clock::time_point m_lostAt{};
};

// The line for a device, closed, with its transport made: one factory for every front end.
std::unique_ptr<Line> makeLine(const QString &device = {}, QObject *parent = nullptr);

} // namespace qm560

Q_DECLARE_METATYPE(qm560::Line::Clock::time_point)
