#include "sim/controller.h"

#include <algorithm>
#include <cstdlib>

#include "protocol/frame.h"

namespace qm560::sim {

namespace {

constexpr std::uint8_t kBroadcast = 0;
constexpr std::size_t kRequestLength = 8; // both functions: address, function, two fields, CRC

std::uint16_t field(std::span<const std::uint8_t> frame, std::size_t at)
{
    return static_cast<std::uint16_t>(frame[at] << 8 | frame[at + 1]);
}

void appendWord(Bytes &bytes, std::uint16_t word)
{
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
}

// The register a write address stands for, by the write addresses of the register map.
std::optional<int> writtenRegister(std::uint16_t writeAddress)
{
    for (const RegisterRow &row : RegisterMap) {
        if (row.writeAddress != 0 && row.writeAddress == writeAddress)
            return row.reg;
    }
    return std::nullopt;
}

} // namespace

void appendCrc(Bytes &bytes)
{
    const CrcBytes crc = Crc16(bytes, static_cast<int>(bytes.size()) - 1);
    bytes.push_back(crc.first);
    bytes.push_back(crc.second);
}

Controller::Controller(const ControllerSettings &settings)
    : m_address(settings.address), m_temperature(settings.temperature),
      m_humidity(settings.humidity), m_temperatureCentre(settings.temperature),
      m_humidityCentre(settings.humidity), m_random(settings.seed)
{
    std::copy(kDefaultParameters.begin(), kDefaultParameters.end(),
              m_words.begin() + kFirstParameter);
    m_words[reg::kBaudRate] = settings.baudRate;
    updateRelays();
}

std::optional<Bytes> Controller::handle(std::span<const std::uint8_t> request)
{
    if (request.size() < 4 || !hasValidCrc(request))
        return std::nullopt;
    const std::uint8_t station = request[0];
    const std::uint8_t function = request[1];

    // Station 250 is where the window asks "who is there?": the read of one register at 0
    // is answered from the controller's own address, whatever that is.
    if (station == kAddressReadStation && m_address != kAddressReadStation) {
        if (request.size() == kRequestLength && function == kReadHoldingRegisters &&
            field(request, 2) == 0 && field(request, 4) == 1)
            return addressReply();
        return std::nullopt;
    }
    const bool broadcast = station == kBroadcast;
    if (!broadcast && station != m_address)
        return std::nullopt;

    std::optional<Bytes> reply;
    switch (function) {
    case kReadHoldingRegisters:
        reply = readRegisters(request);
        break;
    case kWriteSingleRegister:
        reply = writeRegister(request);
        break;
    default:
        reply = exceptionReply(function, Exception::IllegalFunction);
        break;
    }
    if (broadcast)
        return std::nullopt; // a broadcast is never answered, not even by an exception
    return reply;
}

std::optional<Bytes> Controller::readRegisters(std::span<const std::uint8_t> request) const
{
    if (request.size() != kRequestLength)
        return exceptionReply(request[1], Exception::IllegalValue);
    const int start = field(request, 2);
    const int count = field(request, 4);
    if (count == 0 || start + count > kRegisterCount)
        return exceptionReply(request[1], Exception::IllegalAddress);
    Bytes reply{m_address, kReadHoldingRegisters, static_cast<std::uint8_t>(2 * count)};
    for (int r = start; r < start + count; ++r)
        appendWord(reply, word(r));
    appendCrc(reply);
    return reply;
}

std::optional<Bytes> Controller::writeRegister(std::span<const std::uint8_t> request)
{
    if (request.size() != kRequestLength)
        return exceptionReply(request[1], Exception::IllegalValue);
    const std::uint16_t address = field(request, 2);
    const std::uint16_t value = field(request, 4);
    const Bytes echo(request.begin(), request.end());

    if (address == kStationAddressRegister) {
        if (value < 1 || value > 250)
            return exceptionReply(request[1], Exception::IllegalValue);
        // The echo goes out as the request came, from the old address; from now on the
        // controller answers at the new one.
        m_address = static_cast<std::uint8_t>(value);
        return echo;
    }
    const auto r = writtenRegister(address);
    if (!r)
        return exceptionReply(request[1], Exception::IllegalAddress);
    // Every parameter is stored as it comes, like the window sends values outside the hints.
    m_words[*r] = value;
    updateRelays();
    return echo;
}

Bytes Controller::addressReply() const
{
    Bytes reply{m_address, kReadHoldingRegisters, 2};
    appendWord(reply, m_address);
    appendCrc(reply);
    return reply;
}

Bytes Controller::exceptionReply(std::uint8_t function, Exception code) const
{
    Bytes reply{m_address, static_cast<std::uint8_t>(function | kExceptionBit),
                static_cast<std::uint8_t>(code)};
    appendCrc(reply);
    return reply;
}

std::uint16_t Controller::word(int r) const
{
    switch (r) {
    case reg::kTemperature:
        return valueWord(RegisterMap[r], m_temperature + parameter(reg::kTemperatureCorrection));
    case reg::kHumidity:
        return valueWord(RegisterMap[r], m_humidity + parameter(reg::kHumidityCorrection));
    case reg::kRelays:
        return m_relays;
    default:
        return m_words[r];
    }
}

std::array<std::uint16_t, kRegisterCount> Controller::words() const
{
    std::array<std::uint16_t, kRegisterCount> all{};
    for (int r = 0; r < kRegisterCount; ++r)
        all[r] = word(r);
    return all;
}

// A parameter as the window wrote it, in hundredths for the scaled ones: a negative value v
// comes as the word v + 65535 (see valueWord), so -1.00 typed is -1.00 applied.
long Controller::parameter(int r) const
{
    const std::uint16_t word = m_words[r];
    if (RegisterMap[r].rule == ReadRule::WholeNumber || word <= 32768)
        return word;
    return static_cast<long>(word) - 65535;
}

void Controller::setSensor(long temperature, long humidity)
{
    m_temperature = m_temperatureCentre = temperature;
    m_humidity = m_humidityCentre = humidity;
    updateRelays();
}

void Controller::drift()
{
    // Steps of up to 0.03 ℃ and 0.05 %RH; a step that would leave the band turns back.
    const auto walk = [this](long &value, long centre, long band, long largest) {
        long step = static_cast<long>(m_random() % (2 * largest + 1)) - largest;
        if (value + step > centre + band || value + step < centre - band)
            step = -step;
        value += step;
    };
    walk(m_temperature, m_temperatureCentre, kTemperatureBand, 3);
    walk(m_humidity, m_humidityCentre, kHumidityBand, 5);
    m_humidity = std::clamp(m_humidity, 0L, 10000L);
    updateRelays();
}

// Relay 1 switches on the corrected temperature, relay 2 on the corrected humidity, each with
// its own limits and hysteresis (the magnitude counts: the hint admits negative values).
// Heating/humidifying mode: a relay closes when its value falls below the lower limit and
// opens again once it has risen above lower limit + hysteresis.
// Cooling/dehumidifying mode: a relay closes above the upper limit and opens again below
// upper limit - hysteresis.
// Between those points a relay keeps its state. Any other mode holds both relays open, and a
// change of mode starts from open relays.
void Controller::updateRelays()
{
    const std::uint16_t mode = m_words[reg::kMode];
    if (mode != m_relayMode) {
        m_relays = 0;
        m_relayMode = mode;
    }
    const auto follow = [this, mode](std::uint16_t relay, long value, int upper, int lower,
                                     int hysteresis) {
        const long band = std::labs(parameter(hysteresis));
        bool closed = (m_relays & relay) != 0;
        if (mode == kHeatingMode) {
            if (value < parameter(lower))
                closed = true;
            else if (value > parameter(lower) + band)
                closed = false;
        } else if (mode == kCoolingMode) {
            if (value > parameter(upper))
                closed = true;
            else if (value < parameter(upper) - band)
                closed = false;
        } else {
            closed = false;
        }
        m_relays = closed ? (m_relays | relay) : (m_relays & ~relay);
    };
    follow(kRelay1, m_temperature + parameter(reg::kTemperatureCorrection), reg::kTemperatureUpper,
           reg::kTemperatureLower, reg::kTemperatureHysteresis);
    follow(kRelay2, m_humidity + parameter(reg::kHumidityCorrection), reg::kHumidityUpper,
           reg::kHumidityLower, reg::kHumidityHysteresis);
}

} // namespace qm560::sim
