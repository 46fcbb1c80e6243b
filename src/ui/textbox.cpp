#include "ui/textbox.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextLayout>

#include <limits>
#include <utility>

#include "ui/framehold.h"

namespace qm560 {

namespace {

// The inner margin a text box leaves around its text.
constexpr int kTextMargin = 4;

// Where the paragraph that starts at `start` ends, and where the next one starts: a line
// feed, a carriage return, both together, or a paragraph separator end a paragraph, as
// they end a block of the editor.
std::pair<qsizetype, qsizetype> paragraphEnd(const QString &text, qsizetype start)
{
    for (qsizetype i = start; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            return {i, i + 2};
        if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator)
            return {i, i + 1};
    }
    return {text.size(), -1};
}

// Lays the text out as the editor does: one layout to a paragraph, as the editor keeps one
// block to a paragraph, wrapped at word boundaries or anywhere within `width`, the lines one
// under the other from the top margin on. Hands each paragraph's layout and where the
// paragraph starts in the text to `laidOut`; no line starts at or below `bottom`.
template <typename LaidOut>
void layOutText(const QString &text, const QFont &font, const QPaintDevice *device, qreal width,
                qreal bottom, LaidOut laidOut)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    qreal y = kTextMargin;
    for (qsizetype start = 0; start >= 0 && y < bottom;) {
        const auto [end, next] = paragraphEnd(text, start);
        QTextLayout layout(text.mid(start, end - start), font, device);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(width);
            line.setPosition(QPointF(kTextMargin, y));
            y += line.height();
            if (y >= bottom)
                break;
        }
        layout.endLayout();
        laidOut(layout, start);
        start = next;
    }
}

} // namespace

// What accessibility clients read of a MultiLineTextBox. While the operator is in the box,
// its text is the editor's, read through the editor's own interface; otherwise it is the
// box's text with its lines as the box paints them, the lines the editor would show.
class TextBoxAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TextBoxAccessible(MultiLineTextBox *box)
        : QAccessibleWidget(box, QAccessible::EditableText)
    {
    }

    static QAccessibleInterface *create(const QString &className, QObject *object)
    {
        if (className != QLatin1String(MultiLineTextBox::staticMetaObject.className()))
            return nullptr;
        auto *box = qobject_cast<MultiLineTextBox *>(object);
        return box ? new TextBoxAccessible(box) : nullptr;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Value ? box()->text() : QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    // The inside that paints the text is no child of its own; the editor is one while the
    // operator is in the box.
    int childCount() const override { return box()->editing() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 && box()->editing()
                   ? QAccessible::queryAccessibleInterface(box()->m_editor)
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && box()->editing() && child->object() == box()->m_editor ? 0 : -1;
    }

    void selection(int index, int *start, int *end) const override
    {
        if (QAccessibleTextInterface *e = edited())
            return e->selection(index, start, end);
        *start = *end = 0;
    }
    int selectionCount() const override
    {
        const QAccessibleTextInterface *e = edited();
        return e ? e->selectionCount() : 0;
    }
    void addSelection(int start, int end) override
    {
        if (QAccessibleTextInterface *e = edited())
            e->addSelection(start, end);
    }
    void removeSelection(int index) override
    {
        if (QAccessibleTextInterface *e = edited())
            e->removeSelection(index);
    }
    void setSelection(int index, int start, int end) override
    {
        if (QAccessibleTextInterface *e = edited())
            e->setSelection(index, start, end);
    }
    // Not in use, the box's cursor is where the editor puts it when the box is clicked.
    int cursorPosition() const override
    {
        const QAccessibleTextInterface *e = edited();
        return e ? e->cursorPosition() : 0;
    }
    void setCursorPosition(int position) override
    {
        if (QAccessibleTextInterface *e = edited())
            e->setCursorPosition(position);
    }

    QString text(int start, int end) const override
    {
        if (const QAccessibleTextInterface *e = edited())
            return e->text(start, end);
        return box()->m_text.mid(start, end - start);
    }
    int characterCount() const override
    {
        if (const QAccessibleTextInterface *e = edited())
            return e->characterCount();
        return int(box()->m_text.size());
    }

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *start,
                             int *end) const override
    {
        if (const QAccessibleTextInterface *e = edited())
            return e->textBeforeOffset(offset, type, start, end);
        if (type == QAccessible::LineBoundary)
            return line(offset, -1, start, end);
        return QAccessibleTextInterface::textBeforeOffset(offset, type, start, end);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *start,
                         int *end) const override
    {
        if (const QAccessibleTextInterface *e = edited())
            return e->textAtOffset(offset, type, start, end);
        if (type == QAccessible::LineBoundary)
            return line(offset, 0, start, end);
        return QAccessibleTextInterface::textAtOffset(offset, type, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *start,
                            int *end) const override
    {
        if (const QAccessibleTextInterface *e = edited())
            return e->textAfterOffset(offset, type, start, end);
        if (type == QAccessible::LineBoundary)
            return line(offset, 1, start, end);
        return QAccessibleTextInterface::textAfterOffset(offset, type, start, end);
    }

    QRect characterRect(int offset) const override
    {
        if (const QAccessibleTextInterface *e = edited())
            return e->characterRect(offset);
        QRectF r;
        const QString &text = box()->m_text;
        forEachLine([&](const QTextLine &line, int paragraph, bool) {
            const int at = offset - paragraph;
            if (!r.isNull() || at < line.textStart() || at >= line.textStart() + line.textLength())
                return;
            const qreal x = line.cursorToX(at);
            const qreal right =
                at + 1 < line.textStart() + line.textLength()
                    ? line.cursorToX(at + 1)
                    : x + QFontMetricsF(box()->font()).horizontalAdvance(text[offset]);
            r = QRectF(x, line.y(), right - x, line.height());
        });
        if (r.isNull())
            return QRect();
        QRect out = r.toAlignedRect();
        out.moveTo(box()->m_view->mapToGlobal(out.topLeft()));
        return out;
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        if (const QAccessibleTextInterface *e = edited())
            return e->offsetAtPoint(point);
        const QPointF at = box()->m_view->mapFromGlobal(QPointF(point));
        int offset = -1;
        forEachLine([&](const QTextLine &line, int paragraph, bool) {
            if (offset < 0 && at.y() >= line.y() && at.y() < line.y() + line.height())
                offset = paragraph + line.xToCursor(at.x());
        });
        return offset;
    }

    void scrollToSubstring(int start, int end) override
    {
        if (QAccessibleTextInterface *e = edited())
            e->scrollToSubstring(start, end);
    }
    QString attributes(int offset, int *start, int *end) const override
    {
        if (const QAccessibleTextInterface *e = edited())
            return e->attributes(offset, start, end);
        *start = *end = offset;
        return QString();
    }

private:
    MultiLineTextBox *box() const { return static_cast<MultiLineTextBox *>(widget()); }

    // The editor's text interface while the operator is in the box.
    QAccessibleTextInterface *edited() const
    {
        if (!box()->editing())
            return nullptr;
        QAccessibleInterface *editor = QAccessible::queryAccessibleInterface(box()->m_editor);
        return editor ? editor->textInterface() : nullptr;
    }

    // Calls visit(line, paragraphStart, lastOfParagraph) for every line of the box's text as
    // the box lays it out, those out of sight too.
    template <typename Visit> void forEachLine(Visit visit) const
    {
        const MultiLineTextBox *b = box();
        layOutText(b->m_text, b->font(), b, b->lineWidth(), std::numeric_limits<qreal>::max(),
                   [&](QTextLayout &layout, qsizetype start) {
                       for (int i = 0; i < layout.lineCount(); ++i)
                           visit(layout.lineAt(i), int(start), i == layout.lineCount() - 1);
                   });
    }

    // The lines as [start, end) in the text, as the editor tells them: a line that wraps at
    // a blank ends before it, a paragraph's last line before its line break.
    QList<std::pair<int, int>> lines() const
    {
        const QString &text = box()->m_text;
        QList<std::pair<int, int>> out;
        forEachLine([&](const QTextLine &line, int paragraph, bool last) {
            const int start = paragraph + line.textStart();
            int end = start + line.textLength();
            if (!last && end > start && text[end - 1].isSpace())
                --end;
            out.append({start, end});
        });
        return out;
    }
    // The line `step` lines after the one that holds `offset` (the last line that starts at
    // or before it), with where it starts and ends; none before the first or after the last.
    QString line(int offset, int step, int *start, int *end) const
    {
        const QList<std::pair<int, int>> all = lines();
        qsizetype at = 0;
        while (at + 1 < all.size() && all[at + 1].first <= offset)
            ++at;
        at += step;
        if (at < 0 || at >= all.size()) {
            *start = *end = -1;
            return QString();
        }
        *start = all[at].first;
        *end = all[at].second;
        return box()->m_text.mid(*start, *end - *start);
    }
};

// The inside of a MultiLineTextBox, which paints it.
class TextBoxView : public QWidget {
public:
    explicit TextBoxView(MultiLineTextBox *box) : QWidget(box), m_box(box)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        m_box->paintView(p);
    }

private:
    MultiLineTextBox *m_box;
};

MultiLineTextBox::MultiLineTextBox(QWidget *parent)
    : QFrame(parent), m_view(new TextBoxView(this))
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setCursor(Qt::IBeamCursor);
    setBackgroundRole(QPalette::Base);
    // Accessibility clients get this control's own interface.
    [[maybe_unused]] static const bool accessible =
        (QAccessible::installFactory(&TextBoxAccessible::create), true);
}

QString MultiLineTextBox::text() const { return m_text; }

void MultiLineTextBox::setText(const QString &text)
{
    if (editing()) {
        if (text != m_text)
            m_editor->setPlainText(text); // the text and textChanged come from the editor
        return;
    }
    if (text == m_text)
        return;
    const QString old = std::exchange(m_text, text);
    if (!m_repaintHeld)
        showText();
    if (QAccessible::isActive())
        announceChange(old, m_text);
    emit textChanged();
}

// Tells accessibility clients what changed from one text to the other, as Qt's editors tell
// it: an insertion, a removal, or the one replaced by the other.
void MultiLineTextBox::announceChange(const QString &before, const QString &after)
{
    if (before == after)
        return;
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype head = 0;
    while (head < shorter && before[head] == after[head])
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    const QString removed = before.mid(head, before.size() - head - tail);
    const QString inserted = after.mid(head, after.size() - head - tail);
    const int at = int(head);
    if (removed.isEmpty()) {
        QAccessibleTextInsertEvent event(this, at, inserted);
        QAccessible::updateAccessibility(&event);
    } else if (inserted.isEmpty()) {
        QAccessibleTextRemoveEvent event(this, at, removed);
        QAccessible::updateAccessibility(&event);
    } else {
        QAccessibleTextUpdateEvent event(this, at, removed, inserted);
        QAccessible::updateAccessibility(&event);
    }
}

void MultiLineTextBox::setRepaintHeld(bool held)
{
    m_repaintHeld = held;
    if (!held)
        showText();
}

void MultiLineTextBox::followFrameHold(FrameHold &hold)
{
    connect(&hold, &FrameHold::started, this, [this] { setRepaintHeld(true); });
    connect(&hold, &FrameHold::released, this, [this] { setRepaintHeld(false); });
}

void MultiLineTextBox::showText()
{
    if (m_shownText == m_text)
        return;
    m_shownText = m_text;
    m_view->update();
}

bool MultiLineTextBox::editing() const { return m_editor && !m_editor->isHidden(); }

QPlainTextEdit *MultiLineTextBox::editor()
{
    if (m_editor)
        return m_editor;
    m_editor = new QPlainTextEdit(this);
    m_editor->setObjectName(objectName() + QStringLiteral("_editor"));
    m_editor->hide();
    m_editor->setFont(font());
    m_editor->setPalette(palette());
    m_editor->setUndoRedoEnabled(false);
    m_editor->setTabChangesFocus(true);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_editor->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_editor->setGeometry(rect());
    m_editor->installEventFilter(this);
    QWidget::setTabOrder(this, m_editor); // Tab from the editor goes where Tab from the box goes
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (!editing())
            return;
        // The box's text is the editor's while the operator is in it.
        const QString before = std::exchange(m_text, m_editor->toPlainText());
        if (QAccessible::isActive())
            announceChange(before, m_text);
        emit textChanged();
    });
    return m_editor;
}

void MultiLineTextBox::startEditing(Qt::FocusReason reason)
{
    QPlainTextEdit *e = editor();
    if (!e->isHidden())
        return;
    const QSignalBlocker quiet(e); // the text is the box's own: nothing changed
    e->setPlainText(m_text); // the cursor at the start, where a click then moves it
    // Read by a screen reader as the box it stands for.
    if (QAccessibleInterface *self = QAccessible::queryAccessibleInterface(this))
        e->setAccessibleName(self->text(QAccessible::Name));
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
        e->selectAll(); // as a line edit does when tabbed into
    e->show();
    m_view->hide();
    e->setFocus(reason);
}

void MultiLineTextBox::stopEditing()
{
    if (!editing())
        return;
    m_shownText = m_text; // shown as the inside comes back
    m_editor->hide();
    m_view->show();
}

void MultiLineTextBox::focusInEvent(QFocusEvent *event)
{
    if (m_skipBacktab && event->reason() == Qt::BacktabFocusReason) {
        // Shift+Tab out of the editor lands here first: go on to the control before.
        m_skipBacktab = false;
        focusNextPrevChild(false);
        return;
    }
    m_skipBacktab = false;
    startEditing(event->reason());
}

bool MultiLineTextBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor && event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // A context menu or another window taking the focus for a while keeps the editor.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            m_skipBacktab = reason == Qt::BacktabFocusReason;
            stopEditing();
        }
    }
    return QFrame::eventFilter(watched, event);
}

void MultiLineTextBox::forwardMouse(QMouseEvent *event)
{
    if (!editing())
        return;
    QWidget *target = m_editor->viewport();
    const QPointF at = target->mapFrom(this, event->position());
    QMouseEvent copy(event->type(), at, event->scenePosition(), event->globalPosition(),
                     event->button(), event->buttons(), event->modifiers(),
                     event->pointingDevice());
    QApplication::sendEvent(target, &copy);
}

// The press that gave the box the focus, and the drag after it, belong to the editor.
void MultiLineTextBox::mousePressEvent(QMouseEvent *event) { forwardMouse(event); }
void MultiLineTextBox::mouseMoveEvent(QMouseEvent *event) { forwardMouse(event); }
void MultiLineTextBox::mouseReleaseEvent(QMouseEvent *event) { forwardMouse(event); }
void MultiLineTextBox::mouseDoubleClickEvent(QMouseEvent *event) { forwardMouse(event); }

void MultiLineTextBox::contextMenuEvent(QContextMenuEvent *event)
{
    if (!editing())
        startEditing(Qt::MouseFocusReason);
    QWidget *target = m_editor->viewport();
    QContextMenuEvent copy(event->reason(), target->mapFrom(this, event->pos()),
                           event->globalPos(), event->modifiers());
    QApplication::sendEvent(target, &copy);
}

void MultiLineTextBox::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    m_picture = QPixmap();
    m_view->setGeometry(contentsRect());
    if (m_editor)
        m_editor->setGeometry(rect());
}

void MultiLineTextBox::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::EnabledChange:
        m_picture = QPixmap();
        m_view->setGeometry(contentsRect());
        m_view->update();
        if (m_editor) {
            m_editor->setFont(font());
            m_editor->setPalette(palette());
        }
        break;
    default:
        break;
    }
}

// The width of a line of text: the inside less its margins.
qreal MultiLineTextBox::lineWidth() const { return contentsRect().width() - 2 * kTextMargin; }

// The text laid out as the editor lays it out, drawn once into a picture of the box's
// inside; what is out of sight is not laid out.
const QPixmap &MultiLineTextBox::picture()
{
    if (!m_picture.isNull() && m_pictureText == m_text)
        return m_picture;
    const QRect inside = contentsRect();
    const qreal ratio = devicePixelRatioF();
    m_picture = QPixmap((QSizeF(inside.size()) * ratio).toSize());
    m_picture.setDevicePixelRatio(ratio);
    m_picture.fill(colour(QPalette::Base));

    QPainter p(&m_picture);
    p.setPen(colour(QPalette::Text));
    layOutText(m_text, font(), this, lineWidth(), inside.height(),
               [&p](QTextLayout &layout, qsizetype) { layout.draw(&p, QPointF(0, 0)); });
    p.end();
    m_pictureText = m_text;
    return m_picture;
}

QColor MultiLineTextBox::colour(QPalette::ColorRole role) const
{
    return palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, role);
}

void MultiLineTextBox::paintView(QPainter &painter)
{
    if (m_text.isEmpty()) {
        painter.fillRect(m_view->rect(), colour(QPalette::Base));
        return;
    }
    painter.drawPixmap(0, 0, picture());
}

} // namespace qm560
