#include "ui/textbox.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextLayout>

#include "ui/framehold.h"

namespace qm560 {

namespace {

// The inner margin a text box leaves around its text.
constexpr int kTextMargin = 4;

} // namespace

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
}

QString MultiLineTextBox::text() const
{
    return editing() ? m_editor->toPlainText() : m_text;
}

void MultiLineTextBox::setText(const QString &text)
{
    if (editing()) {
        if (m_editor->toPlainText() != text)
            m_editor->setPlainText(text); // textChanged comes from the editor
        return;
    }
    if (text == m_text)
        return;
    m_text = text;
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
        if (editing())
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
    m_text = m_editor->toPlainText();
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

// The text laid out as the editor lays it out, wrapped at word boundaries or anywhere,
// drawn once into a picture of the box's inside.
const QPixmap &MultiLineTextBox::picture()
{
    if (!m_picture.isNull() && m_pictureText == m_text)
        return m_picture;
    const QRect inside = contentsRect();
    const qreal ratio = devicePixelRatioF();
    m_picture = QPixmap((QSizeF(inside.size()) * ratio).toSize());
    m_picture.setDevicePixelRatio(ratio);
    m_picture.fill(colour(QPalette::Base));

    // One layout to a paragraph, as the editor keeps one block to a paragraph.
    QString paragraphs = m_text;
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
            line.setLeadingIncluded(true);
            line.setLineWidth(width);
            line.setPosition(QPointF(kTextMargin, y));
            y += line.height();
            if (y >= inside.height())
                break;
        }
        layout.endLayout();
        layout.draw(&p, QPointF(0, 0));
    }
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
