// Polling from the window: the checks, the counters, the guard, the bytes on the line, the
// reply in the boxes; the test plays the controller on a pseudo-terminal.
#include <QTest>

#include <algorithm>

#include "bytes.h"
#include "messages.h"
#include "protocol/frame.h"
#include "ptywindow.h"

using namespace qm560;

namespace {

// Replies of station 1 with the CRCs of pymodbus 3.0.0 (pymodbus.utilities.computeCRC), a
// stack written apart from this one.
// 25.00 degC, -1.99 %RH, relay 3, parameters incl. a negative one, mode 2, 38400.
const QByteArray kMixedReply = hexBytes("01 03 1A 09 C4 FF 38 00 03 0B B8 03 E8 00 64 FF 9B 1F 40 "
                                        "0F A0 00 C8 00 00 00 02 96 00 AE D1");
// Thirteen words of 2500, of 1234 and of 0.
const QByteArray kReply2500 = hexBytes("01 03 1A 09 C4 09 C4 09 C4 09 C4 09 C4 09 C4 09 C4 09 C4 "
                                       "09 C4 09 C4 09 C4 09 C4 09 C4 36 B9");
const QByteArray kReply1234 = hexBytes("01 03 1A 04 D2 04 D2 04 D2 04 D2 04 D2 04 D2 04 D2 04 D2 "
                                       "04 D2 04 D2 04 D2 04 D2 04 D2 B1 6B");
const QByteArray kReply0 = hexBytes("01 03 1A 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                                    "00 00 00 00 00 00 00 00 00 D3 C2");

} // namespace

class TestPoll : public QObject, PtyWindow {
    Q_OBJECT

private slots:
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

    void singlePollWritesTheNineBytesAndShowsTheReply()
    {
        click(w.get(), "comDoOnce");
        QCOMPARE(pty->read(9), hexBytes("01030000000D840F00"));
        QCOMPARE(w->ReplyLength(), 31);
        QCOMPARE(w->MSComm1().rThreshold(), 31);
        QCOMPARE(int(w->requestKind()), 1);
        QCOMPARE(w->lamp(), LampColour::Yellow);
        QCOMPARE(textOf(w.get(), "txtCommand"), QStringLiteral("01 03 00 00 00 0D 84 0F 00 "));
        QCOMPARE(w->SendText(), textOf(w.get(), "txtCommand"));
        QCOMPARE(textOf(w.get(), "lblCounter"), QStringLiteral("2"));

        const QByteArray reply = kMixedReply;
        QCOMPARE(reply.size(), 31);
        // In pieces, with pauses: nothing is shown before the last byte.
        pty->write(reply.left(10));
        QTest::qWait(30);
        pty->write(reply.mid(10, 10));
        QTest::qWait(30);
        QCOMPARE(textOf(w.get(), "txtValue(0)"), QStringLiteral("0"));
        QCOMPARE(w->lamp(), LampColour::Yellow);
        pty->write(reply.mid(20));
        QTRY_COMPARE(textOf(w.get(), "lblErrCounter"), QStringLiteral("2"));

        const QStringList expected{"25.00", "-1.99", "3",    "30.00", "10.00", "1.00", "-1.00",
                                   "80.00", "40.00", "2.00", "0.00",  "2",     "38400"};
        for (int k = 0; k < 13; ++k)
            QCOMPARE(textOf(w.get(), QStringLiteral("txtValue(%1)").arg(k)), expected[k]);
        QString text;
        for (char b : reply)
            text += QStringLiteral(" %1").arg(quint8(b), 2, 16, QLatin1Char('0')).toUpper();
        QCOMPARE(textOf(w.get(), "txtState"), text);
        QCOMPARE(w->RecvCount(), 2);
        QCOMPARE(w->lamp(), LampColour::Green);
        QVERIFY(dialogs.messages.isEmpty());
    }

    void pollBytesFollowTheBoxes_data()
    {
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("length");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("replyLength");
        auto row = [](const char *name, const char *s, const char *f, const char *st,
                      const char *l, const char *sent, int replyLength) {
            QTest::newRow(name) << QString::fromLatin1(s) << QString::fromLatin1(f)
                                << QString::fromLatin1(st) << QString::fromLatin1(l)
                                << hexBytes(sent) << replyLength;
        };
        // The frames' CRCs by pymodbus 3.0.0's computeCRC; 84 0F, 84 3C and 84 0A are also
        // those of the tool's protocol description and of the simulator's golden frames.
        row("station 2.9 is 2", "2.9", "3", "0", "13", "02 03 00 00 00 0D 84 3C 00", 31);
        row("station 255.9 is 255", "255.9", "3", "0", "13", "FF 03 00 00 00 0D 91 D1 00", 31);
        row("function 3.5 rounds to 4", "1", "3.5", "0", "13", "01 04 00 00 00 0D 31 CF 00", 31);
        row("function 2.5 rounds to 2", "1", "2.5", "0", "13", "01 02 00 00 00 0D B9 CF 00", 31);
        row("function 4.5 rounds to 4", "1", "4.5", "0", "13", "01 04 00 00 00 0D 31 CF 00", 31);
        row("start 0.9 is 0", "1", "3", "0.9", "13", "01 03 00 00 00 0D 84 0F 00", 31);
        row("start 255.9 is 255", "1", "3", "255.9", "13", "01 03 00 FF 00 0D B4 3F 00", 31);
        row("length 13.9 is 13", "1", "3", "0", "13.9", "01 03 00 00 00 0D 84 0F 00", 31);
        row("length 1", "1", "3", "0", "1", "01 03 00 00 00 01 84 0A 00", 7);
        row("blanks around", " 1 ", " 3", "0 ", " 2 ", "01 03 00 00 00 02 C4 0B 00", 9);
    }
    void pollBytesFollowTheBoxes()
    {
        QFETCH(QString, station);
        QFETCH(QString, function);
        QFETCH(QString, start);
        QFETCH(QString, length);
        QFETCH(QByteArray, sent);
        QFETCH(int, replyLength);
        typeInto(w.get(), "txtStationID", station);
        typeInto(w.get(), "txtFunID", function);
        typeInto(w.get(), "txtStartID", start);
        typeInto(w.get(), "txtDataLength", length);
        click(w.get(), "comDoOnce");
        QCOMPARE(pty->read(9).toHex(' '), sent.toHex(' '));
        QCOMPARE(w->ReplyLength(), replyLength);
        QCOMPARE(w->MSComm1().rThreshold(), replyLength);
        QVERIFY(dialogs.messages.isEmpty());
    }

    // The first check that fails shows its message and nothing changes but SendText.
    void checksAndTheirMessagesInOrder_data()
    {
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("message");
        auto row = [](const char *name, const char *s, const char *f, const char *st,
                      const char *l, const char *message) {
            QTest::newRow(name) << QString::fromUtf8(s) << QString::fromUtf8(f)
                                << QString::fromUtf8(st) << QString::fromUtf8(l)
                                << QString::fromUtf8(message);
        };
        row("station letters first", "x", "y", "z", "w", "你输入的设备地址格式有误!");
        row("empty station", "", "3", "0", "13", "你输入的设备地址格式有误!");
        row("function before length", "1", "y", "z", "w", "你输入的功能码格式有误!");
        row("length before start", "1", "3", "z", "w", "你输入的数据长度格式有误!");
        row("start", "1", "3", "z", "13", "你输入的起始地址格式有误!");
        row("length 14", "1", "3", "0", "14", "你输入的数据长度格式有误,正确的值应该为1-13!");
        row("length 0", "1", "3", "0", "0", "你输入的数据长度格式有误,正确的值应该为1-13!");
        row("length -2", "1", "3", "0", "-2", "你输入的数据长度格式有误,正确的值应该为1-13!");
        row("length 0.5", "1", "3", "0", "0.5", "你输入的数据长度格式有误,正确的值应该为1-13!");
        row("length range before bytes", "256", "3", "0", "14",
            "你输入的数据长度格式有误,正确的值应该为1-13!");
        row("station 256", "256", "300", "300", "13",
            "你输入的设备地址格式有误,正确的值应该为0-255!");
        row("station -1", "-0.5", "3", "0", "13", "你输入的设备地址格式有误,正确的值应该为0-255!");
        row("function 255.5", "1", "255.5", "300", "13",
            "你输入的功能码格式有误,正确的值应该为0-255!");
        row("start 256", "1", "3", "256", "13", "你输入的起始地址格式有误,正确的值应该为0-255!");
        row("start 1e9", "1", "3", "1e9", "13", "你输入的起始地址格式有误,正确的值应该为0-255!");
    }
    void checksAndTheirMessagesInOrder()
    {
        QFETCH(QString, station);
        QFETCH(QString, function);
        QFETCH(QString, start);
        QFETCH(QString, length);
        QFETCH(QString, message);
        click(w.get(), "cmdReadAdd"); // something in the boxes and the state to keep
        pty->readAll(20);
        const QString command = textOf(w.get(), "txtCommand");
        control<qm560::MultiLineTextBox>(w.get(), "txtState")->setText(QStringLiteral(" 01"));
        typeInto(w.get(), "txtStationID", station);
        typeInto(w.get(), "txtFunID", function);
        typeInto(w.get(), "txtStartID", start);
        typeInto(w.get(), "txtDataLength", length);
        click(w.get(), "comDoOnce");
        QCOMPARE(dialogs.texts(), QStringList{message});
        QCOMPARE(dialogs.messages[0].caption, w->windowTitle());
        QVERIFY(!dialogs.messages[0].warningIcon);
        QCOMPARE(textOf(w.get(), "lblCounter"), QStringLiteral("1"));
        QCOMPARE(textOf(w.get(), "lblErrCounter"), QStringLiteral("1"));
        QCOMPARE(textOf(w.get(), "txtState"), QStringLiteral(" 01"));
        QCOMPARE(textOf(w.get(), "txtCommand"), command);
        QCOMPARE(w->SendText(), QString());
        QCOMPARE(int(w->requestKind()), 6);
        QCOMPARE(w->MSComm1().rThreshold(), 6);
        QVERIFY(w->PollEnabled());
        QCOMPARE(pty->readAll(), QByteArray());
    }

    // The guard holds back a tick's poll; the operator's click on "单次" always polls.
    void guardHoldsBackTicksWhileMoreEventsThanPolls_data()
    {
        QTest::addColumn<bool>("tick");
        QTest::addColumn<QString>("received");
        QTest::addColumn<QString>("polls");
        QTest::addColumn<bool>("sent");
        QTest::newRow("tick, 5 events, 3 polls: held") << true << "5" << "3" << false;
        QTest::newRow("tick, 4 events, 3 polls: equal after counting") << true << "4" << "3" << true;
        QTest::newRow("tick, 1 event, 1 poll") << true << "1" << "1" << true;
        QTest::newRow("click, 5 events, 3 polls: sent") << false << "5" << "3" << true;
        QTest::newRow("click, 1 event, 1 poll") << false << "1" << "1" << true;
    }
    void guardHoldsBackTicksWhileMoreEventsThanPolls()
    {
        QFETCH(bool, tick);
        QFETCH(QString, received);
        QFETCH(QString, polls);
        QFETCH(bool, sent);
        control<qm560::MultiLineTextBox>(w.get(), "txtState")->setText(QStringLiteral(" 01"));
        setCaption(w.get(), "lblErrCounter", received);
        setCaption(w.get(), "lblCounter", polls);
        if (tick)
            w->Timer2_Timer();
        else
            click(w.get(), "comDoOnce");
        QCOMPARE(textOf(w.get(), "lblCounter"), QString::number(polls.toInt() + 1));
        QCOMPARE(textOf(w.get(), "txtState"), QString());
        QCOMPARE(pty->readAll().size(), sent ? 9 : 0);
        QCOMPARE(int(w->requestKind()), sent ? 1 : 0);
        QVERIFY(dialogs.messages.isEmpty());
    }

    // A poll's reply is taken only when it is whole and sound; anything else is counted and
    // shown, changes no box and leaves the lamp yellow.
    void onlyASoundReplyFillsTheBoxes_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<bool>("taken");
        const QByteArray good = kReply2500;
        QByteArray dataFlipped = good;
        dataFlipped[5] = char(dataFlipped[5] ^ 0x01);
        QByteArray crcFlipped = good;
        crcFlipped[29] = char(crcFlipped[29] ^ 0x80);
        // Sound frames that are not the reply (CRCs by pymodbus, as above): a byte count of 24
        // with 26 bytes of data, function 04 in place of 03.
        const QByteArray byteCountWrong = hexBytes("01 03 18 09 C4 09 C4 09 C4 09 C4 09 C4 09 C4 "
                                                   "09 C4 09 C4 09 C4 09 C4 09 C4 09 C4 09 C4 C9 FC");
        const QByteArray wrongFunction = hexBytes("01 04 1A 09 C4 09 C4 09 C4 09 C4 09 C4 09 C4 "
                                                  "09 C4 09 C4 09 C4 09 C4 09 C4 09 C4 09 C4 3A F9");
        // An exception reply, then bytes up to the threshold: five sound bytes are not a reply.
        const QByteArray exception = hexBytes("01 83 02 C0 F1") + QByteArray(26, '\0');
        QTest::newRow("good reply") << good << true;
        QTest::newRow("a data byte flipped") << dataFlipped << false;
        QTest::newRow("a CRC byte flipped") << crcFlipped << false;
        QTest::newRow("a wrong function code") << wrongFunction << false;
        QTest::newRow("an exception reply and padding") << exception << false;
        QTest::newRow("byte 2 wrong") << byteCountWrong << false;
        QTest::newRow("the reply and stray bytes: taken") << good + hexBytes("55 AA 01") << true;
    }
    void onlyASoundReplyFillsTheBoxes()
    {
        QFETCH(QByteArray, block);
        QFETCH(bool, taken);
        click(w.get(), "comDoOnce");
        QCOMPARE(pty->read(9), hexBytes("01030000000D840F00"));
        pty->write(block);
        QTRY_COMPARE(textOf(w.get(), "lblErrCounter"), QStringLiteral("2"));
        QTRY_COMPARE(textOf(w.get(), "txtState").size(), 3 * block.size());
        QCOMPARE(textOf(w.get(), "txtState"),
                 QString::fromLatin1(block.toHex(' ').toUpper().prepend(' ')));
        QCOMPARE(textOf(w.get(), "txtValue(0)"), taken ? QStringLiteral("25.00") : QStringLiteral("0"));
        QCOMPARE(textOf(w.get(), "txtValue(12)"), taken ? QStringLiteral("2500") : QStringLiteral("0"));
        QCOMPARE(w->lamp(), taken ? LampColour::Green : LampColour::Yellow);
        QVERIFY(dialogs.messages.isEmpty());
    }

    // Writes whose replies count events past the polls: the click on "单次" still polls, a
    // tick under the same counts is held back.
    void aClickAfterWritesPolls()
    {
        for (const char *value : {"25", "26"}) {
            typeInto(w.get(), "txtValue(3)", QString::fromLatin1(value));
            click(w.get(), "cmdSet(0)");
            const QByteArray request = pty->read(8);
            QCOMPARE(request.size(), 8);
            pty->write(request); // the controller echoes a write
            QTRY_COMPARE(w->RecvCount(), value[1] == '5' ? 2 : 3);
        }
        QCOMPARE(textOf(w.get(), "lblCounter"), QStringLiteral("1"));

        click(w.get(), "comDoOnce"); // 3 events, 2 polls
        QCOMPARE(pty->read(9), hexBytes("01030000000D840F00"));
        pty->write(kReply1234);
        QTRY_COMPARE(textOf(w.get(), "txtValue(0)"), QStringLiteral("12.34"));
        QCOMPARE(w->lamp(), LampColour::Green);

        w->Timer2_Timer(); // 4 events, 3 polls: held back (once the line is quiet)
        QTRY_COMPARE(textOf(w.get(), "lblCounter"), QStringLiteral("3"));
        QCOMPARE(pty->readAll(), QByteArray());
        QVERIFY(dialogs.messages.isEmpty());
    }

    // A tick whose poll stops at a check shows the message once and stops the cycle.
    void aFailingTickStopsTheCycle_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::newRow("bad station") << "txtStationID" << "x";
        QTest::newRow("bad start") << "txtStartID" << "300";
        QTest::newRow("length 14") << "txtDataLength" << "14";
    }
    void aFailingTickStopsTheCycle()
    {
        QFETCH(QString, box);
        QFETCH(QString, text);
        typeInto(w.get(), "txtTimerSet", QStringLiteral("50"));
        click(w.get(), "cmdOneM");
        QVERIFY(w->Timer2().ticking());
        typeInto(w.get(), box, text);
        QTRY_COMPARE(dialogs.messages.size(), 1);
        QVERIFY(!w->Timer2().ticking());
        QTest::qWait(200); // four periods
        QCOMPARE(dialogs.messages.size(), 1);
        pty->readAll();
        QCOMPARE(pty->readAll(), QByteArray());
    }

    void closedPortIsReportedAndPollingStops()
    {
        click(w.get(), "cmdCom"); // green
        click(w.get(), "Command1");
        control<qm560::Lamp>(w.get(), "Picture2")->show(LampColour::Yellow); // any colour but red before the poll
        LampColour lampWhileOpen = LampColour::Green;
        dialogs.whileOpen = [&] { lampWhileOpen = w->lamp(); };
        control<QLabel>(w.get(), "lblCounter")->setText(QStringLiteral("7"));
        setCaption(w.get(), "lblErrCounter", QStringLiteral("7"));
        click(w.get(), "comDoOnce");
        QCOMPARE(dialogs.texts(), QStringList{expected::kPortClosed});
        QCOMPARE(lampWhileOpen, LampColour::Yellow); // red comes only after the box
        QCOMPARE(w->lamp(), LampColour::Red);
        QVERIFY(!w->PollEnabled());
        QCOMPARE(textOf(w.get(), "lblCounter"), QStringLiteral("8"));
        QCOMPARE(int(w->requestKind()), 0);
        QCOMPARE(textOf(w.get(), "txtCommand"), QString());
        // Ticks send nothing and show no message from now on.
        dialogs.clear();
        dialogs.whileOpen = nullptr;
        w->Timer2_Timer();
        w->Timer2_Timer();
        QVERIFY(dialogs.messages.isEmpty());
        QCOMPARE(textOf(w.get(), "lblCounter"), QStringLiteral("8"));
    }

    void cyclicStartChecksTheInterval_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("interval"); // 0: refused
        QTest::newRow("49.9 refused") << "49.9" << 0;
        QTest::newRow("50") << "50" << 50;
        QTest::newRow("1000") << "1000" << 1000;
        QTest::newRow("60000") << "60000" << 60000;
        QTest::newRow("60000.5 ties to even") << "60000.5" << 60000;
        QTest::newRow("60000.7 rounds up") << "60000.7" << 60001;
        QTest::newRow("60001 refused") << "60001" << 0;
        QTest::newRow("letters refused") << "fast" << 0;
    }
    void cyclicStartChecksTheInterval()
    {
        QFETCH(QString, text);
        QFETCH(int, interval);
        setCaption(w.get(), "lblCounter", QStringLiteral("9"));
        setCaption(w.get(), "lblErrCounter", QStringLiteral("9"));
        typeInto(w.get(), "txtTimerSet", text);
        click(w.get(), "cmdOneM");
        // The counters are reset before the interval is looked at.
        QCOMPARE(textOf(w.get(), "lblCounter"), QStringLiteral("1"));
        QCOMPARE(textOf(w.get(), "lblErrCounter"), QStringLiteral("1"));
        QCOMPARE(w->RecvCount(), 1);
        if (interval == 0) {
            QCOMPARE(dialogs.texts(),
                     QStringList{expected::kTimerFormat});
            QVERIFY(!w->Timer2().ticking());
        } else {
            QVERIFY(dialogs.messages.isEmpty());
            QCOMPARE(w->Timer2().interval(), interval);
            QVERIFY(w->Timer2().ticking());
        }
        // The click itself sends nothing. The first tick may come before the look on a slow
        // machine: the timer is stopped first.
        click(w.get(), "cmdStopOnce");
        QCOMPARE(pty->readAll(20), QByteArray());
    }

    void cyclicPollingKeepsTheCountersEqual()
    {
        typeInto(w.get(), "txtTimerSet", QString::number(kAnsweredCycleMs));
        click(w.get(), "cmdOneM");
        const QByteArray reply = kReply1234;
        QByteArray pending;
        QElapsedTimer clock;
        clock.start();
        int answered = 0;
        // Forty polls answered, however long a slow machine takes for them.
        while (answered < 40 && clock.elapsed() < 60000) {
            pending += pty->read(9, 200);
            while (pending.size() >= 9) {
                QCOMPARE(pending.left(9), hexBytes("01030000000D840F00"));
                pending.remove(0, 9);
                pty->write(reply);
                ++answered;
            }
        }
        click(w.get(), "cmdStopOnce");
        QTest::qWait(100);
        pending += pty->readAll(150);
        QVERIFY(answered >= 20);
        QVERIFY(pending.size() <= 9);
        QTRY_COMPARE(textOf(w.get(), "lblErrCounter"), textOf(w.get(), "lblCounter"));
        QCOMPARE(textOf(w.get(), "txtValue(12)"), QStringLiteral("1234"));
        QVERIFY(w->PollEnabled());
        QVERIFY(!w->Timer2().ticking());
        QCOMPARE(w->Timer2().interval(), kAnsweredCycleMs); // the stop keeps the interval
    }

    void tickRepairsTheDataLength()
    {
        typeInto(w.get(), "txtDataLength", QStringLiteral("abc"));
        w->Timer2_Timer();
        QCOMPARE(textOf(w.get(), "txtDataLength"), QStringLiteral("1"));
        QCOMPARE(pty->read(9), hexBytes("010300000001840A00"));
        QCOMPARE(w->ReplyLength(), 7);
    }

    // At 65535 the count runs on; past it the tick sets it back, and the receive count with
    // it, so the guard lets the next requests through.
    void pollCountWrapsWithTheReceiveCount()
    {
        setCaption(w.get(), "lblCounter", QStringLiteral("65535"));
        setCaption(w.get(), "lblErrCounter", QStringLiteral("65535"));
        w->Timer2_Timer();
        QCOMPARE(textOf(w.get(), "lblCounter"), QStringLiteral("65536"));
        QCOMPARE(pty->read(9).size(), 9);
        // A receive count above the poll count, as after an hour of polling with events
        // that were not replies.
        setCaption(w.get(), "lblErrCounter", QStringLiteral("70000"));
        w->Timer2_Timer(); // its poll goes out once the first one's reply is no longer due
        QTRY_COMPARE(textOf(w.get(), "lblCounter"), QStringLiteral("1"));
        QCOMPARE(textOf(w.get(), "lblErrCounter"), QStringLiteral("0"));
        QCOMPARE(w->RecvCount(), 0);
        QCOMPARE(pty->read(9).size(), 9); // not held back by the guard
        pty->write(kReply0);
        QTRY_COMPARE(textOf(w.get(), "lblErrCounter"), QStringLiteral("1"));
        w->Timer2_Timer();
        QTRY_COMPARE(textOf(w.get(), "lblCounter"), QStringLiteral("2"));
        QCOMPARE(pty->read(9).size(), 9);
    }

    void wrapWithPollingOffLeavesTheCountAtZero()
    {
        click(w.get(), "Command1");
        click(w.get(), "comDoOnce"); // finds the port closed: polling off
        QVERIFY(!w->PollEnabled());
        setCaption(w.get(), "lblCounter", QStringLiteral("65536"));
        w->Timer2_Timer();
        QCOMPARE(textOf(w.get(), "lblCounter"), QStringLiteral("0"));
    }

    // A tick that falls due while a message box of the poll is open is dropped.
    void ticksWhileAPollMessageIsOpenAreDropped()
    {
        typeInto(w.get(), "txtFunID", QStringLiteral("x"));
        typeInto(w.get(), "txtTimerSet", QStringLiteral("50"));
        click(w.get(), "cmdOneM");
        // How many boxes are open at once: a tick that got through while one is open would
        // open a second inside it.
        int open = 0;
        int mostOpen = 0;
        dialogs.whileOpen = [&] {
            mostOpen = std::max(mostOpen, ++open);
            QTest::qWait(300); // the box stays open over several intervals
            --open;
        };
        QTRY_VERIFY(dialogs.messages.size() >= 1);
        click(w.get(), "cmdStopOnce");
        QCOMPARE(mostOpen, 1);
        QVERIFY(dialogs.messages.size() <= 2); // one box, maybe one more after it closed
        QCOMPARE(pty->readAll(), QByteArray());
    }
};

QTEST_MAIN(TestPoll)
#include "tst_poll.moc"
