#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "protocol/frame.h"
#include "protocol/registermap.h"

namespace qm560::sim {

using Bytes = std::vector<std::uint8_t>;

// MODBUS exception codes the controller answers with.
enum class Exception : std::uint8_t {
    IllegalFunction = 0x01,
    IllegalAddress = 0x02,
    IllegalValue = 0x03,
};

// Register numbers of the map that the controller's own logic reads.
namespace reg {
inline constexpr int kTemperature = 0;
inline constexpr int kHumidity = 1;
inline constexpr int kRelays = 2;
inline constexpr int kTemperatureUpper = 3;
inline constexpr int kTemperatureLower = 4;
inline constexpr int kTemperatureHysteresis = 5;
inline constexpr int kTemperatureCorrection = 6;
inline constexpr int kHumidityUpper = 7;
inline constexpr int kHumidityLower = 8;
inline constexpr int kHumidityHysteresis = 9;
inline constexpr int kHumidityCorrection = 10;
inline constexpr int kMode = 11;
inline constexpr int kBaudRate = 12;
} // namespace reg

inline constexpr std::uint16_t kHeatingMode = 1; // heating and humidifying
inline constexpr std::uint16_t kCoolingMode = 2; // cooling and dehumidifying
inline constexpr std::uint16_t kRelay1 = 1;      // temperature relay, bit 0 of register 2
inline constexpr std::uint16_t kRelay2 = 2;      // humidity relay, bit 1 of register 2

// The words of registers 3 to 12 after power-up, inside the hints of the map: temperature
// limits 30.00 / 10.00, hysteresis 1.00, correction 0.00; humidity limits 80.00 / 40.00,
// hysteresis 2.00, correction 0.00; heating mode; 9600 baud.
inline constexpr std::array<std::uint16_t, kParameterCount> kDefaultParameters{
    3000, 1000, 100, 0, 8000, 4000, 200, 0, kHeatingMode, 9600};

// Where a controller starts. Measured values in hundredths, before correction.
struct ControllerSettings {
    std::uint8_t address = 1;
    long temperature = 2345; // 23.45 ℃
    long humidity = 5500;    // 55.00 %RH
    std::uint16_t baudRate = 9600;
    std::uint32_t seed = 1; // of the drift of the measured values
};

// The controller as the line sees it: thirteen registers, the station address and the two
// relays, answering one request frame at a time.
class Controller {
public:
    explicit Controller(const ControllerSettings &settings = {});

    // The reply to one request frame (address, function, data, CRC low byte first), or nothing
    // when the controller stays silent: a bad CRC, another station, or the broadcast address
    // (whose writes are still carried out).
    std::optional<Bytes> handle(std::span<const std::uint8_t> request);

    std::uint8_t address() const { return m_address; }

    // Register r (0 to 12) as a poll reads it.
    std::uint16_t word(int r) const;
    std::array<std::uint16_t, kRegisterCount> words() const;

    // The sensor, in hundredths before correction; the relays follow at once.
    void setSensor(long temperature, long humidity);
    long sensorTemperature() const { return m_temperature; }
    long sensorHumidity() const { return m_humidity; }

    // One step of the measured values' slow drift: a bounded random walk around the values
    // the controller started with, deterministic for a seed.
    void drift();

    // Bounds of the drift around the start values, in hundredths.
    static constexpr long kTemperatureBand = 200;
    static constexpr long kHumidityBand = 500;

private:
    std::optional<Bytes> readRegisters(std::span<const std::uint8_t> request) const;
    std::optional<Bytes> writeRegister(std::span<const std::uint8_t> request);
    Bytes addressReply() const;
    Bytes exceptionReply(std::uint8_t function, Exception code) const;
    long parameter(int r) const;
    void updateRelays();

    std::uint8_t m_address;
    std::array<std::uint16_t, kRegisterCount> m_words{};
    long m_temperature;
    long m_humidity;
    long m_temperatureCentre;
    long m_humidityCentre;
    std::uint16_t m_relays = 0;
    std::uint16_t m_relayMode = 0; // the mode the relays were last switched in
    std::mt19937 m_random;
};

// Appends the CRC-16/MODBUS of all bytes so far, low-order byte first.
void appendCrc(Bytes &bytes);

using qm560::hasValidCrc;

} // namespace qm560::sim
