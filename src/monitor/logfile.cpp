#include "monitor/logfile.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace qm560 {

namespace {

QString reason(int error)
{
    switch (error) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
        return QCoreApplication::translate("qm560::LogFile", "磁盘已满");
    case EACCES:
    case EPERM:
        return QCoreApplication::translate("qm560::LogFile", "没有写入权限");
    case EROFS:
        return QCoreApplication::translate("qm560::LogFile", "只读的存储器");
    case ENOENT:
    case ENOTDIR:
        return QCoreApplication::translate("qm560::LogFile", "文件夹不存在");
    case EIO:
    case ENODEV:
    case ENXIO:
        return QCoreApplication::translate("qm560::LogFile", "存储器已移除或无法访问");
    case EISDIR:
        return QCoreApplication::translate("qm560::LogFile", "这是一个文件夹");
    default:
        return QCoreApplication::translate("qm560::LogFile", "写入出错");
    }
}

} // namespace

// Hands the file's data to the disk after the writes, away from the window's thread, at most
// once a second: a row written a second or more after the last sync goes to the disk at once,
// rows that come faster wait for the next sync. (A sync of an ext4 file costs about 0.3 ms of
// the CPU here; twenty a second would more than double the cost of polling at 50 ms, and wear
// out a memory stick.) A failure is kept until the next write reports it.
class LogFile::Syncer {
public:
    static constexpr std::chrono::milliseconds kSpacing{1000};

    explicit Syncer(int fd) : m_fd(fd), m_thread([this] { run(); }) {}
    ~Syncer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    void dirty()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_dirty)
                return; // the next sync takes this write too; no need to wake the thread
            m_dirty = true;
        }
        m_wake.notify_one();
    }
    int error()
    {
        std::lock_guard lock(m_mutex);
        return m_error;
    }

private:
    void run()
    {
        using Clock = std::chrono::steady_clock;
        std::unique_lock lock(m_mutex);
        Clock::time_point next = Clock::now();
        for (;;) {
            m_wake.wait(lock, [this] { return m_dirty || m_stop; });
            // The last rows go to the disk before the file closes.
            m_wake.wait_until(lock, next, [this] { return m_stop; });
            if (!m_dirty)
                return;
            m_dirty = false;
            next = Clock::now() + kSpacing;
            lock.unlock();
            int error = 0;
#if defined(Q_OS_UNIX)
            // A character device such as /dev/full cannot be synced and needs no sync.
            if (::fdatasync(m_fd) != 0 && errno != EINVAL && errno != EROFS)
                error = errno;
#endif
            lock.lock();
            if (error && !m_error)
                m_error = error;
        }
    }

    int m_fd;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_dirty = false;
    bool m_stop = false;
    int m_error = 0;
    std::thread m_thread; // last: starts once the rest is in place
};

LogFile::LogFile() = default;

LogFile::~LogFile() { close(); }

bool LogFile::open(const QString &path, bool replace, bool sync)
{
    close();
    m_error.clear();
    m_file.setFileName(path);
    errno = 0;
    // A device such as /dev/full has no end to append at.
    const QFileInfo info(path);
    const bool regular = !info.exists() || info.isFile();
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
    if (regular)
        mode |= replace ? QIODevice::Truncate : QIODevice::Append;
    if (!m_file.open(mode)) {
        fail(errno);
        return false;
    }
    m_wasEmpty = m_file.size() == 0;
    if (sync)
        m_syncer = std::make_unique<Syncer>(m_file.handle());
    return true;
}

bool LogFile::write(const QByteArray &bytes)
{
    if (!m_file.isOpen())
        return false;
    if (m_syncer) {
        if (const int error = m_syncer->error()) {
            fail(error);
            return false;
        }
    }
    errno = 0;
    if (m_file.write(bytes) != bytes.size()) {
        const int error = errno;
        fail(error ? error : (m_file.error() == QFileDevice::ResourceError ? ENOSPC : EIO));
        return false;
    }
    if (m_syncer)
        m_syncer->dirty();
    return true;
}

void LogFile::close()
{
    m_syncer.reset(); // its last sync is done before the file closes
    if (m_file.isOpen())
        m_file.close();
}

void LogFile::fail(int error)
{
    const QString system = m_file.errorString();
    m_error = reason(error);
    if (!system.isEmpty() && system != QLatin1String("Unknown error"))
        m_error += QStringLiteral(" (%1)").arg(system);
}

} // namespace qm560
