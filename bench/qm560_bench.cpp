// qm560-bench: the window (frmMain with its real serial layer) and mbpoll polling a controller
// on a pseudo-terminal; prints "figure NAME VALUE UNIT" lines and notes for the reader.
//
//   qm560-bench window [--far-end builtin|sim] [--polls N] [--seconds S] [--interval MS]
//                      [--wire] [--with-mbpoll] [--count-paints] [--port DEVICE]
//                               cyclic polling with the window's cmdOneM
//   qm560-bench flat [--polls N]  single polls back to back, memory every 1000 polls
//   qm560-bench mbpoll [--far-end builtin|sim] [--polls N] [--interval MS]
//   qm560-bench startup [--runs N]  process start to the first frame: the window, and an
//                                   empty Qt window
//   qm560-bench floor [--polls N] [--interval MS]
//                               what a Qt widget window pays here for a tick alone, and
//                               for a tick that repaints two small labels (the counters)
//   qm560-bench trend [--readings N]
//                               N poll replies (a day at 50 ms by default) fed at full speed
//                               into the monitor on its trend tab: resident memory, and the
//                               time to draw the span "all" afterwards
//
// window and flat also take --monitor (the monitor open on its trend tab), --span
// 1m|10m|1h|all (the trend's span, 10m by default) and --csv FILE (a CSV log into FILE,
// replaced at the start; with or without --monitor), --lang zh|en (the window's language) and
// --sim OPTION (repeatable: an option for qm560-sim, such as --temperature=29.5).
//
// The builtin far end is the simulator's core in a process of its own that timestamps every
// request and reply (see farend.h) and gives every reply new values; "sim" is qm560-sim
// itself, whose values drift once a second. --with-mbpoll runs mbpoll on a qm560-sim of its
// own during the same span, so that both CPU figures come from the same state of the machine.
// --count-paints prints which controls repaint, per poll. --plain-counters leaves the two
// counters to QLabel's own painting, to measure what drawing them from the glyphs saves.

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>


#include "child.h"
#include "farend.h"
#include "measure.h"
#include "monitor/filechooser.h"
#include "monitor/monitor.h"
#include "app/language.h"
#include "monitor/monitorwindow.h"
#include "monitor/trendchart.h"
#include "sim/controller.h"
#include "serial/mscomm.h"
#include "serial/portmap.h"
#include "ui/dialogs.h"
#include "eventloop.h"
#include "ui/countlabel.h"
#include "ui/frmmain.h"

using namespace qm560;
using namespace qm560::bench;

namespace {

struct Args {
    std::string command;
    std::string farEnd = "builtin";
    int polls = 1200;
    int seconds = 0; // 0: until the polls are in
    int interval = 50;
    bool wire = false;
    int runs = 20;
    bool countPaints = false; // a diagnostic: which controls repaint, per poll
    bool withMbpoll = false;  // mbpoll polls a qm560-sim of its own at the same time
    bool plainCounters = false; // the counters painted by QLabel, not from the font's glyphs
    bool monitor = false;     // the monitor open on its trend tab
    std::string span = "10m";
    std::string csv;          // a CSV log into this file
    int readings = 1'728'000; // for trend: 24 hours at 50 ms
    std::string lang = "zh";  // the window's language (for screenshots)
    std::vector<std::string> simOptions; // --sim OPTION: passed on to qm560-sim
    std::string port;         // a port to poll instead of a far end of its own (tcp://...)
};

std::optional<Args> parseArgs(int argc, char **argv)
{
    if (argc < 2)
        return std::nullopt;
    Args a;
    a.command = argv[1];
    if (a.command == "flat")
        a.polls = 10'000;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "--wire") {
            a.wire = true;
            continue;
        }
        if (arg == "--count-paints") {
            a.countPaints = true;
            continue;
        }
        if (arg == "--with-mbpoll") {
            a.withMbpoll = true;
            continue;
        }
        if (arg == "--plain-counters") {
            a.plainCounters = true;
            continue;
        }
        if (arg == "--monitor") {
            a.monitor = true;
            continue;
        }
        const auto v = value();
        if (!v)
            return std::nullopt;
        if (arg == "--far-end")
            a.farEnd = *v;
        else if (arg == "--polls")
            a.polls = std::stoi(*v);
        else if (arg == "--seconds")
            a.seconds = std::stoi(*v);
        else if (arg == "--interval")
            a.interval = std::stoi(*v);
        else if (arg == "--runs")
            a.runs = std::stoi(*v);
        else if (arg == "--span")
            a.span = *v;
        else if (arg == "--csv")
            a.csv = *v;
        else if (arg == "--readings")
            a.readings = std::stoi(*v);
        else if (arg == "--lang")
            a.lang = *v;
        else if (arg == "--sim")
            a.simOptions.push_back(*v);
        else if (arg == "--port")
            a.port = *v;
        else
            return std::nullopt;
    }
    if (a.farEnd != "builtin" && a.farEnd != "sim")
        return std::nullopt;
    if (a.span != "1m" && a.span != "10m" && a.span != "1h" && a.span != "all")
        return std::nullopt;
    return a;
}

// Message boxes counted, never shown: a benchmark run that raises one is not a clean run.
class CountingDialogs : public Dialogs {
public:
    void message(QWidget *, const QString &text, const QString &, bool) override
    {
        ++count;
        std::fprintf(stderr, "qm560-bench: the window raised a message: %s\n", qPrintable(text));
    }
    void openUrl(const QUrl &) override {}
    int count = 0;
};

// No file dialog ever opens in a benchmark.
class NoFiles : public FileChooser {
public:
    QString saveFile(QWidget *, const QString &, const QString &) override { return {}; }
    std::optional<LogFile> logFile(QWidget *, const QString &, const QString &) override
    {
        return std::nullopt;
    }
};

TrendChart::Span spanOf(const std::string &span)
{
    if (span == "1m")
        return TrendChart::Span::Minute;
    if (span == "1h")
        return TrendChart::Span::Hour;
    if (span == "all")
        return TrendChart::Span::All;
    return TrendChart::Span::TenMinutes;
}

// Deviation of each interval between consecutive times from the setting, in ms.
void periodFigures(const std::string &prefix, const std::vector<std::int64_t> &times, int interval)
{
    if (times.size() < 3) {
        note(prefix + ": too few polls for a period");
        return;
    }
    std::vector<double> deviation;
    std::vector<double> absolute;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const double ms = static_cast<double>(times[i] - times[i - 1]) / 1e6 - interval;
        deviation.push_back(ms);
        absolute.push_back(std::fabs(ms));
    }
    const double span = static_cast<double>(times.back() - times.front()) / 1e9;
    const double perMinute = static_cast<double>(times.size() - 1) * 60.0 / span;
    figure(prefix + ".period_mean_ms", mean(deviation) + interval, "ms");
    figure(prefix + ".period_dev_median_ms", quantile(absolute, 0.5), "ms");
    figure(prefix + ".period_dev_p99_ms", quantile(absolute, 0.99), "ms");
    figure(prefix + ".period_dev_max_ms", quantile(absolute, 1.0), "ms");
    figure(prefix + ".polls_per_minute", perMinute, "/min");
    note(prefix + ": " + std::to_string(times.size()) + " polls over " + fixed(span, 3) +
         " s; signed deviation median " + fixed(quantile(deviation, 0.5), 3) + " ms, p1 " +
         fixed(quantile(deviation, 0.01), 3) + " ms, p99 " + fixed(quantile(deviation, 0.99), 3) +
         " ms");
}

void latencyFigures(const std::string &prefix, const std::vector<double> &ms)
{
    if (ms.empty())
        return;
    figure(prefix + "_median_ms", quantile(ms, 0.5), "ms");
    figure(prefix + "_p99_ms", quantile(ms, 0.99), "ms");
    figure(prefix + "_max_ms", quantile(ms, 1.0), "ms");
    note(prefix + ": " + std::to_string(ms.size()) + " replies");
}

// mbpoll side by side with the window, on a qm560-sim of its own whose log goes to a file: the
// window's process does no work for it but two looks at the file.
class SideBySide {
public:
    ~SideBySide()
    {
        m_mbpoll.stop(SIGINT);
        m_sim.stop(SIGTERM);
        if (!m_log.empty())
            ::unlink(m_log.c_str());
    }

    bool start(const Args &args)
    {
        char name[] = "/tmp/qm560-bench-log-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0)
            return false;
        ::close(fd);
        m_log = name;
        std::vector<std::string> options{"--log"};
        if (args.wire)
            options.push_back("--wire");
        const std::string path = startSimulator(m_sim, options, m_log);
        return !path.empty() && m_mbpoll.start(mbpollCommand(path, args.interval), {}, "/dev/null");
    }

    void mark()
    {
        m_cpu.push_back(schedCpuNs(m_mbpoll.pid()));
        m_polls.push_back(countLines(m_log, " RX "));
    }

    void report(double windowCpuPerPoll)
    {
        if (m_cpu.size() < 2 || m_polls.back() <= m_polls.front())
            return;
        const int polls = m_polls.back() - m_polls.front();
        const double perPoll = static_cast<double>(m_cpu.back() - m_cpu.front()) / 1e6 / polls;
        note("mbpoll at the same time: " + std::to_string(polls) + " polls");
        figure("mbpoll_cpu_per_poll_ms", perPoll, "ms");
        figure("cpu_ratio", windowCpuPerPoll / perPoll, "");
    }

private:
    Child m_sim;
    Child m_mbpoll;
    std::string m_log;
    std::vector<std::int64_t> m_cpu;
    std::vector<int> m_polls;
};

// ---- The window ----

// Paint events by the painted control's name, for the diagnostic run.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_counts[name(object)];
        return false;
    }
    // A control's name; a part of a control without one of its own is named after it.
    static QString name(const QObject *object)
    {
        if (!object->objectName().isEmpty())
            return object->objectName();
        const QString kind = QString::fromLatin1(object->metaObject()->className());
        return object->parent() ? kind + QStringLiteral(" in ") + name(object->parent()) : kind;
    }
    void print(int polls) const
    {
        std::vector<std::pair<int, QString>> sorted;
        for (auto it = m_counts.begin(); it != m_counts.end(); ++it)
            sorted.emplace_back(it.value(), it.key());
        std::sort(sorted.rbegin(), sorted.rend());
        std::string line = "paints per poll:";
        for (const auto &[n, name] : sorted) {
            line.append(1, ' ').append(name.toStdString()).append(1, ' ');
            line.append(fixed(static_cast<double>(n) / polls, 2));
        }
        note(line);
    }

private:
    QMap<QString, int> m_counts;
};

// What the window shows, as it happens: every new text of the temperature box, its next paint,
// and the end of the frame that paint belongs to.
class ShownRecorder : public QObject {
public:
    struct Shown {
        std::int64_t textNs = 0;
        std::int64_t paintNs = 0; // 0: painted together with a later text
        std::int64_t frameNs = 0;
        long temperature = 0; // hundredths
    };

    explicit ShownRecorder(QLineEdit *box) : m_box(box)
    {
        // Allocated and touched up front: the record must not show as growth of the window.
        m_shown.resize(FarEnd::kCapacity);
        connect(box, &QLineEdit::textChanged, this, [this](const QString &text) {
            if (m_count < m_shown.size())
                m_shown[m_count++] = {nowNs(), 0, 0, std::lround(text.toDouble() * 100)};
            m_paintDue = true;
        });
        box->installEventFilter(this);
    }

    std::vector<Shown> shown() const
    {
        return {m_shown.begin(), m_shown.begin() + static_cast<std::ptrdiff_t>(m_count)};
    }
    std::size_t count() const { return m_count; }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (object == m_box && event->type() == QEvent::Paint && m_paintDue && m_count > 0) {
            m_paintDue = false;
            const std::size_t i = m_count - 1;
            m_shown[i].paintNs = nowNs();
            // Runs once the repaint that this paint is part of has been flushed.
            QMetaObject::invokeMethod(
                this, [this, i] { m_shown[i].frameNs = nowNs(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QLineEdit *m_box;
    std::vector<Shown> m_shown;
    std::size_t m_count = 0;
    bool m_paintDue = false;
};

// The latencies from each reply's last byte to the box's new text, its paint and its frame.
void matchShown(const FarEnd &farEnd, const std::vector<ShownRecorder::Shown> &shown)
{
    std::vector<double> text, paint, frame;
    std::size_t cursor = 0;
    std::size_t unmatched = 0;
    const std::size_t records = farEnd.count();
    for (const auto &s : shown) {
        std::size_t j = cursor;
        while (j < records && farEnd.record(j).temperature != s.temperature)
            ++j;
        if (j == records || farEnd.record(j).replyDoneNs == 0) {
            ++unmatched;
            continue;
        }
        cursor = j + 1;
        const std::int64_t done = farEnd.record(j).replyDoneNs;
        text.push_back(static_cast<double>(s.textNs - done) / 1e6);
        if (s.paintNs)
            paint.push_back(static_cast<double>(s.paintNs - done) / 1e6);
        if (s.frameNs)
            frame.push_back(static_cast<double>(s.frameNs - done) / 1e6);
    }
    latencyFigures("latency_text", text);
    latencyFigures("latency_paint", paint);
    latencyFigures("latency_frame", frame);
    if (unmatched)
        note(std::to_string(unmatched) + " shown values matched no reply");
    if (!text.empty() && paint.size() < text.size())
        note(std::to_string(text.size() - paint.size()) +
             " new texts were painted together with a later one");
}

int runWindow(const Args &args, int argc, char **argv)
{
    const bool flat = args.command == "flat";
    FarEnd farEnd;
    Child sim;
    std::string path = args.port;
    if (!path.empty()) {
        // Someone else's far end (a device server in front of a simulator, say).
    } else if (args.farEnd == "builtin") {
        FarEndOptions options;
        options.wire = args.wire;
        options.turnaround = std::chrono::milliseconds(args.wire ? 2 : 0); // qm560-sim's
        if (!farEnd.start(options)) {
            std::fprintf(stderr, "qm560-bench: cannot start the far end\n");
            return 1;
        }
        path = farEnd.path();
    } else {
        std::vector<std::string> options = args.simOptions;
        if (args.wire)
            options.push_back("--wire");
        path = startSimulator(sim, options);
        if (path.empty()) {
            std::fprintf(stderr, "qm560-bench: qm560-sim did not start\n");
            return 1;
        }
    }

    std::optional<SideBySide> side;
    if (args.withMbpoll && !side.emplace().start(args)) {
        std::fprintf(stderr, "qm560-bench: cannot start mbpoll beside the window\n");
        return 1;
    }

    chooseEventLoop(); // as qm560-tool does
    QApplication app(argc, argv);
    if (args.lang == "en")
        installTranslations(app, Language::English);
    CountingDialogs dialogs;
    frmMain window(PortMap::fixed({{1, QString::fromStdString(path)}}), dialogs);
    // A network port connects in the event loop: polling starts once it is open.
    while (window.MSComm1().portConnecting())
        app.processEvents(QEventLoop::WaitForMoreEvents);
    if (args.plainCounters) {
        for (auto *counter : window.findChildren<CountLabel *>())
            counter->setDrawsGlyphs(false);
    }
    window.show();
    NoFiles files;
    std::optional<Monitor> monitor;
    if (args.monitor || !args.csv.empty())
        monitor.emplace(window, dialogs, files);
    if (args.monitor) {
        monitor->open();
        monitor->window()->showTrend();
        monitor->window()->trend().setSpan(spanOf(args.span));
    }
    if (!args.csv.empty() && !monitor->startCsv(QString::fromStdString(args.csv), true)) {
        std::fprintf(stderr, "qm560-bench: cannot write %s\n", args.csv.c_str());
        return 1;
    }
    {
        // Shown and settled before anything is measured.
        QEventLoop settle;
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
    }
    if (!window.MSComm1().portOpen()) {
        std::fprintf(stderr, "qm560-bench: the window did not open %s\n", path.c_str());
        return 1;
    }
    const long rssShown = statusKb("VmRSS");
    auto *box = window.findChild<QLineEdit *>(QStringLiteral("txtValue(0)"));
    auto *timerSet = window.findChild<QLineEdit *>(QStringLiteral("txtTimerSet"));
    auto *oneM = window.findChild<QPushButton *>(QStringLiteral("cmdOneM"));
    auto *stop = window.findChild<QPushButton *>(QStringLiteral("cmdStopOnce"));
    if (!box || !timerSet || !oneM || !stop)
        return 1;
    ShownRecorder recorder(box);

    std::vector<std::int64_t> ticks(FarEnd::kCapacity);
    std::size_t tickCount = 0;
    QObject::connect(&window.Timer2(), &PollTimer::Timer, [&] {
        if (tickCount < ticks.size())
            ticks[tickCount++] = nowNs();
    });
    std::vector<long> rssSamples;
    rssSamples.reserve(100);

    const int target = args.polls;
    const std::int64_t timeLimit = static_cast<std::int64_t>(args.seconds) * 1'000'000'000;
    int received = 0;
    int late = 0; // replies to requests of a timed run that came after its end
    std::int64_t lastReceive = 0;
    CpuTime cpuStart, cpuEnd;
    // Under Xvfb (bench/run.sh says which server) the X server's time over the same span.
    const pid_t xServer = static_cast<pid_t>(qEnvironmentVariableIntValue("QM560_BENCH_XSERVER_PID"));
    std::int64_t xStart = 0, xEnd = 0;
    std::int64_t tStart = 0, tEnd = 0;
    bool finished = false;

    const auto finish = [&] {
        if (finished)
            return;
        finished = true;
        cpuEnd = processCpu();
        if (xServer > 0)
            xEnd = schedCpuNs(xServer);
        tEnd = nowNs();
        if (side)
            side->mark();
        stop->click();
        // The last reply of a timed run is still on its way; the last frame is painted.
        QTimer::singleShot(200, &app, &QCoreApplication::quit);
    };
    QObject::connect(&window.MSComm1(), &MSComm::OnComm, [&](int event) {
        if (event != comEvReceive)
            return;
        if (finished) {
            ++late;
            return;
        }
        ++received;
        lastReceive = nowNs();
        if (received % 1000 == 0)
            rssSamples.push_back(statusKb("VmRSS"));
        if (target > 0 && received >= target) {
            finish();
            return;
        }
        if (flat)
            QMetaObject::invokeMethod(
                &window, [&window] { window.comDoOnce_Click(); }, Qt::QueuedConnection);
    });

    // Ends a timed run; ends (or, back to back, restarts) a run that stalls.
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    QObject::connect(&limit, &QTimer::timeout, finish);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const std::int64_t now = nowNs();
        if (now - std::max(lastReceive, tStart) > 3'000'000'000LL) {
            std::fprintf(stderr, "qm560-bench: no reply for 3 s after %d\n", received);
            if (flat)
                window.comDoOnce_Click(); // a lost reply: poll again
            else
                finish();
        }
    });
    watch.start(1000);
    if (timeLimit > 0)
        limit.start(static_cast<int>(timeLimit / 1'000'000) + args.interval / 2);

    PaintCounter paints;
    if (args.countPaints)
        app.installEventFilter(&paints);
    const int redrawsBefore = monitor && monitor->window() ? monitor->window()->trend().redraws() : 0;

    if (side)
        side->mark();
    cpuStart = processCpu();
    if (xServer > 0)
        xStart = schedCpuNs(xServer);
    tStart = nowNs();
    lastReceive = tStart;
    if (flat) {
        window.comDoOnce_Click();
    } else {
        timerSet->setText(QString::number(args.interval));
        // With the mouse, as an operator starts it: the focus goes to the button, and no
        // caret blinks in a text box while the run lasts.
        QTest::mouseClick(oneM, Qt::LeftButton);
    }
    app.exec();
    watch.stop();
    const long hwm = statusKb("VmHWM");
    const long rssEnd = statusKb("VmRSS");
    farEnd.stop();
    ticks.resize(tickCount);

    // A timed run sends its requests on the ticks inside its span and counts the replies to
    // all of them.
    const double seconds = timeLimit > 0 ? args.seconds : static_cast<double>(tEnd - tStart) / 1e9;
    const int polls = flat ? received : static_cast<int>(ticks.size());
    const int replies = timeLimit > 0 ? received + late : received;
    std::printf("%s: the window, far end %s%s, %s%s%s\n", args.command.c_str(),
                args.farEnd == "sim" ? "qm560-sim" : "built in (new values every reply)",
                args.wire ? ", 9600 baud wire" : "",
                flat ? "single polls back to back"
                     : ("cyclic polling at " + std::to_string(args.interval) + " ms").c_str(),
                args.monitor ? (", the monitor open on its trend tab, span " + args.span).c_str() : "",
                args.csv.empty() ? "" : ", a CSV log running");
    if (monitor && monitor->window()) {
        const int redraws = monitor->window()->trend().redraws() - redrawsBefore;
        figure("trend_redraws_per_second", redraws / seconds, "/s");
        note("trend: " + std::to_string(monitor->window()->trend().model().store().pointCount()) +
             " points");
    }
    if (monitor && !args.csv.empty())
        note(std::string("CSV log ") + (monitor->csv().running() ? "still running" : "stopped") +
             ", " + std::to_string(countLines(args.csv, ",")) + " lines in " + args.csv);
    note(std::to_string(polls) + " polls, " + std::to_string(replies) + " replies in " +
         fixed(seconds, 3) + " s, " + std::to_string(dialogs.count) + " messages");
    if (args.countPaints)
        paints.print(polls);
    figure("polls", polls, "");
    figure("cpu_per_poll_ms", static_cast<double>(cpuEnd.total() - cpuStart.total()) / 1e6 / polls,
           "ms");
    if (xServer > 0)
        figure("xserver_cpu_per_poll_ms", static_cast<double>(xEnd - xStart) / 1e6 / polls, "ms");
    figure("cpu_user_per_poll_ms", static_cast<double>(cpuEnd.user - cpuStart.user) / 1e6 / polls,
           "ms");
    figure("cpu_system_per_poll_ms",
           static_cast<double>(cpuEnd.system - cpuStart.system) / 1e6 / polls, "ms");
    if (side)
        side->report(static_cast<double>(cpuEnd.total() - cpuStart.total()) / 1e6 / polls);
    figure("replies_per_minute", replies * 60.0 / seconds, "/min");
    figure("shown_per_minute", static_cast<double>(recorder.count()) * 60.0 / seconds, "/min");
    if (flat)
        figure("polls_per_second", polls / seconds, "/s");
    figure("rss_shown_mb", rssShown / 1024.0, "MB");
    figure("rss_end_mb", rssEnd / 1024.0, "MB");
    figure("vmhwm_mb", hwm / 1024.0, "MB");
    if (!rssSamples.empty()) {
        std::string samples;
        for (long kb : rssSamples)
            samples += fixed(kb / 1024.0, 2) + " ";
        note("VmRSS every 1000 polls (MB): " + samples);
        const auto [lo, hi] = std::minmax_element(rssSamples.begin(), rssSamples.end());
        figure("rss_growth_mb", (rssSamples.back() - rssSamples.front()) / 1024.0, "MB");
        figure("rss_spread_mb", (*hi - *lo) / 1024.0, "MB");
    }
    if (!flat)
        periodFigures("window_ticks", ticks, args.interval);
    if (args.farEnd == "builtin") {
        std::vector<std::int64_t> requests;
        std::vector<double> replyTimes;
        for (std::size_t i = 0; i < farEnd.count(); ++i) {
            const FarEndRecord &r = farEnd.record(i);
            requests.push_back(r.requestNs);
            if (r.replyDoneNs)
                replyTimes.push_back(static_cast<double>(r.replyDoneNs - r.requestNs) / 1e6);
        }
        note("far end: " + std::to_string(requests.size()) + " requests, " +
             std::to_string(replyTimes.size()) + " replies, request to last byte median " +
             fixed(quantile(replyTimes, 0.5), 3) + " ms, max " + fixed(quantile(replyTimes, 1), 3) +
             " ms");
        if (!flat) {
            periodFigures("window_requests", requests, args.interval);
            // From the end of the timer's handler to the request's arrival: QSerialPort writes
            // when control is back in the event loop.
            std::vector<double> toRequest;
            for (std::size_t i = 0; i < std::min(ticks.size(), requests.size()); ++i)
                toRequest.push_back(static_cast<double>(requests[i] - ticks[i]) / 1e6);
            latencyFigures("tick_to_request", toRequest);
        }
        matchShown(farEnd, recorder.shown());
    }
    return dialogs.count == 0 ? 0 : 1;
}

// ---- mbpoll ----

int runMbpoll(const Args &args)
{
    FarEnd farEnd;
    Child sim;
    std::string path;
    if (args.farEnd == "builtin") {
        if (!farEnd.start({}))
            return 1;
        path = farEnd.path();
    } else {
        path = startSimulator(sim, {"--log"});
        if (path.empty())
            return 1;
    }
    // Requests seen by the far end: its records, or qm560-sim's log lines.
    int seen = 0;
    const auto waitFor = [&](int n) {
        if (args.farEnd == "builtin") {
            while (static_cast<int>(farEnd.count()) < n)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return true;
        }
        std::string line;
        while (seen < n) {
            if (!sim.readLine(line, 5000))
                return false;
            if (line.find(" RX ") != std::string::npos)
                ++seen;
        }
        return true;
    };

    Child mbpoll;
    // Its output goes to a pipe that the bench drains in a thread of its own.
    if (!mbpoll.start(mbpollCommand(path, args.interval)))
        return 1;
    std::thread drain([&mbpoll] {
        std::string line;
        while (mbpoll.readLine(line, 60'000)) {
        }
    });
    if (!waitFor(1))
        return 1;
    const std::int64_t cpuStart = schedCpuNs(mbpoll.pid());
    const std::int64_t tStart = nowNs();
    if (!waitFor(args.polls + 1))
        return 1;
    const std::int64_t cpuEnd = schedCpuNs(mbpoll.pid());
    const std::int64_t tEnd = nowNs();
    const long hwm = statusKb("VmHWM", mbpoll.pid());
    const rusage life = mbpoll.stop(SIGINT);
    drain.join();
    farEnd.stop();

    std::printf("mbpoll: far end %s, -l %d\n",
                args.farEnd == "sim" ? "qm560-sim" : "built in (new values every reply)",
                args.interval);
    const double seconds = static_cast<double>(tEnd - tStart) / 1e9;
    figure("polls", args.polls, "");
    figure("cpu_per_poll_ms", static_cast<double>(cpuEnd - cpuStart) / 1e6 / args.polls, "ms");
    figure("replies_per_minute", args.polls * 60.0 / seconds, "/min");
    const double lifeMs = (life.ru_utime.tv_sec + life.ru_stime.tv_sec) * 1e3 +
                          (life.ru_utime.tv_usec + life.ru_stime.tv_usec) / 1e3;
    note("whole life: user " + fixed(life.ru_utime.tv_sec * 1e3 + life.ru_utime.tv_usec / 1e3, 1) +
         " ms, system " + fixed(life.ru_stime.tv_sec * 1e3 + life.ru_stime.tv_usec / 1e3, 1) +
         " ms, together " + fixed(lifeMs, 1) + " ms");
    figure("vmhwm_mb", hwm / 1024.0, "MB");
    if (args.farEnd == "builtin") {
        std::vector<std::int64_t> requests;
        for (std::size_t i = 0; i < farEnd.count(); ++i)
            requests.push_back(farEnd.record(i).requestNs);
        periodFigures("mbpoll_requests", requests, args.interval);
    }
    return 0;
}

// ---- Start-up ----

struct Startup {
    double shownMs = 0; // process start to the first frame flushed
    double mainMs = 0;  // process start to main()
    double appMs = 0;   // ... to QApplication constructed
    double windowMs = 0;
    double exposeMs = 0;
    double hwmMb = 0;
};

std::optional<Startup> startOnce(const std::string &probe, const std::vector<std::string> &env)
{
    Child child;
    const std::int64_t spawned = nowNs();
    if (!child.start({probe}, env))
        return std::nullopt;
    std::string line;
    const bool got = child.readLine(line, 10'000);
    child.wait();
    long long main = 0, app = 0, window = 0, expose = 0, frame = 0, hwm = 0;
    if (!got || std::sscanf(line.c_str(),
                            "main %lld app %lld window %lld expose %lld frame %lld "
                            "hwm %lld",
                            &main, &app, &window, &expose, &frame, &hwm) != 6)
        return std::nullopt;
    const auto ms = [spawned](long long at) { return static_cast<double>(at - spawned) / 1e6; };
    return Startup{ms(frame), ms(main), ms(app), ms(window), ms(expose), hwm / 1024.0};
}

// The floor under the window's CPU per poll on this machine: a window of two labels, with the
// same event loop and a precise timer at the same interval. First the ticks alone, then ticks
// that change both labels' texts, as each poll changes the two counters.
int runFloor(const Args &args, int argc, char **argv)
{
    chooseEventLoop();
    QApplication app(argc, argv);
    QWidget window;
    window.resize(300, 60);
    std::array<QLabel *, 2> labels{};
    for (int i = 0; i < 2; ++i) {
        labels[i] = new QLabel(QStringLiteral("0"), &window);
        labels[i]->setGeometry(10 + 80 * i, 10, 65, 17);
        labels[i]->setAlignment(Qt::AlignCenter);
        labels[i]->setAutoFillBackground(true);
    }
    window.show();
    constexpr int kWarmUp = 20;
    for (const bool repaint : {false, true}) {
        QEventLoop loop;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        int ticks = 0;
        CpuTime start;
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            ++ticks;
            if (repaint)
                for (QLabel *label : labels)
                    label->setText(QString::number(ticks));
            if (ticks == kWarmUp)
                start = processCpu();
            if (ticks == kWarmUp + args.polls)
                loop.quit();
        });
        timer.start(args.interval);
        loop.exec();
        const double perTick =
            static_cast<double>(processCpu().total() - start.total()) / 1e6 / args.polls;
        figure(repaint ? "floor_two_labels_cpu_per_tick_ms" : "floor_tick_cpu_per_tick_ms",
               perTick, "ms");
    }
    return 0;
}

// A day of polling at full speed into the monitor (its trend tab showing the span "all", the
// traffic log beside it): the window's signals as each poll brings them, from the simulator's
// own controller drifting once a second, stamped 50 ms apart by the monitor's clock.
int runTrend(const Args &args, int argc, char **argv)
{
    chooseEventLoop();
    QApplication app(argc, argv);
    CountingDialogs dialogs;
    NoFiles files;
    frmMain window(PortMap::fixed({}), dialogs); // no port: the feed stands in for the line
    const std::int64_t startMs = QDateTime::currentMSecsSinceEpoch();
    std::int64_t nowMs = startMs;
    Monitor monitor(window, dialogs, files, [&nowMs] { return QDateTime::fromMSecsSinceEpoch(nowMs); });
    monitor.open();
    MonitorWindow &shown = *monitor.window();
    shown.showTrend();
    TrendChart &trend = shown.trend();
    trend.setSpan(TrendChart::Span::All);
    auto *view = shown.findChild<TrendPlot *>(QStringLiteral("chartTrend"));
    if (!view)
        return 1;
    {
        QEventLoop settle;
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
    }
    const long rssBefore = statusKb("VmRSS");

    sim::Controller controller;
    const RequestFrame frame = makeFrame(1, kReadHoldingRegisters, 0, kRegisterCount);
    QByteArray poll(reinterpret_cast<const char *>(frame.data()), frame.size());
    poll.append('\0');
    std::vector<long> rss;
    const CpuTime cpuStart = processCpu();
    const std::int64_t tStart = nowNs();
    for (int i = 0; i < args.readings; ++i) {
        nowMs = startMs + std::int64_t{i} * 50;
        if (i % 20 == 0)
            controller.drift();
        const auto reply = controller.handle(std::span<const std::uint8_t>(frame)).value();
        monitor.watch().requestWritten(poll, RequestKind::Poll);
        monitor.watch().blockReceived(
            QByteArray(reinterpret_cast<const char *>(reply.data()), static_cast<qsizetype>(reply.size())));
        if (i % 1000 == 999)
            app.processEvents(); // the timers that coalesce the redraws get their turn
        if (i % 100'000 == 99'999)
            rss.push_back(statusKb("VmRSS"));
    }
    app.processEvents();
    const std::int64_t tEnd = nowNs();
    const CpuTime cpuEnd = processCpu();
    const long rssAfter = statusKb("VmRSS");

    // The span "all" drawn again: the series from the store, then the paint of the view.
    std::vector<double> redraw;
    for (int k = 0; k < 11; ++k) {
        const std::int64_t t0 = nowNs();
        trend.redraw();
        view->repaint();
        redraw.push_back(static_cast<double>(nowNs() - t0) / 1e6);
    }
    redraw.erase(redraw.begin()); // the first paints caches

    const TrendStore &store = trend.model().store();
    const double seconds = static_cast<double>(tEnd - tStart) / 1e9;
    std::printf("trend: %d poll replies, %.1f hours at 50 ms, into the monitor at full speed\n",
                args.readings, args.readings * 0.05 / 3600);
    note("store: " + std::to_string(store.pointCount()) + " points of the last hour, " +
         std::to_string(store.bucketCount()) + " buckets " + std::to_string(store.bucketWidthMs() / 1000) +
         " s wide before them; " + std::to_string(trend.drawnPoints()) + " points drawn of the temperature");
    std::string samples;
    for (long kb : rss)
        samples += fixed(kb / 1024.0, 1) + " ";
    note("VmRSS every 100,000 readings (MB): " + samples);
    figure("readings", args.readings, "");
    figure("readings_per_second", args.readings / seconds, "/s");
    figure("cpu_per_reading_us", static_cast<double>(cpuEnd.total() - cpuStart.total()) / 1e3 / args.readings, "us");
    figure("rss_before_mb", rssBefore / 1024.0, "MB");
    figure("rss_after_mb", rssAfter / 1024.0, "MB");
    figure("rss_growth_mb", (rssAfter - rssBefore) / 1024.0, "MB");
    figure("vmhwm_mb", statusKb("VmHWM") / 1024.0, "MB");
    figure("redraw_all_median_ms", quantile(redraw, 0.5), "ms");
    figure("redraw_all_max_ms", quantile(redraw, 1.0), "ms");
    return dialogs.count == 0 ? 0 : 1;
}

int runStartup(const Args &args)
{
    // The window opens COM1 at start-up: give it a controller there, as in the demo.
    Child sim;
    const std::string path = startSimulator(sim, {});
    if (path.empty())
        return 1;
    const std::vector<std::string> env{"QM560_COM1=" + path};
    const std::vector<std::pair<std::string, std::string>> probes{
        {"startup_window", QM560_STARTUP_PROBE}, {"startup_empty", QM560_EMPTY_PROBE}};
    std::vector<std::vector<Startup>> runs(probes.size());
    // One run of each first, not counted: the files are in the page cache afterwards.
    for (const auto &p : probes)
        startOnce(p.second, env);
    for (int r = 0; r < args.runs; ++r) {
        for (std::size_t k = 0; k < probes.size(); ++k) {
            const auto s = startOnce(probes[k].second, env);
            if (!s) {
                std::fprintf(stderr, "qm560-bench: %s gave no times\n", probes[k].second.c_str());
                return 1;
            }
            runs[k].push_back(*s);
        }
    }
    std::printf("startup: %d runs each, process start to the first frame\n", args.runs);
    for (std::size_t k = 0; k < probes.size(); ++k) {
        std::vector<double> shown, main, app, window, expose, hwm;
        for (const Startup &s : runs[k]) {
            shown.push_back(s.shownMs);
            main.push_back(s.mainMs);
            app.push_back(s.appMs);
            window.push_back(s.windowMs);
            expose.push_back(s.exposeMs);
            hwm.push_back(s.hwmMb);
        }
        const std::string &name = probes[k].first;
        figure(name + "_median_ms", quantile(shown, 0.5), "ms");
        figure(name + "_max_ms", quantile(shown, 1.0), "ms");
        figure(name + "_vmhwm_mb", quantile(hwm, 0.5), "MB");
        note(name + " medians: main() " + fixed(quantile(main, 0.5), 1) + " ms, QApplication " +
             fixed(quantile(app, 0.5), 1) + " ms, window constructed " +
             fixed(quantile(window, 0.5), 1) + " ms, exposed " + fixed(quantile(expose, 0.5), 1) +
             " ms, first frame " + fixed(quantile(shown, 0.5), 1) + " ms");
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const auto args = parseArgs(argc, argv);
    if (!args) {
        std::fputs("usage: qm560-bench window|flat|mbpoll|startup|floor|trend "
                   "[--far-end builtin|sim] [--polls N] [--seconds S] [--interval MS] [--wire] "
                   "[--with-mbpoll] [--count-paints] [--plain-counters] [--runs N] [--monitor] "
                   "[--span 1m|10m|1h|all] [--csv FILE] [--readings N] [--lang zh|en] "
                   "[--sim OPTION]\n",
                   stderr);
        return 2;
    }
    if (args->command == "window" || args->command == "flat")
        return runWindow(*args, argc, argv);
    if (args->command == "mbpoll")
        return runMbpoll(*args);
    if (args->command == "startup")
        return runStartup(*args);
    if (args->command == "floor")
        return runFloor(*args, argc, argv);
    if (args->command == "trend")
        return runTrend(*args, argc, argv);
    std::fputs("qm560-bench: unknown command\n", stderr);
    return 2;
}
