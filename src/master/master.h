#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "link/transport.h"
#include "protocol/modbus.h"
#include "protocol/traffic.h"

namespace qm560 {

// How one request ended, after its retries.
enum class Outcome {
    Good,
    NoReply,    // no byte within the turnaround allowance
    Incomplete, // a reply begun and not finished in its time
    Unsound,    // bytes that cannot become a reply
    CrcError,
    Exception,     // detail: the exception code
    OtherStation,  // detail: the station that answered
    WrongFunction, // detail: the function received
    WrongLength,   // a read reply with another register count than asked
    WrongEcho,     // a write's echo of another register or value (a late echo of another)
    LineClosed,    // the line is not open, or was lost
    EchoDiffers,   // the adapter's echo of the request differs from it (collision, wiring)
};

struct ExchangeResult {
    Request request;
    Outcome outcome = Outcome::NoReply;
    int detail = 0;
    int attempts = 0;
    bool sent = false;   // the request went out on the line at least once
    qsizetype extra = 0; // bytes that came after the reply in the same block (another's reply)
    // Bytes that came before the last attempt went out, after the exchange or attempt before
    // it ended: asked for by nobody (a late reply to an earlier request, noise). They are no
    // part of the reply.
    qsizetype strayBefore = 0;
    QByteArray reply;    // the last attempt's reply as judged (its whole length, no stray bytes)
    // The last attempt's reply began this long after the request's last byte left, as the
    // line delivered it (an adapter's latency included): when the line noted its first bytes
    // (Transport::firstArrival), else when the event loop took them less their time on the
    // wire; -1: no byte came.
    qint64 replyStartMicros = -1;
    bool good() const { return outcome == Outcome::Good; }
    // The words of a good read reply by register number; nothing from any other reply.
    std::optional<RegisterWords> words() const;
};

// The moment now as the monitor writes it down: one look at the local time's offset (the
// system's own, without QDateTime's conversions, at every poll).
TimeStamp timeStampNow();

// Where the exchange reports its traffic: every request written and every block received,
// with its verdict (the monitor's), and every request left unanswered, each with its time.
class TrafficSink {
public:
    virtual ~TrafficSink() = default;
    virtual void record(TimeStamp time, const TrafficEvent &event) = 0;
};

// The exchange of requests and replies on one line: one request in flight, the others queued
// behind it in order.
//
// Before every request the line has been silent for 3.5 characters. A station that has not
// begun to answer within the turnaround allowance after the request's last byte left has not
// answered; a reply begun gets its time on the wire plus the allowance to finish. A reply is
// whole when frameStatus says so; it is then checked, and an unsound reply, a late one or
// none at all is asked for again up to the retries (an exception is an answer and is not).
// Times on the wire are reckoned at ten bits a byte at the line's baud rate. On a network line
// the allowance grows by the connection's round trip.
class Master : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultTurnaroundMs = 100;
    static constexpr int kDefaultRetries = 2;

    using Done = std::function<void(const ExchangeResult &)>;

    explicit Master(Transport &line, QObject *parent = nullptr);
    ~Master() override;

    void setTurnaroundMs(int ms) { m_turnaroundMs = ms; }
    // A reply begun has at least this long after its time on the wire to finish, however
    // short the allowance for it to begin (an adapter may hold its last bytes back).
    void setFinishMs(int ms) { m_finishMs = ms; }
    int turnaroundMs() const { return m_turnaroundMs; }
    // The allowance in force: the turnaround and the connection's round trip (a network
    // line's; nothing on a serial one).
    int allowanceMs() const { return m_turnaroundMs + m_line.roundTripMs(); }
    void setRetries(int retries) { m_retries = retries; }
    int retries() const { return m_retries; }
    void setTrafficSink(TrafficSink *sink) { m_sink = sink; }
    TrafficSink *trafficSink() const { return m_sink; }
    Transport &line() { return m_line; }

    // Queues the request; done is called once with its result (from the event loop, never
    // from within submit).
    void submit(const Request &request, Done done);
    // The same with its own number of retries instead of the line's.
    void submit(const Request &request, Done done, int retries);
    bool busy() const { return m_current.has_value() || !m_queue.empty(); }
    // Drops the queued requests and the one in flight; none of their callbacks is called.
    void cancelAll();

    // Microseconds that n bytes take on the wire at the line's rate.
    qint64 wireMicros(qint64 bytes) const;
    // Bytes the line has carried, since this exchange was made, that no request was waiting
    // for: between requests and in the silence before one. A reply's bytes are not counted,
    // nor what came after a reply in its block (ExchangeResult::extra).
    qint64 unaskedBytes() const { return m_unasked; }

private:
    struct Pending {
        Request request;
        Done done;
        int attempts = 0;
        int retries = -1; // -1: the line's
        bool sent = false;
    };

    void startNext();
    void sendAttempt();
    void onBytes();
    void onDeadline();
    void onLineLost();
    void onEchoDiffers(const QByteArray &echo);
    void endAttempt(Outcome outcome, int detail, bool retry);
    void finish(Outcome outcome, int detail);
    void report(const TrafficEvent &event);
    // On the clock of the line's notes (Transport::ArrivalClock).
    static qint64 nowMicros();
    class MicroTimer;
    void armAt(MicroTimer &timer, qint64 atMicros);

    Transport &m_line;
    TrafficSink *m_sink = nullptr;
    int m_turnaroundMs = kDefaultTurnaroundMs;
    int m_finishMs = 0;
    int m_retries = kDefaultRetries;

    std::deque<Pending> m_queue;
    std::optional<Pending> m_current;
    bool m_waiting = false;                 // a request of the current one is on the line
    QByteArray m_block;                     // received since the request went out
    qsizetype m_extra = 0;                  // of m_block, after the reply
    qint64 m_lastActivity = -1'000'000'000; // when the line last carried a byte (µs, long ago)
    qint64 m_firstByteAt = 0;
    qint64 m_departedAt = 0; // the request's last byte on the wire
    qint64 m_writtenAt = 0;  // when the request was handed to the line
    qint64 m_deadline = 0;
    qint64 m_unasked = 0;        // unaskedBytes()
    qint64 m_unaskedAtSend = 0;  // what it was when the last attempt went out
    qsizetype m_strayBefore = 0; // the last attempt's ExchangeResult::strayBefore
    // To the microsecond: a deadline 13.33 ms after a write is not waited out as 14 ms.
    std::unique_ptr<MicroTimer> m_deadlineTimer;
    std::unique_ptr<MicroTimer> m_silenceTimer;
    QTimer m_startTimer; // the next request, at the next turn of the event loop
};

} // namespace qm560
