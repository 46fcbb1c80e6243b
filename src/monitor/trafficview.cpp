/*
 * Turns each traffic event into a text line and holds it until the view can take it. takeMarked
 * formats and pads the line, writes it with its date to the optional log file, and queues it with
 * a state packing its local day and whether it stands out. A single-shot timer, started only while
 * visible, flushes the queue in one edit; each new block then gets its state, from which the
 * highlighter colours and the margin flags marked lines. Copying, saving and marked() read the
 * document's blocks followed by the queue, so waiting lines count as held.
 */
#include "monitor/trafficview.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include "monitor/filechooser.h"
#include "monitor/trafficwatch.h"
#include "ui/dialogs.h"
#include "ui/look.h"
#include "ui/utf8.h"

namespace qm560 {

namespace {

// autoDefault off keeps Enter in the window from pressing any of these buttons.
QPushButton *button(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

QString textFilter()
{
    return TrafficView::tr("文本文件 (*.txt *.log);;所有文件 (*)");
}

// A line's state, kept as the user state of its block in the view: its local day as a Julian
// day number, shifted left by one, and in bit 0 whether it is marked. A block that holds no
// line of the log (the empty one of an empty view) has -1.
constexpr int kMarked = 1;

// The day is floored, not truncated, so times before the epoch land on the day before. With utcMs
// 0 and offsetSeconds 28800, local is 28,800,000 ms and days is 0, giving 2,440,588 << 1 =
// 4,881,176 (4,881,177 if marked). A local of -1 gives days -1.
int lineState(const TimeStamp &t, bool marked)
{
    constexpr std::int64_t kDayMs = 86'400'000;
    const std::int64_t local = t.utcMs + std::int64_t(t.offsetSeconds) * 1000;
    const std::int64_t days = local >= 0 ? local / kDayMs : (local - kDayMs + 1) / kDayMs;
    constexpr std::int64_t kJulianDay1970 = 2'440'588;
    return int((kJulianDay1970 + days) << 1) | (marked ? kMarked : 0);
}

// -1, the state of a block never given one, has bit 0 set, so negative states are ruled out before
// the bit is tested.
bool isMarked(int state)
{
    return state >= 0 && (state & kMarked);
}

// "2026-06-16 ", what a line in a file starts with.
QString datePrefix(int state)
{
    // Shifting right drops the mark bit and leaves the Julian day; a block with no state gets no
    // prefix.
    return state < 0 ? QString()
                     : QDate::fromJulianDay(state >> 1).toString(Qt::ISODate) + QLatin1Char(' ');
}

// The lines that stand out: replies whose verdict is not 正常, requests left unanswered and
// polls held back.
bool standsOut(const TrafficEvent &event)
{
    // Every kind other than Request stands out unless it is a Reply judged Good, so network and
    // line events are marked as well.
    return event.kind != TrafficEvent::Kind::Request &&
           !(event.kind == TrafficEvent::Kind::Reply && event.verdict.verdict == Verdict::Good);
}

// The marked lines in colour.
class MarkColour : public QSyntaxHighlighter {
public:
    explicit MarkColour(QTextDocument *document) : QSyntaxHighlighter(document)
    {
        m_format.setForeground(look::trafficMark(QGuiApplication::palette()));
    }

protected:
    // The highlighter never sets a block state itself, so currentBlockState is the one flush
    // stored; unmarked blocks keep the default format.
    void highlightBlock(const QString &text) override
    {
        if (isMarked(currentBlockState()))
            setFormat(0, int(text.size()), m_format);
    }

private:
    QTextCharFormat m_format;
};

// The view of the lines, with a margin on its left that marks each marked line with a "!",
// for a reader who does not tell the colour.
class TrafficText : public QPlainTextEdit {
public:
    explicit TrafficText(QWidget *parent) : QPlainTextEdit(parent), m_margin(new Margin(this))
    {
        updateMargin();
        // When scrolling, dy is the pixel shift and the margin scrolls with the text; otherwise
        // only the strip beside the changed rect is repainted.
        connect(this, &QPlainTextEdit::updateRequest, m_margin, [this](const QRect &rect, int dy) {
            if (dy)
                m_margin->scroll(0, dy);
            else
                m_margin->update(0, rect.y(), m_margin->width(), rect.height());
        });
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QPlainTextEdit::resizeEvent(event);
        updateMargin();
    }
    void changeEvent(QEvent *event) override
    {
        QPlainTextEdit::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            updateMargin();
    }

private:
    class Margin : public QWidget {
    public:
        explicit Margin(TrafficText *text) : QWidget(text), m_text(text)
        {
            setObjectName(QStringLiteral("marginTraffic"));
        }

    protected:
        void paintEvent(QPaintEvent *event) override { m_text->paintMargin(event->rect()); }

    private:
        TrafficText *m_text;
    };

    void updateMargin()
    {
        // The width is two '!' plus four pixels, so an advance of 5 gives 14. It is recomputed on
        // resize and on font change. The viewport is pushed right by that width, and the margin
        // fills the gap down the contents height.
        const int width = fontMetrics().horizontalAdvance(QLatin1Char('!')) * 2 + 4;
        setViewportMargins(width, 0, 0, 0);
        const QRect r = contentsRect();
        m_margin->setGeometry(r.left(), r.top(), width, r.height());
    }

    void paintMargin(const QRect &rect)
    {
        QPainter painter(m_margin);
        painter.fillRect(rect, palette().base());
        QFont bold = font();
        bold.setBold(true);
        painter.setFont(bold);
        painter.setPen(look::trafficMark(palette()));
        QTextBlock block = firstVisibleBlock();
        // Block geometry is in document coordinates; adding contentOffset places the first visible
        // block in the viewport. The loop walks down until it passes the rect being painted.
        qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
        while (block.isValid() && top <= rect.bottom()) {
            const qreal bottom = top + blockBoundingRect(block).height();
            if (block.isVisible() && bottom >= rect.top() && isMarked(block.userState()))
                painter.drawText(QRectF(0, top, m_margin->width(), bottom - top), Qt::AlignCenter,
                                 QStringLiteral("!"));
            block = block.next();
            top = bottom;
        }
    }

    Margin *m_margin;
};

// The word of a line of this kind (发送, 接收) and where it ends, from a line of the kind.
std::pair<QString, int> wordOf(TrafficEvent::Kind kind)
{
    TrafficEvent event;
    event.kind = kind;
    // A line built from a default time and an event with only its kind set. Its second
    // space-separated field is the word, and the index just past that word's first occurrence is
    // where padding goes.
    const QString line = QString::fromStdString(trafficLineText({}, event, translatedText));
    const QString word = line.section(QLatin1Char(' '), 1, 1);
    return {word, int(line.indexOf(word) + word.size())};
}

} // namespace

TrafficView::TrafficView(TrafficWatch &watch, Dialogs &dialogs, FileChooser &files,
                         QWidget *parent)
    : QWidget(parent), m_watch(watch), m_dialogs(dialogs), m_files(files)
{
    m_totals = new QLabel(this);
    m_totals->setObjectName(QStringLiteral("lblTotals"));
    m_totals->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_view = new TrafficText(this);
    m_view->setObjectName(QStringLiteral("txtTraffic"));
    m_view->setAccessibleName(tr("通讯记录"));
    m_view->setReadOnly(true);
    m_view->setUndoRedoEnabled(false);
    m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_view->setMaximumBlockCount(kMaxLines);
    m_view->setFont(look::fixedFont());
    m_view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_marks = new MarkColour(m_view->document());

    // The bytes after the two words start in one column, in either language.
    const auto [request, requestEnd] = wordOf(TrafficEvent::Kind::Request);
    const auto [reply, replyEnd] = wordOf(TrafficEvent::Kind::Reply);
    // Only the shorter word gets spaces: words of 2 and 4 characters give a request pad of 2
    // spaces and an empty reply pad.
    m_requestPad = QString(std::max(0, int(reply.size() - request.size())), QLatin1Char(' '));
    m_replyPad = QString(std::max(0, int(request.size() - reply.size())), QLatin1Char(' '));
    m_requestWordEnd = requestEnd;
    m_replyWordEnd = replyEnd;

    m_pause = button(this, "cmdPauseLog", tr("暂停"));
    m_pause->setCheckable(true);
    QPushButton *clearButton = button(this, "cmdClearLog", tr("清除"));
    QPushButton *copyButton = button(this, "cmdCopyLog", tr("复制"));
    QPushButton *saveButton = button(this, "cmdSaveLog", tr("保存..."));
    m_fileLog = button(this, "cmdLogToFile", tr("记录到文件..."));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_pause);
    buttons->addWidget(clearButton);
    buttons->addWidget(copyButton);
    buttons->addWidget(saveButton);
    buttons->addWidget(m_fileLog);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_totals);
    layout->addWidget(m_view, 1);
    layout->addLayout(buttons);

    connect(m_pause, &QPushButton::toggled, this, &TrafficView::setPaused);
    connect(clearButton, &QPushButton::clicked, this, &TrafficView::clear);
    connect(copyButton, &QPushButton::clicked, this, &TrafficView::copy);
    connect(saveButton, &QPushButton::clicked, this, &TrafficView::save);
    connect(m_fileLog, &QPushButton::clicked, this, &TrafficView::toggleFileLog);

    // Single-shot and not restarted while running, so steadily arriving lines flush every 100 ms
    // instead of pushing the flush back.
    m_flush.setSingleShot(true);
    m_flush.setInterval(100);
    connect(&m_flush, &QTimer::timeout, this, &TrafficView::flush);
    updateTotals();
}

void TrafficView::take(const TimeStamp &time, const TrafficEvent &event)
{
    takeMarked(time, event, {});
}

void TrafficView::takeMarked(const TimeStamp &time, const TrafficEvent &event, const QString &mark)
{
    // The pad goes in before the mark is appended, so the word end measured on a bare line still
    // applies.
    QString line = QString::fromStdString(trafficLineText(time, event, translatedText));
    if (event.kind == TrafficEvent::Kind::Request && !m_requestPad.isEmpty())
        line.insert(m_requestWordEnd, m_requestPad);
    else if (event.kind == TrafficEvent::Kind::Reply && !m_replyPad.isEmpty())
        line.insert(m_replyWordEnd, m_replyPad);
    if (!mark.isEmpty())
        line += QLatin1Char(' ') + mark;
    const int state = lineState(time, standsOut(event));
    // The file gets every line at once, even while paused or hidden. A failed write closes the
    // file and reports the failure later.
    if (m_file.isOpen() && !m_file.write((datePrefix(state) + line).toUtf8() + '\n'))
        stopFileLog(m_file.errorText());
    m_waiting.append({line, state});
    // The queue is capped at the view's own maximum, dropping the oldest line, so a long pause
    // still yields the last 10,000 lines.
    if (m_waiting.size() > kMaxLines)
        m_waiting.removeFirst();
    m_totalsDue = true;
    schedule();
}

void TrafficView::schedule()
{
    // A hidden view starts no timer; showEvent flushes what gathered meanwhile.
    if (isVisible() && !m_flush.isActive())
        m_flush.start();
}

void TrafficView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    flush();
}

void TrafficView::flush()
{
    // Totals refresh even while paused, since they come from the watch, not from the queue.
    if (m_totalsDue) {
        m_totalsDue = false;
        updateTotals();
    }
    if (m_pause->isChecked() || m_waiting.isEmpty())
        return;
    QScrollBar *bar = m_view->verticalScrollBar();
    // Read before the append: a view scrolled to its end follows the new lines, otherwise its old
    // scroll value is put back.
    const bool atEnd = bar->value() == bar->maximum();
    const int keep = bar->value();
    // One edit for all the lines waiting; the document drops the oldest beyond its maximum.
    QStringList lines;
    lines.reserve(m_waiting.size());
    for (const Line &line : std::as_const(m_waiting))
        lines << line.text;
    m_view->appendPlainText(lines.join(QLatin1Char('\n')));
    // They are the last blocks now: each takes its day and its mark, and a marked one its
    // colour.
    QTextBlock block = m_view->document()->lastBlock();
    // Walking back from the last block pairs each queued line with its block, newest first;
    // isValid stops the walk if there are fewer blocks.
    for (qsizetype i = m_waiting.size() - 1; i >= 0 && block.isValid(); --i) {
        block.setUserState(m_waiting[i].state);
        // Appending ran the highlighter before the state was set, so marked blocks need a second
        // pass.
        if (isMarked(m_waiting[i].state))
            m_marks->rehighlightBlock(block);
        block = block.previous();
    }
    m_waiting.clear();
    bar->setValue(atEnd ? bar->maximum() : keep);
}

void TrafficView::updateTotals()
{
    const TrafficTotals &t = m_watch.totals();
    m_totals->setText(tr("请求 %1    正常 %2    CRC错误 %3    异常 %4    无应答 %5")
                          .arg(t.requests)
                          .arg(t.good)
                          .arg(t.crcErrors)
                          .arg(t.exceptions)
                          .arg(t.noReply));
}

void TrafficView::setPaused(bool paused)
{
    m_pause->setText((paused ? tr("继续") : tr("暂停")));
    if (!paused)
        flush();
}

void TrafficView::clear()
{
    m_waiting.clear();
    m_view->clear();
    // The watch's totals are zeroed too, so the counts and the lines start over together.
    m_watch.clearTotals();
    updateTotals();
}

void TrafficView::copy()
{
    // With no selection, the whole log is copied, waiting lines included.
    if (m_view->textCursor().hasSelection())
        m_view->copy();
    else
        QApplication::clipboard()->setText(text());
}

QString TrafficView::text()
{
    QStringList lines;
    // An empty document still holds one empty block; skipping it keeps a blank first line out of
    // the result.
    if (!m_view->document()->isEmpty())
        lines << m_view->toPlainText();
    for (const Line &line : std::as_const(m_waiting))
        lines << line.text;
    return lines.join(QLatin1Char('\n'));
}

QString TrafficView::datedText()
{
    QStringList lines;
    if (!m_view->document()->isEmpty()) {
        for (QTextBlock b = m_view->document()->begin(); b.isValid(); b = b.next())
            lines << datePrefix(b.userState()) + b.text();
    }
    for (const Line &line : std::as_const(m_waiting))
        lines << datePrefix(line.state) + line.text;
    return lines.join(QLatin1Char('\n'));
}

bool TrafficView::marked(int line)
{
    QTextDocument *document = m_view->document();
    // An empty document counts as no lines, so index 0 then means the first waiting line. An index
    // past both gives false.
    const int shown = document->isEmpty() ? 0 : document->blockCount();
    if (line < shown)
        return isMarked(document->findBlockByNumber(line).userState());
    return line - shown < m_waiting.size() && isMarked(m_waiting[line - shown].state);
}

void TrafficView::save()
{
    const QString path = m_files.saveFile(this, tr("保存通讯记录"), textFilter());
    if (path.isEmpty())
        return;
    QString all = datedText();
    // The final newline is added only when there is text, so an empty log saves as an empty file.
    if (!all.isEmpty())
        all += QLatin1Char('\n');
    QString failure;
    if (!saveWhole(path, all.toUtf8(), &failure))
        tell(tr("无法保存文件 %1。\n原因：%2").arg(QDir::toNativeSeparators(path), failure),
             tr("保存通讯记录"));
}

void TrafficView::toggleFileLog()
{
    if (m_file.isOpen()) {
        stopFileLog({});
        return;
    }
    const auto choice = m_files.logFile(this, tr("通讯记录到文件"), textFilter());
    if (!choice)
        return;
    // The traffic log opens without sync. A failed open goes through stopFileLog, which resets the
    // button and reports why.
    if (!m_file.open(choice->path, choice->replace, false)) {
        stopFileLog(m_file.errorText());
        return;
    }
    m_fileLog->setText(tr("停止记录到文件"));
    m_fileLog->setToolTip(QDir::toNativeSeparators(choice->path));
}

void TrafficView::stopFileLog(const QString &failure)
{
    // The path is read before closing so that the message can name the file.
    const QString path = m_file.path();
    m_file.close();
    m_fileLog->setText(tr("记录到文件..."));
    m_fileLog->setToolTip({});
    // An empty failure means the user asked to stop, so no message is shown.
    if (!failure.isEmpty())
        tell(tr("记录到文件已停止：无法写入文件 %1。\n原因：%2")
                 .arg(QDir::toNativeSeparators(path), failure),
             tr("通讯记录到文件"));
}

void TrafficView::tell(const QString &text, const QString &caption)
{
    // Once the handler that found the fault has returned: a modal box opened inside a reply's
    // or a tick's handler would hold the line up for as long as it is open.
    QTimer::singleShot(0, this,
                       [this, text, caption] { m_dialogs.message(this, text, caption, true); });
}

} // namespace qm560
