/*
 * Checks the line statistics against hand-traced figures: the free functions percentile, histogram
 * and stationRanges on small series, and a LineStatistics fed TrafficEvent sequences through
 * record and lineEvent. The helpers in the anonymous namespace build the events: a request with
 * its station in the first byte, replies and no-replies with a verdict, and line events with a
 * down time. record takes times in microseconds, and its figures come back per station, per
 * station and rate, and as outages, including what clear keeps and what it forgets.
 */
#include <QTest>

#include "commission_ui/linestatistics.h"

using namespace qm560;

namespace {

// The station goes in the first byte, and the statistics key their figures by it: request(1) is
// counted under stations().at(1).
TrafficEvent request(std::uint8_t station)
{
    TrafficEvent e;
    e.kind = TrafficEvent::Kind::Request;
    e.bytes = {station, 0x03, 0x00, 0x00, 0x00, 0x0D, 0x00, 0x00};
    return e;
}

// The reply names no station. It settles whichever request is pending from the same source.
TrafficEvent reply(Verdict verdict)
{
    TrafficEvent e;
    e.kind = TrafficEvent::Kind::Reply;
    e.bytes = {0x01};
    e.verdict = {verdict};
    return e;
}

// downMs matters only for LineBack, where it is the length of the outage that ends.
TrafficEvent lineEvent(TrafficEvent::Kind kind, std::int64_t downMs = 0)
{
    TrafficEvent e;
    e.kind = kind;
    e.downMs = downMs;
    return e;
}

// A no-reply event settles the pending request just as a reply does, counted under noReply.
TrafficEvent noReply()
{
    TrafficEvent e;
    e.kind = TrafficEvent::Kind::NoReply;
    e.verdict = {Verdict::NoReply};
    return e;
}

} // namespace

class tst_LineStatistics : public QObject {
    Q_OBJECT
private slots:
    // percentile interpolates linearly at rank p/100*(n-1) in the sorted series. For the twenty
    // values 1..20 at p95 the rank is 0.95*19 = 18.05, so the result is 19 + 0.05*(20-19) = 19.05.
    void percentileOfAKnownSeries_data()
    {
        QTest::addColumn<QList<double>>("series");
        QTest::addColumn<double>("p");
        QTest::addColumn<double>("expected");
        const QList<double> twenty{7,  3, 20, 1, 15, 9, 12, 2,  18, 5,
                                   11, 4, 19, 6, 14, 8, 17, 10, 16, 13};
        QTest::newRow("1..20 shuffled, min") << twenty << 0.0 << 1.0;
        QTest::newRow("1..20 shuffled, median between 10 and 11") << twenty << 50.0 << 10.5;
        QTest::newRow("1..20 shuffled, p95 at rank 18.05") << twenty << 95.0 << 19.05;
        QTest::newRow("1..20 shuffled, max") << twenty << 100.0 << 20.0;
        QTest::newRow("one value is every percentile") << QList<double>{42} << 95.0 << 42.0;
        QTest::newRow("two values, median their mean") << QList<double>{20, 10} << 50.0 << 15.0;
        // With two values the rank is 0.95*1 = 0.95, between 10 and 20: 10 + 0.95*10 = 19.5. The
        // input order does not matter because the series is sorted first.
        QTest::newRow("two values, p95") << QList<double>{10, 20} << 95.0 << 19.5;
        QTest::newRow("odd count, median the middle") << QList<double>{3, 1, 2} << 50.0 << 2.0;
    }
    void percentileOfAKnownSeries()
    {
        QFETCH(QList<double>, series);
        QFETCH(double, p);
        QFETCH(double, expected);
        // QList is copied into a std::vector because percentile takes one; the list is passed by
        // value, so the test's data is not sorted in place.
        const auto value = percentile(std::vector<double>(series.begin(), series.end()), p);
        QVERIFY(value.has_value());
        // Compared within 1e-9 rather than exactly, since interpolation such as 18.05 is not exact
        // in binary floating point.
        QVERIFY2(qAbs(*value - expected) < 1e-9, qPrintable(QString::number(*value)));
    }

    void anEmptySeriesHasNoPercentile() { QVERIFY(!percentile({}, 50).has_value()); }

    void histogramBinsFromLeastToGreatest()
    {
        // Width is (max-min)/bins = (10-0)/5 = 2, so the bins are [0,2), [2,4), [4,6), [6,8) and
        // [8,10], and 8, 9 and 10 give the last bin its 3.
        const Histogram h = histogram({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 5);
        QCOMPARE(h.from, 0.0);
        QCOMPARE(h.width, 2.0);
        // The greatest value in the last bin.
        QCOMPARE(h.counts, (std::vector<int>{2, 2, 2, 2, 3}));
        // When every value is equal the span is zero, and all the values land in the first bin
        // rather than being divided by a zero width.
        const Histogram same = histogram({4, 4, 4}, 5);
        QCOMPARE(same.counts, (std::vector<int>{3, 0, 0, 0, 0}));
    }

    // Each source keeps its own pending request: a reply or no-reply settles only the request from
    // its own source, and anything more from that source before the next request is ignored.
    void everyRequestEndsInOneVerdictOfItsStation()
    {
        LineStatistics s;
        using S = LineStatistics::Source;
        s.record(S::Window, 0, request(1));
        s.record(S::Window, 12'000, reply(Verdict::Good));
        s.record(S::Window, 13'000, reply(Verdict::Good)); // noise after the verdict
        s.record(S::Engine, 20'000, request(5));
        s.record(S::Engine, 30'000, reply(Verdict::CrcError));
        s.record(S::Engine, 40'000, request(5));
        s.record(S::Engine, 50'000, reply(Verdict::Exception));
        // Two senders at once: each request keeps its own.
        s.record(S::Window, 100'000, request(1));
        // The Engine's request to 17 and the Window's request to 1 are pending at once. The
        // Engine's no-reply at 300'000 settles only station 17, although the Window's reply
        // arrives later with an earlier time.
        s.record(S::Engine, 101'000, request(17));
        s.record(S::Engine, 300'000, noReply());
        s.record(S::Window, 130'500, reply(Verdict::Good));
        s.record(S::Engine, 400'000, request(17));
        s.record(S::Engine, 410'000, reply(Verdict::Incomplete));
        // A request with no verdict yet still counts in requests, which is why station 1 shows 3
        // requests but only 2 verdicts.
        s.record(S::Window, 500'000, request(1)); // still waiting

        const auto &st = s.stations();
        QCOMPARE(int(st.size()), 3);
        const StationStatistics &one = st.at(1);
        QCOMPARE(one.requests, 3L);
        QCOMPARE(one.good, 2L);
        // Only good replies give a response time, measured from the request in microseconds and
        // kept in milliseconds: 12'000 - 0 = 12.0 and 130'500 - 100'000 = 30.5.
        QCOMPARE(one.responseMs, (std::vector<double>{12.0, 30.5}));
        const StationStatistics &five = st.at(5);
        QCOMPARE(five.requests, 2L);
        QCOMPARE(five.crcErrors, 1L);
        QCOMPARE(five.exceptions, 1L);
        // CRC errors and exceptions are counted but add no response time.
        QVERIFY(five.responseMs.empty());
        const StationStatistics &seventeen = st.at(17);
        QCOMPARE(seventeen.requests, 2L);
        QCOMPARE(seventeen.noReply, 1L);
        // An incomplete reply has no counter of its own and is counted under other.
        QCOMPARE(seventeen.other, 1L);

        s.clear();
        QVERIFY(s.stations().empty());
        // clear forgets pending requests as well as the figures, so a reply that arrives
        // afterwards has nothing to settle and records nothing.
        s.record(S::Window, 0, reply(Verdict::Good)); // the request before 清零 is forgotten
        QVERIFY(s.stations().empty());
    }

    void keptByRateWithSilentStationsApart()
    {
        using S = LineStatistics::Source;
        LineStatistics s;
        // The rate set for a source becomes part of the key for later records from that source. A
        // source with no rate set is keyed with 0, as the Engine's stations are below.
        s.setBaudRate(S::Window, 9600);
        s.record(S::Window, 0, request(1));
        s.record(S::Window, 10'000, reply(Verdict::Good));
        s.record(S::Window, 20'000, request(1));
        s.record(S::Window, 30'000, reply(Verdict::CrcError));
        s.record(S::Window, 40'000, request(1));
        s.record(S::Window, 50'000, reply(Verdict::Good));
        s.record(S::Window, 60'000, request(1));
        s.record(S::Window, 70'000, reply(Verdict::Good));
        // The rate changes (a reopen): the figures at 9600 stay, 19200 has its own.
        s.setBaudRate(S::Window, 19200);
        s.record(S::Window, 100'000, request(1));
        s.record(S::Window, 105'000, reply(Verdict::Good));
        // Four stations that only ever time out: each one gets its own entry, under rate 0.
        for (const std::uint8_t silent : {2, 3, 4, 9}) {
            s.record(S::Engine, 200'000, request(silent));
            s.record(S::Engine, 300'000, noReply());
        }
        const auto &by = s.byRate();
        // Six entries: station 1 at 9600 and at 19200, and the four silent stations.
        QCOMPARE(int(by.size()), 6);
        const StationStatistics &slow = by.at({1, 9600});
        QCOMPARE(slow.requests, 4L);
        // The error percentage is the share of requests that did not end good: 1 CRC error in 4
        // requests gives 25.
        QCOMPARE(slow.errorPercent().value_or(-1), 25.0);
        QVERIFY(!slow.silent());
        const StationStatistics &fast = by.at({1, 19200});
        QCOMPARE(fast.requests, 1L);
        QCOMPARE(fast.responseMs, (std::vector<double>{5.0}));
        QCOMPARE(fast.errorPercent().value_or(-1), 0.0);
        QVERIFY(by.at({2, 0}).silent());
        // A station whose only verdict is a no-reply is silent, and its error percentage is 100.
        QCOMPARE(by.at({9, 0}).errorPercent().value_or(-1), 100.0);
        // stations() adds up every rate: 4 requests at 9600 and 1 at 19200 give 5.
        QCOMPARE(s.stations().at(1).requests, 5L);
        // The numbers are sorted, and each run of consecutive numbers becomes first-last: 2, 3 and
        // 4 give 2-4. A lone number stays as it is, and an empty set gives an empty string.
        QCOMPARE(stationRanges({9, 2, 4, 3, 12, 13, 20}), std::string("2-4,9,12-13,20"));
        QCOMPARE(stationRanges({}), std::string());
    }

    // Every time the device was away, from when and how long; clearing keeps one still going.
    void outagesFromWhenAndHowLong()
    {
        using K = TrafficEvent::Kind;
        LineStatistics s;
        // lineEvent takes the wall time as UTC milliseconds and an offset in seconds, and ignores
        // any kind that is not a line event.
        s.lineEvent({1'000'000, 3600}, request(1)); // not an event of the line
        s.lineEvent({1'000'000, 3600}, lineEvent(K::LineLost));
        QCOMPARE(int(s.outages().size()), 1);
        // A loss opens an outage whose length stays empty until the matching LineBack arrives.
        QVERIFY(!s.outages()[0].downMs);
        s.lineEvent({1'007'250, 3600}, lineEvent(K::LineBack, 7'250));
        // Back without its loss seen (the statistics began meanwhile): from its length.
        s.lineEvent({2'000'000, 3600}, lineEvent(K::LineBack, 1'500));
        s.lineEvent({3'000'000, 3600}, lineEvent(K::LineLost));
        const std::vector<Outage> &o = s.outages();
        QCOMPARE(int(o.size()), 3);
        QCOMPARE(o[0].from.utcMs, 1'000'000);
        QCOMPARE(o[0].from.offsetSeconds, 3600);
        QCOMPARE(o[0].downMs.value_or(-1), 7'250);
        // With no open outage, the start is worked back from the length: 2'000'000 - 1'500 =
        // 1'998'500.
        QCOMPARE(o[1].from.utcMs, 1'998'500);
        QCOMPARE(o[1].downMs.value_or(-1), 1'500);
        QCOMPARE(o[2].from.utcMs, 3'000'000);
        QVERIFY(!o[2].downMs);
        s.clear();
        // clear drops the outages that have ended but keeps the one still open, so the later
        // LineBack can still close it with its 4'000.
        QCOMPARE(int(s.outages().size()), 1);
        QCOMPARE(s.outages()[0].from.utcMs, 3'000'000);
        s.lineEvent({3'004'000, 3600}, lineEvent(K::LineBack, 4'000));
        QCOMPARE(s.outages()[0].downMs.value_or(-1), 4'000);
    }
};

// There is no QApplication, since LineStatistics and the free functions need neither widgets nor
// an event loop.
QTEST_APPLESS_MAIN(tst_LineStatistics)
#include "tst_linestatistics.moc"
