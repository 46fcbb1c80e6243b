#include <QTest>

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <random>

#include "bytes.h"
#include "protocol/frame.h"
#include "protocol/reply.h"

using namespace qm560;

namespace {

// The thirteen value boxes as a row expects them: a null entry is a box the reply leaves as
// it was.
QStringList untouched() {
    return QStringList(kRegisterCount, QString());
}

QStringList boxes(std::initializer_list<std::pair<int, const char *>> shown) {
    QStringList list = untouched();
    for (const auto &[k, text] : shown)
        list[k] = QString::fromLatin1(text);
    return list;
}

// One word in every box: boxes 0 and 1 by the measured-value rule, 3 to 10 by the parameter
// rule, 2, 11 and 12 as whole numbers.
QStringList everyBox(const char *measured, const char *whole, const char *parameter) {
    QStringList list;
    for (int k = 0; k < kRegisterCount; ++k)
        list << QString::fromLatin1(k <= 1 ? measured : (k == 2 || k >= 11) ? whole : parameter);
    return list;
}

QStringList shownBoxes(const ReplyUpdate &update) {
    QStringList list;
    for (const auto &value : update.values)
        list << (value ? QString::fromStdString(*value) : QString());
    return list;
}

// A read reply from station 1 carrying the given words.
QByteArray readReply(const QList<quint16> &words) { return ::readReply(1, words); }

QByteArray sameWord(quint16 word, int count = kRegisterCount) {
    return readReply(QList<quint16>(count, word));
}

// Words 100, 200, 300 ...: register m shows m + 1 in units or hundredths.
QByteArray countingReply(int count) {
    QList<quint16> words;
    for (int m = 0; m < count; ++m)
        words << quint16(100 * (m + 1));
    return readReply(words);
}

// The received-data text built apart from the code: a blank before every byte.
QByteArray receivedText(const QByteArray &bytes) {
    return bytes.isEmpty() ? QByteArray() : ' ' + bytes.toHex(' ').toUpper();
}

std::string_view view(const QByteArray &text) {
    return {text.constData(), std::size_t(text.size())};
}

// The worked example of the read reply: 25.00, -1.99 and relay state 1.
const char *const kWorkedExample = "02 03 06 09 C4 FF 38 00 01 B4 D4";

} // namespace

class TestDecode : public QObject {
    Q_OBJECT

  private slots:
    void decodeReply_data();
    void decodeReply();
    void randomRepliesDecodeSafely_data();
    void randomRepliesDecodeSafely();
};

void TestDecode::decodeReply_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("address"); // null: the address boxes keep their text

    const QString none;
    const QByteArray example = hexBytes(kWorkedExample);

    QTest::newRow("worked example 02 03 06 09 C4 FF 38 00 01 B4 D4")
        << example << 1 << QByteArray("0") << boxes({{0, "25.00"}, {1, "-1.99"}, {2, "1"}}) << none;

    // Each word in all thirteen boxes at once: the three rules side by side.
    QTest::newRow("0000 reads 0 everywhere")
        << sameWord(0x0000) << 1 << QByteArray("0") << everyBox("0.00", "0", "0.00") << none;
    QTest::newRow("0005 reads 0.05 or 5")
        << sameWord(0x0005) << 1 << QByteArray("0") << everyBox("0.05", "5", "0.05") << none;
    QTest::newRow("09C4 (2500) reads 25.00 or 2500")
        << sameWord(0x09C4) << 1 << QByteArray("0") << everyBox("25.00", "2500", "25.00") << none;
    QTest::newRow("4E20 (20000) is the last positive measured value")
        << sameWord(20000) << 1 << QByteArray("0") << everyBox("200.00", "20000", "200.00") << none;
    QTest::newRow("4E21 (20001) is 20001 - 65535 as a measured value")
        << sameWord(20001) << 1 << QByteArray("0") << everyBox("-455.34", "20001", "200.01")
        << none;
    QTest::newRow("7FFF (32767)") << sameWord(32767) << 1 << QByteArray("0")
                                  << everyBox("-327.68", "32767", "327.67") << none;
    QTest::newRow("8000 (32768) stays positive as a parameter")
        << sameWord(32768) << 1 << QByteArray("0") << everyBox("-327.67", "32768", "327.68")
        << none;
    QTest::newRow("8001 (32769) is 32769 - 65535 under both signed rules")
        << sameWord(32769) << 1 << QByteArray("0") << everyBox("-327.66", "32769", "-327.66")
        << none;
    QTest::newRow("9600 (38400) keeps no sign as a whole number")
        << sameWord(38400) << 1 << QByteArray("0") << everyBox("-271.35", "38400", "-271.35")
        << none;
    QTest::newRow("FF38 (65336) shows -1.99 in boxes 0, 1 and 3 to 10 alike")
        << sameWord(0xFF38) << 1 << QByteArray("0") << everyBox("-1.99", "65336", "-1.99") << none;
    QTest::newRow("FFFA (65530) shows -0.05")
        << sameWord(0xFFFA) << 1 << QByteArray("0") << everyBox("-0.05", "65530", "-0.05") << none;
    QTest::newRow("FFFE (65534) shows -0.01")
        << sameWord(0xFFFE) << 1 << QByteArray("0") << everyBox("-0.01", "65534", "-0.01") << none;
    QTest::newRow("FFFF (65535) is minus zero: 0 everywhere")
        << sameWord(0xFFFF) << 1 << QByteArray("0") << everyBox("0.00", "0", "0.00") << none;

    // How many registers the byte count announces, and where they land.
    QTest::newRow("byte count 26 from start 0 fills all thirteen boxes")
        << countingReply(13) << 1 << QByteArray("0")
        << QStringList{"1.00", "2.00", "300",   "4.00",  "5.00", "6.00", "7.00",
                       "8.00", "9.00", "10.00", "11.00", "1200", "1300"}
        << none;
    QTest::newRow("byte count 22 fills boxes 0 to 10")
        << countingReply(11) << 1 << QByteArray("0")
        << QStringList{"1.00", "2.00", "300",   "4.00",  "5.00",    "6.00",   "7.00",
                       "8.00", "9.00", "10.00", "11.00", QString(), QString()}
        << none;
    QTest::newRow("start 5 with 13 registers fills boxes 5 to 12, the rest has no box")
        << countingReply(13) << 1 << QByteArray("5")
        << QStringList{QString(), QString(), QString(), QString(), QString(), "1.00", "2.00",
                       "3.00",    "4.00",    "5.00",    "6.00",    "700",     "800"}
        << none;
    QTest::newRow("start 3 with four registers: all under the parameter rule")
        << readReply({0x09C4, 0xFF38, 0x0001, 0xFFFF}) << 1 << QByteArray("3")
        << boxes({{3, "25.00"}, {4, "-1.99"}, {5, "0.01"}, {6, "0.00"}}) << none;
    QTest::newRow("byte count 5 announces two registers")
        << hexBytes("01 03 05 00 01 00 02 00 03 AA BB") << 1 << QByteArray("0")
        << boxes({{0, "0.01"}, {1, "0.02"}}) << none;
    QTest::newRow("byte count 1 announces none")
        << hexBytes("01 03 01 00 01 AA BB") << 1 << QByteArray("0") << untouched() << none;
    QTest::newRow("byte count 0 announces none")
        << hexBytes("01 03 00 00 01 AA BB") << 1 << QByteArray("0") << untouched() << none;

    // The start text at reply time gives the first box.
    QTest::newRow("start text abc: offset 0")
        << example << 1 << QByteArray("abc") << boxes({{0, "25.00"}, {1, "-1.99"}, {2, "1"}})
        << none;
    QTest::newRow("empty start text: offset 0")
        << example << 1 << QByteArray() << boxes({{0, "25.00"}, {1, "-1.99"}, {2, "1"}}) << none;
    QTest::newRow("start 2.9: integer part 2")
        << example << 1 << QByteArray("2.9") << boxes({{2, "2500"}, {3, "-1.99"}, {4, "0.01"}})
        << none;
    QTest::newRow("start \" 2 \" with blanks")
        << example << 1 << QByteArray(" 2 ") << boxes({{2, "2500"}, {3, "-1.99"}, {4, "0.01"}})
        << none;
    QTest::newRow("start 2e0 in exponent form")
        << example << 1 << QByteArray("2e0") << boxes({{2, "2500"}, {3, "-1.99"}, {4, "0.01"}})
        << none;
    QTest::newRow("start -1 pushes the first register out")
        << example << 1 << QByteArray("-1") << boxes({{0, "-1.99"}, {1, "0.01"}}) << none;
    QTest::newRow("start -0.5 has integer part -1")
        << example << 1 << QByteArray("-0.5") << boxes({{0, "-1.99"}, {1, "0.01"}}) << none;
    QTest::newRow("start -3 pushes all three out")
        << example << 1 << QByteArray("-3") << untouched() << none;
    QTest::newRow("start 11 pushes the last register out")
        << example << 1 << QByteArray("11") << boxes({{11, "2500"}, {12, "65336"}}) << none;
    QTest::newRow("start 13 reaches no box")
        << example << 1 << QByteArray("13") << untouched() << none;
    QTest::newRow("start 1e300 reaches no box")
        << example << 1 << QByteArray("1e300") << untouched() << none;
    QTest::newRow("start -1e300 reaches no box")
        << example << 1 << QByteArray("-1e300") << untouched() << none;
    QTest::newRow("start 1e400 (infinite) reaches no box")
        << example << 1 << QByteArray("1e400") << untouched() << none;

    // Replies shorter than they announce: only registers received in full are decoded.
    QTest::newRow("byte count 255, two registers and one stray byte received")
        << hexBytes("01 03 FF 00 01 00 02 00") << 1 << QByteArray("0")
        << boxes({{0, "0.01"}, {1, "0.02"}}) << none;
    QTest::newRow("byte count 26, three registers received")
        << hexBytes("01 03 1A 00 01 00 02 00 03") << 1 << QByteArray("0")
        << boxes({{0, "0.01"}, {1, "0.02"}, {2, "3"}}) << none;
    QTest::newRow("byte count 6, the last register cut after its high byte")
        << hexBytes("02 03 06 09 C4 FF 38 00") << 1 << QByteArray("0")
        << boxes({{0, "25.00"}, {1, "-1.99"}}) << none;
    QTest::newRow("byte count only: 01 03 02")
        << hexBytes("01 03 02") << 1 << QByteArray("0") << untouched() << none;
    QTest::newRow("two bytes: no byte count")
        << hexBytes("01 03") << 1 << QByteArray("0") << untouched() << none;
    QTest::newRow("one byte") << hexBytes("01") << 1 << QByteArray("0") << untouched() << none;
    QTest::newRow("no byte") << QByteArray() << 1 << QByteArray("0") << untouched() << none;

    // Address change (kind 5).
    QTest::newRow("address change: byte 3 of a reply that is no echo")
        << hexBytes("01 10 0B 07 00 01") << 5 << QByteArray("0") << untouched() << "7";
    QTest::newRow("address change: echo 01 06 0B 00 00 07 CA 2C carries byte 5")
        << hexBytes("01 06 0B 00 00 07 CA 2C") << 5 << QByteArray("0") << untouched() << "7";
    QTest::newRow("address change: six-byte echo without CRC")
        << hexBytes("01 06 0B 00 00 05") << 5 << QByteArray("0") << untouched() << "5";
    QTest::newRow("address change: echo from station 255, FF 06 0B 00 00 05 5E 33")
        << hexBytes("FF 06 0B 00 00 05 5E 33") << 5 << QByteArray("0") << untouched() << "5";
    QTest::newRow("address change: five bytes are no echo, byte 3")
        << hexBytes("01 06 0B 00 00") << 5 << QByteArray("0") << untouched() << "0";
    QTest::newRow("address change: 06 0A 00 in bytes 1 to 3 is no echo, byte 3")
        << hexBytes("01 06 0A 00 00 05") << 5 << QByteArray("0") << untouched() << "0";
    QTest::newRow("address change: three bytes carry no address")
        << hexBytes("01 06 0B") << 5 << QByteArray("0") << untouched() << none;
    QTest::newRow("address change: no byte")
        << QByteArray() << 5 << QByteArray("0") << untouched() << none;
    QTest::newRow("address change: a read reply decodes no box")
        << example << 5 << QByteArray("0") << untouched() << "9";

    // Address read or parameter write (kind 6): byte 0.
    QTest::newRow("address read: byte 0 0x0C is 12")
        << hexBytes("0C 03 02 00 0C 95 80") << 6 << QByteArray("0") << untouched() << "12";
    QTest::newRow("parameter write echo 02 06 0A 03 09 C4 7D E2")
        << hexBytes("02 06 0A 03 09 C4 7D E2") << 6 << QByteArray("0") << untouched() << "2";
    QTest::newRow("address read: one byte FA")
        << hexBytes("FA") << 6 << QByteArray("0") << untouched() << "250";
    QTest::newRow("address read: no byte")
        << QByteArray() << 6 << QByteArray("0") << untouched() << none;

    // Any other kind shows the text only.
    for (int kind : {0, 2, 3, 4, 7, -1, 32767, -32768}) {
        QTest::addRow("kind %d: text only", kind)
            << example << kind << QByteArray("0") << untouched() << none;
    }
}

void TestDecode::decodeReply() {
    QFETCH(QByteArray, reply);
    QFETCH(int, kind);
    QFETCH(QByteArray, start);
    QFETCH(QStringList, values);
    QFETCH(QString, address);

    const ReplyUpdate update = qm560::decodeReply(asSpan(reply), static_cast<qm560::RequestKind>(kind), view(start));
    QCOMPARE(QByteArray::fromStdString(update.receivedText), receivedText(reply));
    QCOMPARE(shownBoxes(update), values);
    QCOMPARE(update.address.has_value(), !address.isNull());
    if (update.address)
        QCOMPARE(QString::fromStdString(*update.address), address);
}

namespace {

// A start text and the first box it gives; a start that reaches no box gives a large offset.
struct StartText {
    QByteArray text;
    long offset;
};

StartText randomStart(std::mt19937 &rng) {
    std::uniform_int_distribution<int> form(0, 9);
    std::uniform_int_distribution<int> whole(-20, 300);
    const int k = whole(rng);
    switch (form(rng)) {
    case 0:
        return {QByteArray("abc"), 0};
    case 1:
        return {QByteArray(), 0};
    case 2:
        return {QByteArray("1e300"), 1L << 40};
    case 3:
        return {QByteArray("-1e300"), -(1L << 40)};
    case 4: // a fraction: the integer part rounds down
        return {QByteArray::number(k) + ".75", k < 0 ? k - 1 : k};
    case 5:
        return {" " + QByteArray::number(k) + " ", k};
    default:
        return {QByteArray::number(k), k};
    }
}

// The form of a box's text under its rule, with the bounds the rules give: whole numbers 0 to
// 65534, measured values -455.34 to 200.00, parameters -327.67 to 327.68, in hundredths with
// two decimals. The exact texts are the literal rows of decodeReply.
bool hasTheFormOfItsRule(int k, const QString &text) {
    static const QRegularExpression whole(QStringLiteral("^(0|[1-9][0-9]*)$"));
    static const QRegularExpression hundredths(QStringLiteral("^-?(0|[1-9][0-9]*)\\.[0-9][0-9]$"));
    if (k == 2 || k >= 11)
        return whole.match(text).hasMatch() && text.toLong() <= 65534;
    if (!hundredths.match(text).hasMatch() || text == QLatin1String("-0.00"))
        return false;
    const long v = std::lround(text.toDouble() * 100);
    return k <= 1 ? v >= -45534 && v <= 20000 : v >= -32767 && v <= 32768;
}

} // namespace

void TestDecode::randomRepliesDecodeSafely_data() {
    QTest::addColumn<unsigned>("seed");
    for (unsigned seed = 1; seed <= 20; ++seed)
        QTest::addRow("seed %u", seed) << seed;
}

// Random byte strings of every kind and start, a run for the sanitizers: the decoding never
// fails and never reads past the bytes received (AddressSanitizer watches that). What it
// shows is checked by its shape only; the exact texts are decodeReply's literal rows.
void TestDecode::randomRepliesDecodeSafely() {
    QFETCH(unsigned, seed);

    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> length(0, 300);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> kindChoice(0, 4);
    std::uniform_int_distribution<int> anyKind(-32768, 32767);
    std::uniform_int_distribution<int> registers(0, 13);

    for (int round = 0; round < 2000; ++round) {
        QByteArray reply(length(rng), '\0');
        for (char &c : reply)
            c = char(byte(rng));
        // Half of the replies announce a plausible byte count, so that boxes get filled.
        if (reply.size() >= 3 && round % 2 == 0)
            reply[2] = char(2 * registers(rng));
        const int kinds[] = {0, 1, 5, 6, anyKind(rng)};
        const int kind = kinds[kindChoice(rng)];
        const StartText start = randomStart(rng);

        const ReplyUpdate update = qm560::decodeReply(asSpan(reply), static_cast<qm560::RequestKind>(kind), view(start.text));

        QCOMPARE(qsizetype(update.receivedText.size()), 3 * reply.size());
        QCOMPARE(QByteArray::fromStdString(update.receivedText), receivedText(reply));

        // Boxes only for a read reply: at most as many as it announces and holds in full, one
        // run of neighbouring boxes, each text in the form of its rule.
        const QStringList shown = shownBoxes(update);
        QList<int> filled;
        for (int k = 0; k < kRegisterCount; ++k) {
            if (!shown[k].isNull()) {
                filled << k;
                QVERIFY2(hasTheFormOfItsRule(k, shown[k]),
                         qPrintable(QStringLiteral("box %1: %2").arg(k).arg(shown[k])));
            }
        }
        const qsizetype held = reply.size() >= 3 ? std::min<qsizetype>(quint8(reply[2]) / 2,
                                                                     (reply.size() - 3) / 2)
                                                 : 0;
        QVERIFY(kind == 1 || filled.isEmpty());
        QVERIFY(filled.size() <= held);
        if (!filled.isEmpty()) {
            QCOMPARE(filled.back() - filled.front() + 1, filled.size());
            QCOMPARE(long(filled.front()), std::max(start.offset, 0L)); // register 0's box
        }

        // An address from kinds 5 and 6 only, and always one of the bytes received.
        if (kind == 5 || kind == 6) {
            QCOMPARE(update.address.has_value(), reply.size() >= (kind == 5 ? 4 : 1));
        } else {
            QVERIFY(!update.address);
        }
        if (update.address) {
            bool ok = false;
            const int address = QString::fromStdString(*update.address).toInt(&ok);
            QVERIFY(ok && reply.contains(char(address)));
        }
    }
}

QTEST_APPLESS_MAIN(TestDecode)
#include "tst_decode.moc"
