#include "serial/mscomm.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif
#ifdef Q_OS_UNIX
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace qm560 {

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

namespace {

// Whether the line is still there after QSerialPort reported an error. Qt reports an empty
// read as one (a read error, or a resource error for EAGAIN): the line said it had bytes,
// and an input flush between that and the read (a request's, when its tick and the bytes
// come in the same turn of the event loop) left none. A device that went away hangs up, or
// its node is gone.
bool lineStillUp(QSerialPort &port, const QString &device)
{
#ifdef Q_OS_UNIX
    pollfd line{static_cast<int>(port.handle()), POLLIN, 0};
    if (::poll(&line, 1, 0) < 0)
        return false;
    if (line.revents & (POLLHUP | POLLERR | POLLNVAL))
        return false;
    return QFileInfo::exists(device);
#else
    Q_UNUSED(port);
    Q_UNUSED(device);
    return false;
#endif
}

} // namespace

OpenFailure whyNotOpened(const QString &device, QSerialPort::SerialPortError error,
                         const QString &systemText)
{
    OpenFailure failure;
    failure.device = device;
    failure.system = systemText;
    failure.reason = OpenFailure::Reason::Other;
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(device);
    struct stat node {};
    if (::stat(path.constData(), &node) != 0) {
        failure.reason = OpenFailure::Reason::Missing;
        return failure;
    }
    if (::access(path.constData(), R_OK | W_OK) != 0 && errno == EACCES) {
        failure.reason = OpenFailure::Reason::NoPermission;
        if (const group *owner = ::getgrgid(node.st_gid))
            failure.group = QString::fromLocal8Bit(owner->gr_name);
        return failure;
    }
#else
    if (!QFileInfo::exists(device)) {
        failure.reason = OpenFailure::Reason::Missing;
        return failure;
    }
#endif
    // Allowed and there: a lock file or the exclusive flag of another program.
    if (error == QSerialPort::PermissionError)
        failure.reason = OpenFailure::Reason::Busy;
    else if (error == QSerialPort::DeviceNotFoundError)
        failure.reason = OpenFailure::Reason::Missing;
    return failure;
}

MSComm::MSComm(PortMap ports, QObject *parent)
    : QObject(parent), m_ports(std::move(ports)), m_port(this), m_lineCounters(driverLineCounters)
{
    connect(&m_port, &QSerialPort::readyRead, this, &MSComm::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &MSComm::onError);
}

MSComm::~MSComm()
{
    // Released quietly as the window goes: no event is raised any more.
    m_port.disconnect(this);
    if (m_port.isOpen())
        m_port.close();
}

bool MSComm::setCommPort(int n)
{
    if (m_port.isOpen() || n < PortMap::kFirstPort || n > PortMap::kLastPort)
        return false;
    m_commPort = n;
    return true;
}

bool MSComm::setSettings(const QString &settings)
{
    // The line is always no parity, 8 data bits, 1 stop bit: only the rate varies.
    static const QRegularExpression form(QStringLiteral("^(\\d{1,7}),[Nn],8,1$"));
    const auto m = form.match(settings);
    const qint32 baud = m.hasMatch() ? m.captured(1).toInt() : 0;
    if (baud <= 0)
        return false;
    if (m_port.isOpen() && !m_port.setBaudRate(baud))
        return false;
    m_baud = baud;
    m_settings = settings;
    return true;
}

bool MSComm::portOpen() const { return m_port.isOpen(); }

bool MSComm::setPortOpen(bool open)
{
    if (!open) {
        if (m_port.isOpen())
            m_port.close();
        return true;
    }
    if (m_port.isOpen())
        return false; // already open
    const QString device = m_ports.device(m_commPort);
    if (device.isEmpty()) {
        m_openFailure = {OpenFailure::Reason::NoDevice, {}, {}, {}};
        return false;
    }
    m_port.setPortName(device);
    m_port.setBaudRate(m_baud);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_openFailure = whyNotOpened(device, m_port.error(), m_port.errorString());
        m_port.clearError();
        return false;
    }
    m_openFailure = {};
    // A device without counters (a pseudo-terminal) is not asked again at every arrival.
    m_lastCounters = m_lineCounters ? m_lineCounters(m_port) : std::nullopt;
    return true;
}

int MSComm::inBufferCount() const
{
    return m_port.isOpen() ? static_cast<int>(m_port.bytesAvailable()) : 0;
}

void MSComm::setInBufferCount(int count)
{
    if (count != 0 || !m_port.isOpen())
        return;
    m_port.clear(QSerialPort::Input);
    m_port.skip(m_port.bytesAvailable());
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

bool MSComm::output(const QByteArray &bytes)
{
    if (!m_port.isOpen())
        return false;
    const bool queued = m_port.write(bytes) == bytes.size();
    // QSerialPort only buffers; hand the bytes to the driver now, not at a later turn of the
    // event loop (after a repaint, say).
    m_port.flush();
    return queued;
}

QByteArray MSComm::input()
{
    if (!m_port.isOpen())
        return {};
    return m_port.readAll();
}

void MSComm::raise(int event) { emit OnComm(event); }

void MSComm::checkThreshold()
{
    if (m_rThreshold > 0 && m_port.isOpen() && m_port.bytesAvailable() >= m_rThreshold)
        raise(comEvReceive);
}

void MSComm::onReadyRead()
{
    checkLineErrors();
    checkThreshold();
}

void MSComm::checkLineErrors()
{
    if (!m_lineCounters || !m_lastCounters || !m_port.isOpen())
        return;
    const auto now = m_lineCounters(m_port);
    if (!now)
        return;
    const LineCounters before = *m_lastCounters;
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

void MSComm::onError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError || !m_port.isOpen())
        return;
    if (error == QSerialPort::WriteError) {
        m_port.clearError();
        raise(comEventIoError);
        return;
    }
    if (lineStillUp(m_port, deviceName())) {
        m_port.clearError();
        // Qt stops watching the line when it takes an empty read for a resource error (an
        // empty read sets no errno, and EAGAIN is often left there); setting the read
        // buffer's size makes it watch again, so reading goes on.
        m_port.setReadBufferSize(m_port.readBufferSize());
        return;
    }
    if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
        error == QSerialPort::UnknownError || error == QSerialPort::DeviceNotFoundError ||
        error == QSerialPort::PermissionError) {
        // The device went away (a USB adapter pulled out gives a resource error, the far end
        // of a pseudo-terminal closing a read error). QSerialPort would keep reporting it
        // thousands of times a second while still reading as open: close at the first
        // report, raise one event.
        m_port.close();
        m_port.clearError();
        raise(comEventDeviceLost);
        return;
    }
    m_port.clearError();
}

} // namespace qm560
