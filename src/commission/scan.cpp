#include "commission/scan.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <memory>

#include "protocol/requests.h"

namespace qm560 {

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
    // Connected after the exchange, which takes the bytes: this only counts that they came.
    connect(&m_line, &Transport::bytesReceived, this, [this] { ++m_byteEvents; });
}

int Scanner::allowanceMs(int turnaroundMs, qint32 baudRate)
{
    const qint64 rate = baudRate > 0 ? baudRate : 9600;
    // 3.5 characters of 10 bits, rounded up.
    return turnaroundMs + int((35 * 1000 + rate - 1) / rate);
}

Scanner::~Scanner()
{
    if (m_running) {
        m_master.cancelAll();
        m_master.setTurnaroundMs(m_savedTurnaround);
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
    // A silent station is not asked again; bytes that are no reply are, once, by the scan.
    m_master.setRetries(0);
    m_rateIndex = 0;
    m_asked = 0;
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

qint64 Scanner::msLeft() const
{
    const qint64 total =
        qint64(m_settings.baudRates.size()) * (m_settings.to - m_settings.from + 1);
    if (m_asked == 0)
        return -1;
    return m_clock.elapsed() * (total - m_asked) / m_asked;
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
    m_master.setTurnaroundMs(m_settings.turnaroundMs > 0 ? m_settings.turnaroundMs
                                                         : allowanceMs(kDefaultTurnaroundMs, rate));
    probe();
}

void Scanner::probe()
{
    if (m_stopping)
        return finish();
    const qint32 rate = m_line.baudRate();
    emit progress(rate, kAddressReadStation, m_result.found(), msLeft());
    QPointer<Scanner> self(this);
    m_master.submit(Request::read(kAddressReadStation, 0, 1), [self, rate](
                                                                  const ExchangeResult &exchange) {
        if (!self)
            return;
        AddressProbe p;
        p.baudRate = rate;
        p.exchange = exchange;
        if (exchange.good())
            p.station = static_cast<std::uint8_t>(exchange.reply[0]); // the station that answered
        else
            p.collided =
                exchange.outcome != Outcome::NoReply && exchange.outcome != Outcome::LineClosed;
        if (exchange.outcome == Outcome::LineClosed) {
            self->m_result.probes.push_back(p);
            emit self->probed(p);
            self->m_result.lineLost = true;
            return self->finish();
        }
        // Counted from once the reply's own bytes are counted.
        QTimer::singleShot(0, self, [self, p] { self->settle(p, self->m_byteEvents); });
    });
}

// After the address read the line has to fall silent: every controller answers it, and
// replies that come one after the other would meet the next request.
void Scanner::settle(AddressProbe p, int events)
{
    const int quietMs =
        m_master.turnaroundMs() + int(m_master.wireMicros(pollReplyLength(kRegisterCount)) / 1000);
    QTimer::singleShot(quietMs, Qt::PreciseTimer, this, [this, p, events]() mutable {
        if (m_byteEvents != events) {
            p.collided = true;
            return settle(p, m_byteEvents);
        }
        m_result.probes.push_back(p);
        emit probed(p);
        m_next = m_settings.from;
        m_hinted.reset();
        m_triedFirst.reset();
        if (m_settings.first && p.station && !p.collided && *p.station >= m_settings.from &&
            *p.station <= m_settings.to)
            m_hinted = *p.station;
        nextStation();
    });
}

void Scanner::nextStation()
{
    if (m_stopping)
        return finish();
    if (m_hinted) {
        m_triedFirst = *m_hinted;
        m_hinted.reset();
        ask(*m_triedFirst, false);
        return;
    }
    while (m_next <= m_settings.to && m_triedFirst == m_next)
        ++m_next;
    if (m_next > m_settings.to)
        return nextRate();
    ask(m_next++, false);
}

void Scanner::ask(int station, bool again)
{
    const qint32 rate = m_line.baudRate();
    emit progress(rate, station, m_result.found(), msLeft());
    QPointer<Scanner> self(this);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    m_master.submit(Request::read(static_cast<std::uint8_t>(station), 0, kRegisterCount),
                    [self, station, again, clock](const ExchangeResult &exchange) {
                        if (self)
                            self->answered(station, again, exchange, clock->nsecsElapsed() / 1000);
                    });
}

void Scanner::answered(int station, bool again, const ExchangeResult &exchange, qint64 micros)
{
    if (exchange.outcome == Outcome::LineClosed) {
        m_result.lineLost = true;
        return finish();
    }
    const bool sound = exchange.good();
    const bool silent = exchange.outcome == Outcome::NoReply;
    if (!sound && !silent && !again && !m_stopping) {
        ask(station, true);
        return;
    }
    StationResult s;
    s.station = station;
    s.baudRate = m_line.baudRate();
    s.exchange = exchange;
    if (sound) {
        s.verdict = StationVerdict::Found;
        s.responseMicros = micros;
        if (const auto words = exchange.words()) {
            for (int r = 0; r < kRegisterCount; ++r)
                s.words[r] = (*words)[r].value_or(0);
        }
    } else {
        // A second try that met silence still had bytes the first time.
        s.verdict = silent && !again ? StationVerdict::Silent : StationVerdict::SomethingThere;
    }
    m_result.stations.push_back(s);
    ++m_asked;
    emit stationDone(s);
    if (m_settings.first && sound) {
        m_endedEarly = true;
        return finish();
    }
    nextStation();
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
    m_result.elapsedMs = m_clock.elapsed();
    m_line.setBaudRate(m_savedRate);
    m_master.setTurnaroundMs(m_savedTurnaround);
    m_master.setRetries(m_savedRetries);
    emit finished(m_result);
}

} // namespace qm560
