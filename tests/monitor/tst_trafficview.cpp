// The traffic log as the operator uses it: the lines it keeps, pause, clear, copy, save and
// the log to a file; fed through the traffic watch as the window's signals feed it.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include "app/language.h"
#include "bytes.h"
#include "monitor/trafficview.h"
#include "monitor/trafficwatch.h"
#include "recordingdialogs.h"
#include "recordingfiles.h"
#include "smalldisk.h"
#include "window.h"

using namespace qm560;

namespace {

// Builds the QString from UTF-8 bytes, so the Chinese expected texts compare as written.
QString utf8(const char *s) { return QString::fromUtf8(s); }

const QByteArray kPoll = hexBytes("01 03 00 00 00 0D 84 0F 00");
// Built by readReply from thirteen values; each kPoll answered with it gives a reply line ending
// in "  正常".
const QByteArray kReply =
    readReply(1, {2345, 5500, 0, 3000, 1000, 100, 0, 8000, 4000, 200, 0, 1, 9600});
// The expected first line: the time from the fixed clock in init, the sent marker, then kPoll's
// bytes as written above.
const QString kRequestLine = utf8("15:23:00.123 发送 01 03 00 00 00 0D 84 0F 00");

// An empty string when the file can't be opened, so a file that was never created compares equal
// to QString().
QString fileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

// Each test starts from a fresh window, watch and view; the view's lines come only from what the
// test feeds the watch.
class TestTrafficView : public QObject {
    Q_OBJECT

    RecordingDialogs dialogs;
    RecordingFiles files;
    QTemporaryDir dir;
    // A window with no port: the watch needs one to listen to, the test feeds the watch.
    std::unique_ptr<frmMain> window;
    std::unique_ptr<TrafficWatch> watch;
    std::unique_ptr<TrafficView> view;

    QString caption(const char *button) const
    {
        return control<QPushButton>(view.get(), QString::fromLatin1(button))->text();
    }

    // Only what the edit displays. view->text() is what the view keeps, and while paused the two
    // differ.
    QString shown() const { return control<QPlainTextEdit>(view.get(), "txtTraffic")->toPlainText(); }

    // n polls, each answered: two lines each.
    void exchange(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            watch->requestWritten(kPoll, RequestKind::Poll);
            watch->blockReceived(kReply);
        }
    }

private slots:
    void init()
    {
        dialogs.clear();
        files = RecordingFiles();
        window = std::make_unique<frmMain>(PortMap::fixed({}), dialogs);
        // A fixed clock makes every line's time 15:23:00.123 and every dated line start with
        // 2026-06-16.
        watch = std::make_unique<TrafficWatch>(*window, [] {
            return QDateTime(QDate(2026, 6, 16), QTime(15, 23, 0, 123), Qt::OffsetFromUTC, 8 * 3600);
        });
        view = std::make_unique<TrafficView>(*watch, dialogs, files);
        // Wired as the window wires it, so the view only gets lines through the watch's traffic
        // signal.
        connect(watch.get(), &TrafficWatch::traffic, view.get(), &TrafficView::take);
        view->show();
    }
    void cleanup()
    {
        // Torn down in the reverse of building order, so the view goes before the watch and the
        // watch before the window.
        view.reset();
        watch.reset();
        window.reset();
    }

    void theViewKeepsTheLast10000Lines()
    {
        // 10,200 lines against kMaxLines: the oldest 200 go. That is whole pairs, so the first
        // line kept is still a request and the last a good reply.
        exchange(5100); // 10,200 lines
        // The edit fills on a later flush, not during the feed, so the check is retried.
        QTRY_VERIFY(!shown().isEmpty());
        const QStringList lines = shown().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), TrafficView::kMaxLines);
        QCOMPARE(lines.first(), kRequestLine);
        QVERIFY(lines.last().endsWith(utf8("  正常")));
        // The totals count all 5100 polls, including those whose lines were dropped.
        QTRY_COMPARE(textOf(view.get(), "lblTotals"),
                     utf8("请求 5100    正常 5100    CRC错误 0    异常 0    无应答 0"));
    }

    void pauseHoldsTheViewStillAndResumeCatchesUp()
    {
        exchange();
        QTRY_COMPARE(shown().split(QLatin1Char('\n')).size(), 2);
        click(view.get(), "cmdPauseLog");
        QCOMPARE(caption("cmdPauseLog"), utf8("继续"));
        exchange(3);
        QTest::qWait(250); // two flushes' time
        QCOMPARE(shown().split(QLatin1Char('\n')).size(), 2);
        // Two from before the pause plus three polls of two lines each.
        QCOMPARE(view->text().split(QLatin1Char('\n')).size(), 8); // kept meanwhile
        click(view.get(), "cmdPauseLog");
        QCOMPARE(caption("cmdPauseLog"), utf8("暂停"));
        // No retry: resuming shows the held lines at once.
        QCOMPARE(shown().split(QLatin1Char('\n')).size(), 8);
    }

    void clearEmptiesTheLogAndTheTotals()
    {
        exchange(2);
        watch->requestWritten(kPoll, RequestKind::Poll);
        // Clearing empties the lines and totals, but the last request is still waiting for its
        // reply. The next poll first reports it unanswered, which gives three lines.
        watch->requestWritten(kPoll, RequestKind::Poll); // the first went unanswered
        click(view.get(), "cmdClearLog");
        QCOMPARE(shown(), QString());
        QCOMPARE(view->text(), QString());
        QCOMPARE(textOf(view.get(), "lblTotals"),
                 utf8("请求 0    正常 0    CRC错误 0    异常 0    无应答 0"));
        exchange();
        QTRY_COMPARE(shown().split(QLatin1Char('\n')).size(), 3); // 无应答, request, reply
    }

    void copyTakesTheSelectionOrEverything()
    {
        exchange();
        QTRY_COMPARE(shown().split(QLatin1Char('\n')).size(), 2);
        click(view.get(), "cmdCopyLog");
        // With nothing selected, Copy takes the whole shown text.
        QCOMPARE(QApplication::clipboard()->text(), shown());
        auto *edit = control<QPlainTextEdit>(view.get(), "txtTraffic");
        QTextCursor cursor(edit->document());
        // From the document's start to the end of its first block: the selection is exactly the
        // first line.
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        edit->setTextCursor(cursor);
        click(view.get(), "cmdCopyLog");
        QCOMPARE(QApplication::clipboard()->text(), kRequestLine);
    }

    void saveWritesWhatTheLogHolds()
    {
        exchange();
        // The request written while paused is held, not shown; the save must still include it,
        // which makes three lines.
        click(view.get(), "cmdPauseLog"); // a line waiting is saved as well
        watch->requestWritten(kPoll, RequestKind::Poll);
        files.savePath = dir.filePath(QStringLiteral("saved.txt"));
        click(view.get(), "cmdSaveLog");
        QCOMPARE(files.captions, QStringList{utf8("保存通讯记录")});
        // Each line after its date, the view's lines and the one waiting.
        QCOMPARE(view->text().split(QLatin1Char('\n')).size(), 3);
        QString dated;
        // Every line, the last one too, gets the fixed date before it and a line end after it.
        for (const QString &line : view->text().split(QLatin1Char('\n')))
            dated += QStringLiteral("2026-06-16 ") + line + QLatin1Char('\n');
        QCOMPARE(fileText(files.savePath), dated);
        QVERIFY(dated.startsWith(QStringLiteral("2026-06-16 ") + kRequestLine + QLatin1Char('\n')));
        // An empty path is taken as a cancelled dialog: no file written, no message.
        files.savePath.clear(); // cancelled: nothing happens
        click(view.get(), "cmdSaveLog");
        QVERIFY(dialogs.messages.isEmpty());
    }

    void theLogToAFileTakesEveryLineAsItComes()
    {
        const QString path = dir.filePath(QStringLiteral("traffic.log"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("earlier\n");
        }
        // replace is false, so "earlier" stays and the new lines follow it.
        files.log = FileChooser::LogFile{path, false};
        click(view.get(), "cmdLogToFile");
        QCOMPARE(caption("cmdLogToFile"), utf8("停止记录到文件"));
        click(view.get(), "cmdPauseLog"); // the file takes them even so
        exchange();
        // datedText has no final line end; the file adds one after its last line.
        QCOMPARE(fileText(path),
                 QStringLiteral("earlier\n") + view->datedText() + QLatin1Char('\n'));
        QVERIFY(fileText(path).startsWith(QStringLiteral("earlier\n2026-06-16 ") + kRequestLine));
        click(view.get(), "cmdLogToFile");
        QCOMPARE(caption("cmdLogToFile"), utf8("记录到文件..."));
        exchange();
        // "earlier" and two lines: the poll after stopping adds nothing.
        QCOMPARE(fileText(path).count(QLatin1Char('\n')), 3);
        QVERIFY(dialogs.messages.isEmpty());
    }

    // A line whose verdict is not 正常 is in colour and has a "!" in the margin beside it.
    void linesThatAreNotGoodStandOut()
    {
        QByteArray crcError = kReply;
        // Changing one bit of the sixth byte breaks the reply's check; the view reports it as
        // CRC错误, as the last check confirms.
        crcError[5] = char(crcError[5] ^ 0x01);
        exchange();                                      // 0 request, 1 good
        watch->requestWritten(kPoll, RequestKind::Poll); // 2 request
        watch->blockReceived(crcError);                  // 3 CRC error
        watch->requestWritten(kPoll, RequestKind::Poll); // 4 request
        // Only the first 20 bytes arrive, so the reply is incomplete.
        watch->blockReceived(kReply.left(20));           // 5 incomplete
        watch->requestWritten(kPoll, RequestKind::Poll); // 6 request
        // The second request comes with no reply in between, so a no-reply line goes before the
        // new request line.
        watch->requestWritten(kPoll, RequestKind::Poll); // 7 no reply, 8 request
        watch->pollHeldBack(5, 3);                       // 9 held back
        const QList<bool> expected{false, false, false, true,  false,
                                   true,  false, true,  false, true};
        auto *edit = control<QPlainTextEdit>(view.get(), "txtTraffic");
        QTRY_COMPARE(edit->document()->blockCount(), int(expected.size()));
        // The window is resized and exposed so the margin is laid out and painted at its real size
        // before it is grabbed.
        view->resize(900, 400);
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QWidget *margin = control(view.get(), "marginTraffic");
        const QImage image = margin->grab().toImage();
        // Counts the clearly red pixels in the margin within the given rows, with the rows clamped
        // to the image.
        const auto redIn = [&](const QRect &rows) {
            int red = 0;
            for (int y = std::max(rows.top(), 0); y <= std::min(rows.bottom(), image.height() - 1);
                 ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    red += c.red() > 150 && c.green() < 100 && c.blue() < 100;
                }
            return red;
        };
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(view->marked(i), expected[i]);
            const QTextBlock block = edit->document()->findBlockByNumber(i);
            const QList<QTextLayout::FormatRange> formats = block.layout()->formats();
            // A marked line's first format range is coloured 0xC0,0,0; an unmarked line has no
            // formats, or another colour.
            QCOMPARE(!formats.isEmpty() &&
                         formats[0].format.foreground().color() == QColor(0xC0, 0, 0),
                     expected[i]);
            // The start of the block gives the line's vertical span; the test expects the margin's
            // rows to match the edit's.
            const QRect line = edit->cursorRect(QTextCursor(block));
            QVERIFY2((redIn(line) > 0) == expected[i], qPrintable(QString::number(i)));
        }
        QVERIFY(view->text().split(QLatin1Char('\n'))[3].endsWith(utf8("CRC错误")));
    }

    // The bytes of requests and replies start in one column, in Chinese and in English.
    void theBytesLineUpInBothLanguages_data()
    {
        QTest::addColumn<Language>("language");
        QTest::newRow("Chinese") << Language::Chinese;
        QTest::newRow("English") << Language::English;
    }
    void theBytesLineUpInBothLanguages()
    {
        QFETCH(Language, language);
        installTranslations(*qApp, language);
        // A view built while the language is set takes its texts from it; it replaces the view
        // from init and needs its own connection.
        view = std::make_unique<TrafficView>(*watch, dialogs, files);
        connect(watch.get(), &TrafficWatch::traffic, view.get(), &TrafficView::take);
        exchange();
        // The lines are already formed, so they keep the chosen language after the switch back.
        installTranslations(*qApp, Language::Chinese);
        const QStringList lines = view->text().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        // "sent" is padded to the width of "received": "sent" with five spaces and "received" with
        // one are both nine characters, so the bytes start in the same column.
        QCOMPARE(lines[0].indexOf(QStringLiteral("01 03 00 00")),
                 lines[1].indexOf(QStringLiteral("01 03 1A")));
        QCOMPARE(lines[0], language == Language::English
                               ? QStringLiteral("15:23:00.123 sent     01 03 00 00 00 0D 84 0F 00")
                               : kRequestLine);
        QVERIFY(lines[1].startsWith(language == Language::English
                                        ? QStringLiteral("15:23:00.123 received 01 03 1A ")
                                        : utf8("15:23:00.123 接收 01 03 1A ")));
    }

    void aFullDiskStopsTheLogToAFile()
    {
        SmallDisk disk(dir.filePath(QStringLiteral("full")));
        // The disk is full before the log starts: starting still works, but the first write fails.
        disk.fill();
        const QString path = disk.filePath(QStringLiteral("traffic.log"));
        files.log = FileChooser::LogFile{path, false};
        click(view.get(), "cmdLogToFile");
        QCOMPARE(caption("cmdLogToFile"), utf8("停止记录到文件"));
        exchange(2);
        // Two polls bring one message only, once the log has stopped.
        QTRY_COMPARE(dialogs.texts(), QStringList{utf8("记录到文件已停止：无法写入文件 %1。\n"
                                                       "原因：%2")
                                                      .arg(path, disk.fullReason())});
        QCOMPARE(caption("cmdLogToFile"), utf8("记录到文件..."));
        // Nothing partial is left in the file.
        QCOMPARE(fileText(path), QString());
        QCOMPARE(view->text().split(QLatin1Char('\n')).size(), 4); // the log itself goes on
    }
};

QTEST_MAIN(TestTrafficView)
#include "tst_trafficview.moc"
