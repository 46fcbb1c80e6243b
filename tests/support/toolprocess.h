#pragma once

// qm560-tool run as a child process (QM560_TOOL_PATH), and what shows from outside which
// devices it opened, holds and left behind.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts the tool with the signals the tests send at their default actions: a test runner
// started in the background by a shell may hand SIGINT down ignored, and the tool keeps an
// ignored signal ignored.
inline void startTool(QProcess &process, const QStringList &args, const QProcessEnvironment &env)
{
    process.setProcessEnvironment(env);
    process.setChildProcessModifier([] {
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            ::signal(signal, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
    });
    process.start(QStringLiteral(QM560_TOOL_PATH), args);
}

// The environment of a tool that shows its window offscreen.
inline QProcessEnvironment offscreenEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Whether the process has the device open now.
inline bool holdsOpen(qint64 pid, const QString &device)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
        if (QFile::symLinkTarget(fds.filePath(fd)) == device)
            return true;
    }
    return false;
}

// The lock files in the system's lock directories that name the device (Qt Serial Port
// writes LCK..pts_7 for /dev/pts/7).
inline QStringList lockFilesNaming(const QString &device)
{
    QString stem = device;
    if (stem.startsWith(QLatin1String("/dev/")))
        stem.remove(0, 5);
    stem.replace(QLatin1Char('/'), QLatin1Char('_'));
    QStringList found;
    for (const QString &dir : {QStringLiteral("/run/lock"), QStringLiteral("/var/lock")}) {
        for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::System)) {
            if (name.endsWith(QLatin1Char('.') + stem) || name.endsWith(QLatin1Char('_') + stem))
                found << QDir(dir).filePath(name);
        }
    }
    return found;
}

// Opens the device as a user who is not root, once and at once: empty when it opened,
// otherwise why not. Root passes the exclusive-use flag (TIOCEXCL) that a port left behind
// would still carry, so a root test gives the device to nobody and opens it in a child that
// dropped to nobody.
inline QString openAsOrdinaryUser(const QString &device)
{
    const QByteArray path = QFile::encodeName(device);
    if (::geteuid() != 0) {
        const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return {};
    }
    const passwd *nobody = ::getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    if (::chown(path.constData(), uid, gid) != 0 || ::chmod(path.constData(), 0600) != 0)
        return QStringLiteral("cannot give the device to nobody: ") + std::strerror(errno);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(125);
        const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ::_exit(fd >= 0 ? 0 : (errno < 125 ? errno : 124));
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return QStringLiteral("the child that drops to nobody did not run");
    if (WEXITSTATUS(status) == 125)
        return QStringLiteral("the child could not drop to nobody");
    if (WEXITSTATUS(status) != 0)
        return QString::fromLocal8Bit(std::strerror(WEXITSTATUS(status)));
    return {};
}

// Counts the opens of one file by anyone, from the moment it is made (inotify).
class OpenWatch {
public:
    explicit OpenWatch(const QString &path) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0 &&
            ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~OpenWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;

    bool isValid() const { return m_fd >= 0; }

    // The opens so far.
    int opens()
    {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->mask & IN_OPEN)
                    ++m_opens;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return m_opens;
    }

private:
    int m_fd = -1;
    int m_opens = 0;
};
