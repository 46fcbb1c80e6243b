/*
 * Checks the operator's texts for the poll, parameter writes and address changes, and turns them
 * into request bytes or a refusal with its message. Each builder runs its checks in a fixed order
 * and stops at the first that fails, so one refusal is reported at a time; the caller tests ok(),
 * then takes either the bytes or the message. Numbers come from numericValue. Station, start, data
 * length and addresses use their integer part, while the poll's function code, the timer and the
 * parameter write's station are rounded half to even.
 */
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
    // Nothing comes back when numericValue refuses the text, so callers can tell a format error
    // from a number that is out of range.
    const auto value = numericValue(text);
    if (!value)
        return std::nullopt;
    return integerPart(*value);
}

// The checks of a poll, in their order: the four numeric tests (station, function, data
// length, start), the data length's range, then whether station, function and start fit a
// byte. Returns the first check that fails, or None.
Refusal checkPoll(const PollInput &input)
{
    if (!isNumericText(input.station))
        return Refusal::StationFormat;
    if (!isNumericText(input.function))
        return Refusal::FunctionFormat;
    if (!isNumericText(input.dataLength))
        return Refusal::DataLengthFormat;
    if (!isNumericText(input.start))
        return Refusal::StartFormat;
    // The dereference relies on the numeric test of the data length above having passed for this
    // text.
    const double count = *wholeOf(input.dataLength);
    // Inclusive 1 to 13: 0 and 14 are refused.
    if (count < 1 || count > 13)
        return Refusal::DataLengthRange;
    // A byte that cannot hold its value must not go out as 0: station 0 is the broadcast.
    if (!asByte(*wholeOf(input.station)))
        return Refusal::StationRange;
    // Unlike station and start, the function code is rounded half to even rather than cut to its
    // integer part: 2.5 gives 2 and 3.5 gives 4.
    if (!asByte(roundHalfEven(*numericValue(input.function))))
        return Refusal::FunctionRange;
    if (!asByte(*wholeOf(input.start)))
        return Refusal::StartRange;
    return Refusal::None;
}

// Refusals carry a zero word or an empty frame, so callers must test ok() and not the value.
WordOrMessage refuseWord(Refusal refusal) { return {0, refusalMessage(refusal), refusal}; }
FrameOrMessage refuseFrame(Refusal refusal) { return {{}, refusalMessage(refusal), refusal}; }

} // namespace

std::string_view refusalMessage(Refusal refusal)
{
    switch (refusal) {
    case Refusal::None:
        return {};
    case Refusal::StationFormat:
        return msg::kStationFormat;
    case Refusal::FunctionFormat:
        return msg::kFunctionFormat;
    case Refusal::DataLengthFormat:
        return msg::kDataLengthFormat;
    case Refusal::StartFormat:
        return msg::kStartFormat;
    case Refusal::DataLengthRange:
        return msg::kDataLengthRange;
    case Refusal::StationRange:
        return msg::kStationRange;
    case Refusal::FunctionRange:
        return msg::kFunctionRange;
    case Refusal::StartRange:
        return msg::kStartRange;
    case Refusal::TimerFormat:
        return msg::kTimerFormat;
    case Refusal::ValueFormat:
        return msg::kValueFormat;
    case Refusal::ValuePlusMinusTen:
        return msg::kValuePlusMinusTen;
    case Refusal::ValueBaudRate:
        return msg::kValueBaudRate;
    case Refusal::ValueScaledRange:
        return msg::kValueScaledRange;
    case Refusal::ValueWordRange:
        return msg::kValueWordRange;
    case Refusal::PresentAddressFormat:
        return msg::kPresentAddressFormat;
    case Refusal::NewAddressFormat:
        return msg::kNewAddressFormat;
    case Refusal::AddressBelowOne:
        return msg::kAddressBelowOne;
    case Refusal::NewAddressAbove250:
        return msg::kNewAddressAbove250;
    case Refusal::PresentAddressAbove255:
        return msg::kPresentAddressAbove255;
    }
    // Reached only by a value outside the listed enumerators; it gives the same empty message as
    // None.
    return {};
}

PollOrMessage buildPoll(const PollInput &input)
{
    if (const Refusal refused = checkPoll(input); refused != Refusal::None)
        return {{}, refusalMessage(refused), refused};
    PollBytes bytes{};
    // Station, function and start are parsed again here; checkPoll has already shown that each one
    // fits a byte.
    bytes[0] = static_cast<std::uint8_t>(*asByte(*wholeOf(input.station)));
    bytes[1] = static_cast<std::uint8_t>(*asByte(roundHalfEven(*numericValue(input.function))));
    // Bytes 2 and 4 are the high bytes of start and count, always 0 because both values fit a
    // byte.
    bytes[2] = 0;
    bytes[3] = static_cast<std::uint8_t>(*asByte(*wholeOf(input.start)));
    bytes[4] = 0;
    // The count is 1 to 13 after checkPoll, so it goes into the byte directly without asByte.
    bytes[5] = static_cast<std::uint8_t>(*wholeOf(input.dataLength));
    // sealFrame completes the frame after the six bytes set above.
    sealFrame(bytes);
    return {bytes, {}};
}

int pollInterval(std::string_view timerText)
{
    const auto value = numericValue(timerText);
    if (!value)
        return 0;
    // The range test uses the integer part, but the returned value is the rounded whole number:
    // "50.5" passes and gives 50, "49.9" is refused because its integer part is 49.
    const double whole = integerPart(*value);
    if (!isPollInterval(static_cast<long>(whole)))
        return 0;
    return static_cast<int>(roundHalfEven(*value));
}

WordOrMessage encodeParameter(int i, std::string_view valueText)
{
    // An index outside the parameter range is reported as a value format error.
    if (i < 0 || i >= kParameterCount)
        return refuseWord(Refusal::ValueFormat);
    const RegisterRow &row = RegisterMap[i + kFirstParameter];
    const auto typed = singleValue(valueText);
    if (!typed)
        return refuseWord(Refusal::ValueFormat);
    // Every intermediate result is held in single precision.
    float v = *typed;
    // The negated test also refuses NaN, since every comparison with NaN is false.
    if (row.check == WriteCheck::PlusMinusTen && !(v >= -10.0f && v <= 10.0f))
        return refuseWord(Refusal::ValuePlusMinusTen);
    if (row.check == WriteCheck::BaudRate) {
        bool known = false;
        // The typed value must equal one of kBaudRates exactly; 9600.5 is refused.
        for (int rate : kBaudRates)
            known = known || v == static_cast<float>(rate);
        if (!known)
            return refuseWord(Refusal::ValueBaudRate);
    }
    if (row.scale != 1) {
        v = v * static_cast<float>(row.scale);
        // Only hundredths from -32766 to 32768 come back as themselves under the reading rule.
        const float hundredths = std::nearbyint(v);
        if (!(hundredths >= -32766.0f && hundredths <= 32768.0f))
            return refuseWord(Refusal::ValueScaledRange);
        // Example with scale 100: -1.5 gives -150, which is within range; adding 65535 gives
        // 65385, above 32768, so it passes.
        if (v < 0.0f) {
            v = v + 65535.0f;
            // -32766.5 passes as -32766 but its word, rounded after the offset, is 32768:
            // it would read back positive.
            if (std::nearbyint(v) <= 32768.0f)
                return refuseWord(Refusal::ValueScaledRange);
        }
    }
    // Unscaled negatives wrap into the word by adding 65536: -1 becomes 65535.
    if (v < 0.0f)
        v = v + 65536.0f;
    // Under the default rounding mode, nearbyint rounds halves to even.
    const float n = std::nearbyint(v);
    if (!(n >= 0.0f && n <= 65535.0f))
        return refuseWord(Refusal::ValueWordRange);
    return {static_cast<std::uint16_t>(n), {}};
}

FrameOrMessage buildParameterWrite(int i, std::string_view valueText, std::string_view stationText)
{
    const WordOrMessage word = encodeParameter(i, valueText);
    // The value is checked before the station, so a bad value is reported even when the station is
    // also bad.
    if (!word.ok())
        return refuseFrame(word.refusal);
    const auto station = numericValue(stationText);
    if (!station)
        return refuseFrame(Refusal::StationFormat);
    const auto stationByte = asByte(roundHalfEven(*station));
    if (!stationByte)
        return refuseFrame(Refusal::StationRange);
    // The index is valid here, because encodeParameter refuses any i outside the parameter range.
    const RegisterRow &row = RegisterMap[i + kFirstParameter];
    return {Request::write(static_cast<std::uint8_t>(*stationByte), row.writeAddress, word.word).frame(), {}};
}

// Register 0 is read, one register long, from the fixed station kAddressReadStation.
RequestFrame addressReadFrame() { return Request::read(kAddressReadStation, 0x0000, 1).frame(); }

FrameOrMessage buildAddressChange(std::string_view presentText, std::string_view newText)
{
    const auto present = wholeOf(presentText);
    if (!present)
        return refuseFrame(Refusal::PresentAddressFormat);
    const auto target = wholeOf(newText);
    if (!target)
        return refuseFrame(Refusal::NewAddressFormat);
    // Checked before the upper bounds: present 0 with target 300 gives AddressBelowOne.
    if (*present < 1 || *target < 1)
        return refuseFrame(Refusal::AddressBelowOne);
    if (*target > 250)
        return refuseFrame(Refusal::NewAddressAbove250);
    if (*present > 255)
        return refuseFrame(Refusal::PresentAddressAbove255);
    // Both casts fit: present is 1 to 255 and target is 1 to 250.
    return {Request::write(static_cast<std::uint8_t>(*present), kStationAddressRegister,
                           static_cast<std::uint16_t>(*target))
                .frame(),
            {}};
}

} // namespace qm560
