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
    Done,        // done and, for a change, verified
    Failed,      // no reply, or no sound reply, after the retries: `exchange` says which
    Refused,     // the input is refused: `refusal` (the window's check) or out of the hint's range
    Mismatch,    // written, but read back different
    NotWritten,  // sent without its echo, and the unit, asked again, does not hold it
    Unconfirmed, // sent, not confirmed: no echo, and no answer when asked again
};

// The words of a status for the operator (to be translated in kOutcomeContext) and its key
// in machine output ("sent_unconfirmed"): the one table of them.
inline constexpr const char *kOutcomeContext = "qm560::Outcome";
const char *statusText(Status status);
const char *statusKey(Status status);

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
    bool notWhole = false;   // a fraction for a register of whole numbers
    int reg = 0;
    std::uint16_t written = 0;
    std::uint16_t readBack = 0;
    qint32 answersAt = 0; // a new baud rate: the rate the unit answers at (0: none)
};

// The station address read or changed.
struct AddressResult {
    Status status = Status::Failed;
    ExchangeResult exchange;
    Refusal refusal = Refusal::None;
    bool occupied = false; // refused: a unit answers at the new address already
    bool several = false;  // failed: more than one controller answered station 250
    int station = 0;       // where the unit answers (a refused change: the address asked for)
};

// The register of a name ("temperature_upper" -> 3), or -1.
int registerOfName(std::string_view name);

// Reads registers 0 to 12 of the station.
void readRegisters(Master &master, std::uint8_t station,
                   std::function<void(const ReadResult &)> done);

// Writes register reg (3 to 12) of the station with the typed value, refused as the window
// refuses it, as a fraction for a register of whole numbers and, unless force, outside the
// range its hint shows; then reads it back. Without its echo the register is read all the
// same: the value sent is Done, another NotWritten, no answer Unconfirmed. A new baud rate is
// looked for at that rate, then at the old one (the controller takes it once its echo is
// out); the line is left at the rate the unit answers at.
// The checks writeParameter makes before anything is sent: Refused with the reason, or Done
// with the word to write.
WriteResult checkWrite(int reg, std::string_view valueText, bool force);
void writeParameter(Master &master, std::uint8_t station, int reg, std::string_view valueText,
                    bool force, std::function<void(const WriteResult &)> done);

// The address of the one controller on the line: a read at station 250, answered from the
// controller's own address. Every controller answers it: the line has to fall silent after
// the reply, and bytes after it, or replies garbled together, are several controllers.
void readAddress(Master &master, std::function<void(const AddressResult &)> done);

// Gives the station at present the address newAddress (both checked as the window checks
// them). Refused when a unit answers at the new address already. After the write, with its
// echo or without, the unit is looked for at the new address, then at the old one: Done at the
// new, NotWritten at the old (after the retries, each sent to the old address only while the
// unit answers there), Unconfirmed at neither.
void changeAddress(Master &master, std::string_view presentText, std::string_view newText,
                   std::function<void(const AddressResult &)> done);

} // namespace qm560
