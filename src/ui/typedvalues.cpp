#include "ui/typedvalues.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include "ui/look.h"

namespace qm560 {

namespace {

// Sets a box's text only when it changes: a repeated text costs a relayout and a repaint.
void setText(QLineEdit *box, const QString &text)
{
    if (box->text() != text)
        box->setText(text);
}

} // namespace

TypedValues::TypedValues(QObject *parent) : QObject(parent) {}

QString TypedValues::heldTip()
{
    return tr("已输入，未写入；Esc 恢复");
}

void TypedValues::setBoxes(std::vector<QLineEdit *> boxes)
{
    m_boxes = std::move(boxes);
    m_reply.assign(m_boxes.size(), QString());
    m_held.assign(m_boxes.size(), false);
    m_tip.assign(m_boxes.size(), QString());
    m_base.assign(m_boxes.size(), QColor());
    for (std::size_t k = 0; k < m_boxes.size(); ++k) {
        QLineEdit *box = m_boxes[k];
        m_reply[k] = box->text();
        box->installEventFilter(this);
        // Only the operator's edits hold a box: a reply's text set by code does not.
        connect(box, &QLineEdit::textEdited, this, [this, k](const QString &text) {
            setHeld(static_cast<int>(k), text != m_reply[k]);
        });
    }
}

bool TypedValues::held(int k) const
{
    return m_held.at(static_cast<std::size_t>(k));
}

void TypedValues::showReply(int k, const QString &value)
{
    const auto i = static_cast<std::size_t>(k);
    m_reply.at(i) = value;
    QLineEdit *box = m_boxes[i];
    if (!m_held[i])
        setText(box, value);
    // A reply shows its values in black. Cyclic polling comes here many times a second:
    // the palette is touched only when the colour really changes.
    if (box->palette().color(QPalette::Text) != look::captionText()) {
        QPalette pal = box->palette();
        pal.setColor(QPalette::Text, look::captionText());
        box->setPalette(pal);
    }
}

void TypedValues::written(int k)
{
    const auto i = static_cast<std::size_t>(k);
    m_reply.at(i) = m_boxes[i]->text();
    setHeld(k, false);
}

void TypedValues::setHeld(int k, bool held)
{
    const auto i = static_cast<std::size_t>(k);
    if (m_held[i] == held)
        return;
    m_held[i] = held;
    QLineEdit *box = m_boxes[i];
    QPalette pal = box->palette();
    if (held) {
        m_tip[i] = box->toolTip();
        m_base[i] = pal.color(QPalette::Base);
        box->setToolTip(heldTip());
        pal.setColor(QPalette::Base, look::typedTint(pal));
    } else {
        box->setToolTip(m_tip[i]);
        pal.setColor(QPalette::Base, m_base[i]);
    }
    box->setPalette(pal);
}

int TypedValues::rowOf(const QObject *box) const
{
    for (std::size_t k = 0; k < m_boxes.size(); ++k)
        if (m_boxes[k] == box)
            return static_cast<int>(k);
    return -1;
}

bool TypedValues::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        if (const int k = rowOf(watched); k >= 0 && held(k)) {
            setHeld(k, false);
            setText(m_boxes[static_cast<std::size_t>(k)], m_reply[static_cast<std::size_t>(k)]);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qm560
