/*
 * Tests the frame helpers: a CRC-16 over a byte range returned as two bytes, the two-digit hex of
 * one byte, request frames built from an address, a function code and two 16-bit fields, the
 * sealing of a longer buffer, and the hex texts for sent and received bytes. Each `_data` slot
 * feeds rows to its test slot through QFETCH. The only shared pieces are the helpers of bytes.h:
 * hexBytes turns row text into bytes, asSpan hands them to the code, and hexOf spells a result the
 * way the rows do.
 */
#include <QTest>

#include "bytes.h"
#include "protocol/frame.h"

using namespace qm560;

// Every CRC below was computed a second time with a separate CRC-16/MODBUS implementation
// (bitwise, reflected 0xA001, initial 0xFFFF) written apart from this code.
class TestFrame : public QObject {
    Q_OBJECT

  private slots:
    void crc16_data();
    void crc16();
    void formatHex_data();
    void formatHex();
    void formatHexAgreesWithQtForEveryByte();
    void makeFrame_data();
    void makeFrame();
    void sealFrameLeavesTheTrailingByte();
    void requestHexText_data();
    void requestHexText();
    void receivedHexText_data();
    void receivedHexText();
};

void TestFrame::crc16_data() {
    QTest::addColumn<QByteArray>("data");
    // The index of the last byte covered, inclusive. So j=5 covers six bytes, j=8 covers all of
    // "123456789", and j=-1 covers nothing.
    QTest::addColumn<int>("j");
    QTest::addColumn<int>("crc"); // the register R at the end, 0xHHLL

    QTest::newRow("\"123456789\" is 4B37, the published CRC-16/MODBUS check value")
        << QByteArray("123456789") << 8 << 0x4B37;
    QTest::newRow("01 03 00 00 00 01 is 0A84") << hexBytes("01 03 00 00 00 01") << 5 << 0x0A84;
    QTest::newRow("FA 03 00 00 00 01 is 8191") << hexBytes("FA 03 00 00 00 01") << 5 << 0x8191;
    QTest::newRow("01 03 00 00 00 00 is CA45") << hexBytes("01 03 00 00 00 00") << 5 << 0xCA45;
    // These rows feed bytes past index j that the result must not depend on. Each gives the same
    // value as the bare six bytes.
    QTest::newRow("j=5 ignores the filled CRC bytes of 01 03 00 00 00 01 84 0A")
        << hexBytes("01 03 00 00 00 01 84 0A") << 5 << 0x0A84;
    QTest::newRow("j=5 ignores bytes 6 on, whatever they hold")
        << hexBytes("01 03 00 00 00 01 FF FF FF 12") << 5 << 0x0A84;
    // 0x0F84 is the CRC that the sealFrame test expects as 84 0F in bytes 6 and 7.
    QTest::newRow("j=5 ignores the trailing 00 of the nine-byte poll")
        << hexBytes("01 03 00 00 00 0D 84 0F 00") << 5 << 0x0F84;
    // A frame followed by its own CRC, low byte first, leaves the register at zero.
    QTest::newRow("01 03 00 00 00 01 84 0A over all eight bytes is 0000")
        << hexBytes("01 03 00 00 00 01 84 0A") << 7 << 0x0000;
    // j=100 over nine bytes gives the same value as j=8. The range is cut at the last byte rather
    // than read past it.
    QTest::newRow("j past the end stops at the last byte")
        << QByteArray("123456789") << 100 << 0x4B37;
    QTest::newRow("j=-1 covers no byte: the initial FFFF") << hexBytes("01 03") << -1 << 0xFFFF;
}

void TestFrame::crc16() {
    QFETCH(QByteArray, data);
    QFETCH(int, j);
    QFETCH(int, crc);

    // With 0x0A84, first holds 0x84 and second holds 0x0A. That is the order "84 0A" in which the
    // frames carry them.
    const CrcBytes bytes = Crc16(asSpan(data), j);
    // The low-order byte is sent first (the window's HiByte), the high-order byte second.
    QCOMPARE(int(bytes.first), crc & 0xFF);
    QCOMPARE(int(bytes.second), crc >> 8);
}

void TestFrame::formatHex_data() {
    QTest::addColumn<int>("byte");
    QTest::addColumn<QByteArray>("text");

    // Rows 9/10 and 15/16 sit on the digit boundaries. 0 and 5 check the leading zero.
    QTest::newRow("0") << 0 << QByteArray("00");
    QTest::newRow("5") << 5 << QByteArray("05");
    QTest::newRow("9") << 9 << QByteArray("09");
    QTest::newRow("10") << 10 << QByteArray("0A");
    QTest::newRow("15") << 15 << QByteArray("0F");
    QTest::newRow("16") << 16 << QByteArray("10");
    QTest::newRow("171") << 171 << QByteArray("AB");
    QTest::newRow("255") << 255 << QByteArray("FF");
}

void TestFrame::formatHex() {
    QFETCH(int, byte);
    QFETCH(QByteArray, text);

    QCOMPARE(QByteArray::fromStdString(FormatHex(static_cast<std::uint8_t>(byte))), text);
}

void TestFrame::formatHexAgreesWithQtForEveryByte() {
    for (int b = 0; b < 256; ++b) {
        // Qt gives lower case without padding, for example 10 as "a". Padding and upper-casing
        // turn it into "0A", so all 256 bytes get checked against a second source.
        const QByteArray expected = QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
        QCOMPARE(QByteArray::fromStdString(FormatHex(static_cast<std::uint8_t>(b))), expected);
    }
}

void TestFrame::makeFrame_data() {
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("field1");
    QTest::addColumn<int>("field2");
    QTest::addColumn<QByteArray>("frame");

    // Frames from the controller's documented examples.
    QTest::newRow("01 03 00 00 00 01 84 0A: read one register")
        << 0x01 << 0x03 << 0x0000 << 0x0001 << QByteArray("01 03 00 00 00 01 84 0A");
    // 0x000D is 13 registers, one per start-up box.
    QTest::newRow("01 03 00 00 00 0D 84 0F: the poll of the start-up boxes")
        << 0x01 << 0x03 << 0x0000 << 0x000D << QByteArray("01 03 00 00 00 0D 84 0F");
    QTest::newRow("FA 03 00 00 00 01 91 81: the address read")
        << 0xFA << 0x03 << 0x0000 << 0x0001 << QByteArray("FA 03 00 00 00 01 91 81");
    // 0x09C4 is 2500, which is 25.00 in hundredths. The high byte 0A of field1 stays fixed, and
    // the low byte picks the register.
    QTest::newRow("02 06 0A 03 09 C4 7D E2: 25.00 to register 3 of station 2")
        << 0x02 << 0x06 << 0x0A03 << 0x09C4 << QByteArray("02 06 0A 03 09 C4 7D E2");
    // 0xFF9B is 65435. Under the decode rule, 65435 - 65535 = -100, which is -1.00.
    QTest::newRow("02 06 0A 09 FF 9B 5A 78: -1.00 to register 9 of station 2")
        << 0x02 << 0x06 << 0x0A09 << 0xFF9B << QByteArray("02 06 0A 09 FF 9B 5A 78");
    // 0x2580 is 9600, stored as a whole number.
    QTest::newRow("02 06 0A 0C 25 80 51 12: 9600 baud to register 12 of station 2")
        << 0x02 << 0x06 << 0x0A0C << 0x2580 << QByteArray("02 06 0A 0C 25 80 51 12");
    // Field1 0x0B00 is the address register, and field2 carries the new station number.
    QTest::newRow("01 06 0B 00 00 05 4B ED: station 1 becomes station 5")
        << 0x01 << 0x06 << 0x0B00 << 0x0005 << QByteArray("01 06 0B 00 00 05 4B ED");
}

void TestFrame::makeFrame() {
    QFETCH(int, address);
    QFETCH(int, function);
    QFETCH(int, field1);
    QFETCH(int, field2);
    QFETCH(QByteArray, frame);

    const RequestFrame f =
        qm560::makeFrame(static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(function),
                         static_cast<std::uint16_t>(field1), static_cast<std::uint16_t>(field2));
    QCOMPARE(hexOf(f), frame);
}

void TestFrame::sealFrameLeavesTheTrailingByte() {
    // Bytes 6 and 7 start at zero. sealFrame must write the CRC of bytes 0 to 5 there and leave
    // byte 8 alone.
    std::array<std::uint8_t, 9> poll{0x01, 0x03, 0x00, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x00};
    sealFrame(poll);
    QCOMPARE(hexOf(poll), QByteArray("01 03 00 00 00 0D 84 0F 00"));
}

void TestFrame::requestHexText_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("01 03 00 00 00 01 84 0A: 24 characters, a blank after each byte")
        << hexBytes("01 03 00 00 00 01 84 0A") << QByteArray("01 03 00 00 00 01 84 0A ");
    QTest::newRow("nine-byte poll ends with \"00 \"")
        << hexBytes("01 03 00 00 00 0D 84 0F 00") << QByteArray("01 03 00 00 00 0D 84 0F 00 ");
    QTest::newRow("no byte: empty text") << QByteArray() << QByteArray();
}

void TestFrame::requestHexText() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, text);

    const QByteArray shown = QByteArray::fromStdString(qm560::requestHexText(asSpan(bytes)));
    QCOMPARE(shown, text);
    // Three characters per byte holds for the empty row too.
    QCOMPARE(shown.size(), 3 * bytes.size());
}

void TestFrame::receivedHexText_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("text");

    // The received text puts the blank before each byte instead. It is the same length as the
    // request text, only shifted.
    QTest::newRow("00 0F 10 FF: 12 characters, a blank before each byte")
        << hexBytes("00 0F 10 FF") << QByteArray(" 00 0F 10 FF");
    QTest::newRow("01 03 1A: nine characters") << hexBytes("01 03 1A") << QByteArray(" 01 03 1A");
    QTest::newRow("no byte: empty text") << QByteArray() << QByteArray();
}

void TestFrame::receivedHexText() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, text);

    const QByteArray shown = QByteArray::fromStdString(qm560::receivedHexText(asSpan(bytes)));
    QCOMPARE(shown, text);
    QCOMPARE(shown.size(), 3 * bytes.size());
}

QTEST_APPLESS_MAIN(TestFrame)
#include "tst_frame.moc"
