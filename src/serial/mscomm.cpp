/*
 * Implements the window's serial control on top of a Line: it turns the line's signals into OnComm
 * event codes and keeps the receive threshold and the driver's error counters. Both constructors
 * call listen() once, so every signal is connected before anything opens the line. A manual open
 * (setPortOpen) and a device's return (lineBack) both go through startCounting, so later
 * comparisons of line errors start from that open's own snapshot. While the line is lent, arrivals
 * are ignored here.
 */
#include "serial/mscomm.h"

#include <QRegularExpression>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

namespace qm560 {

// Only on Linux does this read the kernel's per-port counters; elsewhere it always returns
// nothing, so with this default source checkLineErrors never raises a line-error event.
std::optional<LineCounters> driverLineCounters(QSerialPort &port)
{
#ifdef Q_OS_LINUX
    if (!port.isOpen())
        return std::nullopt;
    serial_icounter_struct icount{};
    if (::ioctl(static_cast<int>(port.handle()), TIOCGICOUNT, &icount) != 0)
        return std::nullopt; // a pty or a driver without counters
    LineCounters c;
    c.frame = static_cast<quint32>(icount.frame);
    c.parity = static_cast<quint32>(icount.parity);
    c.overrun = static_cast<quint32>(icount.overrun);
    c.bufferOverrun = static_cast<quint32>(icount.buf_overrun);
    c.brk = static_cast<quint32>(icount.brk);
    return c;
#else
    Q_UNUSED(port);
    return std::nullopt;
#endif
}

// m_ownLine is declared before m_line, so the owned line already exists when m_line takes its
// address.
MSComm::MSComm(PortMap ports, QObject *parent)
    : QObject(parent), m_ports(std::move(ports)), m_ownLine(makeLine({}, this)),
      m_line(m_ownLine.get()), m_lineCounters(driverLineCounters)
{
    listen();
}

// The given line is not owned, but the destructor still disconnects and closes it, so it must
// outlive the control.
MSComm::MSComm(Line &line, PortMap ports, QObject *parent)
    : QObject(parent), m_ports(std::move(ports)), m_line(&line), m_lineCounters(driverLineCounters)
{
    listen();
}

MSComm::~MSComm()
{
    // Released quietly as the window goes: no event is raised any more.
    m_line->disconnect(this);
    m_line->close();
}

void MSComm::listen()
{
    Line &line = *m_line;
    connect(&line, &Transport::bytesReceived, this, &MSComm::onReadyRead);
    connect(&line, &Transport::lineLost, this, [this] { raise(comEventDeviceLost); });
    connect(&line, &Transport::writeFailed, this, [this] { raise(comEventIoError); });
    // The reason is stored before the event is raised, so a handler of OnComm can already read it
    // through openFailure().
    connect(&line, &Transport::openFailed, this, [this, &line] {
        m_openFailure = line.openFailure();
        raise(comEventOpenFailed);
    });
    connect(&line, &Transport::networkBytes, this, &MSComm::networkBytes);
    // The failure is cleared and counting restarts, so errors counted while the device was away
    // raise nothing. Then portOpened and portBack are emitted, in the same order as after a manual
    // open.
    connect(&line, &Line::lineBack, this, [this](qint64 downMs) {
        m_openFailure = {};
        startCounting();
        emit portOpened();
        emit portBack(downMs);
    });
}

void MSComm::startCounting()
{
    // A line with no serial port, such as a network line, leaves the snapshot empty, and that
    // turns checkLineErrors off.
    m_lastCounters.reset();
    // A device without counters (a pseudo-terminal) is not asked again at every arrival.
    if (QSerialPort *port = m_line->serialPort())
        m_lastCounters = m_lineCounters ? m_lineCounters(*port) : std::nullopt;
}

bool MSComm::setCommPort(int n)
{
    // The number is fixed while the port is open or connecting, because setPortOpen reads the
    // device for m_commPort only when it opens.
    if (portOpen() || n < PortMap::kFirstPort || n > PortMap::kLastPort)
        return false;
    m_commPort = n;
    return true;
}

bool MSComm::setSettings(const QString &settings)
{
    // The line is always no parity, 8 data bits, 1 stop bit: only the rate varies.
    static const QRegularExpression form(QStringLiteral("^(\\d{1,7}),[Nn],8,1$"));
    // "19200,n,8,1" gives 19200. "19200,E,8,1" or "0,N,8,1" is refused, and so is a rate the line
    // rejects; each refusal leaves the old settings text.
    const auto m = form.match(settings);
    const qint32 baud = m.hasMatch() ? m.captured(1).toInt() : 0;
    if (baud <= 0)
        return false;
    if (!m_line->setBaudRate(baud))
        return false;
    m_settings = settings;
    return true;
}

bool MSComm::portOpen() const { return m_line->isOpen() || m_line->isOpening(); }

bool MSComm::setPortOpen(bool open)
{
    if (!open) {
        m_line->close();
        return true;
    }
    // The connecting state counts too, so a second open while a network line is still connecting
    // fails.
    if (portOpen())
        return false; // already open
    // A network address gets a new connection at every open: it is resolved again.
    m_line->setDevice(m_ports.device(m_commPort));
    m_line->setEcho(m_ports.echo(m_commPort));
    m_lastCounters.reset();
    if (!m_line->open(LineSettings{m_line->baudRate()})) {
        m_openFailure = m_line->openFailure();
        return false;
    }
    m_openFailure = {};
    startCounting();
    emit portOpened();
    return true;
}

int MSComm::inBufferCount() const { return static_cast<int>(m_line->bytesAvailable()); }

// Any count other than zero is ignored: the buffer can only be emptied.
void MSComm::setInBufferCount(int count)
{
    if (count == 0)
        m_line->discardInput();
}

void MSComm::setRThreshold(int n)
{
    m_rThreshold = n;
    // Bytes already waiting count too; look once control is back in the event loop.
    if (n > 0 && inBufferCount() >= n && !m_thresholdCheckQueued) {
        m_thresholdCheckQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_thresholdCheckQueued = false;
            checkThreshold();
        });
    }
}

bool MSComm::output(const QByteArray &bytes) { return m_line->write(bytes); }

QByteArray MSComm::input() { return m_line->readAll(); }

Transport &MSComm::lendLine()
{
    m_line->claim();
    return *m_line;
}

void MSComm::takeLineBack()
{
    m_line->release();
}

void MSComm::raise(int event) { emit OnComm(event); }

void MSComm::checkThreshold()
{
    // A zero threshold turns the event off. Otherwise it is raised at every arrival while at least
    // rThreshold bytes wait, not just once when the count crosses it.
    if (m_rThreshold > 0 && m_line->isOpen() && m_line->bytesAvailable() >= m_rThreshold)
        raise(comEvReceive);
}

void MSComm::onReadyRead()
{
    // The snapshot is not advanced during a loan, so errors counted meanwhile are raised at the
    // first arrival after takeLineBack.
    if (m_line->claimed())
        return;
    checkLineErrors();
    checkThreshold();
}

void MSComm::checkLineErrors()
{
    if (!m_lineCounters || !m_lastCounters || !m_line->isOpen())
        return;
    QSerialPort *port = m_line->serialPort();
    if (!port)
        return;
    const auto now = m_lineCounters(*port);
    if (!now)
        return;
    const LineCounters before = *m_lastCounters;
    // The snapshot is replaced before any event is raised, so a handler that calls this again sees
    // no difference. Each kind raises at most one event per look, however many errors it counted.
    m_lastCounters = now;
    if (now->brk != before.brk)
        raise(comEventBreak);
    if (now->frame != before.frame)
        raise(comEventFrame);
    if (now->overrun != before.overrun)
        raise(comEventOverrun);
    if (now->bufferOverrun != before.bufferOverrun)
        raise(comEventRxOver);
    if (now->parity != before.parity)
        raise(comEventRxParity);
}

} // namespace qm560
