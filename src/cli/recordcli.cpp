/*
 * Handles the command line's records, journal and calibration: it parses and checks their options,
 * prints the journal, and writes records for profile apply and calibrate. setRecordOption stores
 * each value and lists its name in given, and checkRecordCommand later checks those names against
 * the command. ApplyRecords is prepared before the line opens, attached to the Master, told of
 * each unit through unitDone and of the end through runDone. CalibrateRun starts a Calibrator on
 * the Master; once the Calibrator reports finished, it prints the results, writes the record and
 * ends the event loop with the status.
 */
#include "cli/recordcli.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>

#include "cli/cli.h"
#include "cli/console.h"
#include "cli/listencli.h"
#include "commission/calibrator.h"
#include "commission/journal.h"
#include "commission/profile.h"
#include "commission/recordfiles.h"
#include "qm560_version.h"
#include "serial/portmap.h"

namespace qm560 {

namespace {

using namespace console;

// The version macro is joined to the literal by the preprocessor, so it has to expand to a string
// literal.
QString toolName()
{
    return QStringLiteral("qm560-cli " QM560_VERSION);
}

// Names the line as records and the journal show it: -d, or COM1 when -d is absent, goes through
// cliDeviceOf and then to its by-id name.
QString deviceName(const CliOptions &o)
{
    const QString named = o.device.isEmpty() ? QStringLiteral("COM1") : o.device;
    // An adapter by its by-id name where it has one: the name it keeps when plugged in again.
    int port = 0;
    const QString byId = PortMap::byIdName(cliDeviceOf(named, port));
    // Without a by-id name, the text as typed is kept, such as COM3 rather than the device it maps
    // to.
    return byId.isEmpty() ? named : byId;
}

QString registerName(int reg)
{
    return utf8(kRegisterNames[reg]);
}

// Parses with the C locale, so the decimal point is always a dot, and limits the value to -1000 to
// 1000 before lround. For example, " 23.456 " gives 2345.6, which rounds to 2346. Anything else
// gives nothing.
std::optional<long> typedHundredths(const QString &text)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || v < -1000 || v > 1000)
        return std::nullopt;
    return std::lround(v * 100.0);
}

// The address is the canonical path when the device exists as a file, so a by-id link is recorded
// with the node it leads to. A rate of 0 falls back to --baud.
RecordLine recordLine(const CliOptions &o, qint32 rate)
{
    RecordLine line;
    line.device = deviceName(o);
    const QFileInfo info(line.device);
    line.address = info.exists() ? info.canonicalFilePath() : line.device;
    line.baudRate = rate ? rate : o.baudRate;
    return line;
}

void fillIdentity(UnitRecord &record, const CliOptions &o)
{
    const RecordOptions &r = o.record;
    record.tool = toolName();
    record.site = r.site;
    record.location = r.location;
    record.technician = r.technician;
}

} // namespace

bool isRecordCommand(const QString &command)
{
    return command == QLatin1String("journal") || command == QLatin1String("calibrate");
}

QString recordHelpText()
{
    return cliText(QT_TRANSLATE_NOOP(
        "qm560::Cli",
        "记录与修改日志：\n"
        "  profile apply ... --record 文件夹 [--site 文字] [--location 文字] [--technician 文字]\n"
        "                [--serials 文件]\n"
        "                           每台设备一份记录（JSON、PDF、sha256），另有线路汇总\n"
        "  calibrate --reference-temperature T --reference-humidity H [--samples 10]\n"
        "                [--tolerance-temperature 0.5] [--tolerance-humidity 3]\n"
        "                [--instrument 文字] [--certificate 文字] [--certificate-date 日期]\n"
        "                [--record 文件夹]\n"
        "                           对照参考仪表校准 --station 的温度与湿度\n"
        "  journal [--since 日期] [--station N]\n"
        "                           显示每一次写入的修改日志"));
}

bool isRecordValueOption(const QString &name)
{
    static const QStringList kNames{
        QStringLiteral("--record"),
        QStringLiteral("--site"),
        QStringLiteral("--location"),
        QStringLiteral("--technician"),
        QStringLiteral("--serials"),
        QStringLiteral("--instrument"),
        QStringLiteral("--certificate"),
        QStringLiteral("--certificate-date"),
        QStringLiteral("--reference-temperature"),
        QStringLiteral("--reference-humidity"),
        QStringLiteral("--tolerance-temperature"),
        QStringLiteral("--tolerance-humidity"),
        QStringLiteral("--samples"),
        QStringLiteral("--sample-interval"),
        QStringLiteral("--since"),
    };
    return kNames.contains(name);
}

QString setRecordOption(RecordOptions &o, const QString &name, const QString &value)
{
    // Built before the branches, so every refusal returns the same message with the name and the
    // value as typed.
    const QString bad = cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1：值有误：%2")).arg(name, value);
    // The name is listed even when its value is refused, and also when no branch knows it; such a
    // name returns empty.
    o.given << name;
    if (name == QLatin1String("--record")) {
        // An empty folder is refused because an empty folder elsewhere means not recording.
        if (value.isEmpty())
            return bad;
        o.folder = value;
    } else if (name == QLatin1String("--site")) {
        o.site = value;
    } else if (name == QLatin1String("--location")) {
        o.location = value;
    } else if (name == QLatin1String("--technician")) {
        o.technician = value;
    } else if (name == QLatin1String("--serials")) {
        o.serials = value;
    } else if (name == QLatin1String("--instrument")) {
        o.instrument = value;
    } else if (name == QLatin1String("--certificate")) {
        o.certificate = value;
    } else if (name == QLatin1String("--certificate-date")) {
        o.certificateDate = value;
    } else if (name.startsWith(QLatin1String("--reference-"))) {
        const auto v = typedHundredths(value);
        if (!v)
            return bad;
        // Index 1 goes to a name ending in humidity and 0 to any other, the same slots as the
        // tolerances below.
        o.reference[name.endsWith(QLatin1String("humidity")) ? 1 : 0] = *v;
    } else if (name.startsWith(QLatin1String("--tolerance-"))) {
        const auto v = typedHundredths(value);
        // A tolerance of 0 is accepted; a negative one is refused.
        if (!v || *v < 0)
            return bad;
        o.tolerance[name.endsWith(QLatin1String("humidity")) ? 1 : 0] = *v;
    } else if (name == QLatin1String("--samples")) {
        const auto n = wholeNumber(value, 1, 1000);
        if (!n)
            return bad;
        o.samples = int(*n);
    } else if (name == QLatin1String("--sample-interval")) {
        const auto n = wholeNumber(value, 0, 60'000);
        if (!n)
            return bad;
        o.sampleIntervalMs = int(*n);
    } else if (name == QLatin1String("--since")) {
        // Takes an ISO date and time, or else a bare ISO date, which counts from the start of that
        // day.
        QDateTime since = QDateTime::fromString(value, Qt::ISODate);
        if (!since.isValid()) {
            const QDate day = QDate::fromString(value, Qt::ISODate);
            if (day.isValid())
                since = day.startOfDay();
        }
        if (!since.isValid())
            return bad;
        o.since = since;
    }
    return {};
}

// Checks the options against the command; the first offending option in the order given decides
// the message. --since belongs to journal and --serials to profile apply. The four options in both
// go with profile apply or calibrate, and every other record option goes with calibrate.
QString checkRecordCommand(const CliOptions &o)
{
    const RecordOptions &r = o.record;
    const bool apply =
        o.command == QLatin1String("profile") && o.arguments.value(0) == QLatin1String("apply");
    const bool calibrate = o.command == QLatin1String("calibrate");
    const auto onlyFor = [&r](const QString &option, const char *command) {
        return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1 只用于 %2"))
            .arg(option, QLatin1String(command));
    };
    for (const QString &option : r.given) {
        const bool both =
            option == QLatin1String("--record") || option == QLatin1String("--site") ||
            option == QLatin1String("--location") || option == QLatin1String("--technician");
        if (option == QLatin1String("--since")) {
            if (o.command != QLatin1String("journal"))
                return onlyFor(option, "journal");
        } else if (option == QLatin1String("--serials")) {
            if (!apply)
                return onlyFor(option, "profile apply");
        } else if (both) {
            if (!apply && !calibrate)
                return onlyFor(option, "profile apply");
        } else if (!calibrate) {
            return onlyFor(option, "calibrate");
        }
    }
    if (apply && !r.folder.isEmpty() && o.commission.dryRun)
        return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1 不能与 %2 同用"))
            .arg(QStringLiteral("--record"), QStringLiteral("--dry-run"));
    // The test is on whether each reference was given, so a reference of 0.00 still counts.
    if (calibrate && !r.reference[0] && !r.reference[1])
        return cliText(QT_TRANSLATE_NOOP(
            "qm560::Cli", "calibrate：需要 --reference-temperature 或 --reference-humidity"));
    if (isRecordCommand(o.command) && !o.arguments.isEmpty())
        return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1：参数个数有误")).arg(o.command);
    return {};
}

// ---- journal ----

void journalWrite(const CliOptions &o, const WriteResult &result)
{
    // Each of the command line's own writes is journalled with source cli and the line's by-id
    // name where it has one.
    journalWrite(QStringLiteral("cli"), deviceName(o), o.station, result);
}

void journalAddress(const CliOptions &o, int from, const AddressResult &result)
{
    // Nothing is logged for a refused change, or when no new address was asked for.
    if (result.status == Status::Refused || !o.newAddress)
        return;
    JournalEntry e;
    e.source = QStringLiteral("cli");
    e.line = deviceName(o);
    // The entry is filed under the old station with the new one as its value; a read-back is kept
    // only when the change is Done.
    e.station = from;
    e.value = QString::number(*o.newAddress);
    e.before = QString::number(from);
    if (result.status == Status::Done)
        e.readBack = QString::number(result.station);
    e.result = QString::fromLatin1(statusKey(result.status));
    appendToJournal(e);
}

int runJournal(const CliOptions &o, std::optional<int> station)
{
    std::vector<JournalEntry> entries;
    QString error;
    if (!readJournal(&entries, &error)) {
        err(journalPath() + QStringLiteral(": ") + error);
        return kExitUsage;
    }
    // Turns the stored result keys into words; an unknown key is shown as it is.
    const auto resultText = [](const QString &key) {
        if (key == QLatin1String("written"))
            return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "已写入并读回"));
        if (key == QLatin1String("mismatch"))
            return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "读回不同"));
        if (key == QLatin1String("sent_unconfirmed"))
            return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "已发送，未确认"));
        if (key == QLatin1String("not_written"))
            return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "未写入"));
        if (key == QLatin1String("failed"))
            return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "失败"));
        return key;
    };
    for (const JournalEntry &e : entries) {
        // Entries strictly older than --since are skipped.
        if (o.record.since.isValid() && e.time < o.record.since)
            continue;
        // An address change belongs to the station it left and to the one it gave.
        if (station && e.station != *station &&
            !(e.isAddress() && e.value == QString::number(*station)))
            continue;
        if (o.json) {
            out(QString::fromUtf8(journalLine(e)).trimmed());
            continue;
        }
        // An address entry reads old -> new, where the old number is the station when no before
        // was kept. A write reads as the parameter, then before -> when it is known, then the
        // value.
        QString what =
            e.isAddress() ? cliText(QT_TRANSLATE_NOOP("qm560::Cli", "地址 %1 -> %2"))
                                .arg(e.before.value_or(QString::number(e.station)), e.value)
                          : QStringLiteral("%1 %2%3").arg(
                                e.parameter,
                                e.before ? *e.before + QStringLiteral(" -> ") : QString(), e.value);
        // The three-argument arg fills %1 to %3; the station and then what fill the lowest markers
        // left, %4 and %5.
        QString line =
            cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1  %2  %3  站号 %4  %5"))
                .arg(e.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), e.source, e.line)
                .arg(e.station)
                .arg(what);
        if (e.readBack)
            line += QStringLiteral("  ") +
                    cliText(QT_TRANSLATE_NOOP("qm560::Cli", "读回 %1")).arg(*e.readBack);
        out(line + QStringLiteral("  ") + resultText(e.result));
    }
    return kExitDone;
}

// ---- profile apply ----

struct ApplyRecords::State {
    explicit State(const CliOptions &options) : o(options) {}
    // Held by reference, so the options must outlive this object.
    const CliOptions &o;
    // Set by attach; until then unitDone writes no record.
    Master *master = nullptr;
    // Present only when recording, placed in front of the Master's earlier sink.
    std::unique_ptr<StatisticsSink> statistics;
    std::vector<std::pair<int, QString>> serials;
    // Every unit seen while recording, saved or not, for the line summary.
    std::vector<UnitRecord> records;
    QDateTime started = QDateTime::currentDateTime();
    // Set when a unit's record could not be saved; runDone then returns false.
    bool failed = false;

    bool recording() const { return !o.record.folder.isEmpty(); }
    // The first serial listed for the station, or empty when the file names none.
    QString serialOf(int station) const
    {
        for (const auto &[s, serial] : serials) {
            if (s == station)
                return serial;
        }
        return {};
    }
};

ApplyRecords::ApplyRecords(const CliOptions &options) : d(std::make_unique<State>(options)) {}
// The sinks outlive the exchange: nothing to undo.
ApplyRecords::~ApplyRecords() = default;

// The serials file is read before the folder is made. Either failure prints its reason and gives
// kExitUsage; no value back means go on. mkpath also succeeds when the folder already exists.
std::optional<int> ApplyRecords::prepare()
{
    const RecordOptions &r = d->o.record;
    if (!r.serials.isEmpty()) {
        QString error;
        if (!readSerials(r.serials, &d->serials, &error)) {
            err(r.serials + QStringLiteral(": ") + error);
            return kExitUsage;
        }
    }
    if (d->recording() && !QDir().mkpath(r.folder)) {
        err(r.folder + QStringLiteral(": ") +
            cliText(QT_TRANSLATE_NOOP("qm560::Cli", "无法建立文件夹")));
        return kExitUsage;
    }
    return std::nullopt;
}

bool ApplyRecords::recording() const
{
    return d->recording();
}

// The Master is kept in every case. Only a recording run puts a StatisticsSink in front of the
// Master's current sink for the records to take statistics from.
void ApplyRecords::attach(Master &master)
{
    d->master = &master;
    if (!d->recording())
        return;
    d->statistics = std::make_unique<StatisticsSink>(master.trafficSink());
    master.setTrafficSink(d->statistics.get());
}

// The journal entry is written first, in every case. Without a record folder or an attached
// Master, the next unit follows at once. Otherwise the unit's record is built and saved, and next
// is called even when saving failed, so one unwritable record does not stop the run.
void ApplyRecords::unitDone(const ApplyResult &r, const ParameterSet &set,
                            std::function<void()> next)
{
    journalApply(QStringLiteral("cli"), deviceName(d->o), r, set);
    if (!d->recording() || !d->master)
        return next();
    UnitRecord record = newRecord();
    fillIdentity(record, d->o);
    // Uses the rate the unit answered at, or, when that is 0, the rate the apply started at;
    // recordLine falls back to --baud when both are 0.
    record.line = recordLine(d->o, r.answersAt ? r.answersAt : r.startRate);
    record.serial = d->serialOf(r.station);
    fillFromApply(record, r, set);
    // Takes the statistics gathered so far, writes the unit's files and prints the first path in
    // the text form. On failure it sets failed, but the unit is still kept for the summary.
    const auto save = [this, next](UnitRecord &unit) {
        unit.statistics = d->statistics ? d->statistics->take() : RecordStatistics{};
        QString error;
        QStringList paths;
        if (!saveRecord(d->o.record.folder, unit, &paths, &error)) {
            err(error);
            d->failed = true;
        } else if (!d->o.json) {
            out(cliText(QT_TRANSLATE_NOOP("qm560::Cli", "站号 %1：记录 %2"))
                    .arg(unit.station)
                    .arg(paths.value(0)));
        }
        d->records.push_back(unit);
        next();
    };
    if (!record.answered) {
        ApplyResult tried = r;
        // An unanswered unit records what was tried; a start rate of 0 is shown as --baud.
        if (!tried.startRate)
            tried.startRate = d->o.baudRate;
        record.tried = triedText(tried, exchangeText(r.failure));
    }
    // The measurements at the end came with the read-back.
    record.measurements = r.measurements;
    save(record);
}

// Without recording or without any recorded unit, there is no summary and only failed decides. A
// summary that cannot be written gives false at once.
bool ApplyRecords::runDone()
{
    if (!d->recording() || d->records.empty())
        return !d->failed;
    QString error;
    QStringList paths;
    if (!saveLineSummary(d->o.record.folder, d->records, d->started, &paths, &error)) {
        err(error);
        return false;
    }
    return !d->failed;
}

// ---- calibrate ----

struct CalibrateRun::State {
    explicit State(const CliOptions &options) : o(options) {}
    const CliOptions &o;
    Master *master = nullptr;
    // The connection's context is the Calibrator itself, so the connection goes when finish resets
    // it.
    std::unique_ptr<Calibrator> calibrator;
    std::unique_ptr<StatisticsSink> statistics;

    void finished(const CalibrationOutcome &outcome);
    bool saveRecordOf(const CalibrationOutcome &outcome);
};

CalibrateRun::CalibrateRun(const CliOptions &options) : d(std::make_unique<State>(options)) {}
CalibrateRun::~CalibrateRun() = default;

bool CalibrateRun::handles() const
{
    return d->o.command == QLatin1String("calibrate");
}

// Unlike profile apply, the statistics sink is installed whether or not a record folder was given.
// finished is connected before start, so every finished signal from the run reaches
// State::finished. References that were not given stay unset in the settings.
void CalibrateRun::start(Master &master)
{
    d->master = &master;
    d->statistics = std::make_unique<StatisticsSink>(master.trafficSink());
    master.setTrafficSink(d->statistics.get());
    d->calibrator = std::make_unique<Calibrator>(master);
    QObject::connect(d->calibrator.get(), &Calibrator::finished, d->calibrator.get(),
                     [this](const CalibrationOutcome &outcome) { d->finished(outcome); });
    CalibrationSettings settings;
    settings.station = std::uint8_t(d->o.station);
    settings.reference = d->o.record.reference;
    settings.tolerance = d->o.record.tolerance;
    settings.samples = d->o.record.samples;
    settings.intervalMs = d->o.record.sampleIntervalMs;
    d->calibrator->start(settings);
}

// Ending while the Calibrator still runs reports an interruption; the status passes through
// unchanged.
int CalibrateRun::finish(int status)
{
    if (d->calibrator && d->calibrator->running())
        err(cliText(QT_TRANSLATE_NOOP("qm560::Cli", "已中断")));
    d->calibrator.reset();
    return status;
}

// A rate of 0 makes the record's line take --baud. The station is --station, and the statistics
// are taken from the sink.
bool CalibrateRun::State::saveRecordOf(const CalibrationOutcome &outcome)
{
    UnitRecord record = newRecord();
    fillIdentity(record, o);
    record.line = recordLine(o, 0);
    record.station = o.station;
    RecordCalibration c;
    c.instrument = o.record.instrument;
    c.certificate = o.record.certificate;
    c.certificateDate = o.record.certificateDate;
    fillFromCalibration(record, outcome, c, exchangeText(outcome.exchange));
    record.statistics = statistics ? statistics->take() : RecordStatistics{};
    QString error;
    QStringList paths;
    if (!saveRecord(o.record.folder, record, &paths, &error)) {
        err(error);
        return false;
    }
    if (!o.json)
        out(cliText(QT_TRANSLATE_NOOP("qm560::Cli", "站号 %1：记录 %2"))
                .arg(o.station)
                .arg(paths.value(0)));
    return true;
}

// Writes the journal entry, chooses the status from how the calibration ended, prints a line per
// calibrated quantity and writes the record when a folder was given. It then ends the event loop
// with the status through QCoreApplication::exit.
void CalibrateRun::State::finished(const CalibrationOutcome &outcome)
{
    journalCalibration(QStringLiteral("cli"), deviceName(o), o.station, outcome);
    int status = kExitDone;
    const QStringList names{captionOf(0), captionOf(1)};
    switch (outcome.end) {
    case CalibrationOutcome::End::Done:
        break;
    case CalibrationOutcome::End::Stopped:
        err(cliText(QT_TRANSLATE_NOOP("qm560::Cli", "已中断")));
        status = kExitNoReply;
        break;
    case CalibrationOutcome::End::NoReply:
        err(exchangeText(outcome.exchange));
        status = kExitNoReply;
        break;
    case CalibrationOutcome::End::Refused:
        err(cliText(QT_TRANSLATE_NOOP("qm560::Cli", "新校正值超出 -10.00 到 10.00，未写入")));
        status = kExitUsage;
        break;
    case CalibrationOutcome::End::WriteFailed:
        err(captionOf(outcome.write.reg) + QStringLiteral(": ") +
            (outcome.write.status == Status::Mismatch
                 ? cliText(QT_TRANSLATE_NOOP("qm560::Cli", "读回不同"))
                 : exchangeText(outcome.write.exchange)));
        // A read-back that differs gives kExitMismatch; any other write failure gives
        // kExitNoReply.
        status = outcome.write.status == Status::Mismatch ? kExitMismatch : kExitNoReply;
        break;
    }
    // The run passes only when it ended Done and every calibrated quantity passed; uncalibrated
    // quantities are skipped.
    bool pass = outcome.end == CalibrationOutcome::End::Done;
    for (std::size_t q = 0; q < 2; ++q) {
        const RecordCalibrationQuantity &k = outcome.quantities[q];
        if (!k.calibrated)
            continue;
        pass = pass && k.pass();
        const auto remaining = k.remaining();
        // Turns hundredths into two decimals: a mean of 2345.6 rounds to 2346 and prints 23.46.
        const auto h = [](double v) { return QString::number(std::round(v) / 100.0, 'f', 2); };
        // A quantity is marked pass only when it passed and the whole run ended Done.
        if (o.json) {
            out(QStringLiteral("{\"quantity\": \"%1\", \"reference\": %2, \"mean_before\": %3, "
                               "\"spread_before\": %4, \"correction_before\": %5, "
                               "\"correction_after\": %6, \"remaining\": %7, \"tolerance\": %8, "
                               "\"result\": \"%9\"}")
                    .arg(registerName(Calibrator::kValueRegisters[q]), h(double(k.reference)),
                         h(k.meanBefore), h(double(k.spreadBefore)), h(double(k.correctionBefore)),
                         h(double(k.correctionAfter)),
                         remaining ? h(*remaining) : QStringLiteral("null"), h(double(k.tolerance)),
                         k.pass() && outcome.end == CalibrationOutcome::End::Done
                             ? QStringLiteral("pass")
                             : QStringLiteral("fail")));
        } else {
            out(cliText(QT_TRANSLATE_NOOP("qm560::Cli",
                                          "%1：参考 %2，平均 %3（离散 %4），校正值 %5 -> %6，"
                                          "剩余偏差 %7（允差 ±%8）：%9"))
                    .arg(names[int(q)], h(double(k.reference)), h(k.meanBefore),
                         h(double(k.spreadBefore)), h(double(k.correctionBefore)),
                         h(double(k.correctionAfter)),
                         remaining ? h(*remaining) : QStringLiteral("-"), h(double(k.tolerance)),
                         k.pass() && outcome.end == CalibrationOutcome::End::Done
                             ? cliText(QT_TRANSLATE_NOOP("qm560::Cli", "合格"))
                             : cliText(QT_TRANSLATE_NOOP("qm560::Cli", "不合格"))));
        }
    }
    if (!o.record.folder.isEmpty()) {
        // calibrate has no prepare step, so the folder is made here. A folder or record that
        // cannot be written raises the status to kExitNoReply unless it is already higher.
        if (!QDir().mkpath(o.record.folder) || !saveRecordOf(outcome))
            status = std::max(status, int(kExitNoReply));
    }
    // A run that ended Done but missed a tolerance exits with kExitMismatch.
    if (status == kExitDone && !pass)
        status = kExitMismatch;
    QCoreApplication::exit(status);
}

} // namespace qm560
