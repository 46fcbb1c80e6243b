#pragma once

#include <QString>

#include <cstdint>
#include <optional>

#include "master/outcometext.h" // outcomeText: how an exchange ended

namespace qm560 {

// A parameter's word as its value box shows it ("30.00", "9600"); empty for nothing.
QString wordText(int reg, std::optional<std::uint16_t> word);

} // namespace qm560
