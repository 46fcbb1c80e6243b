// Parameter writes and the station address from the window against the simulator: what is
// written reads back, and the address commands find and move the controller.
#include <QTest>

#include "simwindow.h"

using namespace qm560;
using e2e::boxes;
using e2e::bytesOf;
using e2e::kStartBoxes;
using e2e::receivedText;
using e2e::startBoxesWith;

// Every test slot starts its own simulator through run.startSim, drives the window with typeInto
// and click, and checks the window against replies worked out by a local sim::Controller model on
// the same bytes the window sent.
class TestE2eWrite : public QObject {
    Q_OBJECT

    e2e::SimWindow run;

    frmMain *w() const { return run.window(); }

    // A single poll, waited for by the event its reply raises.
    void pollOnce()
    {
        // The count is taken before the click so that exactly one more reply is awaited, within
        // QTRY_COMPARE's default five-second timeout; a second reply arriving in that time would
        // fail the compare.
        const int before = w()->RecvCount();
        click(w(), "comDoOnce");
        QTRY_COMPARE(w()->RecvCount(), before + 1);
    }

private slots:
    // Clearing the recorded dialogs per row lets each row's check on dialogs.messages see only its
    // own messages.
    void init() { run.dialogs.clear(); }
    // Stopping the run after each row means the next row's startSim brings up a fresh simulator
    // and model state, so one row's write never shows in another's boxes.
    void cleanup() { run.stop(); }

    void eachParameterReadsBackAsTyped_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("shownBoxes"); // all thirteen after the poll
        // Each row puts the written box first in its list of changed boxes, keyed by button +
        // kFirstParameter, then adds any extra boxes the write moves; startBoxesWith turns that
        // list into all thirteen expected texts.
        auto row = [](const char *name, int button, const char *typed, const char *shown,
                      QList<std::pair<int, QString>> more = {}) {
            more.prepend({button + kFirstParameter, QString::fromLatin1(shown)});
            QTest::newRow(name) << button << QString::fromLatin1(typed)
                                << QString::fromLatin1(shown) << startBoxesWith(more);
        };
        row("cmdSet(0) temperature upper limit 25 -> 25.00", 0, "25", "25.00");
        row("cmdSet(1) temperature lower limit 12.5 -> 12.50", 1, "12.5", "12.50");
        row("cmdSet(2) temperature hysteresis -10 -> -10.00", 2, "-10", "-10.00");
        // A correction also changes a reading box, so this row adds box 0 with its corrected value
        // next to the parameter box.
        row("cmdSet(3) temperature correction -0.5 -> -0.50, 22.95 degC", 3, "-0.5", "-0.50",
            {{0, "22.95"}});
        row("cmdSet(4) humidity upper limit 90 -> 90.00", 4, "90", "90.00");
        row("cmdSet(5) humidity lower limit 0.1 -> 0.10", 5, "0.1", "0.10");
        row("cmdSet(6) humidity hysteresis -1 -> -1.00", 6, "-1", "-1.00");
        row("cmdSet(7) humidity correction 2.75 -> 2.75, 57.75 %RH", 7, "2.75", "2.75",
            {{1, "57.75"}});
        row("cmdSet(8) control mode 2 -> 2, relays still open", 8, "2", "2");
        row("cmdSet(9) baud rate 19200 -> 19200", 9, "19200", "19200");
    }
    void eachParameterReadsBackAsTyped()
    {
        QFETCH(int, button);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QStringList, shownBoxes);
        run.startSim({});
        // The model is built at station 1 like the simulator, so e2e::answer and e2e::pollAnswer
        // give the bytes the simulator should have sent.
        sim::Controller model(e2e::controllerAt(1));
        const QString box = e2e::boxName(button + kFirstParameter);

        typeInto(w(), box, typed);
        click(w(), QStringLiteral("cmdSet(%1)").arg(button));
        // The request is read back from the hex text the window shows in txtCommand; a write frame
        // is checked to be eight bytes.
        const sim::Bytes request = bytesOf(textOf(w(), "txtCommand"));
        QCOMPARE(request.size(), std::size_t(8));
        const sim::Bytes echo = e2e::answer(model, request);
        // A write is answered with an echo of its own request, so txtState must show the request
        // bytes as received.
        QCOMPARE(echo, request);
        QTRY_COMPARE(textOf(w(), "txtState"), receivedText(echo));
        QCOMPARE(textOf(w(), box), typed); // the box keeps the typed text until a poll

        pollOnce();
        QCOMPARE(textOf(w(), "txtState"), receivedText(e2e::pollAnswer(model, 1)));
        // The poll's reply replaces the typed text with the formatted value, e.g. "12.5" typed
        // shows "12.50".
        QCOMPARE(textOf(w(), box), shown);
        QCOMPARE(boxes(w()), shownBoxes);
        QCOMPARE(w()->lamp(), LampColour::Green);
        QVERIFY(run.dialogs.messages.isEmpty());
    }

    void baudRateParameterTakesOnlyTheFiveRates_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // An empty message marks a rate that is written; a non-empty one is the dialog text
        // expected when the rate is refused.
        QTest::newRow("4800 is written and reads back") << "4800" << QString() << "4800";
        QTest::newRow("9601 is refused, kept until Escape shows 9600")
            << "9601"
            << QString::fromUtf8("你输入的值有误，正确的值范围为2400,4800,9600,19200或38400!")
            << "9600";
    }
    void baudRateParameterTakesOnlyTheFiveRates()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        run.startSim({"--log"});
        sim::Controller model(e2e::controllerAt(1));
        const bool refused = !message.isEmpty();

        // cmdSet(9) takes its value from txtValue(12), the box compared against
        // startBoxesWith({{12, shown}}) below.
        typeInto(w(), "txtValue(12)", typed);
        click(w(), "cmdSet(9)");
        if (refused) {
            QCOMPARE(run.dialogs.texts(), QStringList{message});
            // On refusal nothing is sent: requestKind stays 0, txtCommand stays empty and the lamp
            // keeps its start-up colour.
            QCOMPARE(int(w()->requestKind()), 0);
            QCOMPARE(textOf(w(), "txtCommand"), QString());
            QCOMPARE(w()->lamp(), LampColour::Red); // as start-up left it
        } else {
            const sim::Bytes request = bytesOf(textOf(w(), "txtCommand"));
            QTRY_COMPARE(textOf(w(), "txtState"), receivedText(e2e::answer(model, request)));
        }

        // The poll is made in both rows, so the refused row can show that the reply does not
        // overwrite the typed text by itself.
        pollOnce();
        if (refused) {
            // Not written: the typed text stays against the reply until Escape.
            QCOMPARE(textOf(w(), "txtValue(12)"), typed);
            // Escape puts the polled value back into the box, "9600" in the refused row.
            QTest::keyClick(control(w(), "txtValue(12)"), Qt::Key_Escape);
        }
        QCOMPARE(textOf(w(), "txtValue(12)"), shown);
        QCOMPARE(boxes(w()), startBoxesWith({{12, shown}}));
        // The poll's request is in the log, so a write sent before it would be too.
        QTRY_COMPARE(run.logged(QStringLiteral("RX 01 03")), 1);
        // The write frame for this parameter appears in the simulator's log once when accepted and
        // never when refused.
        QCOMPARE(run.logged(QStringLiteral("RX 01 06 0A 0C")), refused ? 0 : 1);
        QCOMPARE(run.dialogs.messages.size(), refused ? 1 : 0);
    }

    void writeEchoFillsTheAddressBoxes_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("stationText");
        QTest::newRow("station 7") << 7 << QStringLiteral("7");
        QTest::newRow("station text 12.4 rounds to 12") << 12 << QStringLiteral("12.4");
    }
    void writeEchoFillsTheAddressBoxes()
    {
        QFETCH(int, address);
        QFETCH(QString, stationText);
        run.startSim({"--address", QString::number(address)});
        // txtStationID addresses the write; "12.4" still yields byte 12, as the check on
        // request[0] shows.
        typeInto(w(), "txtStationID", stationText);
        // Before the echo, txtSetID(0) holds "1", so the later compare proves the echo filled it.
        QCOMPARE(textOf(w(), "txtSetID(0)"), QStringLiteral("1"));

        typeInto(w(), "txtValue(3)", QStringLiteral("25"));
        click(w(), "cmdSet(0)");
        const sim::Bytes request = bytesOf(textOf(w(), "txtCommand"));
        QCOMPARE(request.size(), std::size_t(8));
        QCOMPARE(request[0], std::uint8_t(address));
        QTRY_COMPARE(textOf(w(), "txtState"), receivedText(request)); // the echo
        // Byte 0 of the echo is the station, shown in decimal.
        QCOMPARE(textOf(w(), "txtSetID(0)"), QString::number(address));
        QCOMPARE(textOf(w(), "txtStationID"), QString::number(address));
        QVERIFY(run.dialogs.messages.isEmpty());
    }

    void addressReadFindsTheController_data()
    {
        QTest::addColumn<int>("address");
        QTest::newRow("address 7") << 7;
        QTest::newRow("address 250, the read's own station") << 250;
    }
    void addressReadFindsTheController()
    {
        QFETCH(int, address);
        run.startSim({"--address", QString::number(address)});
        sim::Controller model(e2e::controllerAt(static_cast<std::uint8_t>(address)));
        const QString shown = QString::number(address);
        // Both boxes are first given values that match no row, so finding the shown address in
        // them proves the reply wrote it.
        typeInto(w(), "txtStationID", QStringLiteral("3"));
        typeInto(w(), "txtSetID(0)", QStringLiteral("9"));

        click(w(), "cmdReadAdd");
        // The address read goes out as this fixed frame whatever txtStationID and txtSetID(0)
        // hold; the 250 row puts the controller on the station named by the frame's first byte.
        QCOMPARE(textOf(w(), "txtCommand"), QStringLiteral("FA 03 00 00 00 01 91 81 "));
        QTRY_COMPARE(textOf(w(), "txtSetID(0)"), shown);
        QCOMPARE(textOf(w(), "txtStationID"), shown);
        QCOMPARE(textOf(w(), "txtState"),
                 receivedText(e2e::answer(model, bytesOf(textOf(w(), "txtCommand")))));

        pollOnce();
        // After the read, the next poll is addressed to the station it found.
        QCOMPARE(bytesOf(textOf(w(), "txtCommand")).front(), std::uint8_t(address));
        QCOMPARE(textOf(w(), "txtState"),
                 receivedText(e2e::pollAnswer(model, static_cast<std::uint8_t>(address))));
        QCOMPARE(boxes(w()), kStartBoxes);
        QVERIFY(run.dialogs.messages.isEmpty());
    }

    void addressChangeMovesThePollsToTheNewStation_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("1 to 5") << 1 << 5;
        QTest::newRow("7 to 5, whatever txtStationID holds") << 7 << 5;
        QTest::newRow("1 to 250") << 1 << 250;
    }
    void addressChangeMovesThePollsToTheNewStation()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        run.startSim({"--address", QString::number(from)});
        sim::Controller model(e2e::controllerAt(static_cast<std::uint8_t>(from)));
        const QString shown = QString::number(to);
        // The change frame is addressed by txtSetID(0), not txtStationID, as the check on
        // request[0] shows; the 7 to 5 row leaves txtStationID at its start value.
        typeInto(w(), "txtSetID(0)", QString::number(from));
        typeInto(w(), "txtSetID(1)", shown);

        click(w(), "cmdChangeID");
        const sim::Bytes request = bytesOf(textOf(w(), "txtCommand"));
        QCOMPARE(request.size(), std::size_t(8));
        QCOMPARE(request[0], std::uint8_t(from));
        const sim::Bytes echo = e2e::answer(model, request);
        QCOMPARE(echo, request); // the standard echo, the new address in byte 5
        QTRY_COMPARE(textOf(w(), "txtState"), receivedText(echo));
        QCOMPARE(textOf(w(), "txtSetID(0)"), shown);
        QCOMPARE(textOf(w(), "txtStationID"), shown);
        // Answering the change moved the model to the new address, so pollAnswer with the new
        // station matches the simulator from here on.
        QCOMPARE(model.address(), std::uint8_t(to));

        pollOnce();
        QCOMPARE(bytesOf(textOf(w(), "txtCommand")).front(), std::uint8_t(to));
        QCOMPARE(textOf(w(), "txtState"),
                 receivedText(e2e::pollAnswer(model, static_cast<std::uint8_t>(to))));
        QCOMPARE(boxes(w()), kStartBoxes);

        // The new station answers every poll of a short cyclic run.
        typeInto(w(), "txtTimerSet", QString::number(kAnsweredCycleMs));
        click(w(), "cmdOneM");
        // More than ten polls are awaited, with up to thirty seconds for them.
        QTRY_VERIFY_WITH_TIMEOUT(e2e::numberOf(w(), "lblCounter") > 10, 30000);
        click(w(), "cmdStopOnce");
        // After stopping, up to fifteen seconds are allowed for the two counter labels to show the
        // same text, as the last exchange settles.
        QTRY_COMPARE_WITH_TIMEOUT(textOf(w(), "lblErrCounter"), textOf(w(), "lblCounter"), 15000);
        QCOMPARE(boxes(w()), kStartBoxes);
        QVERIFY(run.dialogs.messages.isEmpty());
    }
};

// QTEST_MAIN supplies main, which runs init, each slot with each of its data rows, and cleanup in
// turn.
QTEST_MAIN(TestE2eWrite)
#include "tst_e2e_write.moc"
