#include "commission/profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <cmath>

#include "protocol/requests.h"
#include "protocol/traffic.h"

namespace qm560 {

namespace {

using Reason = SetRefusal::Reason;

SetOrRefusal refused(Reason reason, const QString &key, const QString &detail = {})
{
    SetOrRefusal r;
    r.refusal.reason = reason;
    r.refusal.key = key;
    r.refusal.detail = detail;
    return r;
}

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
    return a.mid(1, a.size() - 2);
}

} // namespace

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
    if (error.error != QJsonParseError::NoError)
        return refused(Reason::NotJson, {},
                       error.errorString() + QStringLiteral(" @%1").arg(error.offset));
    if (!doc.isObject())
        return refused(Reason::NotAnObject, {});
    const QJsonObject top = doc.object();

    // What the file is comes first: another format or a newer version is not read further.
    const QString formatKey = QStringLiteral("format");
    if (!top.contains(formatKey))
        return refused(Reason::Missing, formatKey);
    if (!top[formatKey].isString() ||
        top[formatKey].toString() != QLatin1String(kParameterSetFormat))
        return refused(Reason::OtherFormat, formatKey);
    const QString versionKey = QStringLiteral("version");
    if (!top.contains(versionKey))
        return refused(Reason::Missing, versionKey);
    if (!isWholeNumber(top[versionKey]))
        return refused(Reason::WrongType, versionKey, QStringLiteral("integer"));
    const double version = top[versionKey].toDouble();
    if (version > kParameterSetVersion)
        return refused(Reason::NewerVersion, versionKey, QString::number(qint64(version)));
    if (version < 1) {
        SetOrRefusal r = refused(Reason::ValueRefused, versionKey);
        return r;
    }

    SetOrRefusal result;
    ParameterSet &set = result.set;
    for (auto it = top.begin(); it != top.end(); ++it) {
        const QString key = it.key();
        const QJsonValue v = it.value();
        if (key == formatKey || key == versionKey)
            continue;
        if (key == QLatin1String("saved")) {
            if (!v.isString())
                return refused(Reason::WrongType, key, QStringLiteral("string"));
            set.saved = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
            if (!set.saved.isValid())
                return refused(Reason::ValueRefused, key);
        } else if (key == QLatin1String("station")) {
            if (!isWholeNumber(v))
                return refused(Reason::WrongType, key, QStringLiteral("integer"));
            const double station = v.toDouble();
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
                if (reg < kFirstParameter)
                    return refused(Reason::UnknownKey, name);
                if (!p.value().isDouble())
                    return refused(Reason::WrongType, name, QStringLiteral("number"));
                // The value as it would be typed: the shortest text that is the number.
                const QString text =
                    QString::number(p.value().toDouble(), 'g', QLocale::FloatingPointShortest);
                const WordOrMessage word =
                    encodeParameter(reg - kFirstParameter, text.toStdString());
                if (!word.ok()) {
                    SetOrRefusal r = refused(Reason::ValueRefused, name, text);
                    r.refusal.refusal = word.refusal;
                    return r;
                }
                const RegisterRow &row = RegisterMap[reg];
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
    if (!top.contains(QStringLiteral("parameters")))
        return refused(Reason::Missing, QStringLiteral("parameters"));
    return result;
}

SetOrRefusal readParameterSet(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refused(Reason::Unreadable, {}, file.errorString());
    return parseParameterSet(file.readAll());
}

QByteArray parameterSetJson(const ParameterSet &set)
{
    const QDateTime saved = set.saved.isValid() ? set.saved : QDateTime::currentDateTime();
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
        if (!set.words[i])
            continue;
        const int reg = i + kFirstParameter;
        json += QByteArray(any ? ",\n    \"" : "\n    \"") +
                QByteArray::fromStdString(std::string(kRegisterNames[reg])) +
                "\": " + QByteArray::fromStdString(registerText(RegisterMap[reg], *set.words[i]));
        any = true;
    }
    json += any ? "\n  }\n}\n" : "}\n}\n";
    return json;
}

bool saveParameterSet(const QString &path, const ParameterSet &set, QString *error)
{
    const QFileInfo info(path);
    if (!info.absoluteDir().exists() && !QDir().mkpath(info.absolutePath())) {
        if (error)
            *error = QStringLiteral("%1: cannot make the directory").arg(info.absolutePath());
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.write(parameterSetJson(set));
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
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
    for (int i = 0; i < kParameterCount; ++i) {
        DiffRow row;
        row.reg = i + kFirstParameter;
        row.first = first.words[i];
        row.second = second.words[i];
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
        if (row.kind == DiffRow::Kind::Different)
            return false;
    }
    return true;
}

// ---- Apply ----

Applier::Applier(Master &master, Transport &line, QObject *parent)
    : QObject(parent), m_master(master), m_line(line)
{
}

Applier::~Applier()
{
    if (m_running)
        m_master.cancelAll();
}

void Applier::start(std::uint8_t station, const ParameterSet &set, bool dryRun,
                    const QString &backupFile)
{
    if (m_running)
        return;
    m_running = true;
    m_stopping = false;
    m_set = set;
    m_backupFile = backupFile;
    m_result = {};
    m_result.station = station;
    m_result.dryRun = dryRun;
    m_result.startRate = m_line.baudRate();
    m_nextWrite = 0;
    QPointer<Applier> self(this);
    readRegisters(m_master, station, [self](const ReadResult &read) {
        if (self)
            self->backup(read);
    });
}

void Applier::backup(const ReadResult &read)
{
    if (read.status != Status::Done) {
        m_result.failure = read.exchange;
        return end(Status::Failed);
    }
    ParameterSet before = ParameterSet::fromRegisters(read.words);
    before.saved =
        QDateTime::fromMSecsSinceEpoch(read.time.utcMs, Qt::OffsetFromUTC, read.time.offsetSeconds);
    before.station = m_result.station;
    before.tool = m_set.tool;
    m_result.before = before;
    // A dry run writes nothing, not even a backup: it only tells what would change.
    if (m_result.dryRun) {
        plan(before);
        return end(Status::Done);
    }
    const QString path =
        m_backupFile.isEmpty() ? backupPath(m_result.station, before.saved) : m_backupFile;
    QString error;
    if (!saveParameterSet(path, before, &error)) {
        m_result.backupError = path + QStringLiteral(": ") + error;
        return end(Status::Failed);
    }
    m_result.backupPath = path;
    emit backedUp(path);
    plan(before);
    writeNext();
}

void Applier::plan(const ParameterSet &before)
{
    // Register order; the baud rate is register 12, the last of them.
    for (int i = 0; i < kParameterCount; ++i) {
        if (m_set.words[i] && *m_set.words[i] != *before.words[i])
            m_result.planned.push_back(i + kFirstParameter);
    }
}

void Applier::writeNext()
{
    if (m_stopping) {
        m_result.stopped = true;
        return end(Status::Failed);
    }
    if (m_nextWrite >= m_result.planned.size())
        return verify(m_line.baudRate(), false);
    const int reg = m_result.planned[m_nextWrite++];
    const std::uint16_t word = *m_set.word(reg);
    const bool baud = RegisterMap[reg].check == WriteCheck::BaudRate;
    QPointer<Applier> self(this);
    m_master.submit(Request::write(static_cast<std::uint8_t>(m_result.station),
                                   RegisterMap[reg].writeAddress, word),
                    [self, reg, word, baud](const ExchangeResult &echo) {
                        if (!self)
                            return;
                        ApplyResult &r = self->m_result;
                        if (echo.good()) {
                            r.written.push_back(reg);
                        } else if (echo.outcome == Outcome::Exception) {
                            r.refused.push_back(reg);
                        } else if (!baud || echo.outcome == Outcome::LineClosed) {
                            r.failure = echo;
                            return self->end(Status::Failed);
                        }
                        if (baud && echo.outcome != Outcome::Exception) {
                            // A unit may take its new rate before its echo is out: without an
                            // echo it is looked for at the new rate too.
                            r.newRate = word;
                            if (!echo.good())
                                r.failure = echo;
                            if (self->m_stopping) {
                                r.stopped = true;
                                return self->end(Status::Failed);
                            }
                            self->m_line.setBaudRate(word);
                            return self->verify(word, false);
                        }
                        self->writeNext();
                    });
}

void Applier::verify(qint32 rate, bool last)
{
    QPointer<Applier> self(this);
    m_master.submit(Request::read(static_cast<std::uint8_t>(m_result.station), kFirstParameter,
                                  kParameterCount),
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
                        r.answersAt = rate;
                        r.failure = {};
                        for (int i = 0; i < kParameterCount; ++i) {
                            r.readBack[i] = (*words)[i + kFirstParameter];
                            const auto wanted = self->m_set.words[i];
                            if (wanted && r.readBack[i] != wanted)
                                r.mismatched.push_back(i + kFirstParameter);
                        }
                        self->end(r.mismatched.empty() ? Status::Done : Status::Mismatch);
                    });
}

void Applier::end(Status status)
{
    m_running = false;
    m_result.status = status;
    m_line.setBaudRate(m_result.startRate);
    const ApplyResult result = m_result;
    emit finished(result);
}

} // namespace qm560
