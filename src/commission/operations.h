#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "master/master.h"
#include "protocol/requests.h"

namespace qm560 {

// What a commissioning operation ended with.
enum class Status {
    Done,     // done and, for a change, verified
    Failed,   // no reply, or no sound reply, after the retries: `exchange` says which
    Refused,  // the input is refused: `refusal` (the window's check) or out of the hint's range
    Mismatch, // written, but read back different
};

// All 13 registers of one station.
struct ReadResult {
    Status status = Status::Failed;
    ExchangeResult exchange;
    TimeStamp time; // when the reply came
    std::array<std::uint16_t, kRegisterCount> words{};
};

// One parameter written and read back.
struct WriteResult {
    Status status = Status::Failed;
    ExchangeResult exchange; // of the step that failed, or of the read-back
    Refusal refusal = Refusal::None;
    bool outOfRange = false; // outside the range of the row's hint
    int reg = 0;
    std::uint16_t written = 0;
    std::uint16_t readBack = 0;
};

// The station address read or changed.
struct AddressResult {
    Status status = Status::Failed;
    ExchangeResult exchange;
    Refusal refusal = Refusal::None;
    int station = 0;
};

// The register of a name ("temperature_upper" -> 3), or -1.
int registerOfName(std::string_view name);

// Reads registers 0 to 12 of the station.
void readRegisters(Master &master, std::uint8_t station,
                   std::function<void(const ReadResult &)> done);

// Writes register reg (3 to 12) of the station with the typed value, refused as the window
// refuses it and, unless force, outside the range its hint shows; then reads it back (a new
// baud rate at that rate: the controller takes it once its echo is out).
void writeParameter(Master &master, std::uint8_t station, int reg, std::string_view valueText,
                    bool force, std::function<void(const WriteResult &)> done);

// The address of the one controller on the line: a read at station 250, answered from the
// controller's own address.
void readAddress(Master &master, std::function<void(const AddressResult &)> done);

// Gives the station at present the address newAddress (both checked as the window checks
// them), then reads at the new address to verify it.
void changeAddress(Master &master, std::string_view presentText, std::string_view newText,
                   std::function<void(const AddressResult &)> done);

} // namespace qm560
