#pragma once

#include <array>
#include <optional>
#include <vector>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/translatable.h"

namespace qm560 {

enum class ReadRule {
    MeasuredValue, // hundredths; a word above 20000 is word - 65535
    Parameter,     // hundredths; a word above 32768 is word - 65535
    WholeNumber,   // the word as it is
};

enum class WriteCheck {
    None,
    PlusMinusTen, // -10 to 10, both ends included
    BaudRate,     // exactly one of the five rates
};

struct RegisterRow {
    int reg;                  // register number, also the index of its value box
    std::string_view caption; // row caption (a Chinese source text, see translatable.h)
    std::string_view hint;    // unit, legend or range hint beside the row (the same)
    ReadRule rule;
    std::uint16_t writeAddress; // 0: never written
    int scale;                  // factor applied before a write (100 or 1)
    WriteCheck check;
};

inline constexpr int kRegisterCount = 13;
inline constexpr int kFirstParameter = 3; // cmdSet(i) writes register i + 3
inline constexpr int kParameterCount = 10;

// The controller's registers: one row each, indexed by register number; in each row its two
// texts, then its rules.
// clang-format off
inline constexpr std::array<RegisterRow, kRegisterCount> RegisterMap{{
    {0, QT_TRANSLATE_NOOP("qm560::RegisterMap", "温度值"),
     QT_TRANSLATE_NOOP("qm560::RegisterMap", "℃"),
     ReadRule::MeasuredValue, 0, 1, WriteCheck::None},
    {1, QT_TRANSLATE_NOOP("qm560::RegisterMap", "湿度值"),
     QT_TRANSLATE_NOOP("qm560::RegisterMap", "%RH"),
     ReadRule::MeasuredValue, 0, 1, WriteCheck::None},
    {2, QT_TRANSLATE_NOOP("qm560::RegisterMap", "继电状态"),
     QT_TRANSLATE_NOOP("qm560::RegisterMap", "0-未吸合 1-继电器1吸合 2-继电器2吸合 3-继电器都吸合"),
     ReadRule::WholeNumber, 0, 1, WriteCheck::None},
    {3, QT_TRANSLATE_NOOP("qm560::RegisterMap", "温度上限"),
     QT_TRANSLATE_NOOP("qm560::RegisterMap", "值范围为：0.10到100.00"),
     ReadRule::Parameter, 0x0A03, 100, WriteCheck::None},
    {4, QT_TRANSLATE_NOOP("qm560::RegisterMap", "温度下限"),
     QT_TRANSLATE_NOOP("qm560::RegisterMap", "值范围为：0.10到99.99"),
     ReadRule::Parameter, 0x0A04, 100, WriteCheck::None},
    {5, QT_TRANSLATE_NOOP("qm560::RegisterMap", "温度回差"),
     QT_TRANSLATE_NOOP("qm560::RegisterMap", "值范围为：-10.00到10.00"),
     ReadRule::Parameter, 0x0A05, 100, WriteCheck::None},
    {6, QT_TRANSLATE_NOOP("qm560::RegisterMap", "温度校正"),
     QT_TRANSLATE_NOOP("qm560::RegisterMap", "值范围为：-10.00到10.00"),
     ReadRule::Parameter, 0x0A06, 100, WriteCheck::None},
    {7, QT_TRANSLATE_NOOP("qm560::RegisterMap", "湿度上限"),
     QT_TRANSLATE_NOOP("qm560::RegisterMap", "值范围为：0.10到100.00"),
     ReadRule::Parameter, 0x0A07, 100, WriteCheck::None},
    {8, QT_TRANSLATE_NOOP("qm560::RegisterMap", "湿度下限"),
     QT_TRANSLATE_NOOP("qm560::RegisterMap", "值范围为：0.10到99.99"),
     ReadRule::Parameter, 0x0A08, 100, WriteCheck::None},
    {9, QT_TRANSLATE_NOOP("qm560::RegisterMap", "湿度回差"),
     QT_TRANSLATE_NOOP("qm560::RegisterMap", "值范围为：-10.00到10.00"),
     ReadRule::Parameter, 0x0A09, 100, WriteCheck::PlusMinusTen},
    {10, QT_TRANSLATE_NOOP("qm560::RegisterMap", "湿度校正"),
     QT_TRANSLATE_NOOP("qm560::RegisterMap", "值范围为：-10.00到10.00"),
     ReadRule::Parameter, 0x0A0A, 100, WriteCheck::None},
    {11, QT_TRANSLATE_NOOP("qm560::RegisterMap", "控制模式"),
     QT_TRANSLATE_NOOP("qm560::RegisterMap", "1-加热加湿 2-降温除湿"),
     ReadRule::WholeNumber, 0x0A0B, 1, WriteCheck::None},
    {12, QT_TRANSLATE_NOOP("qm560::RegisterMap", "波特率"),
     QT_TRANSLATE_NOOP("qm560::RegisterMap", "值:2400,4800,9600,19200,38400"),
     ReadRule::WholeNumber, 0x0A0C, 1, WriteCheck::BaudRate},
}};
// clang-format on

inline constexpr std::array<int, 5> kBaudRates{2400, 4800, 9600, 19200, 38400};

// Register of the station address, written with the new address as its value.
inline constexpr std::uint16_t kStationAddressRegister = 0x0B00;
// Station to which the address read goes.
inline constexpr std::uint8_t kAddressReadStation = 250;

// The signed value that a register word stands for, by its row's reading rule
// (hundredths for the scaled rules). The word 65535 reads as 0 under every rule.
long wordValue(const RegisterRow &row, std::uint16_t word);

// The text a value box shows for a register word: "#0.00" for the scaled rules, the plain
// whole number otherwise.
std::string registerText(const RegisterRow &row, std::uint16_t word);

// The word that carries a value under a row's rule (hundredths for the scaled rules): a
// negative value is v + 65535, as the tool writes it and as the measured-value rule reads it
// back; used by the simulator to hold negative values.
std::uint16_t valueWord(const RegisterRow &row, long value);

// The values a row's hint allows, in the units of wordValue (hundredths for the scaled rules):
// a range ("值范围为：0.10到100.00": 10 to 10000), or a list of values ("1-加热加湿 2-降温除湿":
// 1 and 2; "值:2400,4800,...": the rates). Nothing for a hint that names no values.
struct HintLimits {
    std::optional<long> low;
    std::optional<long> high;
    std::vector<long> values;
    bool allows(long value) const;
};
HintLimits hintLimits(const RegisterRow &row);

// The register names of the command line and its JSON, by register number: "temperature",
// "humidity", "relay_state", "temperature_upper", ...
inline constexpr std::array<std::string_view, kRegisterCount> kRegisterNames{
    "temperature",          "humidity",           "relay_state",
    "temperature_upper",    "temperature_lower",  "temperature_hysteresis",
    "temperature_correction", "humidity_upper",   "humidity_lower",
    "humidity_hysteresis",  "humidity_correction", "control_mode",
    "baud_rate",
};

// v / 100 with at least one digit before the point and exactly two after it: -199 -> "-1.99".
std::string hundredthsText(long v);

} // namespace qm560
