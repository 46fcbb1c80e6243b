// Where the monitor's files go, and what becomes of them when that place is no regular file or
// fills up: the CSV log (as --csv starts it), "记录到文件..." and "保存..." on each kind of target.
// Each gives its message, nothing waits, a target that is not a regular file is left as it
// was, and a file that fills up holds whole rows only.
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include "bytes.h"
#include "monitor/monitor.h"
#include "monitor/monitorwindow.h"
#include "monitor/trafficview.h"
#include "recordingdialogs.h"
#include "recordingfiles.h"
#include "smalldisk.h"
#include "window.h"

using namespace qm560;

namespace {

QString utf8(const char *s)
{
    return QString::fromUtf8(s);
}

const QByteArray kPoll = hexBytes("01 03 00 00 00 0D 84 0F 00");
const QByteArray kReply =
    readReply(1, {2345, 5500, 0, 3000, 1000, 100, 0, 8000, 4000, 200, 0, 1, 9600});

enum class Way { Csv, LogToFile, Save };
enum class Target {
    DevFull,
    SmallDisk,
    FifoWithoutReader,
    FifoWhoseReaderGoes,
    DeviceNode,
    Socket,
    Folder,
    LinkToDevice,
    LinkToNothing,
    ReadOnlyPlace,
};

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a path is, as lstat and readlink see it.
QString describe(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0)
        return QStringLiteral("nothing");
    QString text = QStringLiteral("mode %1 inode %2 device %3:%4 size %5")
                       .arg(info.st_mode, 0, 8)
                       .arg(info.st_ino)
                       .arg(major(info.st_rdev))
                       .arg(minor(info.st_rdev))
                       .arg(S_ISREG(info.st_mode) ? info.st_size : 0);
    if (S_ISLNK(info.st_mode)) {
        char target[4096] = {};
        text +=
            QStringLiteral(" to ") +
            QString::fromLocal8Bit(target, ::readlink(name.constData(), target, sizeof target - 1));
    }
    return text;
}

// Every name under a folder with what it is.
QStringList listing(const QString &folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = it.next();
        names << name + QStringLiteral(": ") + describe(name);
    }
    names.sort();
    return names;
}

// Every line of the text, split at its line ends; false when it does not end with one.
bool wholeLines(const QByteArray &text, const QByteArray &lineEnd, QList<QByteArray> &lines)
{
    lines = text.split('\n');
    if (!text.endsWith(lineEnd) || lines.takeLast() != QByteArray())
        return false;
    for (QByteArray &line : lines) {
        if (lineEnd == "\r\n" && !line.endsWith('\r'))
            return false;
        if (lineEnd == "\r\n")
            line.chop(1);
    }
    return true;
}

} // namespace

class TestLogTargets : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    RecordingDialogs dialogs;
    RecordingFiles files;
    // A window with no port: the monitor needs one to listen to, the test feeds its watch.
    std::unique_ptr<frmMain> window;
    std::unique_ptr<Monitor> monitor;
    int fed = 0;

    // n polls, each answered: a row of the CSV log, two lines of the traffic log.
    void exchange(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            monitor->watch().requestWritten(kPoll, RequestKind::Poll);
            monitor->watch().blockReceived(kReply);
        }
        fed += n;
    }

    QString fileLogCaption() const
    {
        return control<QPushButton>(monitor->window(), "cmdLogToFile")->text();
    }

    // Starts a log the way this row asks: true when it runs.
    bool start(Way way, const QString &path)
    {
        if (way == Way::Csv)
            return monitor->startCsv(path);
        files.log = FileChooser::LogFile{path, false};
        click(monitor->window(), "cmdLogToFile");
        return fileLogCaption() == utf8("停止记录到文件");
    }
    bool running(Way way) const
    {
        return way == Way::Csv ? monitor->csv().running()
                               : fileLogCaption() == utf8("停止记录到文件");
    }
    // Polls until the log stops, at most 5,000.
    void exchangeUntilStopped(Way way)
    {
        for (int i = 0; i < 5000 && running(way); ++i)
            exchange();
    }

    static QString message(Way way, const QString &path, const QString &reason)
    {
        switch (way) {
        case Way::Csv:
            return utf8("CSV记录已停止：无法写入文件 %1。\n原因：%2").arg(path, reason);
        case Way::LogToFile:
            return utf8("记录到文件已停止：无法写入文件 %1。\n原因：%2").arg(path, reason);
        case Way::Save:
            return utf8("无法保存文件 %1。\n原因：%2").arg(path, reason);
        }
        return {};
    }

private slots:
    void init()
    {
        dialogs.clear();
        files = RecordingFiles();
        window = std::make_unique<frmMain>(PortMap::fixed({}), dialogs);
        monitor = std::make_unique<Monitor>(*window, dialogs, files, [] {
            return QDateTime(QDate(2026, 6, 16), QTime(15, 23, 0, 123), Qt::OffsetFromUTC,
                             8 * 3600);
        });
        monitor->open();
        fed = 0;
    }
    void cleanup()
    {
        monitor.reset();
        window.reset();
    }

    void eachTargetGivesItsMessageAndIsLeftAsItWas_data()
    {
        QTest::addColumn<Target>("target");
        QTest::addColumn<Way>("way");
        const struct {
            const char *name;
            Target target;
        } targets[] = {
            {"/dev/full", Target::DevFull},
            {"a small file system that fills up", Target::SmallDisk},
            {"a FIFO without a reader", Target::FifoWithoutReader},
            {"a FIFO whose reader goes away", Target::FifoWhoseReaderGoes},
            {"a device node", Target::DeviceNode},
            {"a socket", Target::Socket},
            {"a folder", Target::Folder},
            {"a link to a device node", Target::LinkToDevice},
            {"a link to nothing", Target::LinkToNothing},
            {"a read-only place", Target::ReadOnlyPlace},
        };
        const struct {
            const char *name;
            Way way;
        } ways[] = {{"--csv", Way::Csv}, {"记录到文件", Way::LogToFile}, {"保存", Way::Save}};
        for (const auto &t : targets) {
            for (const auto &w : ways) {
                // A save is never tried on the machine's own /dev/full, which a fault would
                // replace: the device node made for the test stands for it.
                if (t.target == Target::DevFull && w.way == Way::Save)
                    continue;
                QTest::addRow("%s, %s", t.name, w.name) << t.target << w.way;
            }
        }
    }
    void eachTargetGivesItsMessageAndIsLeftAsItWas()
    {
        QFETCH(Target, target);
        QFETCH(Way, way);
        const QString folder = dir.filePath(
            QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char('/'), QLatin1Char('_')));
        QVERIFY(QDir().mkpath(folder));
        const QString devicePath = QDir(folder).filePath(QStringLiteral("null"));
        // A device node of the test's own (as /dev/null is), where it may make one.
        const auto deviceNode = [&]() -> QString {
            if (::mknod(QFile::encodeName(devicePath).constData(), S_IFCHR | 0666, makedev(1, 3)) ==
                0)
                return devicePath;
            // Only root could replace /dev/null, and root could have made a node.
            return ::geteuid() != 0 ? QStringLiteral("/dev/null") : QString();
        };

        std::unique_ptr<SmallDisk> disk;
        std::unique_ptr<ReadOnlyPlace> readOnly;
        int reader = -1;
        QString path = QDir(folder).filePath(QStringLiteral("log"));
        QString reason;
        const QString device = utf8("这是一个设备，不是普通文件");
        switch (target) {
        case Target::DevFull:
            path = QStringLiteral("/dev/full");
            reason = device;
            break;
        case Target::SmallDisk:
            disk = std::make_unique<SmallDisk>(QDir(folder).filePath(QStringLiteral("disk")));
            path = disk->filePath(QStringLiteral("log"));
            reason = disk->fullReason();
            break;
        case Target::FifoWithoutReader:
        case Target::FifoWhoseReaderGoes:
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0644) == 0);
            if (target == Target::FifoWhoseReaderGoes) {
                reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
                QVERIFY(reader >= 0);
            }
            reason = utf8("这是一个管道 (FIFO)，不是普通文件");
            break;
        case Target::DeviceNode:
            path = deviceNode();
            if (path.isEmpty())
                QSKIP("no device node can be made here");
            reason = device;
            break;
        case Target::Socket: {
            const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray name = QFile::encodeName(path);
            if (name.size() >= qsizetype(sizeof address.sun_path))
                QSKIP("the temporary folder's name is too long for a socket");
            qstrcpy(address.sun_path, name.constData());
            QVERIFY(::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
            ::close(s);
            reason = utf8("这是一个套接字，不是普通文件");
            break;
        }
        case Target::Folder:
            QVERIFY(QDir().mkpath(path));
            reason = utf8("这是一个文件夹");
            break;
        case Target::LinkToDevice: {
            const QString node = deviceNode();
            if (node.isEmpty())
                QSKIP("no device node can be made here");
            QVERIFY(QFile::link(node, path));
            reason = device;
            break;
        }
        case Target::LinkToNothing:
            QVERIFY(QFile::link(QDir(folder).filePath(QStringLiteral("gone")), path));
            reason = utf8("链接指向的文件不存在");
            break;
        case Target::ReadOnlyPlace:
            readOnly = std::make_unique<ReadOnlyPlace>(QDir(folder).filePath(QStringLiteral("ro")));
            if (!readOnly->works())
                QSKIP("root writes through missing permissions, and no file system can be mounted");
            path = readOnly->filePath(QStringLiteral("log"));
            reason = readOnly->reason();
            break;
        }

        const bool fills = target == Target::SmallDisk;
        const QByteArray earlier = "earlier\n";
        if (fills && way == Way::Save) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(earlier), earlier.size());
        }
        const QString before = describe(path);
        const QStringList folderBefore = listing(folder);

        if (way == Way::Save) {
            exchange(fills ? 1500 : 1); // some 160 KB, more than the small disk holds
            files.savePath = path;
            click(monitor->window(), "cmdSaveLog");
        } else if (fills) {
            QVERIFY(start(way, path));
            exchangeUntilStopped(way);
        } else {
            QVERIFY(!start(way, path));
            exchange();
        }
        QVERIFY(!running(way));
        if (reader >= 0)
            ::close(reader);
        exchange(); // and the tool goes on
        QTRY_COMPARE(dialogs.texts(), QStringList{message(way, path, reason)});
        QVERIFY(dialogs.messages[0].warningIcon);

        if (!fills) {
            QCOMPARE(describe(path), before);
            if (!path.startsWith(QLatin1String("/dev/")))
                QCOMPARE(listing(folder), folderBefore);
        } else if (way == Way::Save) {
            // The old file as it was, and nothing left of the new one.
            QCOMPARE(contents(path), earlier);
            QCOMPARE(listing(disk->folder()), QStringList{path + QStringLiteral(": ") + before});
        } else {
            QList<QByteArray> lines;
            const QByteArray text = contents(path);
            const QByteArray lineEnd = way == Way::Csv ? "\r\n" : "\n";
            QVERIFY2(wholeLines(text, lineEnd, lines), text.right(200).constData());
            QVERIFY(lines.size() > 100);
            if (way == Way::Csv) {
                QCOMPARE(lines.size(), 1 + fed - 2); // the header; the rows but the last two
                for (const QByteArray &line : lines)
                    QCOMPARE(line.count(',') + 1, 15);
            } else {
                // The lines of the view with their dates, up to the one that failed.
                const QStringList shown =
                    monitor->window()->traffic().datedText().split(QLatin1Char('\n'));
                QVERIFY(lines.size() < shown.size() - 2);
                for (int i = 0; i < lines.size(); ++i)
                    QCOMPARE(QString::fromUtf8(lines[i]), shown[i]);
            }
        }
    }

    // The full disk tears the row it fails in; the cut takes it out again, and the log started
    // again on more room appends whole rows to whole rows.
    void anAppendAfterATornRowGivesWholeRows()
    {
        SmallDisk disk(dir.filePath(QStringLiteral("append")));
        const QString path = disk.filePath(QStringLiteral("log.csv"));
        QVERIFY(monitor->startCsv(path));
        exchangeUntilStopped(Way::Csv);
        QTRY_COMPARE(dialogs.messages.size(), 1);
        disk.grow();
        QVERIFY(monitor->startCsv(path));
        exchange(50);
        monitor->csv().stop();
        QList<QByteArray> lines;
        const QByteArray text = contents(path);
        QVERIFY2(wholeLines(text, "\r\n", lines), text.right(200).constData());
        QCOMPARE(lines.size(), 1 + fed - 1); // the header; every row but the one that failed
        for (const QByteArray &line : lines)
            QVERIFY2(line.count(',') + 1 == 15, line.constData());
        QCOMPARE(dialogs.messages.size(), 1);
    }

    // A link to a regular file is followed: the file takes the rows, and the link stays.
    void aLinkIsFollowedToItsFile_data()
    {
        QTest::addColumn<Way>("way");
        QTest::newRow("--csv") << Way::Csv;
        QTest::newRow("记录到文件") << Way::LogToFile;
        QTest::newRow("保存") << Way::Save;
    }
    void aLinkIsFollowedToItsFile()
    {
        QFETCH(Way, way);
        const QString folder =
            dir.filePath(QStringLiteral("link ") + QString::fromUtf8(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder));
        const QString file = QDir(folder).filePath(QStringLiteral("file"));
        const QString link = QDir(folder).filePath(QStringLiteral("link"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("earlier\n");
        }
        QVERIFY(QFile::link(file, link));
        if (way == Way::Save) {
            exchange();
            files.savePath = link;
            click(monitor->window(), "cmdSaveLog");
        } else {
            QVERIFY(start(way, link));
            exchange();
        }
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).symLinkTarget(), file);
        const QByteArray text = contents(file);
        QVERIFY2(text.endsWith(way == Way::Csv ? ",1,9600\r\n" : "正常\n"), text.constData());
        QCOMPARE(text.startsWith("earlier\n"), way != Way::Save);
        QCOMPARE(listing(folder).size(), 2);
        QTest::qWait(10);
        QVERIFY(dialogs.messages.isEmpty());
    }
};

QTEST_MAIN(TestLogTargets)
#include "tst_logtargets.moc"
