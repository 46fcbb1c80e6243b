#pragma once

#include <QString>

#include <cstdint>
#include <optional>

#include "master/master.h"

namespace qm560 {

// How an exchange ended, in the operator's words ("无应答", "CRC错误", "异常码 2", ...).
QString outcomeText(const ExchangeResult &exchange);

// A parameter's word as its value box shows it ("30.00", "9600"); empty for nothing.
QString wordText(int reg, std::optional<std::uint16_t> word);

} // namespace qm560
