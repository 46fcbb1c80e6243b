#pragma once

#include <QSocketNotifier>

#include <csignal>
#include <memory>
#include <utility>
#include <vector>

namespace qm560 {

// SIGTERM, SIGINT and SIGHUP end the tool through its event loop, as a window close does:
// the event loop returns 128 + the signal's number, main() destroys the window, and the
// window's serial port is closed (lock file removed, exclusive use released, the line's
// settings put back). The handler only writes the signal's number to a socket; a notifier
// reads it in the event loop. A signal ignored when the tool was started (nohup) stays
// ignored. SIGPIPE is ignored while it lives: a write to a pipe or socket whose reader went
// away fails with EPIPE, which the writer reports, instead of ending the tool. Make one, after
// the QApplication and before the window opens a port.
class QuitOnSignals {
public:
    QuitOnSignals();
    ~QuitOnSignals(); // the signals' former actions back
    QuitOnSignals(const QuitOnSignals &) = delete;
    QuitOnSignals &operator=(const QuitOnSignals &) = delete;

private:
    void onReadable();

    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<std::pair<int, struct sigaction>> m_caught; // with the action before
    struct sigaction m_pipeBefore {};
    bool m_pipeIgnored = false;
};

} // namespace qm560
