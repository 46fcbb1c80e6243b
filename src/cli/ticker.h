#pragma once

#include <QObject>
#include <QTimer>

class QSocketNotifier;

namespace qm560 {

// A steady period for watch: from a timerfd where the system has one (the kernel keeps the
// period to the microsecond, with no drift), else from a precise QTimer. Ticks missed while
// the event loop was busy are not made up.
class Ticker : public QObject {
    Q_OBJECT
public:
    explicit Ticker(int intervalMs, QObject *parent = nullptr);
    ~Ticker() override;
    void start();

signals:
    void tick();

private:
    void expired();

    int m_interval;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_fallback;
};

} // namespace qm560
