#include "commission/scan.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

#include "protocol/requests.h"

namespace qm560 {

namespace {

// Microseconds that n bytes take on the wire at a rate, 10 bits a byte.
qint64 wireMicros(qint64 bytes, qint32 baudRate)
{
    const qint64 rate = baudRate > 0 ? baudRate : 9600;
    return (bytes * 10 * 1'000'000 + rate - 1) / rate;
}

} // namespace

int ScanResult::found() const
{
    int n = 0;
    for (const StationResult &s : stations)
        n += s.verdict == StationVerdict::Found ? 1 : 0;
    return n;
}

Scanner::Scanner(Master &master, Transport &line, QObject *parent)
    : QObject(parent), m_master(master), m_line(line)
{
    // Connected after the exchange, which takes the bytes: this only notes when they came.
    connect(&m_line, &Transport::bytesReceived, this, [this] {
        if (m_running)
            m_lastBytesMicros = m_clock.nsecsElapsed() / 1000;
    });
}

int Scanner::allowanceMs(int turnaroundMs, qint32 baudRate)
{
    const qint64 rate = baudRate > 0 ? baudRate : 9600;
    // 3.5 characters of 10 bits, rounded up.
    return turnaroundMs + int((35 * 1000 + rate - 1) / rate);
}

int Scanner::learntAllowanceMs(qint64 slowestStartMicros, qint32 baudRate)
{
    // Twice the latest start: the next unit may be slower than the ones heard so far, and a
    // start is measured from a block's arrival, which the system may deliver late. Two
    // characters more: the first byte has to arrive whole, and a partial character.
    const qint64 margin = wireMicros(2, baudRate);
    const qint64 micros = 2 * std::max<qint64>(0, slowestStartMicros) + margin;
    const int ms = int((micros + 999) / 1000);
    return std::min(std::max(ms, kFloorMs), defaultAllowanceMs(baudRate));
}

Scanner::~Scanner()
{
    if (m_running) {
        m_master.cancelAll();
        m_line.setNoteArrivals(false);
        m_master.setTurnaroundMs(m_savedTurnaround);
        m_master.setFinishMs(0);
        m_master.setRetries(m_savedRetries);
    }
}

std::vector<qint32> Scanner::allRates()
{
    // The most common first; every rate of the map.
    std::vector<qint32> rates{9600, 19200, 38400, 4800, 2400};
    std::vector<qint32> known;
    for (const qint32 r : rates) {
        for (const int m : kBaudRates) {
            if (m == r)
                known.push_back(r);
        }
    }
    for (const int m : kBaudRates) {
        if (std::find(known.begin(), known.end(), m) == known.end())
            known.push_back(m);
    }
    return known;
}

void Scanner::start(const ScanSettings &settings)
{
    if (m_running)
        return;
    m_settings = settings;
    if (m_settings.baudRates.empty())
        m_settings.baudRates.push_back(m_line.baudRate());
    m_result = {};
    m_running = true;
    m_stopping = false;
    m_endedEarly = false;
    m_savedTurnaround = m_master.turnaroundMs();
    m_savedRetries = m_master.retries();
    m_savedRate = m_line.baudRate();
    // The scan asks again itself, as its verdicts need.
    m_master.setRetries(0);
    // How soon replies begin, as they came, whatever else the event loop was doing then.
    m_line.setNoteArrivals(true);
    m_rateIndex = 0;
    m_clock.start();
    QTimer::singleShot(0, this, [this] {
        m_rateIndex = 0;
        atRate(m_settings.baudRates[0]);
    });
}

void Scanner::stop()
{
    if (m_running)
        m_stopping = true;
}

// At the allowances in force: the stations left at this rate at its own, each rate after it
// at the default (nothing is known of it yet).
qint64 Scanner::msLeft(int station) const
{
    const int range = m_settings.to - m_settings.from + 1;
    const auto cost = [](qint32 rate, int allowance) {
        // The request on the wire, the allowance, and the exchange's rounding to whole ms.
        return wireMicros(8, rate) + qint64{allowance} * 1000 + 1000;
    };
    const qint32 rate = m_allowance.baudRate;
    qint64 left = 0;
    if (station != kAddressReadStation) {
        const int after = std::max(0, m_settings.to - std::max(m_next, station) + 1);
        left += qint64(after + int(m_again.size())) * cost(rate, m_allowance.ms);
    } else {
        left += qint64(range) * cost(rate, m_allowance.ms);
    }
    for (std::size_t k = m_rateIndex + 1; k < m_settings.baudRates.size(); ++k) {
        const qint32 r = m_settings.baudRates[k];
        const int allowance =
            m_settings.turnaroundMs > 0 ? m_settings.turnaroundMs : defaultAllowanceMs(r);
        left +=
            qint64(range + 2) * cost(r, allowance) + wireMicros(pollReplyLength(kRegisterCount), r);
    }
    return (left + 999) / 1000;
}

void Scanner::nextRate()
{
    ++m_rateIndex;
    if (m_stopping || m_rateIndex >= m_settings.baudRates.size())
        return finish();
    atRate(m_settings.baudRates[m_rateIndex]);
}

void Scanner::atRate(qint32 rate)
{
    m_line.setBaudRate(rate);
    m_allowance = {};
    m_allowance.baudRate = rate;
    if (m_settings.turnaroundMs > 0) {
        m_allowance.ms = m_settings.turnaroundMs;
        m_allowance.source = AllowanceSource::Given;
    } else {
        m_allowance.ms = defaultAllowanceMs(rate);
        // A late reply through a gateway never comes through: it could not be asked for again.
        m_allowance.source =
            m_line.dropsLateReplies() ? AllowanceSource::Gateway : AllowanceSource::Default;
    }
    m_again.clear();
    m_recent.clear();
    m_tailChecked = false;
    m_master.setTurnaroundMs(m_settings.turnaroundMs > 0 ? m_settings.turnaroundMs
                                                         : defaultAllowanceMs(rate));
    probe();
}

void Scanner::probe()
{
    if (m_stopping)
        return finish();
    const qint32 rate = m_line.baudRate();
    emit progress(rate, kAddressReadStation, m_result.found(), msLeft(kAddressReadStation));
    QPointer<Scanner> self(this);
    m_master.submit(Request::read(kAddressReadStation, 0, 1), [self, rate](
                                                                  const ExchangeResult &exchange) {
        if (!self)
            return;
        AddressProbe p;
        p.baudRate = rate;
        p.exchange = exchange;
        if (exchange.good()) {
            p.station = static_cast<std::uint8_t>(exchange.reply[0]); // the station that answered
        } else if (exchange.outcome == Outcome::Exception) {
            p.exceptionCode = exchange.detail;
        } else {
            p.collided =
                exchange.outcome != Outcome::NoReply && exchange.outcome != Outcome::LineClosed;
        }
        if (exchange.outcome == Outcome::LineClosed) {
            self->m_result.probes.push_back(p);
            self->m_result.allowances.push_back(self->m_allowance);
            emit self->probed(p);
            self->m_result.lineLost = true;
            return self->finish();
        }
        // A gateway's own word that nothing answered says nothing of the controllers' pace.
        if (!(exchange.outcome == Outcome::Exception && isGatewaySilence(exchange.detail)) &&
            exchange.replyStartMicros >= 0) {
            if (self->m_allowance.source == AllowanceSource::Default)
                self->m_allowance.source = AllowanceSource::Learnt;
            self->heardStart(exchange.replyStartMicros);
        }
        // Bytes after the answer, even in its block, are more answers.
        if (exchange.extra > 0)
            p.collided = true;
        self->settle(p);
    });
}

// After the address read the line has to fall silent: every controller answers it, and
// replies that come one after the other would meet the next request. Silent, that is, for the
// allowance and a whole reply since the last bytes it carried; bytes meanwhile are more
// answers.
void Scanner::settle(AddressProbe p)
{
    const qint64 quietMicros = qint64{m_master.turnaroundMs()} * 1000 +
                               m_master.wireMicros(pollReplyLength(kRegisterCount));
    afterSilence(quietMicros, [this, p](bool heard) mutable {
        p.collided = p.collided || heard;
        settled(p);
    });
}

void Scanner::settled(AddressProbe p)
{
    m_result.probes.push_back(p);
    m_result.allowances.push_back(m_allowance);
    emit probed(p);
    m_next = m_settings.from;
    m_hinted.reset();
    m_triedFirst.reset();
    if (m_settings.first && p.station && !p.collided && *p.station >= m_settings.from &&
        *p.station <= m_settings.to)
        m_hinted = *p.station;
    nextStation();
}

void Scanner::nextStation()
{
    if (m_stopping)
        return finish();
    if (!m_again.empty()) {
        Asking again = m_again.front();
        m_again.pop_front();
        ask(again);
        return;
    }
    if (m_hinted) {
        m_triedFirst = *m_hinted;
        m_hinted.reset();
        ask({*m_triedFirst});
        return;
    }
    while (m_next <= m_settings.to && m_triedFirst == m_next)
        ++m_next;
    if (m_next > m_settings.to)
        return endOfRate();
    ask({m_next++});
}

// By hand, the allowance is the one given, and a gateway lets no late reply through.
bool Scanner::fixedAllowance() const
{
    return m_allowance.source == AllowanceSource::Given ||
           m_allowance.source == AllowanceSource::Gateway;
}

// A reply to the rate's last stations may still come after their allowance: the line is
// listened to for the default one before the next rate.
void Scanner::endOfRate()
{
    if (m_tailChecked || m_recent.empty() || fixedAllowance())
        return nextRate();
    m_tailChecked = true;
    const qint64 unasked = m_master.unaskedBytes();
    const int quietMs = defaultAllowanceMs(m_allowance.baudRate) +
                        int(m_master.wireMicros(pollReplyLength(kRegisterCount)) / 1000);
    QTimer::singleShot(quietMs, Qt::PreciseTimer, this, [this, unasked] {
        if (m_master.unaskedBytes() != unasked && !m_stopping)
            askAgainAround(nullptr, std::nullopt, true);
        nextStation();
    });
}

void Scanner::ask(Asking asking)
{
    const qint32 rate = m_line.baudRate();
    emit progress(rate, asking.station, m_result.found(), msLeft(asking.station));
    const int allowance = asking.atDefault && m_allowance.source == AllowanceSource::Learnt
                              ? defaultAllowanceMs(rate)
                              : m_allowance.ms;
    m_master.setTurnaroundMs(allowance);
    // A reply begun is given the default to finish: a short allowance is for empty stations.
    m_master.setFinishMs(defaultAllowanceMs(rate));
    ++asking.requests;
    QPointer<Scanner> self(this);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    m_master.submit(Request::read(static_cast<std::uint8_t>(asking.station), 0, kRegisterCount),
                    [self, asking, clock](const ExchangeResult &exchange) {
                        if (self)
                            self->answered(asking, exchange, clock->nsecsElapsed() / 1000);
                    });
}

void Scanner::answered(Asking asking, const ExchangeResult &exchange, qint64 micros)
{
    if (exchange.outcome == Outcome::LineClosed) {
        m_result.lineLost = true;
        return finish();
    }
    const bool sound = exchange.good();
    const bool exception = exchange.outcome == Outcome::Exception;
    const bool silent = exchange.outcome == Outcome::NoReply;
    // Bytes where none were asked for: in the silence before the request, or not its reply.
    const bool before = exchange.strayBefore > 0;
    const bool heard = !sound && !exception && (!silent || before);
    // Whatever else is on its way (another late reply, the rest of a garbled one) is let pass
    // before the next request, which it would meet otherwise: a slow unit asked twice answers
    // twice, and each reply met a request meant for the station after it.
    const bool drain = (heard || before) && !m_line.dropsLateReplies();
    // A whole reply of another station: that station came late, nothing here is known of this.
    std::optional<int> named;
    if (exchange.outcome == Outcome::OtherStation)
        named = exchange.detail;
    if (heard && !silent) {
        if (exchange.outcome == Outcome::CrcError)
            ++asking.crcErrors;
        else
            ++asking.garbled;
        asking.heard = asking.heard || !named;
    }
    if (heard && !m_stopping) {
        // By hand, the allowance is the one given, and a gateway lets no late reply through:
        // only a station that named itself is asked again; otherwise each station once more
        // at the default.
        if (!fixedAllowance() && !asking.atDefault) {
            askAgainAround(&asking, named, true);
            return afterDefaultSilence([this] { nextStation(); });
        }
        if (named)
            askAgainAround(nullptr, named, false);
    }
    if ((sound || exception) && before && !m_stopping && !fixedAllowance()) {
        // The answer stands; the bytes before it were a late reply of a station asked before
        // (a slow unit among quick ones): those are asked again.
        askAgainAround(nullptr, std::nullopt, true);
    }
    if (heard && !silent && !m_stopping) {
        const bool again = exchange.outcome == Outcome::CrcError ? asking.crcErrors < kCrcAttempts
                                                                 : asking.garbled < 2;
        if (again)
            return afterDefaultSilence([this, asking] {
                if (m_stopping)
                    return finish();
                ask(asking);
            });
    }
    StationResult s;
    s.station = asking.station;
    s.baudRate = m_line.baudRate();
    s.exchange = exchange;
    s.allowanceMs = m_master.turnaroundMs();
    if (sound) {
        s.verdict = StationVerdict::Found;
        s.responseMicros = micros;
        if (const auto words = exchange.words()) {
            for (int r = 0; r < kRegisterCount; ++r)
                s.words[r] = (*words)[r].value_or(0);
        }
        heardStart(exchange.replyStartMicros);
    } else if (exception) {
        s.exceptionCode = exchange.detail;
        s.verdict = isGatewaySilence(exchange.detail) ? StationVerdict::Silent
                                                      : StationVerdict::SomethingThere;
    } else {
        // A last try that met silence still had bytes before.
        s.verdict =
            silent && !asking.heard ? StationVerdict::Silent : StationVerdict::SomethingThere;
    }
    record(asking, s);
    if (m_settings.first && sound) {
        m_endedEarly = true;
        return finish();
    }
    if (drain)
        return afterDefaultSilence([this] { nextStation(); });
    nextStation();
}

// Once the line has been silent for quietMicros since sinceMicros (-1: now), and then for as
// long since the last bytes of any that came meanwhile; heard: bytes came in the wait. A scan
// being stopped waits no more.
void Scanner::afterSilence(qint64 quietMicros, std::function<void(bool heard)> then,
                           qint64 sinceMicros, bool heard)
{
    const qint64 now = m_clock.nsecsElapsed() / 1000;
    const qint64 left = (sinceMicros < 0 ? now : sinceMicros) + quietMicros - now;
    const qint64 unasked = m_master.unaskedBytes();
    QTimer::singleShot(int(std::max<qint64>(0, (left + 999) / 1000)), Qt::PreciseTimer, this,
                       [this, quietMicros, unasked, heard, then = std::move(then)]() mutable {
                           if (m_master.unaskedBytes() != unasked && !m_stopping)
                               return afterSilence(quietMicros, std::move(then), m_lastBytesMicros,
                                                   true);
                           then(heard);
                       });
}

// The default allowance and a whole reply at the rate being scanned.
void Scanner::afterDefaultSilence(std::function<void()> then)
{
    afterSilence(qint64{defaultAllowanceMs(m_allowance.baudRate)} * 1000 +
                     m_master.wireMicros(pollReplyLength(kRegisterCount)),
                 [then = std::move(then)](bool) { then(); });
}

// Bytes came while the scan waited for a station: a reply that came late from a station asked
// before, or the station's own. The silent stations that could have sent them (the two asked
// last, any within the window, the one a whole reply named) and the station itself are asked
// again at the default allowance.
void Scanner::askAgainAround(const Asking *asking, std::optional<int> named, bool around)
{
    const qint32 rate = m_allowance.baudRate;
    const qint64 now = m_clock.nsecsElapsed() / 1000;
    // A reply begun within the default allowance of its request, and heard no later than a
    // whole reply, a request and the silence before it, at this station's allowance.
    const qint64 window = qint64{defaultAllowanceMs(rate) + m_allowance.ms + kFloorMs} * 1000 +
                          wireMicros(pollReplyLength(kRegisterCount) + 8 + 4, rate);
    std::deque<Asking> again;
    for (std::size_t k = 0; k < m_recent.size(); ++k) {
        const auto &[index, at] = m_recent[k];
        const bool isNamed = m_result.stations[index].station == named;
        // The two silent stations asked last, whenever they were: the event loop may have
        // been held up for longer than any reply takes.
        const bool last = k + 2 >= m_recent.size();
        if (!isNamed && (!around || (now - at > window && !last)))
            continue;
        Asking a;
        a.station = m_result.stations[index].station;
        a.atDefault = true;
        a.revise = index;
        again.push_back(a);
    }
    if (around)
        m_recent.clear();
    else
        std::erase_if(m_recent, [this, named](const auto &r) {
            return m_result.stations[r.first].station == named;
        });
    if (asking) {
        // Asked at the default allowance, the station's own answer decides: silent now, the
        // bytes heard before were another station's late reply.
        Asking a = *asking;
        a.atDefault = true;
        a.heard = false;
        again.push_back(a);
    }
    m_allowance.askedAgain += int(again.size());
    if (m_result.allowances.size() == m_rateIndex + 1)
        m_result.allowances.back() = m_allowance;
    m_again.insert(m_again.begin(), again.begin(), again.end());
}

void Scanner::record(const Asking &asking, StationResult s)
{
    s.requests = asking.requests;
    s.askedAgain = asking.atDefault;
    if (asking.revise) {
        s.requests += m_result.stations[*asking.revise].requests;
        m_result.stations[*asking.revise] = s;
    } else {
        m_result.stations.push_back(s);
        if (s.verdict == StationVerdict::Silent && !s.exceptionCode && !asking.atDefault)
            m_recent.emplace_back(m_result.stations.size() - 1, m_clock.nsecsElapsed() / 1000);
    }
    emit stationDone(s);
}

// A reply began startMicros after its request (asked with the exchange's allowance in force):
// the allowance of a learnt rate grows with it.
void Scanner::heardStart(qint64 startMicros)
{
    // Later than the allowance it was asked with, the reply would have been given up: it was
    // taken only because the event loop was held up and saw the bytes before the deadline.
    // That is the system's pace, not the controllers'.
    if (startMicros < 0 || startMicros > qint64{m_master.allowanceMs()} * 1000)
        return;
    m_allowance.slowestStartMicros = std::max(m_allowance.slowestStartMicros, startMicros);
    if (m_allowance.source == AllowanceSource::Learnt)
        m_allowance.ms = learntAllowanceMs(m_allowance.slowestStartMicros, m_allowance.baudRate);
    if (m_result.allowances.size() == m_rateIndex + 1)
        m_result.allowances.back() = m_allowance;
}

void Scanner::finish()
{
    if (!m_running)
        return;
    m_running = false;
    m_result.stopped = m_stopping;
    // The stations not reached, at every rate not done.
    const auto tried = [this](qint32 rate, int station) {
        for (const StationResult &s : m_result.stations) {
            if (s.baudRate == rate && s.station == station)
                return true;
        }
        return false;
    };
    if (m_stopping || m_result.lineLost || m_endedEarly) {
        for (const qint32 rate : m_settings.baudRates) {
            for (int st = m_settings.from; st <= m_settings.to; ++st) {
                if (!tried(rate, st)) {
                    StationResult s;
                    s.station = st;
                    s.baudRate = rate;
                    m_result.stations.push_back(s);
                }
            }
        }
    }
    // Every controller answers station 250: with several found at a rate, their replies
    // met there, even when the first came through whole.
    for (AddressProbe &p : m_result.probes) {
        int found = 0;
        for (const StationResult &s : m_result.stations)
            found += s.baudRate == p.baudRate && s.verdict == StationVerdict::Found ? 1 : 0;
        if (found > 1)
            p.collided = true;
    }
    if (m_result.allowances.size() == m_rateIndex + 1)
        m_result.allowances.back() = m_allowance;
    m_result.elapsedMs = m_clock.elapsed();
    m_line.setNoteArrivals(false);
    m_line.setBaudRate(m_savedRate);
    m_master.setTurnaroundMs(m_savedTurnaround);
    m_master.setFinishMs(0);
    m_master.setRetries(m_savedRetries);
    emit finished(m_result);
}

} // namespace qm560
