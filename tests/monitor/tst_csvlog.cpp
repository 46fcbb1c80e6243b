// The CSV log: the file it writes (byte-order mark, header, one row a good poll reply), an
// existing file appended to or replaced, and a write that fails while the window polls on.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "monitor/csvlog.h"
#include "monitor/monitor.h"
#include "monitor/monitorwindow.h"
#include "monitor/trafficview.h"
#include "protocol/traffic.h"
#include "ptywindow.h"
#include "recordingfiles.h"
#include "smalldisk.h"

using namespace qm560;

namespace {

// UTF-8 byte-order mark, expected at the very start of a new or replaced file only.
const QByteArray kBom("\xEF\xBB\xBF");
// Timestamp, station, then one column for each of the thirteen words, in the same order as
// kPowerUp. It is encoded as UTF-8 and ends in CRLF like every row.
const QByteArray kHeader = QString::fromUtf8(
                               "时间,站号,温度值 (℃),湿度值 (%RH),继电状态,温度上限 (℃),温度下限 (℃),"
                               "温度回差 (℃),温度校正 (℃),湿度上限 (%RH),湿度下限 (%RH),"
                               "湿度回差 (%RH),湿度校正 (%RH),控制模式,波特率\r\n")
                               .toUtf8();

// The poll as the window writes it and the pseudo-terminal reads it: the eight bytes of the
// thirteen-register read followed by a ninth byte, 00.
QByteArray poll()
{
    return hexBytes("01 03 00 00 00 0D 84 0F 00");
}

// The replies a table row feeds, by their words.
using Replies = QList<QList<quint16>>;

const QList<quint16> kPowerUp{2345, 5500, 0, 3000, 1000, 100, 0, 8000, 4000, 200, 0, 1, 9600};
const QList<quint16> kNegative{0xFF38, 0xFF38, 3, 0xFF38, 0xFF9B, 0xFFFE, 0, 0, 0, 0, 0, 2, 38400};
const QList<quint16> kAll65535(13, 0xFFFF);

// The row each word list must give: 2345 is written as 23.45 and 3000 as 30.00, while the relay
// state, control mode and baud rate stay whole numbers.
const QByteArray kPowerUpRow = "23.45,55.00,0,30.00,10.00,1.00,0.00,80.00,40.00,2.00,0.00,1,9600";
const QByteArray kNegativeRow = "-1.99,-1.99,3,-1.99,-1.00,-0.01,0.00,0.00,0.00,0.00,0.00,2,38400";
const QByteArray kAll65535Row = "0.00,0.00,0,0.00,0.00,0.00,0.00,0.00,0.00,0.00,0.00,0,0";

// Rows n = 0, 1, ... are stamped 2026-06-16 15:23:00.000 +08:00 plus n seconds.
TimeStamp stamp(int n) { return {1'781'594'580'000 + n * 1000LL, 8 * 3600}; }

// The expected line for row n: ISO time with milliseconds and the +08:00 offset, station 1, the
// values, CRLF. The seconds are a single character '0' + n, so n must stay within 0 to 9.
QByteArray row(int n, const QByteArray &values)
{
    return QByteArray("2026-06-16T15:23:0") + char('0' + n) + ".000+08:00,1," + values + "\r\n";
}

} // namespace

// PtyWindow supplies the window, its pseudo-terminal, the recording dialogs and the click and text
// helpers used below.
class TestCsvLog : public QObject, PtyWindow {
    Q_OBJECT

    QTemporaryDir dir;

    // Paths inside a temporary folder that goes away with the test object.
    QString file(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    // A missing or unreadable file reads as empty, so a file never written compares equal to
    // QByteArray().
    static QByteArray contents(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    // Runs after every test function, so each test that opens a window gets a fresh one.
    void cleanup() { closeWindow(); }

    void fileContents_data()
    {
        QTest::addColumn<QByteArray>("existing"); // null: no file
        QTest::addColumn<bool>("replace");
        QTest::addColumn<Replies>("replies");
        QTest::addColumn<QByteArray>("expected");
        // A complete earlier log whose only row carries second 9, so it cannot be mistaken for
        // rows this run writes.
        const QByteArray earlier = kBom + kHeader + row(9, kPowerUpRow);
        QTest::newRow("a new file: mark, header, a row a reply")
            << QByteArray() << false << Replies{kPowerUp, kNegative, kAll65535}
            << kBom + kHeader + row(0, kPowerUpRow) + row(1, kNegativeRow) + row(2, kAll65535Row);
        QTest::newRow("an empty file gets the header")
            << QByteArray("") << false << Replies{kPowerUp}
            << kBom + kHeader + row(0, kPowerUpRow);
        QTest::newRow("an existing log is appended to, no second header")
            << earlier << false << Replies{kNegative} << earlier + row(0, kNegativeRow);
        QTest::newRow("an existing log replaced") << earlier << true << Replies{kNegative}
                                                  << kBom + kHeader + row(0, kNegativeRow);
        QTest::newRow("started, nothing received: the file is left as it was")
            << earlier << false << Replies{} << earlier;
        // The earlier row cut to 40 bytes, so the file ends without CRLF; the log must add one
        // before its first row.
        const QByteArray cutOff = kBom + kHeader + row(9, kPowerUpRow).left(40);
        QTest::newRow("a file whose last row was cut off: the next starts on a new line")
            << cutOff << false << Replies{kNegative, kPowerUp}
            << cutOff + "\r\n" + row(0, kNegativeRow) + row(1, kPowerUpRow);
    }
    void fileContents()
    {
        QFETCH(QByteArray, existing);
        QFETCH(bool, replace);
        QFETCH(Replies, replies);
        QFETCH(QByteArray, expected);
        const QString path = file("log.csv");
        // Each data row starts with no file, and then creates one only if `existing` is not null.
        QFile::remove(path);
        // Null means no file at all; an empty but non-null value creates a file of zero bytes.
        if (!existing.isNull()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(existing);
        }
        RecordingDialogs messages;
        CsvLog log(messages);
        QVERIFY(log.start(path, replace));
        QVERIFY(log.running());
        TrafficJudge judge;
        int n = 0;
        for (const QList<quint16> &words : replies) {
            const qsizetype before = contents(path).size();
            for (const TrafficEvent &e : judge.requestWritten(asSpan(poll()), RequestKind::Poll, 9600, 0))
                log.take(stamp(n), e); // a request writes no row
            // A block with a CRC error between the replies writes no row either.
            log.take(stamp(n), judge.blockReceived(asSpan(readReply(1, words).left(30) + 'x')));
            log.take(stamp(n), judge.blockReceived(asSpan(readReply(1, words))));
            // Written at once: nothing waits in the program for the log to stop.
            QVERIFY(contents(path).size() > before);
            ++n;
        }
        QCOMPARE(contents(path), expected);
        log.stop();
        QVERIFY(!log.running());
        // Stopping changes nothing on disk, because every row was already written when it came.
        QCOMPARE(contents(path), expected);
        // A successful run raises no dialog.
        QVERIFY(messages.messages.isEmpty());
    }

    void aFileThatCannotBeOpenedIsReported()
    {
        RecordingDialogs messages;
        CsvLog log(messages);
        // The folder does not exist, so start fails at once and the reason is reported.
        const QString path = file("no such folder/log.csv");
        QVERIFY(!log.start(path));
        QVERIFY(!log.running());
        // Waited for rather than checked at once, since the message is allowed to arrive through
        // the event loop.
        QTRY_COMPARE(messages.messages.size(), 1);
        QCOMPARE(messages.messages[0].text,
                 QString::fromUtf8("CSV记录已停止：无法写入文件 %1。\n原因：文件夹不存在").arg(path));
        QCOMPARE(messages.messages[0].caption, QString::fromUtf8("CSV记录"));
    }

    // A full disk: the first row fails, the log stops with one message, and polling goes on.
    void aFullDiskStopsTheLogAndPollingGoesOn()
    {
        openWindow();
        RecordingFiles files;
        Monitor monitor(*w, dialogs, files);
        SmallDisk disk(file("full"));
        disk.fill();
        const QString path = disk.filePath(QStringLiteral("log.csv"));
        QVERIFY(monitor.startCsv(path));
        // The monitor listens to the window's traffic while a log runs.
        QVERIFY(monitor.watch().listening());
        const QByteArray reply = readReply(1, kPowerUp);
        // Two polls: the second shows that polling and display go on after the write failed, and
        // that it adds no second message.
        for (int i = 0; i < 2; ++i) {
            click(w.get(), "comDoOnce");
            QCOMPARE(pty->read(9), poll());
            pty->write(reply);
            QTRY_COMPARE(w->RecvCount(), 2 + i);
            QCOMPARE(textOf(w.get(), "txtValue(0)"), QStringLiteral("23.45"));
            QTRY_COMPARE(dialogs.messages.size(), 1);
        }
        QCOMPARE(dialogs.texts(),
                 QStringList{QString::fromUtf8("CSV记录已停止：无法写入文件 %1。\n原因：%2")
                                 .arg(path, disk.fullReason())});
        QVERIFY(dialogs.messages[0].warningIcon);
        QVERIFY(!monitor.csv().running());
        QCOMPARE(contents(path), QByteArray()); // nothing of the row that failed
        // Nothing needs the window's traffic any more.
        QVERIFY(!monitor.watch().listening());
    }

    // Closing the monitor stops its view only: the log goes on and the view takes no line.
    void closingTheMonitorLeavesTheLogRunning()
    {
        openWindow();
        RecordingFiles files;
        const QString path = file("closed.csv");
        QFile::remove(path);
        // The file chooser's prepared answer, so clicking cmdCsv starts logging to this path
        // without asking.
        files.log = FileChooser::LogFile{path, false};
        Monitor monitor(*w, dialogs, files);
        monitor.open();
        click(monitor.window(), "cmdCsv");
        QVERIFY(monitor.csv().running());
        QCOMPARE(monitor.csv().path(), path);
        QCOMPARE(textOf(monitor.window(), "lblCsv"), QString::fromUtf8("CSV记录到 ") + path);
        monitor.window()->close();
        // Still listening, because the running log needs the traffic even though the view is
        // closed.
        QVERIFY(monitor.watch().listening());

        click(w.get(), "comDoOnce");
        QCOMPARE(pty->read(9), poll());
        pty->write(readReply(1, kPowerUp));
        QTRY_VERIFY(contents(path).endsWith(kPowerUpRow + "\r\n"));
        QVERIFY(contents(path).startsWith(kBom + kHeader));
        // The closed view took no line, though the log wrote a row for the same reply.
        QCOMPARE(monitor.window()->traffic().text(), QString());

        monitor.open();
        click(monitor.window(), "cmdCsv"); // stops it
        QVERIFY(!monitor.csv().running());
        // Stopping the log also updates the label the monitor shows.
        QCOMPARE(textOf(monitor.window(), "lblCsv"), QString::fromUtf8("CSV记录未运行"));
        QVERIFY(dialogs.messages.isEmpty());
    }
};

// QTEST_MAIN rather than the GUI-less form, because these tests create and click widgets.
QTEST_MAIN(TestCsvLog)
#include "tst_csvlog.moc"
