#include "files/logfile.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm560 {

namespace {

// Writes all the bytes, going on after a short write; the error number of the write that
// failed, 0 when all went in. done tells how many did.
int writeAll(int fd, const QByteArray &bytes, qsizetype &done)
{
    done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return n < 0 ? errno : EIO;
    }
    return 0;
}

} // namespace

QString fileErrorText(int error)
{
    switch (error) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return QCoreApplication::translate("qm560::LogFile", "磁盘已满");
    case EFBIG:
        return QCoreApplication::translate("qm560::LogFile", "文件超出允许的大小");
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
    case EPIPE:
        return QCoreApplication::translate("qm560::LogFile", "读取的一方已关闭");
    case ENAMETOOLONG:
        return QCoreApplication::translate("qm560::LogFile", "文件名太长");
    default:
        return QCoreApplication::translate("qm560::LogFile", "写入出错 (错误号 %1)").arg(error);
    }
}

QString refusalOfKind(unsigned mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return QCoreApplication::translate("qm560::LogFile", "这是一个文件夹");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QCoreApplication::translate("qm560::LogFile", "这是一个设备，不是普通文件");
    if (S_ISFIFO(mode))
        return QCoreApplication::translate("qm560::LogFile", "这是一个管道 (FIFO)，不是普通文件");
    if (S_ISSOCK(mode))
        return QCoreApplication::translate("qm560::LogFile", "这是一个套接字，不是普通文件");
    return QCoreApplication::translate("qm560::LogFile", "这不是普通文件");
}

QString refusalOf(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0)
        return errno == ENOENT ? QString() : fileErrorText(errno); // nothing there yet
    if (S_ISLNK(info.st_mode) && ::stat(name.constData(), &info) != 0)
        return errno == ENOENT
                   ? QCoreApplication::translate("qm560::LogFile", "链接指向的文件不存在")
                   : fileErrorText(errno);
    return refusalOfKind(info.st_mode);
}

FileRead readRegularFile(const QString &path, qint64 limit)
{
    FileRead read;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        read.error = errno;
        return read;
    }
    read.opened = true;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        read.error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        read.result = FileRead::Result::NotRegular;
        read.mode = info.st_mode;
    } else if (info.st_size > limit) {
        read.result = FileRead::Result::TooLarge;
    } else {
        // Read up to one byte more than allowed, which tells a file that grew past it since.
        const qint64 most = limit + 1;
        read.bytes.resize(qsizetype(std::min(most, qint64(info.st_size) + 1)));
        qsizetype got = 0;
        read.result = FileRead::Result::Read;
        while (got < most) {
            if (got == read.bytes.size())
                read.bytes.resize(qsizetype(std::min(most, qint64(got) * 2)));
            const ssize_t n = ::read(fd, read.bytes.data() + got, size_t(read.bytes.size() - got));
            if (n > 0) {
                got += n;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                if (n < 0) {
                    read.result = FileRead::Result::Failed;
                    read.error = errno;
                }
                break;
            }
        }
        read.bytes.truncate(got);
        if (read.ok() && got > limit)
            read.result = FileRead::Result::TooLarge;
    }
    ::close(fd);
    if (!read.ok())
        read.bytes.clear();
    return read;
}

bool saveWhole(const QString &path, const QByteArray &bytes, QString *error)
{
    const auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (const QString refused = refusalOf(path); !refused.isEmpty())
        return failed(refused);
    QByteArray target = QFile::encodeName(path);
    struct stat before {};
    const bool exists = ::stat(target.constData(), &before) == 0;
    if (exists) {
        // A link stays a link: the file it names takes the new contents.
        char *real = ::realpath(target.constData(), nullptr);
        if (!real)
            return failed(fileErrorText(errno));
        target = real;
        std::free(real);
        // A file the user may not write is not replaced either.
        if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
            return failed(fileErrorText(errno));
    }
    const qsizetype slash = target.lastIndexOf('/');
    QByteArray temp = target.left(slash + 1) + ".qm560-save-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return failed(fileErrorText(errno));
    // The new file gets the old one's permissions and, where it may, its owner; a new name
    // what the umask gives.
    mode_t mode = before.st_mode & 07777;
    if (!exists) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (exists && ::fchown(fd, before.st_uid, before.st_gid) != 0)
        mode &= 0777; // the file becomes this user's: no set-id bits for it
    ::fchmod(fd, mode);
    qsizetype done = 0;
    int failure = writeAll(fd, bytes, done);
    if (!failure && ::fsync(fd) != 0 && errno != EINVAL)
        failure = errno;
    if (::close(fd) != 0 && !failure)
        failure = errno;
    if (!failure && ::rename(temp.constData(), target.constData()) != 0)
        failure = errno;
    if (failure) {
        ::unlink(temp.constData());
        return failed(fileErrorText(failure));
    }
    return true;
}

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
            // A file system that cannot sync (EINVAL) has nothing to hand to a disk.
            if (::fdatasync(m_fd) != 0 && errno != EINVAL)
                error = errno;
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

LogFile::~LogFile()
{
    close();
}

bool LogFile::open(const QString &path, bool replace, bool sync, const QByteArray &lineEnd)
{
    close();
    m_error.clear();
    m_path = path;
    m_lineEnd = lineEnd;
    m_lineEndDue = false;
    if (const QString refused = refusalOf(path); !refused.isEmpty()) {
        m_error = refused;
        return false;
    }
    // Non-blocking: should a FIFO have taken the path's place meanwhile, the open returns at
    // once and the check below refuses it. Read access to look at the last byte, where given.
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    bool readable = true;
    int fd = ::open(name.constData(), O_RDWR | flags, 0666);
    if (fd < 0 && errno == EACCES) {
        readable = false;
        fd = ::open(name.constData(), O_WRONLY | flags, 0666);
    }
    if (fd < 0) {
        m_error = fileErrorText(errno);
        return false;
    }
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) != 0)
        error = errno;
    else if (const QString refused = refusalOfKind(info.st_mode); !refused.isEmpty())
        m_error = refused;
    else if (replace && ::ftruncate(fd, 0) != 0)
        error = errno;
    if (error || !m_error.isEmpty()) {
        ::close(fd);
        if (error)
            m_error = fileErrorText(error);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const off_t size = replace ? 0 : info.st_size;
    m_wasEmpty = size == 0;
    // A file whose last line was cut off (by another program, or a cut that failed) gets a
    // line end first, so that no row is glued to it.
    char last = '\n';
    if (readable && size > 0 && ::pread(fd, &last, 1, size - 1) == 1)
        m_lineEndDue = last != '\n';
    m_fd = fd;
    if (sync)
        m_syncer = std::make_unique<Syncer>(m_fd);
    return true;
}

bool LogFile::write(const QByteArray &rows)
{
    if (m_fd < 0)
        return false;
    if (m_syncer) {
        if (const int error = m_syncer->error()) {
            m_error = fileErrorText(error);
            return false;
        }
    }
    const QByteArray bytes = m_lineEndDue ? m_lineEnd + rows : rows;
    qsizetype done = 0;
    const int error = writeAll(m_fd, bytes, done);
    if (!error) {
        m_lineEndDue = false;
        if (m_syncer)
            m_syncer->dirty();
        return true;
    }
    // What went in of these rows comes out again: the file ends with the last whole row. The
    // file is appended to, so that row ends where the file ends now, less what went in.
    struct stat info {};
    if (done > 0 && (::fstat(m_fd, &info) != 0 || ::ftruncate(m_fd, info.st_size - done) != 0))
        m_lineEndDue = true;
    m_error = fileErrorText(error);
    return false;
}

void LogFile::close()
{
    m_syncer.reset(); // its last sync is done before the file closes
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace qm560
