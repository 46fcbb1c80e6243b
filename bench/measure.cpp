/*
 * Thin wrappers over clock_gettime, getrusage and /proc, plus nearest-rank order statistics and
 * printers. The printers flush stdout after every line, so a reader on a pipe sees each line as it
 * is written.
 */
#include "measure.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numeric>

namespace qm560::bench {

std::int64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

CpuTime processCpu()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ns = [](const timeval &tv) {
        return static_cast<std::int64_t>(tv.tv_sec) * 1'000'000'000 +
               static_cast<std::int64_t>(tv.tv_usec) * 1000;
    };
    // getrusage gives microseconds, which are scaled to nanoseconds; RUSAGE_SELF covers all
    // threads.
    return {ns(usage.ru_utime), ns(usage.ru_stime)};
}

std::int64_t schedCpuNs(pid_t pid)
{
    // The first field of schedstat is time on the CPU in nanoseconds. The result is -1 when the
    // file cannot be read, for example after the process has gone.
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    long long onCpu = -1;
    if (!(in >> onCpu))
        return -1;
    return onCpu;
}

long statusKb(const char *field, pid_t pid)
{
    std::ifstream in(pid ? "/proc/" + std::to_string(pid) + "/status" : "/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line)) {
        // Matches only "Field:", so VmRSS never matches a longer field name that begins with it.
        // stol skips the spaces and stops before " kB".
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::stol(line.substr(n + 1));
    }
    return -1;
}

double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank: ceil(q × n), held between 1 and n, minus one. With n = 200, q = 0.99 gives
    // rank 198 (index 197); q = 0 gives the smallest value and q = 1 the largest.
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

double mean(const std::vector<double> &values)
{
    if (values.empty())
        return 0;
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

std::string fixed(double value, int decimals)
{
    char text[64];
    // Output longer than 63 characters is cut off.
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

void figure(const std::string &name, double value, const std::string &unit)
{
    std::printf("figure %s %s %s\n", name.c_str(), fixed(value, 4).c_str(), unit.c_str());
    std::fflush(stdout);
}

void note(const std::string &text)
{
    std::printf("  %s\n", text.c_str());
    std::fflush(stdout);
}

} // namespace qm560::bench
