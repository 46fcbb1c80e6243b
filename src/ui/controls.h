#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPoint>
#include <QPushButton>
#include <QValidator>
#include <QWidget>

namespace qm560 {

// A straight line between two points of its parent, like a drawn line control; a separator
// to accessibility clients.
class LineControl : public QWidget {
    Q_OBJECT
public:
    LineControl(QPoint from, QPoint to, QWidget *parent);
    QPoint from() const { return m_from; }
    QPoint to() const { return m_to; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPoint m_from;
    QPoint m_to;
};

// A label that reports a click of the left button. Accessibility clients read it as a link
// and can press it.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(const QString &text, QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// A push button that the program shows held down (checked) while what it started runs. A
// click stays a click: it changes nothing of the look, the handler sets it. Accessibility
// clients read a button that can be pressed, checked while it is held down.
class LatchButton : public QPushButton {
    Q_OBJECT
public:
    LatchButton(const QString &text, QWidget *parent = nullptr);

protected:
    void nextCheckState() override {}
};

// Takes a text in a box whole or not at all: a paste longer than a box holds is refused,
// never cut to the length that fits (QLineEdit itself would cut it without a word).
class WholeTextValidator : public QValidator {
    Q_OBJECT
public:
    // The longest text a box takes: QLineEdit's own limit.
    static constexpr int kLongest = 32767;
    using QValidator::QValidator;
    State validate(QString &input, int &position) const override;
};

// A drop-down list with an editable text field whose handler runs on a pick from the opened
// list alone (the mouse, or the keyboard within the list). Text typed into the field changes
// nothing: Enter leaves it, and so does the focus, and the field shows the current entry
// again. Typed text never becomes an entry.
class PickList : public QComboBox {
    Q_OBJECT
public:
    explicit PickList(QWidget *parent = nullptr);

    // What entry `index` shows in the opened list (the field still shows the entry's own
    // text); the opened list is made wide enough for the longest.
    void setListText(int index, const QString &text);

    void showPopup() override;
    void hidePopup() override;

signals:
    void picked(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void showCurrent();

    bool m_popupOpen = false;
};

} // namespace qm560
