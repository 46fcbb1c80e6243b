// Files read whole and written whole on what a path may name: a regular file, a link to one, a
// FIFO nobody writes to, a device, a folder, nothing. Only regular files are read or written;
// everything else is refused at once and left as it was.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#include <sys/stat.h>

#include "files/logfile.h"
#include "textfiles.h"

using namespace qm560;

// Every test function is data driven by a kind, and target() turns each kind into a path inside
// one temporary folder that lives for the whole run, so a FIFO or link made for one row is reused
// by the later rows.
class TestLogFile : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Only joins the name to the folder's path; nothing is created on disk.
    QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }

    // What the kind of target is made as, in the test's folder (or a path of the system's).
    QString target(const QString &kind)
    {
        // The read rows expect these 7 bytes back, so every row that asks for a file gets this
        // content, even after save() has overwritten it or removed it.
        if (kind == QLatin1String("file"))
            return writeFile(path("file.txt"), "before\n");
        if (kind == QLatin1String("fifo")) {
            const QString fifo = path("fifo");
            // The existence check lets later rows reuse the FIFO, because mkfifo fails on a path
            // that is already taken; any failure aborts the whole run through qFatal.
            if (!QFileInfo::exists(fifo) && ::mkfifo(QFile::encodeName(fifo).constData(), 0600))
                qFatal("no FIFO");
            return fifo;
        }
        // The folder is the test's own folder, which also holds every other target.
        if (kind == QLatin1String("folder"))
            return m_dir.path();
        if (kind == QLatin1String("device"))
            return QStringLiteral("/dev/null");
        // The link itself is checked with isSymLink, so it is made once; QFile::link returns false
        // when it cannot be made, which is fatal.
        if (kind == QLatin1String("link to a device")) {
            const QString link = path("zero");
            if (!QFileInfo(link).isSymLink() && !QFile::link(QStringLiteral("/dev/zero"), link))
                qFatal("no link");
            return link;
        }
        // Any other kind, "nothing" among them, names a path that is never made; save() removes it
        // again after a successful write.
        return path("nothing-here");
    }

private slots:
    // Every row depends on the temporary folder, so the run stops here if it could not be made.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // The limit is the most bytes accepted and is inclusive. "before\n" is 7 bytes, so a limit of
    // 7 still reads it and a limit of 6 gives TooLarge with no bytes at all. Results are compared
    // as int.
    void read_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("bytes");
        using R = FileRead::Result;
        QTest::newRow("a regular file") << "file" << qint64(100) << int(R::Read)
                                        << QByteArray("before\n");
        QTest::newRow("exactly at the limit")
            << "file" << qint64(7) << int(R::Read) << QByteArray("before\n");
        QTest::newRow("a byte over the limit") << "file" << qint64(6) << int(R::TooLarge)
                                               << QByteArray();
        // A blocking read-only open of a FIFO with no writer waits until a writer comes, so this
        // row only finishes because the FIFO is refused before any such open.
        QTest::newRow("a FIFO nobody writes to") << "fifo" << qint64(100) << int(R::NotRegular)
                                                 << QByteArray();
        QTest::newRow("a device") << "device" << qint64(100) << int(R::NotRegular)
                                  << QByteArray();
        // The link is followed: /dev/zero decides the kind, so it is refused like a device rather
        // than read endlessly.
        QTest::newRow("a link to /dev/zero") << "link to a device" << qint64(100)
                                             << int(R::NotRegular) << QByteArray();
        QTest::newRow("a folder") << "folder" << qint64(100) << int(R::NotRegular)
                                  << QByteArray();
        // A missing path counts as a failure, not as a refusal of its kind.
        QTest::newRow("nothing") << "nothing" << qint64(100) << int(R::Failed) << QByteArray();
    }
    void read()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, limit);
        QFETCH(int, result);
        QFETCH(QByteArray, bytes);
        const FileRead read = readRegularFile(target(kind), limit);
        QCOMPARE(int(read.result), result);
        QCOMPARE(read.bytes, bytes);
        // A missing path reports that nothing was opened, with the errno ENOENT kept in error.
        if (kind == QLatin1String("nothing")) {
            QVERIFY(!read.opened);
            QCOMPARE(read.error, ENOENT);
        }
        // The mode found is handed back, so a caller can tell which kind was refused.
        if (kind == QLatin1String("fifo"))
            QVERIFY(S_ISFIFO(read.mode));
    }

    // Why each kind is neither read nor written, in the tool's words.
    void refusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("refusal");
        // An empty string means no refusal: a regular file and a path with nothing there yet may
        // both be written.
        QTest::newRow("a regular file") << "file" << QString();
        QTest::newRow("nothing yet") << "nothing" << QString();
        QTest::newRow("a FIFO") << "fifo" << QStringLiteral("这是一个管道 (FIFO)，不是普通文件");
        QTest::newRow("a device") << "device" << QStringLiteral("这是一个设备，不是普通文件");
        QTest::newRow("a link to a device")
            << "link to a device" << QStringLiteral("这是一个设备，不是普通文件");
        QTest::newRow("a folder") << "folder" << QStringLiteral("这是一个文件夹");
    }
    void refusals()
    {
        QFETCH(QString, kind);
        QFETCH(QString, refusal);
        const QString where = target(kind);
        // Both the path form and the mode form must give the same words. stat follows the link, so
        // the link row yields the device's mode; for "nothing" stat fails and the mode check is
        // skipped.
        QCOMPARE(refusalOf(where), refusal);
        struct stat info {};
        if (::stat(QFile::encodeName(where).constData(), &info) == 0)
            QCOMPARE(refusalOfKind(info.st_mode), refusal);
    }

    // Written whole into a regular file or a new one; anything else is refused and untouched.
    void save_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("saved");
        QTest::newRow("over a regular file") << "file" << true;
        QTest::newRow("a new file") << "nothing" << true;
        QTest::newRow("onto a FIFO") << "fifo" << false;
        QTest::newRow("onto a device") << "device" << false;
        QTest::newRow("onto a link to a device") << "link to a device" << false;
        QTest::newRow("onto a folder") << "folder" << false;
    }
    void save()
    {
        QFETCH(QString, kind);
        QFETCH(bool, saved);
        const QString where = target(kind);
        struct stat before {};
        // lstat does not follow links, and it is taken before saving. For the "nothing" row it
        // fails, so existed is false there.
        const bool existed = ::lstat(QFile::encodeName(where).constData(), &before) == 0;
        QString error;
        QCOMPARE(saveWhole(where, "after\n", &error), saved);
        if (saved) {
            QVERIFY(error.isEmpty());
            QCOMPARE(fileText(where), QStringLiteral("after\n"));
            // Removed so that the path is absent again for the next row or run; target() rewrites
            // the regular file anyway.
            QFile::remove(where);
        } else {
            QVERIFY(!error.isEmpty());
            struct stat after {};
            // Every refused kind already existed. The same inode and mode show it was neither
            // replaced by a new file nor deleted.
            QVERIFY(::lstat(QFile::encodeName(where).constData(), &after) == 0);
            QVERIFY(existed);
            QCOMPARE(after.st_ino, before.st_ino);
            QCOMPARE(after.st_mode, before.st_mode);
        }
        // No file of its own left beside the target.
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral(".qm560-save-*")},
                                              QDir::Files | QDir::Hidden),
                 QStringList());
    }

    // A link to a regular file stays a link: the file it names takes the new contents.
    void saveThroughALink()
    {
        const QString file = writeFile(path("named.txt"), "before\n");
        const QString link = path("link.txt");
        QVERIFY(QFile::link(file, link));
        QString error;
        // The error text becomes the failure message.
        QVERIFY2(saveWhole(link, "after\n", &error), qPrintable(error));
        // The link must not have been swapped for a regular file.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(fileText(file), QStringLiteral("after\n"));
    }
};

// No GUI application object is needed for these file checks.
QTEST_GUILESS_MAIN(TestLogFile)
#include "tst_logfile.moc"
