#pragma once

// A program run as a child process with its standard output on a pipe: qm560-sim, mbpoll, and
// the start-up probes.

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qm560::bench {

class Child {
public:
    Child() = default;
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    // Starts the program (looked up in PATH when it has no slash); extra "NAME=value" entries
    // are added to the environment. Standard output goes to a pipe that readLine reads, or to
    // the file named (truncated first); standard error goes to the bench's own.
    bool start(const std::vector<std::string> &argv, const std::vector<std::string> &env = {},
               const std::string &outputFile = {});

    pid_t pid() const { return m_pid; }

    // The next line of standard output, without its newline; false at its end or after
    // timeoutMs.
    bool readLine(std::string &line, int timeoutMs);

    // Sends the signal and waits for the exit; the child's resource use, whole life.
    rusage stop(int signal);
    // Waits for an exit of its own accord.
    rusage wait();

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_pending;
    bool m_eof = false;
};

// mbpoll polling station 1's thirteen registers at 9600 baud on the device every interval ms,
// as the window and qm560-cli do.
std::vector<std::string> mbpollCommand(const std::string &path, int interval);

// qm560-sim started with the options, waited for by its ready line; the path it serves on,
// or an empty string. With an output file its standard output (the log) goes there.
std::string startSimulator(Child &sim, const std::vector<std::string> &options,
                           const std::string &outputFile = {});

// Lines of a file that contain the text.
int countLines(const std::string &file, const std::string &text);

} // namespace qm560::bench
