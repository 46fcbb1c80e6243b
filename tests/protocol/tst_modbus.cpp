// The one rule for requests and replies: a request's frame and its reply's length, the status
// of a block gathered from the line, the check of a whole reply and its words by register.
// Every CRC below was computed with pymodbus 3.0's computeCRC, apart from this code.

#include <QTest>

#include "bytes.h"
#include "protocol/modbus.h"

using namespace qm560;

// Registers the two enums with the meta-type system so they can serve as QTest columns and QFETCH
// targets.
Q_DECLARE_METATYPE(qm560::FrameState)
Q_DECLARE_METATYPE(qm560::ReplyCheck)

namespace {

// The request in its eight bytes, as the rows spell it.
Request requestFrom(const char *hex)
{
    // Rows may spell only the six bytes before the CRC, as requestOf accepts them. The optional is
    // taken as present.
    const QByteArray bytes = hexBytes(hex);
    return *requestOf(asSpan(bytes));
}

} // namespace

// Checks requests built in code, the reply length each implies, the status and check of reply
// blocks, and the placing of reply words by register.
class TestModbus : public QObject {
    Q_OBJECT

private slots:
    void frames_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<int>("replyLength");
        // A read reply is 5 + 2 × count bytes: 13 registers give 31, 2 give 9 and 1 gives 7. A
        // write is answered by its eight-byte echo.
        QTest::newRow("read of 13 at 0 from station 1")
            << hexOf(Request::read(1, 0, 13).frame()) << QByteArray("01 03 00 00 00 0D 84 0F")
            << 31;
        QTest::newRow("read of 2 at 11 from station 1")
            << hexOf(Request::read(1, 11, 2).frame()) << QByteArray("01 03 00 0B 00 02 B5 C9") << 9;
        QTest::newRow("address read at station 250") << hexOf(Request::read(250, 0, 1).frame())
                                                     << QByteArray("FA 03 00 00 00 01 91 81") << 7;
        QTest::newRow("write of 3000 into 0A03 at station 1")
            << hexOf(Request::write(1, 0x0A03, 3000).frame())
            << QByteArray("01 06 0A 03 0B B8 7D 50") << 8;
    }
    void frames()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, expected);
        QFETCH(int, replyLength);
        QCOMPARE(frame, expected);
        // Parsing the expected bytes and building the frame again must give the same bytes back.
        const Request parsed = requestFrom(expected.constData());
        QCOMPARE(hexOf(parsed.frame()), expected);
        QCOMPARE(int(qm560::replyLength(parsed)), replyLength);
    }

    void otherFunctionsAreAnsweredByAnExceptionOnly()
    {
        // Function 04 can only be answered by a five-byte exception. Five bytes are too few to
        // make a request at all.
        QCOMPARE(replyLength(requestFrom("01 04 00 00 00 0D")), std::size_t(5));
        QVERIFY(!requestOf(asSpan(hexBytes("01 03 00 00 00"))));
    }

    // One table for both: the status of the block, then the check of its first `length` bytes
    // where it is complete.
    void blocks_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<FrameState>("state");
        QTest::addColumn<int>("length");
        QTest::addColumn<ReplyCheck>("check");
        QTest::addColumn<int>("detail");
        // A read of two registers, so a good reply is 5 + 4 = 9 bytes.
        const QByteArray read = "01 03 00 00 00 02 C4 0B";
        const QByteArray write = "01 06 0A 03 0B B8 7D 50";
        const auto row = [](const char *name, const QByteArray &request, const char *block,
                            FrameState state, int length, ReplyCheck check = ReplyCheck::Good,
                            int detail = 0) {
            QTest::newRow(name) << request << hexBytes(block) << state << length << check << detail;
        };
        using S = FrameState;
        using C = ReplyCheck;
        row("whole read reply", read, "01 03 04 09 29 15 7C 27 16", S::Complete, 9);
        row("short: six of nine", read, "01 03 04 09 29 15", S::NeedsMore, 9);
        // Station and function are enough: for function 03 the length of 9 comes from the request.
        row("two bytes: the length from the request", read, "01 03", S::NeedsMore, 9);
        row("nothing yet", read, "", S::NeedsMore, 9);
        row("long: a stray byte after", read, "01 03 04 09 29 15 7C 27 16 FF", S::Complete, 9);
        row("a byte flipped in the data", read, "01 03 04 09 28 15 7C 27 16", S::Complete, 9,
            C::CrcError);
        row("a byte flipped in the CRC", read, "01 03 04 09 29 15 7C 27 17", S::Complete, 9,
            C::CrcError);
        // A function byte with its top bit set marks a five-byte exception; detail is the
        // exception code.
        row("exception 2", read, "01 83 02 C0 F1", S::Complete, 5, C::Exception, 2);
        row("exception cut short", read, "01 83 02", S::NeedsMore, 5);
        // The exception is accepted although its function differs from the request's.
        row("exception 3 to another function", read, "01 86 03 02 61", S::Complete, 5, C::Exception,
            3);
        // Detail holds the station that answered.
        row("another station", read, "02 03 04 09 29 15 7C 14 16", S::Complete, 9, C::OtherStation,
            2);
        // Detail holds the function received. The frame is sized as an eight-byte echo.
        row("wrong function: an echo to a read", read, "01 06 00 00 00 02 08 0B", S::Complete, 8,
            C::WrongFunction, 6);
        // The length follows the reply's own byte count, 3 + 2 + 2 = 7, and detail reports that
        // length.
        row("one register where two were asked", read, "01 03 02 09 29 7F CA", S::Complete, 7,
            C::WrongLength, 7);
        // Unsound blocks report length 0 and are not checked.
        row("a function no reply has", read, "01 2B 0E 01 00 70 77", S::Unsound, 0);
        row("a stray byte before", read, "00 01 03 04 09 29 15 7C 27 16", S::Unsound, 0);
        // The stray 03 reads as station 3, function 3 and byte count 3. The frame is therefore
        // taken as 3 + 3 + 2 = 8 bytes and fails its CRC.
        row("a stray byte before that reads as a read", read, "03 03 03 01 03 04 09 29",
            S::Complete, 8, C::CrcError);
        // A reply from station 12 to the read at station 250 passes the default check.
        row("address read answered from station 12", "FA 03 00 00 00 01 91 81",
            "0C 03 02 00 0C 95 80", S::Complete, 7);
        row("write echoed", write, "01 06 0A 03 0B B8 7D 50", S::Complete, 8);
        row("write echo short", write, "01 06 0A 03 0B B8", S::NeedsMore, 8);
        row("write echo and a stray byte", write, "01 06 0A 03 0B B8 7D 50 00", S::Complete, 8);
        // A late echo of the write before (25.00 to the same register) confirms nothing here.
        row("the echo of another value", write, "01 06 0A 03 09 C4 7D D1", S::Complete, 8,
            C::WrongEcho);
        // The echo must match both the register and the value of the write.
        row("the echo of another register", write, "01 06 0A 04 0B B8 CC 91", S::Complete, 8,
            C::WrongEcho);
    }
    void blocks()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, block);
        QFETCH(FrameState, state);
        QFETCH(int, length);
        QFETCH(ReplyCheck, check);
        QFETCH(int, detail);
        const Request asked = requestFrom(request.constData());
        const FrameStatus status = frameStatus(&asked, asSpan(block));
        QCOMPARE(status.state, state);
        QCOMPARE(int(status.length), length);
        // Only a complete block is checked, and only its first length bytes, so stray trailing
        // bytes never reach checkReply.
        if (state != FrameState::Complete)
            return;
        const ReplyVerdict verdict = checkReply(&asked, asSpan(block).first(status.length));
        QCOMPARE(verdict.check, check);
        QCOMPARE(verdict.detail, detail);
    }

    // The window's poll takes a reply from any station; the exchange does not.
    void theStationIsComparedOnRequest()
    {
        const Request asked = requestFrom("01 03 00 00 00 02");
        const QByteArray reply = hexBytes("02 03 04 09 29 15 7C 14 16");
        // StationTest::Ignore skips the station comparison; the default compares it.
        QCOMPARE(checkReply(&asked, asSpan(reply), StationTest::Ignore).check, ReplyCheck::Good);
        QCOMPARE(checkReply(&asked, asSpan(reply)).check, ReplyCheck::OtherStation);
    }

    void wordsByTheStartAddress_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QList<int>>("registers");
        QTest::addColumn<QList<int>>("words");
        // Words are big-endian: 0x0929 = 2345 and 0x157C = 5500.
        QTest::newRow("two at 0") << QByteArray("01 03 00 00 00 02")
                                  << hexBytes("01 03 04 09 29 15 7C 27 16") << QList<int>{0, 1}
                                  << QList<int>{2345, 5500};
        QTest::newRow("two at 11")
            << QByteArray("01 03 00 0B 00 02") << hexBytes("01 03 04 00 01 25 80 B0 C3")
            << QList<int>{11, 12} << QList<int>{1, 9600};
        // Register 13 lies beyond the kRegisterCount slots the test walks, so only register 12 is
        // held.
        QTest::newRow("two at 12: the second is past the map")
            << QByteArray("01 03 00 0C 00 02") << hexBytes("01 03 04 00 01 25 80 B0 C3")
            << QList<int>{12} << QList<int>{1};
    }
    void wordsByTheStartAddress()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(QList<int>, registers);
        QFETCH(QList<int>, words);
        // placedWords gives an optional word for each register, set where the reply covers that
        // register.
        const RegisterWords placed = placedWords(requestFrom(request.constData()), asSpan(reply));
        QList<int> heldAt, held;
        // Collects the held registers in index order, together with their words.
        for (int r = 0; r < kRegisterCount; ++r) {
            if (placed[r]) {
                heldAt << r;
                held << *placed[r];
            }
        }
        QCOMPARE(heldAt, registers);
        QCOMPARE(held, words);
    }
};

QTEST_APPLESS_MAIN(TestModbus)
#include "tst_modbus.moc"
