#pragma once

// The controller at the far end of a pseudo-terminal, in a process of its own, built from the
// simulator's core (Controller, Framer, LineShaper) as qm560-sim is, but keeping a record of
// every request and reply with the monotonic clock, so that a client's poll period and the
// latency from the reply's last byte to the window can be measured to the microsecond.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qm560::bench {

struct FarEndOptions {
    bool wire = false; // each reply byte at the pace of the baud rate, after the turnaround
    int baudRate = 9600;
    std::chrono::milliseconds turnaround{0};
    // New temperature and humidity for every request, so that every reply changes what the
    // window shows; otherwise they stay put.
    bool freshValues = true;
    // Spin on the pty instead of sleeping in poll(2): the times written down then hold no
    // wake-up of the far end's own. Takes one core while it runs.
    bool spin = true;
};

struct FarEndRecord {
    std::int64_t requestNs = 0;   // when the request's bytes were read
    std::int64_t replyDoneNs = 0; // when the write of the reply's last byte returned; 0: none
    std::int32_t temperature = 0; // hundredths, as the reply carries them
    std::int32_t humidity = 0;
};

class FarEnd {
public:
    static constexpr std::size_t kCapacity = 50'000;

    FarEnd() = default;
    ~FarEnd();
    FarEnd(const FarEnd &) = delete;
    FarEnd &operator=(const FarEnd &) = delete;

    // Creates the pseudo-terminal and the serving process. Call before any thread is started
    // (before QApplication): the process is forked.
    bool start(const FarEndOptions &options);
    // Ends the serving process; the records stay readable.
    void stop();

    // The device the client opens.
    const std::string &path() const { return m_path; }

    // Requests served so far, and their records.
    std::size_t count() const;
    const FarEndRecord &record(std::size_t i) const;

private:
    struct Shared {
        std::atomic<std::uint32_t> count{0};
        FarEndRecord records[kCapacity];
    };

    Shared *m_shared = nullptr;
    pid_t m_pid = -1;
    int m_control = -1; // its closing tells the serving process to end
    std::string m_path;
};

} // namespace qm560::bench
