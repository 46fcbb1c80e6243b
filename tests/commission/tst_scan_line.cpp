// The scan on a real line: a pseudo-terminal to qm560-sim as a process, through the Line the
// front ends open.

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <chrono>

#include "commission/scan.h"
#include "link/line.h"
#include "simprocess.h"

using namespace qm560;

class TestScanLine : public QObject {
    Q_OBJECT

private slots:
    // The event loop is held up just as the reply to the address read comes (a window's
    // repaint, say): the scan learns how soon the reply began as the line had it, not when the
    // loop got to it, and does not stretch its allowance by the loop's delay.
    void aHeldEventLoopDoesNotStretchTheLearntAllowance()
    {
        SimProcess sim({"--frozen", "--address", "3", "--turnaround", "2"});
        const QString failed = sim.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const auto line = makeLine(sim.path());
        QVERIFY(line->open({9600}));
        Master master(*line);
        Scanner scanner(master, *line);

        using Clock = Line::Clock;
        Clock::time_point written{};
        Clock::time_point heldUntil{};
        Clock::time_point seen{};
        bool held = false;
        connect(line.get(), &Line::chunkWritten, this,
                [&](const QByteArray &bytes, Clock::time_point at) {
                    // The address read, FA 03 00 00 00 01 and its CRC.
                    if (held || bytes != QByteArray::fromHex("FA03000000019181"))
                        return;
                    held = true;
                    written = at;
                    // Held at the next turn of the loop, before it can take the reply: 35 ms,
                    // so that it takes the reply some 20 ms late, within the allowance.
                    QTimer::singleShot(0, this, [&heldUntil] {
                        QElapsedTimer hold;
                        hold.start();
                        while (hold.elapsed() < 35) {
                        }
                        heldUntil = Clock::now();
                    });
                });
        connect(line.get(), &Line::chunkReceived, this,
                [&](const QByteArray &, Clock::time_point at) {
                    if (held && seen == Clock::time_point{})
                        seen = at;
                });

        QSignalSpy finished(&scanner, &Scanner::finished);
        ScanSettings settings;
        settings.from = 1;
        settings.to = 4;
        scanner.start(settings);
        QVERIFY(finished.wait(30000));
        const ScanResult result = finished.takeFirst().at(0).value<ScanResult>();
        QVERIFY(held);
        QCOMPARE(result.found(), 1);
        QCOMPARE(result.probes.at(0).station, std::optional<int>(3));
        const RateAllowance &allowance = result.allowances.at(0);
        QCOMPARE(allowance.source, AllowanceSource::Learnt);

        if (seen > heldUntil + std::chrono::milliseconds(3))
            QSKIP("the simulator answered after the hold: a machine too busy to show it");
        // The start as the loop took the reply: from the request's last byte (8.33 ms after
        // the write) to the reply's first (its 7 bytes 7.29 ms before it was taken).
        const double taken =
            std::chrono::duration<double, std::milli>(seen - written).count() - 8.33 - 7.29;
        // Taken later than the allowance (39 ms), a start is no measure of the line and is
        // not learnt from at all.
        if (taken < 10.0 || taken > 38.0)
            QSKIP(qPrintable(
                QStringLiteral("the reply taken at %1 ms: nothing to compare").arg(taken)));
        const double start = double(allowance.slowestStartMicros) / 1000.0;
        QVERIFY2(start >= 0 && start < taken - 8.0,
                 qPrintable(QStringLiteral("start %1 ms, taken at %2 ms, allowance %3 ms")
                                .arg(start)
                                .arg(taken)
                                .arg(allowance.ms)));
    }
};

QTEST_GUILESS_MAIN(TestScanLine)
#include "tst_scan_line.moc"
