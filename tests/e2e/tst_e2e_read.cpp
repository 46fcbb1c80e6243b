// Polling from the window against the simulator: single and cyclic polls fill the boxes, a
// lossy or slow line, and the simulator going away while the port is open.
#include <QSignalSpy>
#include <QTest>

#include "messages.h"
#include "serial/mscomm.h"
#include "simwindow.h"

using namespace qm560;
using e2e::boxes;
using e2e::boxesOf;
using e2e::numberOf;

class TestE2eRead : public QObject {
    Q_OBJECT

    e2e::SimWindow run;

    frmMain *w() const { return run.window(); }

    void startSim(const QStringList &args)
    {
        const QString failure = run.start(args);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(w()->MSComm1().portOpen());
    }

    // Cyclic polling at 50 ms until the window has made at least `polls` polls.
    void pollCyclically(int polls)
    {
        typeInto(w(), "txtTimerSet", QStringLiteral("50"));
        click(w(), "cmdOneM");
        QTRY_VERIFY_WITH_TIMEOUT(numberOf(w(), "lblCounter") > polls, 20000);
        click(w(), "cmdStopOnce");
    }

private slots:
    void init() { run.dialogs.clear(); }
    void cleanup() { run.stop(); }

    void singlePollFillsTheBoxes_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<int>("temperature"); // hundredths, as the simulator starts
        QTest::addColumn<int>("humidity");
        QTest::addColumn<QString>("shownTemperature");
        QTest::addColumn<QString>("shownHumidity");
        QTest::addColumn<QString>("shownRelays");
        auto row = [](const char *name, const char *t, const char *h, int temperature, int humidity,
                      const char *shownT, const char *shownH, const char *relays,
                      const QStringList &faults = {}) {
            QTest::newRow(name) << (QStringList{"--temperature", t, "--humidity", h} + faults)
                                << temperature << humidity << QString::fromLatin1(shownT)
                                << QString::fromLatin1(shownH) << QString::fromLatin1(relays);
        };
        row("23.45 degC 55 %RH, relays open", "23.45", "55", 2345, 5500, "23.45", "55.00", "0");
        row("-5.5 degC shows -5.50 and closes relay 1", "-5.5", "55", -550, 5500, "-5.50", "55.00",
            "1");
        row("5 degC 30 %RH close both relays", "5", "30", 500, 3000, "5.00", "30.00", "3");
        row("reply in 4 pieces 5 ms apart", "23.45", "55", 2345, 5500, "23.45", "55.00", "0",
            {"--split", "4:5"});
        row("reply 20 ms late", "23.45", "55", 2345, 5500, "23.45", "55.00", "0",
            {"--delay", "20"});
        row("reply at the pace of a 9600 baud wire", "23.45", "55", 2345, 5500, "23.45", "55.00",
            "0", {"--wire"});
    }
    void singlePollFillsTheBoxes()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(int, temperature);
        QFETCH(int, humidity);
        QFETCH(QString, shownTemperature);
        QFETCH(QString, shownHumidity);
        QFETCH(QString, shownRelays);
        startSim(simArgs);
        sim::Controller model(e2e::controllerAt(1, temperature, humidity));
        const sim::Bytes reply = e2e::pollAnswer(model, 1);
        QCOMPARE(reply.size(), std::size_t(31));

        click(w(), "comDoOnce");
        QTRY_COMPARE(textOf(w(), "lblErrCounter"), QStringLiteral("2"));

        QCOMPARE(textOf(w(), "txtState"), e2e::receivedText(reply));
        QCOMPARE(boxes(w()), boxesOf(model));
        QCOMPARE(textOf(w(), "txtValue(0)"), shownTemperature);
        QCOMPARE(textOf(w(), "txtValue(1)"), shownHumidity);
        QCOMPARE(textOf(w(), "txtValue(2)"), shownRelays);
        QCOMPARE(textOf(w(), "lblCounter"), QStringLiteral("2"));
        QCOMPARE(w()->RecvCount(), 2);
        QCOMPARE(w()->lamp(), LampColour::Green);
        QVERIFY(run.dialogs.messages.isEmpty());
    }

    void cyclicPollingAnswersEveryPoll_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::newRow("prompt replies") << QStringList{};
        QTest::newRow("replies 10 ms late in 3 pieces")
            << QStringList{"--delay", "10", "--split", "3:5"};
    }
    void cyclicPollingAnswersEveryPoll()
    {
        QFETCH(QStringList, simArgs);
        startSim(QStringList{"--log"} + simArgs);
        sim::Controller model(e2e::controllerAt(1));

        pollCyclically(40);
        // The last reply may still be on its way when the timer stops.
        QTRY_COMPARE(textOf(w(), "lblErrCounter"), textOf(w(), "lblCounter"));

        const int polls = numberOf(w(), "lblCounter") - 1; // the cyclic start sets it to 1
        QVERIFY2(polls > 30, qPrintable(QString::number(polls)));
        QCOMPARE(w()->RecvCount(), polls + 1);
        // Every poll reached the simulator as one request of its own.
        QTRY_COMPARE(run.logged(QStringLiteral("RX 01 03 00 00 00 0D 84 0F")), polls);
        QCOMPARE(run.logged(QStringLiteral("TX ")), polls);
        QCOMPARE(boxes(w()), boxesOf(model));
        QCOMPARE(textOf(w(), "txtState"), e2e::receivedText(e2e::pollAnswer(model, 1)));
        QCOMPARE(w()->lamp(), LampColour::Green);
        QVERIFY(run.dialogs.messages.isEmpty());
    }

    void requestsLeftUnansweredLeaveTheReceiveCountBehind()
    {
        startSim({"--log", "--drop", "30", "--seed", "7"});
        sim::Controller model(e2e::controllerAt(1));

        pollCyclically(40);
        const int polls = numberOf(w(), "lblCounter") - 1;
        // The guard never held a poll back: the receive count never passed the poll count.
        QTRY_COMPARE(run.logged(QStringLiteral("RX 01 03 00 00 00 0D 84 0F")), polls);
        const int leftOut = run.logged(QStringLiteral("-- reply left out"));
        QVERIFY2(leftOut > 0, "the simulator answered every request");
        QVERIFY2(leftOut < polls, "the simulator answered no request");
        QTRY_COMPARE(w()->RecvCount() - 1, polls - leftOut);
        QVERIFY(numberOf(w(), "lblErrCounter") < numberOf(w(), "lblCounter"));
        QCOMPARE(boxes(w()), boxesOf(model));
        QVERIFY(run.dialogs.messages.isEmpty());
    }

    void unpluggingClosesThePortAndTheNextPollSaysSo()
    {
        startSim({});
        click(w(), "comDoOnce");
        QTRY_COMPARE(w()->RecvCount(), 2);
        QSignalSpy events(&w()->MSComm1(), &MSComm::OnComm);

        run.sim().process().kill();
        QVERIFY(run.sim().process().waitForFinished(5000));
        QTRY_VERIFY(!w()->MSComm1().portOpen());
        QCOMPARE(events.count(), 1);
        QCOMPARE(events.last().at(0).toInt(), int(comEventDeviceLost));
        QCOMPARE(textOf(w(), "lblErrCounter"), QStringLiteral("3"));
        QVERIFY(run.dialogs.messages.isEmpty());

        click(w(), "comDoOnce");
        QCOMPARE(run.dialogs.texts(), QStringList{expected::kPortClosed});
        QCOMPARE(w()->lamp(), LampColour::Red);
        QVERIFY(!w()->PollEnabled());
        QCOMPARE(textOf(w(), "lblCounter"), QStringLiteral("3"));
        QCOMPARE(events.count(), 1);
    }

    void unpluggingDuringCyclicPollingGivesOneMessage()
    {
        startSim({});
        typeInto(w(), "txtTimerSet", QStringLiteral("50"));
        click(w(), "cmdOneM");
        QTRY_VERIFY(w()->RecvCount() > 5);
        QSignalSpy events(&w()->MSComm1(), &MSComm::OnComm);

        run.sim().process().kill();
        QVERIFY(run.sim().process().waitForFinished(5000));
        QTRY_VERIFY(!w()->PollEnabled());
        QCOMPARE(run.dialogs.texts(), QStringList{expected::kPortClosed});
        const QString polls = textOf(w(), "lblCounter");
        // Several ticks must pass to show that they stay quiet.
        QTest::qWait(400);
        QVERIFY(w()->Timer2().enabled());
        QCOMPARE(run.dialogs.texts(), QStringList{expected::kPortClosed});
        QCOMPARE(textOf(w(), "lblCounter"), polls);
        QCOMPARE(events.count(), 1);
        QCOMPARE(w()->lamp(), LampColour::Red);
        QVERIFY(!w()->MSComm1().portOpen());
        click(w(), "cmdStopOnce");
    }
};

QTEST_MAIN(TestE2eRead)
#include "tst_e2e_read.moc"
