// The window polling cyclically at 50 ms for a minute on a noisy line: a stray byte about
// every millisecond, from a fixed seed. The port stays open, nothing is said, the polls go
// out whole, and the tool still takes the reply that comes after.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <random>

#include "ptywindow.h"

using namespace qm560;

namespace {

constexpr qint64 kSoakMs = 60'000;
const QByteArray kPoll = QByteArray::fromHex("01030000000D840F00");

} // namespace

class TestSoak : public QObject, PtyWindow {
    Q_OBJECT

private slots:
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

    void aMinuteOfLineNoiseWhilePolling()
    {
        QVERIFY(w->MSComm1().portOpen());
        QSignalSpy written(&w->MSComm1().line(), &Line::chunkWritten);
        typeInto(w.get(), "txtTimerSet", QStringLiteral("50"));
        click(w.get(), "cmdOneM");
        // The noise starts while polling: before the first poll every byte would be an event
        // of its own (the threshold is 1), and the guard would hold every tick back.
        QByteArray toolWrote = pty->read(kPoll.size(), 5000);
        QCOMPARE(toolWrote, kPoll);

        // One byte at every firing of a 1 ms timer, in the generator's order; what the line
        // does not take now goes at the next. A stalled event loop stalls the noise with the
        // ticks: the noise never bursts. (A burst worth three receive events between two
        // ticks would set the guard holding back every later tick while the noise lasts.)
        // What the tool writes is taken as it comes.
        std::mt19937 random(560);
        QByteArray waiting;
        qint64 made = 0;
        const qsizetype pollsBefore = written.count();
        QTimer noise;
        noise.setTimerType(Qt::PreciseTimer);
        noise.setInterval(1);
        connect(&noise, &QTimer::timeout, this, [&] {
            waiting.append(static_cast<char>(random() & 0xFF));
            ++made;
            waiting.remove(0, pty->offer(waiting));
            toolWrote += pty->takeWritten();
        });
        QTimer end;
        end.setSingleShot(true);
        QSignalSpy ended(&end, &QTimer::timeout);
        noise.start();
        end.start(kSoakMs);
        QVERIFY(ended.wait(kSoakMs + 5'000));
        noise.stop();
        click(w.get(), "cmdStopOnce");
        toolWrote += pty->takeWritten();
        const qsizetype pollsInNoise = written.count() - pollsBefore;
        qInfo("%lld stray bytes made, %lld still waiting; %lld polls in the noise", made,
              static_cast<qint64>(waiting.size()), static_cast<qint64>(pollsInNoise));

        QVERIFY(w->MSComm1().portOpen());
        QVERIFY(dialogs.texts().isEmpty());
        // A poll goes out only where the noise left 3.5 characters of silence, and whole;
        // nothing else went out.
        QCOMPARE(toolWrote, kPoll.repeated(written.count()));
        for (const QList<QVariant> &request : written)
            QCOMPARE(request.at(0).toByteArray(), kPoll);

        // The line quiet, the operator's poll goes out and its reply fills the boxes.
        click(w.get(), "comDoOnce");
        QCOMPARE(pty->read(kPoll.size()), kPoll);
        pty->write(readReply(1, {2500, 5500, 3, 3000, 1000, 100, 0xFF9B, 8000, 4000, 200, 0, 2,
                                 9600}));
        QTRY_COMPARE(textOf(w.get(), "txtValue(0)"), QStringLiteral("25.00"));
        QCOMPARE(textOf(w.get(), "txtValue(1)"), QStringLiteral("55.00"));
        QCOMPARE(textOf(w.get(), "txtValue(6)"), QStringLiteral("-1.00"));
        QCOMPARE(textOf(w.get(), "txtValue(12)"), QStringLiteral("9600"));
        QVERIFY(w->MSComm1().portOpen());
        QVERIFY(dialogs.texts().isEmpty());
    }
};

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"
