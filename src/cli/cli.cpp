/*
 * Runs qm560-cli. It parses its own arguments into CliOptions, opens the line named by --device,
 * puts a Master on it and hands control to one command inside the Qt event loop. The device can be
 * a path, COMn through the port map, or a remote address. Run performs read, write, address and
 * watch; commission, calibrate, journal, ports and listen go to their own runners. Each command
 * ends by calling QCoreApplication::exit with its status. Once the loop returns, the master's
 * requests are cancelled and the line is closed. An exit caused by a signal (128 or more) becomes
 * the status of the interrupted watch or write.
 */
#include "cli/cli.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>

#include <cstdio>
#include <memory>

#include "app/language.h"
#include "app/quitonsignals.h"
#include "cli/console.h"
#include "cli/listencli.h"
#include "cli/portscli.h"
#include "cli/ticker.h"
#include "commission/operations.h"
#include "link/line.h"
#include "link/serialtransport.h"
#include "link/sockettransport.h"
#include "link/usbadapter.h"
#include "master/outcometext.h"
#include "protocol/traffic.h"
#include "qm560_version.h"
#include "serial/openfailuretext.h"
#include "serial/portmap.h"

namespace qm560 {

namespace {

using namespace console;

// ---- The command line ----

bool isBaudRate(long rate)
{
    // Only rates listed in kBaudRates pass; the caller has already bounded the text with
    // wholeNumber.
    for (const int known : kBaudRates) {
        if (known == rate)
            return true;
    }
    return false;
}

// Why a write is refused before anything is sent, in one line; empty when it goes.
QString writeRefusalText(const WriteResult &result, const QString &name, const QString &value)
{
    // Only Refused results give text. Out of range is reported before "not whole", and any other
    // refusal gets its own translated message.
    if (result.status != Status::Refused)
        return {};
    if (result.outOfRange)
        return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1：值超出范围（%2），用 --force 仍写入"))
            .arg(name, translated(RegisterMap[result.reg].hint, kRegisterMapContext));
    if (result.notWhole)
        return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1：应为整数：%2")).arg(name, value);
    return translated(refusalMessage(result.refusal), kMessageContext);
}

// Why a device named on the command line cannot be one; empty when it can.
bool isDeviceText(const QString &text)
{
    // COMn passes, case ignored, only when n is in the port map's range. A text that
    // isRemoteAddress accepts must also parse as an address, and anything else must start with
    // "/". Example: "com3" passes, "ttyUSB0" does not.
    static const QRegularExpression com(QStringLiteral("^COM([0-9]+)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch m = com.match(text); m.hasMatch()) {
        bool ok = false;
        const int port = m.captured(1).toInt(&ok);
        return ok && port >= PortMap::kFirstPort && port <= PortMap::kLastPort;
    }
    if (isRemoteAddress(text))
        return remoteAddress(text).has_value();
    return text.startsWith(QLatin1Char('/'));
}

} // namespace

// Makes one pass over the arguments and stops at the first error. Next, help or version ends the
// parse without further checks. Otherwise the first positional argument is the command and the
// rest are its arguments. They are checked in order: the command's name, the commission and record
// checks, the argument count, write's name and value, and the options that belong to one command.
ParsedCli parseCli(const QStringList &arguments)
{
    ParsedCli parsed;
    CliOptions &o = parsed.options;
    const auto badValue = [&parsed](const QString &option, const QString &value) {
        parsed.error =
            cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1：值有误：%2")).arg(option, value);
    };
    QStringList positional;
    for (qsizetype i = 0; i < arguments.size() && parsed.error.isEmpty(); ++i) {
        QString name = arguments[i];
        std::optional<QString> inlineValue;
        // Only double-dash names are split. section(…, 1) keeps everything after the first "=", so
        // "--device=a=b" gives the value "a=b".
        if (name.startsWith(QLatin1String("--")) && name.contains(QLatin1Char('='))) {
            inlineValue = name.section(QLatin1Char('='), 1);
            name = name.section(QLatin1Char('='), 0, 0);
        }
        // Bare words and "-" on its own are positional.
        if (!name.startsWith(QLatin1Char('-')) || name == QLatin1String("-")) {
            positional << name;
            continue;
        }
        // A negative value of write ("-1.5") is no option.
        if (QRegularExpression(QStringLiteral("^-[0-9.]")).match(name).hasMatch()) {
            positional << name;
            continue;
        }
        // Takes the inline value, or uses up the next argument by advancing i so the loop skips
        // it, even when that argument starts with "-". At the end of the list it sets the error
        // and returns false.
        const auto value = [&](QString &into) {
            if (inlineValue) {
                into = *inlineValue;
                return true;
            }
            if (i + 1 >= arguments.size()) {
                parsed.error = cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1 需要一个值")).arg(name);
                return false;
            }
            into = arguments[++i];
            return true;
        };
        QString v;
        if (name == QLatin1String("-d") || name == QLatin1String("--device")) {
            if (value(v)) {
                if (!isDeviceText(v))
                    badValue(name, v);
                else
                    o.device = v;
            }
        } else if (name == QLatin1String("-b") || name == QLatin1String("--baud")) {
            if (value(v)) {
                // Bounded first by wholeNumber, then required to be one of the known rates.
                const auto rate = wholeNumber(v, 1, 4'000'000);
                if (!rate || !isBaudRate(*rate))
                    badValue(name, v);
                else
                    o.baudRate = static_cast<qint32>(*rate);
            }
        } else if (name == QLatin1String("-a") || name == QLatin1String("--station")) {
            if (value(v)) {
                const auto station = wholeNumber(v, 1, 255);
                if (!station)
                    badValue(name, v);
                else
                    o.station = static_cast<int>(*station);
            }
        } else if (name == QLatin1String("--timeout")) {
            // timeoutGiven is set whenever a value was read, good or bad; a bad value has already
            // set the error, which ends the parse.
            if (value(v)) {
                const auto ms = wholeNumber(v, 1, 60'000);
                if (!ms)
                    badValue(name, v);
                else
                    o.timeoutMs = static_cast<int>(*ms);
                o.timeoutGiven = true;
            }
        } else if (name == QLatin1String("--retries")) {
            if (value(v)) {
                const auto n = wholeNumber(v, 0, 100);
                if (!n)
                    badValue(name, v);
                else
                    o.retries = static_cast<int>(*n);
            }
        } else if (name == QLatin1String("--echo")) {
            if (value(v)) {
                if (v != QLatin1String("auto") && v != QLatin1String("on") &&
                    v != QLatin1String("off"))
                    badValue(name, v);
                else
                    o.echo = v;
            }
        } else if (name == QLatin1String("--lang")) {
            if (value(v)) {
                if (!languageNamed(v))
                    badValue(name, v);
                else
                    o.language = v;
            }
        } else if (name == QLatin1String("--set")) {
            if (value(v)) {
                // --set takes 1 to 250, a narrower range than the 1 to 255 of --station.
                const auto n = wholeNumber(v, 1, 250);
                if (!n)
                    badValue(name, v);
                else
                    o.newAddress = static_cast<int>(*n);
            }
        } else if (name == QLatin1String("--interval")) {
            if (value(v)) {
                // wholeNumber allows 0; isPollInterval decides which intervals are accepted.
                const auto ms = wholeNumber(v, 0, 1'000'000);
                if (!ms || !isPollInterval(*ms))
                    badValue(name, v);
                else
                    o.intervalMs = static_cast<int>(*ms);
            }
        } else if (name == QLatin1String("--count")) {
            if (value(v)) {
                const auto n = wholeNumber(v, 1, 2'000'000'000);
                if (!n)
                    badValue(name, v);
                else
                    o.count = *n;
            }
        } else if (isRecordValueOption(name)) {
            // Record and commission options return their own error text; an empty text lets the
            // loop go on.
            if (value(v))
                parsed.error = setRecordOption(o.record, name, v);
        } else if (isCommissionValueOption(name)) {
            if (value(v))
                parsed.error = setCommissionOption(o.commission, name, v);
        } else if (inlineValue) {
            parsed.error = cliText(QT_TRANSLATE_NOOP("qm560::Cli", "未知选项：%1")).arg(name);
        } else if (name == QLatin1String("--json")) {
            o.json = true;
        } else if (name == QLatin1String("-v") || name == QLatin1String("--verbose")) {
            o.verbose = true;
        } else if (name == QLatin1String("-h") || name == QLatin1String("--help")) {
            o.help = true;
        } else if (name == QLatin1String("--version")) {
            o.version = true;
        } else if (name == QLatin1String("--force")) {
            o.force = true;
        } else if (name == QLatin1String("--csv")) {
            o.csv = true;
        } else if (isCommissionFlag(name)) {
            // A commission flag carries no value, so its returned text is not kept.
            setCommissionOption(o.commission, name, {});
        } else {
            parsed.error = cliText(QT_TRANSLATE_NOOP("qm560::Cli", "未知选项：%1")).arg(name);
        }
    }
    // Help and version skip every check below, even the check for a missing command.
    if (!parsed.error.isEmpty() || o.help || o.version)
        return parsed;
    if (positional.isEmpty()) {
        parsed.error =
            cliText(QT_TRANSLATE_NOOP("qm560::Cli", "缺少命令（read、write、address、watch、scan 或 profile）"));
        return parsed;
    }
    o.command = positional.takeFirst();
    o.arguments = positional;
    static const QStringList kCommands{
        QStringLiteral("read"),    QStringLiteral("write"),     QStringLiteral("address"),
        QStringLiteral("watch"),   QStringLiteral("scan"),      QStringLiteral("profile"),
        QStringLiteral("journal"), QStringLiteral("calibrate"), QStringLiteral("ports")};
    if (!kCommands.contains(o.command)) {
        parsed.error = cliText(QT_TRANSLATE_NOOP("qm560::Cli", "未知命令：%1")).arg(o.command);
        return parsed;
    }
    // Record options are checked only when the commission check found nothing.
    parsed.error = checkCommissionCommand(o);
    if (parsed.error.isEmpty())
        parsed.error = checkRecordCommand(o);
    if (!parsed.error.isEmpty())
        return parsed;
    // Write needs exactly a name and a value, and the other commands here take none; commission
    // commands count their own arguments.
    const qsizetype expected = o.command == QLatin1String("write") ? 2 : 0;
    if (!isCommissionCommand(o.command) && o.arguments.size() != expected) {
        parsed.error = cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1：参数个数有误")).arg(o.command);
        return parsed;
    }
    // Sets an error only when none is set yet, so the first misuse found is the one reported.
    const auto onlyFor = [&parsed, &o](bool given, const char *option, const char *command) {
        if (given && o.command != QLatin1String(command) && parsed.error.isEmpty())
            parsed.error = cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1 只用于 %2"))
                               .arg(QLatin1String(option), QLatin1String(command));
    };
    if (o.command == QLatin1String("write")) {
        // The name and the value are checked before any port is opened.
        const QString name = o.arguments[0];
        // A register below kFirstParameter is unknown or cannot be written. checkWrite then judges
        // the value with --force, so a refused write fails before any port is opened.
        const int reg = registerOfName(name.toStdString());
        if (reg < kFirstParameter) {
            parsed.error =
                cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1：不是可写入的参数")).arg(name);
            return parsed;
        }
        parsed.error = writeRefusalText(checkWrite(reg, o.arguments[1].toStdString(), o.force),
                                        name, o.arguments[1]);
        if (!parsed.error.isEmpty())
            return parsed;
    }
    onlyFor(o.force, "--force", "write");
    onlyFor(o.newAddress.has_value(), "--set", "address");
    onlyFor(o.csv, "--csv", "watch");
    onlyFor(o.count.has_value(), "--count", "watch");
    // Whether --interval was given is taken from the raw arguments, in either spelling, not from
    // intervalMs.
    onlyFor(arguments.contains(QStringLiteral("--interval")) ||
                arguments.filter(QRegularExpression(QStringLiteral("^--interval="))).size() > 0,
            "--interval", "watch");
    if (parsed.error.isEmpty() && o.csv && o.json)
        parsed.error = cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1 不能与 %2 同用"))
                           .arg(QStringLiteral("--csv"), QStringLiteral("--json"));
    return parsed;
}

namespace {

// The CLI's own help, then the help for commission, record and listen, with a blank line between
// each part.
QString helpText()
{
    return cliText(QT_TRANSLATE_NOOP(
        "qm560::Cli", "用法：qm560-cli [选项] 命令\n"
                      "\n"
                      "命令：\n"
                      "  read                     读取全部 13 个寄存器\n"
                      "  write 名称 值            写入一个参数，读回并比较\n"
                      "  address                  读取线路上唯一一台控制器的地址\n"
                      "  address --set 新地址     把 --station 的地址改为新地址，并在新地址上验证\n"
                      "  watch [--interval 毫秒] [--count N] [--csv]\n"
                      "                           按间隔（50 到 60000 毫秒）轮询\n"
                      "  ports [--json]           列出串口：COM 号、by-id 名称、厂商、型号、\n"
                      "                           序列号、USB 延迟\n"
                      "\n"
                      "选项：\n"
                      "  -d, --device 设备        串口设备路径或 COMn（默认 COM1）\n"
                      "  -b, --baud 波特率        2400、4800、9600、19200 或 38400（默认 9600）\n"
                      "  -a, --station 站号       默认 1\n"
                      "  --timeout 毫秒           应答开始前的等待时间（默认 100）\n"
                      "  --retries N              重试次数（默认 2）\n"
                      "  --echo auto|on|off       适配器回送所发字节（默认 auto：自动识别）\n"
                      "  --json                   每个结果输出一个 JSON 对象\n"
                      "  -v                       在标准错误上显示每个请求和应答\n"
                      "  --lang zh|en             语言\n"
                      "  --force                  写入超出提示范围的值；经 tcp:// 仍写入波特率\n"
                      "  --help, --version\n"
                      "\n"
                      "退出状态：0 完成并验证；1 无应答或应答有误；2 命令行或输入有误；\n"
                      "3 读回的值不同；4 串口无法打开。")) +
           QStringLiteral("\n\n") + commissionHelpText() + QStringLiteral("\n\n") +
           recordHelpText() + QStringLiteral("\n\n") + listenHelpText();
}

// A register's value as JSON: hundredths with two decimals, whole numbers as integers.
std::string jsonValue(int r, std::uint16_t word)
{
    // The text comes from registerText with the register's row in RegisterMap.
    return registerText(RegisterMap[r], word);
}

// Builds one line by hand: the station, the ISO time, each register by name with its formatted
// value, then all raw words in register order.
std::string readJson(int station, const ReadResult &read)
{
    std::string json;
    json.reserve(512);
    json += "{\"station\": ";
    json += std::to_string(station);
    json += ", \"time\": \"";
    json += isoTimeText(read.time);
    json += "\", \"values\": {";
    for (int r = 0; r < kRegisterCount; ++r) {
        json += r ? ", \"" : "\"";
        json += kRegisterNames[r];
        json += "\": ";
        json += jsonValue(r, read.words[r]);
    }
    json += "}, \"words\": [";
    for (int r = 0; r < kRegisterCount; ++r) {
        if (r)
            json += ", ";
        json += std::to_string(read.words[r]);
    }
    json += "]}";
    return json;
}

// Every request and block on standard error, with its time and verdict.
class StderrSink : public TrafficSink {
public:
    // Each line is written and flushed at once, so traffic shows up on standard error as it
    // happens.
    void record(TimeStamp time, const TrafficEvent &event) override
    {
        const std::string line = trafficLineText(time, event, translatedText) + '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
};

// One run of a command on an open line.
class Run {
public:
    // Holds references to the options, master and line; runCommand keeps all three alive until its
    // event loop has returned.
    Run(const CliOptions &options, Master &master, Line &line)
        : m_o(options), m_master(master), m_line(line)
    {
    }

    // Any command other than read, write or address runs as watch.
    void start()
    {
        if (m_o.command == QLatin1String("read"))
            read();
        else if (m_o.command == QLatin1String("write"))
            write();
        else if (m_o.command == QLatin1String("address"))
            address();
        else
            watch();
    }
    // True once watch has made its ticker.
    bool watching() const { return m_ticker != nullptr; }
    // Interrupted while a write was on the line: its outcome is not known.
    bool interruptedWrite()
    {
        // Reports the unknown outcome of a write cut off by a signal, as JSON too with --json.
        // m_writing is true from the send until the write's callback runs.
        if (!m_writing)
            return false;
        const int reg = registerOfName(m_o.arguments[0].toStdString());
        unconfirmed(reg, {}, true);
        return true;
    }
    // A watch counts as done if at least one reading came back sound, however many others failed.
    int watchStatus() const { return m_soundReadings > 0 ? kExitDone : kExitNoReply; }

private:
    // The status becomes the return value of QCoreApplication::exec in runCommand.
    static void end(int status) { QCoreApplication::exit(status); }

    void failed(const ExchangeResult &exchange)
    {
        err(outcomeText(exchange));
        end(kExitNoReply);
    }

    std::uint8_t station() const { return static_cast<std::uint8_t>(m_o.station); }

    // The exchange's outcome is appended only when an attempt was made. The JSON line is written
    // only when the caller asks and --json is on; the write callback has already written its own
    // JSON and so passes false.
    void unconfirmed(int reg, const ExchangeResult &exchange, bool json)
    {
        QString line = captionOf(reg) + QStringLiteral(": ") +
                       translated(statusText(Status::Unconfirmed), kOutcomeContext);
        if (exchange.attempts > 0)
            line += QStringLiteral(" (%1)").arg(outcomeText(exchange));
        if (json && m_o.json)
            outRaw("{\"station\": " + std::to_string(m_o.station) + ", \"name\": \"" +
                   std::string(kRegisterNames[reg]) + "\", \"result\": \"" +
                   statusKey(Status::Unconfirmed) + "\"}\n");
        err(line);
    }

    // The first matching option decides the form: JSON, then CSV, then the one-line watch form,
    // then one line per register.
    void printReading(const ReadResult &read)
    {
        if (m_o.json) {
            std::string line = readJson(m_o.station, read);
            line += '\n';
            outRaw(line);
            return;
        }
        if (m_o.csv) {
            std::string rows;
            // The byte-order mark and header go out only once, before the first CSV row of the
            // run.
            if (!m_csvStarted) {
                rows = std::string(kUtf8Bom) + csvHeader(translatedText);
                m_csvStarted = true;
            }
            PollReading reading;
            reading.station = station();
            for (int r = 0; r < kRegisterCount; ++r)
                reading.words[r] = read.words[r];
            outRaw(rows + csvRow(read.time, reading));
            return;
        }
        if (watching()) {
            QString line = utf8(isoTimeText(read.time));
            for (int r = 0; r < kRegisterCount; ++r)
                line += QStringLiteral("  ") + captionOf(r) + QLatin1Char(' ') +
                        valueWithUnit(r, read.words[r]);
            out(line);
            return;
        }
        for (int r = 0; r < kRegisterCount; ++r)
            out(captionOf(r) + QStringLiteral(": ") + valueWithUnit(r, read.words[r]));
    }

    void read()
    {
        // Reads all registers once; any result other than Done ends with the no-reply status
        // through failed.
        readRegisters(m_master, station(), [this](const ReadResult &result) {
            if (result.status != Status::Done)
                return failed(result.exchange);
            printReading(result);
            end(kExitDone);
        });
    }

    void write()
    {
        const QString name = m_o.arguments[0];
        const int reg = registerOfName(name.toStdString());
        // Checked again at run time; an unknown name ends with the usage status.
        if (reg < kFirstParameter) {
            err(cliText(QT_TRANSLATE_NOOP("qm560::Cli", "%1：不是可写入的参数")).arg(name));
            return end(kExitUsage);
        }
        const std::string value = m_o.arguments[1].toStdString();
        // Set before the request, so a signal while it is on the line is reported by
        // interruptedWrite.
        m_writing = true;
        writeParameter(
            m_master, station(), reg, value, m_o.force, [this, name](const WriteResult &result) {
                // Cleared first: from here on the outcome is known, whatever it is.
                m_writing = false;
                // Every result, refused ones included, goes to the journal before it is reported.
                journalWrite(m_o, result);
                const RegisterRow &row = RegisterMap[result.reg];
                if (result.status == Status::Refused) {
                    err(writeRefusalText(result, name, m_o.arguments[1]));
                    return end(kExitUsage);
                }
                if (result.status == Status::Failed)
                    return failed(result.exchange);
                // For the baud register the device may answer at another rate; an answersAt of 0
                // is shown as null in JSON and left out of the text.
                const bool baud = row.check == WriteCheck::BaudRate;
                // An unconfirmed write has no read-back, so its read_back is null.
                const bool known = result.status != Status::Unconfirmed;
                if (m_o.json) {
                    std::string json =
                        "{\"station\": " + std::to_string(m_o.station) + ", \"name\": \"" +
                        name.toStdString() +
                        "\", \"value\": " + jsonValue(result.reg, result.written) +
                        ", \"written\": " + std::to_string(result.written) +
                        ", \"read_back\": " + (known ? std::to_string(result.readBack) : "null");
                    if (baud)
                        json += ", \"answers_at\": " +
                                (result.answersAt ? std::to_string(result.answersAt) : "null");
                    outRaw(json + ", \"result\": \"" + statusKey(result.status) + "\"}\n");
                } else if (result.status == Status::Done) {
                    out(captionOf(result.reg) + QStringLiteral(": ") +
                        valueWithUnit(result.reg, result.written) + QStringLiteral("  ") +
                        cliText(QT_TRANSLATE_NOOP("qm560::Cli", "已写入并读回")));
                }
                if (!m_o.json && baud && result.answersAt)
                    out(cliText(QT_TRANSLATE_NOOP("qm560::Cli", "设备在 %1 波特应答"))
                            .arg(result.answersAt));
                // A mismatch has its own status; not written and unconfirmed give no-reply; every
                // other status reaching here ends as done.
                switch (result.status) {
                case Status::Mismatch:
                    err(cliText(QT_TRANSLATE_NOOP("qm560::Cli", "读回的值不同：写入 %1，读回 %2"))
                            .arg(result.written)
                            .arg(result.readBack));
                    return end(kExitMismatch);
                case Status::NotWritten:
                    err(captionOf(result.reg) + QStringLiteral(": ") +
                        translated(statusText(result.status), kOutcomeContext) +
                        cliText(QT_TRANSLATE_NOOP("qm560::Cli", "（没有回显；读回 %1）"))
                            .arg(result.readBack));
                    return end(kExitNoReply);
                case Status::Unconfirmed:
                    unconfirmed(result.reg, result.exchange, false);
                    return end(kExitNoReply);
                default:
                    break;
                }
                end(kExitDone);
            });
    }

    void address()
    {
        // Shared by reading and changing the address; a refusal is reported either as an occupied
        // target station or with its refusal message.
        const auto done = [this](const AddressResult &result) {
            journalAddress(m_o, m_o.station, result);
            if (result.status == Status::Refused) {
                if (result.occupied)
                    err(cliText(QT_TRANSLATE_NOOP("qm560::Cli", "站号 %1 已有设备应答"))
                            .arg(result.station));
                else
                    err(translated(refusalMessage(result.refusal), kMessageContext));
                return end(kExitUsage);
            }
            // Several answers make the address ambiguous, so the result ends with no-reply before
            // its status is looked at.
            if (result.several) {
                err(cliText(QT_TRANSLATE_NOOP("qm560::Cli", "有多台控制器应答")));
                return end(kExitNoReply);
            }
            if (result.status == Status::Failed)
                return failed(result.exchange);
            const bool known = result.status != Status::Unconfirmed;
            if (m_o.json) {
                std::string json = "{\"station\": " +
                                   (known ? std::to_string(result.station) : std::string("null"));
                // The result key appears only when an address change was asked for.
                if (m_o.newAddress)
                    json += std::string(", \"result\": \"") + statusKey(result.status) + "\"";
                outRaw(json + "}\n");
            } else if (known) {
                out(cliText(QT_TRANSLATE_NOOP("qm560::Cli", "站号：%1")).arg(result.station));
            }
            if (result.status == Status::NotWritten) {
                err(translated(statusText(result.status), kOutcomeContext) +
                    cliText(QT_TRANSLATE_NOOP("qm560::Cli", "：设备仍在站号 %1 应答"))
                        .arg(result.station));
                return end(kExitNoReply);
            }
            if (result.status == Status::Unconfirmed) {
                // The message names the new station, then the old one, both having stayed silent.
                err(translated(statusText(result.status), kOutcomeContext) +
                    cliText(QT_TRANSLATE_NOOP("qm560::Cli", "：站号 %1 和 %2 都无应答"))
                        .arg(*m_o.newAddress)
                        .arg(m_o.station));
                return end(kExitNoReply);
            }
            end(kExitDone);
        };
        if (m_o.newAddress)
            changeAddress(m_master, std::to_string(m_o.station), std::to_string(*m_o.newAddress),
                          done);
        else
            readAddress(m_master, done);
    }

    // A line on standard error of the line's device lost or back, with its time.
    void lineNote(TrafficEvent::Kind kind, qint64 downMs = 0)
    {
        // A bare event of the given kind, timed now, rendered like the traffic lines.
        TrafficEvent event;
        event.kind = kind;
        event.downMs = downMs;
        err(utf8(trafficLineText(timeStampNow(), event, translatedText)));
    }

    // The connections use the master as context, so they end with it. A loss is noted only while
    // the line waits for its device; otherwise the poll's LineClosed outcome ends the watch. The
    // first poll runs at once, without waiting for the first tick.
    void watch()
    {
        // A device that goes away is waited for: the readings go on once it is back.
        QObject::connect(&m_line, &Transport::lineLost, &m_master, [this] {
            if (m_line.awaitingDevice())
                lineNote(TrafficEvent::Kind::LineLost);
        });
        QObject::connect(&m_line, &Line::lineBack, &m_master,
                         [this](qint64 downMs) { lineNote(TrafficEvent::Kind::LineBack, downMs); });
        m_ticker = std::make_unique<Ticker>(m_o.intervalMs);
        QObject::connect(m_ticker.get(), &Ticker::tick, m_ticker.get(), [this] { poll(); });
        m_ticker->start();
        poll();
    }

    void poll()
    {
        // A tick while the last reading is still on the line is passed over, and so is one
        // while the line waits for its device.
        if (m_master.busy() || m_line.awaitingDevice())
            return;
        // Every finished read counts towards --count, sound or not.
        readRegisters(m_master, station(), [this](const ReadResult &result) {
            ++m_readings;
            if (result.status == Status::Done) {
                ++m_soundReadings;
                printReading(result);
            } else if (result.exchange.outcome == Outcome::LineClosed) {
                if (!m_line.awaitingDevice()) {
                    err(outcomeText(result.exchange));
                    return end(kExitNoReply);
                }
            } else {
                err(outcomeText(result.exchange));
            }
            // With --count, the watch ends after that many reads, with the status that watchStatus
            // gives.
            if (m_o.count && m_readings >= *m_o.count)
                end(watchStatus());
        });
    }

    const CliOptions &m_o;
    Master &m_master;
    Line &m_line;
    std::unique_ptr<Ticker> m_ticker;
    bool m_writing = false; // a write is on the line, its outcome not known yet
    // All finished reads, sound or not.
    long m_readings = 0;
    // Reads that came back Done.
    long m_soundReadings = 0;
    bool m_csvStarted = false;
};

// The device of the command line: a path, or COMn through the window's port map.
QString deviceOf(const QString &text, int &port)
{
    // Empty text means COM1. A name that is not COMn is returned as given and port is left alone.
    // COMn sets port to n, even when n is out of range, and returns the system port map's device
    // for it, or an empty text when n is out of range.
    static const QRegularExpression com(QStringLiteral("^COM([0-9]+)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QString name = text.isEmpty() ? QStringLiteral("COM1") : text;
    const QRegularExpressionMatch match = com.match(name);
    if (!match.hasMatch())
        return name;
    port = match.captured(1).toInt();
    if (port < PortMap::kFirstPort || port > PortMap::kLastPort)
        return {};
    return PortMap::fromSystem().device(port);
}

// The warning before a baud change the line's far end does not follow, or an empty text: a
// write of the baud rate over raw tcp://, where the device server's port keeps its own rate.
QString rateRefusal(const CliOptions &o, const QString &device)
{
    if (o.command != QLatin1String("write") || o.arguments.isEmpty())
        return {};
    // Only a write of the baud register to a device whose rate does not follow on the line gets
    // the warning; with --force the text leaves out the hint.
    const int reg = registerOfName(o.arguments[0].toStdString());
    if (reg < kFirstParameter || RegisterMap[reg].check != WriteCheck::BaudRate ||
        rateFollowsOnLine(device))
        return {};
    QString text = rateDoesNotFollowText();
    if (!o.force)
        text += cliText(QT_TRANSLATE_NOOP("qm560::Cli", "（用 --force 仍写入）"));
    return text;
}

} // namespace

// Exposes deviceOf to callers outside this file.
QString cliDeviceOf(const QString &text, int &port) { return deviceOf(text, port); }

QString cliOpenFailureText(const OpenFailure &failure, int port)
{
    // The failure message with its parts joined by a single space.
    return openFailureMessage(failure, port, QStringLiteral(" "));
}

namespace {
int runCommand(const QStringList &arguments);
} // namespace

// Whether errors are given as JSON is set from the raw arguments before any parse; endRun receives
// the final status.
int runCli(const QStringList &arguments)
{
    console::setJsonErrors(arguments.contains(QLatin1String("--json")));
    const int status = runCommand(arguments);
    console::endRun(status);
    return status;
}

namespace {

int runCommand(const QStringList &arguments)
{
    QCoreApplication &app = *QCoreApplication::instance();
    // The language first, so that even a bad command line is told in it.
    installTranslations(app, namedLanguage(arguments, languageFromEnvironment()));
    // listen has its own parser, so it is handed over before parseCli.
    if (isListenCommand(arguments))
        return runListen(arguments);

    const ParsedCli parsed = parseCli(arguments);
    if (!parsed.error.isEmpty()) {
        err(parsed.error);
        return kExitUsage;
    }
    const CliOptions &o = parsed.options;
    if (o.help) {
        out(helpText());
        return kExitDone;
    }
    if (o.version) {
        out(QStringLiteral("qm560-cli " QM560_VERSION));
        return kExitDone;
    }

    // ports and journal need no line and return before one is opened.
    if (o.command == QLatin1String("ports"))
        return runPorts(o.json);
    if (o.command == QLatin1String("journal")) {
        // The journal is filtered by station only when -a or any "--station" spelling appears;
        // otherwise no station is passed.
        const bool station = std::any_of(arguments.begin(), arguments.end(), [](const QString &a) {
            return a == QLatin1String("-a") || a.startsWith(QLatin1String("--station"));
        });
        return runJournal(o, station ? std::optional<int>(o.station) : std::nullopt);
    }
    // Both runners are made for every command, and handles() says whether each takes this run;
    // commission may end the run before a line is opened.
    CommissionRun commission(o);
    CalibrateRun calibrate(o);
    if (commission.handles()) {
        if (const auto status = commission.beforeLine())
            return *status;
    }

    int port = 0;
    QString device = deviceOf(o.device, port);
    // An adapter by its by-id name, which it keeps when it is plugged in again.
    if (const QString byId = PortMap::byIdName(device); !byId.isEmpty())
        device = byId;
    // The baud-rate warning is printed even with --force; only without --force does the run stop
    // with the usage status.
    if (const QString refused = rateRefusal(o, device); !refused.isEmpty()) {
        err(refused);
        if (!o.force)
            return kExitUsage;
    }
    const std::unique_ptr<Line> ownedLine = makeLine(device);
    Line &line = *ownedLine;
    // Any --echo other than on or off, the default included, leaves detection to the line.
    line.setEcho(o.echo == QLatin1String("on")    ? Line::Echo::On
                 : o.echo == QLatin1String("off") ? Line::Echo::Off
                                                  : Line::Echo::Auto);
    // open either finishes at once or, for a network line, reports isOpening; in that case a
    // nested loop waits and exits with 0 on opened or 1 on openFailed.
    bool opened = line.open(LineSettings{o.baudRate});
    if (opened && line.isOpening()) {
        // A network line connects in the event loop, within its own time limit.
        QEventLoop connecting;
        QObject::connect(&line, &Transport::opened, &connecting, [&connecting] { connecting.exit(0); });
        QObject::connect(&line, &Transport::openFailed, &connecting, [&connecting] { connecting.exit(1); });
        opened = connecting.exec() == 0;
    }
    // port is still 0 here unless the device was given as COMn.
    if (!opened) {
        err(openFailureMessage(line.openFailure(), port, QStringLiteral(" ")));
        return kExitPortFailed;
    }
    if (o.verbose) {
        const auto *serial = qobject_cast<const SerialTransport *>(&line.transport());
        const std::optional<int> latency = serial ? serial->usbLatencyMs() : std::nullopt;
        // USB latency is shown only for a serial transport; a remote line gets no canonical path.
        const QString node = line.isRemote() ? QString() : QFileInfo(device).canonicalFilePath();
        err(lineDescription(device, node, usbLatencyText(latency)));
    }
    Master master(line);
    // --timeout becomes the master's wait before a reply starts.
    master.setTurnaroundMs(o.timeoutMs);
    master.setRetries(o.retries);
    StderrSink sink;
    if (o.verbose)
        master.setTrafficSink(&sink);

    // Made after the application and before any command starts, so a signal ends exec with 128
    // plus its number and the cleanup below still runs.
    const QuitOnSignals quitOnSignals;
    Run run(o, master, line);
    // Deferred into the loop so that every reply and exit happens inside exec. Commission takes
    // the run first, then calibrate, then Run.
    QTimer::singleShot(0, &master, [&run, &commission, &calibrate, &master, &line] {
        if (commission.handles())
            commission.start(master, line);
        else if (calibrate.handles())
            calibrate.start(master);
        else
            run.start();
    });
    int status = QCoreApplication::exec();
    // Each runner may replace the loop's status with its own.
    if (commission.handles())
        status = commission.finish(status);
    if (calibrate.handles())
        status = calibrate.finish(status);
    // Pending requests are cancelled before the line closes under them.
    master.cancelAll();
    line.close();
    // An interrupted watch has done what it was asked.
    if (status >= 128 && run.watching())
        return run.watchStatus();
    // A signal during a write is reported as unconfirmed and exits with no-reply; any other exit
    // by signal keeps 128 plus the number.
    if (status >= 128 && run.interruptedWrite())
        return kExitNoReply;
    return status;
}

} // namespace

} // namespace qm560
