// Parameter writes and the station address from the window, on a pseudo-terminal.
#include <QTest>

#include "ptywindow.h"
#include "serial/mscomm.h"

using namespace qm560;

// Each test runs between openWindow in init and closeWindow in cleanup. It uses the w, pty,
// dialogs, click and typeInto that PtyWindow provides.
class TestWrite : public QObject, PtyWindow {
    Q_OBJECT

    // Everything a refused click must leave as it was.
    struct Snapshot {
        // kind holds requestKind cast to int, so QCOMPARE prints a number when it fails.
        int kind;
        QString sendText, command, state, station;
        LampColour lamp;
        // threshold is the port's receive threshold. A request changes it, from 1 at start-up to 6
        // after a write.
        int threshold;
    };
    // The values are read through the window's accessors and text boxes, the same way the tests
    // read them elsewhere.
    Snapshot snapshot()
    {
        return {int(w->requestKind()),         w->SendText(),
                textOf(w.get(), "txtCommand"), textOf(w.get(), "txtState"),
                textOf(w.get(), "txtStationID"), w->lamp(),
                w->MSComm1().rThreshold()};
    }
    void expectUnchanged(const Snapshot &before)
    {
        const Snapshot now = snapshot();
        QCOMPARE(now.kind, before.kind);
        QCOMPARE(now.sendText, before.sendText);
        QCOMPARE(now.command, before.command);
        QCOMPARE(now.state, before.state);
        QCOMPARE(now.station, before.station);
        QCOMPARE(now.lamp, before.lamp);
        QCOMPARE(now.threshold, before.threshold);
        // A refused click must also send nothing. readAll() takes whatever bytes already reached
        // the pseudo-terminal.
        QCOMPARE(pty->readAll(), QByteArray());
    }
    // A poll so that kind, texts and lamp hold something a refused click could spoil.
    void pollFirst()
    {
        // comDoOnce sends one poll of nine bytes. Reading them all here keeps them out of the
        // later checks.
        click(w.get(), "comDoOnce");
        QCOMPARE(pty->read(9).size(), 9);
        // txtState is given text because an accepted write clears it, as the write test expects. A
        // refused click that cleared it would fail expectUnchanged.
        control<qm560::MultiLineTextBox>(w.get(), "txtState")->setText(QStringLiteral(" 01 02"));
    }

private slots:
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

    void parameterWriteSendsTheFrame_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("station");
        QTest::addColumn<QByteArray>("frame");
        auto row = [](const char *name, int button, const char *value, const char *station,
                      const char *frame) {
            QTest::newRow(name) << button << QString::fromLatin1(value)
                                << QString::fromLatin1(station) << hexBytes(frame);
        };
        // The rows show the frame's layout. Byte 0 is the station, byte 1 is 06, bytes 2–3 are
        // 0x0A03 plus the row, and bytes 4–5 are the value; for example, row 9 gives 0A0C and 9600
        // gives 2580.
        row("25 on row 0 to station 2", 0, "25", "2", "02060A0309C47DE2");
        row("-1 on row 6", 6, "-1", "2", "02060A09FF9B5A78");
        row("9600 on row 9", 9, "9600", "2", "02060A0C25805112");
        // Station 2.5 yields the same byte 02 as station 2.
        row("station 2.5 rounds to 2", 0, "25", "2.5", "02060A0309C47DE2");
        // A row may list only the leading bytes. The check compares that many bytes, and the size
        // check still requires eight.
        row("-10 on row 2 has no range test", 2, "-10", "1", "01060A05FC17");
        row("control mode 2", 8, "2", "1", "01060A0B0002");
    }
    void parameterWriteSendsTheFrame()
    {
        QFETCH(int, button);
        QFETCH(QString, value);
        QFETCH(QString, station);
        QFETCH(QByteArray, frame);
        pollFirst();
        // cmdSet(n) reads txtValue(n + 3). cmdSet(0) uses txtValue(3), and cmdSet(9) uses
        // txtValue(12).
        typeInto(w.get(), QStringLiteral("txtValue(%1)").arg(button + 3), value);
        typeInto(w.get(), "txtStationID", station);
        click(w.get(), QStringLiteral("cmdSet(%1)").arg(button));
        const QByteArray sent = pty->read(8);
        QCOMPARE(sent.left(frame.size()), frame);
        QCOMPARE(sent.size(), 8);
        // readAll is given 30 here, unlike the bare readAll in expectUnchanged.
        QCOMPARE(pty->readAll(30), QByteArray()); // eight bytes, no trailing byte
        // The expected text turns each byte into two upper-case hex digits and a space, so 0x0A
        // becomes "0A ". Both txtCommand and SendText must match it.
        QString hex;
        for (char b : sent)
            hex += QStringLiteral("%1 ").arg(quint8(b), 2, 16, QLatin1Char('0')).toUpper();
        QCOMPARE(textOf(w.get(), "txtCommand"), hex);
        QCOMPARE(w->SendText(), hex);
        // An accepted write sets kind 6 and threshold 6, clears the received text and lights the
        // lamp green.
        QCOMPARE(int(w->requestKind()), 6);
        QCOMPARE(w->MSComm1().rThreshold(), 6);
        QCOMPARE(textOf(w.get(), "txtState"), QString());
        QCOMPARE(w->lamp(), LampColour::Green);
        QVERIFY(dialogs.messages.isEmpty());
    }

    void refusedWritesChangeNothing_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("message");
        auto row = [](const char *name, int button, const char *value, const char *station,
                      const char *message) {
            QTest::newRow(name) << button << QString::fromUtf8(value) << QString::fromUtf8(station)
                                << QString::fromUtf8(message);
        };
        // The rows show the order of the checks. Non-numeric input comes first, before a bad
        // station; then the row's own range; then the writable range; and the station last, as
        // "range before station" shows.
        row("letters", 0, "abc", "1", "你输入的值有误，请输入0-9的数据，不能含字母！");
        row("empty", 3, "", "1", "你输入的值有误，请输入0-9的数据，不能含字母！");
        row("letters before a bad station", 0, "abc", "x",
            "你输入的值有误，请输入0-9的数据，不能含字母！");
        // Row 6 accepts -10 to 10, and row 9 only the listed rates. Rows 0 and 1 accept -327.66 to
        // 327.68, so -327.67 is refused. Row 8 accepts 0 to 65535.
        row("row 6 at 10.01", 6, "10.01", "1", "你输入的值有误，正确的值范围为-10到10!");
        row("row 6 at 1e39", 6, "1e39", "1", "你输入的值有误，正确的值范围为-10到10!");
        row("row 9 at 9601", 9, "9601", "1",
            "你输入的值有误，正确的值范围为2400,4800,9600,19200或38400!");
        row("row 9 at 1200", 9, "1200", "1",
            "你输入的值有误，正确的值范围为2400,4800,9600,19200或38400!");
        row("row 0 at 327.69", 0, "327.69", "1",
            "你输入的值超出可写入的范围，正确的值范围为-327.66到327.68!");
        row("row 1 at -327.67", 1, "-327.67", "1",
            "你输入的值超出可写入的范围，正确的值范围为-327.66到327.68!");
        row("row 0 at -700", 0, "-700", "1",
            "你输入的值超出可写入的范围，正确的值范围为-327.66到327.68!");
        row("row 8 at 70000", 8, "70000", "1", "你输入的值超出可写入的范围，正确的值范围为0到65535!");
        row("row 8 at -0.2", 8, "-0.2", "1", "你输入的值超出可写入的范围，正确的值范围为0到65535!");
        row("range before station", 8, "1e39", "x",
            "你输入的值超出可写入的范围，正确的值范围为0到65535!");
        row("station letters", 0, "25", "x", "你输入的设备地址格式有误!");
        row("station 255.5", 0, "25", "255.5", "你输入的设备地址格式有误,正确的值应该为0-255!");
        row("station -1", 0, "25", "-1", "你输入的设备地址格式有误,正确的值应该为0-255!");
    }
    void refusedWritesChangeNothing()
    {
        QFETCH(int, button);
        QFETCH(QString, value);
        QFETCH(QString, station);
        QFETCH(QString, message);
        pollFirst();
        typeInto(w.get(), "txtStationID", station);
        typeInto(w.get(), QStringLiteral("txtValue(%1)").arg(button + 3), value);
        const Snapshot before = snapshot();
        click(w.get(), QStringLiteral("cmdSet(%1)").arg(button));
        // Exactly one message must appear, with the window title as its caption and no warning
        // icon.
        QCOMPARE(dialogs.texts(), QStringList{message});
        QCOMPARE(dialogs.messages[0].caption, w->windowTitle());
        QVERIFY(!dialogs.messages[0].warningIcon);
        expectUnchanged(before);
    }

    // No poll comes first here. Only the clicked row's box is read, so letters in txtValue(2) and
    // txtValue(4) cause no message.
    void onlyTheClickedRowsBoxCounts()
    {
        typeInto(w.get(), "txtValue(2)", QStringLiteral("letters"));
        typeInto(w.get(), "txtValue(4)", QStringLiteral("more letters"));
        typeInto(w.get(), "txtValue(3)", QStringLiteral("25"));
        click(w.get(), "cmdSet(0)");
        QVERIFY(dialogs.messages.isEmpty());
        // 25 in row 0 is sent as 09C4, which is 2500.
        QCOMPARE(pty->read(8).left(6), hexBytes("01060A0309C4"));
    }

    void writeOnAClosedPortShowsTheRequestAndTheRedLamp()
    {
        pollFirst();
        // Command1 closes the port before the write.
        click(w.get(), "Command1");
        // The lamp is forced green so the test can prove that the write turns it red.
        control<qm560::Lamp>(w.get(), "Picture2")->show(LampColour::Green);
        typeInto(w.get(), "txtValue(3)", QStringLiteral("25"));
        typeInto(w.get(), "txtStationID", QStringLiteral("2"));
        click(w.get(), "cmdSet(0)");
        QVERIFY(dialogs.messages.isEmpty());
        // Even on a closed port the frame is built and shown, and the kind is set. txtState is
        // cleared and nothing reaches the pseudo-terminal.
        QCOMPARE(textOf(w.get(), "txtCommand"), QStringLiteral("02 06 0A 03 09 C4 7D E2 "));
        QCOMPARE(textOf(w.get(), "txtState"), QString());
        QCOMPARE(int(w->requestKind()), 6);
        QCOMPARE(w->lamp(), LampColour::Red);
        QCOMPARE(pty->readAll(), QByteArray());
    }

    void addressReadIsAlwaysTheSameFrame()
    {
        // Neither station 7 nor letters in txtSetID(0) change the frame: the address read always
        // begins with FA.
        typeInto(w.get(), "txtStationID", QStringLiteral("7"));
        typeInto(w.get(), "txtSetID(0)", QStringLiteral("letters"));
        click(w.get(), "cmdReadAdd");
        QCOMPARE(pty->read(8), hexBytes("FA0300000001 9181"));
        QCOMPARE(textOf(w.get(), "txtCommand"), QStringLiteral("FA 03 00 00 00 01 91 81 "));
        QCOMPARE(int(w->requestKind()), 6);
        QCOMPARE(w->MSComm1().rThreshold(), 6);
        QCOMPARE(w->lamp(), LampColour::Green);
        // The controller answers from its own address: byte 0 fills both address boxes.
        pty->write(hexBytes("0C03020001"));
        pty->write(hexBytes("4444"));
        // Byte 0 of the reply, 0x0C, is 12.
        QTRY_COMPARE(textOf(w.get(), "txtSetID(0)"), QStringLiteral("12"));
        QCOMPARE(textOf(w.get(), "txtStationID"), QStringLiteral("12"));
        QCOMPARE(textOf(w.get(), "txtState"), QStringLiteral(" 0C 03 02 00 01 44 44"));
    }

    // Noise after an address read's reply is shown and counted and sets no address.
    void noiseAfterTheAddressReplySetsNoAddress()
    {
        click(w.get(), "cmdReadAdd");
        QCOMPARE(pty->read(8).size(), 8);
        // This reply sets both address boxes to 12 before the noise is sent.
        pty->write(hexBytes("0C03020001 4444"));
        QTRY_COMPARE(textOf(w.get(), "txtStationID"), QStringLiteral("12"));
        // Each noise frame must raise RecvCount by exactly one and appear in txtState as it is,
        // while both address boxes stay at 12.
        for (const char *noise : {"C5 00 00 00 00 00", "4E 11 22 33 44 55 66"}) {
            const qint32 before = w->RecvCount();
            pty->write(hexBytes(noise));
            QTRY_COMPARE(w->RecvCount(), before + 1);
            // The expected text is the bytes as spaced upper-case hex with a leading space, so "C5
            // 00" becomes " C5 00".
            QCOMPARE(textOf(w.get(), "txtState"),
                     QString::fromLatin1(hexBytes(noise).toHex(' ').toUpper().prepend(' ')));
            QCOMPARE(textOf(w.get(), "txtSetID(0)"), QStringLiteral("12"));
            QCOMPARE(textOf(w.get(), "txtStationID"), QStringLiteral("12"));
        }
        click(w.get(), "comDoOnce"); // and the next poll goes to the station of the reply
        // Byte 0 of a poll is the station, which is now 0x0C.
        QCOMPARE(pty->read(9).left(1), hexBytes("0C"));
    }

    // A paste longer than a box takes is refused whole: the box never holds a cut text.
    void aLongPasteIsNotCut()
    {
        // The box may either refuse the paste and keep "1" or take it whole; it must never hold a
        // cut version.
        auto *box = control<QLineEdit>(w.get(), "txtValue(3)");
        typeInto(w.get(), "txtValue(3)", QStringLiteral("1"));
        const QString pasted = QString(40000, QLatin1Char('0')) + QStringLiteral("25");
        box->selectAll();
        box->insert(pasted); // what a paste does
        QVERIFY(box->text() == QStringLiteral("1") || box->text() == pasted);
        click(w.get(), "cmdSet(0)");
        const QByteArray frame = pty->read(8);
        // Bytes 4–5 hold the value. The pasted 25, after its leading zeros, becomes 09C4 (2500),
        // while the kept "1" becomes 0064 (100).
        QCOMPARE(frame.mid(4, 2), box->text() == pasted ? hexBytes("09C4") : hexBytes("0064"));
    }

    void addressChangeSendsTheFrame_data()
    {
        QTest::addColumn<QString>("present");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("frame");
        // Byte 0 is the present address and byte 1 is 06. Bytes 2–3 are 0B00, and bytes 4–5 are
        // the new address, so 5 becomes 0005.
        QTest::newRow("1 to 5") << "1" << "5" << hexBytes("01060B0000054BED");
        // Only the integer parts 1 and 5 are used.
        QTest::newRow("1.9 to 5.7: integer parts") << "1.9" << "5.7" << hexBytes("01060B0000054BED");
        // 250 is sent as FA in byte 5.
        QTest::newRow("to 250") << "1" << "250" << hexBytes("01060B0000FA");
        // A present address of 255 becomes FF in byte 0.
        QTest::newRow("from 255") << "255" << "3" << hexBytes("FF060B000003");
    }
    void addressChangeSendsTheFrame()
    {
        QFETCH(QString, present);
        QFETCH(QString, target);
        QFETCH(QByteArray, frame);
        typeInto(w.get(), "txtSetID(0)", present);
        typeInto(w.get(), "txtSetID(1)", target);
        click(w.get(), "cmdChangeID");
        QVERIFY(dialogs.messages.isEmpty());
        QCOMPARE(pty->read(8).left(frame.size()), frame);
        // An address change sets kind 5 and expects a reply of 6 bytes, with the threshold set to
        // match.
        QCOMPARE(int(w->requestKind()), 5);
        QCOMPARE(w->ReplyLength(), 6);
        QCOMPARE(w->MSComm1().rThreshold(), 6);
        QCOMPARE(w->lamp(), LampColour::Green);
        // The change request alone leaves the station box at its default; only the reply updates
        // it.
        QCOMPARE(textOf(w.get(), "txtStationID"), QStringLiteral("1")); // only a reply moves it
    }

    void refusedAddressChangesChangeNothing_data()
    {
        QTest::addColumn<QString>("present");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("message");
        auto row = [](const char *name, const char *p, const char *t, const char *message) {
            QTest::newRow(name) << QString::fromUtf8(p) << QString::fromUtf8(t)
                                << QString::fromUtf8(message);
        };
        // The present address's format is checked before the target's. Values of 0 or below get
        // the message without "!", while 251 gets the one with "!", and it is checked before a
        // present address of 256.
        row("letters in both", "a", "b", "你输入的原设备地址格式有误!");
        row("letters in the new one", "1", "b", "你输入的目标设备地址格式有误!");
        row("new 0", "1", "0", "请指定正确的设备地址，正确值范围为1-250");
        row("new -3", "1", "-3", "请指定正确的设备地址，正确值范围为1-250");
        row("present 0", "0", "5", "请指定正确的设备地址，正确值范围为1-250");
        row("present -1", "-1", "5", "请指定正确的设备地址，正确值范围为1-250");
        row("new 251", "1", "251", "请指定正确的设备地址，正确值范围为1-250!");
        row("new 251 before present 256", "256", "251", "请指定正确的设备地址，正确值范围为1-250!");
        row("present 256", "256", "5", "你输入的原设备地址有误，正确值范围为1-255!");
    }
    void refusedAddressChangesChangeNothing()
    {
        QFETCH(QString, present);
        QFETCH(QString, target);
        QFETCH(QString, message);
        pollFirst();
        typeInto(w.get(), "txtSetID(0)", present);
        typeInto(w.get(), "txtSetID(1)", target);
        const Snapshot before = snapshot();
        click(w.get(), "cmdChangeID");
        QCOMPARE(dialogs.texts(), QStringList{message});
        QVERIFY(!dialogs.messages[0].warningIcon);
        expectUnchanged(before);
        // A refused change also leaves both typed addresses in their boxes.
        QCOMPARE(textOf(w.get(), "txtSetID(0)"), present);
        QCOMPARE(textOf(w.get(), "txtSetID(1)"), target);
    }

    void addressCommandsOnAClosedPort()
    {
        // With the port closed, each loop pass first sets a green lamp and some received text, so
        // the click must be seen to clear both.
        click(w.get(), "Command1");
        for (const char *button : {"cmdReadAdd", "cmdChangeID"}) {
            control<qm560::Lamp>(w.get(), "Picture2")->show(LampColour::Green);
            control<qm560::MultiLineTextBox>(w.get(), "txtState")->setText(QStringLiteral(" 01"));
            click(w.get(), QString::fromLatin1(button));
            QCOMPARE(textOf(w.get(), "txtState"), QString());
            QVERIFY(!textOf(w.get(), "txtCommand").isEmpty());
            QCOMPARE(w->lamp(), LampColour::Red);
        }
        // The last command comes from cmdChangeID with the default addresses, present 1 and target
        // 1.
        QCOMPARE(textOf(w.get(), "txtCommand"), QStringLiteral("01 06 0B 00 00 01 4A 2E "));
        QVERIFY(dialogs.messages.isEmpty());
        QCOMPARE(pty->readAll(), QByteArray());
    }

    // The reply to an address change: a standard echo carries the new address in byte 5,
    // any other reply in byte 3.
    void addressChangeReplyFillsBothBoxes_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("address");
        // In the echo, byte 5 is 05. In the other reply, byte 3 is 07.
        QTest::newRow("echo of the write") << hexBytes("01060B0000054BED") << "5";
        QTest::newRow("other reply: byte 3") << hexBytes("0106020700AA") << "7";
    }
    void addressChangeReplyFillsBothBoxes()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, address);
        typeInto(w.get(), "txtSetID(1)", QStringLiteral("5"));
        click(w.get(), "cmdChangeID");
        QCOMPARE(pty->read(8).size(), 8);
        pty->write(reply);
        QTRY_COMPARE(textOf(w.get(), "txtSetID(0)"), address);
        QCOMPARE(textOf(w.get(), "txtStationID"), address);
        QCOMPARE(w->lamp(), LampColour::Green);
    }

    // A click while a poll's reply is due waits for the reply and the line's silence: the
    // write goes out after it, alone, never glued to the poll.
    void aWriteWaitsForThePollsReply()
    {
        click(w.get(), "comDoOnce");
        // The poll is an eight-byte frame followed by a 00 byte. Its bytes carry station 1,
        // function 03, start 0 and length 0x0D = 13, matching the window's defaults.
        QCOMPARE(pty->read(9), hexBytes("01 03 00 00 00 0D 84 0F 00"));
        typeInto(w.get(), "txtValue(3)", QStringLiteral("25"));
        click(w.get(), "cmdSet(0)");
        QCOMPARE(pty->readAll(50), QByteArray()); // not while the reply is due
        // A tick meanwhile: the write waits already, so the tick is dropped.
        w->Timer2_Timer();
        // 0x1A = 26 data bytes, which is 13 registers of 09C4. Only once this reply has arrived
        // may the write go out.
        pty->write(hexBytes("01 03 1A 09 C4 09 C4 09 C4 09 C4 09 C4 09 C4 09 C4 09 C4 "
                            "09 C4 09 C4 09 C4 09 C4 09 C4 36 B9"));
        QCOMPARE(pty->read(8), hexBytes("01 06 0A 03 09 C4 7D D1"));
        // 09C4 (2500) is shown as 25.00, so this row's register is divided by 100 for display.
        QCOMPARE(textOf(w.get(), "txtValue(0)"), QStringLiteral("25.00"));
        // 300 ms with no bytes shows that the dropped tick sent no poll after the write.
        QCOMPARE(pty->readAll(300), QByteArray()); // the tick did not come after it
        QCOMPARE(textOf(w.get(), "txtCommand"), QStringLiteral("01 06 0A 03 09 C4 7D D1 "));
    }

    // A poll with no reply holds the next request back for the exchange's allowance only.
    void aRequestGoesOutOnceTheReplyIsNoLongerDue()
    {
        // The poll goes out, and no reply is ever written for it.
        click(w.get(), "comDoOnce");
        QCOMPARE(pty->read(9).size(), 9);
        click(w.get(), "cmdReadAdd");
        // The address read still goes out once the poll's reply is no longer due.
        QCOMPARE(pty->read(8), hexBytes("FA 03 00 00 00 01 91 81"));
    }
};

QTEST_MAIN(TestWrite)
#include "tst_write.moc"
