/*
 * Starts and supervises the benchmark's child processes with fork and exec. start connects the
 * child's standard input to a pipe that the bench keeps. It sends the child's standard output
 * either to a pipe or to a truncated file. readLine builds newline-ended lines from that pipe
 * against a deadline, keeping partial output in m_pending and end of output in m_eof between
 * calls. stop and wait reap the child and return its rusage. startSimulator uses start and then
 * readLine, or re-reads the output file, to wait for the simulator's ready line and return the
 * path printed after it.
 */
#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "measure.h"

extern char **environ;

namespace qm560::bench {

// Signals and reaps a running child before closing its descriptors, so no zombie is left; closing
// m_in afterwards is what gives a --exit-on-stdin-eof simulator its end of input.
Child::~Child()
{
    if (m_pid > 0)
        stop(SIGTERM);
    if (m_out >= 0)
        ::close(m_out);
    if (m_in >= 0)
        ::close(m_in);
}

bool Child::start(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                  const std::string &outputFile)
{
    // out[0] is the read end the bench keeps, or -1 when the output goes to a file; out[1] is the
    // end that becomes the child's standard output.
    int out[2];
    if (outputFile.empty()) {
        if (::pipe(out) != 0)
            return false;
    } else {
        out[0] = -1;
        // O_CLOEXEC keeps this descriptor out of other programs the bench starts; the child still
        // gets it through dup2, whose copy does not carry the flag.
        out[1] = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out[1] < 0)
            return false;
    }
    // Standard input is a pipe that only the bench holds open; qm560-sim, started with
    // --exit-on-stdin-eof, ends when the bench closes it.
    int in[2];
    if (::pipe(in) != 0)
        return false;
    // The pointer arrays are built before the fork because the child may only make
    // async-signal-safe calls; they point into argv and environment, which must stay alive until
    // the exec.
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> environment;
    for (char **e = environ; *e; ++e)
        environment.emplace_back(*e);
    // The extra "NAME=value" entries go after the inherited environment rather than replacing
    // entries in it.
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char *> envp;
    for (const std::string &e : environment)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    // Taken before the fork so that the child can tell whether the bench died before prctl took
    // effect.
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        // Only async-signal-safe calls from here to the exec. The child ends with the bench,
        // however the bench ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the bench had already exited, the child was reparented and the death signal would
        // never come, so the child ends at once.
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        // After both dup2 calls the original pipe ends are no longer needed; the check skips -1
        // (out[0] in file mode) and any end that already is 0, 1 or 2.
        for (int fd : {in[0], in[1], out[0], out[1]}) {
            if (fd > STDERR_FILENO)
                ::close(fd);
        }
        // Uses a PATH search only for a bare name such as "mbpoll"; a path such as QM560_SIM_PATH
        // is executed as given.
        if (argv.front().find('/') == std::string::npos)
            ::execvpe(args[0], args.data(), envp.data());
        else
            ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    // Recorded before m_pid is overwritten; the child-side ends are closed in the bench whether or
    // not the fork worked.
    const bool failed = m_pid < 0;
    ::close(out[1]);
    ::close(in[0]);
    // The bench's copy of the stdin write end keeps the simulator alive; FD_CLOEXEC stops later
    // children from inheriting it and holding that input open.
    m_in = in[1];
    ::fcntl(m_in, F_SETFD, FD_CLOEXEC);
    if (failed) {
        if (out[0] >= 0)
            ::close(out[0]);
        m_pid = -1;
        return false;
    }
    // Stays -1 in file mode, which makes readLine return false at once.
    m_out = out[0];
    if (m_out >= 0)
        ::fcntl(m_out, F_SETFD, FD_CLOEXEC);
    return true;
}

// Serves lines already buffered before reading, so a single read that brings several lines answers
// the later calls without a system call.
bool Child::readLine(std::string &line, int timeoutMs)
{
    // Absolute deadline in ns; a timeoutMs of 10000 gives 10,000,000,000 ns from now.
    const std::int64_t deadline = nowNs() + static_cast<std::int64_t>(timeoutMs) * 1'000'000;
    for (;;) {
        if (const auto end = m_pending.find('\n'); end != std::string::npos) {
            line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return true;
        }
        // Once the end has been seen, a trailing fragment with no newline stays in m_pending and
        // is never returned.
        if (m_eof || m_out < 0)
            return false;
        const std::int64_t left = deadline - nowNs();
        if (left <= 0)
            return false;
        pollfd fd{m_out, POLLIN, 0};
        // The extra millisecond keeps a remainder below 1 ms from becoming a zero timeout, e.g.
        // 2,500,000 ns left gives 3 ms; a timeout or an interrupted poll loops back to recheck the
        // deadline.
        if (::poll(&fd, 1, static_cast<int>(left / 1'000'000) + 1) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(m_out, buffer, sizeof buffer);
        // A read interrupted by a signal is retried on the next pass; zero bytes or any other
        // error ends the output.
        if (n > 0)
            m_pending.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            m_eof = true;
    }
}

// With no live child it sends nothing and returns a zeroed rusage.
rusage Child::stop(int signal)
{
    if (m_pid > 0)
        ::kill(m_pid, signal);
    return wait();
}

rusage Child::wait()
{
    rusage usage{};
    if (m_pid > 0) {
        int status = 0;
        // Retries only on EINTR and ignores the exit status; clearing m_pid stops the destructor
        // from signalling a pid that may have been reused.
        while (::wait4(m_pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
    return usage;
}

std::string startSimulator(Child &sim, const std::vector<std::string> &options,
                           const std::string &outputFile)
{
    // --exit-on-stdin-eof ties the simulator's life to this Child's stdin pipe.
    std::vector<std::string> argv{QM560_SIM_PATH, "--exit-on-stdin-eof"};
    argv.insert(argv.end(), options.begin(), options.end());
    if (!sim.start(argv, {}, outputFile))
        return {};
    std::string line;
    const std::string ready = "qm560-sim: serving on ";
    if (outputFile.empty()) {
        if (!sim.readLine(line, 10'000))
            return {};
    } else {
        // The ready line is the file's first line, written and flushed before anything else.
        const std::int64_t deadline = nowNs() + 10'000'000'000LL;
        // Re-reads the whole file every 2 ms until it holds a newline or 10 s have passed; without
        // a newline the whole partial text goes to the prefix check.
        while (line.find('\n') == std::string::npos && nowNs() < deadline) {
            std::ifstream in(outputFile);
            line.assign(std::istreambuf_iterator<char>(in), {});
            if (line.find('\n') == std::string::npos)
                ::usleep(2000);
        }
        line = line.substr(0, line.find('\n'));
    }
    // "qm560-sim: serving on /dev/pts/7" yields "/dev/pts/7"; any other first line yields an empty
    // string.
    if (line.compare(0, ready.size(), ready) != 0)
        return {};
    return line.substr(ready.size());
}

// Counts each line that contains the text at least once; a file that cannot be opened gives 0.
int countLines(const std::string &file, const std::string &text)
{
    std::ifstream in(file);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

std::vector<std::string> mbpollCommand(const std::string &path, int interval)
{
    // RTU at 9600 baud with no parity to station 1: thirteen registers from reference 1, polled
    // every interval ms.
    return {"mbpoll",
            "-m",
            "rtu",
            "-b",
            "9600",
            "-P",
            "none",
            "-a",
            "1",
            "-r",
            "1",
            "-c",
            "13",
            "-t",
            "4",
            "-l",
            std::to_string(interval),
            path};
}

} // namespace qm560::bench
