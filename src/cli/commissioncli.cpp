/*
 * Runs the scan and profile commands of qm560-cli, from checking their options to printing results
 * as text or JSON lines and picking the exit status. Option parsing fills CommissionOptions
 * through setCommissionOption, and checkCommissionCommand then checks the whole line. A
 * CommissionRun keeps its working state in a private State that holds references to the options,
 * the Master and the Transport, and collects results and the worst status so far. Calls come in a
 * fixed order: beforeLine reads and checks the files and may end the run without the unit, start
 * dispatches to scan, save, diff, bench or apply, and finish reports what was done when the event
 * loop ends or is interrupted.
 */
#include "cli/commissioncli.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

#include "cli/cli.h"
#include "cli/console.h"
#include "cli/recordcli.h"
#include "commission/benchrun.h"
#include "commission/profile.h"
#include "commission/scan.h"
#include "commission/stationlist.h"
#include "commission/unitstate.h"
#include "files/logfile.h"
#include "master/outcometext.h"
#include "protocol/requests.h"
#include "protocol/traffic.h"
#include "qm560_version.h"

namespace qm560 {

namespace {

using namespace console;

// reg is an index into kRegisterNames, as it is into RegisterMap in valueText and jsonValue below.
QString name(int reg)
{
    return utf8(kRegisterNames[reg]);
}
// An absent word, such as a register missing from one side of a diff, gives empty text, so that
// column is left blank.
QString valueText(int reg, std::optional<std::uint16_t> word)
{
    return word ? utf8(registerText(RegisterMap[reg], *word)) : QString();
}
// registerText's output goes into the JSON as it stands, with no quoting added here; an absent
// word becomes the literal null.
std::string jsonValue(int reg, std::optional<std::uint16_t> word)
{
    return word ? registerText(RegisterMap[reg], *word) : std::string("null");
}

std::string outcomeKey(Outcome outcome)
{
    // Snake-case keys for the JSON lines, one for each Outcome. The return after the switch covers
    // a value outside the listed enumerators.
    switch (outcome) {
    case Outcome::Good:
        return "good";
    case Outcome::NoReply:
        return "no_reply";
    case Outcome::Incomplete:
        return "incomplete";
    case Outcome::Unsound:
        return "unsound";
    case Outcome::CrcError:
        return "crc_error";
    case Outcome::Exception:
        return "exception";
    case Outcome::OtherStation:
        return "other_station";
    case Outcome::WrongFunction:
        return "wrong_function";
    case Outcome::WrongLength:
        return "wrong_length";
    case Outcome::WrongEcho:
        return "wrong_echo";
    case Outcome::LineClosed:
        return "line_closed";
    case Outcome::EchoDiffers:
        return "echo_differs";
    }
    return "unsound";
}

std::string allowanceKey(AllowanceSource source)
{
    // Falls back to "default" for a value outside the listed sources, in the same way as
    // outcomeKey.
    switch (source) {
    case AllowanceSource::Learnt:
        return "learnt";
    case AllowanceSource::Default:
        return "default";
    case AllowanceSource::Gateway:
        return "gateway";
    case AllowanceSource::Given:
        return "given";
    }
    return "default";
}

std::string millisText(qint64 micros)
{
    // Microseconds to milliseconds with one decimal: 12345 gives "12.3" and 500 gives "0.5".
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.1f", double(micros) / 1000.0);
    return ms;
}

QString exceptionHex(int code)
{
    // Pads to two hex digits with zeros and upper-cases them: code 2 gives 0x02 and code 11 gives
    // 0x0B.
    return QStringLiteral("0x") + QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
}

// The allowance a rate was scanned with, and why.
QString allowanceText(const RateAllowance &a)
{
    // Given has no case body of its own; it breaks out to the last return, whose text names
    // --timeout. Learnt also prints the slowest reply's start in milliseconds, e.g. 4200 µs as
    // 4.2.
    switch (a.source) {
    case AllowanceSource::Learnt:
        return cliText(
                   QT_TRANSLATE_NOOP("qm560::Cli",
                                     "%1 波特：应答等待 %2 毫秒，由线路学得（最迟的应答在请求后 "
                                     "%3 毫秒开始）"))
            .arg(a.baudRate)
            .arg(a.ms)
            .arg(double(a.slowestStartMicros) / 1000.0, 0, 'f', 1);
    case AllowanceSource::Default:
        return cliText(QT_TRANSLATE_NOOP("qm560::Cli",
                                         "%1 波特：应答等待 %2 毫秒，默认值（站号 250 无应答）"))
            .arg(a.baudRate)
            .arg(a.ms);
    case AllowanceSource::Gateway:
        return cliText(QT_TRANSLATE_NOOP(
                           "qm560::Cli",
                           "%1 波特：应答等待 %2 毫秒，默认值（MODBUS TCP 网关自己回答每个请求）"))
            .arg(a.baudRate)
            .arg(a.ms);
    case AllowanceSource::Given:
        break;
    }
    return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1 波特：应答等待 %2 毫秒，由 --timeout 指定"))
        .arg(a.baudRate)
        .arg(a.ms);
}

// Why a file is not a parameter set, in one line naming the key.
QString refusalText(const QString &file, const SetRefusal &r)
{
    // Reason None leaves why empty, so the line is just the file name and a colon.
    QString why;
    switch (r.reason) {
    case SetRefusal::Reason::None:
        break;
    case SetRefusal::Reason::Unreadable:
        why = cliText(QT_TRANSLATE_NOOP("qm560::Cli", "无法读取：%1")).arg(r.detail);
        break;
    case SetRefusal::Reason::NotJson:
        why = cliText(QT_TRANSLATE_NOOP("qm560::Cli", "不是 JSON：%1")).arg(r.detail);
        break;
    case SetRefusal::Reason::NotAnObject:
        why = cliText(QT_TRANSLATE_NOOP("qm560::Cli", "不是 JSON 对象"));
        break;
    case SetRefusal::Reason::OtherFormat:
        why = cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1：不是 qm560-parameters 格式")).arg(r.key);
        break;
    case SetRefusal::Reason::NewerVersion:
        why = cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1：版本 %2 比本程序能读的更新"))
                  .arg(r.key, r.detail);
        break;
    case SetRefusal::Reason::DuplicateKey:
        why = cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1：这个键出现了不止一次")).arg(r.key);
        break;
    case SetRefusal::Reason::UnknownKey:
        why = cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1：未知的键")).arg(r.key);
        break;
    case SetRefusal::Reason::WrongType:
        why =
            cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1：类型有误，应为 %2")).arg(r.key, r.detail);
        break;
    case SetRefusal::Reason::Missing:
        why = cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1：缺少这个键")).arg(r.key);
        break;
    case SetRefusal::Reason::ValueRefused:
        // An out-of-range value is shown with its register's hint, looked up by the key's name
        // through registerOfName. Otherwise a Refusal code supplies the message, and with neither
        // the line just says the value is wrong.
        if (r.outOfRange) {
            why = cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1：值 %2 超出范围（%3）"))
                      .arg(r.key, r.detail,
                           translated(RegisterMap[registerOfName(r.key.toStdString())].hint,
                                      kRegisterMapContext));
        } else if (r.refusal != Refusal::None) {
            why = QStringLiteral("%1: %2").arg(
                r.key, translated(refusalMessage(r.refusal), kMessageContext));
        } else {
            why = cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1：值有误")).arg(r.key);
        }
        break;
    }
    return file + QStringLiteral(": ") + why;
}

QByteArray jsonString(const QString &text)
{
    // Escapes the text through a compact one-element array: a path a"b becomes ["a\"b"], and
    // dropping the first and last byte leaves "a\"b". The result is quoted and escaped, ready to
    // splice into the hand-built JSON lines.
    QByteArray a = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return a.mid(1, a.size() - 2);
}

QString nowText()
{
    // Timestamp for each report row appended by reportRows.
    return utf8(isoTimeText(timeStampNow()));
}

} // namespace

QString commissionHelpText()
{
    // The help block for scan and profile, passed through cliText so it follows the chosen
    // language.
    return cliText(QT_TRANSLATE_NOOP(
        "qm560::Cli",
        "扫描与参数组：\n"
        "  scan [--from N] [--to N] [--bauds 波特率,...|all] [--first]\n"
        "                           查找线路上的控制器（默认站号 1 到 249）\n"
        "  profile save 文件 [--with-corrections]\n"
        "                           把 --station 的参数存为参数组（校正值只在指明时）\n"
        "  profile diff 文件 [文件2]\n"
        "                           比较设备（或文件2）与文件；不同时退出状态为 3\n"
        "  profile apply 文件 [--stations 列表] [--dry-run] [--backup 文件] [--report 文件]\n"
        "                           先备份，再只写入不同的参数（波特率最后），读回并比较\n"
        "  profile bench 文件 [--station N] [--report 文件]\n"
        "                           逐台应用：等一台设备应答，应用并验证，等它取下、下一台接上，\n"
        "                           直到 Ctrl+C"));
}

bool isCommissionCommand(const QString &command)
{
    // The commands CommissionRun handles.
    return command == QLatin1String("scan") || command == QLatin1String("profile");
}

bool isCommissionValueOption(const QString &name)
{
    // Options that take a value, as opposed to the flags below; the list is built once on first
    // use.
    static const QStringList kNames{QStringLiteral("--from"),   QStringLiteral("--to"),
                                    QStringLiteral("--bauds"),  QStringLiteral("--stations"),
                                    QStringLiteral("--backup"), QStringLiteral("--report")};
    return kNames.contains(name);
}

bool isCommissionFlag(const QString &name)
{
    // Flags that take no value.
    return name == QLatin1String("--first") || name == QLatin1String("--dry-run") ||
           name == QLatin1String("--with-corrections");
}

QString setCommissionOption(CommissionOptions &o, const QString &name, const QString &value)
{
    // One error text, built before any check, is returned for every bad value of this option. The
    // name goes into given even when its value is then refused.
    const QString bad = cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1：值有误：%2")).arg(name, value);
    o.given << name;
    if (name == QLatin1String("--from") || name == QLatin1String("--to")) {
        // Both --from and --to allow 1 to 249. Their order is not checked here;
        // checkCommissionCommand does that once the whole line is known.
        const auto station = wholeNumber(value, 1, 249);
        if (!station)
            return bad;
        (name == QLatin1String("--from") ? o.from : o.to) = int(*station);
    } else if (name == QLatin1String("--bauds")) {
        // Each --bauds replaces any earlier list, so the last one given wins.
        o.baudRates.clear();
        if (value == QLatin1String("all")) {
            o.baudRates = Scanner::allRates();
            return {};
        }
        // Each comma-separated part must be a whole number in range and also one of kBaudRates.
        // Repeats are dropped and first order is kept: "9600,19200,9600" gives {9600, 19200}.
        for (const QString &part : value.split(QLatin1Char(','))) {
            const auto rate = wholeNumber(part, 1, 4'000'000);
            if (!rate ||
                std::find(kBaudRates.begin(), kBaudRates.end(), int(*rate)) == kBaudRates.end())
                return bad;
            if (std::find(o.baudRates.begin(), o.baudRates.end(), qint32(*rate)) ==
                o.baudRates.end())
                o.baudRates.push_back(qint32(*rate));
        }
    } else if (name == QLatin1String("--stations")) {
        // stationList parses the list; if it cannot, the value is refused.
        const auto stations = stationList(value);
        if (!stations)
            return bad;
        o.stations = *stations;
    } else if (name == QLatin1String("--backup")) {
        o.backup = value;
    } else if (name == QLatin1String("--report")) {
        o.report = value;
    } else if (name == QLatin1String("--first")) {
        // Flags are only set; the value argument is not used for them.
        o.first = true;
    } else if (name == QLatin1String("--dry-run")) {
        o.dryRun = true;
    } else if (name == QLatin1String("--with-corrections")) {
        o.withCorrections = true;
    }
    return {};
}

// First rejects options given for a command that does not take them, then checks argument counts.
// It returns the first error found, or empty text when the line is good. For a command other than
// scan and profile, only the misuse check applies.
QString checkCommissionCommand(const CliOptions &o)
{
    const CommissionOptions &c = o.commission;
    const auto onlyFor = [&c](const char *option, const char *command) -> QString {
        // Only an option that was actually given, and so is recorded in c.given, produces an
        // error.
        if (c.given.contains(QLatin1String(option)))
            return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1 只用于 %2"))
                .arg(QLatin1String(option), QLatin1String(command));
        return {};
    };
    const bool scan = o.command == QLatin1String("scan");
    const QString sub = o.arguments.value(0);
    const bool apply = o.command == QLatin1String("profile") && sub == QLatin1String("apply");
    const bool bench = o.command == QLatin1String("profile") && sub == QLatin1String("bench");
    QString error;
    for (const char *option : {"--from", "--to", "--bauds", "--first"}) {
        if (error.isEmpty() && !scan)
            error = onlyFor(option, "scan");
    }
    for (const char *option : {"--stations", "--dry-run", "--backup", "--report"}) {
        // --report is also allowed for profile bench; the other three belong to profile apply
        // alone.
        if (error.isEmpty() && !apply && !(bench && option == std::string_view("--report")))
            error = onlyFor(option, "profile apply");
    }
    if (error.isEmpty() && !(o.command == QLatin1String("profile") && sub == QLatin1String("save")))
        error = onlyFor("--with-corrections", "profile save");
    // Other commands stop here, with a misuse error or none.
    if (!isCommissionCommand(o.command) || !error.isEmpty())
        return error;
    const QString count =
        cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1：参数个数有误")).arg(o.command);
    // The defaults pass; only a given pair in reverse order is refused.
    if (scan && c.to < c.from)
        return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "--from 大于 --to"));
    if (scan)
        return o.arguments.isEmpty() ? QString() : count;
    // arguments[0] is the sub-command, so a size of 2 means the sub-command and one file. diff may
    // add a second file.
    if (sub == QLatin1String("save") || sub == QLatin1String("apply") ||
        sub == QLatin1String("bench"))
        return o.arguments.size() == 2 ? QString() : count;
    if (sub == QLatin1String("diff"))
        return o.arguments.size() == 2 || o.arguments.size() == 3 ? QString() : count;
    // profile with no sub-command is a count error; any other unknown word is reported as an
    // unknown command.
    if (sub.isEmpty())
        return count;
    return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "未知命令：%1"))
        .arg(o.command + QLatin1Char(' ') + sub);
}

// ---- The run ----

struct CommissionRun::State {
    // o and c are references, so the CliOptions given to CommissionRun must outlive it.
    explicit State(const CliOptions &options) : o(options), c(options.commission) {}

    const CliOptions &o;
    const CommissionOptions &c;
    // Set by start; null until then, so nothing before start may use them.
    Master *master = nullptr;
    Transport *line = nullptr;
    // Read by beforeLine from arguments[1], and from arguments[2] when diff compares two files.
    std::optional<ParameterSet> file;
    std::optional<ParameterSet> file2;

    // scan
    std::unique_ptr<Scanner> scanner;
    // Whether progress lines are being drawn on standard error, so clearProgress only erases a
    // line that was drawn.
    bool progressShown = false;

    // bench
    std::unique_ptr<BenchRun> bench;
    std::unique_ptr<QTimer> benchTimer;
    // Set by finish when a bench run ends, so applySummary prints its tally even for a single
    // station.
    bool benched = false;

    // apply
    std::unique_ptr<Applier> applier;
    // Stations to apply to, in order; nextStation is the index of the next one for applyNext.
    std::vector<int> stations;
    std::size_t nextStation = 0;
    // One result per unit, in the order done, counted by applySummary.
    std::vector<ApplyResult> applied;
    // Built from o, which is declared and so initialised before it.
    ApplyRecords records{o};
    // Report rows are gathered here and written to the file only once, by applySummary.
    QByteArray report;
    // The exit status to return. kExitNoReply outranks the rest, see applied1 and benchDone.
    int worst = kExitDone;

    // Ends the event loop; the status becomes the return value of QCoreApplication::exec.
    static void end(int status) { QCoreApplication::exit(status); }
    // The profile sub-command, empty when none was given.
    QString sub() const { return o.arguments.value(0); }

    void startScan();
    void progress(qint32 rate, int station, int found, qint64 msLeft);
    void clearProgress();
    void printStation(const StationResult &s);
    int scanSummary(const ScanResult &r);

    void save();
    void diffDevice();
    // station: the unit compared with the file (0 for two files).
    int printDiff(const ParameterSet &first, const ParameterSet &second, const QString &secondName,
                  int station = 0);

    void startBench();
    void benchDone(int unit, const ApplyResult &r);

    void applyNext();
    void applied1(const ApplyResult &r, bool goOn);
    void reportRows(const ApplyResult &r);
    int applySummary();
};

// d owns the State for the life of the run.
CommissionRun::CommissionRun(const CliOptions &options) : d(std::make_unique<State>(options)) {}
CommissionRun::~CommissionRun() = default;

bool CommissionRun::handles() const
{
    // True for scan and profile.
    return isCommissionCommand(d->o.command);
}

namespace {

// Whether two paths name one file (a link to it, another spelling of it).
bool sameFile(const QString &a, const QString &b)
{
    // Compares device and inode, so a link or another spelling of the same file matches. If either
    // path cannot be stat'ed, e.g. an output that does not exist yet, the paths count as
    // different.
    struct stat first {
    }, second{};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool exists(const QString &path)
{
    // lstat does not follow links, so even a link whose target is gone counts as existing and is
    // never written through.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// The backup of one station of several: the station before the file's suffix.
QString backupOf(const QString &backup, int station, bool several)
{
    // With one station, or no --backup, the path is used as given.
    if (backup.isEmpty() || !several)
        return backup;
    // "/tmp/b.json" for station 7 gives "/tmp/b-7.json", and "a.tar.gz" gives "./a.tar-7.gz",
    // since completeBaseName keeps every dot but the last.
    const QFileInfo info(backup);
    return info.path() + QLatin1Char('/') + info.completeBaseName() +
           QStringLiteral("-%1").arg(station) +
           (info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix());
}

} // namespace

// The files an apply writes, before anything is read from the unit: neither may be the file
// applied, a backup is never written over a file there, a report only over a regular file.
static QString outputRefusal(const CliOptions &o)
{
    const CommissionOptions &c = o.commission;
    const QString input = o.arguments.value(1);
    // The same default as start uses: --station alone when --stations is absent.
    const std::vector<int> stations = c.stations.empty() ? std::vector<int>{o.station} : c.stations;
    const bool several = stations.size() > 1;
    for (const QString &option : {QStringLiteral("--backup"), QStringLiteral("--report")}) {
        const QString path = option == QLatin1String("--backup") ? c.backup : c.report;
        if (path.isEmpty())
            continue;
        // Refused when the path names the input file, or, for a backup with several stations, when
        // any per-station name does.
        if (sameFile(path, input) || (several && option == QLatin1String("--backup") &&
                                      std::any_of(stations.begin(), stations.end(), [&](int s) {
                                          return sameFile(backupOf(path, s, true), input);
                                      })))
            return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1 %2：不能是要应用的文件"))
                .arg(option, path);
        // A report goes through refusalOf; it is not refused just for existing.
        if (option == QLatin1String("--report")) {
            if (const QString why = refusalOf(path); !why.isEmpty())
                return QStringLiteral("%1 %2: %3").arg(option, path, why);
            continue;
        }
        // Each station's backup name must be new, since a backup is never written over a file.
        for (const int station : stations) {
            const QString file = backupOf(path, station, several);
            if (exists(file))
                return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1 %2：文件已存在，不会覆盖"))
                    .arg(option, file);
        }
    }
    // A backup and a report naming the same file are refused as well.
    if (!c.backup.isEmpty() && !c.report.isEmpty() && sameFile(c.backup, c.report))
        return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1 %2：不能是要应用的文件"))
            .arg(QStringLiteral("--report"), c.report);
    return {};
}

// Returns an exit status when the run ends here, before the line is used, and nullopt when start
// should follow once the line is open. scan returns nullopt at once.
std::optional<int> CommissionRun::beforeLine()
{
    if (d->o.command != QLatin1String("profile"))
        return std::nullopt;
    // save checks its output file before anything is read from the unit.
    if (d->sub() == QLatin1String("save")) {
        if (const QString why = refusalOf(d->o.arguments[1]); !why.isEmpty()) {
            err(d->o.arguments[1] + QStringLiteral(": ") + why);
            return kExitUsage;
        }
        return std::nullopt;
    }
    // diff, apply and bench prepare the records first; any status this returns ends the run.
    if (const auto status = d->records.prepare())
        return status;
    // Reads each file argument in turn; the first refusal ends the run with kExitUsage.
    for (int k = 1; k < d->o.arguments.size(); ++k) {
        const SetOrRefusal read = readParameterSet(d->o.arguments[k]);
        if (!read.ok()) {
            err(refusalText(d->o.arguments[k], read.refusal));
            return kExitUsage;
        }
        (k == 1 ? d->file : d->file2) = read.set;
    }
    // Two files are compared without the unit, giving kExitDone or kExitMismatch.
    if (d->file2)
        return d->printDiff(*d->file, *d->file2, d->o.arguments[2]);
    if (d->sub() == QLatin1String("apply")) {
        if (const QString why = outputRefusal(d->o); !why.isEmpty()) {
            err(why);
            return kExitUsage;
        }
    }
    return std::nullopt;
}

// checkCommissionCommand has already limited the sub-commands, so the final else runs profile
// apply.
void CommissionRun::start(Master &master, Transport &line)
{
    d->master = &master;
    d->line = &line;
    if (d->o.command == QLatin1String("scan"))
        d->startScan();
    else if (d->sub() == QLatin1String("save"))
        d->save();
    else if (d->sub() == QLatin1String("diff"))
        d->diffDevice();
    else if (d->sub() == QLatin1String("bench"))
        d->startBench();
    else {
        // Same default as outputRefusal, so the backups checked there are the ones written.
        d->stations = d->c.stations.empty() ? std::vector<int>{d->o.station} : d->c.stations;
        // Records are attached before the first station is started.
        d->records.attach(master);
        d->applyNext();
    }
}

// Called with the loop's exit status. Statuses of 128 or more are treated as an interruption, and
// the partial scan or apply result is still printed.
int CommissionRun::finish(int status)
{
    // The scan and the apply end here, while the exchange they run on is still there.
    const std::unique_ptr<Scanner> scanner = std::move(d->scanner);
    const std::unique_ptr<Applier> applier = std::move(d->applier);
    d->benchTimer.reset();
    // A bench run always ends in its summary, whatever the status.
    if (const std::unique_ptr<BenchRun> bench = std::move(d->bench)) {
        // Ctrl+C is how a bench run ends: the units done are told and reported.
        if (bench->stepping() && bench->unitPresent())
            err(cliText(QT_TRANSLATE_NOOP("qm560::Cli", "已中断：正在应用的一台未完成")));
        d->benched = true;
        return d->applySummary();
    }
    // A normal end passes its status through: scanSummary or applySummary has already printed and
    // set it.
    if (status < 128)
        return status;
    // Interrupted: what was found or done is still told.
    if (scanner) {
        d->clearProgress();
        // Marked stopped so scanSummary counts the stations not reached as skipped.
        ScanResult r = scanner->result();
        r.stopped = true;
        return d->scanSummary(r);
    }
    if (applier) {
        err(cliText(QT_TRANSLATE_NOOP("qm560::Cli", "已中断")));
        // The unit being written to: what was written, and the register in flight.
        if (applier->running())
            d->applied1(applier->interrupted(), false);
        // An interrupted apply never exits better than kExitNoReply.
        d->worst = kExitNoReply;
        return d->applySummary();
    }
    return status;
}

// ---- scan ----

void CommissionRun::State::startScan()
{
    // Each scan gets its own Scanner on the shared Master and line; finish takes it back.
    scanner = std::make_unique<Scanner>(*master, *line);
    ScanSettings settings;
    settings.from = c.from;
    settings.to = c.to;
    settings.baudRates = c.baudRates;
    settings.first = c.first;
    // The scan's own allowance unless --timeout names one.
    settings.turnaroundMs = o.timeoutGiven ? o.timeoutMs : 0;
    // Not between the lines of -v, which go to standard error too.
    progressShown = ::isatty(STDERR_FILENO) == 1 && !o.verbose;
    if (progressShown) {
        // The scanner is the context object of each connection, so the lambdas are disconnected
        // when the scanner is destroyed.
        QObject::connect(scanner.get(), &Scanner::progress, scanner.get(),
                         [this](qint32 rate, int station, int found, qint64 msLeft) {
                             progress(rate, station, found, msLeft);
                         });
    }
    QObject::connect(scanner.get(), &Scanner::stationDone, scanner.get(),
                     [this](const StationResult &s) { printStation(s); });
    // On the scan's end: erase the progress line, print the summary and end the loop with its
    // status.
    QObject::connect(scanner.get(), &Scanner::finished, scanner.get(), [this](const ScanResult &r) {
        clearProgress();
        end(scanSummary(r));
    });
    scanner->start(settings);
}

void CommissionRun::State::progress(qint32 rate, int station, int found, qint64 msLeft)
{
    QString line = cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1 波特  站号 %2  已找到 %3"))
                       .arg(rate)
                       .arg(station)
                       .arg(found);
    // A negative msLeft is unknown and shows no time left. Otherwise it rounds up: 1500 ms shows 2
    // s and 1 ms shows 1 s.
    if (msLeft >= 0)
        line += QStringLiteral("  ") +
                cliText(QT_TRANSLATE_NOOP("qm560::Cli", "剩余 %1 秒")).arg((msLeft + 999) / 1000);
    // \r returns to the start of the line and ESC[K clears to its end, so each update overwrites
    // the last.
    std::fputs((QStringLiteral("\r\033[K") + line).toUtf8().constData(), stderr);
    std::fflush(stderr);
}

void CommissionRun::State::clearProgress()
{
    if (!progressShown)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

void CommissionRun::State::printStation(const StationResult &s)
{
    // Only units that answered are printed as they are found; silent and skipped stations are only
    // counted in scanSummary.
    if (s.verdict != StationVerdict::Found && s.verdict != StationVerdict::SomethingThere)
        return;
    // The progress line is erased first so the result does not share it.
    clearProgress();
    if (o.json) {
        std::string json = "{\"station\": " + std::to_string(s.station) +
                           ", \"baud\": " + std::to_string(s.baudRate);
        if (s.verdict == StationVerdict::Found) {
            char ms[32];
            std::snprintf(ms, sizeof ms, "%.1f", double(s.responseMicros) / 1000.0);
            json +=
                ", \"verdict\": \"found\", \"response_ms\": " + std::string(ms) + ", \"values\": {";
            // The values keyed by register name, then the raw words in the same order.
            for (int r = 0; r < kRegisterCount; ++r)
                json += (r ? ", \"" : "\"") + std::string(kRegisterNames[r]) +
                        "\": " + registerText(RegisterMap[r], s.words[r]);
            json += "}, \"words\": [";
            for (int r = 0; r < kRegisterCount; ++r)
                json += (r ? ", " : "") + std::to_string(s.words[r]);
            json += "]}";
            // Inserted before the final brace, so the tail "]}" becomes "], "asked_again": true}".
            if (s.askedAgain)
                json.insert(json.size() - 1, ", \"asked_again\": true");
        } else {
            json += ", \"verdict\": \"something_there\", \"reason\": \"" +
                    outcomeKey(s.exchange.outcome) + "\"";
            // The exception field appears only for a non-zero code.
            if (s.exceptionCode)
                json += ", \"exception\": " + std::to_string(s.exceptionCode);
            json += std::string(s.askedAgain ? ", \"asked_again\": true" : "") + "}";
        }
        out(QString::fromStdString(json));
        return;
    }
    const QString head = cliText(QT_TRANSLATE_NOOP("qm560::Cli", "站号 %1（%2 波特）："))
                             .arg(s.station)
                             .arg(s.baudRate);
    if (s.verdict == StationVerdict::Found) {
        // The index of the last register; the text line shows registers 0 and 1, the last
        // register, and the reply time.
        const int baudReg = int(kRegisterCount) - 1;
        out(head + captionOf(0) + QLatin1Char(' ') + valueWithUnit(0, s.words[0]) +
            QStringLiteral("  ") + captionOf(1) + QLatin1Char(' ') + valueWithUnit(1, s.words[1]) +
            QStringLiteral("  ") + captionOf(baudReg) + QLatin1Char(' ') +
            valueWithUnit(baudReg, s.words[baudReg]) + QStringLiteral("  ") +
            cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1 毫秒"))
                .arg(double(s.responseMicros) / 1000.0, 0, 'f', 1));
    } else {
        out(head + cliText(QT_TRANSLATE_NOOP("qm560::Cli", "有设备，但应答无法识别：%1"))
                       .arg(outcomeText(s.exchange)));
    }
}

int CommissionRun::State::scanSummary(const ScanResult &r)
{
    int found = 0, something = 0, silent = 0, skipped = 0;
    // Keyed and so ordered by exception code.
    std::map<int, int> gatewaySilent; // stations silent by a gateway's exception, by its code
    for (const StationResult &s : r.stations) {
        found += s.verdict == StationVerdict::Found;
        something += s.verdict == StationVerdict::SomethingThere;
        silent += s.verdict == StationVerdict::Silent;
        skipped += s.verdict == StationVerdict::Skipped;
        // Silent stations that carried an exception code are also tallied by that code.
        if (s.verdict == StationVerdict::Silent && s.exceptionCode)
            ++gatewaySilent[s.exceptionCode];
    }
    if (r.stopped) {
        // An interrupted scan never reached the rest.
        const int rates = c.baudRates.empty() ? 1 : int(c.baudRates.size());
        // With no --bauds there is one rate. From 1 to 249 with 3 found, none unrecognised and 96
        // silent gives 249 − 99 = 150 skipped, held at 0 or more.
        skipped = std::max(0, rates * (c.to - c.from + 1) - found - something - silent);
    }
    if (o.json) {
        std::string json = "{\"summary\": {\"found\": " + std::to_string(found) +
                           ", \"something_there\": " + std::to_string(something) +
                           ", \"silent\": " + std::to_string(silent) +
                           ", \"skipped\": " + std::to_string(skipped) +
                           ", \"stopped\": " + (r.stopped ? "true" : "false") +
                           ", \"elapsed_ms\": " + std::to_string(r.elapsedMs) +
                           ", \"address_read\": [";
        bool any = false;
        for (const AddressProbe &p : r.probes) {
            json +=
                std::string(any ? ", " : "") + "{\"baud\": " + std::to_string(p.baudRate) +
                ", \"station\": " + (p.station ? std::to_string(*p.station) : std::string("null")) +
                ", \"collided\": " + (p.collided ? "true" : "false") +
                (p.exceptionCode ? ", \"exception\": " + std::to_string(p.exceptionCode)
                                 : std::string()) +
                "}";
            any = true;
        }
        json += "], \"allowances\": [";
        any = false;
        for (const RateAllowance &a : r.allowances) {
            json += std::string(any ? ", " : "") + "{\"baud\": " + std::to_string(a.baudRate) +
                    ", \"allowance_ms\": " + std::to_string(a.ms) + ", \"source\": \"" +
                    allowanceKey(a.source) + "\", \"slowest_start_ms\": " +
                    (a.slowestStartMicros < 0 ? std::string("null")
                                              : millisText(a.slowestStartMicros)) +
                    ", \"asked_again\": " + std::to_string(a.askedAgain) + "}";
            any = true;
        }
        json += "], \"gateway_silent\": [";
        any = false;
        for (const auto &[code, count] : gatewaySilent) {
            json += std::string(any ? ", " : "") + "{\"exception\": " + std::to_string(code) +
                    ", \"stations\": " + std::to_string(count) + "}";
            any = true;
        }
        out(QString::fromStdString(json + "]}}"));
    } else {
        for (const AddressProbe &p : r.probes) {
            if (p.collided)
                out(cliText(
                        QT_TRANSLATE_NOOP("qm560::Cli",
                                          "站号 250（%1 波特）：应答相互冲突，线路上有多台控制器"))
                        .arg(p.baudRate));
            else if (p.station)
                out(cliText(QT_TRANSLATE_NOOP("qm560::Cli", "站号 250（%1 波特）：由站号 %2 应答"))
                        .arg(p.baudRate)
                        .arg(*p.station));
            else if (p.exceptionCode)
                out(cliText(QT_TRANSLATE_NOOP("qm560::Cli", "站号 250（%1 波特）：异常应答 %2"))
                        .arg(p.baudRate)
                        .arg(exceptionHex(p.exceptionCode)));
        }
        for (const RateAllowance &a : r.allowances) {
            out(allowanceText(a));
            if (a.askedAgain)
                out(cliText(QT_TRANSLATE_NOOP(
                                "qm560::Cli",
                                "%1 波特：收到意外的字节，%2 个站号以默认等待时间重新询问"))
                        .arg(a.baudRate)
                        .arg(a.askedAgain));
        }
        for (const auto &[code, count] : gatewaySilent)
            out(cliText(
                    QT_TRANSLATE_NOOP("qm560::Cli",
                                      "%1 个站号由网关以异常 %2 应答（无设备应答），计为无应答"))
                    .arg(count)
                    .arg(exceptionHex(code)));
        out(cliText(QT_TRANSLATE_NOOP(
                        "qm560::Cli",
                        "找到 %1 台，无法识别 %2 台，无应答 %3 台，未扫描 %4 台，用时 %5 秒"))
                .arg(found)
                .arg(something)
                .arg(silent)
                .arg(skipped)
                .arg(double(r.elapsedMs) / 1000.0, 0, 'f', 1));
        if (r.stopped)
            out(cliText(QT_TRANSLATE_NOOP("qm560::Cli", "扫描已中断")));
    }
    if (r.lineLost)
        err(cliText(QT_TRANSLATE_NOOP("qm560::Cli", "串口已断开")));
    // Only a found unit gives kExitDone; unrecognised answers alone give kExitNoReply.
    return found > 0 ? kExitDone : kExitNoReply;
}

// ---- profile save and diff ----

void CommissionRun::State::save()
{
    const QString path = o.arguments[1];
    // The read runs asynchronously; the callback writes the file and ends the loop itself.
    readRegisters(*master, std::uint8_t(o.station), [this, path](const ReadResult &read) {
        if (read.status != Status::Done) {
            err(outcomeText(read.exchange));
            return end(kExitNoReply);
        }
        ParameterSet set = ParameterSet::fromRegisters(read.words);
        // The corrections are the unit's own calibration: not given to others unless asked.
        if (!c.withCorrections)
            set = withoutCorrections(set);
        // The set's time is the read's UTC milliseconds, kept with the offset the read recorded.
        set.saved = QDateTime::fromMSecsSinceEpoch(read.time.utcMs, Qt::OffsetFromUTC,
                                                   read.time.offsetSeconds);
        set.station = o.station;
        set.tool = QStringLiteral("qm560-cli " QM560_VERSION);
        QString error;
        // A file that cannot be saved also exits kExitNoReply.
        if (!saveParameterSet(path, set, &error)) {
            err(path + QStringLiteral(": ") + error);
            return end(kExitNoReply);
        }
        if (o.json)
            out(QStringLiteral("{\"station\": %1, \"saved\": %2}")
                    .arg(o.station)
                    .arg(QString::fromUtf8(jsonString(path))));
        else
            out(cliText(QT_TRANSLATE_NOOP("qm560::Cli", "已保存：%1")).arg(path));
        end(kExitDone);
    });
}

void CommissionRun::State::diffDevice()
{
    // The file read in beforeLine comes first and the unit's registers second.
    readRegisters(*master, std::uint8_t(o.station), [this](const ReadResult &read) {
        if (read.status != Status::Done) {
            err(outcomeText(read.exchange));
            return end(kExitNoReply);
        }
        end(printDiff(*file, ParameterSet::fromRegisters(read.words),
                      cliText(QT_TRANSLATE_NOOP("qm560::Cli", "站号 %1")).arg(o.station),
                      o.station));
    });
}

int CommissionRun::State::printDiff(const ParameterSet &first, const ParameterSet &second,
                                    const QString &secondName, int station)
{
    // Rows come from diffSets; kindText and kindKey give each row kind its text and JSON forms.
    const std::vector<DiffRow> rows = diffSets(first, second);
    const auto kindText = [](DiffRow::Kind kind) {
        switch (kind) {
        case DiffRow::Kind::Same:
            return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "相同"));
        case DiffRow::Kind::Different:
            return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "不同"));
        case DiffRow::Kind::NotInFirst:
            return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "不在文件中"));
        case DiffRow::Kind::NotInSecond:
            return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "不在另一方中"));
        }
        return QString();
    };
    const auto kindKey = [](DiffRow::Kind kind) -> std::string {
        switch (kind) {
        case DiffRow::Kind::Same:
            return "same";
        case DiffRow::Kind::Different:
            return "different";
        case DiffRow::Kind::NotInFirst:
            return "not_in_file";
        case DiffRow::Kind::NotInSecond:
            return "not_in_other";
        }
        return {};
    };
    // The header is printed only as text. Negative widths pad on the right, so the columns line up
    // left.
    if (!o.json)
        out(QStringLiteral("%1  %2  %3")
                .arg(cliText(QT_TRANSLATE_NOOP("qm560::Cli", "参数")), -24)
                .arg(o.arguments[1], -12)
                .arg(secondName));
    for (const DiffRow &row : rows) {
        if (o.json) {
            out(QString::fromStdString(
                "{\"station\": " + (station ? std::to_string(station) : "null") + ", \"name\": \"" +
                std::string(kRegisterNames[row.reg]) + "\", \"file\": " +
                jsonValue(row.reg, row.first) + ", \"other\": " + jsonValue(row.reg, row.second) +
                ", \"result\": \"" + kindKey(row.kind) + "\"}"));
        } else {
            out(QStringLiteral("%1  %2  %3  %4")
                    .arg(name(row.reg), -24)
                    .arg(valueText(row.reg, row.first), -12)
                    .arg(valueText(row.reg, row.second), -12)
                    .arg(kindText(row.kind)));
        }
    }
    // Any difference gives kExitMismatch, the status 3 named in the help.
    return sameSets(rows) ? kExitDone : kExitMismatch;
}

// ---- profile bench ----

void CommissionRun::State::startBench()
{
    // A copy is made so the tool name can be set without changing the loaded file.
    ParameterSet set = *file;
    set.tool = QStringLiteral("qm560-cli " QM560_VERSION);
    bench = std::make_unique<BenchRun>(std::uint8_t(o.station), set);
    QObject::connect(bench.get(), &BenchRun::unitDone, bench.get(),
                     [this](int unit, const ApplyResult &r) { benchDone(unit, r); });
    // Each unit removed is announced as the bench waits for the next.
    QObject::connect(bench.get(), &BenchRun::unitGone, bench.get(), [this](int unit) {
        if (o.json)
            out(QStringLiteral("{\"unit\": %1, \"gone\": true}").arg(unit));
        else
            out(cliText(QT_TRANSLATE_NOOP("qm560::Cli", "第 %1 台已取下，等待下一台……")).arg(unit));
    });
    if (!o.json)
        out(cliText(QT_TRANSLATE_NOOP("qm560::Cli", "等待站号 %1 的第 1 台……（Ctrl+C 结束）"))
                .arg(o.station));
    // Every 1000 ms the bench is stepped unless a step is still running. step() is also called
    // once at once, so the first unit is not kept waiting a second.
    benchTimer = std::make_unique<QTimer>();
    benchTimer->setInterval(1000);
    const auto step = [this] {
        if (bench && !bench->stepping())
            bench->step(*master, *line, {});
    };
    QObject::connect(benchTimer.get(), &QTimer::timeout, benchTimer.get(), step);
    benchTimer->start();
    step();
}

void CommissionRun::State::benchDone(int unit, const ApplyResult &r)
{
    // Kept for the summary and the report; the text line ends with a terminal bell.
    applied.push_back(r);
    reportRows(r);
    const char *result = r.status == Status::Done       ? "done"
                         : r.status == Status::Mismatch ? "mismatch"
                                                        : "failed";
    if (o.json) {
        out(QStringLiteral("{\"unit\": %1, \"station\": %2, \"result\": \"%3\", "
                           "\"written\": %4, \"backup\": %5}")
                .arg(unit)
                .arg(r.station)
                .arg(QLatin1String(result))
                .arg(r.written.size())
                .arg(r.backupPath.isEmpty() ? QStringLiteral("null")
                                            : QString::fromUtf8(jsonString(r.backupPath))));
    } else {
        QString text = cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1 第 %2 台 站号 %3："))
                           .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")))
                           .arg(unit)
                           .arg(r.station);
        text +=
            r.status == Status::Done
                ? cliText(QT_TRANSLATE_NOOP("qm560::Cli", "完成，写入 %1 项")).arg(r.written.size())
            : r.status == Status::Mismatch
                ? cliText(QT_TRANSLATE_NOOP("qm560::Cli", "已写入，读回与文件不同"))
                : cliText(QT_TRANSLATE_NOOP("qm560::Cli", "失败：%1"))
                      .arg(r.backupError.isEmpty() ? outcomeText(r.failure) : r.backupError);
        if (!r.backupPath.isEmpty())
            text += cliText(QT_TRANSLATE_NOOP("qm560::Cli", "，备份 %1")).arg(r.backupPath);
        out(text);
        // The bell, for the installer at the bench; not into a file or a pipe.
        if (::isatty(STDOUT_FILENO) == 1) {
            std::fputs("\a", stdout);
            std::fflush(stdout);
        }
    }
    // Failed maps to kExitNoReply, Mismatch to kExitMismatch, anything else to kExitDone.
    const int status = r.status == Status::Failed     ? kExitNoReply
                       : r.status == Status::Mismatch ? kExitMismatch
                                                      : kExitDone;
    // kExitNoReply (1) is numerically below kExitMismatch (3), so a plain max would lose it. A
    // worst of 3 followed by a failure gives 1.
    worst = status == kExitNoReply || worst == kExitNoReply ? int(kExitNoReply)
                                                            : std::max(worst, status);
}

// ---- profile apply ----

void CommissionRun::State::applyNext()
{
    // Once every station is done, the summary's status ends the loop.
    if (nextStation >= stations.size())
        return end(applySummary());
    const int station = stations[nextStation++];
    // Assigning the new Applier destroys the previous one; that is why applied1 defers this call
    // to the event loop.
    applier = std::make_unique<Applier>(*master, *line);
    // Measuring is on when the records are recording.
    applier->setMeasuring(records.recording());
    QObject::connect(applier.get(), &Applier::backedUp, applier.get(),
                     [this, station](const QString &path) {
                         if (!o.json)
                             out(cliText(QT_TRANSLATE_NOOP("qm560::Cli", "站号 %1：备份 %2"))
                                     .arg(station)
                                     .arg(path));
                     });
    QObject::connect(applier.get(), &Applier::finished, applier.get(),
                     [this](const ApplyResult &r) { applied1(r, true); });
    // One backup a station: the station before the file's suffix.
    const QString backup = backupOf(c.backup, station, stations.size() > 1);
    ParameterSet set = *file;
    set.tool = QStringLiteral("qm560-cli " QM560_VERSION);
    // A dry run only plans the writes.
    applier->start(std::uint8_t(station), set, c.dryRun, backup);
}

void CommissionRun::State::applied1(const ApplyResult &r, bool goOn)
{
    // Every station's result goes into the tally and the report before it is printed.
    applied.push_back(r);
    reportRows(r);
    const QString head = cliText(QT_TRANSLATE_NOOP("qm560::Cli", "站号 %1：")).arg(r.station);
    QStringList written;
    for (const int reg : r.written)
        written << name(reg);
    // Not written, or not known to be: no reply as far as the installer is concerned.
    int status = r.status == Status::Failed || !r.notWritten.empty() || !r.unconfirmed.empty()
                     ? kExitNoReply
                 : r.status == Status::Failed   ? kExitNoReply
                 : r.status == Status::Mismatch ? kExitMismatch
                                                : kExitDone;
    // e.g. a Mismatch with one register sent but unconfirmed still makes status kExitNoReply.
    if (o.json) {
        // A JSON array of register names, e.g. ["a", "b"], or [] when empty.
        const auto names = [](const std::vector<int> &regs) {
            std::string list = "[";
            for (std::size_t k = 0; k < regs.size(); ++k)
                list += (k ? ", \"" : "\"") + std::string(kRegisterNames[regs[k]]) + "\"";
            return list + "]";
        };
        const char *result = r.status == Status::Done       ? "done"
                             : r.status == Status::Mismatch ? "mismatch"
                                                            : "failed";
        std::string json =
            "{\"station\": " + std::to_string(r.station) + ", \"result\": \"" + result +
            "\", \"dry_run\": " + (r.dryRun ? "true" : "false") + ", \"backup\": " +
            (r.backupPath.isEmpty() ? std::string("null")
                                    : jsonString(r.backupPath).toStdString()) +
            ", \"planned\": " + names(r.planned) + ", \"written\": " + names(r.written) +
            ", \"mismatched\": " + names(r.mismatched) +
            ", \"not_written\": " + names(r.notWritten) +
            ", \"sent_unconfirmed\": " + names(r.unconfirmed) + ", \"answers_at\": " +
            (r.answersAt ? std::to_string(r.answersAt) : std::string("null"));
        // Only failures carry a reason: a failed backup first, then a stop, then the exchange's
        // outcome key.
        if (r.status == Status::Failed)
            json += ", \"reason\": \"" +
                    (!r.backupError.isEmpty() ? std::string("backup_failed")
                     : r.stopped              ? std::string("stopped")
                                              : outcomeKey(r.failure.outcome)) +
                    "\"";
        out(QString::fromStdString(json + "}"));
    } else if (r.status == Status::Failed) {
        // Three cases: the backup failed, or the unit was never read (before is empty), and either
        // way nothing was written; otherwise the write broke off partway.
        if (!r.backupError.isEmpty())
            err(head + cliText(QT_TRANSLATE_NOOP("qm560::Cli", "无法保存备份，未写入任何参数：%1"))
                           .arg(r.backupError));
        else if (!r.before)
            err(head +
                (r.stopped ? cliText(QT_TRANSLATE_NOOP("qm560::Cli", "已停止"))
                           : outcomeText(r.failure)) +
                QStringLiteral("; ") + cliText(QT_TRANSLATE_NOOP("qm560::Cli", "未写入任何参数")));
        else {
            // Names joined by commas, or "-" for none.
            const auto list = [](const std::vector<int> &regs) {
                QStringList names;
                for (const int reg : regs)
                    names << name(reg);
                return names.isEmpty() ? QStringLiteral("-") : names.join(QLatin1Char(','));
            };
            // What was not written, or not confirmed, beside what was.
            QString done = list(r.written);
            if (!r.notWritten.empty())
                done += QStringLiteral("; ") +
                        translated(statusText(Status::NotWritten), kOutcomeContext) +
                        QStringLiteral(": ") + list(r.notWritten);
            if (!r.unconfirmed.empty())
                done += QStringLiteral("; ") +
                        translated(statusText(Status::Unconfirmed), kOutcomeContext) +
                        QStringLiteral(": ") + list(r.unconfirmed);
            const QString line =
                head +
                (r.stopped
                     ? cliText(QT_TRANSLATE_NOOP("qm560::Cli", "已停止；已写入：%1；备份：%2"))
                           .arg(done, r.backupPath)
                     : cliText(QT_TRANSLATE_NOOP("qm560::Cli",
                                                 "设备中途停止应答（%1）；已写入：%2；备份：%3"))
                           .arg(outcomeText(r.failure), done, r.backupPath));
            err(line);
        }
    } else if (r.dryRun) {
        // Each planned register is shown with its value on the unit and its value in the file.
        for (const int reg : r.planned)
            out(head + QStringLiteral("%1 %2 -> %3")
                           .arg(name(reg), valueText(reg, r.before->word(reg)),
                                valueText(reg, file->word(reg))));
        out(head + cliText(QT_TRANSLATE_NOOP("qm560::Cli", "将写入 %1 个参数（试运行，未写入）"))
                       .arg(r.planned.size()));
    } else {
        if (r.status == Status::Mismatch) {
            // readBack starts at the first parameter register, hence the offset kFirstParameter.
            for (const int reg : r.mismatched)
                out(head + cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1：文件 %2，读回 %3"))
                               .arg(name(reg), valueText(reg, file->word(reg)),
                                    valueText(reg, r.readBack[reg - kFirstParameter])));
        }
        QString line =
            head +
            (r.status == Status::Done
                 ? cliText(QT_TRANSLATE_NOOP("qm560::Cli", "已写入 %1 个参数，读回与文件一致"))
                 : cliText(QT_TRANSLATE_NOOP("qm560::Cli", "已写入 %1 个参数，读回与文件不同")))
                .arg(r.written.size());
        // When the baud rate was changed, the rate the unit now answers at is added.
        if (r.newRate)
            line += QStringLiteral("; ") +
                    cliText(QT_TRANSLATE_NOOP("qm560::Cli", "设备在 %1 波特应答")).arg(r.answersAt);
        out(line);
    }
    // A unit that stopped answering outweighs one that reads back otherwise.
    worst = status == kExitNoReply || worst == kExitNoReply ? int(kExitNoReply)
                                                            : std::max(worst, status);
    // The next station from the event loop: this one's applier is still telling its end.
    if (goOn)
        QTimer::singleShot(0, [this, r] { records.unitDone(r, *file, [this] { applyNext(); }); });
}

// Rows are added only when --report was given.
void CommissionRun::State::reportRows(const ApplyResult &r)
{
    if (!c.report.isEmpty())
        report += qm560::reportRows(r, *file, nowText());
}

// Runs at the end of apply and bench, and also from finish after an interruption, so the report is
// written even then.
int CommissionRun::State::applySummary()
{
    // Raises worst to at least kExitNoReply when the records did not complete; by max, a worst of
    // kExitMismatch stays 3.
    if (!records.runDone())
        worst = std::max(worst, int(kExitNoReply));
    if (!c.report.isEmpty()) {
        QString error;
        // The header and all rows are written in one go.
        if (!saveWhole(c.report, QByteArray(kReportHeader) + report, &error)) {
            err(c.report + QStringLiteral(": ") + error);
            worst = std::max(worst, int(kExitNoReply));
        }
    }
    // The tally is printed only for several stations or a bench run; a single apply's own line
    // already says it.
    if (stations.size() > 1 || benched) {
        int done = 0, differ = 0, failed = 0;
        for (const ApplyResult &r : applied) {
            done += r.status == Status::Done;
            differ += r.status == Status::Mismatch;
            failed += r.status == Status::Failed;
        }
        if (o.json)
            out(QStringLiteral("{\"summary\": {\"units\": %1, \"done\": %2, \"mismatch\": %3, "
                               "\"failed\": %4}}")
                    .arg(applied.size())
                    .arg(done)
                    .arg(differ)
                    .arg(failed));
        else
            out(cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1 台：一致 %2，不同 %3，失败 %4"))
                    .arg(applied.size())
                    .arg(done)
                    .arg(differ)
                    .arg(failed));
    }
    return worst;
}

} // namespace qm560
