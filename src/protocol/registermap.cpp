#include "protocol/registermap.h"

#include <cstdlib>

namespace qm560 {

long wordValue(const RegisterRow &row, std::uint16_t word)
{
    long v = word;
    if (v == 65535)
        return 0;
    switch (row.rule) {
    case ReadRule::MeasuredValue:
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

std::string hundredthsText(long v)
{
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
    if (row.rule != ReadRule::WholeNumber && value < 0)
        return static_cast<std::uint16_t>(value + 65535);
    return static_cast<std::uint16_t>(value);
}

} // namespace qm560
