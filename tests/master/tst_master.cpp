// The exchange against the simulator's controller in process: a fake line hands every request
// to Controller::handle and delivers its reply as a test row says (late, in pieces, spoilt).

#include <QSignalSpy>
#include <QTest>

#include "bytes.h"
#include "faketransport.h"
#include "linesink.h"
#include "master/master.h"
#include "sim/controller.h"

using namespace qm560;

namespace {

QByteArray toBytes(const sim::Bytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// What the far end does to its replies, attempt by attempt (the last one for every later).
enum class Spoil { None, Drop, Corrupt, Split, Late, Trailing };

struct FarEndPlan {
    QList<Spoil> spoils{Spoil::None};
    int delayMs = 5;
    int splitPauseMs = 20;
};

struct Bench {
    explicit Bench(FarEndPlan plan = {})
        : plan(std::move(plan)), line([this](const QByteArray &written) { return answer(written); })
    {
        line.open({9600});
        master.setTrafficSink(&sink);
    }

    QList<FakeTransport::Piece> answer(const QByteArray &written)
    {
        const Spoil spoil = plan.spoils[std::min<qsizetype>(attempt++, plan.spoils.size() - 1)];
        const auto reply = controller.handle(asSpan(written));
        if (!reply || spoil == Spoil::Drop)
            return {};
        QByteArray bytes = toBytes(*reply);
        switch (spoil) {
        case Spoil::Corrupt:
            bytes[3] = char(bytes[3] ^ 0x01);
            return {{plan.delayMs, bytes}};
        case Spoil::Trailing: // three bytes more in the reply's block
            return {{plan.delayMs, bytes + hexBytes("AA BB CC")}};
        case Spoil::Split:
            return {{plan.delayMs, bytes.left(4)},
                    {plan.delayMs + plan.splitPauseMs, bytes.mid(4)}};
        default:
            return {{plan.delayMs, bytes}};
        }
    }

    // Submits the request and waits for its result.
    ExchangeResult run(const Request &request)
    {
        std::optional<ExchangeResult> result;
        master.submit(request, [&result](const ExchangeResult &r) { result = r; });
        if (!QTest::qWaitFor([&result] { return result.has_value(); }, 5000))
            qFatal("no result");
        return *result;
    }

    FarEndPlan plan;
    int attempt = 0;
    sim::Controller controller{sim::ControllerSettings{}};
    FakeTransport line;
    Master master{line};
    LineSink sink;
};

const QString kRead2 = QStringLiteral("发送 01 03 00 00 00 02 C4 0B");
const QString kGood2 = QStringLiteral("接收 01 03 04 09 29 15 7C 27 16  正常");

} // namespace

Q_DECLARE_METATYPE(qm560::Outcome)

class TestMaster : public QObject {
    Q_OBJECT

private slots:
    void aReadIsAnsweredAndDecoded()
    {
        Bench bench;
        const ExchangeResult result = bench.run(Request::read(1, 0, 2));
        QCOMPARE(result.outcome, Outcome::Good);
        QCOMPARE(result.attempts, 1);
        QCOMPARE(hexOf(asSpan(result.reply)), QByteArray("01 03 04 09 29 15 7C 27 16"));
        const auto words = result.words();
        QVERIFY(words);
        QCOMPARE((*words)[0], std::optional<std::uint16_t>(2345));
        QCOMPARE((*words)[1], std::optional<std::uint16_t>(5500));
        QCOMPARE(bench.sink.lines, (QStringList{kRead2, kGood2}));
        // The standard eight bytes, no ninth.
        QCOMPARE(bench.line.written, QList<QByteArray>{hexBytes("01 03 00 00 00 02 C4 0B")});
    }

    void retriesAndTheirTraffic_data()
    {
        QTest::addColumn<QList<int>>("spoils");
        QTest::addColumn<int>("retries");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QStringList>("lines");
        const QString noReply = QStringLiteral("无应答");
        const QString crc = QStringLiteral("接收 01 03 04 08 29 15 7C 27 16  CRC错误");
        const auto s = [](Spoil x) { return int(x); };
        QTest::newRow("dropped once, answered at the second")
            << QList<int>{s(Spoil::Drop), s(Spoil::None)} << 2 << Outcome::Good << 2
            << QStringList{kRead2, noReply, kRead2, kGood2};
        QTest::newRow("never answered: three tries")
            << QList<int>{s(Spoil::Drop)} << 2 << Outcome::NoReply << 3
            << QStringList{kRead2, noReply, kRead2, noReply, kRead2, noReply};
        QTest::newRow("never answered, no retries: one try")
            << QList<int>{s(Spoil::Drop)} << 0 << Outcome::NoReply << 1
            << QStringList{kRead2, noReply};
        QTest::newRow("corrupt, then sound")
            << QList<int>{s(Spoil::Corrupt), s(Spoil::None)} << 2 << Outcome::Good << 2
            << QStringList{kRead2, crc, kRead2, kGood2};
        QTest::newRow("always corrupt: the CRC error after three tries")
            << QList<int>{s(Spoil::Corrupt)} << 2 << Outcome::CrcError << 3
            << QStringList{kRead2, crc, kRead2, crc, kRead2, crc};
        QTest::newRow("split with a pause inside the allowance")
            << QList<int>{s(Spoil::Split)} << 2 << Outcome::Good << 1
            << QStringList{kRead2, kGood2};
    }
    void retriesAndTheirTraffic()
    {
        QFETCH(QList<int>, spoils);
        QFETCH(int, retries);
        QFETCH(Outcome, outcome);
        QFETCH(int, attempts);
        QFETCH(QStringList, lines);
        FarEndPlan plan;
        plan.spoils.clear();
        for (int s : spoils)
            plan.spoils << Spoil(s);
        Bench bench(plan);
        bench.master.setRetries(retries);
        const ExchangeResult result = bench.run(Request::read(1, 0, 2));
        QCOMPARE(result.outcome, outcome);
        QCOMPARE(result.attempts, attempts);
        QCOMPARE(bench.sink.lines, lines);
        QCOMPARE(bench.line.written.size(), attempts);
        // Nothing decoded from an unsound reply.
        QCOMPARE(result.words().has_value(), outcome == Outcome::Good);
    }

    // The allowance runs from the request's last byte (8 bytes at 9600: 8.3 ms on the wire);
    // a reply begun gets its own time on the wire and the allowance again.
    void theTurnaroundAllowance_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("splitPauseMs");
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("first byte 60 ms after: answered") << 60 << 0 << Outcome::Good;
        QTest::newRow("first byte 160 ms after: not answered") << 160 << 0 << Outcome::NoReply;
        QTest::newRow("begun, then its rest 60 ms later: whole") << 20 << 60 << Outcome::Good;
        QTest::newRow("begun, then its rest 180 ms later: incomplete")
            << 20 << 180 << Outcome::Incomplete;
    }
    void theTurnaroundAllowance()
    {
        QFETCH(int, delayMs);
        QFETCH(int, splitPauseMs);
        QFETCH(Outcome, outcome);
        FarEndPlan plan;
        plan.spoils = {splitPauseMs > 0 ? Spoil::Split : Spoil::None};
        plan.delayMs = delayMs;
        plan.splitPauseMs = splitPauseMs;
        Bench bench(plan);
        bench.master.setRetries(0);
        const ExchangeResult result = bench.run(Request::read(1, 0, 2));
        QCOMPARE(result.outcome, outcome);
    }

    void theAllowanceIsSettable()
    {
        FarEndPlan plan;
        plan.delayMs = 160;
        Bench bench(plan);
        bench.master.setRetries(0);
        bench.master.setTurnaroundMs(300);
        QCOMPARE(bench.run(Request::read(1, 0, 2)).outcome, Outcome::Good);
    }

    void anExceptionIsAnAnswerAndNotAskedAgain()
    {
        Bench bench;
        const ExchangeResult result = bench.run(Request::read(1, 20, 1));
        QCOMPARE(result.outcome, Outcome::Exception);
        QCOMPARE(result.detail, 2);
        QCOMPARE(result.attempts, 1);
        QVERIFY(!result.words());
        QCOMPARE(bench.sink.lines.last(), QStringLiteral("接收 01 83 02 C0 F1  异常码 2"));
    }

    void aWriteIsEchoed()
    {
        Bench bench;
        const ExchangeResult result = bench.run(Request::write(1, 0x0A03, 3100));
        QCOMPARE(result.outcome, Outcome::Good);
        QCOMPARE(bench.controller.word(3), std::uint16_t(3100));
        QVERIFY(!result.words());
    }

    // One request on the line at a time, in the order submitted, each after 3.5 characters
    // (3.65 ms at 9600) of silence since the last byte received.
    void queuedRequestsGoOneAfterTheOther()
    {
        Bench bench;
        QList<int> order;
        for (int r = 0; r < 3; ++r)
            bench.master.submit(Request::read(1, std::uint16_t(r), 1),
                                [&order, r](const ExchangeResult &result) {
                                    QVERIFY(result.good());
                                    order << r;
                                });
        QTRY_COMPARE(order, (QList<int>{0, 1, 2}));
        QCOMPARE(bench.line.written.size(), 3);
        QCOMPARE(bench.line.deliveredAtUs.size(), 3);
        for (int i = 1; i < 3; ++i) {
            QCOMPARE(quint8(bench.line.written[i][3]), quint8(i));
            QVERIFY2(bench.line.writtenAtUs[i] - bench.line.deliveredAtUs[i - 1] >= 3645,
                     "a request went out within 3.5 characters of the last reply");
        }
    }

    void aLostLineEndsTheRequest()
    {
        FarEndPlan plan;
        plan.spoils = {Spoil::Drop};
        Bench bench(plan);
        std::optional<ExchangeResult> result;
        bench.master.submit(Request::read(1, 0, 2),
                            [&result](const ExchangeResult &r) { result = r; });
        QTRY_COMPARE(bench.line.written.size(), 1);
        bench.line.lose();
        QTRY_VERIFY(result);
        QCOMPARE(result->outcome, Outcome::LineClosed);
        QCOMPARE(bench.run(Request::read(1, 0, 2)).outcome, Outcome::LineClosed);
    }

    // Bytes nobody asked for, come between two requests (a reply given up on, come late), are
    // told with the request after them, and counted by the exchange. The block that ends a
    // reply is no stray byte for a request submitted as that reply is told, and the bytes
    // after a reply in its block are the reply's extra, not stray.
    void bytesBeforeARequestAreToldWithIt()
    {
        FarEndPlan plan;
        plan.delayMs = 40;
        Bench bench(plan);
        bench.master.setRetries(0);
        bench.master.setTurnaroundMs(10);
        const ExchangeResult late = bench.run(Request::read(1, 0, 2));
        QCOMPARE(late.outcome, Outcome::NoReply);
        QCOMPARE(late.strayBefore, qsizetype(0));
        QTRY_COMPARE(bench.master.unaskedBytes(), qint64(9));

        bench.plan.delayMs = 5;
        bench.master.setTurnaroundMs(100);
        std::optional<ExchangeResult> second;
        std::optional<ExchangeResult> third;
        bench.master.submit(Request::read(1, 0, 2), [&](const ExchangeResult &r) {
            second = r;
            bench.plan.spoils = {Spoil::Trailing};
            bench.master.submit(Request::read(1, 0, 2),
                                [&third](const ExchangeResult &r3) { third = r3; });
        });
        QTRY_VERIFY(third);
        QCOMPARE(second->outcome, Outcome::Good);
        QCOMPARE(second->strayBefore, qsizetype(9));
        QCOMPARE(third->outcome, Outcome::Good);
        QCOMPARE(third->strayBefore, qsizetype(0));
        QCOMPARE(third->extra, qsizetype(3));
        QCOMPARE(bench.master.unaskedBytes(), qint64(9));
    }

    // Where the line noted when the reply's first bytes came, the reply's start is taken from
    // that, not from when the event loop got to them; a note from before the write is not
    // this reply's.
    void aNotedArrivalIsTheReplysStart_data()
    {
        QTest::addColumn<int>("notedMs"); // after the write
        QTest::addColumn<bool>("taken");
        QTest::newRow("noted 10 ms after the write") << 10 << true;
        QTest::newRow("a note from before the write") << -5 << false;
    }

    void aNotedArrivalIsTheReplysStart()
    {
        QFETCH(int, notedMs);
        QFETCH(bool, taken);
        FarEndPlan plan;
        plan.delayMs = 40; // as the event loop takes it
        Bench bench(plan);
        bench.line.onWrite = [&bench, notedMs] {
            bench.line.noted = Transport::ArrivalClock::now() + std::chrono::milliseconds(notedMs);
        };
        const ExchangeResult result = bench.run(Request::read(1, 0, 2));
        QCOMPARE(result.outcome, Outcome::Good);
        // Departed 8.33 ms after the write at 9600 (8 bytes); the first byte came whole
        // 1.04 ms before the note: 0.63 ms. Taken at 40 ms, the nine bytes less their
        // 9.38 ms: 22.3 ms at the soonest.
        if (taken)
            QVERIFY2(result.replyStartMicros >= 0 && result.replyStartMicros < 5000,
                     qPrintable(QString::number(result.replyStartMicros)));
        else
            QVERIFY2(result.replyStartMicros > 20000,
                     qPrintable(QString::number(result.replyStartMicros)));
    }

    // A caller may set its own state after submit: the result never comes from within it, not
    // even when the line is closed and the outcome is known at once. A request dropped before
    // its turn never goes out.
    void theResultComesFromTheEventLoop()
    {
        Bench bench;
        bench.line.close();
        bool called = false;
        bench.master.submit(Request::read(1, 0, 2), [&called](const ExchangeResult &r) {
            QCOMPARE(r.outcome, Outcome::LineClosed);
            called = true;
        });
        QVERIFY(!called);
        QTRY_VERIFY(called);

        Bench dropped;
        dropped.master.submit(Request::read(1, 0, 2),
                              [](const ExchangeResult &) { QFAIL("a dropped request's result"); });
        dropped.master.cancelAll();
        QTest::qWait(50);
        QVERIFY(dropped.line.written.isEmpty());
        QVERIFY(!dropped.master.busy());
        QCOMPARE(dropped.run(Request::read(1, 0, 2)).outcome, Outcome::Good);
    }
};

QTEST_GUILESS_MAIN(TestMaster)
#include "tst_master.moc"
