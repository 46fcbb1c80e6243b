#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include <vector>

class QLineEdit;

namespace qm560 {

// The value boxes the operator types into. Typed text is kept against the replies until it
// is written or Escape is pressed in its box, wherever the focus goes meanwhile; while kept,
// the box is tinted and its tooltip says so. Every other box shows the replies as they come.
class TypedValues : public QObject {
    Q_OBJECT
public:
    explicit TypedValues(QObject *parent = nullptr);

    // The boxes, by row; each starts with its present text as the reply's.
    void setBoxes(std::vector<QLineEdit *> boxes);
    // A reply's value for row k: shown unless the box holds typed text.
    void showReply(int k, const QString &value);
    // Row k's typed text has gone out: from now on its box follows the replies.
    void written(int k);
    // Whether row k's box holds typed text that is not written.
    bool held(int k) const;
    // What the last reply put, or would have put, in row k's box.
    QString replyValue(int k) const { return m_reply.at(static_cast<std::size_t>(k)); }

    // The tooltip of a box that holds typed text.
    static QString heldTip();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int rowOf(const QObject *box) const;
    void setHeld(int k, bool held);

    std::vector<QLineEdit *> m_boxes;
    std::vector<QString> m_reply;
    std::vector<bool> m_held;
    std::vector<QString> m_tip; // a box's own tooltip and base, given back when it is released
    std::vector<QColor> m_base;
};

} // namespace qm560
