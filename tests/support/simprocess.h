#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <memory>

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

// A simulator started and ready (the test ends when it is not), frozen at its power-up values
// with the random faults seeded: "--frozen --seed 1" and the arguments given.
inline std::unique_ptr<SimProcess> startFrozenSim(const QStringList &args = {})
{
    auto sim = std::make_unique<SimProcess>(
        QStringList{QStringLiteral("--frozen"), QStringLiteral("--seed"), QStringLiteral("1")} +
        args);
    const QString failed = sim->start();
    if (!failed.isEmpty())
        qFatal("%s", qPrintable(failed));
    return sim;
}

// What a simulator's --log says of the requests it heard and of the changes to what its
// controllers hold and the rates they listen at.
struct SimLogged {
    QStringList requests; // in order, as hex text: "01 03 00 00 00 0D 84 0F"
    // Sorted: "station 1 holds register 3 = 2500", "station 1 is now station 7",
    // "station 1 listens at 19200 baud".
    QStringList changes;
};

inline SimLogged simLogged(const QString &text)
{
    static const QRegularExpression change(
        QStringLiteral(" -- (station \\d+ (holds register \\d+ = \\d+|is now station \\d+|"
                       "listens at \\d+ baud))$"));
    static const QRegularExpression rx(QStringLiteral(" RX ([0-9A-F ]+)$"));
    SimLogged log;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (const auto m = change.match(line); m.hasMatch())
            log.changes << m.captured(1);
        if (const auto m = rx.match(line); m.hasMatch())
            log.requests << m.captured(1).trimmed();
    }
    log.changes.sort();
    return log;
}

// What the simulator logged since the last look.
inline SimLogged takeSimLogged(SimProcess &sim)
{
    return simLogged(QString::fromUtf8(sim.takeOutput()));
}

// What the simulator logs from now until it has written nothing for quietMs: the last request
// it heard may still be on its way through the pipe when the tool that sent it has ended.
inline SimLogged quietSimLogged(SimProcess &sim, int quietMs = 300)
{
    QStringList lines;
    QString line;
    while (sim.nextLine(line, quietMs))
        lines << line;
    return simLogged(lines.join(QLatin1Char('\n')));
}
