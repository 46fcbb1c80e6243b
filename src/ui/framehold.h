#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

class QWidget;

namespace qm560 {

// Holds back a window's next repaint for a short while after a request goes out, so that a
// reply that comes within that time is shown in the same frame as the request: one repaint
// a poll instead of two. The hold ends at the reply or when its time is up, whichever comes
// first; a hold already running is not prolonged, so requests sent faster than that time
// still show at that pace.
class FrameHold : public QObject {
    Q_OBJECT
public:
    FrameHold(QWidget *window, std::chrono::milliseconds longest);

    void hold();
    void release();
    bool held() const { return m_held; }

signals:
    // A hold has begun.
    void started();
    // A hold has ended, by release() or because its time was up.
    void released();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    QTimer m_timer;
    bool m_held = false;
    bool m_due = false;      // a repaint was asked for while held
    bool m_passNext = false; // the repaint of a release goes through, even into a new hold
};

} // namespace qm560
