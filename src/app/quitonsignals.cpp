#include "app/quitonsignals.h"

#include <QCoreApplication>

#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace qm560 {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The two ends of the socket pair: the handler writes, the event loop reads.
int g_writeEnd = -1;
int g_readEnd = -1;

extern "C" void onQuitSignal(int signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_writeEnd, &number, 1);
    errno = saved;
}

} // namespace

QuitOnSignals::QuitOnSignals()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    m_pipeIgnored = ::sigaction(SIGPIPE, &ignore, &m_pipeBefore) == 0;

    int ends[2];
    // Non-blocking: a handler never waits on a full socket; close-on-exec: no child gets them.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
        return;
    g_readEnd = ends[0];
    g_writeEnd = ends[1];
    m_notifier = std::make_unique<QSocketNotifier>(g_readEnd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                     [this] { onReadable(); });

    for (int signal : kSignals) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART; // Qt's own system calls go on undisturbed
        if (::sigaction(signal, &action, nullptr) == 0)
            m_caught.emplace_back(signal, before);
    }
}

QuitOnSignals::~QuitOnSignals()
{
    for (const auto &[signal, before] : m_caught)
        ::sigaction(signal, &before, nullptr);
    if (m_pipeIgnored)
        ::sigaction(SIGPIPE, &m_pipeBefore, nullptr);
    m_notifier.reset();
    for (int *end : {&g_readEnd, &g_writeEnd}) {
        if (*end >= 0)
            ::close(*end);
        *end = -1;
    }
}

void QuitOnSignals::onReadable()
{
    unsigned char number = 0;
    if (::read(g_readEnd, &number, 1) != 1)
        return;
    m_notifier->setEnabled(false); // the first signal decides; the exit is under way
    QCoreApplication::exit(128 + number);
}

} // namespace qm560
