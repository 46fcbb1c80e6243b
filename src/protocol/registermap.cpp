/*
 * Converts between register words and signed values under a row's read rule, and reads the values
 * a row allows from its hint text. wordValue and valueWord are the two directions. registerText
 * formats wordValue's result, through hundredthsText for the scaled rules. hintLimits scans a hint
 * with hintNumber into HintLimits, whose allows tests a candidate value.
 */
#include "protocol/registermap.h"

#include <cctype>
#include <cstdlib>

namespace qm560 {

long wordValue(const RegisterRow &row, std::uint16_t word)
{
    long v = word;
    // For the scaled rules the offset below would give 0 anyway; only WholeNumber is changed by
    // this case.
    if (v == 65535)
        return 0;
    switch (row.rule) {
    case ReadRule::MeasuredValue:
        // Word 65435 gives 65435 - 65535 = -100, shown as -1.00.
        return v > 20000 ? v - 65535 : v;
    case ReadRule::Parameter:
        // Negative parameters are written as v + 65535, so they read back with 65535 too:
        // -1.00 written as 0xFF9B reads back as -1.00 (32768 itself stays positive).
        return v > 32768 ? v - 65535 : v;
    case ReadRule::WholeNumber:
        return v;
    }
    return v;
}

namespace {

// A number of the hint's text at `at` ("-10.00", "0.10", "38400") in the row's units; `at`
// moves past it.
std::optional<long> hintNumber(std::string_view text, std::size_t &at, bool hundredths)
{
    // Kept so a text without digits leaves `at` where it was.
    const std::size_t begin = at;
    bool negative = false;
    if (at < text.size() && text[at] == '-') {
        negative = true;
        ++at;
    }
    long whole = 0;
    long fraction = 0;
    int fractionDigits = 0;
    bool digits = false;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        whole = whole * 10 + (text[at++] - '0');
        digits = true;
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
            // Digits past the second are skipped, not rounded: "0.105" gives 10 hundredths.
            if (fractionDigits < 2) {
                fraction = fraction * 10 + (text[at] - '0');
                ++fractionDigits;
            }
            ++at;
        }
    }
    if (!digits) {
        at = begin;
        return std::nullopt;
    }
    // Pads to two digits, so "0.1" and "0.10" both give 10.
    for (; fractionDigits < 2; ++fractionDigits)
        fraction *= 10;
    // WholeNumber rows drop any fraction: "38400" gives 38400.
    const long value = hundredths ? whole * 100 + fraction : whole;
    return negative ? -value : value;
}

} // namespace

bool HintLimits::allows(long value) const
{
    if (low && value < *low)
        return false;
    if (high && value > *high)
        return false;
    // hintLimits fills either a range or a list, so at most one of these tests applies.
    if (!values.empty()) {
        for (const long v : values) {
            if (v == value)
                return true;
        }
        return false;
    }
    return true;
}

HintLimits hintLimits(const RegisterRow &row)
{
    HintLimits limits;
    const std::string_view hint = row.hint;
    const bool hundredths = row.rule != ReadRule::WholeNumber;
    // The full-width colon marks a range, while the ASCII ':' below marks a list; a range hint
    // without a readable "low 到 high" returns empty limits, which allow any value.
    constexpr std::string_view kRangeMark = "：";
    constexpr std::string_view kTo = "到";
    if (const auto colon = hint.find(kRangeMark); colon != std::string_view::npos) {
        std::size_t at = colon + kRangeMark.size();
        const auto low = hintNumber(hint, at, hundredths);
        if (low && hint.substr(at, kTo.size()) == kTo) {
            at += kTo.size();
            if (const auto high = hintNumber(hint, at, hundredths)) {
                limits.low = low;
                limits.high = high;
            }
        }
        return limits;
    }
    // A list: "值:2400,4800,..." or a legend of "n-meaning" words.
    std::size_t at = hint.find(':');
    at = at == std::string_view::npos ? 0 : at + 1;
    while (at < hint.size()) {
        if (const auto value = hintNumber(hint, at, hundredths)) {
            // A number counts only when followed by the end, a comma or '-': in "0-未吸合 1-继电器1吸合"
            // the scan resumes after each space or comma, so 0 and 1 are kept and the digit inside
            // a word is never a token start.
            if (at >= hint.size() || hint[at] == ',' || hint[at] == '-')
                limits.values.push_back(*value);
        }
        const auto next = hint.find_first_of(", ", at);
        // Hints with neither colon nor separator, such as a unit, end here with no values.
        if (next == std::string_view::npos)
            break;
        at = next + 1;
    }
    return limits;
}

std::string hundredthsText(long v)
{
    // The sign is written apart from the magnitude: -5 gives "-0.05".
    const long magnitude = std::labs(v);
    std::string text = v < 0 ? "-" : "";
    text += std::to_string(magnitude / 100);
    text += '.';
    text += static_cast<char>('0' + (magnitude % 100) / 10);
    text += static_cast<char>('0' + magnitude % 10);
    return text;
}

std::string registerText(const RegisterRow &row, std::uint16_t word)
{
    const long v = wordValue(row, word);
    if (row.rule == ReadRule::WholeNumber)
        return std::to_string(v);
    return hundredthsText(v);
}

std::uint16_t valueWord(const RegisterRow &row, long value)
{
    // Negative hundredths are stored as value + 65535: -100 becomes 65435, which wordValue reads
    // back as -100 under either scaled rule.
    if (row.rule != ReadRule::WholeNumber && value < 0)
        return static_cast<std::uint16_t>(value + 65535);
    return static_cast<std::uint16_t>(value);
}

} // namespace qm560
