// Everything that arrives on the line, seen from the window: line events, stray bytes, and
// random input of every kind.
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include "messages.h"
#include "protocol/numeric.h"
#include "ptypair.h"
#include "recordingdialogs.h"
#include "serial/mscomm.h"
#include "window.h"

using namespace qm560;

class TestOnComm : public QObject {
    Q_OBJECT

    RecordingDialogs dialogs;

private slots:
    void init() { dialogs.clear(); }

    // A line error is counted and shown, and changes nothing else.
    void lineEventOnlyCounts()
    {
        Pty pty;
        frmMain w(PortMap::fixed({{1, pty.path()}}), dialogs);
        LineCounters counters;
        w.MSComm1().setLineCounterSource([&counters](QSerialPort &) { return counters; });
        click(&w, "cmdCom"); // reopened: the counters are read afresh
        click(&w, "comDoOnce");
        QCOMPARE(pty.read(9).size(), 9);
        control<qm560::MultiLineTextBox>(&w, "txtState")->setText(QStringLiteral(" AA"));
        const LampColour lamp = w.lamp();
        counters.parity = 1;
        w.MSComm1().checkLineErrors();
        QCOMPARE(w.RecvCount(), 2);
        QCOMPARE(textOf(&w, "lblErrCounter"), QStringLiteral("2"));
        QCOMPARE(textOf(&w, "txtState"), QStringLiteral(" AA"));
        QCOMPARE(w.lamp(), lamp);
        QCOMPARE(textOf(&w, "txtValue(0)"), QStringLiteral("0"));
    }

    // The far end going away is one event, and the next poll reports the closed port.
    void deviceGoingAwayIsOneEventThenAClosedPort()
    {
        auto pty = std::make_unique<Pty>();
        frmMain w(PortMap::fixed({{1, pty->path()}}), dialogs);
        pty.reset();
        QTRY_VERIFY(!w.MSComm1().portOpen());
        QTest::qWait(100);
        QCOMPARE(w.RecvCount(), 2);
        click(&w, "comDoOnce");
        QCOMPARE(dialogs.texts(),
                 QStringList{expected::kPortClosed});
        QCOMPARE(w.lamp(), LampColour::Red);
    }

    void bytesBeforeAnyRequestAreShownAndDecodeNothing()
    {
        Pty pty;
        frmMain w(PortMap::fixed({{1, pty.path()}}), dialogs);
        pty.write(hexBytes("01031A09C4"));
        QTRY_VERIFY(textOf(&w, "txtState").endsWith(QStringLiteral(" C4")));
        QCOMPARE(int(w.requestKind()), 0);
        for (int k = 0; k < 13; ++k)
            QCOMPARE(textOf(&w, QStringLiteral("txtValue(%1)").arg(k)), QStringLiteral("0"));
        QCOMPARE(w.lamp(), LampColour::Green);
    }

    // Random bytes after every kind of request, with start offsets from -20 to 300 read at
    // reply time: the handler never fails and the boxes only ever show what the rules give.
    void randomInputNeverBreaksTheWindow_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {1u, 2u, 3u, 5u, 8u, 13u, 21u, 34u})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }
    void randomInputNeverBreaksTheWindow()
    {
        QFETCH(quint32, seed);
        QRandomGenerator rng(seed);
        Pty pty;
        frmMain w(PortMap::fixed({{1, pty.path()}}), dialogs);
        static const QRegularExpression receivedText(QStringLiteral("^( [0-9A-F]{2})*$"));
        static const QRegularExpression boxText(QStringLiteral("^(-?\\d+\\.\\d\\d|\\d+)$"));
        const QStringList odd{"abc", "1e300", "-1e300", "2.9", "-0.5", ""};
        for (int round = 0; round < 25; ++round) {
            switch (rng.bounded(4)) {
            case 0:
                break; // no new request: the last kind stays in force
            case 1:
                click(&w, "comDoOnce");
                break;
            case 2:
                click(&w, "cmdReadAdd");
                break;
            case 3:
                click(&w, "cmdChangeID");
                break;
            }
            pty.readAll(0);
            const QString start = rng.bounded(5) == 0
                                      ? odd[rng.bounded(odd.size())]
                                      : QString::number(rng.bounded(-20, 301));
            control<QLineEdit>(&w, "txtStartID")->setText(start);
            QByteArray bytes(rng.bounded(1, 301), Qt::Uninitialized);
            for (char &b : bytes)
                b = char(rng.bounded(256));
            const qint32 before = w.RecvCount();
            pty.write(bytes);
            QTRY_VERIFY(w.RecvCount() > before || w.MSComm1().inBufferCount() == bytes.size());
            QVERIFY(receivedText.match(textOf(&w, "txtState")).hasMatch());
            for (int k = 0; k < 13; ++k) {
                const QString text = textOf(&w, QStringLiteral("txtValue(%1)").arg(k));
                QVERIFY2(boxText.match(text).hasMatch(), qPrintable(text));
            }
            QVERIFY(isNumericText(textOf(&w, "txtSetID(0)").toStdString()));
            QCOMPARE(textOf(&w, "lblErrCounter"), QString::number(w.RecvCount()));
        }
    }
};

QTEST_MAIN(TestOnComm)
#include "tst_oncomm.moc"
