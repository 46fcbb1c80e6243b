// Where the monitor and the commissioning window open beside the main window, one after the
// other, on screens of several sizes: side by side where there is room (the main window
// moved to the screen's left edge for it), else overlapping as little as possible and clear of
// the main window's buttons while any place is.
#include <QTest>

#include "ui/placement.h"

using namespace qm560;

Q_DECLARE_METATYPE(std::vector<QRect>)

namespace {

const QSize kMain(667, 559);
const QSize kMonitor(1100, 650);
const QSize kCommission(860, 600);
const QSize kLeast(720, 480);

// The main window's buttons lie in all of it but a strip on the right and its edges.
QRect buttonsOf(const QRect &main)
{
    return main.adjusted(8, 30, -74, -30);
}

} // namespace

class TestPlacement : public QObject {
    Q_OBJECT

private slots:
    // The monitor, then the commissioning window; the expected frames worked out by hand.
    void monitorThenCommissioning_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("main");
        QTest::addColumn<QPoint>("mainAfter");
        QTest::addColumn<QRect>("monitor");
        QTest::addColumn<QRect>("commission");
        // 1600 x 1000, the main window centred: no room either side, so it moves to the left
        // edge; the monitor takes the room there (narrowed), the commissioning window goes
        // over the monitor's top, clear of the main window.
        QTest::newRow("1600x1000, main centred")
            << QRect(0, 0, 1600, 1000) << QPoint(466, 220) << QPoint(0, 220)
            << QRect(675, 220, 925, 650) << QRect(675, 0, 860, 600);
        QTest::newRow("1920x1040, main centred")
            << QRect(0, 0, 1920, 1040) << QPoint(626, 240) << QPoint(0, 240)
            << QRect(675, 240, 1100, 650) << QRect(1060, 0, 860, 600);
        // Room on the right for the monitor at 939 of its 1100: the main window stays, and
        // the commissioning window fits whole on its left.
        QTest::newRow("2560x1440, main centred")
            << QRect(0, 0, 2560, 1440) << QPoint(946, 440) << QPoint(946, 440)
            << QRect(1621, 440, 939, 650) << QRect(78, 440, 860, 600);
        // A second screen under a panel: the monitor whole on the right, the commissioning
        // window in the screen's bottom right corner, over the monitor's least.
        QTest::newRow("second screen, main at its left")
            << QRect(1920, 30, 1920, 1050) << QPoint(2000, 100) << QPoint(2000, 100)
            << QRect(2675, 100, 1100, 650) << QRect(2980, 480, 860, 600);
        // Too small for any room: the main window stays where it is, and each window goes
        // where it covers the least of the main window and the other.
        QTest::newRow("1280x800 under a panel")
            << QRect(0, 30, 1280, 770) << QPoint(306, 135) << QPoint(306, 135)
            << QRect(180, 150, 1100, 650) << QRect(0, 30, 860, 600);
    }
    void monitorThenCommissioning()
    {
        QFETCH(QRect, available);
        QFETCH(QPoint, main);
        QFETCH(QPoint, mainAfter);
        QFETCH(QRect, monitor);
        QFETCH(QRect, commission);

        const QRect mainFrame(main, kMain);
        const Placement first =
            placeWindow({mainFrame, buttonsOf(mainFrame), {}, kMonitor, kLeast, available});
        QCOMPARE(first.main, QRect(mainAfter, kMain));
        QCOMPARE(first.window, monitor);
        const Placement second = placeWindow(
            {first.main, buttonsOf(first.main), {first.window}, kCommission, kLeast, available});
        QCOMPARE(second.main, first.main);
        QCOMPARE(second.window, commission);
        QVERIFY(available.contains(second.window));
    }

    // Wherever it can be, the new window is not over the main window's buttons.
    void neverOverTheButtonsWhileThereIsRoom()
    {
        const QRect available(0, 0, 1600, 1000);
        const QRect mainFrame(QPoint(0, 0), kMain);
        const QRect monitor(675, 0, 925, 650);
        const Placement p = placeWindow(
            {mainFrame, buttonsOf(mainFrame), {monitor}, kCommission, kLeast, available});
        QVERIFY(!p.window.intersects(buttonsOf(mainFrame)));
        QVERIFY(available.contains(p.window));
    }
};

QTEST_MAIN(TestPlacement)
#include "tst_placement.moc"
