#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

// qm560-sim run as a child process: started, waited for by its ready line, its standard output
// collected line by line, and stopped with SIGTERM when it goes out of scope.
class SimProcess {
public:
    explicit SimProcess(QStringList args) : m_args(std::move(args))
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
    }

    ~SimProcess() { stop(); }

    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // Starts the simulator and waits for its ready line; the reason when it fails.
    QString start(int timeoutMs = 10000)
    {
        m_process.start(QStringLiteral(QM560_SIM_PATH), m_args);
        if (!m_process.waitForStarted(timeoutMs))
            return QStringLiteral("qm560-sim did not start: ") + m_process.errorString();
        static const QRegularExpression ready(QStringLiteral("^qm560-sim: serving on (\\S+)$"));
        QString first;
        if (!nextLine(first, timeoutMs))
            return QStringLiteral("no ready line; stderr: ") +
                   QString::fromLocal8Bit(m_process.readAllStandardError());
        const QRegularExpressionMatch match = ready.match(first);
        if (!match.hasMatch())
            return QStringLiteral("unexpected first line: ") + first;
        m_path = match.captured(1);
        return {};
    }

    // The device the tool opens.
    QString path() const { return m_path; }

    QProcess &process() { return m_process; }

    // Everything written to standard output since the last call (or the ready line). What the
    // simulator has written but the event loop has not yet read from the pipe is taken too, so
    // that a log line written before a reply went out is here once the reply has been received.
    QByteArray takeOutput()
    {
        while (m_process.waitForReadyRead(0)) {
        }
        QByteArray out = m_pending + m_process.readAllStandardOutput();
        m_pending.clear();
        return out;
    }

    // The next line of standard output, waiting up to timeoutMs for it.
    bool nextLine(QString &line, int timeoutMs = 5000)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!m_pending.contains('\n')) {
            const int left = timeoutMs - static_cast<int>(elapsed.elapsed());
            if (left <= 0)
                return false;
            if (!m_process.waitForReadyRead(left) && m_process.bytesAvailable() == 0)
                return false;
            m_pending += m_process.readAllStandardOutput();
        }
        const qsizetype end = m_pending.indexOf('\n');
        line = QString::fromUtf8(m_pending.left(end));
        m_pending.remove(0, end + 1);
        return true;
    }

    // Waits for a line of standard output that matches.
    bool waitForLine(const QRegularExpression &pattern, QString &line, int timeoutMs = 5000)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (true) {
            const int left = timeoutMs - static_cast<int>(elapsed.elapsed());
            if (left <= 0 || !nextLine(line, left))
                return false;
            if (pattern.match(line).hasMatch())
                return true;
        }
    }

    // SIGTERM, then the exit; true when it ended of its own accord with status 0.
    bool stop(int timeoutMs = 5000)
    {
        if (m_process.state() == QProcess::NotRunning)
            return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
        m_process.terminate();
        if (!m_process.waitForFinished(timeoutMs)) {
            m_process.kill();
            m_process.waitForFinished(timeoutMs);
            return false;
        }
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

private:
    QStringList m_args;
    QProcess m_process;
    QByteArray m_pending;
    QString m_path;
};
