// qm560-cli scan and profile end to end: on the simulator with several controllers and
// --follow-baud, and an apply against pymodbus's RTU server.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "clirun.h"
#include "ptypair.h"
#include "pymodbusserver.h"
#include "simprocess.h"
#include "textfiles.h"

namespace {

// End-to-end tests of the qm560-cli scan and profile commands, run as a child process against a
// simulator started per test, with one apply run against a pymodbus RTU server. Each slot starts
// its own simulator through startFrozenSim and runs the tool through cli() or through a QProcess
// it drives itself. It then checks the exit status, the text or JSON lines printed, and the
// requests the simulator logged. All files the tests write go into the one temporary directory, so
// each slot uses names of its own. Most parameter files are kHead followed by a parameters object
// and the closing brace.
CliRun cli(const QStringList &args, const QString &state = {})
{
    return runCli(args, cliEnvironment(QStringLiteral("en"), state));
}

// The opening of a parameter file, with the object left open: each user appends "parameters":
// {...} and the final brace, so a test only spells out the parameters it cares about.
const QByteArray kHead =
    R"({"format": "qm560-parameters", "version": 1, "saved": "2026-12-17T08:00:00+00:00", "station": 1, "tool": "qm560-cli 1.0", )";

} // namespace

// One m_dir serves every slot and every data row, which is why each test, and each row of
// applyWithDroppedRequests, picks file names no other test uses.
class TestCliCommission : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of a file inside the shared temporary directory.
    QString file(const char *name) const { return m_dir.filePath(QLatin1String(name)); }

private slots:
    void scanFindsEveryController()
    {
        // Three controllers on one line, and a scan up to 210 that must find all of them.
        auto sim = startFrozenSim({"--address", "1,5,200"});
        // Scanning 1 to 210 with three found leaves 207 silent: 210 - 3.
        const CliRun run = cli({"-d", sim->path(), "--timeout", "25", "scan", "--to", "210"});
        QCOMPARE(run.status, 0);
        const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Three station lines, the line for the probe to 250, the allowance line and the summary
        // make six.
        QCOMPARE(lines.size(), 6);
        static const QRegularExpression found(
            QStringLiteral("^Station (\\d+) \\(9600 baud\\): Temp\\. 23\\.45 °C  Humidity 55\\.00 "
                           "%RH  Baud rate 9600  \\d+\\.\\d ms$"));
        QStringList stations;
        for (int k = 0; k < 3; ++k) {
            const QRegularExpressionMatch m = found.match(lines[k]);
            QVERIFY2(m.hasMatch(), qPrintable(lines[k]));
            stations << m.captured(1);
        }
        QCOMPARE(stations, (QStringList{"1", "5", "200"}));
        // All three units answer the shared address 250 at once, so the probe there can only
        // report a collision.
        QCOMPARE(lines[3], QStringLiteral("Station 250 (9600 baud): the replies collide, several "
                                          "controllers are on the line"));
        // With --timeout given, the allowance is the one set rather than learnt.
        QCOMPARE(lines[4], QStringLiteral("9600 baud: allowance 25 ms, set by --timeout"));
        QVERIFY2(lines[5].startsWith(
                     QStringLiteral("Found 3, not understood 0, silent 207, not scanned 0, in ")),
                 qPrintable(lines[5]));
        // Standard error is no terminal here: no progress line.
        QCOMPARE(run.err, QString());
    }

    void scanLearnsItsAllowance_data()
    {
        // Extra simulator arguments that set how late each unit starts its reply.
        QTest::addColumn<QStringList>("turnarounds");
        // Whether one unit is slow enough that the learnt allowance has to hit the 39 ms ceiling.
        QTest::addColumn<bool>("slow");
        // The station addresses the simulator answers on; the scan must report exactly these as
        // found.
        QTest::addColumn<QList<int>>("units");
        const QList<int> four{1, 4, 7, 12};
        const QList<int> twelve{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        // Four units replying 5 ms after the request: the learnt allowance stays well under 39 ms.
        QTest::newRow("four units at 5 ms") << QStringList{"--turnaround", "5"} << false << four;
        // The same four units, with station 7 slowed to 30 ms by the second --turnaround.
        QTest::newRow("station 7 at 30 ms")
            << QStringList{"--turnaround", "5", "--turnaround", "7:30"} << true << four;
        // An adapter that lets the replies out every 16 ms: its latency is part of the start.
        QTest::newRow("behind a USB adapter's 16 ms")
            << QStringList{"--turnaround", "5", "--usb-latency", "16"} << false << four;
        // Side by side, the slow unit's late replies would meet the requests to the stations
        // after it (each of which it answered as well, the simulator one reply after another):
        // none of them is taken for a device not understood.
        QTest::newRow("twelve side by side, station 7 at 30 ms")
            << QStringList{"--turnaround", "5", "--turnaround", "7:30"} << true << twelve;
    }

    // The allowance is learnt from the replies heard: twice the latest start of a reply and
    // two characters (2.08 ms at 9600), at least 5 ms, at most the default of 39 ms. A unit
    // slower than the others is found all the same.
    void scanLearnsItsAllowance()
    {
        QFETCH(QStringList, turnarounds);
        QFETCH(bool, slow);
        QFETCH(QList<int>, units);
        QStringList addresses;
        for (const int unit : units)
            addresses << QString::number(unit);
        auto sim = startFrozenSim(QStringList{"--wire", "--address", addresses.join(u',')} +
                                  turnarounds);
        // No --timeout here, so the allowance is learnt rather than set; scanning to 14 keeps the
        // run short.
        const CliRun run = cli({"-d", sim->path(), "--json", "scan", "--to", "14"});
        QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
        const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QList<int> found;
        // Every line but the last is one station's JSON object; the last holds the summary.
        for (const QString &line : lines.mid(0, lines.size() - 1)) {
            const QJsonObject station = QJsonDocument::fromJson(line.toUtf8()).object();
            if (station.value("verdict").toString() == QLatin1String("found"))
                found << station.value("station").toInt();
        }
        // Stations are sorted before the comparison, so the order in which they are printed does
        // not matter.
        std::sort(found.begin(), found.end());
        QCOMPARE(found, units);
        const QJsonObject summary =
            QJsonDocument::fromJson(lines.last().toUtf8()).object().value("summary").toObject();
        // Only what was found counts; for the four-unit rows the silent stations are 14 - 4 = 10,
        // and for twelve units 14 - 12 = 2.
        QCOMPARE(summary.value("found").toInt(), units.size());
        // The slow unit's late replies must not be counted as a device that was not understood.
        QCOMPARE(summary.value("something_there").toInt(), 0);
        QCOMPARE(summary.value("silent").toInt(), 14 - units.size());
        const QJsonObject allowance = summary.value("allowances").toArray()[0].toObject();
        const int ms = allowance.value("allowance_ms").toInt();
        // The station read from the reply to 250; null means that probe went unanswered.
        const QJsonObject probe = summary.value("address_read").toArray()[0].toObject();
        // When the probe went unanswered there is nothing to learn from, and the test only checks
        // that the default was kept.
        if (allowance.value("source").toString() == QLatin1String("default")) {
            // A machine too busy for the simulator to answer 250 within the default: kept.
            QVERIFY(probe.value("station").isNull());
            QCOMPARE(allowance.value("source").toString(), QStringLiteral("default"));
            QCOMPARE(ms, 39);
            return;
        }
        QCOMPARE(allowance.value("source").toString(), QStringLiteral("learnt"));
        // Worked example: a start of 1.5 ms gives ceil(3.0 + 2.084) = 6 ms; a start of 21.7 ms
        // gives ceil(45.484) = 46, clamped to 39.
        const double start = allowance.value("slowest_start_ms").toDouble();
        // The start is given to a tenth of a millisecond: the rule within one.
        const double rule = std::clamp(std::ceil(2 * start + 2.084), 5.0, 39.0);
        QVERIFY2(std::abs(ms - rule) <= 1.0,
                 qPrintable(QStringLiteral("%1 ms from %2 ms").arg(ms).arg(start)));
        // The allowance must cover the latest start seen, except where the 39 ms ceiling cuts it
        // short.
        QVERIFY(ms >= start || ms == 39);
        if (slow) {
            // Station 7 begins 30 ms after the request is whole, which the pseudo-terminal hands
            // over at once: 21.7 ms after its last byte would have left on a wire.
            QVERIFY2(start >= 21.0, qPrintable(QString::number(start)));
            QCOMPARE(ms, 39);
        }
    }

    void scanAsJson()
    {
        // One unit at station 4 and a scan to 6, so the output is one station line and the
        // summary.
        auto sim = startFrozenSim({"--address", "4"});
        const CliRun run =
            cli({"-d", sim->path(), "--json", "--timeout", "25", "scan", "--to", "6"});
        QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
        const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        const QJsonObject station = QJsonDocument::fromJson(lines[0].toUtf8()).object();
        QCOMPARE(station.value("station").toInt(), 4);
        QCOMPARE(station.value("baud").toInt(), 9600);
        QCOMPARE(station.value("verdict").toString(), QStringLiteral("found"));
        QVERIFY(station.value("response_ms").toDouble() > 0);
        QCOMPARE(station.value("values").toObject().value("humidity").toDouble(), 55.0);
        // The station object carries the raw register words read, thirteen of them.
        QCOMPARE(station.value("words").toArray().size(), 13);
        const QJsonObject summary =
            QJsonDocument::fromJson(lines[1].toUtf8()).object().value("summary").toObject();
        QCOMPARE(summary.value("found").toInt(), 1);
        // Stations 1 to 6 with one found leaves 6 - 1 = 5 silent.
        QCOMPARE(summary.value("silent").toInt(), 5);
        // The address read back from the probe to 250 is the unit's own, 4.
        QCOMPARE(summary.value("address_read").toArray().at(0).toObject().value("station").toInt(),
                 4);
    }

    void aCorruptControllerIsSomethingThere()
    {
        // Every reply is corrupted, so station 3 shows up only as a device that cannot be
        // understood, and the scan ends with status 1.
        auto sim = startFrozenSim({"--address", "3", "--corrupt", "100", "--log"});
        const CliRun run = cli({"-d", sim->path(), "--timeout", "25", "scan", "--to", "4"});
        QCOMPARE(run.status, 1); // nothing found
        QVERIFY2(
            run.out.startsWith(QStringLiteral(
                "Station 3 (9600 baud): a device, but its reply is not understood: CRC error\n")),
            qPrintable(run.out));
        QVERIFY(
            run.out.contains(QStringLiteral("Found 0, not understood 1, silent 3, not scanned 0")));
        // Asked three times, the silent stations once, as the log shows.
        const QStringList asked = quietSimLogged(*sim).requests;
        QCOMPARE(asked.count(QStringLiteral("03 03 00 00 00 0D 85 ED")), 3);
        // Seven requests in all: the first one in the log, one each for stations 1 to 4, and the
        // two extra tries at station 3 that the count above shows.
        QCOMPARE(asked.size(), 1 + 4 + 2);
    }

    void firstStopsAtTheFirstFound()
    {
        // --first ends the scan at the first controller found; here that is station 7.
        auto sim = startFrozenSim({"--address", "7", "--log"});
        const CliRun run = cli({"-d", sim->path(), "--json", "scan", "--first"});
        QCOMPARE(run.status, 0);
        // Only two requests go out: the probe to 250, whose reply names the station as
        // address_read does in scanAsJson, and the read of that station.
        QCOMPARE(quietSimLogged(*sim).requests,
                 (QStringList{"FA 03 00 00 00 01 91 81", "07 03 00 00 00 0D 84 69"}));
        // Of the 249 stations, the one that was read is not counted as skipped, which leaves 248.
        QVERIFY(run.out.contains(QStringLiteral("\"skipped\": 248")));
    }

    void sweepFindsAControllerAt19200()
    {
        // --follow-baud makes the simulator answer at whatever rate the tool uses, while the unit
        // itself sits at 19200 and the tool starts at 9600.
        auto sim = startFrozenSim({"--address", "2", "--baud", "19200", "--follow-baud"});
        // --bauds all tries each of the five rates (2400, 4800, 9600, 19200, 38400) on stations 1
        // to 3.
        const CliRun run = cli({"-d", sim->path(), "-b", "9600", "--timeout", "25", "scan", "--to",
                                "3", "--bauds", "all"});
        QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
        QVERIFY2(run.out.startsWith(QStringLiteral("Station 2 (19200 baud): Temp. 23.45 °C")),
                 qPrintable(run.out));
        QVERIFY(
            run.out.contains(QStringLiteral("Station 250 (19200 baud): answered by station 2\n")));
        // Five rates times three stations is 15 requests, and with one found that leaves 14
        // silent.
        QVERIFY(run.out.contains(QStringLiteral("Found 1, not understood 0, silent 14,")));
    }

    void progressOnATerminal()
    {
        auto sim = startFrozenSim({"--address", "2"});
        // A pseudo-terminal stands in for the user's screen, so the tool sees a terminal on
        // standard error.
        Pty terminal;
        QVERIFY(terminal.isValid());
        const QByteArray tty = QFile::encodeName(terminal.path());
        QProcess process;
        process.setProcessEnvironment(cliEnvironment());
        // This runs in the child between fork and exec: it opens the pty without making it the
        // controlling terminal and puts it on standard error. If the open fails, standard error
        // stays as it was and the checks on the progress text below fail.
        process.setChildProcessModifier([tty] {
            const int fd = ::open(tty.constData(), O_RDWR | O_NOCTTY);
            if (fd >= 0)
                ::dup2(fd, STDERR_FILENO);
        });
        // QProcess is used directly rather than cli() because only it can install the child
        // modifier.
        process.start(QStringLiteral(QM560_CLI_PATH),
                      {"-d", sim->path(), "--timeout", "25", "scan", "--to", "3"});
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 0);
        const QByteArray shown = terminal.readAll(200);
        // Each request's line written over the last, then the line cleared for the results.
        // The time left at the allowance from the start: 1 s, rounded up.
        QVERIFY2(shown.startsWith("\r\x1b[K9600 baud  station 250  found 0  1 s left\r\x1b[K9600 "
                                  "baud  station 1  found 0  1 s left"),
                 shown.constData());
        // After station 3 is found, the counter in the progress line reads 1.
        QVERIFY(shown.contains("\r\x1b[K9600 baud  station 3  found 1  "));
        // The last thing written clears the progress line, so the results are not printed over it.
        QVERIFY(shown.endsWith("\r\x1b[K"));
        // Standard output has the results alone.
        QVERIFY(!process.readAllStandardOutput().contains('\r'));
    }

    void benchGivesEachUnitThatComesTheSetUntilCtrlC()
    {
        // --commands lets the test switch the simulator's station on and off by writing lines to
        // its standard input.
        auto sim = startFrozenSim({"--address", "3", "--commands", "--log"});
        // Writes one command to the simulator and waits until it has been handed over, so the next
        // step sees its effect.
        const auto command = [&sim](const char *line) {
            sim->process().write(line);
            QVERIFY(sim->process().waitForBytesWritten(15000));
        };
        // The station starts silent, so the bench has to wait for its first unit.
        command("silent 3\n");
        // A set with one value that differs from the simulated unit, so the first unit gets one
        // write and the second, the same unit coming back, gets none.
        const QString set =
            writeFile(file("bench.json"), kHead + R"("parameters": {"temperature_lower": 12.00}})");
        const QString report = file("bench.csv");
        QProcess process;
        process.setProcessEnvironment(cliEnvironment(QStringLiteral("en"), file("bench-state")));
        // Signals ignored by the test runner stay ignored across exec, so the child resets SIGTERM
        // and SIGINT to their defaults before the tool starts; otherwise the SIGINT below might
        // never reach it.
        process.setChildProcessModifier([] {
            for (int signal : {SIGTERM, SIGINT})
                ::signal(signal, SIG_DFL);
        });
        process.start(QStringLiteral(QM560_CLI_PATH), {"-d", sim->path(), "profile", "bench", set,
                                                       "--station", "3", "--report", report});
        QVERIFY(process.waitForStarted(5000));
        QByteArray out;
        // Reads standard output until the text shows up; it returns false if 20 s pass with no new
        // output.
        const auto waitFor = [&](const QByteArray &text) {
            while (!out.contains(text)) {
                if (!process.waitForReadyRead(20000))
                    return false;
                out += process.readAllStandardOutput();
            }
            return true;
        };
        QVERIFY2(waitFor("Waiting for the first unit at station 3"), out.constData());
        command("answer 3\n");
        QVERIFY2(waitFor("unit 1, station 3: done, 1 written"), out.constData());
        // Silencing the station is how the test unplugs unit 1; answering again is a new unit
        // arriving.
        command("silent 3\n");
        QVERIFY2(waitFor("Unit 1 is gone; waiting for the next"), out.constData());
        command("answer 3\n");
        QVERIFY2(waitFor("unit 2, station 3: done, 0 written"), out.constData());
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(20000));
        out += process.readAllStandardOutput();
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(out.endsWith("2 units: same 2, different 0, failed 0\n"), out.constData());
        // Only unit 1 received a write: the log holds a single request starting with that prefix.
        QCOMPARE(quietSimLogged(*sim).requests.filter(QStringLiteral("03 06 ")).size(), 1);
        QFile csv(report);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QList<QByteArray> rows = csv.readAll().split('\n');
        // A header, ten rows for each of the two units, then the empty piece after the final
        // newline: 1 + 20 + 1 = 22.
        QCOMPARE(rows.size(), 22);
        // Rows end in \r because the file uses CRLF and is split on \n alone; rows[2] is unit 1's
        // second parameter, and rows[12] is the same parameter for unit 2.
        QVERIFY(rows[2].endsWith(",3,temperature_lower,10.00,12.00,12.00,written\r"));
        QVERIFY(rows[12].endsWith(",3,temperature_lower,12.00,12.00,12.00,same\r"));
    }

    void ctrlCStopsTheScanAndTellsWhatWasFound()
    {
        // Two units early on the line, so both are found long before a full scan of 249 stations
        // could finish.
        auto sim = startFrozenSim({"--address", "1,5"});
        QProcess process;
        process.setProcessEnvironment(cliEnvironment());
        process.setChildProcessModifier([] {
            for (int signal : {SIGTERM, SIGINT})
                ::signal(signal, SIG_DFL);
        });
        process.start(QStringLiteral(QM560_CLI_PATH), {"-d", sim->path(), "scan"});
        QVERIFY(process.waitForStarted(5000));
        QByteArray out;
        // SIGINT is sent only once station 5 has been reported, so both finds are known to have
        // happened.
        while (!out.contains("Station 5 ")) {
            QVERIFY(process.waitForReadyRead(20000));
            out += process.readAllStandardOutput();
        }
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(20000));
        out += process.readAllStandardOutput();
        // The interrupt must end the tool through its own path, with a normal exit and status 0,
        // rather than killing it.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(out.contains("\nFound 2, "), out.constData());
        // Stations 1 to 5 and maybe a few more were asked; most were never reached.
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("silent (\\d+), not scanned (\\d+),"))
                .match(QString::fromUtf8(out));
        QVERIFY(m.hasMatch());
        // Of the 249 stations, the 2 found are neither silent nor unscanned, so those two counts
        // add up to 247.
        QCOMPARE(m.captured(1).toInt() + m.captured(2).toInt(), 249 - 2);
        QVERIFY(m.captured(2).toInt() > 200);
        QVERIFY(out.endsWith("Scan interrupted\n"));
    }

    void saveThenDiff()
    {
        // One unit whose corrections differ from zero, used for save, apply and both kinds of
        // diff.
        auto sim = startFrozenSim({"--address", "1"});
        // The unit's two corrections are its own calibration: left out unless asked for.
        const QString without = file("unit1-without.json");
        QCOMPARE(cli({"-d", sim->path(), "profile", "save", without}).status, 0);
        QFile w(without);
        QVERIFY(w.open(QIODevice::ReadOnly));
        const QJsonObject set = QJsonDocument::fromJson(w.readAll()).object();
        // Without corrections the file holds eight parameters; with them, ten.
        QCOMPARE(set.value("parameters").toObject().size(), 8);
        QVERIFY(!set.value("parameters").toObject().contains("temperature_correction"));
        QVERIFY(!set.value("parameters").toObject().contains("humidity_correction"));

        const QString saved = file("unit1.json");
        const CliRun save =
            cli({"-d", sim->path(), "profile", "save", saved, "--with-corrections"});
        QCOMPARE(save.status, 0);
        QCOMPARE(save.out, QStringLiteral("Saved: ") + saved + QLatin1Char('\n'));
        QFile f(saved);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject json = QJsonDocument::fromJson(f.readAll()).object();
        QCOMPARE(json.value("format").toString(), QStringLiteral("qm560-parameters"));
        QCOMPARE(json.value("parameters").toObject().value("temperature_upper").toDouble(), 30.0);
        QCOMPARE(json.value("parameters").toObject().size(), 10);
        // apply together with --with-corrections gives status 2, the status badCommandLines
        // expects for a refused command line.
        QCOMPARE(cli({"-d", sim->path(), "profile", "apply", saved, "--with-corrections"}).status,
                 2);

        // Diff against the unit just saved: all ten match, so the status is 0.
        const CliRun same = cli({"-d", sim->path(), "profile", "diff", saved});
        QCOMPARE(same.status, 0);
        QCOMPARE(same.out.count(QStringLiteral("  same\n")), 10);

        // Changing one value on the unit makes the next diff report it and return status 3.
        QCOMPARE(cli({"-d", sim->path(), "write", "humidity_lower", "35"}).status, 0);
        const CliRun differ = cli({"-d", sim->path(), "profile", "diff", saved});
        QCOMPARE(differ.status, 3);
        QVERIFY2(differ.out.contains(QStringLiteral(
                     "humidity_lower            40.00         35.00         different\n")),
                 qPrintable(differ.out));
        // The changed parameter takes one line away from the ten that were the same.
        QCOMPARE(differ.out.count(QStringLiteral("  same\n")), 9);
        // As JSON, every line names the station it was compared with.
        const CliRun asJson = cli({"-d", sim->path(), "--json", "profile", "diff", saved});
        QCOMPARE(asJson.status, 3);
        const QStringList lines = asJson.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 11); // ten parameters, then the failure's object
        QVERIFY2(
            lines.contains(QStringLiteral(
                "{\"station\": 1, \"name\": \"humidity_lower\", \"file\": 40.00, \"other\": 35.00, "
                "\"result\": \"different\"}")),
            qPrintable(asJson.out));
        for (const QString &line : lines.first(10))
            QVERIFY2(line.startsWith(QStringLiteral("{\"station\": 1, ")), qPrintable(line));
    }

    void diffFileAgainstFileNeedsNoLine()
    {
        // Two files that differ only in control_mode; neither has temperature_upper.
        const QString a = writeFile(
            file("a.json"), kHead + R"("parameters": {"control_mode": 1, "baud_rate": 9600}})");
        const QString b = writeFile(
            file("b.json"), kHead + R"("parameters": {"control_mode": 2, "baud_rate": 9600}})");
        // A device path that does not exist shows that comparing two files never opens the line.
        const CliRun differ = cli({"-d", "/dev/ttyQM560-not-there", "profile", "diff", a, b});
        QCOMPARE(differ.status, 3);
        QVERIFY(differ.out.contains(
            QStringLiteral("control_mode              1             2             different\n")));
        QVERIFY(differ.out.contains(QStringLiteral(
            "temperature_upper                                     not in the file\n")));
        // A file compared with itself gives status 0.
        QCOMPARE(cli({"-d", "/dev/ttyQM560-not-there", "profile", "diff", a, a}).status, 0);
    }

    void applyWritesTheDifferingWordsBaudLastAndFollowsTheRate()
    {
        // --follow-baud lets the simulator keep answering once the unit's baud rate changes.
        auto sim = startFrozenSim({"--address", "1", "--follow-baud", "--log"});
        // Of the four parameters, temperature_lower is already 10.00 on the unit (the bench report
        // shows 10.00 before), so three are written, with baud_rate last.
        const QString set = writeFile(
            file("apply.json"),
            kHead +
                R"("parameters": {"temperature_upper": 33.50, "temperature_lower": 10.00, "baud_rate": 19200, "control_mode": 2}})");
        const QString state = file("state");
        // The state directory given here is where the automatic backup has to go.
        const CliRun run = cli({"-d", sim->path(), "profile", "apply", set}, state);
        QCOMPARE(run.status, 0);
        // Five requests: the first read, three writes and a final read; nothing is written for
        // temperature_lower.
        QCOMPARE(quietSimLogged(*sim).requests,
                 (QStringList{"01 03 00 00 00 0D 84 0F", "01 06 0A 03 0D 16 FF 4C",
                              "01 06 0A 0B 00 02 7A 11", "01 06 0A 0C 4B 00 7C E1",
                              "01 03 00 03 00 0A 35 CD"}));
        // With no --backup, the backup is named after the station, followed by a timestamp.
        static const QRegularExpression backup(QStringLiteral(
            "^Station 1: backup (\\S+/qm560/backups/station-1-\\d{8}-\\d{6}\\.json)\n"));
        const QRegularExpressionMatch m = backup.match(run.out);
        QVERIFY2(m.hasMatch(), qPrintable(run.out));
        QVERIFY(m.captured(1).startsWith(state + QLatin1Char('/')));
        QVERIFY(QFile::exists(m.captured(1)));
        QVERIFY(run.out.endsWith(QStringLiteral("Station 1: 3 parameters written, read back as the "
                                                "file says; the unit answers at 19200 baud\n")));
        // The unit answers at its new rate, and its backup holds the old set.
        QCOMPARE(cli({"-d", sim->path(), "-b", "19200", "profile", "diff", set}).status, 0);
        // The backup holds the values from before, so it differs from the unit as it now is.
        QCOMPARE(cli({"-d", sim->path(), "-b", "19200", "profile", "diff", m.captured(1)}).status,
                 3);
    }

    void applyWithDroppedRequests_data()
    {
        QTest::addColumn<QString>("seed");
        QTest::addColumn<QStringList>("fault");
        QTest::addColumn<int>("status");
        // The simulator's drops fall by its seed: retried and done, an echo lost and the
        // register read back, or the unit silent part-way.
        QTest::newRow("retried and done") << "4" << QStringList{} << 0;
        QTest::newRow("an echo lost is read back") << "9" << QStringList{} << 0;
        // Same seed as the first row, but the unit stops answering after two writes, which gives
        // status 1.
        QTest::newRow("silent part-way") << "4" << QStringList{"--silent-after-write", "2"} << 1;
    }

    void applyWithDroppedRequests()
    {
        QFETCH(QString, seed);
        QFETCH(QStringList, fault);
        QFETCH(int, status);
        // --drop 40 makes the simulator lose requests; the seed fixes which ones, so each row hits
        // the same case every time it runs.
        auto sim = startFrozenSim(
            QStringList{"--address", "1", "--drop", "40", "--seed", seed, "--log"} + fault);
        const QString set = writeFile(
            file("drop.json"),
            kHead +
                R"("parameters": {"temperature_upper": 35.00, "humidity_upper": 70.00, "control_mode": 2}})");
        // A file of its own for each row: a backup is never written over one already there.
        const QString backup = file("drop-backup-") +
                               QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-') +
                               QStringLiteral(".json");
        const CliRun run = cli({"-d", sim->path(), "profile", "apply", set, "--backup", backup});
        QCOMPARE(run.status, status);
        // More requests than the five of an apply without a loss: some were asked again.
        QVERIFY(quietSimLogged(*sim).requests.size() > 5);
        QVERIFY(QFile::exists(backup));
        // With status 1, the error names what was written and what was sent but not confirmed, and
        // ends with the backup path.
        if (status == 1) {
            QVERIFY2(
                run.err.contains(QStringLiteral(
                    "the unit stopped answering part-way (no reply); written: temperature_upper; "
                    "sent, not confirmed: humidity_upper")),
                qPrintable(run.err));
            QVERIFY(run.err.endsWith(QStringLiteral("; backup: ") + backup + QLatin1Char('\n')));
        } else {
            QVERIFY(run.out.endsWith(
                QStringLiteral("Station 1: 3 parameters written, read back as the file says\n")));
        }
    }

    void badCommandLines_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        // Every row must fail with status 2 before a line is opened, hence the device that does
        // not exist in badCommandLines.
        QTest::newRow("a station 0")
            << QStringList{"scan", "--from", "0"} << "--from: bad value: 0";
        // 250 is the probe address shared by all units, so it cannot be the end of a range.
        QTest::newRow("250 is no station of its own")
            << QStringList{"scan", "--to", "250"} << "--to: bad value: 250";
        // 1200 is not among the rates the tool knows.
        QTest::newRow("an unknown rate")
            << QStringList{"scan", "--bauds", "9600,1200"} << "--bauds: bad value: 9600,1200";
        // A range has to run upward.
        QTest::newRow("a list backwards")
            << QStringList{"profile", "apply", "x.json", "--stations", "12-1"}
            << "--stations: bad value: 12-1";
        QTest::newRow("stations for scan")
            << QStringList{"scan", "--stations", "1"} << "--stations is for profile apply only";
        QTest::newRow("first for profile")
            << QStringList{"profile", "save", "x.json", "--first"} << "--first is for scan only";
        QTest::newRow("profile alone")
            << QStringList{"profile"} << "profile: wrong number of arguments";
        QTest::newRow("an unknown profile command")
            << QStringList{"profile", "load", "x.json"} << "unknown command: profile load";
        QTest::newRow("scan with an argument")
            << QStringList{"scan", "5"} << "scan: wrong number of arguments";
        // A file that cannot be read is reported with the system's error text.
        QTest::newRow("a missing file")
            << QStringList{"profile", "diff", "/nonexistent/set.json"}
            << "/nonexistent/set.json: cannot read: No such file or directory";
    }

    void badCommandLines()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        // The device does not exist, so any status other than 2 would show that the tool tried to
        // use it before checking its arguments.
        const CliRun run = cli(QStringList{"-d", "/dev/ttyQM560-not-there"} + args);
        QCOMPARE(run.status, 2);
        // The whole of standard error must be this one prefixed line.
        QCOMPARE(run.err, QStringLiteral("qm560-cli: ") + message + QLatin1Char('\n'));
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("message");
        // A key at the top level that the format does not have.
        QTest::newRow("unknown key") << kHead + R"("parameters": {}, "colour": 1})"
                                     << "colour: unknown key";
        QTest::newRow("wrong type") << kHead + R"("parameters": {"control_mode": "1"}})"
                                    << "control_mode: wrong type, takes a number";
        // The message for a refused baud rate lists the rates that are allowed.
        QTest::newRow("a value refused") << kHead + R"("parameters": {"baud_rate": 9601}})"
                                         << "baud_rate: The value you entered is not valid: the "
                                            "valid values are 2400, 4800, 9600, 19200 or 38400!";
        // The type is right but the value is outside the parameter's range.
        QTest::newRow("outside the hint") << kHead + R"("parameters": {"temperature_upper": 0}})"
                                          << "temperature_upper: value 0 out of range";
        QTest::newRow("another format")
            << QByteArray(R"({"format": "csv", "version": 1, "parameters": {}})")
            << "format: not the qm560-parameters format";
        // A version number above the one the program reads.
        QTest::newRow("a newer version")
            << QByteArray(R"({"format": "qm560-parameters", "version": 3, "parameters": {}})")
            << "version: version 3 is newer than this program reads";
        QTest::newRow("no JSON") << QByteArray("temperature_upper=30") << "not JSON";
    }

    void refusedFiles()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, message);
        // A live simulator with a log, so the test can show that a refused file sends nothing.
        auto sim = startFrozenSim({"--address", "1", "--log"});
        const QString set = writeFile(file("refused.json"), json);
        const CliRun run = cli({"-d", sim->path(), "profile", "apply", set}, file("refused-state"));
        QCOMPARE(run.status, 2);
        // The message starts with the file's path and then the reason; startsWith allows text
        // after it.
        QVERIFY2(run.err.startsWith(QStringLiteral("qm560-cli: ") + set + QStringLiteral(": ") +
                                    message),
                 qPrintable(run.err));
        QCOMPARE(run.out, QString());
        // Nothing went out, and no backup was made.
        QCOMPARE(quietSimLogged(*sim).requests, QStringList());
        // The state directory is never created, which shows that checking the file comes before
        // any backup.
        QVERIFY(!QDir(file("refused-state")).exists());
    }

    void stationsWithAReport()
    {
        auto sim = startFrozenSim({"--address", "1,5"});
        // Station 5 is given control_mode 2 first, so the apply below finds it already matching at
        // station 5 only.
        QCOMPARE(cli({"-d", sim->path(), "-a", "5", "write", "control_mode", "2"}).status, 0);
        const QString set =
            writeFile(file("two.json"),
                      kHead + R"("parameters": {"control_mode": 2, "humidity_upper": 75.00}})");
        const QString report = file("report.csv");
        // With several stations, --backup gives a file per station: the station number is placed
        // before .json.
        const CliRun run = cli({"-d", sim->path(), "profile", "apply", set, "--stations", "1,5",
                                "--report", report, "--backup", file("two-backup.json")});
        QCOMPARE(run.status, 0);
        QVERIFY(run.out.contains(
            QStringLiteral("Station 1: 2 parameters written, read back as the file says\n")));
        QVERIFY(run.out.contains(
            QStringLiteral("Station 5: 1 parameters written, read back as the file says\n")));
        // Each unit counts as "same" once what was read back matches the file.
        QVERIFY(run.out.endsWith(QStringLiteral("2 units: same 2, different 0, failed 0\n")));
        QVERIFY(QFile::exists(file("two-backup-1.json")));
        QVERIFY(QFile::exists(file("two-backup-5.json")));
        QFile f(report);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList rows =
            QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(rows.value(0),
                 QStringLiteral("time,station,parameter,before,after,read_back,result"));
        // A header, then ten parameters for each of the two stations.
        QCOMPARE(rows.size(), 1 + 2 * 10);
        // Three writes: control_mode and humidity_upper at station 1, and humidity_upper at
        // station 5.
        QVERIFY2(rows.filter(QRegularExpression(QStringLiteral(",written$"))).size() == 3,
                 qPrintable(rows.join('\n')));
        QCOMPARE(rows.filter(QRegularExpression(QStringLiteral(",same$"))).size(), 1);
        // The eight parameters not in the file, times two stations, make 16 rows.
        QCOMPARE(rows.filter(QRegularExpression(QStringLiteral(",not_in_file$"))).size(), 16);
        QCOMPARE(
            rows.filter(QRegularExpression(QStringLiteral(",5,control_mode,2,2,2,same$"))).size(),
            1);
        QCOMPARE(rows.filter(QRegularExpression(
                                 QStringLiteral(",1,humidity_upper,80.00,75.00,75.00,written$")))
                     .size(),
                 1);
    }

    void applyAsJson()
    {
        auto sim = startFrozenSim({"--address", "1"});
        const QString set =
            writeFile(file("json.json"),
                      kHead + R"("parameters": {"control_mode": 2, "temperature_lower": 10.00}})");
        // With --json the whole apply is reported as one JSON object on standard output.
        const CliRun run = cli({"-d", sim->path(), "--json", "profile", "apply", set, "--backup",
                                file("json-backup.json")});
        QCOMPARE(run.status, 0);
        const QJsonObject r = QJsonDocument::fromJson(run.out.toUtf8()).object();
        QCOMPARE(r.value("result").toString(), QStringLiteral("done"));
        QCOMPARE(r.value("backup").toString(), file("json-backup.json"));
        // temperature_lower is already 10.00, so control_mode is the only parameter written.
        QCOMPARE(r.value("written").toArray(), QJsonArray{QStringLiteral("control_mode")});
        QCOMPARE(r.value("answers_at").toInt(), 9600);
    }

    void dryRunShowsWhatWouldChange()
    {
        // The log shows that a dry run reads and then sends nothing more.
        auto sim = startFrozenSim({"--address", "1", "--log"});
        const QString set =
            writeFile(file("dry.json"), kHead + R"("parameters": {"control_mode": 2}})");
        const CliRun run = cli({"-d", sim->path(), "profile", "apply", set, "--dry-run", "--backup",
                                file("dry-backup.json")});
        QCOMPARE(run.status, 0);
        QVERIFY(run.out.contains(QStringLiteral("Station 1: control_mode 1 -> 2\n")));
        // The one request is the read that the change shown above is worked out from.
        QCOMPARE(quietSimLogged(*sim).requests, QStringList{"01 03 00 00 00 0D 84 0F"});
        QVERIFY(!QFile::exists(file("dry-backup.json"))); // a dry run writes no backup
    }

    void applyToPymodbus()
    {
        // Skipped rather than failed when pymodbus cannot be run on this machine.
        if (const QString why = PymodbusServer::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        PymodbusServer server;
        const QString failed = server.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QString set = writeFile(
            file("pymodbus.json"),
            kHead +
                R"("parameters": {"temperature_upper": 33.50, "humidity_correction": -0.50, "control_mode": 2, "humidity_hysteresis": -2.50}})");
        // The longer --timeout gives the pymodbus server time to answer.
        const CliRun run = cli({"-d", server.path(), "--timeout", "300", "profile", "apply", set,
                                "--backup", file("pymodbus-backup.json")});
        QCOMPARE(run.status, 0);
        // humidity_correction is -0.50 there already.
        QVERIFY2(run.out.endsWith(QStringLiteral(
                     "Station 1: 3 parameters written, read back as the file says\n")),
                 qPrintable(run.out + run.err));
        QCOMPARE(cli({"-d", server.path(), "--timeout", "300", "profile", "diff", set}).status, 0);
        // The backup and the set are compared as two files, again with no device.
        const CliRun backup = cli({"-d", "/dev/ttyQM560-not-there", "profile", "diff",
                                   file("pymodbus-backup.json"), set});
        // The backup holds the server's values before the apply, so it differs from the set, but
        // humidity_correction matches because it was already -0.50.
        QCOMPARE(backup.status, 3);
        QVERIFY(backup.out.contains(
            QStringLiteral("humidity_correction       -0.50         -0.50         same\n")));
    }
};

// The tests use QProcess and file I/O only, so no GUI application object is created.
QTEST_GUILESS_MAIN(TestCliCommission)
#include "tst_cli_commission.moc"
