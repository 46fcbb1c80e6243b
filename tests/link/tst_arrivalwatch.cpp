// When a reply's first bytes came, noted by a thread of its own while the event loop is held
// up: the watch itself on a pipe, then the serial line on real pseudo-terminals with exact
// bytes.

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "link/arrivalwatch.h"
#include "link/line.h"
#include "ptypair.h"

using namespace qm560;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWait = 15000;
// How long the test holds the event loop after the far end answered.
constexpr auto kHold = 400ms;

// Station 1, holding register 0, one word; and its reply (2500).
const QByteArray kRequest = QByteArray::fromHex("010300000001840A");
const QByteArray kReply = QByteArray::fromHex("01030209C4BF87");

// The CPU time this process has used so far.
std::chrono::nanoseconds cpuUsed()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// A quiet spell that runs no event loop: whatever is noted meanwhile is noted by the thread.
void holdFor(std::chrono::milliseconds spell)
{
    std::this_thread::sleep_for(spell);
}

// The far end answers while the event loop is held up (painting, say): the watch has the
// bytes to itself until the loop reads them.
void answerWhileHeld(Pty &pty, const QByteArray &bytes)
{
    pty.write(bytes);
    holdFor(kHold);
}

// A line on the pty with its echo as given, notes on, open at 9600.
std::unique_ptr<Line> openLine(const Pty &pty, Line::Echo echo = Line::Echo::Off)
{
    auto line = makeLine(pty.path());
    line->setEcho(echo);
    line->setNoteArrivals(true);
    if (!line->open(LineSettings{9600}))
        return {};
    return line;
}

} // namespace

class tst_ArrivalWatch : public QObject {
    Q_OBJECT
private slots:
    void theWatchNotesOnlyWhileArmedAndOnlyOnce();
    void theWatchStopsWhileWaiting();
    void aHungUpDescriptorIsNotWatchedAgain();

    void theMomentIsNotedWhileTheEventLoopIsHeld();
    void nothingWhenNotesAreOff();
    void nothingBeforeBytesCameAndEachWriteForgetsTheLast();
    void onlyWhereTheFirstBytesCanBeTheReply_data();
    void onlyWhereTheFirstBytesCanBeTheReply();
    void notesGoOnAfterCloseAndReopen();
    void notesTurnedOffAndOnAgainOnAnOpenLine();
    void anotherDeviceKeepsTheWish();
    void aLostLineStopsTheWatchAndTheLineBackNotesAgain();
};

void tst_ArrivalWatch::theWatchNotesOnlyWhileArmedAndOnlyOnce()
{
    int pipe[2] = {-1, -1};
    QCOMPARE(::pipe2(pipe, O_CLOEXEC | O_NONBLOCK), 0);
    ArrivalWatch watch;
    QVERIFY(watch.start(pipe[0]));
    QVERIFY(watch.running());

    // Not armed: bytes that come are no one's answer.
    QCOMPARE(::write(pipe[1], "a", 1), 1);
    holdFor(100ms);
    QVERIFY(!watch.firstArrival());

    // Armed with bytes there already: noted at once, at or after the arm.
    const Clock::time_point armed = Clock::now();
    watch.arm();
    QTRY_VERIFY_WITH_TIMEOUT(watch.firstArrival().has_value(), kWait);
    const Clock::time_point first = *watch.firstArrival();
    QVERIFY(first >= armed);

    // Readable all along (nobody reads it): the first moment stays, and the thread waits
    // rather than spins.
    const auto cpuBefore = cpuUsed();
    holdFor(300ms);
    QVERIFY2(cpuUsed() - cpuBefore < 150ms, "the watch spins on a readable descriptor");
    QCOMPARE(watch.firstArrival(), std::optional(first));

    // Read out and armed again: nothing until the next bytes, then their moment.
    char buf[8];
    QCOMPARE(::read(pipe[0], buf, sizeof buf), 1);
    watch.arm();
    QVERIFY(!watch.firstArrival());
    holdFor(100ms);
    QVERIFY(!watch.firstArrival());
    const Clock::time_point written = Clock::now();
    QCOMPARE(::write(pipe[1], "b", 1), 1);
    QTRY_VERIFY_WITH_TIMEOUT(watch.firstArrival().has_value(), kWait);
    QVERIFY(*watch.firstArrival() >= written);

    // Stopped: the last moment noted stays.
    const Clock::time_point last = *watch.firstArrival();
    watch.stop();
    QVERIFY(!watch.running());
    QCOMPARE(watch.firstArrival(), std::optional(last));
    watch.stop(); // twice is harmless
    ::close(pipe[0]);
    ::close(pipe[1]);
}

void tst_ArrivalWatch::theWatchStopsWhileWaiting()
{
    int pipe[2] = {-1, -1};
    QCOMPARE(::pipe2(pipe, O_CLOEXEC | O_NONBLOCK), 0);
    {
        ArrivalWatch watch;
        QVERIFY(watch.start(pipe[0]));
        watch.arm();
        watch.stop(); // armed and quiet: woken, not waited on
        QVERIFY(!watch.running());
        QVERIFY(!watch.firstArrival());

        // Started again (a reopen): nothing noted from before, armed anew.
        QVERIFY(watch.start(pipe[0]));
        QVERIFY(watch.start(pipe[0])); // a running watch is stopped first
        watch.arm();
        QCOMPARE(::write(pipe[1], "c", 1), 1);
        QTRY_VERIFY_WITH_TIMEOUT(watch.firstArrival().has_value(), kWait);
        watch.arm();
    } // destroyed armed: stopped
    QVERIFY(!ArrivalWatch().start(-1));
    ::close(pipe[0]);
    ::close(pipe[1]);
}

void tst_ArrivalWatch::aHungUpDescriptorIsNotWatchedAgain()
{
    int pipe[2] = {-1, -1};
    QCOMPARE(::pipe2(pipe, O_CLOEXEC | O_NONBLOCK), 0);
    ArrivalWatch watch;
    QVERIFY(watch.start(pipe[0]));
    watch.arm();
    // The far end goes: poll reports a hang-up, and keeps reporting it while asked.
    ::close(pipe[1]);
    const auto cpuBefore = cpuUsed();
    holdFor(300ms);
    QVERIFY2(cpuUsed() - cpuBefore < 150ms, "the watch spins on a hung-up descriptor");
    QVERIFY(!watch.firstArrival()); // no bytes came
    watch.stop();
    ::close(pipe[0]);
}

void tst_ArrivalWatch::theMomentIsNotedWhileTheEventLoopIsHeld()
{
    Pty pty;
    QVERIFY(pty.isValid());
    const auto line = openLine(pty);
    QVERIFY(line);
    Clock::time_point handled{};
    connect(line.get(), &Transport::bytesReceived, this, [&] {
        if (handled == Clock::time_point{})
            handled = Clock::now();
    });

    QVERIFY(line->write(kRequest));
    QCOMPARE(pty.read(8).toHex(' '), QByteArray("01 03 00 00 00 01 84 0a"));
    QVERIFY(!line->firstArrival());
    // The far end answers at once; the event loop is held up (painting, say) before it can
    // read the answer.
    const Clock::time_point answered = Clock::now();
    pty.write(kReply);
    holdFor(kHold);
    QTRY_COMPARE_WITH_TIMEOUT(line->bytesAvailable(), qint64(7), kWait);
    QCOMPARE(line->readAll().toHex(' '), QByteArray("01 03 02 09 c4 bf 87"));

    const std::optional<Clock::time_point> first = line->firstArrival();
    QVERIFY(first);
    QVERIFY(*first >= answered);
    QVERIFY(handled - answered >= kHold);
    const auto noted = std::chrono::duration_cast<std::chrono::microseconds>(*first - answered);
    QVERIFY2(*first - answered < kHold / 2,
             qPrintable(QStringLiteral("noted %1 us after the answer").arg(noted.count())));
}

void tst_ArrivalWatch::nothingWhenNotesAreOff()
{
    Pty pty;
    QVERIFY(pty.isValid());
    Line line;
    line.setDevice(pty.path());
    line.setEcho(Line::Echo::Off);
    QVERIFY(line.open(LineSettings{9600}));
    QVERIFY(line.write(kRequest));
    QCOMPARE(pty.read(8), kRequest);
    answerWhileHeld(pty, kReply);
    QTRY_COMPARE_WITH_TIMEOUT(line.bytesAvailable(), qint64(7), kWait);
    QVERIFY(!line.firstArrival());
    QVERIFY(!line.transport().firstArrival());
}

void tst_ArrivalWatch::nothingBeforeBytesCameAndEachWriteForgetsTheLast()
{
    Pty pty;
    QVERIFY(pty.isValid());
    const auto line = openLine(pty);
    QVERIFY(line);
    QVERIFY(!line->firstArrival()); // nothing written yet

    QVERIFY(line->write(kRequest));
    QCOMPARE(pty.read(8), kRequest);
    QTest::qWait(100); // the far end is slow
    QVERIFY(!line->firstArrival());
    answerWhileHeld(pty, kReply);
    QTRY_COMPARE_WITH_TIMEOUT(line->bytesAvailable(), qint64(7), kWait);
    QVERIFY(line->firstArrival());
    line->readAll();

    // The next request: the last answer's moment is gone at once, and the next one's is its
    // own.
    const Clock::time_point before = Clock::now();
    QVERIFY(line->write(kRequest));
    QVERIFY(!line->firstArrival());
    QCOMPARE(pty.read(8), kRequest);
    QTest::qWait(100);
    QVERIFY(!line->firstArrival());
    const Clock::time_point answered = Clock::now();
    answerWhileHeld(pty, kReply);
    QTRY_COMPARE_WITH_TIMEOUT(line->bytesAvailable(), qint64(7), kWait);
    QVERIFY(line->firstArrival());
    QVERIFY(*line->firstArrival() >= answered);
    QVERIFY(*line->firstArrival() > before);
}

void tst_ArrivalWatch::onlyWhereTheFirstBytesCanBeTheReply_data()
{
    QTest::addColumn<Line::Echo>("echo");
    QTest::addColumn<bool>("echoed"); // the adapter hears what it sends
    QTest::addColumn<bool>("noted");

    QTest::newRow("echo off") << Line::Echo::Off << false << true;
    QTest::newRow("echo on") << Line::Echo::On << true << false;
    QTest::newRow("auto, none found") << Line::Echo::Auto << false << true;
    QTest::newRow("auto, one found") << Line::Echo::Auto << true << false;
}

void tst_ArrivalWatch::onlyWhereTheFirstBytesCanBeTheReply()
{
    QFETCH(Line::Echo, echo);
    QFETCH(bool, echoed);
    QFETCH(bool, noted);
    Pty pty;
    QVERIFY(pty.isValid());
    const auto line = openLine(pty, echo);
    QVERIFY(line);
    QVERIFY(line->write(kRequest));
    QCOMPARE(pty.read(8), kRequest);
    answerWhileHeld(pty, echoed ? kRequest + kReply : kReply);
    QTRY_COMPARE_WITH_TIMEOUT(line->bytesAvailable(), qint64(7), kWait);
    QCOMPARE(line->readAll().toHex(' '), QByteArray("01 03 02 09 c4 bf 87"));
    QCOMPARE(line->firstArrival().has_value(), noted);
    // The port noted its first bytes all the same: the echo's, where there was one.
    QVERIFY(line->transport().firstArrival());
}

void tst_ArrivalWatch::notesGoOnAfterCloseAndReopen()
{
    Pty pty;
    QVERIFY(pty.isValid());
    const auto line = openLine(pty);
    QVERIFY(line);
    QVERIFY(line->write(kRequest));
    QCOMPARE(pty.read(8), kRequest);
    answerWhileHeld(pty, kReply);
    QTRY_COMPARE_WITH_TIMEOUT(line->bytesAvailable(), qint64(7), kWait);
    QVERIFY(line->firstArrival());

    // Closed while armed (a request unanswered), then opened again at another rate.
    QVERIFY(line->write(kRequest));
    QCOMPARE(pty.read(8), kRequest);
    line->close();
    QVERIFY(!line->isOpen());
    QVERIFY(line->open(LineSettings{19200}));
    QVERIFY(!line->firstArrival());
    QVERIFY(line->write(kRequest));
    QCOMPARE(pty.read(8), kRequest);
    const Clock::time_point answered = Clock::now();
    answerWhileHeld(pty, kReply);
    QTRY_COMPARE_WITH_TIMEOUT(line->bytesAvailable(), qint64(7), kWait);
    QVERIFY(line->firstArrival());
    QVERIFY(*line->firstArrival() >= answered);
}

void tst_ArrivalWatch::notesTurnedOffAndOnAgainOnAnOpenLine()
{
    Pty pty;
    QVERIFY(pty.isValid());
    const auto line = openLine(pty);
    QVERIFY(line);
    line->setNoteArrivals(false);
    QVERIFY(line->write(kRequest));
    QCOMPARE(pty.read(8), kRequest);
    answerWhileHeld(pty, kReply);
    QTRY_COMPARE_WITH_TIMEOUT(line->bytesAvailable(), qint64(7), kWait);
    QVERIFY(!line->firstArrival());
    line->readAll();

    line->setNoteArrivals(true);
    QVERIFY(line->write(kRequest));
    QCOMPARE(pty.read(8), kRequest);
    answerWhileHeld(pty, kReply);
    QTRY_COMPARE_WITH_TIMEOUT(line->bytesAvailable(), qint64(7), kWait);
    QVERIFY(line->firstArrival());
}

void tst_ArrivalWatch::anotherDeviceKeepsTheWish()
{
    Pty pty;
    QVERIFY(pty.isValid());
    Line line;
    line.setEcho(Line::Echo::Off);
    line.setNoteArrivals(true);
    // A network line and back: the serial transport made anew notes too.
    line.setDevice(QStringLiteral("tcp://127.0.0.1:1"));
    QVERIFY(!line.firstArrival());
    line.setDevice(pty.path());
    QVERIFY(line.open(LineSettings{9600}));
    QVERIFY(line.write(kRequest));
    QCOMPARE(pty.read(8), kRequest);
    answerWhileHeld(pty, kReply);
    QTRY_COMPARE_WITH_TIMEOUT(line.bytesAvailable(), qint64(7), kWait);
    QVERIFY(line.firstArrival());
}

void tst_ArrivalWatch::aLostLineStopsTheWatchAndTheLineBackNotesAgain()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("usb-adapter"));
    auto first = std::make_unique<Pty>();
    QVERIFY(first->isValid());
    QVERIFY(pointAt(link, first->path()));
    Line line;
    line.setDevice(link);
    line.setEcho(Line::Echo::Off);
    line.setNoteArrivals(true);
    QVERIFY(line.open(LineSettings{9600}));
    QSignalSpy lost(&line, &Transport::lineLost);
    QSignalSpy back(&line, &Line::lineBack);

    // Lost while armed: a request out, no answer, and the far end gone.
    QVERIFY(line.write(kRequest));
    QCOMPARE(first->read(8), kRequest);
    first.reset();
    QFile::remove(link);
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, kWait);
    QVERIFY(!line.isOpen());
    QVERIFY(!line.firstArrival());

    // Back behind the same name, opened by the line itself: noted as before.
    Pty second;
    QVERIFY(second.isValid());
    QVERIFY(pointAt(link, second.path()));
    QTRY_COMPARE_WITH_TIMEOUT(back.count(), 1, kWait);
    QVERIFY(line.write(kRequest));
    QCOMPARE(second.read(8), kRequest);
    const Clock::time_point answered = Clock::now();
    answerWhileHeld(second, kReply);
    QTRY_COMPARE_WITH_TIMEOUT(line.bytesAvailable(), qint64(7), kWait);
    QVERIFY(line.firstArrival());
    QVERIFY(*line.firstArrival() >= answered);
    QCOMPARE(lost.count(), 1);
}

QTEST_GUILESS_MAIN(tst_ArrivalWatch)
#include "tst_arrivalwatch.moc"
