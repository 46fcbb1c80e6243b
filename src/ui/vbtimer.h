#pragma once

#include <QObject>
#include <QTimer>

namespace qm560 {

// A timer with an interval and an enabled flag that ticks only while it is enabled and its
// interval is above 0 (a QTimer started at 0 would fire at every turn of the event loop).
class VbTimer : public QObject {
    Q_OBJECT
public:
    explicit VbTimer(QObject *parent = nullptr);

    int interval() const { return m_interval; }
    void setInterval(int ms);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool ticking() const { return m_timer.isActive(); }

signals:
    void Timer();

private:
    void update();

    QTimer m_timer;
    int m_interval = 0;
    bool m_enabled = true;
};

} // namespace qm560
