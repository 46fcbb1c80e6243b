#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "master/master.h"
#include "protocol/registermap.h"

namespace qm560 {

struct ApplyResult;
struct ParameterSet;
struct WriteResult;

// The file format of a unit's record and the version this code writes.
inline constexpr const char *kRecordFormat = "qm560-record";
inline constexpr int kRecordVersion = 1;

// The line a job ran on: the device as named (a by-id name or a network address), what it
// resolves to, and the baud rate.
struct RecordLine {
    QString device;
    QString address;
    qint32 baudRate = 0;
};

// One parameter of the unit: what the set asked for, what the unit held before and after.
struct RecordParameter {
    int reg = 0;
    std::optional<std::uint16_t> expected; // nothing: not in the set
    std::optional<std::uint16_t> before;   // nothing: not read
    std::optional<std::uint16_t> after;    // nothing: not read back
    // Read back as expected; one the set does not hold fails only when it was asked for.
    bool pass() const { return expected ? after == expected : true; }
    // "pass", "fail", or "not_read" for one the set does not hold that was not read.
    const char *resultKey() const { return !pass() ? "fail" : after ? "pass" : "not_read"; }
};

// One measured value calibrated against a reference instrument, in hundredths.
struct RecordCalibrationQuantity {
    bool calibrated = false; // a reference was given
    long reference = 0;
    double meanBefore = 0;
    long spreadBefore = 0;
    long correctionBefore = 0;
    long correctionAfter = 0;
    std::optional<double> meanAfter;
    long tolerance = 0;
    // What remains between the reference and the mean after.
    std::optional<double> remaining() const
    {
        return meanAfter ? std::optional<double>(double(reference) - *meanAfter) : std::nullopt;
    }
    bool pass() const;
};

struct RecordCalibration {
    QString instrument;
    QString certificate;
    QString certificateDate;
    std::array<RecordCalibrationQuantity, 2> quantities{}; // temperature, humidity
    bool pass() const;
};

inline constexpr long kTemperatureTolerance = 50; // ±0.50 °C
inline constexpr long kHumidityTolerance = 300;   // ±3.00 %RH

// The requests of a job and how they ended, with the response times of the good ones.
struct RecordStatistics {
    long requests = 0;
    long good = 0;
    long noReply = 0;
    long crcErrors = 0;
    long exceptions = 0;
    std::vector<qint64> responseMs;
};

// The value at nearest rank p (0 to 1) of sorted values, which must not be empty.
qint64 nearestRank(const std::vector<qint64> &sorted, double p);

// What the installer hands over for one unit.
struct UnitRecord {
    QString id; // a UUID without braces
    QDateTime time;
    QString tool;
    QString site;
    QString location;
    QString technician;
    RecordLine line;
    int station = 0;
    QString serial;
    bool answered = true;
    QString tried; // for a unit that never answered: what was tried, in words
    std::array<RecordParameter, kParameterCount> parameters{};
    std::optional<std::array<std::uint16_t, 3>> measurements; // registers 0 to 2 at the end
    std::optional<RecordCalibration> calibration;
    RecordStatistics statistics;
    // Every parameter read back as expected (and a calibration within its tolerance).
    bool pass() const;
};

// A record with a new id and the time now, its parameters numbered.
UnitRecord newRecord();

// The unit's record after an apply of the set (before, after and read back as it went).
void fillFromApply(UnitRecord &record, const ApplyResult &result, const ParameterSet &set);

// What was tried with a unit that never answered, in words: the rate, the station, the
// attempts, and how the last ended (outcome: the caller's words for result.failure).
QString triedText(const ApplyResult &result, const QString &outcome);

// The file names of a record and of a line's summary, without the folder.
QString recordBaseName(const UnitRecord &record); // qm560-record-5-20261217-074512
QString lineBaseName(const QDateTime &time);      // qm560-line-20261217-074512

QByteArray recordJson(const UnitRecord &record);
// One run's units: serial and result each.
QByteArray lineJson(const std::vector<UnitRecord> &records, const QDateTime &time);
QByteArray lineCsv(const std::vector<UnitRecord> &records);
// "<sha256 in hex>  <name>\n", as sha256sum writes it.
QByteArray sha256Line(const QByteArray &bytes, const QString &name);

// The journal's lines of an apply: one for every parameter that went out, with what the unit
// held before and what it read back. source: "cli", "commission"; line: the device.
void journalApply(const QString &source, const QString &line, const ApplyResult &result,
                  const ParameterSet &set);
// The journal's line of one write (nothing for a refused one, which never went out).
void journalWrite(const QString &source, const QString &line, int station,
                  const WriteResult &result, std::optional<QString> before = std::nullopt);

// Reads the installer's serials file: "station,serial" a line (a header line, blank lines and
// lines starting with # are skipped). A regular file of at most 1 MiB; false with why in error.
bool readSerials(const QString &path, std::vector<std::pair<int, QString>> *serials,
                 QString *error);

// Counts the requests of a job and their response times; passes every event on to the sink
// that was there before.
class StatisticsSink : public TrafficSink {
public:
    explicit StatisticsSink(TrafficSink *next = nullptr) : m_next(next) {}
    void record(TimeStamp time, const TrafficEvent &event) override;
    RecordStatistics take();

private:
    TrafficSink *m_next;
    RecordStatistics m_statistics;
    std::optional<qint64> m_sentAt;
};

} // namespace qm560
