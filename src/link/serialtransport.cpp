#include "link/serialtransport.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif
#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

#include "link/usbadapter.h"

namespace qm560 {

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

SerialTransport::SerialTransport(QObject *parent) : SerialTransport(QString(), parent) {}

SerialTransport::SerialTransport(const QString &device, QObject *parent)
    : Transport(parent), m_device(device), m_port(this)
{
    connect(&m_port, &QSerialPort::readyRead, this, &SerialTransport::bytesReceived);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialTransport::onError);
}

SerialTransport::~SerialTransport()
{
    // Released quietly: no signal is raised any more.
    m_port.disconnect(this);
    m_arrivals.stop();
    giveBackSerialFlags();
    if (m_port.isOpen())
        m_port.close();
}

bool SerialTransport::open(const LineSettings &settings)
{
    if (m_port.isOpen())
        return false; // already open
    m_settings = settings;
    if (m_device.isEmpty()) {
        m_openFailure = {OpenFailure::Reason::NoDevice, {}, {}, {}};
        return false;
    }
    // A link (a by-id name) opens the node it leads to now, locked under the node's own name
    // as other programs lock it.
    const QString node = QFileInfo(m_device).canonicalFilePath();
    m_port.setPortName(node.isEmpty() ? m_device : node);
    m_port.setBaudRate(settings.baudRate);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    // A watch left from a descriptor gone some other way never polls the one opened now.
    m_arrivals.stop();
    // QSerialPort takes the line for this process alone: a lock file and TIOCEXCL.
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_openFailure = whyNotOpened(m_device, m_port.error(), m_port.errorString());
        m_port.clearError();
        return false;
    }
    m_openFailure = {};
    askLowLatency();
    if (m_noteArrivals)
        watchArrivals();
    return true;
}

void SerialTransport::watchArrivals()
{
    if (!m_arrivals.running() && m_port.isOpen())
        m_arrivals.start(static_cast<int>(m_port.handle()));
}

void SerialTransport::setNoteArrivals(bool on)
{
    m_noteArrivals = on;
    if (on)
        watchArrivals();
    else
        m_arrivals.stop();
}

std::optional<Transport::ArrivalClock::time_point> SerialTransport::firstArrival() const
{
    if (!m_noteArrivals)
        return std::nullopt;
    return m_arrivals.firstArrival();
}

void SerialTransport::askLowLatency()
{
    m_oldSerialFlags.reset();
    m_usbLatencyMs.reset();
    if (!isFtdi(m_device))
        return;
#ifdef Q_OS_LINUX
    const int fd = static_cast<int>(m_port.handle());
    serial_struct serial{};
    // ENOTTY (no such setting here) or any other refusal: the line works as it is.
    if (::ioctl(fd, TIOCGSERIAL, &serial) == 0 && !(serial.flags & ASYNC_LOW_LATENCY)) {
        const int old = serial.flags;
        serial.flags |= ASYNC_LOW_LATENCY;
        if (::ioctl(fd, TIOCSSERIAL, &serial) == 0)
            m_oldSerialFlags = old;
    }
#endif
    m_usbLatencyMs = qm560::usbLatencyMs(m_device);
}

void SerialTransport::giveBackSerialFlags()
{
    const std::optional<int> old = std::exchange(m_oldSerialFlags, std::nullopt);
    m_usbLatencyMs.reset();
#ifdef Q_OS_LINUX
    if (!old || !m_port.isOpen())
        return;
    const int fd = static_cast<int>(m_port.handle());
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) == 0) {
        serial.flags = *old;
        ::ioctl(fd, TIOCSSERIAL, &serial);
    }
#else
    Q_UNUSED(old);
#endif
}

void SerialTransport::close()
{
    m_arrivals.stop();
    giveBackSerialFlags();
    if (m_port.isOpen())
        m_port.close();
}

bool SerialTransport::setBaudRate(qint32 baudRate)
{
    if (baudRate <= 0 || (m_port.isOpen() && !m_port.setBaudRate(baudRate)))
        return false;
    m_settings.baudRate = baudRate;
    return true;
}

bool SerialTransport::write(const QByteArray &bytes)
{
    if (!m_port.isOpen())
        return false;
    const bool queued = m_port.write(bytes) == bytes.size();
    // QSerialPort only buffers; hand the bytes to the driver now, not at a later turn of the
    // event loop (after a repaint, say).
    m_port.flush();
    // From now on, bytes there to read are the answer to these.
    if (m_arrivals.running())
        m_arrivals.arm();
    return queued;
}

qint64 SerialTransport::bytesAvailable() const
{
    return m_port.isOpen() ? m_port.bytesAvailable() : 0;
}

QByteArray SerialTransport::readAll()
{
    if (!m_port.isOpen())
        return {};
    return m_port.readAll();
}

void SerialTransport::discardInput()
{
    if (!m_port.isOpen())
        return;
    m_port.clear(QSerialPort::Input);
    m_port.skip(m_port.bytesAvailable());
}

void SerialTransport::onError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError || !m_port.isOpen())
        return;
    if (error == QSerialPort::WriteError) {
        m_port.clearError();
        emit writeFailed();
        return;
    }
    if (lineStillUp(m_port, m_device)) {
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
        // report, raise one signal. The device's flags went with it.
        m_oldSerialFlags.reset();
        m_usbLatencyMs.reset();
        m_arrivals.stop();
        m_port.close();
        m_port.clearError();
        emit lineLost();
        return;
    }
    m_port.clearError();
}

} // namespace qm560
