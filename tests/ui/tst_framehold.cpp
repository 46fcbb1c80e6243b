// Holding back a repaint while a reply is on its way: what was asked for is painted once the
// hold ends, and a hold never keeps a window from painting for longer than its time.
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include "ptypair.h"
#include "recordingdialogs.h"
#include "ui/framehold.h"
#include "window.h"

using namespace qm560;
using namespace std::chrono_literals;

namespace {

// Counts the paints a widget gets.
struct PaintCounter : QObject {
    int paints = 0;
    explicit PaintCounter(QWidget *w) { w->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

struct Shown {
    QWidget window;
    QLabel *label = new QLabel(QStringLiteral("0"), &window);
    Shown()
    {
        window.resize(100, 40);
        window.show();
    }
};

} // namespace

class TestFrameHold : public QObject {
    Q_OBJECT

    RecordingDialogs dialogs;

private slots:
    void heldRepaintComesAtTheRelease()
    {
        Shown s;
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
        FrameHold hold(&s.window, 10s);
        PaintCounter counter(s.label);
        hold.hold();
        s.label->setText(QStringLiteral("1"));
        QTest::qWait(50);
        QCOMPARE(counter.paints, 0);
        hold.release();
        QTRY_COMPARE(counter.paints, 1);
        s.label->setText(QStringLiteral("2")); // and the window paints as before
        QTRY_COMPARE(counter.paints, 2);
    }

    void aHoldEndsByItself()
    {
        Shown s;
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
        FrameHold hold(&s.window, 20ms);
        PaintCounter counter(s.label);
        hold.hold();
        s.label->setText(QStringLiteral("1"));
        QTRY_COMPARE(counter.paints, 1);
        QVERIFY(!hold.held());
    }

    // Requests sent faster than the hold's time do not keep the window from painting.
    void holdingAgainDoesNotProlongIt()
    {
        Shown s;
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
        FrameHold hold(&s.window, 20ms);
        PaintCounter counter(s.label);
        QElapsedTimer clock;
        clock.start();
        for (int n = 1; clock.elapsed() < 300; ++n) {
            hold.hold();
            s.label->setText(QString::number(n));
            QTest::qWait(2);
        }
        QVERIFY2(counter.paints >= 3, qPrintable(QString::number(counter.paints)));
    }

    // Polls back to back: each reply releases the hold and the next request holds again at
    // once; every release still brings its frame.
    void backToBackHoldsStillShow()
    {
        Shown s;
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
        FrameHold hold(&s.window, 10s);
        PaintCounter counter(s.label);
        hold.hold();
        for (int n = 1; n <= 5; ++n) {
            s.label->setText(QString::number(n));
            hold.release();
            hold.hold();
            QTRY_COMPARE(counter.paints, n);
        }
    }

    // In the window: polls that are answered and polls that are not, and the window goes on
    // painting what they change.
    void theWindowGoesOnPainting()
    {
        Pty pty;
        frmMain w(PortMap::fixed({{1, pty.path()}}), dialogs);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        PaintCounter counter(control(&w, "lblCounter"));
        for (int poll = 1; poll <= 3; ++poll) {
            const int before = counter.paints;
            click(&w, "comDoOnce");
            QCOMPARE(pty.read(9).size(), 9);
            if (poll != 2) { // the second goes unanswered
                pty.write(QByteArray(w.ReplyLength(), '\0')); // replies are not checked
                QTRY_COMPARE(w.lamp(), LampColour::Green);
            }
            QTRY_VERIFY(counter.paints > before);
        }
    }
};

QTEST_MAIN(TestFrameHold)
#include "tst_framehold.moc"
