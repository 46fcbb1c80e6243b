/*
 * Provides small widgets with their own accessibility interfaces, each factory installed once, on
 * the first construction, through a function-local static. PickList sends Enter and focus loss to
 * showCurrent, and its m_popupOpen flag, set in showPopup and cleared one event-loop turn after
 * hidePopup, decides which activated signals become picked.
 */
#include "ui/controls.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QStyledItemDelegate>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

#include "ui/look.h"

namespace qm560 {

namespace {

// Qt asks each installed factory with a class name; a null result leaves the object to other
// factories, so only LineControl widgets get a separator interface here.
QAccessibleInterface *lineAccessible(const QString &className, QObject *object)
{
    if (className != QLatin1String(LineControl::staticMetaObject.className()) ||
        !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Separator);
}

// A link named by its caption, whose press action is a click.
class LinkAccessible : public QAccessibleWidget {
public:
    explicit LinkAccessible(LinkLabel *link) : QAccessibleWidget(link, QAccessible::Link) {}

    static QAccessibleInterface *create(const QString &className, QObject *object)
    {
        if (className != QLatin1String(LinkLabel::staticMetaObject.className()))
            return nullptr;
        auto *link = qobject_cast<LinkLabel *>(object);
        return link ? new LinkAccessible(link) : nullptr;
    }

    QString text(QAccessible::Text t) const override
    {
        // An accessible name set on the widget wins; otherwise the caption is the name.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return label()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.linked = true;
        return s;
    }
    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        // The press action emits clicked just as a left-button release inside the label does; any
        // other action goes to the base class.
        if (action == pressAction())
            emit label()->clicked();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    LinkLabel *label() const { return static_cast<LinkLabel *>(widget()); }
};

// A button named by its caption whose press action is a click; checked while held down.
class LatchAccessible : public QAccessibleWidget {
public:
    explicit LatchAccessible(LatchButton *button) : QAccessibleWidget(button, QAccessible::Button)
    {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    static QAccessibleInterface *create(const QString &className, QObject *object)
    {
        if (className != QLatin1String(LatchButton::staticMetaObject.className()))
            return nullptr;
        auto *button = qobject_cast<LatchButton *>(object);
        return button ? new LatchAccessible(button) : nullptr;
    }

    QString text(QAccessible::Text t) const override
    {
        // The caption's mnemonic markers are dropped: "&Start" is read as "Start".
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return button()->text().remove(QLatin1Char('&'));
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        // Checked is what the program has set; pressed is the mouse or key holding the button
        // down.
        s.checked = button()->isChecked();
        s.pressed = button()->isDown();
        return s;
    }
    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (action == pressAction()) {
            // A disabled button ignores the press action; an enabled one is clicked with its
            // pressed look shown briefly.
            if (button()->isEnabled())
                button()->animateClick();
        } else {
            QAccessibleWidget::doAction(action);
        }
    }

private:
    LatchButton *button() const { return static_cast<LatchButton *>(widget()); }
};

} // namespace

LineControl::LineControl(QPoint from, QPoint to, QWidget *parent)
    : QWidget(parent), m_from(from), m_to(to)
{
    // Accessibility clients get this control's own interface.
    [[maybe_unused]] static const bool accessible =
        (QAccessible::installFactory(&lineAccessible), true);
    // The widget covers the rectangle spanned by both points, corners included: from (10,20) to
    // (50,20) gives a 41 by 1 box at (10,20).
    const QRect box = QRect(QPoint(std::min(from.x(), to.x()), std::min(from.y(), to.y())),
                            QPoint(std::max(from.x(), to.x()), std::max(from.y(), to.y())));
    setGeometry(box);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LineControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(QPen(look::captionText(), 1));
    // The points are in parent coordinates; subtracting the widget's position maps (10,20) and
    // (50,20) to (0,0) and (40,0).
    p.drawLine(m_from - pos(), m_to - pos());
}

LinkLabel::LinkLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    // Accessibility clients get this control's own interface.
    [[maybe_unused]] static const bool accessible =
        (QAccessible::installFactory(&LinkAccessible::create), true);
}

LatchButton::LatchButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    // Accessibility clients get this control's own interface.
    [[maybe_unused]] static const bool accessible =
        (QAccessible::installFactory(&LatchAccessible::create), true);
    // Checkable so isChecked reports the state the program sets; clicks do not toggle it, since
    // nextCheckState does nothing.
    setCheckable(true);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // A click counts only when the left button is released inside the label, so pressing and
    // dragging off cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

namespace {

// Where an entry keeps the text it shows in the opened list.
constexpr int kListTextRole = Qt::UserRole + 1;

// Draws an entry of an opened list with its list text where it has one.
class ListTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString text = index.data(kListTextRole).toString();
        if (!text.isEmpty())
            option->text = text;
    }
};

} // namespace

QValidator::State WholeTextValidator::validate(QString &input, int &) const
{
    // A text over kLongest is Invalid, so the whole edit is refused instead of cut: a
    // 40000-character paste leaves the box unchanged.
    return input.size() <= kLongest ? Acceptable : Invalid;
}

PickList::PickList(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr); // a completion would choose an entry from typed text
    // QComboBox takes an entry that matches the typed text when the field loses the focus or
    // Enter is pressed in it.
    disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
    disconnect(lineEdit(), &QLineEdit::returnPressed, this, nullptr);
    // The filter sees Enter in the field before the field handles it.
    lineEdit()->installEventFilter(this);
    view()->setItemDelegate(new ListTextDelegate(view()));
    // Activated becomes picked only while m_popupOpen is set, that is, while the list is open or
    // has just closed.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (m_popupOpen)
            emit picked(index);
    });
}

void PickList::setListText(int index, const QString &text)
{
    setItemData(index, text, kListTextRole);
    // The list is never narrower than the box; an entry needs its text plus the scroll bar and 16
    // pixels: 200 + 16 + 16 = 232.
    int widest = width();
    const QFontMetrics metrics(view()->font());
    for (int i = 0; i < count(); ++i) {
        const QString shown = itemData(i, kListTextRole).toString();
        widest = std::max(widest, metrics.horizontalAdvance(shown.isEmpty() ? itemText(i) : shown) +
                                      style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 16);
    }
    view()->setMinimumWidth(widest);
}

void PickList::showPopup()
{
    m_popupOpen = true;
    QComboBox::showPopup();
}

void PickList::hidePopup()
{
    QComboBox::hidePopup();
    // A pick hides the list before it reports the entry: the flag lasts until then.
    QTimer::singleShot(0, this, [this] { m_popupOpen = false; });
}

void PickList::showCurrent()
{
    // The field is set back to the current entry's text, and left alone when it already matches.
    const QString current = itemText(currentIndex());
    if (lineEdit()->text() != current)
        lineEdit()->setText(current);
}

bool PickList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Enter in the field shows the current entry again and is consumed, so typed text is never
        // taken.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            showCurrent();
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void PickList::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        showCurrent();
        // Accepted so the key goes no further than the box.
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void PickList::focusOutEvent(QFocusEvent *event)
{
    QComboBox::focusOutEvent(event);
    // While the list is open, focus leaving the field leaves the text alone; otherwise typed text
    // is dropped.
    if (!m_popupOpen)
        showCurrent();
}

} // namespace qm560
