#pragma once

// pymodbus's MODBUS RTU server playing a QM560 (pymodbus_rtu_server.py) on one end of a socat
// pseudo-terminal pair; the tool under test opens the other end, path(). A test that uses it
// defines QM560_PYMODBUS_SERVER as the script's path and skips when unavailable() says why.

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <utility>

class PymodbusServer {
public:
    static constexpr const char *kPython = "/usr/bin/python3"; // Debian's, with python3-pymodbus

    explicit PymodbusServer(QStringList args = {}) : m_args(std::move(args)) {}
    ~PymodbusServer() { stop(); }
    PymodbusServer(const PymodbusServer &) = delete;
    PymodbusServer &operator=(const PymodbusServer &) = delete;

    // Why the server cannot run here (socat or pymodbus's serial server missing); empty when it
    // can.
    static QString unavailable()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
            return QStringLiteral("socat is not installed");
        if (!QFileInfo(QString::fromLatin1(kPython)).isExecutable())
            return QStringLiteral("no %1").arg(QString::fromLatin1(kPython));
        QProcess probe;
        probe.start(QString::fromLatin1(kPython),
                    {"-c", "import pymodbus.server, pymodbus.transaction"});
        if (!probe.waitForFinished(20000) || probe.exitStatus() != QProcess::NormalExit ||
            probe.exitCode() != 0)
            return QStringLiteral("%1 has no pymodbus serial server (python3-pymodbus, "
                                  "python3-serial-asyncio)")
                .arg(QString::fromLatin1(kPython));
        return {};
    }

    // Starts socat, then the server on the pair's first end; waits for the server's ready line.
    // The reason when it fails.
    QString start(int timeoutMs = 20000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        m_socat.start(QStringLiteral("socat"), {"-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0"});
        if (!m_socat.waitForStarted(timeoutMs))
            return QStringLiteral("socat did not start: ") + m_socat.errorString();
        // socat -d -d tells each end on standard error: "... N PTY is /dev/pts/7".
        m_socat.setReadChannel(QProcess::StandardError);
        static const QRegularExpression pty(QStringLiteral("PTY is (\\S+)"));
        QStringList ends;
        QByteArray told;
        while (ends.size() < 2) {
            if (!m_socat.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                return QStringLiteral("socat named no pseudo-terminals: ") +
                       QString::fromLocal8Bit(told);
            told += m_socat.readAllStandardError();
            ends.clear();
            for (const QRegularExpressionMatch &m : pty.globalMatch(QString::fromLocal8Bit(told)))
                ends << m.captured(1);
        }

        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        m_server.start(QString::fromLatin1(kPython),
                       QStringList{QStringLiteral(QM560_PYMODBUS_SERVER), "--port", ends[0],
                                   "--peer", ends[1]} +
                           m_args);
        if (!m_server.waitForStarted(timeoutMs))
            return QStringLiteral("the server did not start: ") + m_server.errorString();
        QByteArray out;
        while (!out.contains('\n')) {
            if (!m_server.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                return QStringLiteral("no ready line; stderr: ") +
                       QString::fromLocal8Bit(m_server.readAllStandardError());
            out += m_server.readAllStandardOutput();
        }
        static const QRegularExpression ready(
            QStringLiteral("^pymodbus-rtu-server: serving on (\\S+)\\n"));
        const QRegularExpressionMatch match = ready.match(QString::fromLocal8Bit(out));
        if (!match.hasMatch())
            return QStringLiteral("unexpected first line: ") + QString::fromLocal8Bit(out);
        m_path = match.captured(1);
        return {};
    }

    // The end the tool opens.
    QString path() const { return m_path; }

    QProcess &server() { return m_server; }

    // SIGTERM to the server, then to socat; true when the server ended with status 0.
    bool stop(int timeoutMs = 5000)
    {
        bool clean = true;
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(timeoutMs)) {
                m_server.kill();
                m_server.waitForFinished(timeoutMs);
            }
            clean = m_server.exitStatus() == QProcess::NormalExit && m_server.exitCode() == 0;
        }
        if (m_socat.state() != QProcess::NotRunning) {
            m_socat.terminate();
            if (!m_socat.waitForFinished(timeoutMs)) {
                m_socat.kill();
                m_socat.waitForFinished(timeoutMs);
            }
        }
        return clean;
    }

private:
    QStringList m_args;
    QProcess m_socat;
    QProcess m_server;
    QString m_path;
};
