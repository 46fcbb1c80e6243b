// The commissioning operations on the simulator's controller in process.
// The CRCs of the frames below were computed with pymodbus 3.0's computeCRC.

#include <QTest>

#include "bytes.h"
#include "commission/operations.h"
#include "faketransport.h"
#include "sim/controller.h"

using namespace qm560;

namespace {

// Copies the controller's reply bytes into a QByteArray of the same length, so the fake line can
// hand it back as a received piece.
QByteArray toBytes(const sim::Bytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// The controller behind a fake line; `keep` lets a test change what it stores of a write.
struct Bench {
    // The line's callback stands in for the wire: each frame the master writes goes to the
    // in-process controller, and its reply, if any, comes back as one piece. A frame the
    // controller does not answer returns no pieces, so the master sees silence.
    Bench()
        : line([this](const QByteArray &written) -> QList<FakeTransport::Piece> {
              QByteArray request = written;
              // Only a single-register write is altered: the first four bytes are kept, `keep`
              // rewrites the two data bytes and a new CRC is appended, so the controller stores a
              // different word than the one sent.
              if (keep && quint8(request[1]) == kWriteSingleRegister)
                  request = withCrc(request.left(4) + keep(request.mid(4, 2)));
              const auto reply = controller.handle(asSpan(request));
              if (!reply)
                  return {};
              QByteArray bytes = toBytes(*reply);
              // The echo is of the request as it came.
              if (quint8(written[1]) == kWriteSingleRegister &&
                  quint8(bytes[1]) == kWriteSingleRegister)
                  bytes = written;
              return {{2, bytes}};
          })
    {
        line.open({9600});
        master.setTurnaroundMs(50);
    }

    // Runs an asynchronous operation whose callback stores its result, then spins the event loop
    // for up to 5000 ms until that result arrives; a missing result aborts the whole test run.
    template <typename Result, typename Op> Result wait(Op op)
    {
        std::optional<Result> result;
        op([&result](const Result &r) { result = r; });
        if (!QTest::qWaitFor([&result] { return result.has_value(); }, 5000))
            qFatal("no result");
        return *result;
    }

    // Declaration order matters: the line's callback uses `controller` and `keep`, and `master` is
    // built on `line`, so each must be declared before the member that uses it.
    sim::Controller controller{sim::ControllerSettings{}};
    std::function<QByteArray(QByteArray)> keep;
    FakeTransport line;
    Master master{line};
};

} // namespace

Q_DECLARE_METATYPE(qm560::Status)

class TestCommission : public QObject {
    Q_OBJECT

private slots:
    void readsAllThirteen()
    {
        Bench bench;
        // A single read of all kRegisterCount words is expected: one frame written and no retries.
        const auto result =
            bench.wait<ReadResult>([&](auto done) { readRegisters(bench.master, 1, done); });
        QCOMPARE(result.status, Status::Done);
        const std::array<std::uint16_t, kRegisterCount> expected{
            2345, 5500, 0, 3000, 1000, 100, 0, 8000, 4000, 200, 0, 1, 9600};
        QCOMPARE(result.words, expected);
        // `hexBytes` turns the spaced hex text into raw bytes to compare against each frame the
        // line took.
        QCOMPARE(bench.line.written, QList<QByteArray>{hexBytes("01 03 00 00 00 0D 84 0F")});
    }

    void writes_data()
    {
        QTest::addColumn<int>("reg");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("force");
        QTest::addColumn<Status>("status");
        // Each value is parsed and checked against its register before anything is sent, so a
        // refused row leaves the line untouched. For `-1.5` the row name gives the stored word as
        // 65535 - 150 = 65385.
        QTest::addColumn<QByteArray>("written"); // empty: nothing goes out
        QTest::newRow("temperature_upper 31.5")
            << 3 << "31.5" << false << Status::Done << QByteArray("01 06 0A 03 0C 4E FF 26");
        QTest::newRow("temperature_correction -1.5 as 65535 - 150")
            << 6 << "-1.5" << false << Status::Done << QByteArray("01 06 0A 06 FF 69 EB CD");
        QTest::newRow("100.01 is past the hint's 100.00")
            << 3 << "100.01" << false << Status::Refused << QByteArray();
        QTest::newRow("100.01 with force")
            << 3 << "100.01" << true << Status::Done << QByteArray("01 06 0A 03 27 11 A1 EE");
        QTest::newRow("control mode 3 is no mode")
            << 11 << "3" << false << Status::Refused << QByteArray();
        QTest::newRow("the window's own check: humidity hysteresis 11, even with force")
            << 9 << "11" << true << Status::Refused << QByteArray();
        QTest::newRow("letters") << 3 << "abc" << true << Status::Refused << QByteArray();
    }
    void writes()
    {
        QFETCH(int, reg);
        QFETCH(QString, value);
        QFETCH(bool, force);
        QFETCH(Status, status);
        QFETCH(QByteArray, written);
        Bench bench;
        const auto result = bench.wait<WriteResult>([&](auto done) {
            writeParameter(bench.master, 1, reg, value.toStdString(), force, done);
        });
        QCOMPARE(result.status, status);
        if (written.isEmpty()) {
            QCOMPARE(bench.line.written.size(), 0);
            return;
        }
        // An accepted write is one write frame followed by one read-back frame.
        QCOMPARE(bench.line.written.size(), 2);
        QCOMPARE(hexOf(asSpan(bench.line.written[0])), written);
        // The read-back: one register at reg.
        QCOMPARE(quint8(bench.line.written[1][1]), quint8(0x03));
        // Byte 1 is the function code and byte 3 the low byte of the start address; the read-back
        // uses the register number itself, while the write frame carries a separate write address.
        QCOMPARE(quint8(bench.line.written[1][3]), quint8(reg));
        QCOMPARE(result.readBack, result.written);
        // The controller must really hold the word, not merely echo it.
        QCOMPARE(bench.controller.word(reg), result.written);
    }

    // The controller answers at a new rate once its echo is out: the read-back goes at it.
    void aNewBaudRateIsReadBackAtThatRate()
    {
        Bench bench;
        QList<qint32> rates;
        // `onWrite` records the line's rate at each frame the master sends: the write goes out at
        // 9600, and the read-back, sent after the echo, at 19200.
        bench.line.onWrite = [&bench, &rates] { rates << bench.line.baudRate(); };
        const auto result = bench.wait<WriteResult>(
            [&](auto done) { writeParameter(bench.master, 1, 12, "19200", false, done); });
        QCOMPARE(result.status, Status::Done);
        QCOMPARE(hexOf(asSpan(bench.line.written[0])), QByteArray("01 06 0A 0C 4B 00 7C E1"));
        QCOMPARE(rates, (QList<qint32>{9600, 19200}));
    }

    void aWordStoredOtherwiseIsAMismatch()
    {
        Bench bench;
        // Adds one to the low data byte, so 3150 for `31.5` is stored as 3151 while the echo still
        // shows 3150.
        bench.keep = [](QByteArray word) {
            word[1] = char(word[1] + 1);
            return word;
        };
        const auto result = bench.wait<WriteResult>(
            [&](auto done) { writeParameter(bench.master, 1, 3, "31.5", false, done); });
        QCOMPARE(result.status, Status::Mismatch);
        QCOMPARE(result.written, std::uint16_t(3150));
        QCOMPARE(result.readBack, std::uint16_t(3151));
    }

    void readsTheAddressAtStation250()
    {
        Bench bench;
        // The controller is replaced after the line exists; this works because the line's callback
        // reaches `controller` through `this` only when a frame is written.
        bench.controller = sim::Controller(sim::ControllerSettings{12});
        const auto result =
            bench.wait<AddressResult>([&](auto done) { readAddress(bench.master, done); });
        QCOMPARE(result.status, Status::Done);
        QCOMPARE(result.station, 12);
        QCOMPARE(bench.line.written, QList<QByteArray>{hexBytes("FA 03 00 00 00 01 91 81")});
    }

    void changesTheAddressAndVerifiesItAtTheNewOne()
    {
        Bench bench;
        const auto result = bench.wait<AddressResult>(
            [&](auto done) { changeAddress(bench.master, "1", "5", done); });
        QCOMPARE(result.status, Status::Done);
        QCOMPARE(result.station, 5);
        QCOMPARE(bench.controller.address(), std::uint8_t(5));
        // Nobody at 5 first (the read with its retries), then the write, then 5 again.
        QByteArrayList sent;
        for (const QByteArray &frame : bench.line.written)
            sent << hexOf(asSpan(frame));
        // The three unanswered reads at station 5 are one attempt plus the master's default
        // retries; a free address is confirmed first, then the write goes to the old station 1,
        // and the last read finds the unit at 5.
        QCOMPARE(sent, (QByteArrayList{"05 03 00 00 00 01 85 8E", "05 03 00 00 00 01 85 8E",
                                       "05 03 00 00 00 01 85 8E", "01 06 0B 00 00 05 4B ED",
                                       "05 03 00 00 00 01 85 8E"}));
    }

    void anAddressRefusedAsTheWindowRefusesIt()
    {
        Bench bench;
        const auto result = bench.wait<AddressResult>(
            [&](auto done) { changeAddress(bench.master, "1", "251", done); });
        QCOMPARE(result.status, Status::Refused);
        QCOMPARE(result.refusal, Refusal::NewAddressAbove250);
        // 251 is refused before anything is sent, so the line takes no frame.
        QCOMPARE(bench.line.written.size(), 0);
    }

    void aSilentStationFails()
    {
        Bench bench;
        // With no retries, one unanswered frame is enough to fail.
        bench.master.setRetries(0);
        const auto result =
            bench.wait<ReadResult>([&](auto done) { readRegisters(bench.master, 7, done); });
        QCOMPARE(result.status, Status::Failed);
        QCOMPARE(result.exchange.outcome, Outcome::NoReply);
    }
};

QTEST_GUILESS_MAIN(TestCommission)
#include "tst_commission.moc"
