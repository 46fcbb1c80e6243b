/*
 * Checks the telnet layer the serial traffic passes through, with expected bytes written out by
 * hand. Outgoing data is escaped by doubling 0xFF, and commands and com-port subnegotiations are
 * built with any 0xFF in the value doubled. Incoming bytes go through a stateful decoder whose
 * feed returns plain data, a list of events (negotiations, subnegotiations, other commands) and an
 * overrun flag. The decode rows run twice, once whole and once a byte per feed, to show that the
 * decoder's state carries across calls. Two further tests bound a subnegotiation at 4 KiB of
 * payload.
 */
#include <QTest>

#include "bytes.h"
#include "protocol/telnet.h"

using namespace qm560;

// Bytes laid out by hand after RFC 854 (IAC 255, SB 250, SE 240, WILL 251, WONT 252, DO 253,
// DONT 254) and RFC 2217 (COM-PORT-OPTION 44; SET-BAUDRATE 1 with four bytes high-order
// first, SET-DATASIZE 2, SET-PARITY 3 with NONE 1, SET-STOPSIZE 4 with 1; the server's
// answers at the command + 100; NOTIFY-LINESTATE 106, NOTIFY-MODEMSTATE 107).
class TestTelnet : public QObject {
    Q_OBJECT

  private slots:
    void escape_data();
    void escape();
    void commands_data();
    void commands();
    void decode_data();
    void decode();
    void decodeByteAtATimeIsTheSame_data();
    void decodeByteAtATimeIsTheSame();
    void aSubnegotiationOfFourKiBIsKept();
    void aSubnegotiationThatNeverEndsIsAnOverrun();
};

namespace {

// Copies a byte vector into a QByteArray so it can be compared and printed as hex.
QByteArray bytesOf(const std::vector<std::uint8_t> &v) {
    return QByteArray(reinterpret_cast<const char *>(v.data()), static_cast<qsizetype>(v.size()));
}

// The events as text, one a line: "DO 44", "WILL 0", "SB 44: 65 00 00 25 80", "CMD 241".
QString eventsText(const std::vector<TelnetDecoder::Event> &events) {
    QStringList lines;
    for (const auto &e : events) {
        switch (e.kind) {
        case TelnetDecoder::Event::Kind::Negotiation: {
            // The negotiation verbs 251 to 254 print as WILL, WONT, DO and DONT.
            const char *verb = e.verb == 251 ? "WILL" : e.verb == 252 ? "WONT" : e.verb == 253 ? "DO" : "DONT";
            lines << QStringLiteral("%1 %2").arg(QLatin1String(verb)).arg(e.option);
            break;
        }
        case TelnetDecoder::Event::Kind::Subnegotiation:
            // The payload prints as upper-case hex separated by spaces, with 0xFF already
            // unescaped by the decoder.
            lines << QStringLiteral("SB %1: %2").arg(e.option).arg(QString::fromLatin1(bytesOf(e.payload).toHex(' ').toUpper()));
            break;
        case TelnetDecoder::Event::Kind::Other:
            lines << QStringLiteral("CMD %1").arg(e.verb);
            break;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Only 0xFF is doubled; FE, F0 and FA are telnet command values, but in data they go out
// unchanged.
void TestTelnet::escape_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("nothing to escape") << hexBytes("01 03 00 00 00 0D 84 0F") << hexBytes("01 03 00 00 00 0D 84 0F");
    QTest::newRow("one FF doubled") << hexBytes("01 06 0A 03 00 FF 3A 52") << hexBytes("01 06 0A 03 00 FF FF 3A 52");
    // Two FF bytes become four, because each is escaped on its own.
    QTest::newRow("FF FF becomes four") << hexBytes("FF FF") << hexBytes("FF FF FF FF");
    QTest::newRow("FE and F0 stay as they are") << hexBytes("FE F0 FA") << hexBytes("FE F0 FA");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestTelnet::escape() {
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, wire);
    // Comparing hex strings makes a mismatch readable in the failure output.
    QCOMPARE(bytesOf(telnetEscape(asSpan(data))).toHex(' '), wire.toHex(' '));
}

void TestTelnet::commands_data() {
    QTest::addColumn<QByteArray>("made");
    QTest::addColumn<QByteArray>("wire");
    // A generic lambda, because telnetCommand returns a fixed-size container rather than a vector,
    // and bytesOf takes only vectors.
    const auto cmd = [](auto a) { return QByteArray(reinterpret_cast<const char *>(a.data()), static_cast<qsizetype>(a.size())); };
    QTest::newRow("WILL COM-PORT-OPTION") << cmd(telnetCommand(telnet::kWill, telnet::kComPortOption)) << hexBytes("FF FB 2C");
    QTest::newRow("DO BINARY") << cmd(telnetCommand(telnet::kDo, telnet::kBinary)) << hexBytes("FF FD 00");
    // The rate is sent as four bytes, high-order first: 9600 = 0x00002580.
    QTest::newRow("SET-BAUDRATE 9600") << bytesOf(comPortSetBaudRate(9600)) << hexBytes("FF FA 2C 01 00 00 25 80 FF F0");
    QTest::newRow("SET-BAUDRATE 38400") << bytesOf(comPortSetBaudRate(38400)) << hexBytes("FF FA 2C 01 00 00 96 00 FF F0");
    // The FF in the low byte of 0x0001C2FF is doubled inside the subnegotiation, giving 11 bytes
    // instead of 10.
    QTest::newRow("SET-BAUDRATE 0xFF in the value doubled")
        << bytesOf(comPortSetBaudRate(0x0001C2FF)) << hexBytes("FF FA 2C 01 00 01 C2 FF FF FF F0");
    // One-byte settings use the same IAC SB option ... IAC SE envelope with a single value byte.
    QTest::newRow("SET-DATASIZE 8") << bytesOf(comPortSetByte(telnet::kSetDataSize, 8)) << hexBytes("FF FA 2C 02 08 FF F0");
    QTest::newRow("SET-PARITY NONE") << bytesOf(comPortSetByte(telnet::kSetParity, telnet::kParityNone)) << hexBytes("FF FA 2C 03 01 FF F0");
    QTest::newRow("SET-STOPSIZE 1") << bytesOf(comPortSetByte(telnet::kSetStopSize, telnet::kOneStopBit)) << hexBytes("FF FA 2C 04 01 FF F0");
}

void TestTelnet::commands() {
    QFETCH(QByteArray, made);
    QFETCH(QByteArray, wire);
    QCOMPARE(made.toHex(' '), wire.toHex(' '));
}

void TestTelnet::decode_data() {
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("events");

    QTest::newRow("plain data") << hexBytes("01 03 02 00 2A 39 9B") << hexBytes("01 03 02 00 2A 39 9B") << QString();
    // FF FF on the wire yields one FF data byte and no event.
    QTest::newRow("an escaped FF is one data byte")
        << hexBytes("01 03 02 00 FF FF F8 04") << hexBytes("01 03 02 00 FF F8 04") << QString();
    QTest::newRow("FF FF FF FF is two") << hexBytes("FF FF FF FF") << hexBytes("FF FF") << QString();
    // The data bytes 01 and 02 sit between commands and come out joined, while the four
    // negotiations come out as events in wire order.
    QTest::newRow("negotiations among the data")
        << hexBytes("FF FB 03 01 FF FD 2C 02 FF FE 01 FF FC 05") << hexBytes("01 02")
        << QStringLiteral("WILL 3\nDO 44\nDONT 1\nWONT 5");
    // A subnegotiation with no data: its payload holds the suboption byte and the rate, and the
    // option 44 becomes the event's option.
    QTest::newRow("the acknowledgement of 9600 baud")
        << hexBytes("FF FA 2C 65 00 00 25 80 FF F0") << QByteArray() << QStringLiteral("SB 44: 65 00 00 25 80");
    // Data on either side of the subnegotiation is kept in order, while the subnegotiation becomes
    // an event.
    QTest::newRow("a modem-state notification between data bytes")
        << hexBytes("01 FF FA 2C 6B 30 FF F0 03") << hexBytes("01 03") << QStringLiteral("SB 44: 6B 30");
    // The doubled FF inside the subnegotiation is unescaped to a single FF in the payload.
    QTest::newRow("FF doubled inside a subnegotiation")
        << hexBytes("FF FA 2C 65 00 01 C2 FF FF FF F0") << QByteArray() << QStringLiteral("SB 44: 65 00 01 C2 FF");
    // IAC followed by F1 or F9 gives an Other event carrying the byte as its verb, and nothing is
    // added to the data.
    QTest::newRow("NOP and GA are commands, no data")
        << hexBytes("41 FF F1 42 FF F9") << hexBytes("41 42") << QStringLiteral("CMD 241\nCMD 249");
    // IAC DO inside a subnegotiation closes it early: the bytes gathered so far go out as an SB
    // event, then DO 0 follows, and 07 is plain data.
    QTest::newRow("a command inside a subnegotiation ends it")
        << hexBytes("FF FA 2C 6A 00 FF FD 00 07") << hexBytes("07") << QStringLiteral("SB 44: 6A 00\nDO 0");
}

void TestTelnet::decode() {
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, data);
    QFETCH(QString, events);
    TelnetDecoder decoder;
    // A fresh decoder takes the whole wire in one feed.
    const TelnetDecoder::Output out = decoder.feed(asSpan(wire));
    QCOMPARE(bytesOf(out.data).toHex(' '), data.toHex(' '));
    QCOMPARE(eventsText(out.events), events);
}

// Reuses the rows of the whole-buffer decode test.
void TestTelnet::decodeByteAtATimeIsTheSame_data() { decode_data(); }

// Feeds one byte at a time and joins the outputs. The result must match the single feed, so
// escapes, commands and subnegotiations split across feeds are completed by state kept in the
// decoder.
void TestTelnet::decodeByteAtATimeIsTheSame() {
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, data);
    QFETCH(QString, events);
    TelnetDecoder decoder;
    std::vector<std::uint8_t> got;
    std::vector<TelnetDecoder::Event> all;
    for (const char c : wire) {
        const std::uint8_t b = static_cast<std::uint8_t>(c);
        TelnetDecoder::Output out = decoder.feed(std::span<const std::uint8_t>(&b, 1));
        got.insert(got.end(), out.data.begin(), out.data.end());
        all.insert(all.end(), out.events.begin(), out.events.end());
    }
    QCOMPARE(bytesOf(got).toHex(' '), data.toHex(' '));
    QCOMPARE(eventsText(all), events);
}

void TestTelnet::aSubnegotiationOfFourKiBIsKept() {
    std::vector<std::uint8_t> wire{255, 250, 44};
    // Exactly 4096 payload bytes between IAC SB 44 and IAC SE, then one data byte.
    wire.insert(wire.end(), 4096, 0x41);
    wire.insert(wire.end(), {255, 240, 0x01});
    TelnetDecoder decoder;
    const TelnetDecoder::Output out = decoder.feed(wire);
    QVERIFY(!out.overrun);
    // The full 4 KiB payload arrives as one event, not cut short, and the data after it is kept.
    QCOMPARE(out.events.size(), std::size_t(1));
    QCOMPARE(out.events[0].payload.size(), std::size_t(4096));
    QCOMPARE(bytesOf(out.data), QByteArray("\x01"));
}

// A server that begins a subnegotiation and never ends it: past 4 KiB the decoder says so and
// keeps nothing more of what comes, however much it is.
void TestTelnet::aSubnegotiationThatNeverEndsIsAnOverrun() {
    TelnetDecoder decoder;
    const std::vector<std::uint8_t> start{255, 250, 44};
    // The opening bytes alone do not trip the bound.
    QVERIFY(!decoder.feed(start).overrun);
    const std::vector<std::uint8_t> piece(1024, 0x41);
    bool overrun = false;
    int pieces = 0;
    // The 1024-piece cap only ends the loop if the overrun never comes. Each piece adds 1 KiB of
    // payload.
    for (; pieces < 1024 && !overrun; ++pieces)
        overrun = decoder.feed(piece).overrun;
    QVERIFY(overrun);
    // Four pieces make 4096 bytes, still kept. The fifth brings the payload to 5120 bytes, and
    // pieces is incremented once more after that feed.
    QCOMPARE(pieces, 5); // the fifth KiB goes past the bound
    const std::vector<std::uint8_t> after{255, 240, 0x01, 0x02};
    // Once overrun, the decoder drops everything fed after it, even an IAC SE and plain data, and
    // keeps reporting the overrun.
    const TelnetDecoder::Output out = decoder.feed(after);
    QVERIFY(out.overrun);
    QVERIFY(out.data.empty());
    QVERIFY(out.events.empty());
}

QTEST_APPLESS_MAIN(TestTelnet)
#include "tst_telnet.moc"
