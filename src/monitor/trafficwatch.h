#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

#include "protocol/traffic.h"

namespace qm560 {

class frmMain;

// Listens to what the main window writes, receives and holds back, judges it (TrafficJudge)
// and passes every event on with its time. It listens only while someone needs it: with the
// monitor closed and no CSV log the window's signals have no listener.
class TrafficWatch : public QObject {
    Q_OBJECT
public:
    // The time stamps' source; tests give a clock of their own.
    using Clock = std::function<QDateTime()>;

    explicit TrafficWatch(frmMain &window, Clock clock = {}, QObject *parent = nullptr);

    void setListening(bool on);
    bool listening() const { return !m_connections.empty(); }
    const TrafficTotals &totals() const { return m_judge.totals(); }
    void clearTotals() { m_judge.clearTotals(); }

    // What the window's signals bring.
    void requestWritten(const QByteArray &bytes, qm560::RequestKind kind);
    void blockReceived(const QByteArray &bytes);
    void pollHeldBack(qint32 receiveCount, qint32 pollCount);
    // The network's own bytes of a remote line (MODBUS TCP), shown beside the RTU frames.
    void networkBytes(const QByteArray &bytes, bool sent);
    // The line's device went away, and came back after downMs.
    void lineLost();
    void lineBack(qint64 downMs);

signals:
    void traffic(const qm560::TimeStamp &time, const qm560::TrafficEvent &event);

private:
    void timeUp();
    void publish(const TrafficEvent &event);
    void armDeadline();
    std::int64_t steadyMs() const { return m_steady.elapsed(); }

    frmMain &m_window;
    Clock m_clock;
    TrafficJudge m_judge;
    QTimer m_deadline;
    QElapsedTimer m_steady;
    std::vector<QMetaObject::Connection> m_connections;
};

} // namespace qm560
