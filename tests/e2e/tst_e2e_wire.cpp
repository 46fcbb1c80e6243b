// The wire's rules from the window on the simulator: every frame goes out alone, after the
// line's silence and the reply before it, whatever the operator clicks during cyclic polling.
#include <QRegularExpression>
#include <QTest>

#include "simwindow.h"

using namespace qm560;

class TestE2eWire : public QObject {
    Q_OBJECT

    e2e::SimWindow run;

    frmMain *w() const { return run.window(); }

private slots:
    void init() { run.dialogs.clear(); }
    void cleanup() { run.stop(); }

    void writesDuringCyclicPollingGoOutAlone()
    {
        run.startSim({"--log", "--log-heard"});
        typeInto(w(), "txtTimerSet", QStringLiteral("50"));
        click(w(), "cmdOneM");
        QTRY_VERIFY_WITH_TIMEOUT(w()->RecvCount() > 3, 15000);
        constexpr int kWrites = 8;
        for (int i = 0; i < kWrites; ++i) {
            typeInto(w(), "txtValue(3)", QString::number(20 + i));
            click(w(), "cmdSet(0)");
            // The next write once this one is in, with polls between them.
            QTRY_COMPARE_WITH_TIMEOUT(run.logged(QStringLiteral("RX 01 06 0A 03")), i + 1, 15000);
            const int received = w()->RecvCount();
            QTRY_VERIFY_WITH_TIMEOUT(w()->RecvCount() > received + 1, 15000);
        }
        click(w(), "cmdStopOnce");
        // The last poll's bytes are heard once the line has been silent.
        QTest::qWait(200);
        run.logged(QString());
        const QStringList lines = run.log().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        static const QRegularExpression heardLine(QStringLiteral(" -- heard ([0-9A-F ]+)$"));
        static const QRegularExpression write(
            QStringLiteral("^01 06 0A 03 ([0-9A-F]{2} ){2}[0-9A-F]{2} [0-9A-F]{2}$"));
        int polls = 0;
        int writes = 0;
        for (const QString &line : lines) {
            const QRegularExpressionMatch m = heardLine.match(line);
            if (!m.hasMatch())
                continue;
            const QString frame = m.captured(1).trimmed();
            if (frame == QLatin1String("01 03 00 00 00 0D 84 0F 00"))
                ++polls;
            else if (write.match(frame).hasMatch())
                ++writes;
            else
                QFAIL(qPrintable(QStringLiteral("not one frame alone: ") + frame));
        }
        QCOMPARE(writes, kWrites);
        QVERIFY(polls > kWrites);
        QVERIFY(run.dialogs.messages.isEmpty());
    }

    // Through an adapter that hears what it sends, the window polls and writes as on a line
    // without: the echo is taken off before the window reads.
    void pollAndWriteThroughAnEchoingAdapter()
    {
        run.startSim({"--echo", "full"});
        sim::Controller model(e2e::controllerAt(1));
        click(w(), "comDoOnce");
        QTRY_COMPARE_WITH_TIMEOUT(e2e::boxes(w()), e2e::kStartBoxes, 15000);
        QCOMPARE(textOf(w(), "txtState"), e2e::receivedText(e2e::pollAnswer(model, 1)));
        QVERIFY(w()->MSComm1().line().echoing());

        typeInto(w(), "txtValue(3)", QStringLiteral("25"));
        click(w(), "cmdSet(0)");
        const sim::Bytes request = e2e::bytesOf(textOf(w(), "txtCommand"));
        QCOMPARE(request, (sim::Bytes{0x01, 0x06, 0x0A, 0x03, 0x09, 0xC4, 0x7D, 0xD1}));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(w(), "txtState"), e2e::receivedText(request), 15000);
        const int received = w()->RecvCount();
        click(w(), "comDoOnce");
        QTRY_VERIFY_WITH_TIMEOUT(w()->RecvCount() > received, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(e2e::boxes(w()), e2e::startBoxesWith({{3, "25.00"}}), 15000);
        QCOMPARE(w()->lamp(), LampColour::Green);
        QVERIFY(run.dialogs.messages.isEmpty());
    }
};

QTEST_MAIN(TestE2eWire)
#include "tst_e2e_wire.moc"
