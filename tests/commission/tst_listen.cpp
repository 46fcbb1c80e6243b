// The listen model on the framer's frames of literal byte streams (CRCs from a separate
// CRC-16/MODBUS routine in Python), its percentiles, and the line that refuses every write.

#include <QSignalSpy>
#include <QTest>

#include "bytes.h"
#include "commission/listen.h"
#include "faketransport.h"
#include "link/listenonlytransport.h"
#include "master/master.h"

using namespace qm560;

namespace {

const char *const kRead = "03 03 00 00 00 0D 85 ED";
const char *const kReply = "03 03 1A 09 29 15 7C 00 00 0B B8 03 E8 00 64 00 00 1F 40 0F A0 00 C8 "
                           "00 00 00 01 25 80 D0 85";
const char *const kWrite = "03 06 0A 03 0A F0 7D 14"; // temperature upper limit 28.00
const char *const kException = "03 83 02 61 31";

// Blocks at their times (us), then the silence that settles them; the exchanges heard.
std::vector<HeardExchange> heard(ListenModel &model,
                                 const std::vector<std::pair<std::int64_t, const char *>> &blocks)
{
    ListenFramer framer(9600);
    std::vector<HeardExchange> out;
    const auto take = [&](const std::vector<HeardFrame> &frames) {
        for (const HeardFrame &f : frames) {
            for (HeardExchange &e : model.take(f))
                out.push_back(std::move(e));
        }
    };
    for (const auto &[t, hex] : blocks) {
        const QByteArray bytes = hexBytes(hex);
        take(framer.feed(asSpan(bytes), t));
    }
    take(framer.idle(blocks.back().first + 2'000'000));
    for (HeardExchange &e : model.finish())
        out.push_back(std::move(e));
    return out;
}

} // namespace

class TestListen : public QObject {
    Q_OBJECT

private slots:
    void exchangesOfAConversation()
    {
        ListenModel model;
        // A read answered 10 ms after its last byte, a write echoed, a read unanswered, a read
        // answered with an exception.
        const std::int64_t replyAt = 100'000 + 10'000 + 31 * 1'041;
        const std::vector<HeardExchange> e = heard(model, {{100'000, kRead},
                                                           {replyAt, kReply},
                                                           {300'000, kWrite},
                                                           {320'000, kWrite},
                                                           {500'000, kRead},
                                                           {700'000, kRead},
                                                           {720'000, kException}});
        QCOMPARE(e.size(), std::size_t{4});

        QCOMPARE(e[0].verdict, HeardVerdict::Good);
        QCOMPARE(e[0].station, 3);
        QCOMPARE(e[0].function, 3);
        QVERIFY(e[0].responseMs);
        QCOMPARE(*e[0].responseMs, 10.0);
        QVERIFY(e[0].words);
        QCOMPARE((*e[0].words)[0], std::optional<std::uint16_t>(2345));
        QCOMPARE((*e[0].words)[3], std::optional<std::uint16_t>(3000));

        QCOMPARE(e[1].verdict, HeardVerdict::Good);
        QVERIFY(e[1].write);
        QCOMPARE(heardWriteName(*e[1].write), std::string("temperature_upper"));
        QCOMPARE(heardWriteValue(*e[1].write, e[1].write->word), std::string("28.00"));
        QCOMPARE(e[1].write->before, std::optional<std::uint16_t>(3000));

        QCOMPARE(e[2].verdict, HeardVerdict::NoReply);
        QCOMPARE(e[3].verdict, HeardVerdict::Exception);
        QCOMPARE(e[3].detail, 2);

        const StationTotals &t = model.stations().at(3);
        QCOMPARE(t.requests, 4L);
        QCOMPARE(t.good, 2L);
        QCOMPARE(t.noReply, 1L);
        QCOMPARE(t.exceptions, 1L);
        QCOMPARE(model.writes(), 1L);
        // Reads ended at 100, 500 and 700 ms: the gaps 400 and 200; the median at its nearest
        // rank (the first of two) is 200.
        QVERIFY(t.periodMs());
        QCOMPARE(*t.periodMs(), 200.0);
    }

    void percentilesAtTheirNearestRank()
    {
        std::vector<double> v;
        for (int i = 20; i >= 1; --i)
            v.push_back(i);
        const auto p = percentilesOf(v);
        QVERIFY(p);
        QCOMPARE(p->min, 1.0);
        QCOMPARE(p->median, 10.0);
        QCOMPARE(p->p95, 19.0);
        QCOMPARE(p->max, 20.0);
        QVERIFY(!percentilesOf({}));
    }

    void theListenOnlyLineRefusesEveryWrite()
    {
        FakeTransport fake([](const QByteArray &) { return QList<FakeTransport::Piece>{}; });
        ListenOnlyTransport line(fake);
        QVERIFY(line.open(LineSettings{9600}));
        QVERIFY(fake.isOpen());
        QSignalSpy refused(&line, &ListenOnlyTransport::writeRefused);
        QVERIFY(!line.write(hexBytes(kRead)));
        // An exchange on it cannot send either.
        Master master(line);
        bool done = false;
        master.submit(Request::read(3, 0, 13), [&done](const ExchangeResult &) { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 15000);
        QVERIFY(fake.written.isEmpty());
        QVERIFY(line.refusedWrites() >= 2);
        QCOMPARE(refused.first().first().toByteArray(), hexBytes(kRead));
        QCOMPARE(line.refusedBytes() >= 16, true);
    }
};

QTEST_GUILESS_MAIN(TestListen)
#include "tst_listen.moc"
