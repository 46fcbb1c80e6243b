/*
 * Checks the conversion between MODBUS RTU frames and MODBUS TCP ADUs, and the measuring of both
 * kinds of stream. mbapFromRtu puts an RTU frame's unit and PDU, without the CRC, behind a
 * seven-byte MBAP header. rtuFromMbap does the reverse and computes a fresh CRC. rtuRequestLength
 * measures the first RTU request in a run of bytes, and mbapStatus tells whether a TCP stream yet
 * holds a whole ADU. Each function has a QTest data table and a test that runs every row through
 * it, comparing hex text so that a failure shows the bytes.
 */
#include <QTest>

#include "bytes.h"
#include "protocol/mbap.h"

using namespace qm560;

// The CRCs of the RTU frames below are pymodbus's (pymodbus.utilities.computeCRC); the ADUs
// are laid out by hand after the MODBUS Messaging on TCP/IP Implementation Guide.
class TestMbap : public QObject {
    Q_OBJECT

  private slots:
    void fromRtu_data();
    void fromRtu();
    void requestLength_data();
    void requestLength();
    void status_data();
    void status();
    void toRtu_data();
    void toRtu();
};

namespace {

// Copies the function's byte vector into a QByteArray so its hex form can be compared with the
// row.
QByteArray bytesOf(const std::vector<std::uint8_t> &v) {
    return QByteArray(reinterpret_cast<const char *>(v.data()), static_cast<qsizetype>(v.size()));
}

} // namespace

void TestMbap::fromRtu_data() {
    QTest::addColumn<int>("transaction");
    QTest::addColumn<QByteArray>("rtu");
    QTest::addColumn<QByteArray>("adu");

    // The header is the transaction, protocol 0, then a count of 6. The count covers the unit byte
    // and the five PDU bytes left from the eight-byte frame once its two CRC bytes are dropped.
    QTest::newRow("the poll of 13 registers, transaction 1")
        << 1 << hexBytes("01 03 00 00 00 0D 84 0F") << hexBytes("00 01 00 00 00 06 01 03 00 00 00 0D");
    QTest::newRow("station 250 as the unit, transaction 0xABCD")
        << 0xABCD << hexBytes("FA 03 00 00 00 01 91 81")
        << hexBytes("AB CD 00 00 00 06 FA 03 00 00 00 01");
    QTest::newRow("a write with 0xFF in its data, transaction 0xFFFF")
        << 0xFFFF << hexBytes("01 06 0A 03 00 FF 3A 52")
        << hexBytes("FF FF 00 00 00 06 01 06 0A 03 00 FF");
    QTest::newRow("the CRC is left off as it stands, not checked")
        << 2 << hexBytes("01 03 00 00 00 0D 00 00") << hexBytes("00 02 00 00 00 06 01 03 00 00 00 0D");
    QTest::newRow("three bytes hold no function: nothing") << 1 << hexBytes("01 84 0F") << QByteArray();
    // A seven-byte reply keeps five bytes, so the count is 5.
    QTest::newRow("a reply of one register") << 7 << hexBytes("01 03 02 00 2A 39 9B")
                                             << hexBytes("00 07 00 00 00 05 01 03 02 00 2A");
}

void TestMbap::fromRtu() {
    QFETCH(int, transaction);
    QFETCH(QByteArray, rtu);
    QFETCH(QByteArray, adu);
    // Both sides go through toHex(' '), so a mismatch prints readable hex.
    QCOMPARE(bytesOf(mbapFromRtu(static_cast<std::uint16_t>(transaction), asSpan(rtu))).toHex(' '),
             adu.toHex(' '));
}

void TestMbap::requestLength_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("length");
    // A read is eight bytes whatever follows it, so the trailing 00 is not counted.
    QTest::newRow("the window's poll and its trailing byte") << hexBytes("01 03 00 00 00 0D 84 0F 00") << 8;
    QTest::newRow("a write, eight bytes") << hexBytes("01 06 0A 03 00 FF 3A 52") << 8;
    // Function 16 takes seven bytes up to and including its byte count, then as many data bytes as
    // that count (here 2), then two CRC bytes: 7 + 2 + 2 = 11.
    QTest::newRow("16 by its byte count") << hexBytes("01 10 0A 03 00 01 02 00 FF 00 00 11") << 11;
    // Where the length cannot yet be known, or the bytes run out, the result is the number of
    // bytes present.
    QTest::newRow("16 cut before its byte count: all there is") << hexBytes("01 10 0A 03 00 01") << 6;
    QTest::newRow("a request cut short: all there is") << hexBytes("01 03 00 00 00") << 5;
    QTest::newRow("another function: all of it") << hexBytes("01 11 C0 2C") << 4;
}

void TestMbap::requestLength() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, length);
    QCOMPARE(static_cast<int>(rtuRequestLength(asSpan(bytes))), length);
}

void TestMbap::status_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("state"); // 0 needs more, 1 complete, 2 unsound
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("transaction");
    QTest::addColumn<int>("unit");

    QTest::newRow("nothing yet") << QByteArray() << 0 << 0 << 0 << 0;
    // Six header bytes already fix the total: 6 + the count 5 = 11. The unit reads as 0 until its
    // byte has come.
    QTest::newRow("a header cut after the count") << hexBytes("00 07 00 00 00 05") << 0 << 11 << 7 << 0;
    QTest::newRow("the header and part of the PDU")
        << hexBytes("00 07 00 00 00 05 01 03") << 0 << 11 << 7 << 1;
    QTest::newRow("a whole reply of one register")
        << hexBytes("00 07 00 00 00 05 01 03 02 00 2A") << 1 << 11 << 7 << 1;
    // Bytes past the first ADU are left for the next one; the length is still 11.
    QTest::newRow("a whole reply and the start of the next")
        << hexBytes("00 07 00 00 00 05 01 03 02 00 2A 00 08") << 1 << 11 << 7 << 1;
    // A count of 3 gives 6 + 3 = 9 bytes.
    QTest::newRow("an exception reply")
        << hexBytes("12 34 00 00 00 03 01 83 02") << 1 << 9 << 0x1234 << 1;
    // The protocol word must be 0, and the stream is refused at its first nonzero byte. The
    // transaction is still read.
    QTest::newRow("protocol 1 is not MODBUS") << hexBytes("00 07 00 01") << 2 << 0 << 7 << 0;
    QTest::newRow("protocol 0x0100 is not MODBUS at its first byte") << hexBytes("00 07 01") << 2 << 0 << 7 << 0;
    QTest::newRow("a count of 1 holds no function") << hexBytes("00 07 00 00 00 01 01") << 2 << 0 << 7 << 0;
    // Counts 1 and 255 are refused: 1 leaves no function byte, and 255 is past the largest PDU. A
    // count of 254 gives 6 + 254 = 260.
    QTest::newRow("a count of 255 is past the largest PDU")
        << hexBytes("00 07 00 00 00 FF 01") << 2 << 0 << 7 << 0;
    QTest::newRow("a count of 254 is the largest") << hexBytes("00 07 00 00 00 FE 01") << 0 << 260 << 7 << 1;
}

void TestMbap::status() {
    QFETCH(QByteArray, stream);
    QFETCH(int, state);
    QFETCH(int, length);
    QFETCH(int, transaction);
    QFETCH(int, unit);
    const MbapStatus s = mbapStatus(asSpan(stream));
    QCOMPARE(static_cast<int>(s.state), state);
    // For an unsound stream only the state and the transaction are compared.
    if (state != 2) {
        QCOMPARE(static_cast<int>(s.length), length);
        QCOMPARE(static_cast<int>(s.unit), unit);
    }
    QCOMPARE(static_cast<int>(s.transaction), transaction);
}

void TestMbap::toRtu_data() {
    QTest::addColumn<QByteArray>("adu");
    QTest::addColumn<QByteArray>("rtu");

    // The CRC is not carried over; it is computed afresh from the unit and the PDU.
    QTest::newRow("one register read, its CRC computed")
        << hexBytes("00 01 00 00 00 05 01 03 02 00 2A") << hexBytes("01 03 02 00 2A 39 9B");
    QTest::newRow("a word of 0xFF")
        << hexBytes("00 01 00 00 00 05 01 03 02 00 FF") << hexBytes("01 03 02 00 FF F8 04");
    QTest::newRow("station 250's address reply")
        << hexBytes("00 09 00 00 00 05 FA 03 02 00 01") << hexBytes("FA 03 02 00 01 9C 50");
    // Only the 6 + count = 11 bytes that the header defines are converted.
    QTest::newRow("bytes past the ADU are not its")
        << hexBytes("00 01 00 00 00 05 01 03 02 00 2A 00") << hexBytes("01 03 02 00 2A 39 9B");
    // Fewer bytes than 6 + count, or a nonzero protocol, give an empty frame.
    QTest::newRow("a cut ADU gives nothing") << hexBytes("00 01 00 00 00 05 01 03 02") << QByteArray();
    QTest::newRow("another protocol gives nothing")
        << hexBytes("00 01 00 02 00 05 01 03 02 00 2A") << QByteArray();
}

void TestMbap::toRtu() {
    QFETCH(QByteArray, adu);
    QFETCH(QByteArray, rtu);
    QCOMPARE(bytesOf(rtuFromMbap(asSpan(adu))).toHex(' '), rtu.toHex(' '));
}

QTEST_APPLESS_MAIN(TestMbap)
#include "tst_mbap.moc"
