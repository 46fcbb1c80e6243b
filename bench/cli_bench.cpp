// qm560-cli's benchmarks.
//
//   qm560-bench-cli watch --polls N   qm560-cli watch --interval 50 and mbpoll -l 50 side by side
//                                     in the same span, each on a far end of its own that
//                                     timestamps every request: CPU per poll, the period's
//                                     deviation at the far end, readings a minute, resident memory
//   qm560-bench-cli period --polls N  qm560-cli watch alone on a far end that spins: its period
//   qm560-bench-cli flat --polls N    qm560-cli watch alone, its resident memory every 1000 polls
//   qm560-bench-cli floor --polls N   a bare QCoreApplication woken by a timerfd every 50 ms that
//                                     writes a reading's line, beside mbpoll -l 50: the part of a
//                                     poll's CPU that is Qt's event loop and the wake-up alone
//   qm560-bench-cli read --runs N     qm560-cli read from start to exit on qm560-sim --wire at
//                                     9600, beside the start to exit of an empty QCoreApplication
//   qm560-bench-cli usb --polls N [--latency MS]
//                                     qm560-cli watch --interval 50 on qm560-sim --usb-latency MS
//                                     (default 16: the replies let out in bursts every MS), its
//                                     period as the simulator's log lines of the requests reach
//                                     the bench; CPU per poll

#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "farend.h"
#include "measure.h"

using namespace qm560::bench;

namespace {

// CPU time of every thread of a process (/proc/PID/task/*/schedstat), in nanoseconds.
std::int64_t processCpuNs(pid_t pid)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR *tasks = ::opendir(dir.c_str());
    if (!tasks)
        return -1;
    std::int64_t total = 0;
    while (const dirent *task = ::readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        std::ifstream in(dir + '/' + task->d_name + "/schedstat");
        long long onCpu = 0;
        if (in >> onCpu)
            total += onCpu;
    }
    ::closedir(tasks);
    return total;
}

std::vector<std::string> cliWatch(const std::string &path, int interval, long count = 0)
{
    std::vector<std::string> argv{
        QM560_CLI_PATH, "-d", path, "--json", "watch", "--interval", std::to_string(interval)};
    if (count > 0) {
        argv.push_back("--count");
        argv.push_back(std::to_string(count));
    }
    return argv;
}

void waitFor(const FarEnd &farEnd, std::size_t n)
{
    while (farEnd.count() < n)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The period's figures from the times of the requests, ns.
void periodFigures(const std::string &prefix, const std::vector<std::int64_t> &requestNs,
                   int interval)
{
    std::vector<double> absolute;
    for (std::size_t i = 1; i < requestNs.size(); ++i) {
        const double ms = static_cast<double>(requestNs[i] - requestNs[i - 1]) / 1e6 - interval;
        absolute.push_back(std::fabs(ms));
    }
    figure(prefix + ".period_dev_p99_ms", quantile(absolute, 0.99), "ms");
    figure(prefix + ".period_dev_median_ms", quantile(absolute, 0.5), "ms");
    if (requestNs.size() < 2)
        return;
    const double span = static_cast<double>(requestNs.back() - requestNs.front()) / 1e9;
    figure(prefix + ".readings_per_minute", static_cast<double>(requestNs.size() - 1) * 60.0 / span,
           "/min");
}

void periodFigures(const std::string &prefix, const FarEnd &farEnd, std::size_t from,
                   std::size_t to, int interval)
{
    std::vector<std::int64_t> requestNs;
    for (std::size_t i = from; i <= to && i < farEnd.count(); ++i)
        requestNs.push_back(farEnd.record(i).requestNs);
    periodFigures(prefix, requestNs, interval);
}

// Drains a child's standard output in a thread of its own.
std::thread drain(Child &child)
{
    return std::thread([&child] {
        std::string line;
        while (child.readLine(line, 120'000)) {
        }
    });
}

int runWatch(int polls)
{
    constexpr int kInterval = 50;
    FarEndOptions options;
    options.spin = false; // two far ends and two clients share the two cores
    FarEnd cliEnd;
    FarEnd mbpollEnd;
    if (!cliEnd.start(options) || !mbpollEnd.start(options))
        return 1;
    Child cli;
    Child mbpoll;
    if (!cli.start(cliWatch(cliEnd.path(), kInterval)) ||
        !mbpoll.start(mbpollCommand(mbpollEnd.path(), kInterval)))
        return 1;
    std::thread cliDrain = drain(cli);
    std::thread mbpollDrain = drain(mbpoll);
    // From the tenth poll on: the start-up is not a poll.
    constexpr std::size_t kFirst = 10;
    waitFor(cliEnd, kFirst);
    const std::int64_t cliCpu0 = processCpuNs(cli.pid());
    const std::size_t cliFrom = cliEnd.count() - 1;
    waitFor(mbpollEnd, kFirst);
    const std::int64_t mbpollCpu0 = processCpuNs(mbpoll.pid());
    const std::size_t mbpollFrom = mbpollEnd.count() - 1;
    waitFor(cliEnd, cliFrom + polls + 1);
    const std::int64_t cliCpu1 = processCpuNs(cli.pid());
    const long cliRss = statusKb("VmRSS", cli.pid());
    waitFor(mbpollEnd, mbpollFrom + polls + 1);
    const std::int64_t mbpollCpu1 = processCpuNs(mbpoll.pid());
    const long mbpollRss = statusKb("VmRSS", mbpoll.pid());
    cli.stop(SIGINT);
    mbpoll.stop(SIGINT);
    cliDrain.join();
    mbpollDrain.join();
    // The far end started second holds the first one's control pipe too: it goes first.
    mbpollEnd.stop();
    cliEnd.stop();

    std::printf("watch: qm560-cli watch --interval %d beside mbpoll -l %d, %d polls each\n",
                kInterval, kInterval, polls);
    figure("cli.cpu_per_poll_ms", static_cast<double>(cliCpu1 - cliCpu0) / 1e6 / polls, "ms");
    figure("mbpoll.cpu_per_poll_ms", static_cast<double>(mbpollCpu1 - mbpollCpu0) / 1e6 / polls,
           "ms");
    periodFigures("cli", cliEnd, cliFrom, cliFrom + polls, kInterval);
    periodFigures("mbpoll", mbpollEnd, mbpollFrom, mbpollFrom + polls, kInterval);
    figure("cli.vmrss_mb", cliRss / 1024.0, "MB");
    figure("mbpoll.vmrss_mb", mbpollRss / 1024.0, "MB");
    return 0;
}

// The floor of a poll beside mbpoll: ticks of an empty Qt event loop that writes one line a tick.
int runFloor(int polls)
{
    constexpr int kInterval = 50;
    FarEndOptions options;
    options.spin = false;
    FarEnd mbpollEnd;
    if (!mbpollEnd.start(options))
        return 1;
    Child floor;
    Child mbpoll;
    if (!floor.start({QM560_EMPTY_CORE_PATH, "--tick", std::to_string(kInterval)}) ||
        !mbpoll.start(mbpollCommand(mbpollEnd.path(), kInterval)))
        return 1;
    std::atomic<long> ticks{0};
    std::thread floorDrain([&floor, &ticks] {
        std::string line;
        while (floor.readLine(line, 120'000))
            ++ticks;
    });
    std::thread mbpollDrain = drain(mbpoll);
    constexpr std::size_t kFirst = 10;
    waitFor(mbpollEnd, kFirst);
    const std::int64_t floorCpu0 = processCpuNs(floor.pid());
    const long floorFrom = ticks;
    const std::int64_t mbpollCpu0 = processCpuNs(mbpoll.pid());
    const std::size_t mbpollFrom = mbpollEnd.count() - 1;
    waitFor(mbpollEnd, mbpollFrom + polls + 1);
    const std::int64_t floorCpu1 = processCpuNs(floor.pid());
    const long floorTicks = ticks - floorFrom;
    const std::int64_t mbpollCpu1 = processCpuNs(mbpoll.pid());
    floor.stop(SIGTERM);
    mbpoll.stop(SIGINT);
    floorDrain.join();
    mbpollDrain.join();
    mbpollEnd.stop();

    std::printf("floor: a bare Qt event loop ticking at %d ms and writing a line a tick, beside "
                "mbpoll -l %d, %d polls\n",
                kInterval, kInterval, polls);
    figure("floor.cpu_per_tick_ms",
           static_cast<double>(floorCpu1 - floorCpu0) / 1e6 / std::max(floorTicks, 1L), "ms");
    figure("floor.ticks", static_cast<double>(floorTicks), "");
    figure("mbpoll.cpu_per_poll_ms", static_cast<double>(mbpollCpu1 - mbpollCpu0) / 1e6 / polls,
           "ms");
    return 0;
}

// qm560-cli alone on a far end that spins on its pty: the period as the far end sees it,
// without the far end's own wake-ups.
int runPeriod(int polls)
{
    FarEnd farEnd;
    if (!farEnd.start({}))
        return 1;
    Child cli;
    if (!cli.start(cliWatch(farEnd.path(), 50)))
        return 1;
    std::thread cliDrain = drain(cli);
    constexpr std::size_t kFirst = 10;
    waitFor(farEnd, kFirst);
    const std::size_t from = farEnd.count() - 1;
    waitFor(farEnd, from + polls + 1);
    cli.stop(SIGINT);
    cliDrain.join();
    farEnd.stop();
    std::printf("period: qm560-cli watch --interval 50 alone, the far end spinning, %d polls\n",
                polls);
    periodFigures("cli", farEnd, from, from + polls, 50);
    return 0;
}

int runFlat(int polls)
{
    FarEndOptions options;
    options.spin = false;
    FarEnd farEnd;
    if (!farEnd.start(options))
        return 1;
    Child cli;
    if (!cli.start(cliWatch(farEnd.path(), 50)))
        return 1;
    std::thread cliDrain = drain(cli);
    std::printf("flat: qm560-cli watch --interval 50, resident memory every 1000 readings\n");
    std::vector<long> rss;
    for (int n = 1000; n <= polls; n += 1000) {
        waitFor(farEnd, static_cast<std::size_t>(n));
        rss.push_back(statusKb("VmRSS", cli.pid()));
        note("after " + std::to_string(n) + " readings: VmRSS " + std::to_string(rss.back()) +
             " kB");
    }
    cli.stop(SIGINT);
    cliDrain.join();
    farEnd.stop();
    if (rss.size() >= 2) {
        figure("vmrss_first_mb", rss.front() / 1024.0, "MB");
        figure("vmrss_last_mb", rss.back() / 1024.0, "MB");
        figure("vmrss_growth_kb", static_cast<double>(rss.back() - rss.front()), "kB");
    }
    return 0;
}

double startToExitMs(const std::vector<std::string> &argv)
{
    Child child;
    const std::int64_t spawned = nowNs();
    if (!child.start(argv))
        return -1;
    std::string line;
    while (child.readLine(line, 10'000)) {
    }
    child.wait();
    return static_cast<double>(nowNs() - spawned) / 1e6;
}

int runRead(int runs)
{
    Child sim;
    const std::string path = startSimulator(sim, {"--wire", "--frozen"});
    if (path.empty())
        return 1;
    std::vector<double> read;
    std::vector<double> empty;
    for (int i = 0; i < runs; ++i) {
        empty.push_back(startToExitMs({QM560_EMPTY_CORE_PATH}));
        read.push_back(startToExitMs({QM560_CLI_PATH, "-d", path, "read"}));
    }
    sim.stop(SIGTERM);
    // The request's 8 bytes and the reply's 31, ten bits each at 9600, and the simulator's
    // 2 ms turnaround.
    const double wireMs = (8 + 31) * 10 * 1000.0 / 9600;
    std::printf("read: qm560-cli read on qm560-sim --wire at 9600, %d runs\n", runs);
    figure("read_median_ms", quantile(read, 0.5), "ms");
    figure("read_p90_ms", quantile(read, 0.9), "ms");
    figure("empty_core_median_ms", quantile(empty, 0.5), "ms");
    figure("wire_ms", wireMs, "ms");
    figure("target_ms", 1.5 * wireMs + quantile(empty, 0.5), "ms");
    return 0;
}

// qm560-cli watch on qm560-sim behind an adapter's latency timer: every request the
// simulator hears it logs at once (RX), and the bench takes the time each such line arrives.
int runUsb(int polls, int latency)
{
    constexpr int kInterval = 50;
    Child sim;
    const std::string path =
        startSimulator(sim, {"--frozen", "--usb-latency", std::to_string(latency), "--log"});
    if (path.empty())
        return 1;
    std::mutex lock;
    std::vector<std::int64_t> heard;
    std::thread simDrain([&sim, &lock, &heard] {
        std::string line;
        while (sim.readLine(line, 120'000)) {
            if (line.find(" RX ") == std::string::npos)
                continue;
            const std::int64_t now = nowNs();
            const std::lock_guard<std::mutex> hold(lock);
            heard.push_back(now);
        }
    });
    const auto count = [&lock, &heard] {
        const std::lock_guard<std::mutex> hold(lock);
        return heard.size();
    };
    const auto waitHeard = [&count](std::size_t n) {
        while (count() < n)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    Child cli;
    if (!cli.start(cliWatch(path, kInterval)))
        return 1;
    std::thread cliDrain = drain(cli);
    constexpr std::size_t kFirst = 10;
    waitHeard(kFirst);
    const std::int64_t cpu0 = processCpuNs(cli.pid());
    const std::size_t from = count() - 1;
    waitHeard(from + polls + 1);
    const std::int64_t cpu1 = processCpuNs(cli.pid());
    cli.stop(SIGINT);
    cliDrain.join();
    sim.stop(SIGTERM);
    simDrain.join();
    std::printf("usb: qm560-cli watch --interval %d on qm560-sim --usb-latency %d, %d polls\n",
                kInterval, latency, polls);
    const std::vector<std::int64_t> requests(heard.begin() + static_cast<long>(from),
                                             heard.begin() + static_cast<long>(from + polls + 1));
    figure("cli.cpu_per_poll_ms", static_cast<double>(cpu1 - cpu0) / 1e6 / polls, "ms");
    periodFigures("cli", requests, kInterval);
    if (requests.size() >= 2)
        figure("cli.period_mean_ms",
               static_cast<double>(requests.back() - requests.front()) / 1e6 /
                   static_cast<double>(requests.size() - 1),
               "ms");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    int n = 0;
    if (argc > 3)
        n = std::atoi(argv[3]);
    if (command == "watch")
        return runWatch(n > 0 ? n : 1200);
    if (command == "period")
        return runPeriod(n > 0 ? n : 1200);
    if (command == "flat")
        return runFlat(n > 0 ? n : 10000);
    if (command == "read")
        return runRead(n > 0 ? n : 20);
    if (command == "floor")
        return runFloor(n > 0 ? n : 1200);
    if (command == "usb") {
        int latency = 16;
        for (int i = 2; i + 1 < argc; ++i) {
            if (std::string(argv[i]) == "--latency")
                latency = std::max(1, std::atoi(argv[i + 1]));
        }
        return runUsb(n > 0 ? n : 400, latency);
    }
    std::fprintf(stderr, "usage: qm560-bench-cli watch|period|flat|read|floor|usb [--polls N | "
                         "--runs N] [--latency MS]\n");
    return 2;
}
