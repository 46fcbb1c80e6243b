/*
 * Checks how the request builders turn the operator's box texts into frames, poll intervals and
 * parameter words, or refuse them with the exact message shown. Each data function lists accepted
 * rows with the expected hex and refused rows with the expected message, and the paired test slot
 * builds the request and compares the message first. Bytes are compared only when the message is
 * empty. The rows pin down which rounding each box uses: floor for station, start and data length
 * in a poll; ties to even for function codes, parameter-write stations and parameter words. They
 * also pin down the order in which tests run, because the first failing test decides the message.
 * A sweep over every writable hundredth checks that the value the read-back path shows is the
 * value that was typed.
 */
#include <QTest>

#include "bytes.h"
#include "protocol/registermap.h"
#include "protocol/requests.h"

using namespace qm560;

// Expected frames carry CRCs computed a second time with a separate CRC-16/MODBUS
// implementation; the messages are typed here as the operator must read them.
namespace {

// Borrows the array's bytes without copying, so each test keeps its fetched QByteArray alive until
// the builder has returned.
std::string_view view(const QByteArray &text) {
    return {text.constData(), std::size_t(text.size())};
}

// Lets a message view be compared with the QString constants; an accepted request gives an empty
// view, which becomes an empty QString and matches the empty expected message.
QString text(std::string_view message) {
    return QString::fromUtf8(message.data(), message.size());
}

// Poll-box messages: the first four come from the format test of each box, the next four from the
// range tests.
const QString kStationFormat = QStringLiteral("你输入的设备地址格式有误!");
const QString kFunctionFormat = QStringLiteral("你输入的功能码格式有误!");
const QString kDataLengthFormat = QStringLiteral("你输入的数据长度格式有误!");
const QString kStartFormat = QStringLiteral("你输入的起始地址格式有误!");
const QString kDataLengthRange = QStringLiteral("你输入的数据长度格式有误,正确的值应该为1-13!");
const QString kStationRange = QStringLiteral("你输入的设备地址格式有误,正确的值应该为0-255!");
const QString kFunctionRange = QStringLiteral("你输入的功能码格式有误,正确的值应该为0-255!");
const QString kStartRange = QStringLiteral("你输入的起始地址格式有误,正确的值应该为0-255!");

// Messages from encoding a parameter value: one format message, then one range message each for
// row 6, row 9, the scaled rows 0 to 7 and the unscaled row 8.
const QString kValueFormat = QStringLiteral("你输入的值有误，请输入0-9的数据，不能含字母！");
const QString kPlusMinusTen = QStringLiteral("你输入的值有误，正确的值范围为-10到10!");
const QString kBaudRate =
    QStringLiteral("你输入的值有误，正确的值范围为2400,4800,9600,19200或38400!");
const QString kScaledRange =
    QStringLiteral("你输入的值超出可写入的范围，正确的值范围为-327.66到327.68!");
const QString kWordRange = QStringLiteral("你输入的值超出可写入的范围，正确的值范围为0到65535!");

// Messages from the address change. The two below-one and above-250 messages differ only by the
// trailing "!", and the rows below check which one is given.
const QString kPresentFormat = QStringLiteral("你输入的原设备地址格式有误!");
const QString kNewFormat = QStringLiteral("你输入的目标设备地址格式有误!");
const QString kBelowOne = QStringLiteral("请指定正确的设备地址，正确值范围为1-250");
const QString kAbove250 = QStringLiteral("请指定正确的设备地址，正确值范围为1-250!");
const QString kPresentAbove255 = QStringLiteral("你输入的原设备地址有误，正确值范围为1-255!");

// Station 01, function 03, start as two bytes 00 00, length 00 0D (13), two CRC bytes, then one 00
// byte sent after the frame.
const QByteArray kDefaultPoll("01 03 00 00 00 0D 84 0F 00");

} // namespace

class TestRequests : public QObject {
    Q_OBJECT

  private slots:
    void poll_data();
    void poll();
    void pollInterval_data();
    void pollInterval();
    void encodeParameter_data();
    void encodeParameter();
    void writtenValueReadsBack_data();
    void writtenValueReadsBack();
    void everyWritableHundredthReadsBackAsTyped();
    void buildParameterWrite_data();
    void buildParameterWrite();
    void addressReadFrame();
    void buildAddressChange_data();
    void buildAddressChange();
};

// Each row gives the four box texts, and either the message or the bytes expected on the wire.
void TestRequests::poll_data() {
    QTest::addColumn<QByteArray>("station");
    QTest::addColumn<QByteArray>("function");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("length");
    QTest::addColumn<QString>("message"); // empty: the poll goes out
    QTest::addColumn<QByteArray>("bytes");

    // An accepted row: the expected message is empty, so the test compares the hex of the poll.
    auto sent = [](const char *name, const char *station, const char *function, const char *start,
                   const char *length, const QByteArray &bytes) {
        QTest::newRow(name) << QByteArray(station) << QByteArray(function) << QByteArray(start)
                            << QByteArray(length) << QString() << bytes;
    };
    // A refused row: the expected bytes are empty and are never compared.
    auto refused = [](const char *name, const char *station, const char *function,
                      const char *start, const char *length, const QString &message) {
        QTest::newRow(name) << QByteArray(station) << QByteArray(function) << QByteArray(start)
                            << QByteArray(length) << message << QByteArray();
    };

    // Station 1, function 3, start 0 and 13 registers give the default poll.
    sent("start-up boxes: 01 03 00 00 00 0D 84 0F 00", "1", "3", "0", "13", kDefaultPoll);
    sent("data length 1: 01 03 00 00 00 01 84 0A 00", "1", "3", "0", "1",
         "01 03 00 00 00 01 84 0A 00");
    // The data length keeps its integer part: 13.9 becomes 13 and the frame is the same as for 13.
    sent("data length 13.9 is read as 13", "1", "3", "0", "13.9", kDefaultPoll);
    // Leading and trailing blanks, a leading plus and exponent notation are all accepted; 1.3e1 is
    // 13.
    sent("blanks, signs and exponents", " 1 ", "+3", "\t0\t", "1.3e1", kDefaultPoll);
    // The station is floored rather than rounded: 2.9 gives 2 and 255.9 gives 255.
    sent("station 2.9 gives 02", "2.9", "3", "0", "13", "02 03 00 00 00 0D 84 3C 00");
    sent("station 255.9 gives FF", "255.9", "3", "0", "13", "FF 03 00 00 00 0D 91 D1 00");
    sent("station 0 fits its byte", "0", "3", "0", "13", "00 03 00 00 00 0D 85 DE 00");
    // The function code is rounded to nearest with ties to even: 3.5 and 4.5 both give 4, and 2.5
    // gives 2.
    sent("function 3.5 rounds to 04", "1", "3.5", "0", "13", "01 04 00 00 00 0D 31 CF 00");
    sent("function 2.5 rounds to 02", "1", "2.5", "0", "13", "01 02 00 00 00 0D B9 CF 00");
    sent("function 4.5 rounds to 04", "1", "4.5", "0", "13", "01 04 00 00 00 0D 31 CF 00");
    // Both -0.4 and -0.5 round to 0, so they pass the byte range test. Compare -0.6, which rounds
    // to -1 and is refused.
    sent("function -0.4 rounds to 00", "1", "-0.4", "0", "13", "01 00 00 00 00 0D C0 0F 00");
    sent("function -0.5 rounds to 00 (ties to even)", "1", "-0.5", "0", "13",
         "01 00 00 00 00 0D C0 0F 00");
    sent("function 255.4 rounds to FF", "1", "255.4", "0", "13", "01 FF 00 00 00 0D D4 1B 00");
    // The start is floored like the station: 0.9 gives 0.
    sent("start 0.9 gives 00", "1", "3", "0.9", "13", kDefaultPoll);
    // The start is accepted only from 0 to 255, yet it goes out as a two-byte field, high byte
    // first: 5 gives 00 05.
    sent("start 5", "1", "3", "5", "13", "01 03 00 05 00 0D 94 0E 00");
    sent("start 255.9 gives FF", "1", "3", "255.9", "13", "01 03 00 FF 00 0D B4 3F 00");

    // The numeric tests, in their order: station, function, data length, start.
    refused("station letters first of all", "abc", "x", "x", "x", kStationFormat);
    // Empty text fails the number test, just as letters do.
    refused("station empty", "", "3", "0", "13", kStationFormat);
    // A bad station hides every later box. With the station good, the function is tested before
    // the data length and the start.
    refused("function letters before data length and start", "1", "x", "x", "x", kFunctionFormat);
    refused("data length letters before start", "1", "3", "x", "x", kDataLengthFormat);
    refused("start letters", "1", "3", "x", "13", kStartFormat);
    // Every box passes its number test before any range test runs, so letters in the start win
    // over a data length of 14.
    refused("start letters before the data length range", "1", "3", "x", "14", kStartFormat);
    refused("start letters before a station out of range", "256", "3", "x", "13", kStartFormat);
    // Then the data length range.
    refused("data length 14", "1", "3", "0", "14", kDataLengthRange);
    // The data length must floor into 1 to 13; 0, -2 and 0.5 (floor 0) all fall outside.
    refused("data length 0", "1", "3", "0", "0", kDataLengthRange);
    refused("data length -2", "1", "3", "0", "-2", kDataLengthRange);
    refused("data length 0.5 (integer part 0)", "1", "3", "0", "0.5", kDataLengthRange);
    // The data length range comes before the byte range tests, so a station of 256 goes unreported
    // here.
    refused("data length range before a station out of range", "256", "3", "0", "14",
            kDataLengthRange);
    // Then whether station, function and start fit their bytes, in that order.
    refused("station 256", "256", "3", "0", "13", kStationRange);
    // Floor, not truncation: -0.5 becomes -1, which is below the byte.
    refused("station -0.5 (integer part -1)", "-0.5", "3", "0", "13", kStationRange);
    // 1e400 is beyond double range. It still passes the number test and is refused by the station
    // range test.
    refused("station 1e400", "1e400", "3", "0", "13", kStationRange);
    refused("station range before function range", "256", "256", "256", "13", kStationRange);
    // Rounding happens before the range test: 255.5 ties to even 256, which does not fit a byte.
    refused("function 255.5 rounds to 256", "1", "255.5", "0", "13", kFunctionRange);
    refused("function -0.6 rounds to -1", "1", "-0.6", "0", "13", kFunctionRange);
    refused("function range before start range", "1", "300", "300", "13", kFunctionRange);
    refused("start 256", "1", "3", "256", "13", kStartRange);
    // -0.1 floors to -1, so the start range test refuses it.
    refused("start -0.1 (integer part -1)", "1", "3", "-0.1", "13", kStartRange);
}

// Builds a poll from the four texts and compares the message, then the bytes only when the poll
// was accepted.
void TestRequests::poll() {
    QFETCH(QByteArray, station);
    QFETCH(QByteArray, function);
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, length);
    QFETCH(QString, message);
    QFETCH(QByteArray, bytes);

    // The input lists start before length, while the data length is tested before the start; the
    // refused rows rely on that test order.
    const PollInput input{view(station), view(function), view(start), view(length)};
    const PollOrMessage poll = buildPoll(input);
    QCOMPARE(text(poll.message), message);
    if (message.isEmpty())
        QCOMPARE(hexOf(poll.bytes), bytes);
}

// An interval in milliseconds, or 0 when refused. The 50 to 60000 range is tested on the floored
// value, before rounding.
void TestRequests::pollInterval_data() {
    QTest::addColumn<QByteArray>("timer");
    QTest::addColumn<int>("interval"); // 0: refused

    // 49.9 floors to 49, below 50, even though it would round to 50.
    QTest::newRow("49.9 is refused (integer part 49)") << QByteArray("49.9") << 0;
    QTest::newRow("50") << QByteArray("50") << 50;
    // The accepted value is then rounded ties to even: 50.5 gives 50.
    QTest::newRow("50.5 ties to even: 50") << QByteArray("50.5") << 50;
    QTest::newRow("1000") << QByteArray("1000") << 1000;
    QTest::newRow("1e3") << QByteArray("1e3") << 1000;
    QTest::newRow("60000") << QByteArray("60000") << 60000;
    QTest::newRow("60000.5 ties to even: 60000") << QByteArray("60000.5") << 60000;
    // 60000.7 floors to 60000, which is within range, then rounds to 60001. An accepted interval
    // can therefore exceed 60000.
    QTest::newRow("60000.7 passes and rounds to 60001") << QByteArray("60000.7") << 60001;
    QTest::newRow("60001 is refused") << QByteArray("60001") << 0;
    QTest::newRow("-100 is refused") << QByteArray("-100") << 0;
    QTest::newRow("letters are refused") << QByteArray("abc") << 0;
    // A null QByteArray, like letters, fails the number test.
    QTest::newRow("empty is refused") << QByteArray() << 0;
}

void TestRequests::pollInterval() {
    QFETCH(QByteArray, timer);
    QFETCH(int, interval);

    // The namespace qualifier is needed because this slot's own name would otherwise hide the free
    // function.
    QCOMPARE(qm560::pollInterval(view(timer)), interval);
}

// Row is the parameter row, 0 to 9. The register it maps to is row + kFirstParameter, as
// writtenValueReadsBack shows. Word is the expected 16-bit result in hex.
void TestRequests::encodeParameter_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("word"); // empty when refused
    QTest::addColumn<QString>("message");

    // An accepted value: the expected word as two hex bytes with an empty message.
    auto word = [](const char *name, int row, const char *value, const char *word) {
        QTest::newRow(name) << row << QByteArray(value) << QByteArray(word) << QString();
    };
    // A refused value: no word, only the message.
    auto refused = [](const char *name, int row, const char *value, const QString &message) {
        QTest::newRow(name) << row << QByteArray(value) << QByteArray() << message;
    };

    // Rows 0 to 7 scale by 100: 25 gives 2500, which is 0x09C4.
    word("25 on row 0: 09 C4", 0, "25", "09 C4");
    // A negative hundredth count is offset by 65535, not 65536: -100 + 65535 = 65435 = 0xFF9B.
    word("-1 on row 6: -100 + 65535 = FF 9B", 6, "-1", "FF 9B");
    word("9600 on row 9: 25 80", 9, "9600", "25 80");
    word("2 on row 8: 00 02", 8, "2", "00 02");
    // 12.5 hundredths round ties to even down to 12 (0x0C); 37.5 rounds up to 38 (0x26).
    word("0.125 on row 0: 12.5 ties to even, 00 0C", 0, "0.125", "00 0C");
    word("0.375 on row 0: 37.5 ties to even, 00 26", 0, "0.375", "00 26");
    // -0.4 + 65535 = 65534.6, which rounds to 65535 = 0xFFFF.
    word("-0.004 on row 3: 65534.6 rounds to FF FF", 3, "-0.004", "FF FF");
    // 150 gives 15000 = 0x3A98; row 0 has no range test narrower than the shared scaled one.
    word("150 on row 0: the hint is not enforced, 3A 98", 0, "150", "3A 98");
    // -1000 + 65535 = 64535 = 0xFC17.
    word("-10 on row 2: no range test, FC 17", 2, "-10", "FC 17");

    // Rows 0 to 7 carry hundredths from -32766 to 32768.
    word("327.68 on row 0: 80 00", 0, "327.68", "80 00");
    // -32766 + 65535 = 32769 = 0x8001, the lowest word reserved for negatives.
    word("-327.66 on row 0: 80 01", 0, "-327.66", "80 01");
    word("327.68 on row 7: 80 00", 7, "327.68", "80 00");
    word("-327.66 on row 4: 80 01", 4, "-327.66", "80 01");
    // 32769 hundredths is past the +327.68 end of the scaled range.
    refused("327.69 on row 0", 0, "327.69", kScaledRange);
    refused("-327.67 on row 0", 0, "-327.67", kScaledRange);
    refused("-327.67 on row 7", 7, "-327.67", kScaledRange);
    // -32766.5 rounds to -32766, but after the offset to 32768, which would read +327.68.
    refused("-327.665 on row 0: its word would read back positive", 0, "-327.665", kScaledRange);
    // 400, -400, 700 and -700 are all outside ±327.68 and get the scaled-range message.
    refused("400 on row 0", 0, "400", kScaledRange);
    refused("-400 on row 0", 0, "-400", kScaledRange);
    refused("-700 on row 0", 0, "-700", kScaledRange);
    refused("700 on row 0", 0, "700", kScaledRange);
    refused("-2000 on row 3", 3, "-2000", kScaledRange);
    // 1e39 exceeds the largest single-precision value, about 3.4e38, and is refused by range, not
    // by format.
    refused("1e39 on row 0: too large for single precision", 0, "1e39", kScaledRange);
    refused("-1e39 on row 0", 0, "-1e39", kScaledRange);
    // 3.4e38 fits in single precision, but its product by 100 does not, and that overflow is
    // refused as well.
    refused("3.4e38 on row 0: the product by 100 overflows", 0, "3.4e38", kScaledRange);

    // Row 6 holds -10 to 10.
    word("-10 on row 6: FC 17", 6, "-10", "FC 17");
    // 10 gives 1000 = 0x03E8.
    word("10 on row 6: 03 E8", 6, "10", "03 E8");
    word("0 on row 6: 00 00", 6, "0", "00 00");
    refused("10.01 on row 6", 6, "10.01", kPlusMinusTen);
    refused("-10.01 on row 6", 6, "-10.01", kPlusMinusTen);
    // Row 6 tests its own -10 to 10 range before the single-precision and scaled limits, so 1e39
    // gets its message.
    refused("1e39 on row 6: its own message first", 6, "1e39", kPlusMinusTen);

    // Row 9 takes the five rates only.
    word("2400 on row 9: 09 60", 9, "2400", "09 60");
    // 4800 = 0x12C0. The rate is stored unscaled.
    word("4800 on row 9: 12 C0", 9, "4800", "12 C0");
    word("19200 on row 9: 4B 00", 9, "19200", "4B 00");
    word("38400 on row 9: 96 00", 9, "38400", "96 00");
    // Exponent notation reaches the same rate as 9600.
    word("9.6e3 on row 9", 9, "9.6e3", "25 80");
    refused("9601 on row 9", 9, "9601", kBaudRate);
    refused("1200 on row 9", 9, "1200", kBaudRate);
    // In single precision 9600.001 lies just above 9600, so it matches none of the five rates.
    refused("9600.001 on row 9", 9, "9600.001", kBaudRate);
    refused("1e39 on row 9: its own message first", 9, "1e39", kBaudRate);

    // Row 8 is unscaled: n must fit a word.
    word("-1 on row 8: -1 + 65536 = FF FF", 8, "-1", "FF FF");
    // Row 8 offsets negatives by 65536: -1 gives 0xFFFF, the same word as 65535.
    word("65535 on row 8: FF FF", 8, "65535", "FF FF");
    // Ties to even: 2.5 gives 2, and 3.5 gives 4.
    word("2.5 on row 8: ties to even, 00 02", 8, "2.5", "00 02");
    word("3.5 on row 8: ties to even, 00 04", 8, "3.5", "00 04");
    refused("70000 on row 8", 8, "70000", kWordRange);
    // -0.2 + 65536 = 65535.8, which rounds to 65536 and does not fit a word.
    refused("-0.2 on row 8: 65535.8 rounds to 65536", 8, "-0.2", kWordRange);
    refused("65535.5 on row 8: ties to 65536", 8, "65535.5", kWordRange);
    // Row 8 also refuses values past single precision, with its own word-range message.
    refused("1e39 on row 8: too large for single precision", 8, "1e39", kWordRange);

    // Every step in single precision. Each of these comes out otherwise in double.
    word("0.295 on row 0: the product 29.499998 rounds down, 00 1D (double: 29.5, 30)", 0, "0.295",
         "00 1D");
    // In double this would be exactly 200.5 and would tie to 200. In single it is 200.50002, which
    // rounds to 201 = 0xC9.
    word("2.005 on row 0: 2.0050001 times 100 is 200.50002, 00 C9 (double: 200.5, 200)", 0, "2.005",
         "00 C9");
    // 65534.501 is not representable in single precision near 65534.5, so the stored value becomes
    // the exact tie and rounds to the even 65534.
    word("-0.00499 on row 3: 65534.501 held in single is the tie 65534.5, FF FE (double: FF FF)", 3,
         "-0.00499", "FF FE");
    // 2.50000001 parses to 2.5 in single precision, so it ties to even 2. In double it would round
    // to 3.
    word("2.50000001 on row 8: read in single as 2.5, 00 02 (double: 00 03)", 8, "2.50000001",
         "00 02");
    // 9600.0001 collapses to 9600 in single precision and becomes a valid rate. In double it would
    // be refused.
    word("9600.0001 on row 9: read in single as 9600, 25 80 (double: refused)", 9, "9600.0001",
         "25 80");

    // The numeric test.
    refused("letters on row 0", 0, "abc", kValueFormat);
    // Empty text gets the number-format message on every row.
    refused("empty on row 5", 5, "", kValueFormat);
    // A comma is not read as a decimal separator, so "1,5" is not a number.
    refused("a decimal comma on row 0", 0, "1,5", kValueFormat);
    // The number test runs before row 9's list of rates.
    refused("letters on row 9 before the rate check", 9, "x", kValueFormat);
}

// Encodes one value and checks that ok() agrees with an empty message. The word is compared only
// when accepted.
void TestRequests::encodeParameter() {
    QFETCH(int, row);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, word);
    QFETCH(QString, message);

    const WordOrMessage encoded = qm560::encodeParameter(row, view(value));
    QCOMPARE(text(encoded.message), message);
    // ok() and an empty message must always coincide, so a refused value can never carry a word.
    QCOMPARE(encoded.ok(), message.isEmpty());
    if (encoded.ok()) {
        // The word is split high byte first, the order a write frame carries it in.
        const std::uint8_t bytes[] = {std::uint8_t(encoded.word >> 8),
                                      std::uint8_t(encoded.word & 0xFF)};
        QCOMPARE(hexOf(bytes), word);
    }
}

// For each accepted value, the text a poll would show for the word the encoder produced.
void TestRequests::writtenValueReadsBack_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("shown"); // what a poll shows for the word written

    QTest::newRow("25 on row 0 reads 25.00") << 0 << QByteArray("25") << "25.00";
    QTest::newRow("-1 on row 6 reads -1.00") << 6 << QByteArray("-1") << "-1.00";
    QTest::newRow("-0.01 on row 3 reads -0.01") << 3 << QByteArray("-0.01") << "-0.01";
    QTest::newRow("-10 on row 2 reads -10.00") << 2 << QByteArray("-10") << "-10.00";
    QTest::newRow("327.68 on row 0 reads 327.68") << 0 << QByteArray("327.68") << "327.68";
    QTest::newRow("-327.66 on row 7 reads -327.66") << 7 << QByteArray("-327.66") << "-327.66";
    // 0.125 encodes to 12 hundredths, so the poll shows 0.12 and not the typed text.
    QTest::newRow("0.125 on row 0 reads 0.12") << 0 << QByteArray("0.125") << "0.12";
    // -0.004 encodes to 0xFFFF, which the read path shows as 0.00.
    QTest::newRow("-0.004 on row 3 reads 0.00") << 3 << QByteArray("-0.004") << "0.00";
    // Rows 8 and 9 show plain integers without decimals.
    QTest::newRow("2 on row 8 reads 2") << 8 << QByteArray("2") << "2";
    QTest::newRow("38400 on row 9 reads 38400") << 9 << QByteArray("38400") << "38400";
}

void TestRequests::writtenValueReadsBack() {
    QFETCH(int, row);
    QFETCH(QByteArray, value);
    QFETCH(QString, shown);

    const WordOrMessage encoded = qm560::encodeParameter(row, view(value));
    QVERIFY(encoded.ok());
    // Parameter row n is register n + kFirstParameter in the register map.
    const RegisterRow &reg = RegisterMap[row + kFirstParameter];
    QCOMPARE(QString::fromStdString(registerText(reg, encoded.word)), shown);
}

// Rows 0 to 7 accept exactly the values whose word reads back as the value typed.
void TestRequests::everyWritableHundredthReadsBackAsTyped() {
    // Only the first parameter register's display rule is exercised, with every value encoded as
    // row 0.
    const RegisterRow &reg = RegisterMap[kFirstParameter];
    // 65535 iterations, one for each hundredth from -327.66 to 327.68 inclusive.
    for (int h = -32766; h <= 32768; ++h) {
        // The typed text always has exactly two decimals, for example -327.66, 0.05 or 327.68, so
        // the shown text can be compared byte for byte.
        const QByteArray typed = QByteArray::number(h / 100.0, 'f', 2);
        const WordOrMessage encoded = qm560::encodeParameter(0, view(typed));
        QVERIFY2(encoded.ok(), typed.constData());
        // The shown text must equal the typed text, which checks that the 65535 offset and the
        // read-back sign rule agree at both ends.
        QCOMPARE(QByteArray::fromStdString(registerText(reg, encoded.word)), typed);
    }
}

// Each row gives a parameter row, a value and a station text, and either the 8-byte frame or the
// message.
void TestRequests::buildParameterWrite_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("station");
    QTest::addColumn<QByteArray>("frame"); // empty when refused
    QTest::addColumn<QString>("message");

    auto sent = [](const char *name, int row, const char *value, const char *station,
                   const char *frame) {
        QTest::newRow(name) << row << QByteArray(value) << QByteArray(station) << QByteArray(frame)
                            << QString();
    };
    auto refused = [](const char *name, int row, const char *value, const char *station,
                      const QString &message) {
        QTest::newRow(name) << row << QByteArray(value) << QByteArray(station) << QByteArray()
                            << message;
    };

    // Frame: station, function 06, register 0A03 + row, the encoded word, then CRC. No trailing 00
    // follows, unlike a poll.
    sent("02 06 0A 03 09 C4 7D E2: 25 on row 0 to station 2", 0, "25", "2",
         "02 06 0A 03 09 C4 7D E2");
    // Row 6 is register 0A09, and -1 encodes to FF 9B as in the encoder rows.
    sent("02 06 0A 09 FF 9B 5A 78: -1 on row 6", 6, "-1", "2", "02 06 0A 09 FF 9B 5A 78");
    sent("02 06 0A 0C 25 80 51 12: 9600 on row 9", 9, "9600", "2", "02 06 0A 0C 25 80 51 12");
    // Row 4 is register 0A07, and 0.1 gives 10 hundredths = 000A.
    sent("02 06 0A 07 00 0A BB E7: 0.1 on row 4", 4, "0.1", "2", "02 06 0A 07 00 0A BB E7");
    sent("02 06 0A 0B 00 01 3A 23: 1 on row 8", 8, "1", "2", "02 06 0A 0B 00 01 3A 23");
    // Here the station is rounded ties to even (2.5 gives 2, 3.5 gives 4), not floored as in the
    // poll.
    sent("station 2.5 rounds to 02", 0, "25", "2.5", "02 06 0A 03 09 C4 7D E2");
    sent("station 3.5 rounds to 04", 0, "25", "3.5", "04 06 0A 03 09 C4 7D 84");
    sent("station 255.4 rounds to FF", 0, "25", "255.4", "FF 06 0A 03 09 C4 68 0F");
    // -0.5 rounds to station 0 and is accepted, whereas the poll floors it to -1 and refuses it.
    sent("station -0.5 rounds to 00", 0, "25", "-0.5", "00 06 0A 03 09 C4 7C 00");
    refused("station letters", 0, "25", "abc", kStationFormat);
    refused("station empty", 0, "25", "", kStationFormat);
    // 255.5 ties to 256, one past the byte.
    refused("station 255.5 rounds to 256", 0, "25", "255.5", kStationRange);
    refused("station -1", 0, "25", "-1", kStationRange);
    // The station passes and the value is then refused with row 6's own message.
    refused("a value refused on a good station", 6, "11", "2", kPlusMinusTen);
}

// Builds a write frame and compares the message, then the hex only when accepted.
void TestRequests::buildParameterWrite() {
    QFETCH(int, row);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, station);
    QFETCH(QByteArray, frame);
    QFETCH(QString, message);

    const FrameOrMessage write = qm560::buildParameterWrite(row, view(value), view(station));
    QCOMPARE(text(write.message), message);
    if (write.ok())
        QCOMPARE(hexOf(write.frame), frame);
}

// A fixed frame with no inputs: station FA, function 03, register 0000, count 0001, then CRC, with
// no trailing byte.
void TestRequests::addressReadFrame() {
    QCOMPARE(hexOf(qm560::addressReadFrame()), QByteArray("FA 03 00 00 00 01 91 81"));
}

// Each row gives the present and new address texts, and either the frame or the message.
void TestRequests::buildAddressChange_data() {
    QTest::addColumn<QByteArray>("present");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("frame"); // empty when refused
    QTest::addColumn<QString>("message");

    auto sent = [](const char *name, const char *present, const char *target, const char *frame) {
        QTest::newRow(name) << QByteArray(present) << QByteArray(target) << QByteArray(frame)
                            << QString();
    };
    auto refused = [](const char *name, const char *present, const char *target,
                      const QString &message) {
        QTest::newRow(name) << QByteArray(present) << QByteArray(target) << QByteArray() << message;
    };

    // Frame: present address as station, function 06, register 0B00, new address as a two-byte
    // word, then CRC.
    sent("1 to 5: 01 06 0B 00 00 05 4B ED", "1", "5", "01 06 0B 00 00 05 4B ED");
    // Both addresses are floored: 1.9 and 5.7 give 1 and 5.
    sent("1.9 to 5.7: integer parts, the same frame", "1.9", "5.7", "01 06 0B 00 00 05 4B ED");
    sent("1 to 250: 01 06 0B 00 00 FA 0B AD", "1", "250", "01 06 0B 00 00 FA 0B AD");
    sent("1 to 1", "1", "1", "01 06 0B 00 00 01 4A 2E");
    // The present address may reach 255, above the new address's limit of 250.
    sent("present 255 goes out as FF", "255", "5", "FF 06 0B 00 00 05 5E 33");
    sent("present 255.9 has integer part 255", "255.9", "5", "FF 06 0B 00 00 05 5E 33");

    // The number test checks the present address first, then the new address.
    refused("letters in both: the present address first", "abc", "xyz", kPresentFormat);
    refused("present empty", "", "5", kPresentFormat);
    refused("letters in the new address only", "1", "xyz", kNewFormat);
    // Only the above-250 message for the new address ends in "!".
    refused("new 251: with !", "1", "251", kAbove250);
    refused("new 0: without !", "1", "0", kBelowOne);
    refused("new -3: without !", "1", "-3", kBelowOne);
    refused("new 0.5 (integer part 0): without !", "1", "0.5", kBelowOne);
    // The below-one test covers both addresses, and it runs before either upper bound.
    refused("present 0: without !", "0", "5", kBelowOne);
    refused("present -1: without !", "-1", "5", kBelowOne);
    // Below one wins even when the new address is also above 250.
    refused("present 0 and new 251: below 1 comes first", "0", "251", kBelowOne);
    refused("present 256", "256", "5", kPresentAbove255);
    // The new address's upper bound is tested before the present address's bound of 255.
    refused("present 256 and new 251: the new address's range comes first", "256", "251",
            kAbove250);
    refused("present 256 and new 0: below 1 comes first", "256", "0", kBelowOne);
}

// Builds the change frame and compares the message, then the hex only when accepted.
void TestRequests::buildAddressChange() {
    QFETCH(QByteArray, present);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, frame);
    QFETCH(QString, message);

    const FrameOrMessage change = qm560::buildAddressChange(view(present), view(target));
    QCOMPARE(text(change.message), message);
    if (change.ok())
        QCOMPARE(hexOf(change.frame), frame);
}

// The tests need no application object, so this main runs the slots without creating one.
QTEST_APPLESS_MAIN(TestRequests)
#include "tst_requests.moc"
