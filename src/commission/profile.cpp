/*
 * Reads, checks, writes and compares a unit's parameter sets as JSON files, and applies a set to a
 * unit over the bus. A file is parsed through duplicateKey, then the format and version keys, then
 * each parameter through encodeParameter and the row's hint limits, so it is accepted only as
 * typed input would be; parameterSetJson writes the matching text. Applier runs one job as a chain
 * of callbacks: start reads every register, backup saves them and plans the registers that differ,
 * writeNext and written send them one at a time (with readBack when an echo is missing), verify
 * reads back, and end reports. The callbacks share m_inFlight, m_stopping and m_result, and each
 * holds the Applier through a QPointer so that answers arriving after its destruction are dropped.
 */
#include "commission/profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "monitor/logfile.h"

#include "protocol/requests.h"
#include "protocol/traffic.h"

namespace qm560 {

namespace {

using Reason = SetRefusal::Reason;

// The register of the baud rate, by the map.
constexpr int baudRegister()
{
    // Runs at compile time: the register of the row whose check is BaudRate is the baud register.
    for (const RegisterRow &row : RegisterMap) {
        if (row.check == WriteCheck::BaudRate)
            return row.reg;
    }
    // -1 when no row has that check, so kBaudRegister then never equals m_inFlight, which is 0 or
    // a parameter register.
    return -1;
}
constexpr int kBaudRegister = baudRegister();

// The set stays default; only the refusal fields say why, and callers add outOfRange or the
// encoder's refusal after it.
SetOrRefusal refused(Reason reason, const QString &key, const QString &detail = {})
{
    SetOrRefusal r;
    r.refusal.reason = reason;
    r.refusal.key = key;
    r.refusal.detail = detail;
    return r;
}

// JSON numbers arrive as doubles. A whole number is finite, has no fraction and stays under 1e15
// in size, so a later cast to int or qint64 keeps it exact: 3.0 passes, while 3.5 and 1e20 do not.
bool isWholeNumber(const QJsonValue &v)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    return std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 1e15;
}

QByteArray jsonString(const QString &text)
{
    // QJsonDocument escapes it; the brackets of the array around it are cut off.
    QByteArray a = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // For the text ab the array is ["ab"], and mid(1, size - 2) leaves "ab" with its quotes and
    // escapes.
    return a.mid(1, a.size() - 2);
}

QString tooLargeText()
{
    // The limit shown in KiB: 64 * 1024 bytes gives 64.
    return QCoreApplication::translate("qm560::ParameterSet", "文件大于 %1 KiB，不是参数组")
        .arg(kParameterSetMaxBytes / 1024);
}

QString notRegularText(mode_t mode)
{
    // Device kinds are tested before FIFO and directory; any other non-regular kind gets the
    // general text.
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QCoreApplication::translate("qm560::LogFile", "这是一个设备，不是普通文件");
    if (S_ISFIFO(mode))
        return QCoreApplication::translate("qm560::LogFile", "这是一个管道 (FIFO)，不是普通文件");
    if (S_ISDIR(mode))
        return QCoreApplication::translate("qm560::LogFile", "这是一个文件夹");
    return QCoreApplication::translate("qm560::LogFile", "这不是普通文件");
}

// The first key found twice in one object of a sound JSON text, or nothing. (QJsonObject
// keeps one of them and says nothing.)
std::optional<QString> duplicateKey(const QByteArray &json)
{
    // One open bracket: whether it is an object, whether the next string in it would be a key, and
    // the keys it has had so far.
    struct Level {
        bool object;
        bool expectingKey;
        QSet<QString> keys;
    };
    std::vector<Level> levels;
    // A flat scan of text that has already parsed. Strings are skipped whole before any bracket
    // test, so brackets and commas inside strings never count.
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '"') {
            const qsizetype start = i;
            // A backslash skips the byte after it, so an escaped quote does not end the string; i
            // stops on the closing quote.
            for (++i; i < json.size() && json[i] != '"'; ++i) {
                if (json[i] == '\\')
                    ++i;
            }
            // Only a string in an object where a key is expected is taken; values and array items
            // are skipped.
            if (levels.empty() || !levels.back().object || !levels.back().expectingKey)
                continue;
            const QByteArray raw = json.mid(start, i - start + 1);
            // A key with escapes is decoded by the JSON parser, so that two spellings of one key
            // compare equal; a plain key is the bytes between its quotes.
            const QString key = raw.contains('\\')
                                    ? QJsonDocument::fromJson("[" + raw + "]").array()[0].toString()
                                    : QString::fromUtf8(raw.mid(1, raw.size() - 2));
            Level &level = levels.back();
            if (level.keys.contains(key))
                return key;
            level.keys.insert(key);
            // The next string at this level is the key's value, until a comma here asks for a key
            // again.
            level.expectingKey = false;
        } else if (c == '{' || c == '[') {
            // An array never expects keys, so its strings and commas are ignored.
            levels.push_back({c == '{', c == '{', {}});
        } else if ((c == '}' || c == ']') && !levels.empty()) {
            // Closing drops the level and its keys, so the same key in a sibling object is
            // allowed.
            levels.pop_back();
        } else if (c == ',' && !levels.empty() && levels.back().object) {
            levels.back().expectingKey = true;
        }
    }
    return std::nullopt;
}

} // namespace

// Parameter i is register i + kFirstParameter of the full read, so after this every word of the
// set is present.
ParameterSet ParameterSet::fromRegisters(const std::array<std::uint16_t, kRegisterCount> &registers)
{
    ParameterSet set;
    for (int i = 0; i < kParameterCount; ++i)
        set.words[i] = registers[i + kFirstParameter];
    return set;
}

SetOrRefusal parseParameterSet(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // Parse errors come first, with the parser's byte offset in the detail, as in " @17".
    if (error.error != QJsonParseError::NoError)
        return refused(Reason::NotJson, {},
                       error.errorString() + QStringLiteral(" @%1").arg(error.offset));
    if (!doc.isObject())
        return refused(Reason::NotAnObject, {});
    // Checked on the raw text, because QJsonObject has already kept just one of the two values.
    if (const auto key = duplicateKey(json))
        return refused(Reason::DuplicateKey, *key);
    const QJsonObject top = doc.object();

    // What the file is comes first: another format or a newer version is not read further.
    const QString formatKey = QStringLiteral("format");
    if (!top.contains(formatKey))
        return refused(Reason::Missing, formatKey);
    // A format key that is not a string is told as another format, not as a wrong type.
    if (!top[formatKey].isString() ||
        top[formatKey].toString() != QLatin1String(kParameterSetFormat))
        return refused(Reason::OtherFormat, formatKey);
    const QString versionKey = QStringLiteral("version");
    if (!top.contains(versionKey))
        return refused(Reason::Missing, versionKey);
    if (!isWholeNumber(top[versionKey]))
        return refused(Reason::WrongType, versionKey, QStringLiteral("integer"));
    const double version = top[versionKey].toDouble();
    // A version of 2 gives NewerVersion with detail "2"; 0 or a negative one gives ValueRefused.
    if (version > kParameterSetVersion)
        return refused(Reason::NewerVersion, versionKey, QString::number(qint64(version)));
    if (version < 1) {
        SetOrRefusal r = refused(Reason::ValueRefused, versionKey);
        return r;
    }

    SetOrRefusal result;
    ParameterSet &set = result.set;
    // The first bad key ends the parse; an unknown top-level key is refused, not ignored.
    for (auto it = top.begin(); it != top.end(); ++it) {
        const QString key = it.key();
        const QJsonValue v = it.value();
        if (key == formatKey || key == versionKey)
            continue;
        if (key == QLatin1String("saved")) {
            if (!v.isString())
                return refused(Reason::WrongType, key, QStringLiteral("string"));
            // Anything Qt cannot read as ISO date text with milliseconds gives an invalid
            // QDateTime and is refused.
            set.saved = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
            if (!set.saved.isValid())
                return refused(Reason::ValueRefused, key);
        } else if (key == QLatin1String("station")) {
            if (!isWholeNumber(v))
                return refused(Reason::WrongType, key, QStringLiteral("integer"));
            const double station = v.toDouble();
            // Station addresses run from 1 to 255; the whole-number test before this keeps 12.5
            // out, so the int cast loses nothing.
            if (station < 1 || station > 255)
                return refused(Reason::ValueRefused, key);
            set.station = int(station);
        } else if (key == QLatin1String("tool")) {
            if (!v.isString())
                return refused(Reason::WrongType, key, QStringLiteral("string"));
            set.tool = v.toString();
        } else if (key == QLatin1String("parameters")) {
            if (!v.isObject())
                return refused(Reason::WrongType, key, QStringLiteral("object"));
            const QJsonObject parameters = v.toObject();
            for (auto p = parameters.begin(); p != parameters.end(); ++p) {
                const QString name = p.key();
                const int reg = registerOfName(name.toStdString());
                // Any name that does not map to a parameter register, including a measurement
                // register, is unknown here.
                if (reg < kFirstParameter)
                    return refused(Reason::UnknownKey, name);
                if (!p.value().isDouble())
                    return refused(Reason::WrongType, name, QStringLiteral("number"));
                // A fraction for a whole-number row is refused before encoding, so 2.5 is never
                // rounded quietly.
                if (RegisterMap[reg].rule == ReadRule::WholeNumber && !isWholeNumber(p.value()))
                    return refused(Reason::WrongType, name, QStringLiteral("integer"));
                // The value as it would be typed: the shortest text that is the number.
                const QString text =
                    QString::number(p.value().toDouble(), 'g', QLocale::FloatingPointShortest);
                // The text goes through the same conversion as keyboard input: 30 becomes "30",
                // and 0.1 stays "0.1" rather than its long binary expansion.
                const WordOrMessage word =
                    encodeParameter(reg - kFirstParameter, text.toStdString());
                if (!word.ok()) {
                    SetOrRefusal r = refused(Reason::ValueRefused, name, text);
                    // The detail holds the value as text, and the encoder's own refusal is carried
                    // along with it.
                    r.refusal.refusal = word.refusal;
                    return r;
                }
                const RegisterRow &row = RegisterMap[reg];
                // A word the encoder accepts can still lie outside the row's hint range;
                // outOfRange tells that case apart from the encoder's refusal.
                if (!hintLimits(row).allows(wordValue(row, word.word))) {
                    SetOrRefusal r = refused(Reason::ValueRefused, name, text);
                    r.refusal.outOfRange = true;
                    return r;
                }
                set.words[reg - kFirstParameter] = word.word;
            }
        } else {
            return refused(Reason::UnknownKey, key);
        }
    }
    // Checked after the loop, so a bad key is reported first. An empty parameters object is
    // accepted.
    if (!top.contains(QStringLiteral("parameters")))
        return refused(Reason::Missing, QStringLiteral("parameters"));
    return result;
}

SetOrRefusal readParameterSet(const QString &path)
{
    // readRegularFile makes the size and file-type checks; every failure becomes Unreadable, with
    // a text in detail.
    const FileRead read = readRegularFile(path, kParameterSetMaxBytes);
    switch (read.result) {
    case FileRead::Result::Read:
        break;
    case FileRead::Result::Failed:
        // Once the file was opened, its error gives the text; before that, error is an errno value
        // shown through strerror.
        return refused(Reason::Unreadable, {},
                       read.opened ? fileErrorText(read.error)
                                   : QString::fromLocal8Bit(std::strerror(read.error)));
    case FileRead::Result::NotRegular:
        return refused(Reason::Unreadable, {}, notRegularText(read.mode));
    case FileRead::Result::TooLarge:
        return refused(Reason::Unreadable, {}, tooLargeText());
    }
    return parseParameterSet(read.bytes);
}

QByteArray parameterSetJson(const ParameterSet &set)
{
    // A set without a valid saved time is stamped with the present time.
    const QDateTime saved = set.saved.isValid() ? set.saved : QDateTime::currentDateTime();
    // Built by hand, not through QJsonDocument, so that the keys keep this order and values are
    // written by registerText in display units.
    QByteArray json = "{\n";
    json += "  \"format\": \"" + QByteArray(kParameterSetFormat) + "\",\n";
    json += "  \"version\": " + QByteArray::number(kParameterSetVersion) + ",\n";
    json +=
        "  \"saved\": \"" +
        QByteArray::fromStdString(isoTimeText({saved.toMSecsSinceEpoch(), saved.offsetFromUtc()})) +
        "\",\n";
    json += "  \"station\": " + QByteArray::number(set.station) + ",\n";
    json += "  \"tool\": " + jsonString(set.tool) + ",\n";
    json += "  \"parameters\": {";
    bool any = false;
    for (int i = 0; i < kParameterCount; ++i) {
        // Only parameters in the set are written, so a left-out one is still left out when the
        // file is read again.
        if (!set.words[i])
            continue;
        const int reg = i + kFirstParameter;
        json += QByteArray(any ? ",\n    \"" : "\n    \"") +
                QByteArray::fromStdString(std::string(kRegisterNames[reg])) +
                "\": " + QByteArray::fromStdString(registerText(RegisterMap[reg], *set.words[i]));
        any = true;
    }
    // With no parameters the object closes on its own line as "parameters": {}.
    json += any ? "\n  }\n}\n" : "}\n}\n";
    return json;
}

bool saveParameterSet(const QString &path, const ParameterSet &set, QString *error)
{
    const QFileInfo info(path);
    // Missing directories are made with their parents, and a failure to make them is reported
    // before any save is tried.
    if (!info.absoluteDir().exists() && !QDir().mkpath(info.absolutePath())) {
        if (error)
            *error = QStringLiteral("%1: cannot make the directory").arg(info.absolutePath());
        return false;
    }
    // Only a regular file is replaced, and through a new one renamed over it.
    return saveWhole(path, parameterSetJson(set), error);
}

QString backupDirectory()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative path is no base directory (XDG Base Directory): the default then.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/qm560/backups");
}

QString backupPath(int station, const QDateTime &time)
{
    // The name has second resolution: a second backup of one station in the same second gets -2, a
    // third -3.
    const QString stem =
        backupDirectory() + QStringLiteral("/station-%1-%2")
                                .arg(station)
                                .arg(time.toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString path = stem + QStringLiteral(".json");
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = stem + QStringLiteral("-%1.json").arg(n);
    return path;
}

std::vector<DiffRow> diffSets(const ParameterSet &first, const ParameterSet &second)
{
    std::vector<DiffRow> rows;
    // One row for each parameter in register order, whether present or not.
    for (int i = 0; i < kParameterCount; ++i) {
        DiffRow row;
        row.reg = i + kFirstParameter;
        row.first = first.words[i];
        row.second = second.words[i];
        // A parameter absent from both sets counts as NotInFirst, because the first set is tested
        // first.
        if (!row.first)
            row.kind = DiffRow::Kind::NotInFirst;
        else if (!row.second)
            row.kind = DiffRow::Kind::NotInSecond;
        else
            row.kind = *row.first == *row.second ? DiffRow::Kind::Same : DiffRow::Kind::Different;
        rows.push_back(row);
    }
    return rows;
}

bool sameSets(const std::vector<DiffRow> &rows)
{
    for (const DiffRow &row : rows) {
        // Only Different rows make two sets unequal; a parameter present in one and absent in the
        // other does not.
        if (row.kind == DiffRow::Kind::Different)
            return false;
    }
    return true;
}

QByteArray reportRows(const ApplyResult &r, const ParameterSet &set, const QString &time)
{
    // Writes one CRLF-ended CSV line per parameter, in kReportHeader's column order.
    const auto has = [](const std::vector<int> &regs, int reg) {
        return std::find(regs.begin(), regs.end(), reg) != regs.end();
    };
    const auto text = [](int reg, std::optional<std::uint16_t> word) {
        return word ? QString::fromStdString(registerText(RegisterMap[reg], *word)) : QString();
    };
    QByteArray rows;
    for (int i = 0; i < kParameterCount; ++i) {
        const int reg = i + kFirstParameter;
        const auto before = r.before ? r.before->words[i] : std::nullopt;
        const auto after = set.words[i];
        const auto back = r.readBack[i];
        const bool written = has(r.written, reg);
        QString result;
        // The first matching case wins: not_in_file before all, a dry run reports only its plan,
        // and the unconfirmed, not-written and refused lists win over any read-back comparison.
        if (!after)
            result = QStringLiteral("not_in_file");
        else if (r.dryRun)
            result = has(r.planned, reg) ? QStringLiteral("would_change") : QStringLiteral("same");
        else if (has(r.unconfirmed, reg))
            result = QString::fromLatin1(statusKey(Status::Unconfirmed));
        else if (has(r.notWritten, reg))
            result = QString::fromLatin1(statusKey(Status::NotWritten));
        else if (has(r.refused, reg))
            result = QStringLiteral("refused");
        else if (!back)
            result = written ? QStringLiteral("written_unverified") : QStringLiteral("not_written");
        else if (back != after)
            result = QStringLiteral("mismatch");
        else
            result = written ? QStringLiteral("written") : QStringLiteral("same");
        // An empty field stands for a word not known: no first read, no read-back, or not in the
        // file.
        rows += (QStringList{time, QString::number(r.station),
                             QString::fromLatin1(kRegisterNames[reg].data(),
                                                 qsizetype(kRegisterNames[reg].size())),
                             text(reg, before), text(reg, after), text(reg, back), result}
                     .join(QLatin1Char(',')) +
                 QStringLiteral("\r\n"))
                    .toUtf8();
    }
    return rows;
}

// ---- Apply ----

Applier::Applier(Master &master, Transport &line, QObject *parent)
    : QObject(parent), m_master(master), m_line(line)
{
}

Applier::~Applier()
{
    // A job still running asks the master to cancel all its requests; any callback that still runs
    // finds self null.
    if (m_running)
        m_master.cancelAll();
}

void Applier::start(std::uint8_t station, const ParameterSet &set, bool dryRun,
                    const QString &backupFile)
{
    // A second start while a job runs is ignored, not queued.
    if (m_running)
        return;
    m_running = true;
    m_stopping = false;
    m_set = set;
    m_backupFile = backupFile;
    // Results of an earlier job are cleared, and startRate is the line's rate now, which end
    // restores.
    m_result = {};
    m_result.station = station;
    m_result.dryRun = dryRun;
    m_result.startRate = m_line.baudRate();
    m_nextWrite = 0;
    QPointer<Applier> self(this);
    // The first read covers every register, and its answer goes on to backup.
    readRegisters(m_master, station, [self](const ReadResult &read) {
        if (self)
            self->backup(read);
    });
}

void Applier::backup(const ReadResult &read)
{
    // Without the first read nothing is known of the unit, so nothing is written.
    if (read.status != Status::Done) {
        m_result.failure = read.exchange;
        return end(Status::Failed);
    }
    ParameterSet before = ParameterSet::fromRegisters(read.words);
    // The read's own time and offset stamp the backup, and they also name its file.
    before.saved =
        QDateTime::fromMSecsSinceEpoch(read.time.utcMs, Qt::OffsetFromUTC, read.time.offsetSeconds);
    before.station = m_result.station;
    before.tool = m_set.tool;
    m_result.before = before;
    if (m_measuring)
        m_result.measurements =
            std::array<std::uint16_t, 3>{read.words[0], read.words[1], read.words[2]};
    // A dry run writes nothing, not even a backup: it only tells what would change.
    if (m_result.dryRun) {
        plan(before);
        return end(Status::Done);
    }
    const QString path =
        m_backupFile.isEmpty() ? backupPath(m_result.station, before.saved) : m_backupFile;
    QString error;
    struct stat there {};
    // A backup named by the caller never takes the place of a file already there.
    if (!m_backupFile.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &there) == 0)
        error = QCoreApplication::translate("qm560::ParameterSet", "文件已存在，不会覆盖");
    // A backup that cannot be saved ends the job before any write.
    if (!error.isEmpty() || !saveParameterSet(path, before, &error)) {
        m_result.backupError = path + QStringLiteral(": ") + error;
        return end(Status::Failed);
    }
    m_result.backupPath = path;
    emit backedUp(path);
    // Planning against the saved set means every planned write differs from what the backup holds.
    plan(before);
    writeNext();
}

void Applier::plan(const ParameterSet &before)
{
    // Register order; the baud rate is register 12, the last of them.
    for (int i = 0; i < kParameterCount; ++i) {
        // before comes from a full read, so each of its words is present; only registers in the
        // set whose word differs are planned.
        if (m_set.words[i] && *m_set.words[i] != *before.words[i])
            m_result.planned.push_back(i + kFirstParameter);
    }
}

void Applier::writeNext()
{
    // stop() takes effect here, between writes, once the previous write has been settled.
    if (m_stopping) {
        m_result.stopped = true;
        return end(Status::Failed);
    }
    // With every planned write done, or none planned, the read-back runs at the line's current
    // rate.
    if (m_nextWrite >= m_result.planned.size())
        return verify(m_line.baudRate(), false);
    const int reg = m_result.planned[m_nextWrite++];
    // planned holds only registers present in m_set, so the word is there.
    const std::uint16_t word = *m_set.word(reg);
    const bool baud = RegisterMap[reg].check == WriteCheck::BaudRate;
    // Stays set until an echo or a read-back settles it; until then end and interrupted report it
    // as unconfirmed.
    m_inFlight = reg;
    QPointer<Applier> self(this);
    m_master.submit(Request::write(static_cast<std::uint8_t>(m_result.station),
                                   RegisterMap[reg].writeAddress, word),
                    [self, reg, baud](const ExchangeResult &echo) {
                        if (self)
                            self->written(reg, baud, echo);
                    });
}

void Applier::written(int reg, bool baud, const ExchangeResult &echo)
{
    ApplyResult &r = m_result;
    // An exception means the unit answered and refused the write, so the job goes on with the next
    // register. A request never sent ends the job with nothing in flight.
    if (echo.outcome == Outcome::Exception || !echo.sent) {
        m_inFlight = 0;
        if (echo.outcome == Outcome::Exception) {
            r.refused.push_back(reg);
            return writeNext();
        }
        r.failure = echo;
        return end(Status::Failed);
    }
    if (echo.good())
        r.written.push_back(reg);
    if (echo.outcome == Outcome::LineClosed) {
        r.failure = echo;
        return end(Status::Failed); // the register in flight: sent, not confirmed
    }
    if (baud) {
        // A unit may take its new rate before its echo is out: without an echo it is looked
        // for at the new rate too, then at the old one.
        r.newRate = *m_set.word(reg);
        // A missing echo is kept as the failure; verify clears it when the unit answers.
        if (!echo.good())
            r.failure = echo;
        // Only a good echo settles the register here; otherwise verify decides from where the unit
        // answers and what it holds.
        if (echo.good())
            m_inFlight = 0;
        if (m_stopping) {
            r.stopped = true;
            return end(Status::Failed);
        }
        // The baud rate is planned last, so this read-back is the job's final one: first at the
        // new rate, then, if the unit is silent, at startRate.
        m_line.setBaudRate(*r.newRate);
        return verify(*r.newRate, false);
    }
    if (echo.good()) {
        m_inFlight = 0;
        return writeNext();
    }
    // No echo: what the unit holds now decides, before anything else is sent.
    QPointer<Applier> self(this);
    m_master.submit(
        Request::read(static_cast<std::uint8_t>(r.station), static_cast<std::uint16_t>(reg), 1),
        [self, reg](const ExchangeResult &read) {
            if (self)
                self->readBack(reg, read);
        });
}

void Applier::readBack(int reg, const ExchangeResult &read)
{
    ApplyResult &r = m_result;
    // The answer is indexed by register number, with a word only for each register that was read;
    // there are none when the exchange failed.
    const auto words = read.words();
    if (!words) {
        r.failure = read;
        return end(Status::Failed); // the register in flight: sent, not confirmed
    }
    m_inFlight = 0;
    // The comparison is of optionals, so a read that did not return this register counts as not
    // written.
    if ((*words)[reg] == m_set.word(reg)) {
        r.written.push_back(reg);
        return writeNext();
    }
    // The unit holds another value, so the job stops instead of writing further registers.
    r.notWritten.push_back(reg);
    r.readBack[reg - kFirstParameter] = (*words)[reg];
    r.failure = read;
    end(Status::Failed);
}

void Applier::verify(qint32 rate, bool last)
{
    QPointer<Applier> self(this);
    // With measuring on, the read starts at register 0 so that registers 0 to 2 come with it;
    // either way it reaches the last parameter.
    const int first = m_measuring ? 0 : kFirstParameter;
    m_master.submit(Request::read(static_cast<std::uint8_t>(m_result.station), first,
                                  kFirstParameter + kParameterCount - first),
                    [self, rate, last](const ExchangeResult &read) {
                        if (!self)
                            return;
                        ApplyResult &r = self->m_result;
                        const auto words = read.words();
                        if (!words) {
                            // Silent at the new rate: the unit may have kept the old one.
                            if (!last && r.newRate && rate != r.startRate &&
                                read.outcome != Outcome::LineClosed && !self->m_stopping) {
                                self->m_line.setBaudRate(r.startRate);
                                return self->verify(r.startRate, true);
                            }
                            r.failure = read;
                            return self->end(Status::Failed);
                        }
                        // The rate that answered is recorded, and the earlier missing echo is no
                        // longer the failure.
                        r.answersAt = rate;
                        r.failure = {};
                        if (self->m_inFlight == kBaudRegister) {
                            // A baud rate sent without its echo: where the unit answers, and
                            // what it holds, tell.
                            self->m_inFlight = 0;
                            // Written only if the unit answered at the new rate and holds it
                            // there; an answer at the old rate means it kept the old rate.
                            const bool changed =
                                rate == *r.newRate && (*words)[kBaudRegister] == *r.newRate;
                            (changed ? r.written : r.notWritten).push_back(kBaudRegister);
                        }
                        if (self->m_measuring)
                            r.measurements = std::array<std::uint16_t, 3>{(*words)[0].value_or(0),
                                                                          (*words)[1].value_or(0),
                                                                          (*words)[2].value_or(0)};
                        // Every parameter's read-back is kept, but only parameters in the set can
                        // be mismatched.
                        for (int i = 0; i < kParameterCount; ++i) {
                            r.readBack[i] = (*words)[i + kFirstParameter];
                            const auto wanted = self->m_set.words[i];
                            if (wanted && r.readBack[i] != wanted)
                                r.mismatched.push_back(i + kFirstParameter);
                        }
                        self->end(r.mismatched.empty() ? Status::Done : Status::Mismatch);
                    });
}

ApplyResult Applier::interrupted() const
{
    // A copy of the present state: the job goes on, and m_inFlight and m_running are left as they
    // are.
    ApplyResult r = m_result;
    r.stopped = true;
    r.status = Status::Failed;
    if (m_inFlight)
        r.unconfirmed.push_back(m_inFlight);
    return r;
}

void Applier::end(Status status)
{
    // Every path that ends a job comes here: the register in flight becomes unconfirmed, and the
    // line goes back to startRate.
    m_running = false;
    if (m_inFlight) {
        m_result.unconfirmed.push_back(m_inFlight);
        m_inFlight = 0;
    }
    m_result.status = status;
    // Restored even after a baud change that worked, so the line is left at the rate the job
    // started with.
    m_line.setBaudRate(m_result.startRate);
    // Copied before the emit, so a slot that starts a new job cannot change the result it was
    // given.
    const ApplyResult result = m_result;
    emit finished(result);
}

} // namespace qm560
