#pragma once

// Places a test can fill up or may not write to, made inside a folder of its own.
//
// SmallDisk: a tmpfs of 64 KiB mounted on the folder where the test may mount (as root);
// otherwise the folder as it is, with the process's files limited to 64 KiB (RLIMIT_FSIZE,
// SIGXFSZ ignored), which fails a write that goes past it the same way: what fits goes in,
// then the write fails (EFBIG where a full disk gives ENOSPC).
//
// ReadOnlyPlace: a read-only tmpfs on the folder where the test may mount; otherwise the
// folder without write permission, which stops a user who is not root.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

class SmallDisk {
public:
    static constexpr qint64 kSize = 64 * 1024;

    explicit SmallDisk(const QString &folder) : m_folder(folder)
    {
        QDir().mkpath(folder);
        const QByteArray name = QFile::encodeName(folder);
        m_mounted = ::mount("tmpfs", name.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                            "size=64k,mode=0755") == 0;
        if (!m_mounted) {
            ::getrlimit(RLIMIT_FSIZE, &m_limitBefore);
            m_xfszBefore = std::signal(SIGXFSZ, SIG_IGN);
            setLimit(kSize);
        }
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
        else {
            ::setrlimit(RLIMIT_FSIZE, &m_limitBefore);
            std::signal(SIGXFSZ, m_xfszBefore);
        }
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }
    QString folder() const { return m_folder; }
    QString filePath(const QString &name) const { return QDir(m_folder).filePath(name); }

    // The reason the tool gives when it is full.
    QString fullReason() const
    {
        return QString::fromUtf8(m_mounted ? "磁盘已满" : "文件超出允许的大小");
    }

    // No room left for anything new: a filler file takes what is left, or no file may grow.
    void fill()
    {
        if (!m_mounted) {
            setLimit(0);
            return;
        }
        const int fd = ::open(QFile::encodeName(filePath(QStringLiteral(".filler"))).constData(),
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        const QByteArray block(4096, '\0');
        while (fd >= 0 && ::write(fd, block.constData(), block.size()) > 0) {
        }
        // What the last page left is taken in smaller pieces.
        while (fd >= 0 && ::write(fd, block.constData(), 1) > 0) {
        }
        if (fd >= 0)
            ::close(fd);
    }

    // Room again, ten times as much: the filler gone, the file system larger, or the limit off.
    void grow()
    {
        if (!m_mounted) {
            setLimit(m_limitBefore.rlim_cur);
            return;
        }
        QFile::remove(filePath(QStringLiteral(".filler")));
        ::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs",
                MS_REMOUNT | MS_NOSUID | MS_NODEV, "size=640k");
    }

private:
    void setLimit(rlim_t bytes)
    {
        rlimit limit = m_limitBefore;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }

    QString m_folder;
    bool m_mounted = false;
    rlimit m_limitBefore{};
    void (*m_xfszBefore)(int) = SIG_DFL;
};

class ReadOnlyPlace {
public:
    explicit ReadOnlyPlace(const QString &folder) : m_folder(folder)
    {
        QDir().mkpath(folder);
        const QByteArray name = QFile::encodeName(folder);
        m_mounted = ::mount("tmpfs", name.constData(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV,
                            "size=16k") == 0;
        if (!m_mounted)
            ::chmod(name.constData(), 0555);
    }
    ~ReadOnlyPlace()
    {
        const QByteArray name = QFile::encodeName(m_folder);
        if (m_mounted)
            ::umount2(name.constData(), MNT_DETACH);
        else
            ::chmod(name.constData(), 0755);
    }
    ReadOnlyPlace(const ReadOnlyPlace &) = delete;
    ReadOnlyPlace &operator=(const ReadOnlyPlace &) = delete;

    // Whether writes fail here: root passes over missing permissions.
    bool works() const { return m_mounted || ::geteuid() != 0; }
    QString filePath(const QString &name) const { return QDir(m_folder).filePath(name); }
    QString reason() const
    {
        return QString::fromUtf8(m_mounted ? "只读的存储器" : "没有写入权限");
    }

private:
    QString m_folder;
    bool m_mounted = false;
};
