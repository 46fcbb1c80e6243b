#pragma once

#include <QFrame>
#include <QPixmap>
#include <QString>

class QPlainTextEdit;

namespace qm560 {

class FrameHold;

// A multi-line text box without scroll bars whose text the program replaces often.
//
// While the operator is not in it, the box paints its text itself from a picture kept
// of the last text shown, so that showing the same text again costs one copy of that
// picture. When it takes the focus, a QPlainTextEdit over the whole box takes over, and
// the operator selects, copies and types as in any text box; when the focus leaves, the
// box takes the editor's text back and paints it again.
//
// Accessibility clients read it as a multi-line editable text, named by the label whose
// buddy it is: its text and its lines as painted while the operator is not in it, the
// editor's while the operator is.
class MultiLineTextBox : public QFrame {
    Q_OBJECT
public:
    explicit MultiLineTextBox(QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    void clear() { setText(QString()); }

    // While held, a new text is kept but not yet painted; at the end of the hold the box
    // repaints only if its text differs from the one on the screen (cleared for a request and
    // given the same reply again, it does not).
    void setRepaintHeld(bool held);
    // Holds its repaint while the window's frame is held.
    void followFrameHold(FrameHold &hold);

    // Whether the operator's editor is in use (for tests).
    bool editing() const;

signals:
    void textChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPlainTextEdit *editor();
    void startEditing(Qt::FocusReason reason);
    void stopEditing();
    void forwardMouse(QMouseEvent *event);
    const QPixmap &picture();
    void paintView(QPainter &painter);
    QColor colour(QPalette::ColorRole role) const;
    qreal lineWidth() const;
    void announceChange(const QString &before, const QString &after);
    friend class TextBoxView;
    friend class TextBoxAccessible;

    void showText();

    QString m_text; // the editor's while the operator is in the box
    QString m_shownText; // the text the inside was last asked to paint
    bool m_repaintHeld = false;
    QWidget *m_view; // the inside, opaque: a new text repaints nothing under it
    QPlainTextEdit *m_editor = nullptr;
    bool m_skipBacktab = false;
    QPixmap m_picture; // null: to be drawn again
    QString m_pictureText;
};

} // namespace qm560
