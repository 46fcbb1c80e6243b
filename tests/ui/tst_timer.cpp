// The poll timer: when it ticks, and that it never ticks in bursts or inside its own tick.
#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <thread>

#include "ui/polltimer.h"

using namespace qm560;
using namespace std::chrono_literals;

class TestTimer : public QObject {
    Q_OBJECT

private slots:
    void ticksOnlyEnabledWithAnInterval_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("interval");
        QTest::addColumn<bool>("ticks");
        QTest::newRow("enabled, 10 ms") << true << 10 << true;
        QTest::newRow("enabled, no interval") << true << 0 << false;
        QTest::newRow("disabled, 10 ms") << false << 10 << false;
        QTest::newRow("enabled, negative") << true << -5 << false;
    }
    void ticksOnlyEnabledWithAnInterval()
    {
        QFETCH(bool, enabled);
        QFETCH(int, interval);
        QFETCH(bool, ticks);
        PollTimer timer;
        QSignalSpy spy(&timer, &PollTimer::Timer);
        timer.setEnabled(enabled);
        timer.setInterval(interval);
        QCOMPARE(timer.ticking(), ticks);
        if (ticks) {
            QTRY_VERIFY(!spy.isEmpty());
        } else {
            QTest::qWait(80);
            QVERIFY(spy.isEmpty());
        }
    }

    // Periods that pass while the loop is busy give one tick when it is free again.
    void aBusyLoopGivesOneTick()
    {
        PollTimer timer;
        QSignalSpy spy(&timer, &PollTimer::Timer);
        timer.setInterval(20);
        std::this_thread::sleep_for(110ms);
        QCoreApplication::processEvents();
        QCOMPARE(spy.size(), 1);
    }

    // A stop forgets the ticks that fell due and were not yet handled; so does a new interval.
    void stoppingForgetsDueTicks()
    {
        PollTimer timer;
        QSignalSpy spy(&timer, &PollTimer::Timer);
        timer.setInterval(10);
        std::this_thread::sleep_for(35ms);
        timer.setEnabled(false);
        QCoreApplication::processEvents();
        timer.setEnabled(true);
        QCoreApplication::processEvents();
        QCOMPARE(spy.size(), 0);

        std::this_thread::sleep_for(35ms);
        timer.setInterval(1000);
        QCoreApplication::processEvents();
        QCOMPARE(spy.size(), 0);
        QVERIFY(timer.ticking());
    }

    // A handler that runs an event loop of its own (a message box) gets no tick inside it.
    void noTickInsideItsOwnTick()
    {
        PollTimer timer;
        int ticks = 0;
        int ticksInside = -1;
        connect(&timer, &PollTimer::Timer, this, [&] {
            if (++ticks > 1)
                return;
            QEventLoop nested;
            QTimer::singleShot(60, &nested, &QEventLoop::quit);
            nested.exec();
            ticksInside = ticks - 1;
        });
        timer.setInterval(10);
        QTRY_VERIFY(ticks > 2);
        QCOMPARE(ticksInside, 0);
    }
};

QTEST_MAIN(TestTimer)
#include "tst_timer.moc"
