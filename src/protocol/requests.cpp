#include "protocol/requests.h"

#include <cmath>
#include <optional>

#include "protocol/numeric.h"
#include "protocol/registermap.h"

namespace qm560 {

namespace {

// Integer part of a numeric text, or nothing.
std::optional<double> wholeOf(std::string_view text)
{
    const auto value = numericValue(text);
    if (!value)
        return std::nullopt;
    return integerPart(*value);
}

// The checks of a poll, in their order: the four numeric tests (station, function, data
// length, start), the data length's range, then whether station, function and start fit a
// byte. Returns the message of the first check that fails, or an empty view.
std::string_view checkPoll(const PollInput &input)
{
    if (!isNumericText(input.station))
        return msg::kStationFormat;
    if (!isNumericText(input.function))
        return msg::kFunctionFormat;
    if (!isNumericText(input.dataLength))
        return msg::kDataLengthFormat;
    if (!isNumericText(input.start))
        return msg::kStartFormat;
    const double count = *wholeOf(input.dataLength);
    if (count < 1 || count > 13)
        return msg::kDataLengthRange;
    // A byte that cannot hold its value must not go out as 0: station 0 is the broadcast.
    if (!asByte(*wholeOf(input.station)))
        return msg::kStationRange;
    if (!asByte(roundHalfEven(*numericValue(input.function))))
        return msg::kFunctionRange;
    if (!asByte(*wholeOf(input.start)))
        return msg::kStartRange;
    return {};
}

} // namespace

PollOrMessage buildPoll(const PollInput &input)
{
    if (const std::string_view refused = checkPoll(input); !refused.empty())
        return {{}, refused};
    PollBytes bytes{};
    bytes[0] = static_cast<std::uint8_t>(*asByte(*wholeOf(input.station)));
    bytes[1] = static_cast<std::uint8_t>(*asByte(roundHalfEven(*numericValue(input.function))));
    bytes[2] = 0;
    bytes[3] = static_cast<std::uint8_t>(*asByte(*wholeOf(input.start)));
    bytes[4] = 0;
    bytes[5] = static_cast<std::uint8_t>(*wholeOf(input.dataLength));
    sealFrame(bytes);
    return {bytes, {}};
}

int pollInterval(std::string_view timerText)
{
    const auto value = numericValue(timerText);
    if (!value)
        return 0;
    const double whole = integerPart(*value);
    if (whole < 50 || whole > 60000)
        return 0;
    return static_cast<int>(roundHalfEven(*value));
}

WordOrMessage encodeParameter(int i, std::string_view valueText)
{
    if (i < 0 || i >= kParameterCount)
        return {0, msg::kValueFormat};
    const RegisterRow &row = RegisterMap[i + kFirstParameter];
    const auto typed = singleValue(valueText);
    if (!typed)
        return {0, msg::kValueFormat};
    // Every intermediate result is held in single precision.
    float v = *typed;
    if (row.check == WriteCheck::PlusMinusTen && !(v >= -10.0f && v <= 10.0f))
        return {0, msg::kValuePlusMinusTen};
    if (row.check == WriteCheck::BaudRate) {
        bool known = false;
        for (int rate : kBaudRates)
            known = known || v == static_cast<float>(rate);
        if (!known)
            return {0, msg::kValueBaudRate};
    }
    if (row.scale != 1) {
        v = v * static_cast<float>(row.scale);
        // Only hundredths from -32766 to 32768 come back as themselves under the reading rule.
        const float hundredths = std::nearbyint(v);
        if (!(hundredths >= -32766.0f && hundredths <= 32768.0f))
            return {0, msg::kValueScaledRange};
        if (v < 0.0f) {
            v = v + 65535.0f;
            // -32766.5 passes as -32766 but its word, rounded after the offset, is 32768:
            // it would read back positive.
            if (std::nearbyint(v) <= 32768.0f)
                return {0, msg::kValueScaledRange};
        }
    }
    if (v < 0.0f)
        v = v + 65536.0f;
    const float n = std::nearbyint(v);
    if (!(n >= 0.0f && n <= 65535.0f))
        return {0, msg::kValueWordRange};
    return {static_cast<std::uint16_t>(n), {}};
}

FrameOrMessage buildParameterWrite(int i, std::string_view valueText, std::string_view stationText)
{
    const WordOrMessage word = encodeParameter(i, valueText);
    if (!word.ok())
        return {{}, word.message};
    const auto station = numericValue(stationText);
    if (!station)
        return {{}, msg::kStationFormat};
    const auto stationByte = asByte(roundHalfEven(*station));
    if (!stationByte)
        return {{}, msg::kStationRange};
    const RegisterRow &row = RegisterMap[i + kFirstParameter];
    return {makeFrame(static_cast<std::uint8_t>(*stationByte), kWriteSingleRegister, row.writeAddress, word.word),
            {}};
}

RequestFrame addressReadFrame() { return makeFrame(kAddressReadStation, kReadHoldingRegisters, 0x0000, 0x0001); }

FrameOrMessage buildAddressChange(std::string_view presentText, std::string_view newText)
{
    const auto present = wholeOf(presentText);
    if (!present)
        return {{}, msg::kPresentAddressFormat};
    const auto target = wholeOf(newText);
    if (!target)
        return {{}, msg::kNewAddressFormat};
    if (*present < 1 || *target < 1)
        return {{}, msg::kAddressBelowOne};
    if (*target > 250)
        return {{}, msg::kNewAddressAbove250};
    if (*present > 255)
        return {{}, msg::kPresentAddressAbove255};
    return {makeFrame(static_cast<std::uint8_t>(*present), kWriteSingleRegister, kStationAddressRegister,
                      static_cast<std::uint16_t>(*target)),
            {}};
}

} // namespace qm560
