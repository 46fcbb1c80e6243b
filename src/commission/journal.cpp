/*
 * Keeps the write journal as one JSON object per line in a file under the state directory.
 * journalLine and journalEntry convert between an entry and a line. appendToJournal appends one
 * line and, when it cannot, warns once through a replaceable function. readJournal loads every
 * line that parses. PendingJournalWrite holds one entry until the next received block, the next
 * sent write or its own destruction settles its result, then appends it.
 */
#include "commission/journal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "monitor/logfile.h"
#include "protocol/registermap.h"

namespace qm560 {

namespace {

void toStandardError(const QString &text)
{
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stderr);
}

// A function-local static, so the default exists on first use; setJournalWarning replaces it.
std::function<void(const QString &)> &warning()
{
    static std::function<void(const QString &)> warn = toStandardError;
    return warn;
}

// The journal has been said to be unwritable to the present warning function.
bool &told()
{
    // Reset by setJournalWarning, so the new function hears of a failure once more.
    static bool once = false;
    return once;
}

// A value as JSON: a number where the text is one, else a string.
QJsonValue jsonValue(const QString &text)
{
    // "33.50" goes out as the number 33.5; text that is no number stays a string.
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? QJsonValue(v) : QJsonValue(text);
}

// A value as the window shows it: hundredths with two decimals.
QString textOf(const QJsonValue &v, int scale)
{
    // Numbers are shown with two decimals for registers of scale 100 and none otherwise, so 33.5
    // reads back as "33.50".
    if (v.isDouble())
        return QString::number(v.toDouble(), 'f', scale == 100 ? 2 : 0);
    return v.toString();
}

} // namespace

QString journalPath()
{
    // An empty or relative XDG_STATE_HOME is ignored.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/qm560/journal.jsonl");
}

QByteArray journalLine(const JournalEntry &e)
{
    QJsonObject o;
    QDateTime time = e.time.isValid() ? e.time : QDateTime::currentDateTime();
    // Converted to a fixed offset equal to its own, so the ISO text is written with that offset.
    time = time.toOffsetFromUtc(time.offsetFromUtc());
    o.insert(QStringLiteral("time"), time.toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("source"), e.source);
    o.insert(QStringLiteral("line"), e.line);
    o.insert(QStringLiteral("station"), e.station);
    // An address change stores its new address under address as well as under value, and has no
    // parameter key.
    if (e.isAddress())
        o.insert(QStringLiteral("address"), jsonValue(e.value));
    else
        o.insert(QStringLiteral("parameter"), e.parameter);
    o.insert(QStringLiteral("value"), jsonValue(e.value));
    if (e.before)
        o.insert(QStringLiteral("before"), jsonValue(*e.before));
    if (e.readBack)
        o.insert(QStringLiteral("read_back"), jsonValue(*e.readBack));
    o.insert(QStringLiteral("result"), e.result);
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<JournalEntry> journalEntry(const QByteArray &line)
{
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    JournalEntry e;
    // Lines that are not JSON objects, or that have no readable time, are skipped; this also drops
    // the empty piece after the last line end.
    e.time = QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
    if (!e.time.isValid())
        return std::nullopt;
    e.source = o.value(QStringLiteral("source")).toString();
    e.line = o.value(QStringLiteral("line")).toString();
    e.station = o.value(QStringLiteral("station")).toInt();
    e.parameter = o.value(QStringLiteral("parameter")).toString();
    // The parameter's register picks the scale; unknown names and address changes keep 1, so no
    // decimals.
    int scale = 1;
    for (int reg = 0; reg < kRegisterCount; ++reg) {
        if (e.parameter.toStdString() == kRegisterNames[reg])
            scale = RegisterMap[reg].scale;
    }
    e.value = textOf(o.value(QStringLiteral("value")), scale);
    if (o.contains(QStringLiteral("before")))
        e.before = textOf(o.value(QStringLiteral("before")), scale);
    if (o.contains(QStringLiteral("read_back")))
        e.readBack = textOf(o.value(QStringLiteral("read_back")), scale);
    e.result = o.value(QStringLiteral("result")).toString();
    return e;
}

void setJournalWarning(std::function<void(const QString &)> warn)
{
    warning() = warn ? std::move(warn) : std::function<void(const QString &)>(toStandardError);
    told() = false;
}

bool appendToJournal(const JournalEntry &entry)
{
    const QString path = journalPath();
    QDir().mkpath(QFileInfo(path).path());
    LogFile file;
    if (file.open(path, false, false) && file.write(journalLine(entry)))
        return true;
    // Warned once until setJournalWarning is called again; later failures only return false.
    if (!told()) {
        told() = true;
        if (warning())
            warning()(QCoreApplication::translate("qm560::Journal", "无法写入修改日志 %1：%2")
                          .arg(path, file.errorText()));
    }
    return false;
}

bool readJournal(std::vector<JournalEntry> *entries, QString *error)
{
    constexpr qint64 kLimit = qint64(64) << 20;
    const FileRead read = readRegularFile(journalPath(), kLimit);
    if (!read.ok()) {
        // A file that was never opened because it does not exist counts as an empty journal, not
        // an error.
        if (read.result == FileRead::Result::Failed && !read.opened && read.error == ENOENT)
            return true;
        if (error)
            *error = read.result == FileRead::Result::Failed
                         ? fileErrorText(read.error)
                         : read.result == FileRead::Result::TooLarge
                               ? QCoreApplication::translate("qm560::Journal", "文件大于 64 MiB")
                               : QCoreApplication::translate("qm560::LogFile", "这不是普通文件");
        return false;
    }
    const QByteArray &bytes = read.bytes;
    // Each line is parsed on its own, and lines that are not entries are dropped without failing
    // the read.
    for (const QByteArray &line : bytes.split('\n')) {
        if (auto e = journalEntry(line))
            entries->push_back(*e);
    }
    return true;
}

void PendingJournalWrite::sent(const JournalEntry &entry, const QByteArray &request)
{
    // A write still waiting is settled with no block, so as sent_unconfirmed, before this one
    // takes its place.
    settle({});
    m_entry = entry;
    m_request = request;
}

void PendingJournalWrite::settle(const QByteArray &block)
{
    // Nothing pending: blocks received between writes are ignored.
    if (!m_entry)
        return;
    JournalEntry e = std::move(*m_entry);
    m_entry.reset();
    // A block equal to the request is the unit's echo, so the sent value counts as read back.
    if (!block.isEmpty() && block == m_request) {
        e.readBack = e.value; // the unit's echo
        e.result = QStringLiteral("written");
    } else if (block.size() >= 2 && m_request.size() >= 2 && block[0] == m_request[0] &&
               quint8(block[1]) == (quint8(m_request[1]) | 0x80)) {
        e.result = QStringLiteral("exception");
    } else {
        e.result = QStringLiteral("sent_unconfirmed");
    }
    appendToJournal(e);
}

} // namespace qm560
