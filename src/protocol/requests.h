#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/frame.h"

namespace qm560 {

// Messages of the request checks, as the operator sees them.
namespace msg {
inline constexpr std::string_view kStationFormat = "你输入的设备地址格式有误!";
inline constexpr std::string_view kFunctionFormat = "你输入的功能码格式有误!";
inline constexpr std::string_view kDataLengthFormat = "你输入的数据长度格式有误!";
inline constexpr std::string_view kStartFormat = "你输入的起始地址格式有误!";
inline constexpr std::string_view kDataLengthRange = "你输入的数据长度格式有误,正确的值应该为1-13!";
inline constexpr std::string_view kStationRange = "你输入的设备地址格式有误,正确的值应该为0-255!";
inline constexpr std::string_view kFunctionRange = "你输入的功能码格式有误,正确的值应该为0-255!";
inline constexpr std::string_view kStartRange = "你输入的起始地址格式有误,正确的值应该为0-255!";
inline constexpr std::string_view kPortClosed = "打开串口出错，请确定串口是否已被占用";
inline constexpr std::string_view kTimerFormat =
    "你输入的定时时长格式有误，应该为数字，值范围为50-60000!";
inline constexpr std::string_view kValueFormat = "你输入的值有误，请输入0-9的数据，不能含字母！";
inline constexpr std::string_view kValuePlusMinusTen = "你输入的值有误，正确的值范围为-10到10!";
inline constexpr std::string_view kValueBaudRate =
    "你输入的值有误，正确的值范围为2400,4800,9600,19200或38400!";
inline constexpr std::string_view kValueScaledRange =
    "你输入的值超出可写入的范围，正确的值范围为-327.66到327.68!";
inline constexpr std::string_view kValueWordRange =
    "你输入的值超出可写入的范围，正确的值范围为0到65535!";
inline constexpr std::string_view kPresentAddressFormat = "你输入的原设备地址格式有误!";
inline constexpr std::string_view kNewAddressFormat = "你输入的目标设备地址格式有误!";
inline constexpr std::string_view kAddressBelowOne = "请指定正确的设备地址，正确值范围为1-250";
inline constexpr std::string_view kNewAddressAbove250 = "请指定正确的设备地址，正确值范围为1-250!";
inline constexpr std::string_view kPresentAddressAbove255 =
    "你输入的原设备地址有误，正确值范围为1-255!";
inline constexpr std::string_view kSelectPort = "请选择端口";
inline constexpr std::string_view kPortBusy = "串口已打开或被占用！";
inline constexpr std::string_view kPortBusyCaption = "出错提示";
} // namespace msg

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
    bool ok() const { return message.empty(); }
};
PollOrMessage buildPoll(const PollInput &input);

// Reply length of a read of n registers: address, function, byte count, 2n data, CRC.
inline int pollReplyLength(int registerCount) { return 2 * registerCount + 5; }

// The checked timer interval in ms, or 0 when the text is refused.
int pollInterval(std::string_view timerText);

// A request frame, or the message that refuses it.
struct FrameOrMessage {
    RequestFrame frame{};
    std::string_view message; // empty when the frame is good
    bool ok() const { return message.empty(); }
};

// The register word a typed parameter value is written as, or the message that refuses it.
// i is the button index 0..9 (register i + 3).
struct WordOrMessage {
    std::uint16_t word = 0;
    std::string_view message;
    bool ok() const { return message.empty(); }
};
WordOrMessage encodeParameter(int i, std::string_view valueText);

// Write of parameter i (register i + 3) to the station in stationText.
FrameOrMessage buildParameterWrite(int i, std::string_view valueText, std::string_view stationText);

// The fixed read of one register at 0 from station 250.
RequestFrame addressReadFrame();

// Write of the new address (newText) into the address register of the station presentText.
FrameOrMessage buildAddressChange(std::string_view presentText, std::string_view newText);

} // namespace qm560
