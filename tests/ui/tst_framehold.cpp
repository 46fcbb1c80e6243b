// Holding back a repaint while a reply is on its way: what was asked for is painted once the
// hold ends, and a hold never keeps a window from painting for longer than its time.
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include "paintcounter.h"
#include "ptypair.h"
#include "recordingdialogs.h"
#include "ui/framehold.h"
#include "window.h"

using namespace qm560;
using namespace std::chrono_literals;

namespace {

// A shown window with a label, its hold, and the label's paints counted.
struct Held {
    QWidget window;
    QLabel *label = new QLabel(QStringLiteral("0"), &window);
    FrameHold hold;
    PaintCounter counter{label};
    explicit Held(std::chrono::milliseconds longest) : hold(&window, longest)
    {
        window.resize(100, 40);
        window.show();
    }
    // On the screen, its first paint done and not counted.
    bool exposed()
    {
        const bool ok = QTest::qWaitForWindowExposed(&window);
        QCoreApplication::processEvents();
        counter.paints = 0;
        return ok;
    }
};

} // namespace

class TestFrameHold : public QObject {
    Q_OBJECT

    RecordingDialogs dialogs;

private slots:
    void heldRepaintComesAtTheRelease()
    {
        Held s(10s);
        QVERIFY(s.exposed());
        s.hold.hold();
        s.label->setText(QStringLiteral("1"));
        QTest::qWait(50);
        QCOMPARE(s.counter.paints, 0);
        s.hold.release();
        QTRY_COMPARE(s.counter.paints, 1);
        s.label->setText(QStringLiteral("2")); // and the window paints as before
        QTRY_COMPARE(s.counter.paints, 2);
    }

    void aHoldEndsByItself()
    {
        Held s(20ms);
        QVERIFY(s.exposed());
        s.hold.hold();
        s.label->setText(QStringLiteral("1"));
        QTRY_COMPARE(s.counter.paints, 1);
        QVERIFY(!s.hold.held());
    }

    // Requests sent faster than the hold's time do not keep the window from painting.
    void holdingAgainDoesNotProlongIt()
    {
        Held s(20ms);
        QVERIFY(s.exposed());
        QElapsedTimer clock;
        clock.start();
        for (int n = 1; clock.elapsed() < 300; ++n) {
            s.hold.hold();
            s.label->setText(QString::number(n));
            QTest::qWait(2);
        }
        QVERIFY2(s.counter.paints >= 3, qPrintable(QString::number(s.counter.paints)));
    }

    // Polls back to back: each reply releases the hold and the next request holds again at
    // once; every release still brings its frame.
    void backToBackHoldsStillShow()
    {
        Held s(10s);
        QVERIFY(s.exposed());
        s.hold.hold();
        for (int n = 1; n <= 5; ++n) {
            s.label->setText(QString::number(n));
            s.hold.release();
            s.hold.hold();
            QTRY_COMPARE(s.counter.paints, n);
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
                pty.write(readReply(1, QList<quint16>(13, 0)));
                QTRY_COMPARE(w.lamp(), LampColour::Green);
            }
            QTRY_VERIFY(counter.paints > before);
        }
    }

    // A poll answered within the hold with the reply already shown repaints the counters
    // alone: the lamp goes from green to green and the received-data box gets its own text
    // back. A poll left unanswered shows the yellow lamp and the cleared box once the hold's
    // time is up.
    void onlyWhatChangedIsRepainted()
    {
        Pty pty;
        frmMain w(PortMap::fixed({{1, pty.path()}}), dialogs);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QWidget *lampBox = control(&w, "Picture2");
        PaintCounter counter(control(&w, "lblCounter"));
        PaintCounter yellow(control(&w, "ImgYellow"));
        PaintCounter green(control(&w, "imgConnected"));
        PaintCounter received(control(&w, "txtState")->findChild<QWidget *>());
        const auto poll = [&](bool answered) {
            const int before = counter.paints;
            // An operator's click after the line has been quiet, so that its frame goes out
            // at once rather than after the last reply's 3.5 characters of silence.
            QTest::qWait(20);
            click(&w, "comDoOnce");
            QCOMPARE(w.lamp(), LampColour::Yellow);
            QCOMPARE(pty.read(9).size(), 9);
            if (answered) {
                // Written before the window looks at its port again, so within the hold.
                pty.write(readReply(1, QList<quint16>(13, 0)));
                QTRY_COMPARE(w.lamp(), LampColour::Green);
            }
            QTRY_VERIFY(counter.paints > before);
        };

        poll(true);
        QCOMPARE(lampBox->children().last(), control(&w, "imgConnected"));
        const QString shown = textOf(&w, "txtState");
        yellow.paints = green.paints = received.paints = 0;
        poll(true);
        QCOMPARE(textOf(&w, "txtState"), shown);
        QCOMPARE(yellow.paints, 0);
        QCOMPARE(green.paints, 0);
        QCOMPARE(received.paints, 0);

        poll(false);
        QTRY_COMPARE(lampBox->children().last(), control(&w, "ImgYellow"));
        QCOMPARE(w.lamp(), LampColour::Yellow);
        QTRY_VERIFY(yellow.paints > 0);
        QTRY_VERIFY(received.paints > 0);
        QCOMPARE(textOf(&w, "txtState"), QString());
    }
};

QTEST_MAIN(TestFrameHold)
#include "tst_framehold.moc"
