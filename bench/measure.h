#pragma once

// Clocks, CPU time, memory and order statistics shared by the benchmarks.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qm560::bench {

// CLOCK_MONOTONIC in nanoseconds: the same clock in every process of a run, so that a time taken
// by the far end and one taken by the window can be subtracted.
std::int64_t nowNs();

// User and system time of this whole process (every thread), in nanoseconds.
struct CpuTime {
    std::int64_t user = 0;
    std::int64_t system = 0;
    std::int64_t total() const { return user + system; }
};
CpuTime processCpu();

// Time on the CPU of one single-threaded process, in nanoseconds (/proc/PID/schedstat), or -1.
std::int64_t schedCpuNs(pid_t pid);

// A field of /proc/PID/status in kB ("VmRSS", "VmHWM"), this process's for pid 0, or -1.
long statusKb(const char *field, pid_t pid = 0);

// The q-quantile (0..1) of the values, by nearest rank; 0 for none.
double quantile(std::vector<double> values, double q);

double mean(const std::vector<double> &values);

// "name value unit" for the summary that run.sh collects, and the same line for a reader.
void figure(const std::string &name, double value, const std::string &unit);

// A line for the reader only.
void note(const std::string &text);

std::string fixed(double value, int decimals);

} // namespace qm560::bench
