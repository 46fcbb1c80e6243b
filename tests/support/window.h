#pragma once

// Finding and driving the window's controls by their names, as an operator would.

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "ui/frmmain.h"
#include "ui/lamp.h"
#include "ui/textbox.h"

// The period of cyclic polling in a test that counts on every poll being answered. Each request
// discards what has come in of the reply before it, so a reply that is not in and handled
// before the next tick is lost: at the shortest period, 50 ms, a slow or loaded machine loses
// now and then one. This period leaves the reply room.
inline constexpr int kAnsweredCycleMs = 200;

template <typename W = QWidget> W *control(QWidget *window, const QString &name)
{
    W *w = window->findChild<W *>(name);
    if (!w)
        qFatal("no control %s", qPrintable(name));
    return w;
}

// What a text box or a label shows.
inline QString textOf(QWidget *window, const QString &name)
{
    QWidget *w = control(window, name);
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *m = qobject_cast<qm560::MultiLineTextBox *>(w))
        return m->text();
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    qFatal("control %s has no text", qPrintable(name));
}

// Types into a text box as the operator does: select all, type the new text.
inline void typeInto(QWidget *window, const QString &name, const QString &text)
{
    auto *e = control<QLineEdit>(window, name);
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}

inline void click(QWidget *window, const QString &name)
{
    QTest::mouseClick(control<QPushButton>(window, name), Qt::LeftButton);
}

// Picks an entry of a list as the operator does: opens the list, moves to the entry and
// takes it with Enter.
inline void pick(QWidget *window, const QString &name, int index)
{
    auto *c = control<QComboBox>(window, name);
    c->showPopup();
    QAbstractItemView *list = c->view();
    list->setCurrentIndex(c->model()->index(index, 0));
    QTest::keyClick(list, Qt::Key_Return);
    QCoreApplication::processEvents(); // the list closes
}

inline void setCaption(QWidget *window, const QString &name, const QString &text)
{
    control<QLabel>(window, name)->setText(text);
}
