/*
 * Turns commissioning results into a unit's record, a line's summaries, checksum lines and journal
 * entries. newRecord starts a record, fillFromApply copies an apply's before, expected and
 * read-back words into it, and recordJson, lineJson and lineCsv write the text forms by hand so
 * the key order and layout stay fixed. journalApply and journalWrite turn apply and write results
 * into one journal entry per register that went out. readSerials loads the installer's
 * station-to-serial list. StatisticsSink sits in a traffic-sink chain, counting requests and reply
 * times until take() hands them over and starts a fresh count.
 */
#include "commission/record.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commission/journal.h"
#include "commission/profile.h"
#include "files/logfile.h"

namespace qm560 {

namespace {

// JSON-escapes one string, quotes included, by encoding a one-element array and cutting off the
// brackets: a"b becomes ["a\"b"], and then "a\"b" is returned.
QByteArray str(const QString &text)
{
    QByteArray a = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return a.mid(1, a.size() - 2);
}

// A register word as a JSON fragment: the register's own text for a value, or the literal null
// when the word is absent.
QByteArray word(int reg, std::optional<std::uint16_t> w)
{
    return w ? QByteArray::fromStdString(registerText(RegisterMap[reg], *w)) : QByteArray("null");
}

// Values are kept in hundredths. The value is rounded to a whole hundredth before dividing, so
// 1234.6 becomes 1235, then 12.35, written as "12.35".
QByteArray hundredths(double v)
{
    return QByteArray::number(std::round(v) / 100.0, 'f', 2);
}

// Pins the time to its own current UTC offset, so the ISO text is written against a fixed offset
// rather than a local-time zone.
QByteArray timeText(const QDateTime &time)
{
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate).toUtf8();
}

} // namespace

// Nearest-rank percentile: rank = ceil(p·n), clamped to 1..n, then taken 1-based. With n = 10, p =
// 0.5 gives index 4 and p = 0.95 gives ceil(9.5) = 10, the maximum. p = 0 clamps to rank 1, the
// minimum. An empty vector is outside the clamp and must not be passed.
qint64 nearestRank(const std::vector<qint64> &sorted, double p)
{
    const auto rank = std::size_t(std::ceil(p * double(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

// A quantity that was not calibrated passes. A calibrated one needs a mean after, with |reference
// − mean after| within the tolerance. The 1e-9 slack lets an exact edge pass despite
// floating-point error: reference 2500 and mean after 2450.0 leave 50 against a tolerance of 50.
bool RecordCalibrationQuantity::pass() const
{
    const auto r = remaining();
    return !calibrated || (r && std::fabs(*r) <= double(tolerance) + 1e-9);
}

// Both quantities must pass; an uncalibrated one passes by itself.
bool RecordCalibration::pass() const
{
    return quantities[0].pass() && quantities[1].pass();
}

// A unit that never answered fails whatever its parameters hold. Otherwise each parameter must
// pass, and a calibration, if any, must pass too.
bool UnitRecord::pass() const
{
    if (!answered)
        return false;
    for (const RecordParameter &p : parameters) {
        if (!p.pass())
            return false;
    }
    return !calibration || calibration->pass();
}

UnitRecord newRecord()
{
    UnitRecord r;
    r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    r.time = QDateTime::currentDateTime();
    // Fixes the time to its offset now, the same conversion timeText makes, so the stored time and
    // the written one agree.
    r.time = r.time.toOffsetFromUtc(r.time.offsetFromUtc());
    // Slot i holds register kFirstParameter + i. The JSON and PDF writers index register names and
    // captions by this number.
    for (int i = 0; i < kParameterCount; ++i)
        r.parameters[i].reg = i + kFirstParameter;
    r.calibration = std::nullopt;
    return r;
}

void fillFromApply(UnitRecord &record, const ApplyResult &result, const ParameterSet &set)
{
    record.station = result.station;
    // The unit counts as answered exactly when its before words were read.
    record.answered = result.before.has_value();
    for (int i = 0; i < kParameterCount; ++i) {
        RecordParameter &p = record.parameters[i];
        p.expected = set.words[i];
        // With no before read at all, every parameter's before stays empty, not just the unread
        // ones.
        p.before = result.before ? result.before->words[i] : std::nullopt;
        p.after = result.readBack[i];
    }
}

QString triedText(const ApplyResult &r, const QString &outcome)
{
    // The attempt count is shown as at least 1, even when the failure recorded none.
    return QCoreApplication::translate("qm560::Record",
                                       "在 %1 波特读取站号 %2 的寄存器 0 到 12，%3 次：%4")
        .arg(r.startRate)
        .arg(r.station)
        .arg(std::max(1, r.failure.attempts))
        .arg(outcome);
}

namespace {

QString wordText(int reg, std::optional<std::uint16_t> w)
{
    return w ? QString::fromStdString(registerText(RegisterMap[reg], *w)) : QString();
}

std::optional<QString> optionalText(int reg, std::optional<std::uint16_t> w)
{
    return w ? std::optional<QString>(wordText(reg, w)) : std::nullopt;
}

QString nameOf(int reg)
{
    return QString::fromUtf8(kRegisterNames[reg].data(), qsizetype(kRegisterNames[reg].size()));
}

} // namespace

void journalApply(const QString &source, const QString &line, const ApplyResult &r,
                  const ParameterSet &set)
{
    // A dry run sent nothing, so it leaves no journal lines.
    if (r.dryRun)
        return;
    // The one write that failed went out as the failure's request; those after it never.
    bool failedSeen = r.status != Status::Failed || r.failure.request.function != 0x06;
    for (const int reg : r.planned) {
        const int i = reg - kFirstParameter;
        const bool written = std::find(r.written.begin(), r.written.end(), reg) != r.written.end();
        const bool refused = std::find(r.refused.begin(), r.refused.end(), reg) != r.refused.end();
        if (!written && !refused) {
            if (failedSeen)
                continue;
            failedSeen = true;
        }
        JournalEntry e;
        e.source = source;
        e.line = line;
        e.station = r.station;
        e.parameter = nameOf(reg);
        e.value = wordText(reg, set.words[i]);
        e.before = optionalText(reg, r.before ? r.before->words[i] : std::nullopt);
        e.readBack = optionalText(reg, r.readBack[i]);
        // Refused registers are logged as exceptions. With no read-back the write is only
        // sent_unconfirmed. Otherwise the read-back is compared with the set's word (both
        // optional) to choose written or mismatch.
        e.result = refused                         ? QStringLiteral("exception")
                   : !r.readBack[i]                ? QStringLiteral("sent_unconfirmed")
                   : r.readBack[i] == set.words[i] ? QStringLiteral("written")
                                                   : QStringLiteral("mismatch");
        appendToJournal(e);
    }
}

void journalWrite(const QString &source, const QString &line, int station,
                  const WriteResult &result, std::optional<QString> before)
{
    // A refused write never went on the wire, so it gets no line.
    if (result.status == Status::Refused)
        return;
    JournalEntry e;
    e.source = source;
    e.line = line;
    e.station = station;
    e.parameter = nameOf(result.reg);
    e.value = wordText(result.reg, result.written);
    e.before = std::move(before);
    // Only these three outcomes carry a read-back word; for the others the entry's read-back is
    // left as constructed.
    if (result.status == Status::Done || result.status == Status::Mismatch ||
        result.status == Status::NotWritten)
        e.readBack = wordText(result.reg, result.readBack);
    // The first three statuses map one to one. Any other status is an exception when the exchange
    // ended in a Modbus exception, and sent_unconfirmed otherwise.
    e.result = result.status == Status::Done                   ? QStringLiteral("written")
               : result.status == Status::Mismatch             ? QStringLiteral("mismatch")
               : result.status == Status::NotWritten           ? QStringLiteral("not_written")
               : result.exchange.outcome == Outcome::Exception ? QStringLiteral("exception")
                                                               : QStringLiteral("sent_unconfirmed");
    appendToJournal(e);
}

QString recordBaseName(const UnitRecord &record)
{
    // The station and the record's time as yyyyMMdd-HHmmss, so two records of one station differ
    // by their second.
    return QStringLiteral("qm560-record-%1-%2")
        .arg(record.station)
        .arg(record.time.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

QString lineBaseName(const QDateTime &time)
{
    return QStringLiteral("qm560-line-") + time.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

// Written line by line so every key has a fixed place and indentation. Each free-text value goes
// through str(), and register words through word().
QByteArray recordJson(const UnitRecord &r)
{
    QByteArray j;
    j += "{\n  \"format\": \"" + QByteArray(kRecordFormat) + "\",\n";
    j += "  \"version\": " + QByteArray::number(kRecordVersion) + ",\n";
    j += "  \"id\": " + str(r.id) + ",\n";
    j += "  \"time\": \"" + timeText(r.time) + "\",\n";
    j += "  \"tool\": " + str(r.tool) + ",\n";
    j += "  \"site\": " + str(r.site) + ",\n";
    j += "  \"location\": " + str(r.location) + ",\n";
    j += "  \"technician\": " + str(r.technician) + ",\n";
    j += "  \"line\": {\"device\": " + str(r.line.device) +
         ", \"address\": " + str(r.line.address) +
         ", \"baud\": " + QByteArray::number(r.line.baudRate) + "},\n";
    j += "  \"station\": " + QByteArray::number(r.station) + ",\n";
    j += "  \"serial\": " + str(r.serial) + ",\n";
    // tried is only present for a unit that never answered.
    if (!r.answered)
        j += "  \"tried\": " + str(r.tried) + ",\n";
    j += "  \"parameters\": [\n";
    // Every entry except the last ends with a comma, so the array stays valid JSON.
    for (int i = 0; i < kParameterCount; ++i) {
        const RecordParameter &p = r.parameters[i];
        j += "    {\"name\": \"" +
             QByteArray(kRegisterNames[p.reg].data(), kRegisterNames[p.reg].size()) +
             "\", \"expected\": " + word(p.reg, p.expected) +
             ", \"before\": " + word(p.reg, p.before) + ", \"after\": " + word(p.reg, p.after) +
             ", \"result\": \"" + p.resultKey() + "\"}" + (i + 1 < kParameterCount ? ",\n" : "\n");
    }
    j += "  ],\n";
    if (r.measurements) {
        const auto &m = *r.measurements;
        // Indices 0 to 2 are registers 0 to 2, so each value is rendered with that register's own
        // text form.
        j += "  \"measurements\": {\"temperature\": " + word(0, m[0]) +
             ", \"humidity\": " + word(1, m[1]) + ", \"relay_state\": " + word(2, m[2]) + "},\n";
    } else {
        j += "  \"measurements\": null,\n";
    }
    if (r.calibration) {
        const RecordCalibration &c = *r.calibration;
        j += "  \"calibration\": {\n    \"instrument\": " + str(c.instrument) +
             ",\n    \"certificate\": " + str(c.certificate) +
             ",\n    \"certificate_date\": " + str(c.certificateDate) + ",\n";
        // quantities[0] is temperature and [1] humidity, the same order the PDF uses for its
        // captions.
        const char *names[2] = {"temperature", "humidity"};
        for (int q = 0; q < 2; ++q) {
            const RecordCalibrationQuantity &k = c.quantities[q];
            j += "    \"" + QByteArray(names[q]) + "\": ";
            if (!k.calibrated) {
                j += "null";
            } else {
                const auto remaining = k.remaining();
                j += "{\"reference\": " + hundredths(double(k.reference)) +
                     ", \"mean_before\": " + hundredths(k.meanBefore) +
                     ", \"spread_before\": " + hundredths(double(k.spreadBefore)) +
                     ", \"correction_before\": " + hundredths(double(k.correctionBefore)) +
                     ", \"correction_after\": " + hundredths(double(k.correctionAfter)) +
                     ", \"mean_after\": " + (k.meanAfter ? hundredths(*k.meanAfter) : "null") +
                     ", \"remaining\": " + (remaining ? hundredths(*remaining) : "null") +
                     ", \"tolerance\": " + hundredths(double(k.tolerance)) + ", \"result\": \"" +
                     (k.pass() ? "pass" : "fail") + "\"}";
            }
            // The comma follows every quantity, humidity included, because the calibration's own
            // "result" key always comes after them.
            j += ",\n";
        }
        j += "    \"result\": \"" + QByteArray(c.pass() ? "pass" : "fail") + "\"\n  },\n";
    } else {
        j += "  \"calibration\": null,\n";
    }
    const RecordStatistics &s = r.statistics;
    // A sorted copy: min and max are its ends, and the median and p95 come from nearestRank on it.
    std::vector<qint64> sorted = s.responseMs;
    std::sort(sorted.begin(), sorted.end());
    // Returns null for an empty list, keeping nearestRank's non-empty precondition.
    const auto ms = [&sorted](double p) {
        return sorted.empty() ? QByteArray("null") : QByteArray::number(nearestRank(sorted, p));
    };
    j += "  \"statistics\": {\"requests\": " + QByteArray::number(qint64(s.requests)) +
         ", \"good\": " + QByteArray::number(qint64(s.good)) +
         ", \"no_reply\": " + QByteArray::number(qint64(s.noReply)) +
         ", \"crc_errors\": " + QByteArray::number(qint64(s.crcErrors)) +
         ", \"exceptions\": " + QByteArray::number(qint64(s.exceptions)) +
         ", \"response_ms\": {\"min\": " +
         (sorted.empty() ? "null" : QByteArray::number(sorted.front())) +
         ", \"median\": " + ms(0.5) + ", \"p95\": " + ms(0.95) +
         ", \"max\": " + (sorted.empty() ? "null" : QByteArray::number(sorted.back())) + "}},\n";
    j += "  \"result\": \"" + QByteArray(r.pass() ? "pass" : "fail") + "\"\n}\n";
    return j;
}

QByteArray lineJson(const std::vector<UnitRecord> &records, const QDateTime &time)
{
    QByteArray j = "{\n  \"format\": \"qm560-line\",\n  \"version\": 1,\n  \"time\": \"" +
                   timeText(time) + "\",\n  \"units\": [\n";
    int pass = 0;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const UnitRecord &r = records[k];
        // bool adds as 0 or 1, so pass counts passing units and fail is the rest.
        pass += r.pass();
        j += "    {\"station\": " + QByteArray::number(r.station) +
             ", \"serial\": " + str(r.serial) + ", \"id\": " + str(r.id) + ", \"result\": \"" +
             (r.pass() ? "pass" : "fail") + "\"}" + (k + 1 < records.size() ? ",\n" : "\n");
    }
    j += "  ],\n  \"pass\": " + QByteArray::number(pass) +
         ",\n  \"fail\": " + QByteArray::number(qsizetype(records.size()) - pass) + "\n}\n";
    return j;
}

QByteArray lineCsv(const std::vector<UnitRecord> &records)
{
    // Quotes a field only when it holds a comma, quote or newline, doubling inner quotes: A,"B"
    // becomes "A,""B""". Only the serial goes through this; station, result and the UUID id are
    // written as they are.
    const auto field = [](QString text) {
        if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
            text.contains(QLatin1Char('\n')))
            text = QLatin1Char('"') + text.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                   QLatin1Char('"');
        return text.toUtf8();
    };
    // Rows end in CRLF, the header row included.
    QByteArray csv = "station,serial,result,id\r\n";
    for (const UnitRecord &r : records)
        csv += QByteArray::number(r.station) + ',' + field(r.serial) + ',' +
               (r.pass() ? "pass" : "fail") + ',' + r.id.toUtf8() + "\r\n";
    return csv;
}

QByteArray sha256Line(const QByteArray &bytes, const QString &name)
{
    // Two spaces between digest and name, the layout sha256sum -c reads. The name is encoded the
    // way Qt encodes file names for the system.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + "  " +
           QFile::encodeName(name) + '\n';
}

bool readSerials(const QString &path, std::vector<std::pair<int, QString>> *serials, QString *error)
{
    constexpr qint64 kLimit = 1 << 20;
    // Stores the reason when error is given and returns false for the caller to return directly.
    const auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const FileRead read = readRegularFile(path, kLimit);
    if (read.result == FileRead::Result::Failed)
        return failed(QString::fromLocal8Bit(std::strerror(read.error)));
    if (!read.ok())
        return failed(read.result == FileRead::Result::TooLarge
                          ? QStringLiteral("larger than 1 MiB")
                          : QStringLiteral("not a regular file"));
    const QByteArray &bytes = read.bytes;
    // number counts every physical line, blank and comment lines too, so the error's line number
    // matches the file.
    int number = 0;
    for (const QByteArray &raw : bytes.split('\n')) {
        ++number;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype comma = line.indexOf(QLatin1Char(','));
        bool ok = false;
        // The comma must come after at least one character. A line without one, or starting with
        // one, leaves ok false.
        const int station = comma > 0 ? line.left(comma).trimmed().toInt(&ok) : 0;
        if (!ok || station < 1 || station > 250) {
            if (number == 1)
                continue; // a header
            return failed(QStringLiteral("line %1: not station,serial").arg(number));
        }
        QString serial = line.mid(comma + 1).trimmed();
        // A quoted serial is unwrapped and its doubled quotes collapsed: "A ""1""" gives A "1".
        // serials is used without a null check, and a repeated station is appended again.
        if (serial.size() >= 2 && serial.startsWith(QLatin1Char('"')) &&
            serial.endsWith(QLatin1Char('"')))
            serial = serial.mid(1, serial.size() - 2)
                         .replace(QStringLiteral("\"\""), QStringLiteral("\""));
        serials->emplace_back(station, serial);
    }
    return true;
}

void StatisticsSink::record(TimeStamp time, const TrafficEvent &event)
{
    // The event goes to the earlier sink first, so counting here never hides traffic from it.
    if (m_next)
        m_next->record(time, event);
    switch (event.kind) {
    case TrafficEvent::Kind::Request:
        ++m_statistics.requests;
        // A second request before any reply overwrites the send time, so only the latest request
        // is timed.
        m_sentAt = time.utcMs;
        break;
    case TrafficEvent::Kind::Reply:
        if (event.verdict.verdict == Verdict::Good) {
            ++m_statistics.good;
            // A good reply is timed only against a pending request: sent at 1000 ms and answered
            // at 1037 ms records 37.
            if (m_sentAt)
                m_statistics.responseMs.push_back(time.utcMs - *m_sentAt);
        } else if (event.verdict.verdict == Verdict::CrcError) {
            ++m_statistics.crcErrors;
        } else if (event.verdict.verdict == Verdict::Exception) {
            ++m_statistics.exceptions;
        }
        // Any reply ends the pending request, so a second reply is not timed against the same
        // send. Verdicts other than these three are only uncounted, but they still clear it.
        m_sentAt.reset();
        break;
    case TrafficEvent::Kind::NoReply:
        ++m_statistics.noReply;
        m_sentAt.reset();
        break;
    default:
        break;
    }
}

RecordStatistics StatisticsSink::take()
{
    // Moves the counts out and leaves zeroed ones for the next job. A pending send time is kept.
    RecordStatistics s = std::move(m_statistics);
    m_statistics = {};
    return s;
}

} // namespace qm560
