#pragma once

// A pseudo-terminal for tests: the tool opens the slave device by its path, the test plays
// the far end on the master.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <QTest>

#include "bytes.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

class Pty {
public:
    Pty()
    {
        int slave = -1;
        char name[256] = {};
        if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0)
            return;
        termios tio{};
        ::tcgetattr(slave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
        ::close(slave);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_path = QString::fromLocal8Bit(name);
    }
    ~Pty() { closeMaster(); }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    bool isValid() const { return m_master >= 0; }
    QString path() const { return m_path; }

    // The far end writes.
    void write(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.constData() + done, bytes.size() - done);
            if (n > 0)
                done += n;
            else
                QTest::qWait(1);
        }
    }

    // What the tool has written so far, waiting (while serving the event loop) until at
    // least `count` bytes came or the time is up. The wait ends as soon as they are here: the
    // time is what a slow, loaded machine may need.
    QByteArray read(qsizetype count, int timeoutMs = 15000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (m_pending.size() < count && !deadline.hasExpired()) {
            drain();
            if (m_pending.size() < count)
                QTest::qWait(2);
        }
        drain();
        const QByteArray out = m_pending.left(count);
        m_pending.remove(0, out.size());
        return out;
    }

    // Everything that arrives within a quiet spell (to show that nothing was written).
    QByteArray readAll(int waitMs = 100)
    {
        QTest::qWait(waitMs);
        drain();
        QByteArray out = m_pending;
        m_pending.clear();
        return out;
    }

    // The far end writes what the line takes now, without waiting; how many bytes it took.
    qsizetype offer(const QByteArray &bytes)
    {
        const ssize_t n = ::write(m_master, bytes.constData(), bytes.size());
        return n > 0 ? n : 0;
    }

    // What the tool has written since the last look, without waiting.
    QByteArray takeWritten()
    {
        drain();
        QByteArray out;
        out.swap(m_pending);
        return out;
    }

    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

    // The line speed the tool set on the slave, read from the master's side.
    speed_t slaveSpeed() const
    {
        termios tio{};
        ::tcgetattr(m_master, &tio);
        return ::cfgetospeed(&tio);
    }

private:
    void drain()
    {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0)
                break;
            m_pending.append(buf, n);
        }
    }

    int m_master = -1;
    QString m_path;
    QByteArray m_pending;
};

// Points a link (a by-id name, say) at a device, replacing what it named.
inline bool pointAt(const QString &link, const QString &target)
{
    QFile::remove(link);
    return QFile::link(target, link);
}
