#include "master/master.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "link/line.h"

namespace qm560 {

// A single-shot timer on the monotonic clock (the line's notes' clock), to the microsecond: a
// timerfd the event loop watches. QTimer counts whole milliseconds. Without a timerfd, a QTimer
// rounded up to the millisecond.
class Master::MicroTimer {
public:
    MicroTimer(QObject *owner, std::function<void()> fired) : m_fired(std::move(fired))
    {
        m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (m_fd >= 0) {
            m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, owner, [this] {
                std::uint64_t expirations = 0;
                // Nothing to read: stopped or armed again since it expired.
                if (::read(m_fd, &expirations, sizeof expirations) != sizeof expirations)
                    return;
                m_active = false;
                m_fired();
            });
        } else {
            m_fallback.setSingleShot(true);
            m_fallback.setTimerType(Qt::PreciseTimer);
            QObject::connect(&m_fallback, &QTimer::timeout, owner, [this] { m_fired(); });
        }
    }
    ~MicroTimer()
    {
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    MicroTimer(const MicroTimer &) = delete;
    MicroTimer &operator=(const MicroTimer &) = delete;

    // Fires once, micros from now (at the next turn of the event loop for 0 or less).
    void start(qint64 micros)
    {
        if (m_fd < 0) {
            m_fallback.start(static_cast<int>(micros <= 0 ? 0 : (micros + 999) / 1000));
            return;
        }
        const qint64 ns = micros <= 0 ? 1 : micros * 1000; // an it_value of 0 would disarm it
        itimerspec at{};
        at.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        at.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        m_active = ::timerfd_settime(m_fd, 0, &at, nullptr) == 0;
    }
    void stop()
    {
        if (m_fd < 0) {
            m_fallback.stop();
            return;
        }
        if (!m_active)
            return;
        const itimerspec off{};
        ::timerfd_settime(m_fd, 0, &off, nullptr);
        m_active = false;
    }

private:
    std::function<void()> m_fired;
    int m_fd = -1;
    bool m_active = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_fallback;
};

namespace {

constexpr int kBitsPerByte = 10; // start bit, 8 data bits, stop bit

QByteArray toBytes(const RequestFrame &frame)
{
    return QByteArray(reinterpret_cast<const char *>(frame.data()),
                      static_cast<qsizetype>(frame.size()));
}

std::span<const std::uint8_t> asSpan(const QByteArray &bytes)
{
    return {reinterpret_cast<const std::uint8_t *>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

qint64 microsOf(Transport::ArrivalClock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
}

Outcome outcomeOf(ReplyCheck check)
{
    switch (check) {
    case ReplyCheck::Good:
        return Outcome::Good;
    case ReplyCheck::CrcError:
        return Outcome::CrcError;
    case ReplyCheck::Exception:
        return Outcome::Exception;
    case ReplyCheck::OtherStation:
        return Outcome::OtherStation;
    case ReplyCheck::WrongFunction:
        return Outcome::WrongFunction;
    case ReplyCheck::WrongLength:
        return Outcome::WrongLength;
    case ReplyCheck::WrongEcho:
        return Outcome::WrongEcho;
    }
    return Outcome::Unsound;
}

} // namespace

TimeStamp timeStampNow()
{
    const auto now = std::chrono::system_clock::now();
    const std::int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    return {ms, static_cast<int>(local.tm_gmtoff)};
}

std::optional<RegisterWords> ExchangeResult::words() const
{
    if (!good() || request.layout != RequestLayout::Read)
        return std::nullopt;
    return placedWords(request, asSpan(reply));
}

qint64 Master::nowMicros()
{
    return microsOf(Transport::ArrivalClock::now());
}

Master::Master(Transport &line, QObject *parent) : QObject(parent), m_line(line)
{
    m_deadlineTimer = std::make_unique<MicroTimer>(this, [this] { onDeadline(); });
    m_silenceTimer = std::make_unique<MicroTimer>(this, [this] { sendAttempt(); });
    // A zero timer, not a posted call: the start waits for the event loop all the same, and
    // the loop need not be woken through its wake-up descriptor to run it.
    m_startTimer.setSingleShot(true);
    m_startTimer.setInterval(0);
    connect(&m_startTimer, &QTimer::timeout, this, &Master::startNext);
    connect(&m_line, &Transport::bytesReceived, this, &Master::onBytes);
    connect(&m_line, &Transport::lineLost, this, &Master::onLineLost);
    if (auto *line = qobject_cast<Line *>(&m_line))
        connect(line, &Line::echoDiffers, this, &Master::onEchoDiffers);
}

Master::~Master()
{
    m_line.disconnect(this);
}

qint64 Master::wireMicros(qint64 bytes) const
{
    const qint64 rate = m_line.baudRate() > 0 ? m_line.baudRate() : 9600;
    return (bytes * kBitsPerByte * 1'000'000 + rate - 1) / rate;
}

void Master::submit(const Request &request, Done done)
{
    submit(request, std::move(done), -1);
}

void Master::submit(const Request &request, Done done, int retries)
{
    m_queue.push_back({request, std::move(done), 0, retries});
    if (!m_current)
        m_startTimer.start();
}

void Master::cancelAll()
{
    m_queue.clear();
    m_current.reset();
    m_waiting = false;
    m_deadlineTimer->stop();
    m_silenceTimer->stop();
    m_startTimer.stop();
}

void Master::armAt(MicroTimer &timer, qint64 atMicros)
{
    // Never before the moment.
    timer.start(atMicros - nowMicros());
}

void Master::startNext()
{
    if (m_current || m_queue.empty())
        return;
    m_current = std::move(m_queue.front());
    m_queue.pop_front();
    sendAttempt();
}

void Master::sendAttempt()
{
    if (!m_current)
        return;
    if (!m_line.isOpen()) {
        finish(Outcome::LineClosed, 0);
        return;
    }
    // 3.5 characters of silence on the line before every request.
    const qint64 quietFrom = m_lastActivity + (wireMicros(35) + 9) / 10;
    if (nowMicros() < quietFrom) {
        armAt(*m_silenceTimer, quietFrom);
        return;
    }
    // What came in the silence belongs to no request.
    m_unasked += m_line.bytesAvailable();
    m_line.discardInput();
    m_strayBefore = static_cast<qsizetype>(m_unasked - std::exchange(m_unaskedAtSend, m_unasked));
    const RequestFrame frame = m_current->request.frame();
    const QByteArray bytes = toBytes(frame);
    ++m_current->attempts;
    m_block.clear();
    m_extra = 0;
    m_firstByteAt = 0;
    TrafficEvent event;
    event.kind = TrafficEvent::Kind::Request;
    event.bytes.assign(frame.begin(), frame.end());
    if (!m_line.write(bytes)) {
        report(event);
        finish(Outcome::LineClosed, 0);
        return;
    }
    // The last byte leaves when all of them have been on the wire; counted from the write,
    // not from whenever the traffic's listeners are done with it.
    m_writtenAt = nowMicros();
    const qint64 departed = m_writtenAt + wireMicros(bytes.size());
    m_lastActivity = departed;
    m_departedAt = departed;
    m_waiting = true;
    m_deadline = departed + qint64{allowanceMs()} * 1000;
    m_current->sent = true;
    report(event);
    armAt(*m_deadlineTimer, m_deadline);
}

void Master::onBytes()
{
    const QByteArray bytes = m_line.readAll();
    if (bytes.isEmpty())
        return;
    const qint64 now = nowMicros();
    m_lastActivity = now;
    if (!m_current || !m_waiting) {
        // Noise between requests, or a reply come late: it delays the next request and is
        // told with it.
        m_unasked += bytes.size();
        return;
    }
    if (m_block.isEmpty()) {
        m_firstByteAt = now - wireMicros(bytes.size());
        // The line noted them sooner than the event loop took them (held up by a repaint,
        // say): the first byte had come whole by then.
        if (const auto noted = m_line.firstArrival()) {
            const qint64 at = microsOf(*noted) - wireMicros(1);
            if (at >= m_writtenAt - wireMicros(1))
                m_firstByteAt = std::min(m_firstByteAt, at);
        }
    }
    m_block += bytes;
    const FrameStatus status = frameStatus(&m_current->request, asSpan(m_block));
    switch (status.state) {
    case FrameState::NeedsMore: {
        // A reply begun gets its time on the wire, as far as it is known, and the allowance.
        const qint64 deadline =
            m_firstByteAt + wireMicros(static_cast<qint64>(status.length)) +
            qint64{std::max(allowanceMs(), m_finishMs + m_line.roundTripMs())} * 1000;
        m_deadline = std::max(deadline, now);
        armAt(*m_deadlineTimer, m_deadline);
        return;
    }
    case FrameState::Unsound:
        endAttempt(Outcome::Unsound, 0, true);
        return;
    case FrameState::Complete:
        break;
    }
    m_extra = m_block.size() - static_cast<qsizetype>(status.length);
    m_block.truncate(static_cast<qsizetype>(status.length));
    const ReplyVerdict verdict =
        checkReply(&m_current->request, asSpan(m_block), StationTest::Compare);
    const Outcome outcome = outcomeOf(verdict.check);
    // An exception is the station's answer: asking again changes nothing.
    endAttempt(outcome, verdict.detail, outcome != Outcome::Good && outcome != Outcome::Exception);
}

void Master::onDeadline()
{
    if (!m_current || !m_waiting)
        return;
    if (nowMicros() < m_deadline) {
        armAt(*m_deadlineTimer, m_deadline);
        return;
    }
    endAttempt(m_block.isEmpty() ? Outcome::NoReply : Outcome::Incomplete, 0, true);
}

void Master::onEchoDiffers(const QByteArray &echo)
{
    if (!m_current || !m_waiting)
        return;
    // What follows the echo is no reply to this request: asked again once the line has
    // been silent (the rest of the bytes, if any, come in meanwhile and are dropped).
    m_lastActivity = nowMicros();
    m_block = echo;
    endAttempt(Outcome::EchoDiffers, 0, true);
}

void Master::onLineLost()
{
    if (!m_current)
        return;
    m_waiting = false;
    m_deadlineTimer->stop();
    finish(Outcome::LineClosed, 0);
}

void Master::endAttempt(Outcome outcome, int detail, bool retry)
{
    m_waiting = false;
    m_deadlineTimer->stop();
    TrafficEvent event;
    if (outcome == Outcome::NoReply) {
        event.kind = TrafficEvent::Kind::NoReply;
        event.verdict = {Verdict::NoReply};
    } else {
        event.kind = TrafficEvent::Kind::Reply;
        event.bytes.assign(m_block.begin(), m_block.end());
        const RequestFrame frame = m_current->request.frame();
        event.verdict = judgeReply(frame, event.bytes);
        if (outcome == Outcome::EchoDiffers)
            event.verdict = {Verdict::EchoDiffers};
        else if (outcome == Outcome::Incomplete)
            event.verdict = {
                Verdict::Incomplete, static_cast<int>(m_block.size()),
                static_cast<int>(frameStatus(&m_current->request, asSpan(m_block)).length)};
    }
    report(event);
    const int retries = m_current->retries >= 0 ? m_current->retries : m_retries;
    if (retry && m_current->attempts <= retries) {
        sendAttempt();
        return;
    }
    finish(outcome, detail);
}

void Master::finish(Outcome outcome, int detail)
{
    Pending done = std::move(*m_current);
    m_current.reset();
    ExchangeResult result;
    result.request = done.request;
    result.outcome = outcome;
    result.detail = detail;
    result.attempts = done.attempts;
    result.sent = done.sent;
    result.reply = m_block;
    result.extra = m_extra;
    result.strayBefore = std::exchange(m_strayBefore, 0);
    if (!m_block.isEmpty())
        result.replyStartMicros = std::max<qint64>(0, m_firstByteAt - m_departedAt);
    m_block.clear();
    m_extra = 0;
    QPointer<Master> alive(this);
    if (done.done)
        done.done(result);
    if (alive && !m_current && !m_queue.empty())
        m_startTimer.start();
}

void Master::report(const TrafficEvent &event)
{
    if (m_sink)
        m_sink->record(timeStampNow(), event);
}

} // namespace qm560
