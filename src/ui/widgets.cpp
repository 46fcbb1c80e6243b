/*
 * Small widgets of the window: a straight line between two points of its parent, a label that
 * signals a left click released inside it, a count label that paints a plain caption of digits
 * straight from the font's glyphs, and the multi-line text box. The text box keeps m_text as the
 * text it paints from a cached picture; on focus, startEditing copies m_text into an editor built
 * on first use, and on focus-out stopEditing copies the editor's text back and shows the painted
 * inside again. Resizes and changes of font, palette, style or enabled state drop the picture so
 * the next paint draws it anew.
 */
#include "ui/widgets.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextLayout>

#include <algorithm>

namespace qm560 {

LineControl::LineControl(QPoint from, QPoint to, QWidget *parent)
    : QWidget(parent), m_from(from), m_to(to)
{
    // The widget covers only the box spanned by the two points: from (10,40) to (30,20) gives x
    // 10..30 and y 20..40, both points included.
    const QRect box = QRect(QPoint(std::min(from.x(), to.x()), std::min(from.y(), to.y())),
                            QPoint(std::max(from.x(), to.x()), std::max(from.y(), to.y())));
    setGeometry(box);
    // Presses and clicks reach whatever lies under the line.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LineControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(QPen(Qt::black, 1));
    // The points are in the parent's coordinates; subtracting pos() makes them the widget's own,
    // so (10,40) with the widget at (10,20) is drawn from (0,20).
    p.drawLine(m_from - pos(), m_to - pos());
}

void LinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a release inside the label counts: pressed, dragged off and let go, it emits nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

namespace {

// The longest caption of digits drawn from the glyphs: a count's, with room to spare.
constexpr int kMostDigits = 20;

// The inner margin a text box leaves around its text.
constexpr int kTextMargin = 4;

} // namespace

// The glyph path is taken only for a caption QLabel would lay out as one centred line of digits,
// with no frame, margin, indent, wrapping, rich text or selection; every other case goes to
// QLabel.
bool CountLabel::drawsDigits() const
{
    const QString &caption = text();
    // kMostDigits also bounds the fixed arrays paintEvent fills, so a longer caption must fall
    // back.
    if (caption.isEmpty() || caption.size() > kMostDigits || alignment() != Qt::AlignCenter ||
        frameShape() != QFrame::NoFrame || margin() != 0 || indent() > 0 || wordWrap() ||
        textFormat() == Qt::RichText ||
        (textInteractionFlags() &
         (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable)))
        return false;
    return std::all_of(caption.begin(), caption.end(),
                       [](QChar c) { return c >= u'0' && c <= u'9'; });
}

void CountLabel::learnFont()
{
    m_raw = QRawFont::fromFont(font());
    const QList<quint32> glyphs = m_raw.glyphIndexesForString(QStringLiteral("0123456789"));
    // Glyph index 0 means the font has no glyph for that digit; m_fontKnown then stays false and
    // the next paint tries again.
    m_fontKnown = m_raw.isValid() && glyphs.size() == 10 && !glyphs.contains(0);
    if (!m_fontKnown)
        return;
    // m_digitGlyphs[d] holds digit d's glyph, so paintEvent indexes it by the character minus '0'.
    std::copy(glyphs.begin(), glyphs.end(), m_digitGlyphs.begin());
    const QFontMetricsF metrics(font());
    m_ascent = metrics.ascent();
    m_height = metrics.ascent() + metrics.descent();
}

void CountLabel::changeEvent(QEvent *event)
{
    // A new font makes the raw font and metrics stale; the next glyph paint learns them again.
    if (event->type() == QEvent::FontChange)
        m_fontKnown = false;
    QLabel::changeEvent(event);
}

void CountLabel::paintEvent(QPaintEvent *event)
{
    if (!drawsDigits())
        return QLabel::paintEvent(event);
    if (!m_fontKnown)
        learnFont();
    if (!m_fontKnown) // a font without the digits: QLabel finds them in another
        return QLabel::paintEvent(event);

    // Laid out as QLabel lays out one line: the font's advances with its kerning, the line
    // centred in the label's rectangle, the baseline one ascent below the line's top.
    const QString &caption = text();
    const int count = static_cast<int>(caption.size());
    std::array<quint32, kMostDigits> glyphs{};
    std::array<QPointF, kMostDigits> advances{};
    for (int i = 0; i < count; ++i)
        glyphs[i] = m_digitGlyphs[caption[i].unicode() - u'0'];
    m_raw.advancesForGlyphIndexes(glyphs.data(), advances.data(), count,
                                  QRawFont::SeparateAdvances | QRawFont::KernedAdvances);
    std::array<QPointF, kMostDigits> positions{};
    qreal width = 0;
    // Each glyph starts where the advances before it end: advances of 7, 7 and 7 give x 0, 7, 14
    // and a width of 21.
    for (int i = 0; i < count; ++i) {
        positions[i] = QPointF(width, 0);
        width += advances[i].x();
    }
    const QRect r = contentsRect();
    // With contents 100 wide at x 0 and a width of 21, the run starts at 39.5; the baseline lies
    // one ascent below the top of the vertically centred line.
    const QPointF origin(r.x() + (r.width() - width) / 2,
                         r.y() + (r.height() - m_height) / 2 + m_ascent);
    QGlyphRun run;
    run.setRawFont(m_raw);
    run.setRawData(glyphs.data(), positions.data(), count);
    QPainter painter(this);
    painter.setPen(QPen(palette().brush(foregroundRole()), 1));
    painter.drawGlyphRun(origin, run);
}

// The inside of a MultiLineTextBox, which paints it.
class TextBoxView : public QWidget {
public:
    // Opaque because paintView covers the whole inside, so no background is painted under it;
    // mouse-transparent so presses reach the box, which forwards them to the editor.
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
    // Strong focus lets both Tab and a click reach focusInEvent, which starts editing.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setCursor(Qt::IBeamCursor);
    setBackgroundRole(QPalette::Base);
}

QString MultiLineTextBox::text() const
{
    return editing() ? m_editor->toPlainText() : m_text;
}

void MultiLineTextBox::setText(const QString &text)
{
    // While editing, the editor holds the text; its own textChanged reaches the box's signal
    // through the connection made in editor().
    if (editing()) {
        if (m_editor->toPlainText() != text)
            m_editor->setPlainText(text); // textChanged comes from the editor
        return;
    }
    // The same text again neither repaints nor signals.
    if (text == m_text)
        return;
    m_text = text;
    // Under a hold m_text moves on while m_shownText stays, so ending the hold repaints only if
    // the two differ.
    if (!m_repaintHeld)
        showText();
    emit textChanged();
}

void MultiLineTextBox::setRepaintHeld(bool held)
{
    m_repaintHeld = held;
    if (!held)
        showText();
}

void MultiLineTextBox::showText()
{
    if (m_shownText == m_text)
        return;
    m_shownText = m_text;
    // Only the inside repaints; picture() redraws because m_pictureText no longer matches.
    m_view->update();
}

bool MultiLineTextBox::editing() const { return m_editor && !m_editor->isHidden(); }

QPlainTextEdit *MultiLineTextBox::editor()
{
    if (m_editor)
        return m_editor;
    // Built on first need and kept for the box's life, hidden until startEditing shows it.
    m_editor = new QPlainTextEdit(this);
    m_editor->setObjectName(objectName() + QStringLiteral("_editor"));
    m_editor->hide();
    m_editor->setFont(font());
    m_editor->setPalette(palette());
    m_editor->setUndoRedoEnabled(false);
    m_editor->setTabChangesFocus(true);
    // No scroll bars and the same wrap mode as picture(), so the editor's lines break where the
    // painted lines did.
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_editor->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The editor covers the whole box, frame included, while the inside covers only contentsRect.
    m_editor->setGeometry(rect());
    m_editor->installEventFilter(this);
    QWidget::setTabOrder(this, m_editor); // Tab from the editor goes where Tab from the box goes
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (editing())
            emit textChanged();
    });
    return m_editor;
}

void MultiLineTextBox::startEditing(Qt::FocusReason reason)
{
    QPlainTextEdit *e = editor();
    // Already editing: its text and cursor stay as they are.
    if (!e->isHidden())
        return;
    const QSignalBlocker quiet(e); // the text is the box's own: nothing changed
    e->setPlainText(m_text); // the cursor at the start, where a click then moves it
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
    // No textChanged here: the editor has already signalled each change as it was typed.
    m_text = m_editor->toPlainText();
    // Setting the shown text here keeps a later showText from repainting for nothing; showing the
    // inside paints it anyway.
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
            // Remembered so that the Backtab focus-in that then reaches the box passes straight on
            // to the control before it.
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
    // Mapped from the box to the editor's viewport, which sits inside the editor's frame, so a
    // press lands on the same character the operator saw.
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
    // A right click on the painted text starts editing first, so the menu is the editor's own and
    // works on its text.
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
    // A new size changes where lines wrap, so the picture is drawn again.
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
        // A new font, palette, style or enabled state changes how the picture looks, and a style
        // may change the frame width and so contentsRect.
        m_picture = QPixmap();
        m_view->setGeometry(contentsRect());
        m_view->update();
        if (m_editor) {
            // The editor follows the box's look so taking over changes nothing on the screen.
            m_editor->setFont(font());
            m_editor->setPalette(palette());
        }
        break;
    default:
        break;
    }
}

// The text laid out as the editor lays it out, wrapped at word boundaries or anywhere,
// drawn once into a picture of the box's inside.
const QPixmap &MultiLineTextBox::picture()
{
    if (!m_picture.isNull() && m_pictureText == m_text)
        return m_picture;
    const QRect inside = contentsRect();
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels: an inside of 200x100 at ratio 1.5 gives 300x150, painted in logical
    // units after setDevicePixelRatio.
    m_picture = QPixmap((QSizeF(inside.size()) * ratio).toSize());
    m_picture.setDevicePixelRatio(ratio);
    m_picture.fill(colour(QPalette::Base));

    // One layout to a paragraph, as the editor keeps one block to a paragraph.
    QString paragraphs = m_text;
    // CRLF first, so one CRLF makes one line break and not two.
    paragraphs.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    paragraphs.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    paragraphs.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const qreal width = inside.width() - 2 * kTextMargin;
    QPainter p(&m_picture);
    p.setPen(colour(QPalette::Text));
    qreal y = kTextMargin;
    for (const QString &paragraph : paragraphs.split(QLatin1Char('\n'))) {
        if (y >= inside.height())
            break; // the rest is out of sight
        QTextLayout layout(paragraph, font(), this);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Leading is counted into each line's height, so consecutive lines are spaced by full
            // line height.
            line.setLeadingIncluded(true);
            line.setLineWidth(width);
            line.setPosition(QPointF(kTextMargin, y));
            y += line.height();
            // Lines below the inside's bottom are not laid out.
            if (y >= inside.height())
                break;
        }
        layout.endLayout();
        // The lines already carry their absolute positions, so the layout is drawn at the origin.
        layout.draw(&p, QPointF(0, 0));
    }
    p.end();
    m_pictureText = m_text;
    return m_picture;
}

QColor MultiLineTextBox::colour(QPalette::ColorRole role) const
{
    // The disabled colours when the box is disabled, the active ones otherwise, whether or not the
    // window has the focus.
    return palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, role);
}

void MultiLineTextBox::paintView(QPainter &painter)
{
    // An empty text is filled with the base colour without building a picture.
    if (m_text.isEmpty()) {
        painter.fillRect(m_view->rect(), colour(QPalette::Base));
        return;
    }
    painter.drawPixmap(0, 0, picture());
}

} // namespace qm560
