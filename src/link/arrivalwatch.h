#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace qm560 {

// Notes when bytes are first there to read on a descriptor after each write, on a thread of
// its own that does nothing but wait in poll(): the moment is the system's, not the moment the
// event loop gets round to the bytes (it may be painting). The watch reads nothing; whoever
// owns the descriptor reads it as before.
//
// arm() after each write: the last moment is forgotten and the descriptor watched until it is
// readable, once (it stays readable until it is read: it is not watched again before the next
// arm). The descriptor must outlive the watch: stop() before it is closed. Bytes the owner read
// before the thread got to look leave nothing noted: the owner was not held up then, and the
// moment it read them serves as well.
class ArrivalWatch {
public:
    using Clock = std::chrono::steady_clock;

    ArrivalWatch() = default;
    ~ArrivalWatch();
    ArrivalWatch(const ArrivalWatch &) = delete;
    ArrivalWatch &operator=(const ArrivalWatch &) = delete;

    // Starts the thread on fd, nothing noted yet and not armed. False where the system gives no
    // thread or control descriptor (then nothing is ever noted); a watch running already is
    // stopped first.
    bool start(int fd);
    // Wakes the thread and joins it. What was noted stays.
    void stop();
    bool running() const { return m_thread.joinable(); }

    // Forgets the last moment and watches for the next bytes.
    void arm();
    // When bytes were first there after the last arm(); nothing if none came yet.
    std::optional<Clock::time_point> firstArrival() const;

private:
    void run();
    void wake();

    int m_fd = -1;
    int m_control = -1; // an eventfd: arm() and stop() write it to wake the thread
    std::thread m_thread;

    mutable std::mutex m_mutex; // guards what follows
    std::uint64_t m_arms = 0;   // arm() calls so far: a moment noted counts for the arm it saw
    bool m_armed = false;
    bool m_stopping = false;
    std::optional<Clock::time_point> m_first;
};

} // namespace qm560
