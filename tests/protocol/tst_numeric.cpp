/*
 * Tests the number helpers: numericValue and isNumericText over text, singleValue reading straight
 * to float, integerPart, roundHalfEven and asByte. numericValue and isNumericText must agree on
 * every row. Results are compared as exact 17-digit text rather than with QCOMPARE's fuzzy
 * floating-point rule. One test switches the C locale to decimal-comma locales to show that
 * reading does not follow the locale, and it restores the previous locale before any check.
 */
#include <QTest>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "protocol/numeric.h"

using namespace qm560;

namespace {

// Wraps the array's data and size without owning them, so the array must outlive the view.
std::string_view view(const QByteArray &text) {
    return {text.constData(), std::size_t(text.size())};
}

// Exact comparison (QCOMPARE on floating point is fuzzy); minus zero equals zero.
template <typename T> QByteArray exact(T v) {
    // Both zeros compare equal to 0, so either one maps to "0".
    if (v == 0)
        return "0";
    // Seventeen significant digits tell any two doubles apart, and a float widens to double
    // exactly.
    return QByteArray::number(double(v), 'g', 17);
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kInfF = std::numeric_limits<float>::infinity();

} // namespace

class TestNumeric : public QObject {
    Q_OBJECT

  private slots:
    void numericText_data();
    void numericText();
    void readingIgnoresTheLocale_data();
    void readingIgnoresTheLocale();
    void singleValue_data();
    void singleValue();
    void integerPart_data();
    void integerPart();
    void roundHalfEven_data();
    void roundHalfEven();
    void asByte_data();
    void asByte();
};

void TestNumeric::numericText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<double>("value");

    // Accepted rows carry the value expected. Refused rows carry 0.0, which is never compared.
    auto accepted = [](const char *name, const QByteArray &text, double value) {
        QTest::newRow(name) << text << true << value;
    };
    auto refused = [](const char *name, const QByteArray &text) {
        QTest::newRow(name) << text << false << 0.0;
    };

    accepted("1", "1", 1);
    // Blanks and tabs around the number are allowed. Inside it, a blank refuses the whole text, as
    // the "1 2", "- 1" and "1e 3" rows show.
    accepted("\" 2 \"", " 2 ", 2);
    accepted("+3", "+3", 3);
    accepted("-4.5", "-4.5", -4.5);
    accepted(".5", ".5", 0.5);
    accepted("5.", "5.", 5);
    accepted("007", "007", 7);
    accepted("-0", "-0", 0);
    accepted("1e3", "1e3", 1000);
    accepted("1E-2", "1E-2", 0.01);
    accepted("2.5e+1", "2.5e+1", 25);
    accepted(".5e1", ".5e1", 5);
    accepted("tabs around", "\t8\t", 8);
    accepted("blanks and tabs around", " \t-0.25 \t ", -0.25);
    // Out of range is still numeric: overflow gives infinity with its sign, and underflow gives 0.
    accepted("1e400 is numeric and infinite", "1e400", kInf);
    accepted("-1e400 is numeric and minus infinite", "-1e400", -kInf);
    // An exponent too large for any integer type still gives infinity rather than a refusal.
    accepted("exponent past any integer", "1e99999999999999999999", kInf);
    accepted("1e-400 is numeric and 0", "1e-400", 0);
    accepted("-1e-400 is numeric and 0", "-1e-400", 0);
    accepted("0e400 is 0", "0e400", 0);
    // Eighteen digits times 10^-500 is far below the smallest double, so the result is 0.
    accepted("many digits, huge exponent down", "123456789123456789e-500", 0);
    accepted("1.7976931348623157e308, the largest double", "1.7976931348623157e308",
             std::numeric_limits<double>::max());

    refused("empty", "");
    refused("a blank", " ");
    refused("a tab", "\t");
    refused("abc", "abc");
    refused("1a", "1a");
    refused("a1", "a1");
    refused("1 2", "1 2");
    refused("--1", "--1");
    refused("+-1", "+-1");
    refused("- 1", "- 1");
    refused("1e", "1e");
    refused("1e+", "1e+");
    refused("e5", "e5");
    refused("1e2.5", "1e2.5");
    refused("1e 3", "1e 3");
    refused(".", ".");
    refused("+", "+");
    refused("-", "-");
    refused(".e1", ".e1");
    refused("1..2", "1..2");
    refused("1.2.3", "1.2.3");
    // Hex prefixes, commas, currency signs and the words inf and nan are all refused.
    refused("0x10", "0x10");
    refused("1,5", "1,5");
    refused("1,000", "1,000");
    refused("$5", "$5");
    refused("inf", "inf");
    refused("nan", "nan");
    // Digits outside ASCII and a no-break space are refused.
    refused("Arabic-Indic digit one", "\u0661");
    refused("full-width digit one", "\uFF11");
    refused("a no-break space around", "\u00A01");
}

void TestNumeric::numericText() {
    QFETCH(QByteArray, text);
    QFETCH(bool, numeric);
    QFETCH(double, value);

    // Both functions get the same text and must agree on whether it is numeric.
    const auto read = numericValue(view(text));
    QCOMPARE(read.has_value(), numeric);
    QCOMPARE(isNumericText(view(text)), numeric);
    if (numeric)
        QCOMPARE(exact(*read), exact(value));
}

void TestNumeric::readingIgnoresTheLocale_data() {
    QTest::addColumn<QByteArray>("locale");

    QTest::newRow("C.UTF-8") << QByteArray("C.UTF-8");
    QTest::newRow("de_DE.UTF-8 (decimal comma)") << QByteArray("de_DE.UTF-8");
    QTest::newRow("fr_FR.UTF-8 (decimal comma)") << QByteArray("fr_FR.UTF-8");
    QTest::newRow("ru_RU.UTF-8 (decimal comma)") << QByteArray("ru_RU.UTF-8");
}

void TestNumeric::readingIgnoresTheLocale() {
    QFETCH(QByteArray, locale);

    // The pointer setlocale returns may be overwritten by its next call, so the name is copied
    // into a std::string first.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // A locale that is not installed skips the row rather than failing it.
    if (!std::setlocale(LC_ALL, locale.constData()))
        QSKIP("locale not installed");
    const auto point = numericValue("2.5");
    const auto comma = numericValue("2,5");
    const auto single = qm560::singleValue("2.5");
    // The locale is restored before any check. A failing QVERIFY or QCOMPARE returns at once and
    // would otherwise leave the locale changed for later tests.
    std::setlocale(LC_ALL, previous.c_str());

    QVERIFY(point.has_value());
    QCOMPARE(exact(*point), exact(2.5));
    QVERIFY(single.has_value());
    QCOMPARE(exact(*single), exact(2.5f));
    // "2,5" is refused even where the comma is the locale's decimal separator.
    QVERIFY(!comma.has_value());
}

void TestNumeric::singleValue_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<float>("value");

    QTest::newRow("25") << QByteArray("25") << true << 25.0f;
    QTest::newRow("0.1 is the float nearest to 0.1") << QByteArray("0.1") << true << 0.1f;
    QTest::newRow("2.50000001 is 2.5 in single precision")
        << QByteArray("2.50000001") << true << 2.5f;
    // 16777217 = 2^24 + 1 needs 25 significant bits, but a float holds 24. The tie rounds to the
    // even 2^24.
    QTest::newRow("16777217 is 16777216 in single precision")
        << QByteArray("16777217") << true << 16777216.0f;
    // The text lies just above the midpoint of 1 and the next float. Read through double it
    // would first become the midpoint itself and then round to even, to 1.
    QTest::newRow("1.000000059604644775390625000001 rounds once, up to 1 + 2^-23")
        << QByteArray("1.000000059604644775390625000001") << true << 1.00000011920928955078125f;
    QTest::newRow("3.4028235e38, the largest float")
        << QByteArray("3.4028235e38") << true << std::numeric_limits<float>::max();
    // Past the largest float the reading overflows to infinity; it is not refused.
    QTest::newRow("1e39 is too large for single precision: infinite")
        << QByteArray("1e39") << true << kInfF;
    QTest::newRow("-1e39 is minus infinite") << QByteArray("-1e39") << true << -kInfF;
    // 1e-50 is below the smallest float, so the reading underflows to 0.
    QTest::newRow("1e-50 is 0") << QByteArray("1e-50") << true << 0.0f;
    QTest::newRow("blanks around") << QByteArray(" -1 ") << true << -1.0f;
    QTest::newRow("letters") << QByteArray("abc") << false << 0.0f;
    QTest::newRow("empty") << QByteArray() << false << 0.0f;
}

void TestNumeric::singleValue() {
    QFETCH(QByteArray, text);
    QFETCH(bool, numeric);
    QFETCH(float, value);

    const auto read = qm560::singleValue(view(text));
    QCOMPARE(read.has_value(), numeric);
    if (numeric)
        QCOMPARE(exact(*read), exact(value));
}

void TestNumeric::integerPart_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("whole");

    QTest::newRow("2.9 -> 2") << 2.9 << 2.0;
    QTest::newRow("2 -> 2") << 2.0 << 2.0;
    QTest::newRow("0.999 -> 0") << 0.999 << 0.0;
    // integerPart rounds toward minus infinity, not toward zero: -0.5 gives -1 and -2.1 gives -3.
    QTest::newRow("-0.5 -> -1") << -0.5 << -1.0;
    QTest::newRow("-2 -> -2") << -2.0 << -2.0;
    QTest::newRow("-2.1 -> -3") << -2.1 << -3.0;
    QTest::newRow("255.9 -> 255") << 255.9 << 255.0;
    // A value this large is already whole and comes back unchanged.
    QTest::newRow("1e300 stays") << 1e300 << 1e300;
}

void TestNumeric::integerPart() {
    QFETCH(double, value);
    QFETCH(double, whole);

    QCOMPARE(exact(qm560::integerPart(value)), exact(whole));
}

void TestNumeric::roundHalfEven_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("rounded");

    // Exact halves go to the even neighbour (0.5 → 0, 2.5 → 2, 3.5 → 4); every other value goes to
    // the nearest whole number.
    QTest::newRow("0.5 -> 0") << 0.5 << 0.0;
    QTest::newRow("1.5 -> 2") << 1.5 << 2.0;
    QTest::newRow("2.5 -> 2") << 2.5 << 2.0;
    QTest::newRow("3.5 -> 4") << 3.5 << 4.0;
    // -0.5 rounds to a zero, which exact() prints as "0" whatever its sign.
    QTest::newRow("-0.5 -> 0") << -0.5 << 0.0;
    QTest::newRow("-2.5 -> -2") << -2.5 << -2.0;
    QTest::newRow("-3.5 -> -4") << -3.5 << -4.0;
    QTest::newRow("2.4999 -> 2") << 2.4999 << 2.0;
    QTest::newRow("2.5001 -> 3") << 2.5001 << 3.0;
    QTest::newRow("-0.4 -> 0") << -0.4 << 0.0;
    QTest::newRow("255.5 -> 256") << 255.5 << 256.0;
    // 60000.5 ties to the even 60000, while 60000.7 rounds up to 60001.
    QTest::newRow("60000.5 -> 60000") << 60000.5 << 60000.0;
    QTest::newRow("60000.7 -> 60001") << 60000.7 << 60001.0;
}

void TestNumeric::roundHalfEven() {
    QFETCH(double, value);
    QFETCH(double, rounded);

    QCOMPARE(exact(qm560::roundHalfEven(value)), exact(rounded));
}

void TestNumeric::asByte_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("byte"); // -1: does not fit

    // Whole values from 0 to 255 fit. Values outside that range, infinities and NaN give an empty
    // result.
    QTest::newRow("0") << 0.0 << 0;
    QTest::newRow("minus zero is 0") << -0.0 << 0;
    QTest::newRow("255") << 255.0 << 255;
    QTest::newRow("256 does not fit") << 256.0 << -1;
    QTest::newRow("-1 does not fit") << -1.0 << -1;
    QTest::newRow("infinity does not fit") << kInf << -1;
    QTest::newRow("minus infinity does not fit") << -kInf << -1;
    QTest::newRow("NaN does not fit") << std::numeric_limits<double>::quiet_NaN() << -1;
}

void TestNumeric::asByte() {
    QFETCH(double, value);
    QFETCH(int, byte);

    const auto result = qm560::asByte(value);
    // value_or(-1) turns an empty result into the table's -1.
    QCOMPARE(result.value_or(-1), byte);
}

QTEST_APPLESS_MAIN(TestNumeric)
#include "tst_numeric.moc"
