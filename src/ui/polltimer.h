#pragma once

#include <QObject>
#include <QTimer>

class QSocketNotifier;

namespace qm560 {

// The poll timer: an interval and an enabled flag; it ticks only while it is enabled and its
// interval is above 0 (a QTimer started at 0 would fire at every turn of the event loop).
//
// Where the system has timerfd (Linux) it ticks from one: the kernel keeps the period to the
// microsecond and the event loop wakes on the descriptor, where a QTimer waits in whole
// milliseconds and so ticks up to a millisecond late, by a different amount each time.
// Elsewhere, or if no timerfd can be made, a precise QTimer.
class PollTimer : public QObject {
    Q_OBJECT
public:
    explicit PollTimer(QObject *parent = nullptr);
    ~PollTimer() override;

    int interval() const { return m_interval; }
    void setInterval(int ms);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool ticking() const { return m_enabled && m_interval > 0; }

signals:
    void Timer();

private:
    void update(); // starts from now, or stops
    void start();
    void stop();
    void expired();

    int m_interval = 0;
    bool m_enabled = true;
    bool m_inTick = false;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_fallback;
};

} // namespace qm560
