// Polling from the window against the simulator: single and cyclic polls fill the boxes, a
// lossy, slow or corrupting line, and the simulator going away while the port is open.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <vector>

#include "messages.h"
#include "serial/mscomm.h"
#include "sim/line.h"
#include "sim/options.h"
#include "simwindow.h"

using namespace qm560;
using e2e::boxes;
using e2e::kStartBoxes;
using e2e::numberOf;
using e2e::startBoxesWith;

class TestE2eRead : public QObject {
    Q_OBJECT

    e2e::SimWindow run;

    frmMain *w() const { return run.window(); }

    // Cyclic polling, with room for every reply, until the window has made at least `polls`
    // polls.
    void pollCyclically(int polls)
    {
        typeInto(w(), "txtTimerSet", QString::number(kAnsweredCycleMs));
        click(w(), "cmdOneM");
        QTRY_VERIFY_WITH_TIMEOUT(numberOf(w(), "lblCounter") > polls, 60000);
        click(w(), "cmdStopOnce");
    }

    // The simulator with these arguments, given as they are to qm560-sim, serving on `link`.
    static std::unique_ptr<SimProcess> simOn(const QString &link, const QStringList &args)
    {
        auto sim = std::make_unique<SimProcess>(e2e::kSteadySim +
                                                QStringList{QStringLiteral("--link"), link} + args);
        if (const QString failure = sim->start(); !failure.isEmpty())
            qWarning("%s", qPrintable(failure));
        return sim;
    }

    // The reply a simulator started with `args` sends first, to the window's default poll:
    // its line shaper, with the same seed, shapes the controller's answer.
    static sim::Bytes firstReplyOf(const QStringList &args, sim::Controller &model)
    {
        std::vector<std::string> texts;
        for (const QString &a : args)
            texts.push_back(a.toStdString());
        const std::vector<std::string_view> views(texts.begin(), texts.end());
        const sim::ParsedOptions parsed = sim::parseOptions(views);
        if (!parsed.error.empty() || !parsed.options.seed)
            qFatal("no seeded simulator arguments: %s", parsed.error.c_str());
        sim::LineShaper shaper(parsed.options.line(*parsed.options.seed));
        sim::Bytes sent;
        for (const sim::Piece &piece : shaper.shape(e2e::pollAnswer(model, 1)))
            sent.insert(sent.end(), piece.bytes.begin(), piece.bytes.end());
        return sent;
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
        run.startSim(simArgs);
        sim::Controller model(e2e::controllerAt(1, temperature, humidity));
        const sim::Bytes reply = e2e::pollAnswer(model, 1);
        QCOMPARE(reply.size(), std::size_t(31));

        click(w(), "comDoOnce");
        QTRY_COMPARE(textOf(w(), "lblErrCounter"), QStringLiteral("2"));

        QCOMPARE(textOf(w(), "txtState"), e2e::receivedText(reply));
        QCOMPARE(boxes(w()),
                 startBoxesWith({{0, shownTemperature}, {1, shownHumidity}, {2, shownRelays}}));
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
        run.startSim(QStringList{"--log"} + simArgs);
        sim::Controller model(e2e::controllerAt(1));

        pollCyclically(40);
        // The last reply may still be on its way when the timer stops.
        QTRY_COMPARE_WITH_TIMEOUT(textOf(w(), "lblErrCounter"), textOf(w(), "lblCounter"), 15000);

        const int polls = numberOf(w(), "lblCounter") - 1; // the cyclic start sets it to 1
        QVERIFY2(polls > 30, qPrintable(QString::number(polls)));
        QCOMPARE(w()->RecvCount(), polls + 1);
        // Every poll reached the simulator as one request of its own.
        QTRY_COMPARE(run.logged(QStringLiteral("RX 01 03 00 00 00 0D 84 0F")), polls);
        QCOMPARE(run.logged(QStringLiteral("TX ")), polls);
        QCOMPARE(boxes(w()), kStartBoxes);
        QCOMPARE(textOf(w(), "txtState"), e2e::receivedText(e2e::pollAnswer(model, 1)));
        QCOMPARE(w()->lamp(), LampColour::Green);
        QVERIFY(run.dialogs.messages.isEmpty());
    }

    void requestsLeftUnansweredLeaveTheReceiveCountBehind()
    {
        run.startSim({"--log", "--drop", "30", "--seed", "7"});
        sim::Controller model(e2e::controllerAt(1));

        pollCyclically(40);
        const int polls = numberOf(w(), "lblCounter") - 1;
        // The guard never held a poll back: the receive count never passed the poll count.
        QTRY_COMPARE(run.logged(QStringLiteral("RX 01 03 00 00 00 0D 84 0F")), polls);
        // The simulator logs what became of a request after the request: wait for the last
        // one's "TX" or "-- reply left out" before counting the replies left out.
        QTRY_COMPARE_WITH_TIMEOUT(run.logged(QStringLiteral("TX ")) +
                                      run.logged(QStringLiteral("-- reply left out")),
                                  polls, 15000);
        const int leftOut = run.logged(QStringLiteral("-- reply left out"));
        QVERIFY2(leftOut > 0, "the simulator answered every request");
        QVERIFY2(leftOut < polls, "the simulator answered no request");
        QTRY_COMPARE(w()->RecvCount() - 1, polls - leftOut);
        QVERIFY(numberOf(w(), "lblErrCounter") < numberOf(w(), "lblCounter"));
        QCOMPARE(boxes(w()), kStartBoxes);
        QVERIFY(run.dialogs.messages.isEmpty());
    }

    // A reply with a wrong CRC is shown as received and decodes nothing: the boxes keep the
    // last good values and the lamp stays as the request set it. With the corruption gone the
    // next poll shows the values. Each simulator run serves on one link, the window's COM1;
    // the operator closes the port, and opens it again on the next run.
    void aCorruptedReplyLeavesTheBoxesAndTheNextSoundOneFillsThem()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString link = dir.filePath(QStringLiteral("com1"));
        const QStringList earlier{"--temperature", "23.45", "--humidity", "55"};
        const QStringList later{"--temperature", "31.5", "--humidity", "40", "--seed", "11"};
        const QStringList corrupting = later + QStringList{"--corrupt", "100"};
        sim::Controller earlierModel(e2e::controllerAt(1, 2345, 5500));
        sim::Controller laterModel(e2e::controllerAt(1, 3150, 4000));
        // Heating mode: 40.00 %RH is not below the lower limit, relay 2 stays open.
        const QStringList laterBoxes = startBoxesWith({{0, "31.50"}, {1, "40.00"}});

        auto simulator = simOn(link, earlier);
        QVERIFY(!simulator->path().isEmpty());
        RecordingDialogs dialogs;
        frmMain window(PortMap::fixed({{1, link}}), dialogs);
        QVERIFY(window.MSComm1().portOpen());
        click(&window, "comDoOnce");
        QTRY_COMPARE(window.RecvCount(), 2);
        QCOMPARE(boxes(&window), kStartBoxes);
        QCOMPARE(window.lamp(), LampColour::Green);

        // The same controller at other values, every reply's CRC broken.
        click(&window, "Command1");
        QVERIFY(simulator->stop());
        simulator = simOn(link, corrupting);
        QVERIFY(!simulator->path().isEmpty());
        click(&window, "cmdCom");
        QVERIFY(window.MSComm1().portOpen());
        const sim::Bytes corrupted = firstReplyOf(corrupting, laterModel);
        const sim::Bytes sound = e2e::pollAnswer(laterModel, 1);
        QCOMPARE(corrupted.size(), sound.size());
        QVERIFY(corrupted != sound);
        QVERIFY(std::equal(sound.begin(), sound.end() - 2, corrupted.begin()));
        click(&window, "comDoOnce");
        QTRY_COMPARE(window.RecvCount(), 3);
        QCOMPARE(textOf(&window, "txtState"), e2e::receivedText(corrupted));
        QCOMPARE(boxes(&window), kStartBoxes);
        QCOMPARE(window.lamp(), LampColour::Yellow);

        // The corruption off: the next poll shows the new values.
        click(&window, "Command1");
        QVERIFY(simulator->stop());
        simulator = simOn(link, later);
        QVERIFY(!simulator->path().isEmpty());
        click(&window, "cmdCom");
        QVERIFY(window.MSComm1().portOpen());
        QCOMPARE(firstReplyOf(later, laterModel), sound);
        click(&window, "comDoOnce");
        QTRY_COMPARE(window.RecvCount(), 4);
        QCOMPARE(textOf(&window, "txtState"), e2e::receivedText(sound));
        QCOMPARE(boxes(&window), laterBoxes);
        QCOMPARE(window.lamp(), LampColour::Green);
        QVERIFY(dialogs.messages.isEmpty());
        click(&window, "Command1"); // the port closed before the simulator goes
    }

    void unpluggingClosesThePortAndTheNextPollSaysSo()
    {
        run.startSim({});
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
        run.startSim({});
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
