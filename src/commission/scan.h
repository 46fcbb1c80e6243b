#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "master/master.h"
#include "protocol/registermap.h"

namespace qm560 {

// What a station of a scan turned out to be.
enum class StationVerdict {
    Found,          // a sound reply to the read of the 13 registers
    SomethingThere, // bytes that are not a sound reply, asked again: a device not understood
    Silent,         // not a byte within the allowance, or a gateway's word that none came
    Skipped,        // the scan stopped before it
};

// MODBUS exceptions a gateway gives for a station behind it that did not answer.
inline constexpr int kGatewayPathUnavailable = 0x0A;
inline constexpr int kGatewayTargetFailed = 0x0B;
inline bool isGatewaySilence(int exceptionCode)
{
    return exceptionCode == kGatewayPathUnavailable || exceptionCode == kGatewayTargetFailed;
}

struct StationResult {
    int station = 0;
    qint32 baudRate = 0;
    StationVerdict verdict = StationVerdict::Skipped;
    ExchangeResult exchange;                           // of the last attempt
    std::array<std::uint16_t, kRegisterCount> words{}; // Found: the 13 registers
    qint64 responseMicros = 0; // Found: from the request handed to the exchange to its reply
    int exceptionCode = 0;     // the exception the last reply was, if it was one
    int allowanceMs = 0;       // the allowance of the last request to it
    int requests = 0;          // requests sent to it
    // Asked again at the default allowance: bytes came while the scan waited for it or a
    // station after it.
    bool askedAgain = false;
};

// The read at station 250 at one rate, which every controller answers from its own address.
struct AddressProbe {
    qint32 baudRate = 0;
    ExchangeResult exchange;
    // A sound reply: the address it came from.
    std::optional<int> station;
    // More than one controller answered: bytes that are not a sound reply (replies that
    // collide on the line), or more bytes after a sound reply. An exception is one answer.
    bool collided = false;
    int exceptionCode = 0; // the reply was this exception
};

// Where the allowance of a rate came from.
enum class AllowanceSource {
    Learnt,  // from how soon the controllers began their replies at this rate
    Default, // nothing was heard at station 250: the default
    Gateway, // a MODBUS TCP line: the default, cut short by the gateway's own answers
    Given,   // set by hand (--timeout, the window's box)
};

// The allowance a rate was scanned with, and why.
struct RateAllowance {
    qint32 baudRate = 0;
    int ms = 0; // the allowance in force at the rate's end
    AllowanceSource source = AllowanceSource::Default;
    qint64 slowestStartMicros = -1; // the latest start of a reply seen at this rate; -1: none
    int askedAgain = 0;             // stations asked again because bytes came unasked for
};

struct ScanSettings {
    int from = 1;
    int to = 249;
    std::vector<qint32> baudRates; // in the order swept; empty: the line's rate alone
    bool first = false;            // stop at the first station found
    int turnaroundMs = 0;          // 0: learnt at each rate; otherwise the allowance itself
};

struct ScanResult {
    std::vector<AddressProbe> probes;      // one per rate reached
    std::vector<RateAllowance> allowances; // one per rate reached
    std::vector<StationResult> stations;   // every station at every rate, in the order tried
    bool stopped = false;                  // by stop(), before the end
    bool lineLost = false;
    qint64 elapsedMs = 0;
    int found() const;
};

// The scan of a bus: at each rate, station 250 first, then each station of the range with a
// read of the 13 registers.
//
// The address read at 250, which every controller answers, is asked with the default
// allowance and shows how soon the controllers begin a reply after the request's last byte
// (an adapter's latency included), as the line noted the reply's first bytes, whatever the
// event loop was doing then; every unit found shows it again. The stations are then
// asked with twice the latest start seen and two characters, no less than kFloorMs and no
// more than the default. A silent station costs the request's wire time and that allowance,
// and is not asked again. Bytes that come while the scan waits for a station (a reply that
// came late, a fragment) make it ask again, at the default allowance, every station that
// could have sent them and the station itself; bytes before a sound answer, those stations
// alone (the answer stands). A reply's own bytes are never taken for such bytes. After such
// bytes the next request waits for the line to be silent for the default allowance and a
// whole reply: a slow unit asked twice answers twice, and its second reply would meet it. A bad CRC
// is asked for up to three times in all, other bytes that are no reply twice; one sound reply is
// enough. MODBUS exceptions 0x0A and 0x0B, a gateway's word that nothing answered, make a station
// silent.
//
// It runs on the event loop of the exchange: progress and each station as signals, stop()
// ends it once the request in flight is answered or given up.
class Scanner : public QObject {
    Q_OBJECT
public:
    // The allowance a station has to begin its reply, beyond the 3.5 characters of silence
    // it waits for to know the request has ended: a controller answers within a few tens of
    // milliseconds.
    static constexpr int kDefaultTurnaroundMs = 35;
    // The shortest learnt allowance: the exchange's timers and the event loop's turns.
    static constexpr int kFloorMs = 5;
    // Requests to a station whose replies fail their CRC before it is something there.
    static constexpr int kCrcAttempts = 3;

    // The allowance at a rate: turnaroundMs and 3.5 characters, whole milliseconds.
    static int allowanceMs(int turnaroundMs, qint32 baudRate);
    // The default allowance at a rate.
    static int defaultAllowanceMs(qint32 baudRate)
    {
        return allowanceMs(kDefaultTurnaroundMs, baudRate);
    }
    // The allowance learnt from the latest start of a reply seen at a rate.
    static int learntAllowanceMs(qint64 slowestStartMicros, qint32 baudRate);

    Scanner(Master &master, Transport &line, QObject *parent = nullptr);
    ~Scanner() override;

    // The rates of --bauds all, the most common first.
    static std::vector<qint32> allRates();

    void start(const ScanSettings &settings);
    // Ends the scan after the request in flight; the stations not reached are Skipped.
    void stop();
    bool running() const { return m_running; }
    const ScanResult &result() const { return m_result; }
    // The allowance of the rate being scanned (of the last one once the scan has ended).
    RateAllowance allowance() const { return m_allowance; }

signals:
    void probed(const qm560::AddressProbe &probe);
    // A station's verdict; again for a station asked again (askedAgain) after its first one.
    void stationDone(const qm560::StationResult &station);
    // Before each request: the rate, the station (250 for the probe), found so far, and the
    // time left at the allowances in force (-1 before the first rate's is known).
    void progress(qint32 baudRate, int station, int found, qint64 msLeft);
    void finished(const qm560::ScanResult &result);

private:
    struct Asking {
        int station = 0;
        bool atDefault = false;              // with the default allowance, whatever was learnt
        std::optional<std::size_t> revise{}; // asked again: its result so far
        int requests = 0;
        int crcErrors = 0;
        int garbled = 0;
        bool heard = false; // an earlier request had bytes back
    };

    void nextRate();
    void atRate(qint32 rate);
    void probe();
    void settle(AddressProbe probe);
    void settled(AddressProbe probe);
    bool fixedAllowance() const;
    void afterSilence(qint64 quietMicros, std::function<void(bool heard)> then,
                      qint64 sinceMicros = -1, bool heard = false);
    void afterDefaultSilence(std::function<void()> then);
    void nextStation();
    void endOfRate();
    void ask(Asking asking);
    void answered(Asking asking, const ExchangeResult &exchange, qint64 micros);
    void askAgainAround(const Asking *asking, std::optional<int> named, bool around);
    void record(const Asking &asking, StationResult s);
    void heardStart(qint64 startMicros);
    void finish();
    qint64 msLeft(int station) const;

    Master &m_master;
    Transport &m_line;
    ScanSettings m_settings;
    ScanResult m_result;
    RateAllowance m_allowance;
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
    bool m_tailChecked = false;      // the line listened to after the rate's last station
    std::deque<Asking> m_again;      // to ask again, before the next in order
    // The stations of this rate found silent, with when.
    std::deque<std::pair<std::size_t, qint64>> m_recent;
    QElapsedTimer m_clock;
    qint64 m_lastBytesMicros = 0; // when the line last delivered bytes (m_clock)
};

} // namespace qm560

Q_DECLARE_METATYPE(qm560::AddressProbe)
Q_DECLARE_METATYPE(qm560::StationResult)
Q_DECLARE_METATYPE(qm560::ScanResult)
Q_DECLARE_METATYPE(qm560::RateAllowance)
