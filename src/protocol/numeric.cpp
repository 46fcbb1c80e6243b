#include "protocol/numeric.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace qm560 {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Checks the grammar; returns the trimmed number's text or nothing.
std::optional<std::string_view> numberPart(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < n && isDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && isDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return std::nullopt;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        std::size_t expDigits = 0;
        while (i < n && isDigit(text[i])) {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;
    return text;
}

// Decimal order of the first significant digit of an unsigned number text (1 for "5",
// 0 for "0.5", -1 for "0.05"), exponent included. Only used when the value is out of range.
long orderOfMagnitude(std::string_view t)
{
    long order = 0;
    bool seenPoint = false;
    bool significant = false;
    std::size_t i = 0;
    for (; i < t.size() && (isDigit(t[i]) || t[i] == '.'); ++i) {
        if (t[i] == '.') {
            seenPoint = true;
            continue;
        }
        if (!significant && t[i] == '0') {
            if (seenPoint)
                --order;
            continue;
        }
        significant = true;
        if (!seenPoint)
            ++order;
    }
    if (!significant)
        return 0;
    long exponent = 0;
    if (i < t.size()) { // 'e' or 'E'
        ++i;
        bool negative = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            negative = t[i++] == '-';
        for (; i < t.size(); ++i)
            exponent = std::min(exponent * 10 + (t[i] - '0'), 100000000L);
        if (negative)
            exponent = -exponent;
    }
    return order + exponent;
}

} // namespace

namespace {

// Reads a numeric text as T; from_chars is independent of the process locale, so a decimal
// comma never sneaks in. Values out of T's range become infinity or zero.
template <typename T> std::optional<T> readNumber(std::string_view text)
{
    auto number = numberPart(text);
    if (!number)
        return std::nullopt;
    std::string_view t = *number;
    bool negative = false;
    if (t.front() == '+' || t.front() == '-') {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    T v = 0;
    const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec == std::errc::result_out_of_range)
        v = orderOfMagnitude(t) > 0 ? std::numeric_limits<T>::infinity() : T(0);
    else if (ec != std::errc() || ptr != t.data() + t.size())
        return std::nullopt;
    return negative ? -v : v;
}

} // namespace

std::optional<double> numericValue(std::string_view text) { return readNumber<double>(text); }

std::optional<float> singleValue(std::string_view text) { return readNumber<float>(text); }

double integerPart(double value) { return std::floor(value); }

double roundHalfEven(double value)
{
    // nearbyint follows the current rounding mode, which is to-nearest-even by default.
    return std::nearbyint(value);
}

std::optional<int> asByte(double wholeValue)
{
    if (!(wholeValue >= 0.0 && wholeValue <= 255.0))
        return std::nullopt;
    return static_cast<int>(wholeValue);
}

} // namespace qm560
