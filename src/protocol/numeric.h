#pragma once

#include <optional>
#include <string_view>

namespace qm560 {

// Numeric text: optional blanks around one decimal number with an optional sign, digits with
// an optional decimal point and fraction, and an optional exponent. Empty text is not numeric.
// Returns the value (possibly infinite when the exponent is huge), or nothing.
std::optional<double> numericValue(std::string_view text);

// The same text read directly in single precision.
std::optional<float> singleValue(std::string_view text);

inline bool isNumericText(std::string_view text) { return numericValue(text).has_value(); }

// Rounded down toward minus infinity: 2.9 -> 2, -0.5 -> -1.
double integerPart(double value);

// To the nearest whole number, ties to even: 2.5 -> 2, 3.5 -> 4.
double roundHalfEven(double value);

// A whole value that fits a byte, or nothing.
std::optional<int> asByte(double wholeValue);

} // namespace qm560
