// The baselines of qm560-cli: an empty QCoreApplication program, for the start-up, and with
// --tick MS the floor of a poll: Qt's event loop woken by a timerfd every MS milliseconds,
// writing a line of a reading's length to standard output at each tick, and nothing else.
#include <QCoreApplication>
#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3 || std::strcmp(argv[1], "--tick") != 0)
        return 0;
    const int ms = std::atoi(argv[2]);
    const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (ms <= 0 || fd < 0)
        return 1;
    const timespec period{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    const itimerspec spec{period, period};
    ::timerfd_settime(fd, 0, &spec, nullptr);
    const std::string line(467, 'x'); // a JSON reading is 468 bytes with its line end
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [fd, &line] {
        std::uint64_t expirations = 0;
        if (::read(fd, &expirations, sizeof expirations) != sizeof expirations)
            return;
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    });
    return app.exec();
}
