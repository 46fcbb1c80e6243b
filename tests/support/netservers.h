#pragma once

// Network servers nobody here wrote, started by a test on 127.0.0.1 at a free port: ser2net in
// front of a serial device (raw TCP and Telnet with RFC 2217) and pymodbus's MODBUS TCP server
// (pymodbus_tcp_server.py). Each says why it cannot run here through unavailable().

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

// A port on 127.0.0.1 that nothing listens on at this moment.
inline quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Waits until something listens at the port on 127.0.0.1, as the kernel's table of TCP
// sockets shows it: no probe connection that a server would have to serve and let go.
inline bool waitForListener(quint16 port, int timeoutMs = 10000)
{
    const QByteArray local = QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QFile table(QStringLiteral("/proc/net/tcp"));
        if (table.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : table.readAll().split('\n')) {
                const QList<QByteArray> fields = line.simplified().split(' ');
                // sl local_address rem_address st ...; 0A is LISTEN.
                if (fields.size() > 3 && fields[1] == local && fields[3] == "0A")
                    return true;
            }
        }
        QThread::msleep(20);
    }
    return false;
}

inline void stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// ser2net 4 with a configuration file of its own: one raw TCP and one Telnet RFC 2217
// accepter on 127.0.0.1, both in front of one device at 9600 8N1.
class Ser2net {
public:
    ~Ser2net() { stop(); }

    static QString unavailable()
    {
        return QStandardPaths::findExecutable(QStringLiteral("ser2net")).isEmpty()
                   ? QStringLiteral("ser2net is not installed")
                   : QString();
    }

    QString start(const QString &device)
    {
        m_rawPort = freeLoopbackPort();
        m_telnetPort = freeLoopbackPort();
        while (m_telnetPort == m_rawPort)
            m_telnetPort = freeLoopbackPort();
        const QString config = m_dir.filePath(QStringLiteral("ser2net.yaml"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write ") + config;
        const QString text = QStringLiteral(
                                 "%YAML 1.1\n---\n"
                                 "connection: &raw\n"
                                 "  accepter: tcp,127.0.0.1,%1\n"
                                 "  connector: serialdev,%3,9600n81,local\n"
                                 "  options:\n"
                                 "    kickolduser: true\n"
                                 "connection: &rfc2217\n"
                                 "  accepter: telnet(rfc2217),tcp,127.0.0.1,%2\n"
                                 "  connector: serialdev,%3,9600n81,local\n"
                                 "  options:\n"
                                 "    kickolduser: true\n")
                                 .arg(m_rawPort)
                                 .arg(m_telnetPort)
                                 .arg(device);
        file.write(text.toUtf8());
        file.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("ser2net"),
                        {"-n", "-d", "-c", config, "-P", m_dir.filePath(QStringLiteral("pid"))});
        if (!m_process.waitForStarted(5000))
            return QStringLiteral("ser2net did not start: ") + m_process.errorString();
        if (!waitForListener(m_rawPort) || !waitForListener(m_telnetPort))
            return QStringLiteral("ser2net does not listen: ") +
                   QString::fromLocal8Bit(m_process.readAll());
        return {};
    }

    void stop() { stopProcess(m_process); }

    QString rawAddress() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(m_rawPort); }
    QString rfc2217Address() const
    {
        return QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_telnetPort);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_rawPort = 0;
    quint16 m_telnetPort = 0;
};

// pymodbus's MODBUS TCP server as a QM560 behind a gateway (QM560_PYMODBUS_TCP_SERVER).
class PymodbusTcpServer {
public:
    static constexpr const char *kPython = "/usr/bin/python3"; // Debian's, with python3-pymodbus

    ~PymodbusTcpServer() { stop(); }

    static QString unavailable()
    {
        if (!QFileInfo(QString::fromLatin1(kPython)).isExecutable())
            return QStringLiteral("no %1").arg(QString::fromLatin1(kPython));
        QProcess probe;
        probe.start(QString::fromLatin1(kPython), {"-c", "import pymodbus.server"});
        if (!probe.waitForFinished(20000) || probe.exitCode() != 0)
            return QStringLiteral("%1 has no pymodbus (python3-pymodbus)")
                .arg(QString::fromLatin1(kPython));
        return {};
    }

    // args: more of the script's options.
    QString start(const QStringList &args = {})
    {
        m_port = freeLoopbackPort();
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QString::fromLatin1(kPython),
                        QStringList{QStringLiteral(QM560_PYMODBUS_TCP_SERVER), "--port",
                                    QString::number(m_port)} +
                            args);
        if (!m_process.waitForStarted(5000))
            return QStringLiteral("the server did not start: ") + m_process.errorString();
        QByteArray out;
        const QDeadlineTimer deadline(20000);
        while (!out.contains('\n')) {
            if (!m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                return QStringLiteral("no ready line; stderr: ") +
                       QString::fromLocal8Bit(m_process.readAllStandardError());
            out += m_process.readAllStandardOutput();
        }
        return {};
    }

    void stop() { stopProcess(m_process); }

    QString address() const { return QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(m_port); }
    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// A loopback listener that accepts nothing, its queue already full: a connect to it is never
// answered, as to a host that drops every packet.
class BlackHole {
public:
    BlackHole()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof in;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&in), sizeof in) != 0 ||
            ::listen(m_listener, 0) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&in), &length) != 0)
            return;
        m_port = ntohs(in.sin_port);
        // The queue takes backlog + 1 connections; a few more to be sure it is full.
        for (int k = 0; k < 4; ++k) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr *>(&in), sizeof in);
            m_fillers.push_back(fd);
        }
        QThread::msleep(100); // the fillers' handshakes take their places in the queue
    }
    ~BlackHole()
    {
        for (int fd : m_fillers)
            ::close(fd);
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    std::vector<int> m_fillers;
};
