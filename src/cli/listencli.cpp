/*
 * Runs the listen command, which hears another master's requests and replies on the line without
 * sending anything. parseListen reads the options, and the output paths are checked before the
 * line is opened at the first listed rate. A Listener then reports each heard exchange as an
 * operator line or a JSON line, and optionally as a CSV row. It can also report each raw frame,
 * which becomes a pcap record. Both files are QSaveFiles that are committed only after the event
 * loop ends, when a per-station summary is also printed. The --seconds timer, a signal or a lost
 * line ends the loop, and the exit status follows from which one did.
 */
#include "cli/listencli.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/quitonsignals.h"
#include "cli/console.h"
#include "commission/listener.h"
#include "link/sockettransport.h"
#include "protocol/pcap.h"
#include "protocol/requests.h"
#include "protocol/traffic.h"

namespace qm560 {

namespace {

using namespace console;

// Exit statuses: 0 when done. 2 for bad usage or a file that cannot be written or committed. 4
// when the port cannot be opened or is lost.
enum : int { kListenDone = 0, kListenUsage = 2, kListenPortFailed = 4 };

// Turns a protocol text into the installed language under the given context, for the protocol
// functions that compose texts.
std::string translatedText(std::string_view text, const char *context)
{
    const std::string source(text);
    return QCoreApplication::translate(context, source.c_str()).toStdString();
}

// rates starts as {9600}, so a command with neither -b nor --bauds listens at 9600. ratesGiven
// records that --bauds set the list, after which -b no longer replaces it.
struct ListenOptions {
    QString device;
    std::vector<int> rates{9600};
    bool ratesGiven = false;
    std::optional<long> seconds;
    QString pcap;
    QString csv;
    bool json = false;
    bool help = false;
};

// -b and --bauds accept only the rates listed in kBaudRates.
bool isBaudRate(long rate)
{
    for (const int known : kBaudRates) {
        if (known == rate)
            return true;
    }
    return false;
}

// Also lists the value options of other commands, such as -a, --timeout and --retries. Their value
// is then consumed, and parseListen refuses the option itself as unknown instead of reading its
// value as a word.
bool takesValue(const QString &name)
{
    static const QStringList kValued{
        QStringLiteral("-d"),       QStringLiteral("--device"),  QStringLiteral("-b"),
        QStringLiteral("--baud"),   QStringLiteral("--bauds"),   QStringLiteral("--seconds"),
        QStringLiteral("--pcap"),   QStringLiteral("--csv"),     QStringLiteral("--lang"),
        QStringLiteral("-a"),       QStringLiteral("--station"), QStringLiteral("--timeout"),
        QStringLiteral("--retries")};
    return kValued.contains(name);
}

// The options of listen, or why not (one line naming the option).
QString parseListen(const QStringList &arguments, ListenOptions &o)
{
    const auto badValue = [](const QString &option, const QString &value) {
        return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1：值有误：%2")).arg(option, value);
    };
    bool commandSeen = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        std::optional<QString> inlineValue;
        // --name=value is split at the first '=', so --seconds=30 gives --seconds and 30. A
        // single-dash option is never split.
        if (name.startsWith(QLatin1String("--")) && name.contains(QLatin1Char('='))) {
            inlineValue = name.section(QLatin1Char('='), 1);
            name = name.section(QLatin1Char('='), 0, 0);
        }
        // The only bare word allowed is listen, and only once. Any other word, or a second one, is
        // reported as a wrong count of arguments.
        if (!name.startsWith(QLatin1Char('-'))) {
            if (commandSeen || name != QLatin1String("listen"))
                return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1：参数个数有误"))
                    .arg(QStringLiteral("listen"));
            commandSeen = true;
            continue;
        }
        QString v;
        if (takesValue(name)) {
            if (inlineValue) {
                v = *inlineValue;
            } else if (i + 1 < arguments.size()) {
                v = arguments[++i];
            } else {
                return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1 需要一个值")).arg(name);
            }
        } else if (inlineValue) {
            return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "未知选项：%1")).arg(name);
        }
        if (name == QLatin1String("-d") || name == QLatin1String("--device")) {
            o.device = v;
        } else if (name == QLatin1String("-b") || name == QLatin1String("--baud")) {
            const auto rate = wholeNumber(v, 1, 4'000'000);
            if (!rate || !isBaudRate(*rate))
                return badValue(name, v);
            // After --bauds, -b is still checked but leaves the list alone. Without --bauds, the
            // last -b wins.
            if (!o.ratesGiven)
                o.rates = {static_cast<int>(*rate)};
        } else if (name == QLatin1String("--bauds")) {
            o.ratesGiven = true;
            o.rates.clear();
            // auto takes the fixed listening order and moves on to the next argument.
            if (v == QLatin1String("auto")) {
                o.rates.assign(kListenBaudOrder.begin(), kListenBaudOrder.end());
                continue;
            }
            // Each comma-separated rate must be a known rate and appear only once. For example,
            // 9600,9600 is refused, and so is a trailing comma, because its empty part fails
            // wholeNumber.
            for (const QString &part : v.split(QLatin1Char(','))) {
                const auto rate = wholeNumber(part, 1, 4'000'000);
                if (!rate || !isBaudRate(*rate) ||
                    std::find(o.rates.begin(), o.rates.end(), *rate) != o.rates.end())
                    return badValue(name, v);
                o.rates.push_back(static_cast<int>(*rate));
            }
        } else if (name == QLatin1String("--seconds")) {
            const auto n = wholeNumber(v, 1, 31'536'000);
            if (!n)
                return badValue(name, v);
            o.seconds = *n;
        } else if (name == QLatin1String("--pcap")) {
            o.pcap = v;
        } else if (name == QLatin1String("--csv")) {
            o.csv = v;
        } else if (name == QLatin1String("--lang")) {
            // Taken before the command line is read.
        } else if (name == QLatin1String("--json")) {
            o.json = true;
        } else if (name == QLatin1String("-h") || name == QLatin1String("--help")) {
            o.help = true;
        } else if (name == QLatin1String("-v") || name == QLatin1String("--verbose")) {
            // Every frame is shown anyway.
        } else {
            // A station, a timeout or retries mean nothing to a listener that never asks.
            return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "未知选项：%1")).arg(name);
        }
    }
    // Two output files on one path are refused, since both would be written to the same place.
    if (!o.pcap.isEmpty() && o.pcap == o.csv)
        return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1 不能与 %2 同用"))
            .arg(QStringLiteral("--pcap"), QStringLiteral("--csv"));
    return {};
}

// A file written whole by rename at the end: the path must name a regular file or nothing.
class OutputFile {
public:
    // Why the path cannot be written; empty when it can.
    static QString refusalOf(const QString &path)
    {
        // Refuses a symbolic link whose target does not exist, and an existing path that is not a
        // regular file, such as a directory. A path that does not exist yet is accepted, because
        // it will be created.
        const QFileInfo info(path);
        if (info.isSymLink() && !info.exists())
            return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1：链接指向的文件不存在")).arg(path);
        if (info.exists() && !info.isFile())
            return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1：不是普通文件，不会写入")).arg(path);
        return {};
    }

    bool open(const QString &path)
    {
        // QSaveFile writes to a temporary file and replaces the path only at commit(). A run that
        // is never committed therefore leaves any earlier file at that path untouched.
        m_file = std::make_unique<QSaveFile>(path);
        return m_file->open(QIODevice::WriteOnly);
    }
    bool isOpen() const { return m_file != nullptr; }
    void write(const std::string &bytes) { write(bytes.data(), bytes.size()); }
    void write(const std::vector<std::uint8_t> &bytes)
    {
        write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    }
    // True when the file took its place.
    bool commit() { return m_file && m_file->commit(); }
    QString errorText() const { return m_file ? m_file->errorString() : QString(); }
    QString path() const { return m_file ? m_file->fileName() : QString(); }

private:
    // Does nothing before open(), so a stray write needs no check.
    void write(const char *data, std::size_t size)
    {
        if (m_file)
            m_file->write(data, static_cast<qint64>(size));
    }
    std::unique_ptr<QSaveFile> m_file;
};

// Milliseconds with one decimal: 12.345 gives "12.3".
std::string msText(double ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", ms);
    return text;
}

// Only quotes and backslashes are escaped: a"b becomes "a\"b".
std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// When receivedHexText's text begins with a space, that space is dropped so the hex starts at the
// first byte.
std::string hexText(const std::vector<std::uint8_t> &bytes)
{
    std::string hex = receivedHexText(bytes);
    if (!hex.empty() && hex.front() == ' ')
        hex.erase(0, 1);
    return hex;
}

// Good, CRC error, no reply and exception reuse verdictText's wording, with the exception code
// passed as detail. Collisions and unrecognized frames have texts of their own.
QString verdictWords(const HeardExchange &e)
{
    const auto traffic = [](Verdict v, int first = 0) {
        return QString::fromStdString(verdictText({v, first, 0}, translatedText));
    };
    switch (e.verdict) {
    case HeardVerdict::Good:
        return traffic(Verdict::Good);
    case HeardVerdict::CrcError:
        return traffic(Verdict::CrcError);
    case HeardVerdict::NoReply:
        return traffic(Verdict::NoReply);
    case HeardVerdict::Exception:
        return traffic(Verdict::Exception, e.detail);
    case HeardVerdict::Collision:
        return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "冲突（两台应答）"));
    case HeardVerdict::Unsound:
        return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "无法识别"));
    }
    return {};
}

// One line of an exchange, as JSON.
std::string exchangeJson(const HeardExchange &e, const TimeStamp &time)
{
    // One object per line, ending in a newline, so a script can read the output line by line.
    // station and function are null when they are below zero, meaning they are unknown.
    std::string json;
    json.reserve(512);
    json += "{\"time\": \"" + isoTimeText(time) + "\", \"station\": ";
    json += e.station >= 0 ? std::to_string(e.station) : "null";
    json += ", \"function\": ";
    json += e.function >= 0 ? std::to_string(e.function) : "null";
    json += ", \"verdict\": ";
    json += jsonString(heardVerdictName(e.verdict));
    if (e.verdict == HeardVerdict::Exception)
        json += ", \"exception\": " + std::to_string(e.detail);
    json += ", \"response_ms\": ";
    // A request with no reply shows null even when a time was measured.
    json += e.responseMs && e.verdict != HeardVerdict::NoReply ? msText(*e.responseMs) : "null";
    if (e.words) {
        json += ", \"values\": {";
        bool first = true;
        // Only registers with a heard word appear, keyed by their names and in register order.
        for (int r = 0; r < kRegisterCount; ++r) {
            if (!(*e.words)[r])
                continue;
            json += first ? "\"" : ", \"";
            first = false;
            json += kRegisterNames[r];
            json += "\": ";
            json += registerText(RegisterMap[r], *(*e.words)[r]);
        }
        json += "}";
    }
    if (e.write) {
        json += ", \"write\": {\"parameter\": " + jsonString(heardWriteName(*e.write));
        json += ", \"value\": " + heardWriteValue(*e.write, e.write->word);
        json += ", \"before\": ";
        json += e.write->before ? heardWriteValue(*e.write, *e.write->before) : "null";
        json += "}";
    }
    if (e.shortGap)
        json += ", \"short_gap\": true";
    if (!e.request.empty())
        json += ", \"request\": " + jsonString(hexText(e.request));
    if (!e.reply.empty())
        json += ", \"reply\": " + jsonString(hexText(e.reply));
    json += "}\n";
    return json;
}

// One line of an exchange for the operator.
QString exchangeLine(const HeardExchange &e, const TimeStamp &time)
{
    QString line = utf8(isoTimeText(time));
    if (e.station >= 0)
        line += QStringLiteral("  ") +
                cliText(QT_TRANSLATE_NOOP("qm560::Cli", "站号 %1")).arg(e.station);
    if (e.function >= 0)
        line += QStringLiteral("  %1").arg(e.function, 2, 16, QLatin1Char('0')).toUpper();
    line += QStringLiteral("  ") + verdictWords(e);
    if (e.responseMs && e.verdict != HeardVerdict::NoReply)
        line += QStringLiteral("  ") + utf8(msText(*e.responseMs)) + QStringLiteral(" ms");
    if (e.shortGap)
        line +=
            QStringLiteral("  ") + cliText(QT_TRANSLATE_NOOP("qm560::Cli", "间隔不足 3.5 字符"));
    if (e.write) {
        const HeardWrite &w = *e.write;
        // A write to a known register shows its value with a unit. Any other write shows the bare
        // number.
        const auto value = [&w](std::uint16_t word) {
            return w.reg >= 0 ? valueWithUnit(w.reg, word) : QString::number(word);
        };
        const QString name = w.reg >= 0 ? captionOf(w.reg) : utf8(heardWriteName(w));
        line += QStringLiteral("  ") +
                cliText(QT_TRANSLATE_NOOP("qm560::Cli", "写入 %1 %2")).arg(name, value(w.word));
        if (w.before)
            line += QStringLiteral(" ") +
                    cliText(QT_TRANSLATE_NOOP("qm560::Cli", "（之前 %1）")).arg(value(*w.before));
    }
    if (e.words) {
        for (int r = 0; r < kRegisterCount; ++r) {
            if ((*e.words)[r])
                line += QStringLiteral("  ") + captionOf(r) + QLatin1Char(' ') +
                        valueWithUnit(r, *(*e.words)[r]);
        }
    }
    // For an unrecognized frame or a collision, the raw bytes are appended: the reply's, or the
    // request's when there is no reply.
    if (e.verdict == HeardVerdict::Unsound || e.verdict == HeardVerdict::Collision)
        line += QStringLiteral("  ") + utf8(hexText(e.reply.empty() ? e.request : e.reply));
    return line;
}

std::string percentilesJson(const std::optional<Percentiles> &p)
{
    if (!p)
        return "null";
    return "{\"min\": " + msText(p->min) + ", \"median\": " + msText(p->median) +
           ", \"p95\": " + msText(p->p95) + ", \"max\": " + msText(p->max) + "}";
}

std::string summaryJson(const Listener &listener)
{
    const ListenModel &model = listener.model();
    std::string json = "{\"summary\": {\"baud\": ";
    // baud is null while the listener is still searching through the rates.
    json += listener.searching() ? "null" : std::to_string(listener.baudRate());
    json += ", \"stations\": {";
    bool first = true;
    for (const auto &[station, t] : model.stations()) {
        json += first ? "\"" : ", \"";
        first = false;
        json += std::to_string(station) + "\": {\"requests\": " + std::to_string(t.requests);
        json += ", \"good\": " + std::to_string(t.good);
        json += ", \"no_reply\": " + std::to_string(t.noReply);
        json += ", \"crc_errors\": " + std::to_string(t.crcErrors);
        json += ", \"exceptions\": " + std::to_string(t.exceptions);
        json += ", \"collisions\": " + std::to_string(t.collisions);
        json += ", \"unsound\": " + std::to_string(t.unsound);
        json += ", \"response_ms\": " + percentilesJson(t.response());
        const auto period = t.periodMs();
        json += ", \"period_ms\": " + (period ? msText(*period) : std::string("null")) + "}";
    }
    json += "}, \"writes\": " + std::to_string(model.writes());
    json += ", \"frames\": " + std::to_string(model.frames());
    // Counts the writes the line itself refused, which the model does not see.
    json += ", \"writes_refused\": " + std::to_string(listener.line().refusedWrites());
    json += "}}\n";
    return json;
}

void printSummary(const Listener &listener)
{
    const ListenModel &model = listener.model();
    // The first line names the rate found, or says that none was.
    out(listener.searching()
            ? cliText(QT_TRANSLATE_NOOP("qm560::Cli", "汇总：未找到波特率"))
            : cliText(QT_TRANSLATE_NOOP("qm560::Cli", "汇总：波特率 %1")).arg(listener.baudRate()));
    for (const auto &[station, t] : model.stations()) {
        QString line =
            cliText(QT_TRANSLATE_NOOP(
                        "qm560::Cli",
                        "站号 %1：请求 %2，正常 %3，无应答 %4，CRC错误 %5，异常 %6，冲突 %7"))
                .arg(station)
                .arg(t.requests)
                .arg(t.good)
                .arg(t.noReply)
                .arg(t.crcErrors)
                .arg(t.exceptions)
                .arg(t.collisions);
        if (const auto p = t.response())
            line +=
                QStringLiteral("  ") +
                cliText(QT_TRANSLATE_NOOP("qm560::Cli", "应答 最小 %1 中位 %2 P95 %3 最大 %4 ms"))
                    .arg(utf8(msText(p->min)), utf8(msText(p->median)), utf8(msText(p->p95)),
                         utf8(msText(p->max)));
        if (const auto period = t.periodMs())
            line +=
                QStringLiteral("  ") + cliText(QT_TRANSLATE_NOOP("qm560::Cli", "轮询周期 %1 ms"))
                                           .arg(utf8(msText(*period)));
        out(line);
    }
    out(cliText(QT_TRANSLATE_NOOP("qm560::Cli", "写入 %1 次")).arg(model.writes()));
}

} // namespace

// Looks for the first argument not starting with '-' and checks that it is listen. The value after
// each value option is skipped, so "-d /dev/ttyS0 listen" gives true rather than stopping at the
// device name.
bool isListenCommand(const QStringList &arguments)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (!a.startsWith(QLatin1Char('-')))
            return a == QLatin1String("listen");
        if (takesValue(a) && a != QLatin1String("--csv"))
            ++i;
    }
    return false;
}

QString listenHelpText()
{
    return cliText(QT_TRANSLATE_NOOP(
        "qm560::Cli",
        "  listen [--seconds N] [--bauds auto|波特率,...] [--pcap 文件] [--csv 文件]\n"
        "                           只听不发：另一台主站的请求与应答，按站统计\n"
        "                           --bauds auto 依次在 9600、19200、38400、4800、2400 上听\n"
        "                           --pcap 每帧一个包（链路类型 147），--csv 读到的数据"));
}

int runListen(const QStringList &arguments)
{
    ListenOptions o;
    if (const QString error = parseListen(arguments, o); !error.isEmpty()) {
        err(error);
        return kListenUsage;
    }
    if (o.help) {
        out(listenHelpText());
        return kListenDone;
    }
    // Both paths are checked before the port is opened, so a bad path is reported without taking
    // the port.
    for (const QString &path : {o.pcap, o.csv}) {
        if (path.isEmpty())
            continue;
        if (const QString why = OutputFile::refusalOf(path); !why.isEmpty()) {
            err(why);
            return kListenUsage;
        }
    }

    int port = 0;
    const QString device = cliDeviceOf(o.device, port);
    const std::unique_ptr<Transport> transport = makeTransport(device);
    Transport &line = *transport;
    // Opens at the first rate. When the transport is still opening, a local event loop waits for
    // it: it exits 0 on opened and 1 on openFailed.
    bool opened = line.open(LineSettings{o.rates.front()});
    if (opened && line.isOpening()) {
        QEventLoop connecting;
        QObject::connect(&line, &Transport::opened, &connecting,
                         [&connecting] { connecting.exit(0); });
        QObject::connect(&line, &Transport::openFailed, &connecting,
                         [&connecting] { connecting.exit(1); });
        opened = connecting.exec() == 0;
    }
    if (!opened) {
        err(cliOpenFailureText(line.openFailure(), port));
        return kListenPortFailed;
    }

    OutputFile pcap;
    OutputFile csv;
    const auto openFile = [](OutputFile &file, const QString &path) {
        if (path.isEmpty() || file.open(path))
            return true;
        err(path + QStringLiteral("：") + file.errorText());
        return false;
    };
    // Files are opened only after the line is open. If either fails, the line is closed again, so
    // the port is not left held.
    if (!openFile(pcap, o.pcap) || !openFile(csv, o.csv)) {
        line.close();
        return kListenUsage;
    }
    if (pcap.isOpen())
        pcap.write(pcapHeader());
    // The CSV file starts with a UTF-8 byte order mark, then the translated header.
    if (csv.isOpen())
        csv.write(std::string(kUtf8Bom) + csvHeader(translatedText));

    Listener listener(line);
    // Rate notices go to the standard error, which keeps the standard output for results. With
    // --json they are left out.
    QObject::connect(&listener, &Listener::rateTried, &listener, [&o](int rate) {
        if (!o.json)
            err(cliText(QT_TRANSLATE_NOOP("qm560::Cli", "在 %1 波特上听…")).arg(rate));
    });
    QObject::connect(&listener, &Listener::frameHeard, &listener,
                     [&pcap, &listener](const HeardFrame &frame) {
                         if (pcap.isOpen())
                             pcap.write(pcapRecord(listener.utcUsOf(frame.startUs), frame.bytes));
                     });
    QObject::connect(&listener, &Listener::exchangeHeard, &listener,
                     [&o, &csv, &listener](const HeardExchange &e) {
                         const TimeStamp time = listener.timeOf(e.atUs);
                         if (o.json)
                             outRaw(exchangeJson(e, time));
                         else
                             out(exchangeLine(e, time));
                         // A CSV row needs both register words and a known station. Requests and
                         // writes produce no row.
                         if (csv.isOpen() && e.words && e.station >= 0) {
                             PollReading reading;
                             reading.station = static_cast<std::uint8_t>(e.station);
                             reading.words = *e.words;
                             csv.write(csvRow(listener.timeOf(e.atUs), reading));
                         }
                     });
    bool lost = false;
    // A lost line ends the loop with 4 and is remembered, because a later check replaces the
    // loop's status with it.
    QObject::connect(&line, &Transport::lineLost, &listener, [&lost] {
        lost = true;
        QCoreApplication::exit(kListenPortFailed);
    });

    const QuitOnSignals quitOnSignals;
    if (o.seconds)
        QTimer::singleShot(static_cast<int>(*o.seconds * 1000), &listener,
                           [] { QCoreApplication::exit(kListenDone); });
    // Started by a zero timer, so listening begins inside the loop that exec() runs below.
    QTimer::singleShot(0, &listener, [&listener, &o] { listener.start(o.rates); });
    int status = QCoreApplication::exec();
    // Stopped before the summary, so the counts no longer change while they are printed.
    listener.stop();
    if (o.json)
        outRaw(summaryJson(listener));
    else
        printSummary(listener);
    line.close();
    // Each file is committed after the line is closed. A failed commit is reported and turns the
    // status into 2.
    for (OutputFile *file : {&pcap, &csv}) {
        if (file->isOpen() && !file->commit()) {
            err(file->path() + QStringLiteral("：") + file->errorText());
            status = kListenUsage;
        }
    }
    // A lost line takes precedence over every other status, including a failed commit.
    if (lost) {
        err(translated(msg::kPortBusy, kMessageContext));
        return kListenPortFailed;
    }
    // Ended by the seconds or by a signal: what was asked is done.
    return status >= 128 ? kListenDone : status;
}

} // namespace qm560
