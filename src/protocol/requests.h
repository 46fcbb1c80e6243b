#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/frame.h"
#include "protocol/modbus.h"
#include "protocol/translatable.h"

namespace qm560 {

// Messages of the request checks, as the operator sees them: the Chinese source texts, which
// the window shows translated (context "qm560::msg").
namespace msg {
inline constexpr std::string_view kStationFormat =
    QT_TRANSLATE_NOOP("qm560::msg", "你输入的设备地址格式有误!");
inline constexpr std::string_view kFunctionFormat =
    QT_TRANSLATE_NOOP("qm560::msg", "你输入的功能码格式有误!");
inline constexpr std::string_view kDataLengthFormat =
    QT_TRANSLATE_NOOP("qm560::msg", "你输入的数据长度格式有误!");
inline constexpr std::string_view kStartFormat =
    QT_TRANSLATE_NOOP("qm560::msg", "你输入的起始地址格式有误!");
inline constexpr std::string_view kDataLengthRange =
    QT_TRANSLATE_NOOP("qm560::msg", "你输入的数据长度格式有误,正确的值应该为1-13!");
inline constexpr std::string_view kStationRange =
    QT_TRANSLATE_NOOP("qm560::msg", "你输入的设备地址格式有误,正确的值应该为0-255!");
inline constexpr std::string_view kFunctionRange =
    QT_TRANSLATE_NOOP("qm560::msg", "你输入的功能码格式有误,正确的值应该为0-255!");
inline constexpr std::string_view kStartRange =
    QT_TRANSLATE_NOOP("qm560::msg", "你输入的起始地址格式有误,正确的值应该为0-255!");
inline constexpr std::string_view kPortClosed =
    QT_TRANSLATE_NOOP("qm560::msg", "打开串口出错，请确定串口是否已被占用");
inline constexpr std::string_view kTimerFormat =
    QT_TRANSLATE_NOOP("qm560::msg", "你输入的定时时长格式有误，应该为数字，值范围为50-60000!");
inline constexpr std::string_view kValueFormat =
    QT_TRANSLATE_NOOP("qm560::msg", "你输入的值有误，请输入0-9的数据，不能含字母！");
inline constexpr std::string_view kValuePlusMinusTen =
    QT_TRANSLATE_NOOP("qm560::msg", "你输入的值有误，正确的值范围为-10到10!");
inline constexpr std::string_view kValueBaudRate =
    QT_TRANSLATE_NOOP("qm560::msg", "你输入的值有误，正确的值范围为2400,4800,9600,19200或38400!");
inline constexpr std::string_view kValueScaledRange =
    QT_TRANSLATE_NOOP("qm560::msg", "你输入的值超出可写入的范围，正确的值范围为-327.66到327.68!");
inline constexpr std::string_view kValueWordRange =
    QT_TRANSLATE_NOOP("qm560::msg", "你输入的值超出可写入的范围，正确的值范围为0到65535!");
inline constexpr std::string_view kPresentAddressFormat =
    QT_TRANSLATE_NOOP("qm560::msg", "你输入的原设备地址格式有误!");
inline constexpr std::string_view kNewAddressFormat =
    QT_TRANSLATE_NOOP("qm560::msg", "你输入的目标设备地址格式有误!");
inline constexpr std::string_view kAddressBelowOne =
    QT_TRANSLATE_NOOP("qm560::msg", "请指定正确的设备地址，正确值范围为1-250");
inline constexpr std::string_view kNewAddressAbove250 =
    QT_TRANSLATE_NOOP("qm560::msg", "请指定正确的设备地址，正确值范围为1-250!");
inline constexpr std::string_view kPresentAddressAbove255 =
    QT_TRANSLATE_NOOP("qm560::msg", "你输入的原设备地址有误，正确值范围为1-255!");
inline constexpr std::string_view kSelectPort = QT_TRANSLATE_NOOP("qm560::msg", "请选择端口");
inline constexpr std::string_view kPortBusy =
    QT_TRANSLATE_NOOP("qm560::msg", "串口已打开或被占用！");
inline constexpr std::string_view kPortBusyCaption = QT_TRANSLATE_NOOP("qm560::msg", "出错提示");

// Every message above, for the checks that each one is translated.
inline constexpr std::array kAll{
    kStationFormat,    kFunctionFormat,   kDataLengthFormat,   kStartFormat,
    kDataLengthRange,  kStationRange,     kFunctionRange,      kStartRange,
    kPortClosed,       kTimerFormat,      kValueFormat,        kValuePlusMinusTen,
    kValueBaudRate,    kValueScaledRange, kValueWordRange,     kPresentAddressFormat,
    kNewAddressFormat, kAddressBelowOne,  kNewAddressAbove250, kPresentAddressAbove255,
    kSelectPort,       kPortBusy,         kPortBusyCaption,
};
} // namespace msg

// Why the operator's input is refused: one value per check, which the window shows as its
// message (refusalMessage) and other front ends as theirs.
enum class Refusal {
    None,
    StationFormat,
    FunctionFormat,
    DataLengthFormat,
    StartFormat,
    DataLengthRange,
    StationRange,
    FunctionRange,
    StartRange,
    TimerFormat,
    ValueFormat,
    ValuePlusMinusTen,
    ValueBaudRate,
    ValueScaledRange,
    ValueWordRange,
    PresentAddressFormat,
    NewAddressFormat,
    AddressBelowOne,
    NewAddressAbove250,
    PresentAddressAbove255,
};

// The window's message for a refusal (a Chinese source text of msg); empty for None.
std::string_view refusalMessage(Refusal refusal);

// The poll request: the frame and one trailing 0x00, nine bytes on the line.
using PollBytes = std::array<std::uint8_t, 9>;

// The texts of the four boxes of the poll request.
struct PollInput {
    std::string_view station;
    std::string_view function;
    std::string_view start;
    std::string_view dataLength;
};

// The poll request, or the message of the first check that refuses it. The checks, in their
// order: the four numeric tests (station, function, data length, start), the data length's
// range, then whether station, function and start fit a byte.
struct PollOrMessage {
    PollBytes bytes{};
    std::string_view message; // empty when the request is good
    Refusal refusal = Refusal::None;
    bool ok() const { return refusal == Refusal::None; }
};
PollOrMessage buildPoll(const PollInput &input);

// Reply length of a read of n registers: address, function, byte count, 2n data, CRC.
inline int pollReplyLength(int registerCount)
{
    return static_cast<int>(replyLength(Request::read(0, 0, static_cast<std::uint16_t>(registerCount))));
}

// The checked timer interval in ms, or 0 when the text is refused.
int pollInterval(std::string_view timerText);
// Whether an interval in ms is one the cyclic poll takes: 50 to 60000.
inline bool isPollInterval(long ms) { return ms >= 50 && ms <= 60000; }

// A request frame, or the message that refuses it.
struct FrameOrMessage {
    RequestFrame frame{};
    std::string_view message; // empty when the frame is good
    Refusal refusal = Refusal::None;
    bool ok() const { return refusal == Refusal::None; }
};

// The register word a typed parameter value is written as, or the message that refuses it.
// i is the button index 0..9 (register i + 3).
struct WordOrMessage {
    std::uint16_t word = 0;
    std::string_view message;
    Refusal refusal = Refusal::None;
    bool ok() const { return refusal == Refusal::None; }
};
WordOrMessage encodeParameter(int i, std::string_view valueText);

// Write of parameter i (register i + 3) to the station in stationText.
FrameOrMessage buildParameterWrite(int i, std::string_view valueText, std::string_view stationText);

// The fixed read of one register at 0 from station 250.
RequestFrame addressReadFrame();

// Write of the new address (newText) into the address register of the station presentText.
FrameOrMessage buildAddressChange(std::string_view presentText, std::string_view newText);

} // namespace qm560
