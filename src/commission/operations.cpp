#include "commission/operations.h"

namespace qm560 {

int registerOfName(std::string_view name)
{
    for (int r = 0; r < kRegisterCount; ++r) {
        if (kRegisterNames[r] == name)
            return r;
    }
    return -1;
}

void readRegisters(Master &master, std::uint8_t station,
                   std::function<void(const ReadResult &)> done)
{
    master.submit(Request::read(station, 0, kRegisterCount),
                  [done = std::move(done)](const ExchangeResult &exchange) {
                      ReadResult result;
                      result.exchange = exchange;
                      result.time = timeStampNow();
                      if (const auto words = exchange.words()) {
                          result.status = Status::Done;
                          for (int r = 0; r < kRegisterCount; ++r)
                              result.words[r] = (*words)[r].value_or(0);
                      }
                      done(result);
                  });
}

void writeParameter(Master &master, std::uint8_t station, int reg, std::string_view valueText,
                    bool force, std::function<void(const WriteResult &)> done)
{
    WriteResult result;
    result.reg = reg;
    const WordOrMessage word = encodeParameter(reg - kFirstParameter, valueText);
    if (!word.ok()) {
        result.status = Status::Refused;
        result.refusal = word.refusal;
        done(result);
        return;
    }
    const RegisterRow &row = RegisterMap[reg];
    result.written = word.word;
    if (!force && !hintLimits(row).allows(wordValue(row, word.word))) {
        result.status = Status::Refused;
        result.outOfRange = true;
        done(result);
        return;
    }
    Master *engine = &master;
    master.submit(
        Request::write(station, row.writeAddress, word.word),
        [engine, station, result, done = std::move(done)](const ExchangeResult &written) mutable {
            result.exchange = written;
            if (!written.good()) {
                done(result);
                return;
            }
            // The controller answers at a new rate once its echo is out.
            if (RegisterMap[result.reg].check == WriteCheck::BaudRate)
                engine->line().setBaudRate(result.written);
            engine->submit(Request::read(station, static_cast<std::uint16_t>(result.reg), 1),
                           [result, done = std::move(done)](const ExchangeResult &read) mutable {
                               result.exchange = read;
                               if (const auto words = read.words()) {
                                   result.readBack = (*words)[result.reg].value_or(0);
                                   result.status = result.readBack == result.written
                                                       ? Status::Done
                                                       : Status::Mismatch;
                               }
                               done(result);
                           });
        });
}

void readAddress(Master &master, std::function<void(const AddressResult &)> done)
{
    master.submit(Request::read(kAddressReadStation, 0, 1),
                  [done = std::move(done)](const ExchangeResult &exchange) {
                      AddressResult result;
                      result.exchange = exchange;
                      if (exchange.good()) {
                          // The window's rule: the address is the station that answered.
                          result.station = static_cast<std::uint8_t>(exchange.reply[0]);
                          result.status = Status::Done;
                      }
                      done(result);
                  });
}

void changeAddress(Master &master, std::string_view presentText, std::string_view newText,
                   std::function<void(const AddressResult &)> done)
{
    AddressResult result;
    const FrameOrMessage change = buildAddressChange(presentText, newText);
    if (!change.ok()) {
        result.status = Status::Refused;
        result.refusal = change.refusal;
        done(result);
        return;
    }
    const Request request = *requestOf(change.frame);
    result.station = request.value;
    Master *engine = &master;
    master.submit(request, [engine, result,
                            done = std::move(done)](const ExchangeResult &written) mutable {
        result.exchange = written;
        if (!written.good()) {
            done(result);
            return;
        }
        const auto station = static_cast<std::uint8_t>(result.station);
        engine->submit(Request::read(station, 0, 1),
                       [result, done = std::move(done)](const ExchangeResult &verified) mutable {
                           result.exchange = verified;
                           result.status = verified.good() ? Status::Done : Status::Failed;
                           done(result);
                       });
    });
}

} // namespace qm560
