#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "master/master.h"
#include "protocol/registermap.h"

namespace qm560 {

// What a station of a scan turned out to be.
enum class StationVerdict {
    Found,          // a sound reply to the read of the 13 registers
    SomethingThere, // bytes that are not a sound reply, twice: a device not understood
    Silent,         // not a byte within the allowance
    Skipped,        // the scan stopped before it
};

struct StationResult {
    int station = 0;
    qint32 baudRate = 0;
    StationVerdict verdict = StationVerdict::Skipped;
    ExchangeResult exchange;                           // of the last attempt
    std::array<std::uint16_t, kRegisterCount> words{}; // Found: the 13 registers
    qint64 responseMicros = 0; // Found: from the request handed to the exchange to its reply
};

// The read at station 250 at one rate, which every controller answers from its own address.
struct AddressProbe {
    qint32 baudRate = 0;
    ExchangeResult exchange;
    // A sound reply: the address it came from.
    std::optional<int> station;
    // More than one controller answered: bytes that are not a sound reply (replies that
    // collide on the line), or more bytes after a sound reply.
    bool collided = false;
};

struct ScanSettings {
    int from = 1;
    int to = 249;
    std::vector<qint32> baudRates; // in the order swept; empty: the line's rate alone
    bool first = false;            // stop at the first station found
    int turnaroundMs = 0;          // 0: kDefaultTurnaroundMs and 3.5 characters at each rate
};

struct ScanResult {
    std::vector<AddressProbe> probes;    // one per rate reached
    std::vector<StationResult> stations; // every station at every rate, in the order tried
    bool stopped = false;                // by stop(), before the end
    bool lineLost = false;
    qint64 elapsedMs = 0;
    int found() const;
};

// The scan of a bus: at each rate, station 250 first, then each station of the range with a
// read of the 13 registers. A silent station costs the request's wire time and the scan's
// allowance, and is not asked again; bytes that are not a sound reply are asked for once more.
// It runs on the event loop of the exchange: progress and each station as signals, stop()
// ends it once the request in flight is answered or given up.
class Scanner : public QObject {
    Q_OBJECT
public:
    // The allowance a station has to begin its reply, beyond the 3.5 characters of silence
    // it waits for to know the request has ended: a controller answers within a few tens of
    // milliseconds, and 249 stations at 9600 baud must fit in 15 s.
    static constexpr int kDefaultTurnaroundMs = 35;

    // The allowance at a rate: turnaroundMs and 3.5 characters, whole milliseconds.
    static int allowanceMs(int turnaroundMs, qint32 baudRate);

    Scanner(Master &master, Transport &line, QObject *parent = nullptr);
    ~Scanner() override;

    // The rates of --bauds all, the most common first.
    static std::vector<qint32> allRates();

    void start(const ScanSettings &settings);
    // Ends the scan after the request in flight; the stations not reached are Skipped.
    void stop();
    bool running() const { return m_running; }
    const ScanResult &result() const { return m_result; }

signals:
    void probed(const qm560::AddressProbe &probe);
    void stationDone(const qm560::StationResult &station);
    // Before each request: the rate, the station (250 for the probe), found so far, and the
    // time left as far as the stations so far tell.
    void progress(qint32 baudRate, int station, int found, qint64 msLeft);
    void finished(const qm560::ScanResult &result);

private:
    void nextRate();
    void atRate(qint32 rate);
    void probe();
    void settle(AddressProbe probe, int events);
    void nextStation();
    void ask(int station, bool again);
    void answered(int station, bool again, const ExchangeResult &exchange, qint64 micros);
    void finish();
    qint64 msLeft() const;

    Master &m_master;
    Transport &m_line;
    ScanSettings m_settings;
    ScanResult m_result;
    bool m_running = false;
    bool m_stopping = false;
    int m_savedTurnaround = 0;
    int m_savedRetries = 0;
    qint32 m_savedRate = 0;
    std::size_t m_rateIndex = 0;
    int m_next = 0;                  // the next station at this rate
    std::optional<int> m_hinted;     // with first: the station 250 named, to try first
    std::optional<int> m_triedFirst; // that station, once tried, passed over in order
    bool m_endedEarly = false;       // with first: a station found
    int m_asked = 0;                 // stations done
    QElapsedTimer m_clock;
    int m_byteEvents = 0; // blocks the line delivered, counted to see it fall silent
};

} // namespace qm560

Q_DECLARE_METATYPE(qm560::AddressProbe)
Q_DECLARE_METATYPE(qm560::StationResult)
Q_DECLARE_METATYPE(qm560::ScanResult)
