// The bus scan and the apply of a parameter set on the wire-paced simulator.
//
//   qm560-bench-commission scan [--bauds all] [--runs N] [--turnaround MS] [--every-rate]
//                               [--sim-arg OPTION]...
//       qm560-cli scan with its defaults, start to exit, on qm560-sim --wire --turnaround 20
//       (or MS) with three controllers (1, 125, 240); then the same scan in process, timing
//       each silent station beside the wire's share of it and the allowance it learnt. The
//       sweep's simulator has --follow-baud (the controllers answer at 9600 alone) unless
//       --every-rate; --sim-arg hands it more options (--sim-arg=--usb-latency=16).
//   qm560-bench-commission apply [--runs N]
//       all ten parameters applied (backup read, ten writes with the baud rate last and a new
//       rate, the read-back at it) in process and by qm560-cli, beside the frames' wire time
//       and the turnarounds.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

#include "child.h"
#include "commission/profile.h"
#include "commission/scan.h"
#include "link/serialtransport.h"
#include "protocol/requests.h"

using namespace qm560;
using qm560::bench::Child;
using qm560::bench::startSimulator;

namespace {

// Overwritten by --turnaround in main before any simulator starts; the apply bound below
// multiplies it.
int kSimTurnaroundMs = 20;
bool g_everyRate = false;
// Filled from --sim-arg=..., where each '='-separated part becomes a separate argument.
std::vector<std::string> g_simArgs;
// Must match the "--address" list that simOptions passes to the simulator.
const std::vector<int> kStations{1, 125, 240};

// Ten bits per byte; 8 bytes at 9600 baud take 8 * 10 * 1000 / 9600 = 8.33 ms.
double wireMs(int bytes, int rate)
{
    return bytes * 10.0 * 1000.0 / rate;
}

// Takes its argument by value so that it sorts a copy; for an even count it takes the upper middle
// element, e.g. {1, 2, 3, 4} gives 3; empty gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::vector<std::string> simOptions(bool followBaud)
{
    std::vector<std::string> o{"--wire",   "--turnaround", std::to_string(kSimTurnaroundMs),
                               "--frozen", "--address",    "1,125,240"};
    // --follow-baud is dropped when --every-rate is set; the --sim-arg options always come last.
    if (followBaud && !g_everyRate)
        o.push_back("--follow-baud");
    o.insert(o.end(), g_simArgs.begin(), g_simArgs.end());
    return o;
}

// qm560-cli with its arguments, start to exit: the wall time in ms, its standard output.
double runCli(const QStringList &args, QByteArray &out, int &status)
{
    QProcess cli;
    QElapsedTimer clock;
    clock.start();
    cli.start(QStringLiteral(QM560_CLI_PATH), args);
    // Caps one run at 300 s; the time measured includes process start-up as well as the exit.
    cli.waitForFinished(300000);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    out = cli.readAllStandardOutput();
    status = cli.exitCode();
    return ms;
}

int scan(bool all, int runs)
{
    // Scanner::allRates() for the sweep, otherwise 9600 alone; the same list drives both the CLI
    // check and the in-process scan.
    const std::vector<qint32> rates = all ? Scanner::allRates() : std::vector<qint32>{9600};
    std::printf("scan: stations 1 to 249%s on qm560-sim --wire --turnaround %d, controllers at 1, "
                "125, 240%s, %d runs\n",
                all ? " at the five rates" : " at 9600", kSimTurnaroundMs,
                all ? (g_everyRate ? " (answering at every rate)" : " (--follow-baud)") : "", runs);
    if (!g_simArgs.empty()) {
        std::string also;
        for (const std::string &a : g_simArgs)
            also += ' ' + a;
        std::printf("  simulator also with%s\n", also.c_str());
    }
    std::vector<double> cliMs;
    int missed = 0;
    // Each run starts and stops its own simulator, so the runs do not share a simulator process.
    for (int run = 0; run < runs; ++run) {
        Child sim;
        const std::string path = startSimulator(sim, simOptions(all));
        if (path.empty())
            return 1;
        QStringList args{"-d", QString::fromStdString(path), "--json", "scan"};
        if (all)
            args << "--bauds"
                 << "all";
        QByteArray out;
        int status = 0;
        cliMs.push_back(runCli(args, out, status));
        // Every controller found at 9600, the rate they listen at (at every rate with
        // --every-rate).
        for (const qint32 rate : all &&g_everyRate ? rates : std::vector<qint32>{9600}) {
            for (const int s : kStations) {
                // Looks for exact JSON text with this key order and spacing, so a change in
                // qm560-cli's output format counts every controller as missed; each missing
                // station and rate pair adds one.
                if (!out.contains(
                        QStringLiteral("{\"station\": %1, \"baud\": %2, \"verdict\": \"found\"")
                            .arg(s)
                            .arg(rate)
                            .toUtf8()))
                    ++missed;
            }
        }
        sim.stop(SIGTERM);
    }
    // The expected total is stations × runs × rates checked: with 3 runs at 9600 alone, 3 × 3 × 1
    // = 9.
    std::printf(
        "  qm560-cli scan%s: median %.2f s (min %.2f, max %.2f); controllers missed: %d of %d\n",
        all ? " --bauds all" : "", median(cliMs) / 1000,
        *std::min_element(cliMs.begin(), cliMs.end()) / 1000,
        *std::max_element(cliMs.begin(), cliMs.end()) / 1000, missed,
        int(kStations.size()) * runs * (all && g_everyRate ? int(rates.size()) : 1));

    // In process: the time from one station's end to the next one's, for the silent ones.
    Child sim;
    const std::string path = startSimulator(sim, simOptions(all));
    SerialTransport line(QString::fromStdString(path));
    // The scan opens at 9600; Scanner is given the transport so that it can move to the other
    // rates itself.
    if (!line.open({9600}))
        return 1;
    Master master(line);
    Scanner scanner(master, line);
    QElapsedTimer clock;
    // Updated on every progress signal; stationDone subtracts it to get one silent station's time,
    // in ms.
    qint64 last = 0;
    std::map<qint32, std::vector<double>> silent;
    QObject::connect(&scanner, &Scanner::progress, &scanner,
                     [&](qint32, int, int, qint64) { last = clock.nsecsElapsed(); });
    QObject::connect(&scanner, &Scanner::stationDone, &scanner, [&](const StationResult &s) {
        if (s.verdict == StationVerdict::Silent)
            silent[s.baudRate].push_back(double(clock.nsecsElapsed() - last) / 1e6);
    });
    // A local event loop runs the scanner's signals until finished quits it.
    QEventLoop loop;
    QObject::connect(&scanner, &Scanner::finished, &loop, &QEventLoop::quit);
    ScanSettings settings;
    settings.baudRates = rates;
    clock.start();
    scanner.start(settings);
    loop.exec();
    std::printf("  in process: %.2f s, found %d\n", double(scanner.result().elapsedMs) / 1000,
                scanner.result().found());
    std::printf(
        "  a silent station, by rate: measured (request's wire time + allowance = floor)\n");
    for (const qint32 rate : rates) {
        const double wire = wireMs(8, rate);
        // The default allowance stands unless the result lists an allowance for this rate, which
        // then replaces it in the floor shown.
        int allowance = Scanner::defaultAllowanceMs(rate);
        for (const RateAllowance &a : scanner.result().allowances) {
            if (a.baudRate == rate) {
                allowance = a.ms;
                std::printf("    %5d baud: allowance %d ms (%s), latest start %.2f ms, %d asked "
                            "again\n",
                            rate, a.ms, a.source == AllowanceSource::Learnt ? "learnt" : "default",
                            double(a.slowestStartMicros) / 1000.0, a.askedAgain);
            }
        }
        double sum = 0;
        for (const double ms : silent[rate])
            sum += ms;
        // Shows the mean measured time beside the floor (the request's wire time plus the
        // allowance), and the wire's share of the mean.
        std::printf("    %5d baud: %.2f ms (%.2f + %d = %.2f; wire share %.0f %%)\n", rate,
                    sum / double(silent[rate].size()), wire, allowance, wire + allowance,
                    100.0 * wire / (sum / double(silent[rate].size())));
    }
    line.close();
    sim.stop(SIGTERM);
    // The exit status counts only the controllers the CLI runs missed, not the in-process figures.
    return missed == 0 ? 0 : 1;
}

int apply(int runs)
{
    // Holds the parameter file and the state directory; both go when dir leaves scope at the end
    // of apply.
    QTemporaryDir dir;
    // Every parameter otherwise than the simulator's start-up values, the rate 19200.
    const QString file = dir.filePath(QStringLiteral("ten.json"));
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(R"({"format": "qm560-parameters", "version": 1, "station": 1, "parameters": {
  "temperature_upper": 35.00, "temperature_lower": 12.00, "temperature_hysteresis": 1.50,
  "temperature_correction": -0.50, "humidity_upper": 75.00, "humidity_lower": 35.00,
  "humidity_hysteresis": 2.50, "humidity_correction": 0.50, "control_mode": 2, "baud_rate": 19200}})");
    }
    const ParameterSet set = readParameterSet(file).set;
    // Set before any run, so both the in-process Applier and the qm560-cli child, which inherits
    // the environment through QProcess, use the temporary state directory.
    qputenv("XDG_STATE_HOME", dir.filePath(QStringLiteral("state")).toUtf8());

    // The frames: the read of 13 (8 + 31 bytes), ten writes and their echoes (8 + 8 each, the
    // last at 9600 too), the read of 10 at 19200 (8 + 25).
    const double wire = wireMs(8 + pollReplyLength(kRegisterCount), 9600) + 10 * wireMs(16, 9600) +
                        wireMs(8 + pollReplyLength(kParameterCount), 19200);
    // One turnaround for the backup read, ten for the writes and one for the read-back; at 20 ms
    // this is 240 ms.
    const double turnarounds = 12.0 * kSimTurnaroundMs;
    std::printf("apply: ten parameters and a new rate on qm560-sim --wire --turnaround %d "
                "--follow-baud, %d runs\n",
                kSimTurnaroundMs, runs);
    std::vector<double> inProcess, cliMs;
    int failed = 0;
    // Each half of a run gets its own simulator, so each apply starts against a simulator freshly
    // started at 9600.
    for (int run = 0; run < runs; ++run) {
        {
            Child sim;
            const std::string path = startSimulator(sim, simOptions(true));
            SerialTransport line(QString::fromStdString(path));
            line.open({9600});
            Master master(line);
            Applier applier(master, line);
            QEventLoop loop;
            ApplyResult result;
            QObject::connect(&applier, &Applier::finished, &loop, [&](const ApplyResult &r) {
                result = r;
                loop.quit();
            });
            QElapsedTimer clock;
            clock.start();
            applier.start(1, set, false);
            loop.exec();
            inProcess.push_back(double(clock.nsecsElapsed()) / 1e6);
            // An in-process run counts as done only if its status is Done and exactly ten
            // parameters were written.
            failed += result.status == Status::Done && result.written.size() == 10 ? 0 : 1;
            line.close();
            sim.stop(SIGTERM);
        }
        {
            Child sim;
            const std::string path = startSimulator(sim, simOptions(true));
            QByteArray out;
            int status = 0;
            cliMs.push_back(runCli({"-d", QString::fromStdString(path), "profile", "apply", file},
                                   out, status));
            // A CLI run counts as done only on exit code 0.
            failed += status == 0 ? 0 : 1;
            sim.stop(SIGTERM);
        }
    }
    std::printf("  wire time of the frames %.1f ms, turnarounds 12 x %d = %.0f ms\n", wire,
                kSimTurnaroundMs, turnarounds);
    // Two bounds: 1.5 applied to the wire time alone, and 1.5 applied to the wire time plus the
    // turnarounds.
    std::printf(
        "  bound 1.5 x wire + turnarounds = %.1f ms; 1.5 x (wire + turnarounds) = %.1f ms\n",
        1.5 * wire + turnarounds, 1.5 * (wire + turnarounds));
    std::printf("  in process (Applier): median %.1f ms (min %.1f, max %.1f)\n", median(inProcess),
                *std::min_element(inProcess.begin(), inProcess.end()),
                *std::max_element(inProcess.begin(), inProcess.end()));
    std::printf("  qm560-cli profile apply, start to exit: median %.1f ms\n", median(cliMs));
    std::printf("  runs not done: %d\n", failed);
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // Created first because QProcess, QEventLoop and the Scanner's signals need a Qt application
    // object.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    int runs = 3;
    // A missing or non-numeric value gives toInt 0, which is clamped to one run.
    if (const qsizetype i = args.indexOf(QStringLiteral("--runs")); i >= 0 && i + 1 < args.size())
        runs = std::max(1, args[i + 1].toInt());
    if (const qsizetype i = args.indexOf(QStringLiteral("--turnaround"));
        i >= 0 && i + 1 < args.size())
        kSimTurnaroundMs = std::max(0, args[i + 1].toInt());
    g_everyRate = args.contains(QStringLiteral("--every-rate"));
    for (const QString &a : args) {
        // "--sim-arg=--usb-latency=16" gives mid(10) "--usb-latency=16", split into
        // "--usb-latency" and "16".
        if (a.startsWith(QLatin1String("--sim-arg=")))
            for (const QString &part : a.mid(10).split(QLatin1Char('=')))
                g_simArgs.push_back(part.toStdString());
    }
    // The command must be the first argument, while "all" counts anywhere in the list, so "--bauds
    // all" is found without parsing --bauds itself.
    if (args.value(0) == QLatin1String("scan"))
        return scan(args.contains(QStringLiteral("all")), runs);
    if (args.value(0) == QLatin1String("apply"))
        return apply(runs);
    std::fprintf(stderr,
                 "usage: qm560-bench-commission scan [--bauds all] [--runs N] [--turnaround MS] "
                 "[--every-rate] [--sim-arg=OPTION[=VALUE]]... | apply [--runs N]\n");
    return 2;
}
