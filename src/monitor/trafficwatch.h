#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

#include "link/line.h"
#include "protocol/modbus.h"
#include "protocol/traffic.h"

namespace qm560 {

class frmMain;

// Listens to the main window's line and judges what goes over it (TrafficJudge): every frame
// written, the bytes back gathered into the block of one reply (whole by its own length, or
// what came by the time its request runs out), an echo that differs, and the polls the window
// holds back; every event is passed on with its time. While another reader has claimed the
// line (the commissioning window's exchange, which reports its own traffic) its bytes are not
// the window's and are left alone. It listens only while someone needs it: with the monitor
// closed and no CSV log the line's signals have no listener here.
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

    // What the line brings, as judged: a request written with the kind of reply it waits
    // for, one whole block received, an echo of the request that came back other than it
    // went, a tick's poll held back.
    void requestWritten(const QByteArray &bytes, qm560::RequestKind kind);
    void blockReceived(const QByteArray &bytes);
    void echoDiffers(const QByteArray &echo);
    void pollHeldBack(qint32 receiveCount, qint32 pollCount);
    // The network's own bytes of a remote line (MODBUS TCP), shown beside the RTU frames.
    void networkBytes(const QByteArray &bytes, bool sent);
    // The line's device went away, and came back after downMs.
    void lineLost();
    void lineBack(qint64 downMs);

signals:
    void traffic(const qm560::TimeStamp &time, const qm560::TrafficEvent &event);

private:
    void chunkWritten(const QByteArray &bytes);
    void chunkReceived(const QByteArray &bytes);
    void endBlock();
    void timeUp();
    void publish(const TrafficEvent &event);
    void armDeadline();
    std::int64_t steadyMs() const { return m_steady.elapsed(); }

    frmMain &m_window;
    Line &m_line;
    Clock m_clock;
    TrafficJudge m_judge;
    QTimer m_deadline;
    QElapsedTimer m_steady;
    std::vector<QMetaObject::Connection> m_connections;
    std::optional<Request> m_request;          // the last request written, for its reply's length
    QByteArray m_block;                        // the bytes back since, until they make a block
    std::optional<std::int64_t> m_gatherUntil; // while a reply is gathered: its request's time
};

} // namespace qm560
