// The commissioning window's scan beside qm560-cli's, on the same wire-paced simulator, and the
// window's event loop while the scan runs; and the window's tabs photographed under X.
//
//   qm560-bench-commission-window scan [--runs N] [--turnaround MS]
//       qm560-cli scan (stations 1 to 249 at 9600), start to exit; then the same scan from the
//       commissioning window (a click on "开始扫描" to the table's last row), with a 10 ms
//       timer's lateness and a click's answer (a posted mouse click on a button of the main
//       window, to its clicked signal) every 100 ms throughout.
//   qm560-bench-commission-window shots DIR [--lang zh|en]
//       every tab after it has done its work, `import -window root DIR/<lang>-<tab>.png`.

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

#include "app/language.h"
#include "child.h"
#include "commission_ui/calibrationtab.h"
#include "commission_ui/commission.h"
#include "commission_ui/commissionwindow.h"
#include "commission_ui/parametersettab.h"
#include "commission_ui/scantab.h"
#include "commission_ui/statisticstab.h"
#include "monitor/filechooser.h"
#include "protocol/registermap.h"
#include "ui/dialogs.h"
#include "ui/frmmain.h"

using namespace qm560;
using qm560::bench::Child;
using qm560::bench::startSimulator;

namespace {

// Message boxes that never show: each text goes to stderr and is counted, and every confirmation
// is answered yes, so a scan or a write goes ahead with no one to click.
class QuietDialogs : public Dialogs {
public:
    void message(QWidget *, const QString &text, const QString &, bool) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        ++messages;
    }
    void openUrl(const QUrl &) override {}
    bool confirm(QWidget *, const QString &, const QString &) override { return true; }
    int messages = 0;
};

// Every file dialog answers as if cancelled: an empty name for a save and no log file.
class NoFiles : public FileChooser {
public:
    QString saveFile(QWidget *, const QString &, const QString &) override { return {}; }
    std::optional<LogFile> logFile(QWidget *, const QString &, const QString &) override
    {
        return {};
    }
};

// Takes the values by copy and sorts them; the index is floor(q × n), held to the last element.
// With three runs, q = 0.5 picks index 1 (the middle value) and q = 0.99 picks floor(2.97) = 2
// (the largest). This is not measure.cpp's nearest rank, which rounds up. Returns 0 for no values.
double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

// main replaces this from --turnaround and must also write kSim[2], because kSim took its own copy
// of the string when it was built.
std::string g_turnaround = "20"; // the simulator's, --turnaround MS
// Options for qm560-sim in both halves of a run. The controllers at 1, 125 and 240 are the three
// that a scan of 1 to 249 must find, which is where the 3 in missed comes from.
std::vector<std::string> kSim{"--wire",   "--turnaround", g_turnaround,
                              "--frozen", "--address",    "1,125,240"};

// Waits on the event loop until done() or the time is up.
bool waitFor(const std::function<bool()> &done, int ms)
{
    // processEvents is capped at 5 ms a call, so done() and the clock are checked often. The
    // caller's timers and the serial traffic keep running, since this loop is the only thing
    // driving them.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Members are destroyed in reverse order, so commission goes before main, and dialogs and files
// outlive both. The constructor builds main first because Commission takes it by reference.
struct Rig {
    QuietDialogs dialogs;
    NoFiles files;
    std::unique_ptr<frmMain> main;
    std::unique_ptr<Commission> commission;
    explicit Rig(const std::string &path)
    {
        main =
            std::make_unique<frmMain>(PortMap::fixed({{1, QString::fromStdString(path)}}), dialogs);
        main->show();
        commission = std::make_unique<Commission>(*main, dialogs, files);
        commission->open();
    }
    CommissionWindow *window() const { return commission->window(); }
};

// Each run times the CLI on a fresh simulator, then the window on another fresh one. Returns 1
// when a simulator does not start or the window's scan exceeds 300 s. Otherwise it returns 0 only
// if every run found all three controllers.
int scan(int runs)
{
    std::printf("scan: stations 1 to 249 at 9600 on qm560-sim --wire --turnaround %s, controllers "
                "at 1, 125, 240, %d runs\n",
                g_turnaround.c_str(), runs);
    std::vector<double> cliMs, windowMs, lateness, clicks;
    int missed = 0;
    for (int run = 0; run < runs; ++run) {
        {
            Child sim;
            const std::string path = startSimulator(sim, kSim);
            if (path.empty())
                return 1;
            QProcess cli;
            QElapsedTimer clock;
            clock.start();
            // Timed from before the process starts until it exits, so the CLI's own start-up is
            // part of its figure. If it does not finish within 300 s, those 300 s are recorded.
            cli.start(QStringLiteral(QM560_CLI_PATH),
                      {"-d", QString::fromStdString(path), "--json", "scan"});
            cli.waitForFinished(300000);
            cliMs.push_back(double(clock.nsecsElapsed()) / 1e6);
            sim.stop(SIGTERM);
        }
        Child sim;
        const std::string path = startSimulator(sim, kSim);
        if (path.empty())
            return 1;
        Rig rig(path);
        ScanTab *tab = rig.window()->scan();
        // The same range as the CLI's scan, so the two times compare like for like.
        rig.window()->findChild<QSpinBox *>(QStringLiteral("spnFrom"))->setValue(1);
        rig.window()->findChild<QSpinBox *>(QStringLiteral("spnTo"))->setValue(249);
        // The event loop watched: a 10 ms timer's lateness, and a click on "停止" of the main
        // window (it sends nothing) posted every 100 ms, timed to its clicked signal.
        QElapsedTimer since;
        since.start();
        // due of 0 means no tick seen yet. Each later tick records how far it lands past the
        // previous tick plus 10 ms: ticks at 0 ms and 12.3 ms give a lateness of 2.3 ms.
        qint64 due = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = since.nsecsElapsed();
            if (due > 0)
                lateness.push_back(double(now - due) / 1e6);
            due = now + 10'000'000;
        });
        auto *target = rig.main->findChild<QPushButton *>(QStringLiteral("cmdStopOnce"));
        // -1 means no click is in flight. The clicker skips its turn while one is pending, so each
        // click is timed on its own, and the clicked handler clears it.
        qint64 posted = -1;
        QObject::connect(target, &QPushButton::clicked, [&] {
            if (posted >= 0)
                clicks.push_back(double(since.nsecsElapsed() - posted) / 1e6);
            posted = -1;
        });
        QTimer clicker;
        QObject::connect(&clicker, &QTimer::timeout, [&] {
            if (posted >= 0)
                return;
            // Press with the left button held, then release with no button held. Posting the two
            // events queues them behind whatever the loop is busy with, which is exactly the wait
            // being measured; sending them would bypass the queue.
            const QPointF at(target->width() / 2.0, target->height() / 2.0);
            posted = since.nsecsElapsed();
            for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
                QCoreApplication::postEvent(
                    target, new QMouseEvent(type, at, target->mapToGlobal(at), Qt::LeftButton,
                                            type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                             : Qt::NoButton,
                                            Qt::NoModifier));
        });
        // The spy exists before the click, so a finished signal emitted during click() is still
        // counted.
        QSignalSpy finished(tab, &ScanTab::finished);
        QElapsedTimer clock;
        clock.start();
        // The timers start right before the click, so the lateness and click samples cover only
        // the scan.
        tick.start(10);
        clicker.start(100);
        rig.window()->findChild<QPushButton *>(QStringLiteral("cmdScanStart"))->click();
        if (!waitFor([&] { return finished.count() > 0; }, 300000))
            return 1;
        windowMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        // The finished signal's first argument carries a ScanResult, whose allowances are printed
        // one line per baud rate.
        for (const RateAllowance &a : finished.at(0).at(0).value<ScanResult>().allowances)
            std::printf("  the window's scan at %d baud: allowance %d ms, latest start %.2f ms, "
                        "%d asked again\n",
                        a.baudRate, a.ms, double(a.slowestStartMicros) / 1000.0, a.askedAgain);
        tick.stop();
        clicker.stop();
        // Three controllers are expected per run; each row missing from the table counts as one
        // missed.
        missed += 3 - tab->table()->rowCount();
        sim.stop(SIGTERM);
    }
    // main keeps runs at 1 or more, and any run that fails returns early, so both vectors have
    // entries for min_element and max_element.
    const double cli = quantile(cliMs, 0.5), window = quantile(windowMs, 0.5);
    std::printf("  qm560-cli scan, start to exit: median %.2f s (min %.2f, max %.2f)\n", cli / 1000,
                *std::min_element(cliMs.begin(), cliMs.end()) / 1000,
                *std::max_element(cliMs.begin(), cliMs.end()) / 1000);
    std::printf("  the window's scan, click to end: median %.2f s (min %.2f, max %.2f): %.3f x the "
                "CLI's (goal at most 1.1 x)\n",
                window / 1000, *std::min_element(windowMs.begin(), windowMs.end()) / 1000,
                *std::max_element(windowMs.begin(), windowMs.end()) / 1000, window / cli);
    std::printf("  10 ms timer during the scan: %zu ticks, late by median %.2f ms, p99 %.2f ms, "
                "max %.2f ms\n",
                lateness.size(), quantile(lateness, 0.5), quantile(lateness, 0.99),
                lateness.empty() ? 0.0 : *std::max_element(lateness.begin(), lateness.end()));
    std::printf("  a click during the scan, posted to clicked: %zu clicks, median %.2f ms, p99 "
                "%.2f ms, max %.2f ms (goal within 50 ms)\n",
                clicks.size(), quantile(clicks, 0.5), quantile(clicks, 0.99),
                clicks.empty() ? 0.0 : *std::max_element(clicks.begin(), clicks.end()));
    std::printf("  controllers missed by the window: %d of %d\n", missed, 3 * runs);
    return missed == 0 ? 0 : 1;
}

// After the pending events, 400 ms more of the event loop run before the screen is grabbed.
// QProcess::execute blocks until import has written the file.
void shoot(const QString &path)
{
    QCoreApplication::processEvents();
    QTimer::singleShot(0, [] {});
    waitFor([] { return false; }, 400); // the X server has drawn it
    QProcess::execute(QStringLiteral("import"), {"-window", "root", path});
    std::printf("%s\n", qPrintable(path));
}

// The simulator answers at stations 1, 5 and 17 and is given drop and corrupt options, so the scan
// and statistics tabs have something to show. It always returns 0 once the simulator has started,
// even if a wait ran out.
int shots(const QString &dir, const QString &lang)
{
    Child sim;
    const std::string path =
        startSimulator(sim, {"--frozen", "--address", "1,5,17", "--drop", "10", "--corrupt", "5"});
    if (path.empty())
        return 1;
    QTemporaryDir state;
    // Set before the windows are built, so anything they write under XDG_STATE_HOME lands in a
    // directory removed when state goes out of scope.
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    Rig rig(path);
    rig.main->move(10, 40);
    rig.window()->placeBeside(*rig.main);
    CommissionWindow *w = rig.window();
    // A scan up to 20 covers all three stations, and 19200 is scanned as well.
    w->findChild<QSpinBox *>(QStringLiteral("spnTo"))->setValue(20);
    w->findChild<QCheckBox *>(QStringLiteral("chkBaud19200"))->setChecked(true);
    QSignalSpy scanned(w->scan(), &ScanTab::finished);
    w->findChild<QPushButton *>(QStringLiteral("cmdScanStart"))->click();
    waitFor([&] { return scanned.count() > 0; }, 60000);
    w->scan()->table()->selectRow(1);
    shoot(QStringLiteral("%1/%2-scan.png").arg(dir, lang));

    w->tabs()->setCurrentWidget(w->sets());
    w->findChild<QSpinBox *>(QStringLiteral("spnStation"))->setValue(5);
    QSignalSpy setDone(w->sets(), &ParameterSetTab::operationFinished);
    w->sets()->readUnit();
    // The read must be reported finished and line() no longer borrowed before the tab is edited
    // and the calibration tab starts.
    waitFor([&] { return setDone.count() > 0 && !rig.commission->line().borrowed(); }, 20000);
    w->sets()->newValue(3)->setText(QStringLiteral("35.00"));
    w->sets()->newValue(5)->setText(QStringLiteral("12.5"));
    // setText emits no textEdited in Qt, so the signal an operator's typing would raise is emitted
    // by hand. Box 3 gets the focus last, so the shot shows it as the one being edited.
    Q_EMIT w->sets()->newValue(5)->textEdited(QStringLiteral("12.5"));
    w->sets()->newValue(3)->setFocus();
    Q_EMIT w->sets()->newValue(3)->textEdited(QStringLiteral("35.00"));
    shoot(QStringLiteral("%1/%2-sets.png").arg(dir, lang));

    w->tabs()->setCurrentWidget(w->calibration());
    w->findChild<QSpinBox *>(QStringLiteral("spnStation"))->setValue(1);
    w->findChild<QLineEdit *>(QStringLiteral("txtReferenceTemperature"))
        ->setText(QStringLiteral("23.00"));
    w->findChild<QLineEdit *>(QStringLiteral("txtReferenceHumidity"))
        ->setText(QStringLiteral("56.00"));
    // The sample interval is set to 100 before start(); the wait gives up after 60 s.
    w->calibration()->setSampleInterval(100);
    QSignalSpy calibrated(w->calibration(), &CalibrationTab::finished);
    w->calibration()->start();
    waitFor([&] { return calibrated.count() > 0; }, 60000);
    shoot(QStringLiteral("%1/%2-calibration.png").arg(dir, lang));

    w->tabs()->setCurrentWidget(w->statistics());
    // The main window polls cyclically every 100 for 4 s, then stops, and the statistics tab is
    // refreshed before the shot.
    rig.main->findChild<QLineEdit *>(QStringLiteral("txtTimerSet"))->setText(QStringLiteral("100"));
    rig.main->findChild<QPushButton *>(QStringLiteral("cmdOneM"))->click();
    waitFor([] { return false; }, 4000);
    rig.main->findChild<QPushButton *>(QStringLiteral("cmdStopOnce"))->click();
    w->statistics()->refresh();
    shoot(QStringLiteral("%1/%2-statistics.png").arg(dir, lang));
    sim.stop(SIGTERM);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const qsizetype langAt = args.indexOf(QStringLiteral("--lang"));
    // Without --lang the language is Chinese, and a name that languageNamed does not know also
    // falls back to Chinese.
    const QString lang = langAt >= 0 ? args.value(langAt + 1) : QStringLiteral("zh");
    installTranslations(app, languageNamed(lang).value_or(Language::Chinese));
    int runs = 3;
    if (const qsizetype i = args.indexOf(QStringLiteral("--turnaround"));
        i >= 0 && i + 1 < args.size()) {
        // toInt gives 0 for text that is not a number, and negatives are raised to 0.
        g_turnaround = std::to_string(std::max(0, args[i + 1].toInt()));
        // kSim holds its own copy of the turnaround, so it is replaced there too.
        kSim[2] = g_turnaround;
    }
    if (const qsizetype i = args.indexOf(QStringLiteral("--runs")); i >= 0 && i + 1 < args.size())
        runs = std::max(1, args[i + 1].toInt());
    if (args.value(0) == QLatin1String("scan"))
        return scan(runs);
    // shots needs DIR as the argument after the command.
    if (args.value(0) == QLatin1String("shots") && args.size() > 1)
        return shots(args[1], lang);
    std::fprintf(
        stderr,
        "usage: qm560-bench-commission-window scan [--runs N] | shots DIR [--lang zh|en]\n");
    // Exit 2 for usage, apart from 1 for a failed run.
    return 2;
}
