/*
 * Counts the paint events a widget receives, by installing itself as the widget's event filter.
 */
#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>

// Counts the paints a widget gets.
struct PaintCounter : QObject {
    int paints = 0;
    explicit PaintCounter(QWidget *w) { w->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        // Returning false passes every event on, so the widget still paints as usual.
        return false;
    }
};
