#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "link/line.h"
#include "link/serialtransport.h"
#include "serial/portmap.h"

namespace qm560 {

// Values of CommEvent. 2 is the receive event; the others are events of the line.
enum CommEventCode : int {
    comEvReceive = 2,
    comEventBreak = 1001,
    comEventFrame = 1004,
    comEventOverrun = 1006,
    comEventRxOver = 1008,   // the driver's receive buffer overflowed
    comEventRxParity = 1009,
    comEventDeviceLost = 1100, // the device went away; the port is closed
    comEventIoError = 1101,    // a write on the open port failed
    comEventOpenFailed = 1102, // a network port's open under way failed (see openFailure)
};

// Counters of line errors as the driver keeps them.
struct LineCounters {
    quint32 frame = 0;
    quint32 parity = 0;
    quint32 overrun = 0;
    quint32 bufferOverrun = 0;
    quint32 brk = 0;
};

// OpenFailure and whyNotOpened are the serial transport's (link/serialtransport.h).

// The serial communications control of the window: a port number, a settings text, an open
// state, a receive threshold, and one event, OnComm, for received data (event 2) and for the
// line's other events, each with its code. It always reads bytes, every buffered byte at a
// time. Everything but output may be set on a closed port. The line itself is a Line (its own,
// or the one it is given): a serial device, or a network line for a port that names an address
// (tcp://, rfc2217://, modbus-tcp://): such a port counts as open while it connects, takes no
// output until it is connected, and raises comEventOpenFailed if the connection does not come
// about. While another reader has claimed the line, the control raises no receive event and
// buffers nothing. OnComm is raised on the thread the control lives on (the window's).
class MSComm : public QObject {
    Q_OBJECT
public:
    explicit MSComm(PortMap ports, QObject *parent = nullptr);
    MSComm(Line &line, PortMap ports, QObject *parent = nullptr);
    ~MSComm() override;

    int commPort() const { return m_commPort; }
    bool setCommPort(int n);

    QString settings() const { return m_settings; }
    bool setSettings(const QString &settings);
    qint32 baudRate() const { return m_line->baudRate(); }

    bool portOpen() const;
    // A network port still connecting (it counts as open meanwhile).
    bool portConnecting() const { return m_line->isOpening(); }
    bool setPortOpen(bool open);
    // Why the last open failed; Reason::None after an open that succeeded.
    OpenFailure openFailure() const { return m_openFailure; }
    // The device was lost and the port waits for it to come back (Line::awaitingDevice);
    // closing the port ends the wait.
    bool awaitingDevice() const { return m_line->awaitingDevice(); }

    int inBufferCount() const;
    void setInBufferCount(int count); // 0 discards what is buffered

    int rThreshold() const { return m_rThreshold; }
    void setRThreshold(int n);

    // Writes every byte, in order; only on an open port.
    bool output(const QByteArray &bytes);
    // Every buffered byte, taken out of the buffer.
    QByteArray input();

    // The open line, for whoever listens to it or claims it for an exchange of its own.
    Line &line() { return *m_line; }
    // Lends the line to another exchange (Line::claim); taking it back drops what the borrower
    // left unread.
    Transport &lendLine();
    void takeLineBack();
    bool lineLent() const { return m_line->claimed(); }

    // Gives devices plugged in since the last look the free port numbers.
    void refreshPorts() { m_ports.refresh(); }
    // What port n stands for, for the port list's tooltip and for its entry in the opened list.
    QString describePort(int n) const { return m_ports.describe(n); }
    QString portEntry(int n) const { return m_ports.entryText(n); }
    QString deviceName() const { return m_ports.device(m_commPort); }

    // Where the line's error counters come from; the default asks the driver of the open port.
    using LineCounterSource = std::function<std::optional<LineCounters>(QSerialPort &)>;
    void setLineCounterSource(LineCounterSource source) { m_lineCounters = std::move(source); }
    // Raises one event for each kind of line error counted since the last look.
    void checkLineErrors();

signals:
    // event: a CommEventCode.
    void OnComm(int event);
    // The bytes that went over the network where they are not the RTU frames (MODBUS TCP).
    void networkBytes(const QByteArray &bytes, bool sent);
    // The port opened (for whoever counts what goes over it from then on), by hand or by
    // itself when a lost device came back.
    void portOpened();
    // The lost device is back and the port open again by itself, after downMs without it.
    void portBack(qint64 downMs);

private:
    void onReadyRead();
    void raise(int event);
    void checkThreshold();
    void listen();
    // What an open starts the driver's counters from.
    void startCounting();

    PortMap m_ports;
    std::unique_ptr<Line> m_ownLine; // where the control was given none
    Line *m_line = nullptr;
    int m_commPort = 1;
    QString m_settings = QStringLiteral("9600,N,8,1");
    int m_rThreshold = 0;
    OpenFailure m_openFailure;
    bool m_thresholdCheckQueued = false;
    LineCounterSource m_lineCounters;
    std::optional<LineCounters> m_lastCounters; // empty: the device keeps no counters
};

// The driver's counters of an open port (TIOCGICOUNT); nothing where the device has none.
std::optional<LineCounters> driverLineCounters(QSerialPort &port);

} // namespace qm560
