#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "commission/record.h"

namespace qm560 {

class Master;
class Transport;
struct ApplyResult;
struct AddressResult;
struct CliOptions;
struct ParameterSet;
struct WriteResult;

// The options of the records, the journal and the calibration.
struct RecordOptions {
    QString folder; // --record
    QString site;
    QString location;
    QString technician;
    QString serials; // --serials FILE
    QString instrument;
    QString certificate;
    QString certificateDate;
    std::array<std::optional<long>, 2> reference{}; // hundredths
    std::array<long, 2> tolerance{kTemperatureTolerance, kHumidityTolerance};
    int samples = 10;
    int sampleIntervalMs = 1000;
    QDateTime since;
    QStringList given;
};

bool isRecordCommand(const QString &command); // journal, calibrate
QString recordHelpText();
bool isRecordValueOption(const QString &name);
QString setRecordOption(RecordOptions &o, const QString &name, const QString &value);
// The options' places: an error line, empty when good.
QString checkRecordCommand(const CliOptions &o);

// qm560-cli journal: needs no line. station: --station when it was given.
int runJournal(const CliOptions &o, std::optional<int> station);

// The journal's lines of the command line's own writes.
void journalWrite(const CliOptions &o, const WriteResult &result);
void journalAddress(const CliOptions &o, int from, const AddressResult &result);

// What profile apply keeps beside its own output: a journal line for every write, and with
// --record a record of every unit and a summary of the run.
class ApplyRecords {
public:
    explicit ApplyRecords(const CliOptions &options);
    ~ApplyRecords();

    // Before the line is opened: the serials file read, the folder there. A status to end
    // with (2), or nothing to go on.
    std::optional<int> prepare();
    void attach(Master &master);
    // With a record folder: the appliers read the units' measurements with their read-back.
    bool recording() const;
    // After a unit's apply: its journal lines, its record; then next.
    void unitDone(const ApplyResult &result, const ParameterSet &set, std::function<void()> next);
    // After the last unit: the run's summary. False when a file could not be written.
    bool runDone();

private:
    struct State;
    std::unique_ptr<State> d;
};

// qm560-cli calibrate.
class CalibrateRun {
public:
    explicit CalibrateRun(const CliOptions &options);
    ~CalibrateRun();
    bool handles() const;
    void start(Master &master);
    int finish(int status);

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace qm560
