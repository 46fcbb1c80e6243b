/*
 * Ties a listen-only line to the framer, the model and a rate search. Bytes read on each
 * bytesReceived are stamped with a steady clock and fed to the framer; the frames it yields go
 * into the model, and frames and exchanges go out as signals. Two single-shot timers drive it:
 * m_idle wakes the framer once the silence that ends a frame has passed, and m_searchTimer moves
 * the search on after its dwell. While the rate is unsettled, everything heard is held and
 * released only when the search settles. Every handler does nothing until start sets m_listening,
 * and stop drains the framer and model before clearing it.
 */
#include "commission/listener.h"

#include <chrono>
#include <ctime>
#include <utility>

namespace qm560 {

Listener::Listener(Transport &line, QObject *parent) : QObject(parent), m_line(line)
{
    m_clock.start();
    // The wall-clock moment at which the steady clock starts; later wall times are this plus
    // steady time, so they do not jump if the system clock is changed afterwards.
    m_utcStartUs = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    m_idle.setSingleShot(true);
    m_idle.setTimerType(Qt::PreciseTimer);
    connect(&m_idle, &QTimer::timeout, this, &Listener::onIdle);
    m_searchTimer.setSingleShot(true);
    connect(&m_searchTimer, &QTimer::timeout, this, &Listener::onSearchTick);
    connect(&m_line, &Transport::bytesReceived, this, &Listener::onBytes);
}

Listener::~Listener() = default;

std::int64_t Listener::nowUs() const
{
    return m_clock.nsecsElapsed() / 1000;
}

std::int64_t Listener::utcUsOf(std::int64_t steadyUs) const
{
    return m_utcStartUs + steadyUs;
}

TimeStamp Listener::timeOf(std::int64_t steadyUs) const
{
    // Example: a start of 1,000,000,000,000 µs and a steady 2,500,000 µs give utcMs 1,000,002,500
    // and seconds 1,000,002; tm_gmtoff is the local offset in seconds at that moment.
    const std::int64_t utcMs = utcUsOf(steadyUs) / 1000;
    const auto seconds = static_cast<std::time_t>(utcMs / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    return {utcMs, static_cast<int>(local.tm_gmtoff)};
}

void Listener::start(const std::vector<int> &rates)
{
    // Kept so that stop can put the line back at this rate.
    m_rateBefore = m_line.baudRate();
    m_search = BaudSearch(rates);
    m_search.start(nowUs());
    m_model.clear();
    m_listening = true;
    listenAt(m_search.rate());
    // When the search is already settled after start, as with a single rate, rateFound goes out at
    // once and no dwell timer runs.
    if (!m_search.settled())
        m_searchTimer.start(static_cast<int>(BaudSearch::kDwellUs / 1000));
    else
        emit rateFound(m_search.rate());
}

void Listener::listenAt(int baudRate)
{
    m_line.setBaudRate(baudRate);
    // Bytes and partial frames from the old rate mean nothing at the new one, so input, framer,
    // totals and held items all start afresh.
    m_line.discardInput();
    m_framer = std::make_unique<ListenFramer>(baudRate);
    m_model.clear();
    m_heldFrames.clear();
    m_heldExchanges.clear();
    if (!m_search.settled())
        emit rateTried(baudRate);
}

void Listener::stop()
{
    if (!m_listening)
        return;
    m_idle.stop();
    m_searchTimer.stop();
    // Order matters: the last bytes are read while m_listening is still true, then the framer's
    // partial frame is flushed, then the model turns a waiting request into a no-reply.
    onBytes();
    take(m_framer->flush());
    for (const HeardExchange &exchange : m_model.finish())
        emit exchangeHeard(exchange);
    m_listening = false;
    // The line goes back at the rate it had.
    if (m_line.isOpen() && m_line.baudRate() != m_rateBefore)
        m_line.setBaudRate(m_rateBefore);
}

void Listener::onBytes()
{
    if (!m_listening)
        return;
    const QByteArray bytes = m_line.readAll();
    if (bytes.isEmpty())
        return;
    const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t *>(bytes.data()),
                                             static_cast<std::size_t>(bytes.size()));
    // The span points into bytes, which lives until this function returns.
    take(m_framer->feed(span, nowUs()));
    // Woken once the silence that ends a frame has passed, and not before.
    m_idle.start(static_cast<int>(frameGapUs(m_search.rate()) / 1000) + 2);
}

void Listener::onIdle()
{
    if (!m_listening)
        return;
    take(m_framer->idle(nowUs()));
    // While the framer still holds bytes, it is woken every quarter of kStaleUs so that held data
    // is settled once it goes stale.
    if (m_framer->holding())
        m_idle.start(static_cast<int>(ListenFramer::kStaleUs / 1000 / 4));
}

void Listener::onSearchTick()
{
    if (!m_listening || m_search.settled())
        return;
    // tick is true once the dwell at this rate has run out; the timer is restarted either way, so
    // the search keeps cycling until a rate is found.
    if (m_search.tick(nowUs()))
        listenAt(m_search.rate());
    m_searchTimer.start(static_cast<int>(BaudSearch::kDwellUs / 1000));
}

void Listener::take(const std::vector<HeardFrame> &frames)
{
    for (const HeardFrame &frame : frames) {
        std::vector<HeardExchange> exchanges = m_model.take(frame);
        if (m_search.settled()) {
            emit frameHeard(frame);
            for (const HeardExchange &exchange : exchanges)
                emit exchangeHeard(exchange);
            continue;
        }
        // While the rate is searched for, what is heard is told only once it is found.
        m_heldFrames.push_back(frame);
        m_heldExchanges.insert(m_heldExchanges.end(), exchanges.begin(), exchanges.end());
        // Once the search settles, frames are released in the order heard, then the exchanges.
        // std::exchange empties both lists, so nothing is emitted twice.
        if (m_search.heard(frame)) {
            m_searchTimer.stop();
            emit rateFound(m_search.rate());
            for (const HeardFrame &held : std::exchange(m_heldFrames, {}))
                emit frameHeard(held);
            for (const HeardExchange &held : std::exchange(m_heldExchanges, {}))
                emit exchangeHeard(held);
        }
    }
}

} // namespace qm560
