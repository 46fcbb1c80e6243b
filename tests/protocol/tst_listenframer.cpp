// The framer of a conversation heard on the line: literal byte streams, as blocks with the
// time their last byte came (microseconds), and the frames found in them. Every CRC below was
// computed with a separate CRC-16/MODBUS routine in Python (reflected 0xA001, initial 0xFFFF).

#include <QTest>

#include "bytes.h"
#include "protocol/listenframer.h"

using namespace qm560;

namespace {

// At 9600 baud a character is 1042 us and the silence between frames 3646 us.
const char *const kRead = "03 03 00 00 00 0D 85 ED";
// A 31-byte reply: station, function, a byte count of 0x1A = 26 data bytes, then the two CRC
// bytes.
const char *const kReply = "03 03 1A 09 29 15 7C 00 00 0B B8 03 E8 00 64 00 00 1F 40 0F A0 00 C8 "
                           "00 00 00 01 25 80 D0 85";
const char *const kWrite = "03 06 0A 03 0A F0 7D 14";
// The function byte is 0x83, the read function with its top bit set, which MODBUS uses to mark an
// exception reply.
const char *const kException = "03 83 02 61 31";
const char *const kOtherFunction = "03 04 00 00 00 01 30 28";
const char *const kAddressRead = "FA 03 0B 00 00 01 93 A5";
const char *const kAddress3 = "03 03 02 00 03 81 85";
const char *const kAddress5 = "05 03 02 00 05 89 87";

// Gives each kind the word the expected rows begin with. A value outside the four cases falls out
// of the switch and yields an empty string.
QString kindName(HeardKind kind)
{
    switch (kind) {
    case HeardKind::Request:
        return QStringLiteral("request");
    case HeardKind::Reply:
        return QStringLiteral("reply");
    case HeardKind::Collision:
        return QStringLiteral("collision");
    case HeardKind::Unsound:
        return QStringLiteral("unsound");
    }
    return {};
}

// "reply 03 83 02 61 31", with " short" after a frame that followed the one before too soon.
QString describe(const HeardFrame &frame)
{
    // The bytes are written out through hexOf, so they can be compared with the constants above as
    // they are spelled.
    QString text =
        kindName(frame.kind) + QLatin1Char(' ') + QString::fromLatin1(hexOf(frame.bytes));
    if (frame.shortGap)
        text += QStringLiteral(" short");
    return text;
}

// Builds an expected line in the same "kind hex" form that describe() produces. The hex must be
// spelled exactly as hexOf prints it: upper case, one blank between bytes.
QString row(const char *kind, const char *hex)
{
    return QLatin1String(kind) + QLatin1Char(' ') + QLatin1String(hex);
}

// "t:hex" a block at t; "t:" the line silent until t.
QString block(long t, const QString &hex)
{
    // An empty hex gives "t:", which frames() turns into an idle call at t rather than a feed.
    return QString::number(t) + QLatin1Char(':') + hex;
}

// Joins the frames with one blank. After QByteArray::fromHex skips the blanks, they form one
// unbroken byte stream with no silence between frames.
QString glued(std::initializer_list<const char *> frames)
{
    QStringList parts;
    for (const char *f : frames)
        parts << QLatin1String(f);
    return parts.join(QLatin1Char(' '));
}

} // namespace

// Drives a ListenFramer at 9600 baud with the blocks of each row. It compares every frame
// reported, in order, with the expected lines.
class TestListenFramer : public QObject {
    Q_OBJECT

private slots:
    void frames_data()
    {
        // Each block is "t:hex", as made by block(). Each expected line is "kind hex", with an
        // optional " short".
        QTest::addColumn<QStringList>("blocks");
        QTest::addColumn<QStringList>("expected");

        // All four frames arrive in one block at 100 000 us. The empty block at 2 s lets the line
        // fall silent, so the framer hands over what it still holds.
        QTest::newRow("glued frames in one block")
            << QStringList{block(100'000, glued({kRead, kReply, kRead, kReply})),
                           block(2'000'000, {})}
            << QStringList{row("request", kRead), row("reply", kReply), row("request", kRead),
                           row("reply", kReply)};

        const QString reply = QLatin1String(kReply);
        // reply.left(29) is the first ten bytes' hex without its trailing blank, and reply.mid(30)
        // is the rest. The 31-byte reply therefore reaches the framer in two blocks 50 ms apart,
        // yet it still comes out as one reply.
        QTest::newRow("a reply split by a long pause")
            << QStringList{block(10'000, QLatin1String(kRead)),
                           block(40'000, reply.left(10 * 3 - 1)), block(90'000, reply.mid(10 * 3)),
                           block(2'000'000, {})}
            << QStringList{row("request", kRead), row("reply", kReply)};

        // Bytes that fit no frame come out as unsound runs of their own, each between the frames
        // around it. The trailing "55 03 40" appears only once the idle block ends the stream.
        QTest::newRow("garbage before, between and after")
            << QStringList{block(100'000, QStringLiteral("FF FE ") + glued({kRead, kReply}) +
                                              QStringLiteral(" 77 ") + glued({kRead, kReply}) +
                                              QStringLiteral(" 55 03 40")),
                           block(2'000'000, {})}
            << QStringList{row("unsound", "FF FE"),   row("request", kRead), row("reply", kReply),
                           row("unsound", "77"),      row("request", kRead), row("reply", kReply),
                           row("unsound", "55 03 40")};

        const QString read = QLatin1String(kRead);
        // The first four bytes arrive at 10 000 us and the other four at 30 000 us. One whole
        // request comes out.
        QTest::newRow("a request split by a pause")
            << QStringList{block(10'000, read.left(4 * 3 - 1)), block(30'000, read.mid(4 * 3)),
                           block(2'000'000, {})}
            << QStringList{row("request", kRead)};

        // "55 03 40" could begin a reply of 69 bytes: the frame after the silence ends it.
        QTest::newRow("garbage ended by a silence and a frame")
            << QStringList{block(10'000, QStringLiteral("55 03 40")), block(30'000, read),
                           block(70'000, reply)}
            << QStringList{row("unsound", "55 03 40"), row("request", kRead), row("reply", kReply)};

        // The second copy of the write, in its own block, is taken as the station's echo, a reply,
        // not as a new request.
        QTest::newRow("a write and its echo, then a read")
            << QStringList{block(10'000, QLatin1String(kWrite)),
                           block(30'000, QLatin1String(kWrite)),
                           block(100'000, QLatin1String(kRead)),
                           block(140'000, QLatin1String(kReply)), block(2'000'000, {})}
            << QStringList{row("request", kWrite), row("reply", kWrite), row("request", kRead),
                           row("reply", kReply)};

        // With three glued copies the frames alternate: request, then its echo as reply, then a
        // fresh request.
        QTest::newRow("two writes of one station, glued: the second is no echo")
            << QStringList{block(10'000, glued({kWrite, kWrite, kWrite})), block(2'000'000, {})}
            << QStringList{row("request", kWrite), row("reply", kWrite), row("request", kWrite)};

        // A second answer to the same request, 15 ms after the first, is reported as a collision
        // rather than a reply.
        QTest::newRow("two stations answer the address read")
            << QStringList{block(10'000, QLatin1String(kAddressRead)),
                           block(30'000, QLatin1String(kAddress3)),
                           block(45'000, QLatin1String(kAddress5)), block(2'000'000, {})}
            << QStringList{row("request", kAddressRead), row("reply", kAddress3),
                           row("collision", kAddress5)};

        // Station 5 starts three bytes after station 3: the wire holds the AND of both.
        QTest::newRow("two replies garbled over each other")
            << QStringList{block(10'000, QLatin1String(kAddressRead)),
                           block(30'000, QStringLiteral("03 03 02 00 03 00 00 05 89 87")),
                           block(2'000'000, {})}
            << QStringList{row("request", kAddressRead),
                           row("collision", "03 03 02 00 03 00 00 05 89 87")};

        // The reply's first byte starts 1 ms after the request's last one ended.
        QTest::newRow("a reply too soon after its request")
            << QStringList{block(10'000, QLatin1String(kRead)),
                           block(10'000 + 1'000 + 31 * 1'041, QLatin1String(kReply)),
                           block(2'000'000, {})}
            << QStringList{row("request", kRead), row("reply", QString::fromLatin1(kReply)
                                                                   .append(QStringLiteral(" short"))
                                                                   .toLatin1()
                                                                   .constData())};

        // After the exception reply, the eight-byte frame with function 04 is reported as unsound,
        // not as a request.
        QTest::newRow("an exception and another function")
            << QStringList{block(10'000, QLatin1String(kRead)),
                           block(30'000, QLatin1String(kException)),
                           block(100'000, QLatin1String(kOtherFunction)), block(2'000'000, {})}
            << QStringList{row("request", kRead), row("reply", kException),
                           row("unsound", kOtherFunction)};

        // The last CRC byte is replaced by 00, and the frame is still listed as a reply. No idle
        // block follows, so the final request is reported as soon as it is fed.
        QTest::newRow("a reply with a wrong CRC, then the next request")
            << QStringList{block(10'000, QLatin1String(kRead)),
                           block(50'000, reply.left(reply.size() - 2) + QStringLiteral("00")),
                           block(100'000, QLatin1String(kRead))}
            << QStringList{row("request", kRead),
                           row("reply", QString(reply.left(reply.size() - 2) + QStringLiteral("00"))
                                            .toLatin1()
                                            .constData()),
                           row("request", kRead)};
    }

    void frames()
    {
        QFETCH(QStringList, blocks);
        QFETCH(QStringList, expected);
        // The baud rate sets the character time the framer uses for gaps and start times.
        ListenFramer framer(9600);
        QStringList heard;
        for (const QString &b : blocks) {
            // The text before the colon is the time in microseconds; the text after it is the hex
            // of the bytes.
            const qsizetype colon = b.indexOf(QLatin1Char(':'));
            const std::int64_t t = b.left(colon).toLongLong();
            const QByteArray bytes = QByteArray::fromHex(b.mid(colon + 1).toLatin1());
            // Either call may report none, one or several frames. All of them are collected in the
            // order given.
            const std::vector<HeardFrame> frames =
                bytes.isEmpty() ? framer.idle(t) : framer.feed(asSpan(bytes), t);
            for (const HeardFrame &f : frames)
                heard << describe(f);
        }
        QCOMPARE(heard, expected);
    }

    void timesOfAFrame()
    {
        // 8 bytes whose last came at 20 000 us: the first started 8 characters before.
        ListenFramer framer(9600);
        const QByteArray bytes = hexBytes(kRead);
        const std::vector<HeardFrame> frames = framer.feed(asSpan(bytes), 20'000);
        QCOMPARE(frames.size(), std::size_t{1});
        QCOMPARE(frames[0].endUs, std::int64_t{20'000});
        // The start is the end minus eight characters of 1041 us: 20 000 − 8 328 = 11 672 us.
        QCOMPARE(frames[0].startUs, std::int64_t{20'000 - 8 * 1'041});
        // The frame also parses as a request, with its station taken from the first byte, 3.
        QVERIFY(frames[0].request.has_value());
        QCOMPARE(frames[0].request->station, std::uint8_t{3});
    }
};

// Runs the slots without creating an application object. The moc include supplies the Q_OBJECT
// code for a class declared in a .cpp file.
QTEST_APPLESS_MAIN(TestListenFramer)
#include "tst_listenframer.moc"
