// The trend's model and its bounded store, fed as the monitor feeds them: events of the
// traffic judge, so that only good poll replies reach the curves and the limits.
#include <QTest>

#include <algorithm>

#include "bytes.h"
#include "monitor/trendstore.h"
#include "protocol/traffic.h"

using namespace qm560;

namespace {

QByteArray poll(int start, int count)
{
    const RequestFrame frame = makeFrame(1, kReadHoldingRegisters, static_cast<std::uint16_t>(start),
                                         static_cast<std::uint16_t>(count));
    return QByteArray(reinterpret_cast<const char *>(frame.data()), frame.size()) + '\0';
}

// The words of registers 0 to 12: the values, then the limits 30.00 / 10.00 ℃ hysteresis
// 1.00, 80.00 / 40.00 %RH hysteresis 2.00.
QList<quint16> words(quint16 temperature, quint16 upper = 3000, quint16 humidityUpper = 8000)
{
    return {temperature, 5500, 1, upper, 1000, 100, 0, humidityUpper, 4000, 200, 0, 1, 9600};
}

QByteArray flipped(QByteArray bytes, int at)
{
    bytes[at] = char(bytes[at] ^ 0x01);
    return bytes;
}

// One exchange: the poll (start, count) and the block that came back.
struct Exchange {
    int start;
    int count;
    QByteArray reply;
};

// Outages as (from, to) in ms.
using Gaps = QList<QPair<qint64, qint64>>;

} // namespace

Q_DECLARE_METATYPE(QList<Exchange>)

class TestTrendModel : public QObject {
    Q_OBJECT

private slots:
    void limitsFollowGoodRepliesOnly_data()
    {
        QTest::addColumn<QList<Exchange>>("exchanges");
        QTest::addColumn<int>("points");
        QTest::addColumn<double>("temperatureUpper"); // 0: none read
        QTest::addColumn<double>("humidityUpper");
        QTest::addColumn<double>("lastTemperature");
        const QByteArray first = readReply(1, words(2345));
        QTest::newRow("one good reply") << QList<Exchange>{{0, 13, first}} << 1 << 30.0 << 80.0
                                        << 23.45;
        QTest::newRow("a CRC error with other limits changes nothing")
            << QList<Exchange>{{0, 13, first}, {0, 13, flipped(readReply(1, words(2400, 3500)), 9)}}
            << 1 << 30.0 << 80.0 << 23.45;
        QTest::newRow("a reply from station 2 changes nothing")
            << QList<Exchange>{{0, 13, first}, {0, 13, readReply(2, words(2400, 3500, 9000))}}
            << 1 << 30.0 << 80.0 << 23.45;
        QTest::newRow("a short block changes nothing")
            << QList<Exchange>{{0, 13, first}, {0, 13, readReply(1, words(2400, 3500)).left(20)}}
            << 1 << 30.0 << 80.0 << 23.45;
        QTest::newRow("an exception changes nothing")
            << QList<Exchange>{{0, 13, first}, {0, 13, withCrc(hexBytes("01 83 02"))}} << 1
            << 30.0 << 80.0 << 23.45;
        QTest::newRow("a good reply with new limits moves them")
            << QList<Exchange>{{0, 13, first}, {0, 13, readReply(1, words(2400, 3500, 9000))}}
            << 2 << 35.0 << 90.0 << 24.0;
        QTest::newRow("start 3: the limits move, no point")
            << QList<Exchange>{{0, 13, first}, {3, 10, readReply(1, words(0, 3100, 8100).mid(3))}}
            << 1 << 31.0 << 81.0 << 23.45;
        QTest::newRow("start 1: humidity and on, no point and no temperature")
            << QList<Exchange>{{1, 12, readReply(1, words(2345).mid(1))}} << 0 << 30.0 << 80.0
            << 0.0;
        QTest::newRow("two registers: a point, no limits")
            << QList<Exchange>{{0, 2, readReply(1, {2345, 5500})}} << 1 << 0.0 << 0.0 << 23.45;
        QTest::newRow("temperature alone: no point") << QList<Exchange>{{0, 1, readReply(1, {2345})}}
                                                     << 0 << 0.0 << 0.0 << 0.0;
    }
    void limitsFollowGoodRepliesOnly()
    {
        QFETCH(QList<Exchange>, exchanges);
        QFETCH(int, points);
        QFETCH(double, temperatureUpper);
        QFETCH(double, humidityUpper);
        QFETCH(double, lastTemperature);
        TrafficJudge judge;
        TrendModel model;
        std::int64_t now = 1'000'000;
        for (const Exchange &e : exchanges) {
            judge.requestWritten(asSpan(poll(e.start, e.count)), RequestKind::Poll, 9600, now);
            model.add(now, judge.blockReceived(asSpan(e.reply)));
            now += 50;
        }
        QCOMPARE(model.store().pointCount(), std::size_t(points));
        QCOMPARE(model.limit(3).value_or(0), temperatureUpper);
        QCOMPARE(model.limit(7).value_or(0), humidityUpper);
        if (points > 0) {
            const auto last = model.store().at(model.store().lastMs(), 0);
            QVERIFY(last);
            QCOMPARE(double(last->temperatureMax), double(float(lastTemperature)));
        }
    }

    // The limits' history steps at the first good reply that held a new value (after a write
    // of 35.00); a reply with a CRC error that held 40.00 leaves no step; a level lasts to the
    // end of the window asked for, and the window's start cuts the level in force then.
    void limitHistoryStepsAtGoodRepliesOnly()
    {
        TrafficJudge judge;
        TrendModel model;
        const std::int64_t t0 = 1'000'000;
        const QList<QByteArray> replies{readReply(1, words(2345)), readReply(1, words(2345)),
                                        flipped(readReply(1, words(2345, 4000)), 9),
                                        readReply(1, words(2345, 3500)),
                                        readReply(1, words(2345, 3500))};
        for (int i = 0; i < replies.size(); ++i) {
            judge.requestWritten(asSpan(poll(0, 13)), RequestKind::Poll, 9600, t0 + i * 1000);
            model.add(t0 + i * 1000, judge.blockReceived(asSpan(replies[i])));
        }
        const auto levels = [&](std::int64_t from, std::int64_t to) {
            QList<QList<double>> out;
            for (const TrendLevel &l : model.levels(3, from, to))
                out << QList<double>{double(l.fromMs - t0), double(l.toMs - t0), l.value};
            return out;
        };
        QCOMPARE(levels(t0, t0 + 9000),
                 (QList<QList<double>>{{0, 3000, 30}, {3000, 9000, 35}}));
        QCOMPARE(levels(t0 + 1500, t0 + 2500), (QList<QList<double>>{{1500, 2500, 30}}));
        QCOMPARE(levels(t0 - 5000, t0 + 500), (QList<QList<double>>{{0, 500, 30}}));
        QCOMPARE(levels(t0 + 4000, t0 + 6000), (QList<QList<double>>{{4000, 6000, 35}}));
        QCOMPARE(levels(t0 - 5000, t0 - 1000), QList<QList<double>>{});
        QCOMPARE(model.history(3).size(), std::size_t(2));
        QCOMPARE(model.history(4).size(), std::size_t(1)); // the lower limit never changed
    }

    // A day of polling at 50 ms into a small store: its bound holds all along, and the
    // extremes survive the folding.
    void boundedStoreKeepsItsBound()
    {
        TrendStore::Config config;
        config.recentMs = 60'000;
        config.recentCap = 1000;
        config.bucketCap = 64;
        config.firstBucketMs = 1000;
        TrendStore store(config);
        std::size_t mostPoints = 0, mostBuckets = 0;
        const std::int64_t start = 1'700'000'000'000;
        const int readings = 1'728'000; // 24 h at 50 ms
        float lowest = 100, highest = -100;
        for (int i = 0; i < readings; ++i) {
            TrendPoint p;
            // Half an hour without polling in the middle.
            p.timeMs = start + std::int64_t{i} * 50 + (i >= readings / 2 ? 1'800'000 : 0);
            p.temperature = 20.0f + float(i % 1000) / 100.0f;
            if (i == 123'456)
                p.temperature = -40.0f; // a single spike, long folded by the end
            p.humidity = 50.0f;
            p.relays = std::int8_t((i / 5000) % 4);
            lowest = std::min(lowest, p.temperature);
            highest = std::max(highest, p.temperature);
            store.add(p);
            mostPoints = std::max(mostPoints, store.pointCount());
            mostBuckets = std::max(mostBuckets, store.bucketCount());
        }
        QVERIFY2(mostPoints <= config.recentCap, qPrintable(QString::number(mostPoints)));
        QVERIFY2(mostBuckets <= config.bucketCap, qPrintable(QString::number(mostBuckets)));
        QVERIFY(store.bucketCount() > 0);
        QCOMPARE(store.firstMs(), start);

        const int columns = 800;
        const auto all = store.curve(TrendValue::Temperature, store.firstMs(), store.lastMs(), columns);
        QVERIFY2(all.size() <= std::size_t(2 * columns), qPrintable(QString::number(all.size())));
        const auto [lo, hi] = std::minmax_element(all.begin(), all.end(), [](auto &a, auto &b) {
            return a.y < b.y;
        });
        QCOMPARE(lo->y, double(lowest));
        QCOMPARE(hi->y, double(highest));
        QVERIFY(!store.relayTrace(0, store.firstMs(), store.lastMs(), columns, 0, 1).empty());
        // The spike is still found where it was, as a bucket's range.
        const auto spike = store.at(start + 123'456LL * 50, 0);
        QVERIFY(spike);
        QCOMPARE(spike->temperatureMin, -40.0f);
    }

    // Few points: each where it was; the inner points of a level run are left out.
    void curveOfFewPoints()
    {
        TrendStore store;
        const std::int64_t t0 = 1'000'000;
        const QList<float> values{20, 20, 20, 20, 21, 21, 22};
        for (int i = 0; i < values.size(); ++i)
            store.add({t0 + i * 1000, values[i], 50, std::int8_t(i >= 4 ? 1 : 0)});
        QList<QPointF> drawn;
        for (const TrendXY &p : store.curve(TrendValue::Temperature, t0, t0 + 6000, 600))
            drawn << QPointF(p.x - t0, p.y);
        QCOMPARE(drawn, (QList<QPointF>{{0, 20}, {3000, 20}, {4000, 21}, {5000, 21}, {6000, 22}}));
        // Relay 1 closes at the fifth point: a step there; relay 2 stays open.
        QList<QPointF> relay1;
        for (const TrendXY &p : store.relayTrace(0, t0, t0 + 6000, 600, 0, 1))
            relay1 << QPointF(p.x - t0, p.y);
        QCOMPARE(relay1, (QList<QPointF>{{0, 0}, {4000, 0}, {4000, 1}, {6000, 1}}));
        QList<QPointF> relay2;
        for (const TrendXY &p : store.relayTrace(1, t0, t0 + 6000, 600, 2, 3))
            relay2 << QPointF(p.x - t0, p.y);
        QCOMPARE(relay2, (QList<QPointF>{{0, 2}, {6000, 2}}));
    }
    // Polls once a second; for each, "G" a good reply, "x" one with a CRC error, "." none. An
    // outage is more than three periods between good replies: from the last good reply before
    // it to the first after it, or to the last poll while it lasts.
    void outagesAreGapsOfMoreThanThreePeriods_data()
    {
        QTest::addColumn<QString>("replies");
        QTest::addColumn<Gaps>("outages");
        QTest::newRow("every reply good") << "GGGGGG" << Gaps{};
        QTest::newRow("three periods: not yet") << "GG..GG" << Gaps{};
        QTest::newRow("four periods") << "GG...GG" << Gaps{{1000, 5000}};
        QTest::newRow("bad replies are no replies") << "GxxxxG" << Gaps{{0, 5000}};
        QTest::newRow("two outages") << "G...GG....G" << Gaps{{0, 4000}, {5000, 10000}};
        QTest::newRow("going on, to the last poll") << "GG....." << Gaps{{1000, 6000}};
    }
    void outagesAreGapsOfMoreThanThreePeriods()
    {
        QFETCH(QString, replies);
        QFETCH(Gaps, outages);
        TrafficJudge judge;
        TrendModel model;
        const QByteArray good = readReply(1, words(2345));
        for (int i = 0; i < replies.size(); ++i) {
            const std::int64_t now = i * 1000;
            for (const TrafficEvent &e :
                 judge.requestWritten(asSpan(poll(0, 13)), RequestKind::Poll, 9600, now))
                model.add(now, e);
            if (replies[i] == QLatin1Char('G'))
                model.add(now + 40, judge.blockReceived(asSpan(good)));
            else if (replies[i] == QLatin1Char('x'))
                model.add(now + 40, judge.blockReceived(asSpan(flipped(good, 5))));
        }
        Gaps found;
        for (const TrendOutage &o : model.outages(0, 60'000))
            found.append({o.fromMs - o.fromMs % 1000, o.toMs - o.toMs % 1000});
        QCOMPARE(found, outages);
        // The store keeps one point for each good reply, the outages or not.
        QCOMPARE(model.store().pointCount(), std::size_t(replies.count(QLatin1Char('G'))));
    }
};

QTEST_APPLESS_MAIN(TestTrendModel)
#include "tst_trendmodel.moc"
