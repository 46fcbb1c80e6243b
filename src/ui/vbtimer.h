#pragma once

#include <QObject>
#include <QTimer>

class QSocketNotifier;

namespace qm560 {

// A timer with an interval and an enabled flag that ticks only while it is enabled and its
// interval is above 0 (a QTimer started at 0 would fire at every turn of the event loop).
//
// It ticks from a timerfd: the kernel keeps the period to the microsecond and the event loop
// wakes on the descriptor, where a QTimer waits in whole milliseconds and so ticks up to a
// millisecond late, by a different amount each time. Without a timerfd, a precise QTimer.
class VbTimer : public QObject {
    Q_OBJECT
public:
    explicit VbTimer(QObject *parent = nullptr);
    ~VbTimer() override;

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
