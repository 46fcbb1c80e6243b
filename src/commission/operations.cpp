/*
 * Carries out commissioning operations on a Master as chains of asynchronous requests. Each step
 * submits a Request and continues in its callback, and every path ends by calling done with a
 * filled result. A write is read back, at more than one rate after a baud change. A read of the
 * address waits for the line to fall silent, to catch other controllers. An address change is
 * driven by a shared AddressChange that its callbacks keep alive. Status texts and keys come from
 * the single kStatusRows table.
 */
#include "commission/operations.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

#include "protocol/numeric.h"

namespace qm560 {

namespace {

struct StatusRow {
    Status status;
    const char *key;
    const char *text;
};

constexpr StatusRow kStatusRows[]{
    {Status::Done, "written", QT_TRANSLATE_NOOP("qm560::Outcome", "已写入")},
    {Status::Failed, "failed", QT_TRANSLATE_NOOP("qm560::Outcome", "失败")},
    {Status::Refused, "refused", QT_TRANSLATE_NOOP("qm560::Outcome", "被拒绝")},
    {Status::Mismatch, "mismatch", QT_TRANSLATE_NOOP("qm560::Outcome", "已写入，读回不同")},
    {Status::NotWritten, "not_written", QT_TRANSLATE_NOOP("qm560::Outcome", "未写入")},
    {Status::Unconfirmed, "sent_unconfirmed",
     QT_TRANSLATE_NOOP("qm560::Outcome", "已发送，未确认")},
};

const StatusRow &rowOf(Status status)
{
    // A linear search of the table; a status not listed falls back to kStatusRows[1], the "failed"
    // row.
    for (const StatusRow &row : kStatusRows) {
        if (row.status == status)
            return row;
    }
    return kStatusRows[1];
}

bool answered(const ExchangeResult &e)
{
    // A good reply and an exception reply both prove that a unit is present at the station asked.
    return e.good() || e.outcome == Outcome::Exception;
}

// Reads one register of the station at the rate given (0: the line's as it is).
void readOne(Master &master, std::uint8_t station, int reg, qint32 rate, Master::Done done)
{
    // With rate 0 the line stays at whatever rate it has now.
    if (rate > 0)
        master.line().setBaudRate(rate);
    master.submit(Request::read(station, static_cast<std::uint16_t>(reg), 1), std::move(done));
}

// After a write of reg: the register read, at each rate of rates in turn (one entry, 0: the
// line's own) until the unit answers.
void readBackWrite(Master &master, std::uint8_t station, WriteResult result, bool echoed,
                   std::vector<qint32> rates, std::function<void(const WriteResult &)> done)
{
    // rates must hold at least one entry; each pass consumes the front one, and the rest go to the
    // next pass. writeParameter always passes one or two entries.
    const qint32 rate = rates.front();
    rates.erase(rates.begin());
    Master *engine = &master;
    readOne(master, station, result.reg, rate,
            [engine, station, result, echoed, rates = std::move(rates),
             done = std::move(done)](const ExchangeResult &read) mutable {
                result.exchange = read;
                if (const auto words = read.words()) {
                    // A register missing from the reply's words counts as 0.
                    result.readBack = (*words)[result.reg].value_or(0);
                    // The line is at the rate this read was made at, which is the rate at which
                    // the unit answered.
                    result.answersAt = engine->line().baudRate();
                    result.status = result.readBack == result.written
                                        ? Status::Done
                                        : (echoed ? Status::Mismatch : Status::NotWritten);
                    return done(result);
                }
                // With no words, the next rate is tried unless the line is closed. Example: 19200
                // written over 9600 gives rates {19200, 9600}, so the read goes at 19200 first,
                // then at 9600.
                if (!rates.empty() && read.outcome != Outcome::LineClosed)
                    return readBackWrite(*engine, station, result, echoed, std::move(rates),
                                         std::move(done));
                // An echo came: the write is confirmed, only its read-back is not.
                result.status = echoed ? Status::Failed : Status::Unconfirmed;
                done(result);
            });
}

// Waits for the line to fall silent after a reply that others may follow: as long as a reply
// of the 13 registers takes, and the allowance, with no byte; tells whether any came.
class QuietWatch : public QObject {
public:
    // Parented to the master, so it is destroyed with it; it counts bytesReceived signals rather
    // than bytes.
    explicit QuietWatch(Master &master) : QObject(&master), m_master(master)
    {
        connect(&master.line(), &Transport::bytesReceived, this, [this] { ++m_events; });
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &QuietWatch::check);
    }
    void start(std::function<void(bool heard)> done)
    {
        m_done = std::move(done);
        m_seen = m_events;
        // The allowance, plus the wire time of 2 × 13 + 5 = 31 bytes (the length of a reply to a
        // read of all 13 registers), plus 1 ms.
        m_timer.start(m_master.allowanceMs() +
                      int(m_master.wireMicros(2 * kRegisterCount + 5) / 1000) + 1);
    }

private:
    void check()
    {
        // Bytes came in the interval, so the wait is restarted for another full interval; only one
        // interval with no new bytes ends the watch.
        if (m_events != m_seen) {
            m_heard = true;
            m_seen = m_events;
            m_timer.start();
            return;
        }
        // deleteLater only defers the deletion, so the object is still alive while m_done runs.
        deleteLater();
        m_done(m_heard);
    }

    Master &m_master;
    QTimer m_timer;
    int m_events = 0;
    int m_seen = 0;
    bool m_heard = false;
    std::function<void(bool)> m_done;
};

} // namespace

const char *statusText(Status status)
{
    return rowOf(status).text;
}

const char *statusKey(Status status)
{
    return rowOf(status).key;
}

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

WriteResult checkWrite(int reg, std::string_view valueText, bool force)
{
    WriteResult result;
    result.reg = reg;
    result.status = Status::Refused;
    // The parameter's index is its register less kFirstParameter; a word that cannot be encoded is
    // refused with the window's reason.
    const WordOrMessage word = encodeParameter(reg - kFirstParameter, valueText);
    if (!word.ok()) {
        result.refusal = word.refusal;
        return result;
    }
    const RegisterRow &row = RegisterMap[reg];
    result.written = word.word;
    if (row.rule == ReadRule::WholeNumber) {
        // The window takes the whole part of "1.5"; a tool that means a mode does not guess.
        const auto value = numericValue(valueText);
        if (value && integerPart(*value) != *value) {
            result.notWhole = true;
            return result;
        }
    }
    // The bound is checked on the value the encoded word stands for, not on the typed text; force
    // skips only this check, not the whole-number check.
    if (!force && !hintLimits(row).allows(wordValue(row, word.word))) {
        result.outOfRange = true;
        return result;
    }
    // Done here means only that the checks passed; nothing has been sent.
    result.status = Status::Done;
    return result;
}

void writeParameter(Master &master, std::uint8_t station, int reg, std::string_view valueText,
                    bool force, std::function<void(const WriteResult &)> done)
{
    WriteResult result = checkWrite(reg, valueText, force);
    if (result.status == Status::Refused) {
        done(result);
        return;
    }
    // Failed is the default until the write's callback decides otherwise.
    result.status = Status::Failed;
    const RegisterRow &row = RegisterMap[reg];
    Master *engine = &master;
    // The rate is taken at submit time, before the unit can switch to a new baud rate.
    const qint32 before = master.line().baudRate();
    master.submit(Request::write(station, row.writeAddress, result.written),
                  [engine, station, before, result,
                   done = std::move(done)](const ExchangeResult &written) mutable {
                      result.exchange = written;
                      // Refused by the unit, or never on the line: nothing was written.
                      if (written.outcome == Outcome::Exception || !written.sent) {
                          result.status = Status::Failed;
                          return done(result);
                      }
                      if (written.outcome == Outcome::LineClosed) {
                          result.status = Status::Unconfirmed;
                          return done(result);
                      }
                      // The single entry 0 reads back at the line's present rate.
                      std::vector<qint32> rates{0};
                      // The controller answers at a new rate once its echo is out; one that
                      // kept its rate is found at the old one.
                      if (RegisterMap[result.reg].check == WriteCheck::BaudRate) {
                          rates = {qint32(result.written)};
                          // When the rate written equals the present one, the read-back is tried
                          // at that rate only.
                          if (qint32(result.written) != before)
                              rates.push_back(before);
                      }
                      // Whether or not an echo came, the register is read back; the echo only
                      // decides what a failed read-back or a differing value means.
                      readBackWrite(*engine, station, result, written.good(), std::move(rates),
                                    std::move(done));
                  });
}

void readAddress(Master &master, std::function<void(const AddressResult &)> done)
{
    Master *engine = &master;
    master.submit(Request::read(kAddressReadStation, 0, 1),
                  [engine, done = std::move(done)](const ExchangeResult &exchange) {
                      AddressResult result;
                      result.exchange = exchange;
                      // Garbled outcomes suggest several controllers answered together; timeouts
                      // and other failures leave several false.
                      if (!exchange.good()) {
                          // Bytes that make no reply: replies garbled together.
                          const Outcome o = exchange.outcome;
                          result.several = o == Outcome::CrcError || o == Outcome::Unsound ||
                                           o == Outcome::Incomplete ||
                                           o == Outcome::WrongLength ||
                                           o == Outcome::WrongFunction;
                          return done(result);
                      }
                      // The window's rule: the address is the station that answered.
                      result.station = static_cast<std::uint8_t>(exchange.reply[0]);
                      result.status = Status::Done;
                      // Allocated bare; it deletes itself once its check ends.
                      auto *quiet = new QuietWatch(*engine);
                      // Bytes after the reply in its own block are another controller's as well.
                      const bool more = exchange.extra > 0;
                      // If bytes follow on the line, or trailed the reply in its own block, the
                      // address cannot be trusted, and the read fails.
                      quiet->start([result, done, more](bool heard) mutable {
                          if (heard || more) {
                              result.several = true;
                              result.status = Status::Failed;
                          }
                          done(result);
                      });
                  });
}

namespace {

// One change of address, held by the callbacks of its exchanges (and freed with them).
struct AddressChange : std::enable_shared_from_this<AddressChange> {
    // Must be owned by a shared_ptr, as changeAddress creates it, because every step calls
    // shared_from_this; each callback's copy of self keeps it alive until the last callback ends.
    Master &master;
    Request request;
    AddressResult result;
    std::function<void(const AddressResult &)> done;

    AddressChange(Master &m, const Request &r, std::function<void(const AddressResult &)> d)
        : master(m), request(r), done(std::move(d))
    {
        // Preset to the requested address, so that a refused change reports the address asked for.
        result.station = r.value;
    }
    std::uint8_t newStation() const { return static_cast<std::uint8_t>(request.value); }

    void end(Status status, const ExchangeResult &exchange)
    {
        result.status = status;
        result.exchange = exchange;
        done(result);
    }

    // A unit at the new address already would answer along with the one changed.
    void start()
    {
        auto self = shared_from_this();
        master.submit(Request::read(newStation(), 0, 1), [self](const ExchangeResult &there) {
            if (answered(there)) {
                self->result.occupied = true;
                return self->end(Status::Refused, there);
            }
            if (there.outcome == Outcome::LineClosed)
                return self->end(Status::Failed, there);
            self->send(0);
        });
    }

    // Each write once: where the unit answers decides whether it goes again.
    void send(int attempt)
    {
        auto self = shared_from_this();
        master.submit(
            request,
            [self, attempt](const ExchangeResult &written) {
                if (written.outcome == Outcome::Exception || !written.sent)
                    return self->end(Status::Failed, written);
                self->look(attempt, written.good());
            },
            0);
    }

    // The new address first, then the old one.
    void look(int attempt, bool echoed)
    {
        auto self = shared_from_this();
        master.submit(Request::read(newStation(), 0, 1),
                      [self, attempt, echoed](const ExchangeResult &atNew) {
                          // Any answer at the new address means the change took effect, whether
                          // the echo came or not.
                          if (answered(atNew))
                              return self->end(Status::Done, atNew);
                          if (atNew.outcome == Outcome::LineClosed)
                              return self->end(Status::Unconfirmed, atNew);
                          self->master.submit(Request::read(self->request.station, 0, 1),
                                              [self, attempt, echoed](const ExchangeResult &atOld) {
                                                  // No answer at either address leaves the change
                                                  // unknown.
                                                  if (!answered(atOld))
                                                      return self->end(Status::Unconfirmed, atOld);
                                                  // Only a write without its echo is sent again, and
                                                  // only while retries remain; an echoed write that
                                                  // still answers at the old address counts as not
                                                  // written.
                                                  if (!echoed && attempt < self->master.retries())
                                                      return self->send(attempt + 1);
                                                  self->result.station = self->request.station;
                                                  self->end(Status::NotWritten, atOld);
                                              });
                      });
    }
};

} // namespace

void changeAddress(Master &master, std::string_view presentText, std::string_view newText,
                   std::function<void(const AddressResult &)> done)
{
    const FrameOrMessage change = buildAddressChange(presentText, newText);
    if (!change.ok()) {
        AddressResult result;
        result.status = Status::Refused;
        result.refusal = change.refusal;
        done(result);
        return;
    }
    // requestOf decodes the checked frame back into the Request that every step of the change
    // reuses.
    std::make_shared<AddressChange>(master, *requestOf(change.frame), std::move(done))->start();
}

} // namespace qm560
