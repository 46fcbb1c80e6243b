#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "commission/operations.h"
#include "master/master.h"
#include "protocol/registermap.h"

namespace qm560 {

// The file format of a parameter set and the newest version this code reads.
inline constexpr const char *kParameterSetFormat = "qm560-parameters";
inline constexpr int kParameterSetVersion = 1;
// The largest file read as a parameter set: a set is some 400 bytes.
inline constexpr qint64 kParameterSetMaxBytes = 64 * 1024;

// The ten parameters of one unit, as register words, each in the set or left out; index i is
// register i + kFirstParameter.
struct ParameterSet {
    std::array<std::optional<std::uint16_t>, kParameterCount> words{};
    QDateTime saved;
    int station = 0;
    QString tool; // "qm560-cli 1.2.0"

    std::optional<std::uint16_t> word(int reg) const { return words[reg - kFirstParameter]; }
    // Registers 3 to 12 of a read of the 13.
    static ParameterSet fromRegisters(const std::array<std::uint16_t, kRegisterCount> &registers);
};

// Why a file is not a parameter set, with the key it is about.
struct SetRefusal {
    enum class Reason {
        None,
        Unreadable, // detail: the system's words
        NotJson,    // detail: the parser's words and where
        NotAnObject,
        OtherFormat,  // key "format"
        NewerVersion, // key "version"; detail: the version
        UnknownKey,
        WrongType,    // detail: the type the key takes ("number", "string", "object", "integer")
        Missing,      // a key every set has
        ValueRefused, // refusal: the window's check, or outOfRange: the row's hint
        DuplicateKey, // the key twice in one object
    };
    Reason reason = Reason::None;
    QString key;
    QString detail;
    Refusal refusal = Refusal::None;
    bool outOfRange = false;
};

struct SetOrRefusal {
    ParameterSet set;
    SetRefusal refusal;
    bool ok() const { return refusal.reason == SetRefusal::Reason::None; }
};

// A set from the text of a file, read as typed input is: every value passes the checks that
// a write makes (the window's, then the range of the row's hint).
// A key twice in one object is refused; so is a fraction for a register of whole numbers.
SetOrRefusal parseParameterSet(const QByteArray &json);
// Only a regular file of at most kParameterSetMaxBytes, opened without waiting on it.
SetOrRefusal readParameterSet(const QString &path);

// The file's text: the keys in a fixed order, the values in the window's units ("30.00").
QByteArray parameterSetJson(const ParameterSet &set);

// Writes the set through a temporary file renamed over path, so that an interrupted save
// leaves the file as it was; anything but a regular file is refused, never replaced. False
// with the reason in error.
bool saveParameterSet(const QString &path, const ParameterSet &set, QString *error = nullptr);

// The directory of the backups: $XDG_STATE_HOME/qm560/backups, ~/.local/state/qm560/backups
// when it is not set.
QString backupDirectory();
// A new file name there for the station's backup at time: station-5-20261217-074512.json, with
// a count after it when that name is taken.
QString backupPath(int station, const QDateTime &time);

// One row of a comparison of two sets.
struct DiffRow {
    enum class Kind { Same, Different, NotInFirst, NotInSecond };
    int reg = 0;
    std::optional<std::uint16_t> first;
    std::optional<std::uint16_t> second;
    Kind kind = Kind::Same;
};
std::vector<DiffRow> diffSets(const ParameterSet &first, const ParameterSet &second);
bool sameSets(const std::vector<DiffRow> &rows);

// The report of an apply: its header, and the rows of one unit, one a parameter (time,
// station, parameter, before, after, read_back, result).
inline constexpr const char *kReportHeader =
    "time,station,parameter,before,after,read_back,result\r\n";
struct ApplyResult;
QByteArray reportRows(const ApplyResult &result, const ParameterSet &set, const QString &time);

struct ApplyResult {
    Status status = Status::Failed;
    int station = 0;
    bool dryRun = false;
    bool stopped = false;
    QString backupPath;
    QString backupError;                // the backup could not be saved: nothing was written
    std::optional<ParameterSet> before; // the unit's set as read first
    std::vector<int> planned;           // registers that differ, in the order written
    std::vector<int> written;           // echoed as sent, or without the echo read back as sent
    std::vector<int> refused;           // answered with an exception
    std::vector<int> notWritten;        // sent without its echo, read back otherwise
    std::vector<int> unconfirmed;       // sent, not confirmed: no echo, and no answer since
    std::array<std::optional<std::uint16_t>, kParameterCount> readBack{};
    qint32 startRate = 0;
    std::optional<qint32> newRate; // the baud rate written
    qint32 answersAt = 0;          // the rate of the read-back (0: none)
    ExchangeResult failure;        // the exchange that was given up
    std::vector<int> mismatched;   // in the set, read back otherwise
    // With measuring on: registers 0 to 2 of the unit's last read in the job (the read-back,
    // or the first read when the job ended before it).
    std::optional<std::array<std::uint16_t, 3>> measurements;
};

// Gives one unit a set: its present set read and saved as a backup first; then only the
// parameters that differ written, in register order (the baud rate, register 12, last); then
// all ten read back and compared by word. A new baud rate is verified at that rate, and when
// the unit is silent there at the rate it had. A write whose echo does not come is read back
// before anything else is sent. Runs on the event loop of the exchange; stop() ends it once
// the request in flight is done, interrupted() tells where it stands at once.
class Applier : public QObject {
    Q_OBJECT
public:
    Applier(Master &master, Transport &line, QObject *parent = nullptr);
    ~Applier() override;

    // backupFile empty: backupPath(station, now).
    void start(std::uint8_t station, const ParameterSet &set, bool dryRun,
               const QString &backupFile = {});
    void stop() { m_stopping = true; }
    bool running() const { return m_running; }
    // The read-back reads registers 0 to 12, the unit's measurements at the end with it.
    void setMeasuring(bool on) { m_measuring = on; }
    // The result so far of an apply given up now: the write in flight is sent, not confirmed.
    ApplyResult interrupted() const;

signals:
    void backedUp(const QString &path);
    void finished(const qm560::ApplyResult &result);

private:
    void backup(const ReadResult &read);
    // The parameters that differ from the unit's, into the result.
    void plan(const ParameterSet &before);
    void writeNext();
    void written(int reg, bool baud, const ExchangeResult &echo);
    void readBack(int reg, const ExchangeResult &echo);
    void verify(qint32 rate, bool last);
    void end(Status status);

    Master &m_master;
    Transport &m_line;
    ParameterSet m_set;
    QString m_backupFile;
    ApplyResult m_result;
    std::size_t m_nextWrite = 0;
    int m_inFlight = 0; // the register written and not yet confirmed (0: none)
    bool m_running = false;
    bool m_stopping = false;
    bool m_measuring = false;
};

} // namespace qm560

Q_DECLARE_METATYPE(qm560::ApplyResult)
