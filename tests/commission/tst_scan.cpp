// The bus scan on the simulator's controllers in process, behind a fake line.
// The CRCs of the frames below were computed with pymodbus 3.0's computeCRC.

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include "bytes.h"
#include "commission/scan.h"
#include "faketransport.h"
#include "sim/controller.h"

using namespace qm560;

namespace {

QByteArray toBytes(const sim::Bytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// Controllers on one fake line. Each answers what is addressed to it (station 250 too, one
// after the other), at the rate it listens at; a corrupt one sends its replies with the last
// CRC byte flipped.
struct Bus {
    struct Unit {
        sim::Controller controller;
        qint32 listensAt = 0; // 0: any rate
        int corrupt = 0;      // replies sent with a bad CRC, first; -1: all of them
        int afterMs = 0;      // 0: in turn after the others, 2 ms after the request
    };

    explicit Bus(qint32 rate = 38400)
        : line([this](const QByteArray &written) {
              QList<FakeTransport::Piece> pieces;
              rates << line.baudRate();
              int after = 2;
              for (Unit &unit : units) {
                  if (unit.listensAt && unit.listensAt != line.baudRate())
                      continue;
                  const auto reply = unit.controller.handle(asSpan(written));
                  if (!reply)
                      continue;
                  QByteArray bytes = toBytes(*reply);
                  if (unit.corrupt != 0) {
                      bytes[bytes.size() - 1] = char(bytes.back() ^ 0x5A);
                      unit.corrupt -= unit.corrupt > 0 ? 1 : 0;
                  }
                  pieces.push_back({unit.afterMs ? unit.afterMs : after, bytes});
                  after += 6;
              }
              // A gateway answers for a station nobody answered.
              if (pieces.isEmpty() && gatewayCode)
                  pieces.push_back({2, withCrc(QByteArray(1, written[0])
                                                   .append(char(0x83))
                                                   .append(char(gatewayCode)))});
              return pieces;
          })
    {
        line.open({rate});
    }

    void add(std::uint8_t address, qint32 listensAt = 0, int corrupt = 0, int afterMs = 0)
    {
        sim::ControllerSettings settings;
        settings.address = address;
        units.push_back({sim::Controller(settings), listensAt, corrupt, afterMs});
    }

    ScanResult scan(ScanSettings settings, Scanner *scanner = nullptr)
    {
        std::unique_ptr<Scanner> own;
        if (!scanner) {
            own = std::make_unique<Scanner>(master, line);
            scanner = own.get();
        }
        QSignalSpy finished(scanner, &Scanner::finished);
        scanner->start(settings);
        if (!finished.wait(60000))
            qFatal("the scan did not finish");
        return finished.takeFirst().at(0).value<ScanResult>();
    }

    // How many requests went to the station.
    int requestsTo(quint8 station) const
    {
        int n = 0;
        for (const QByteArray &w : line.written)
            n += quint8(w[0]) == station ? 1 : 0;
        return n;
    }

    std::vector<Unit> units;
    int gatewayCode = 0; // an exception for the requests no unit answers
    QList<qint32> rates; // the line's rate at each request
    FakeTransport line;
    Master master{line};
};

const StationResult *stationOf(const ScanResult &r, int station, qint32 rate)
{
    for (const StationResult &s : r.stations) {
        if (s.station == station && s.baudRate == rate)
            return &s;
    }
    return nullptr;
}

// A fast scan for the tests: a short allowance; the fake line answers within 2 ms.
ScanSettings quick(int from, int to)
{
    ScanSettings s;
    s.from = from;
    s.to = to;
    s.turnaroundMs = 15;
    return s;
}

} // namespace

Q_DECLARE_METATYPE(qm560::StationVerdict)
Q_DECLARE_METATYPE(qm560::AllowanceSource)

class TestScan : public QObject {
    Q_OBJECT

    Bus m_bus;
    ScanResult m_full;

private slots:
    void initTestCase()
    {
        // Three controllers, one at a high address, one whose replies fail their CRC.
        m_bus.add(1);
        m_bus.add(9, 0, -1);
        m_bus.add(12, 0, 3); // its reply to 250 among them
        m_bus.add(240);
        m_full = m_bus.scan(quick(1, 249));
    }

    void verdicts_data()
    {
        QTest::addColumn<int>("station");
        QTest::addColumn<StationVerdict>("verdict");
        QTest::addColumn<int>("requests");
        QTest::newRow("1 answers") << 1 << StationVerdict::Found << 1;
        QTest::newRow("2 is silent") << 2 << StationVerdict::Silent << 1;
        QTest::newRow("9 fails its CRC three times") << 9 << StationVerdict::SomethingThere << 3;
        QTest::newRow("12 answers soundly at the third") << 12 << StationVerdict::Found << 3;
        QTest::newRow("100 is silent") << 100 << StationVerdict::Silent << 1;
        QTest::newRow("240 answers") << 240 << StationVerdict::Found << 1;
        QTest::newRow("249 is silent") << 249 << StationVerdict::Silent << 1;
    }

    void verdicts()
    {
        QFETCH(int, station);
        QFETCH(StationVerdict, verdict);
        QFETCH(int, requests);
        const StationResult *s = stationOf(m_full, station, 38400);
        QVERIFY(s);
        QCOMPARE(s->verdict, verdict);
        QCOMPARE(m_bus.requestsTo(quint8(station)), requests);
    }

    void everyStationOnceInOrder()
    {
        QCOMPARE(m_full.stations.size(), std::size_t(249));
        for (int k = 0; k < 249; ++k)
            QCOMPARE(m_full.stations[std::size_t(k)].station, k + 1);
        QCOMPARE(m_full.found(), 3);
        QVERIFY(!m_full.stopped);
        // The address read first, then station 1's read of the 13, with their CRCs.
        QCOMPARE(m_bus.line.written.value(0), hexBytes("FA 03 00 00 00 01 91 81"));
        QCOMPARE(m_bus.line.written.value(1), hexBytes("01 03 00 00 00 0D 84 0F"));
        QCOMPARE(m_bus.line.written.size(), 1 + 249 + 2 + 2); // stations 9 and 12 thrice
    }

    void foundStationsCarryTheirRegisters()
    {
        const StationResult *s = stationOf(m_full, 240, 38400);
        QVERIFY(s);
        const std::array<std::uint16_t, kRegisterCount> expected{
            2345, 5500, 0, 3000, 1000, 100, 0, 8000, 4000, 200, 0, 1, 9600};
        QCOMPARE(s->words, expected);
        QVERIFY(s->responseMicros > 0);
        QCOMPARE(stationOf(m_full, 9, 38400)->exchange.outcome, Outcome::CrcError);
    }

    void addressReadAnsweredByEveryController()
    {
        QCOMPARE(m_full.probes.size(), std::size_t(1));
        const AddressProbe &p = m_full.probes[0];
        QCOMPARE(p.baudRate, 38400);
        QCOMPARE(p.station, std::optional<int>(1)); // the first reply, from station 1
        QVERIFY(p.collided);                        // and more bytes after it
    }

    void oneControllerIsNamedByTheAddressRead()
    {
        Bus bus;
        bus.add(7);
        const ScanResult r = bus.scan(quick(1, 8));
        QCOMPARE(r.probes.at(0).station, std::optional<int>(7));
        QVERIFY(!r.probes.at(0).collided);
        QCOMPARE(r.found(), 1);
    }

    void firstStopsAtTheStationTheAddressReadNamed()
    {
        Bus bus;
        bus.add(5);
        ScanSettings s = quick(1, 249);
        s.first = true;
        const ScanResult r = bus.scan(s);
        QCOMPARE(bus.line.written, (QList<QByteArray>{hexBytes("FA 03 00 00 00 01 91 81"),
                                                      hexBytes("05 03 00 00 00 0D 85 8B")}));
        QCOMPARE(r.found(), 1);
        QCOMPARE(stationOf(r, 1, 38400)->verdict, StationVerdict::Skipped);
        QCOMPARE(stationOf(r, 249, 38400)->verdict, StationVerdict::Skipped);
        QCOMPARE(r.stations.size(), std::size_t(249));
    }

    void firstWithCollidingRepliesGoesInOrder()
    {
        Bus bus;
        bus.add(3, 0, false);
        bus.add(2);
        // Station 250 is answered by 3 and then 2; the first found in order is 2.
        ScanSettings s = quick(1, 10);
        s.first = true;
        const ScanResult r = bus.scan(s);
        QCOMPARE(r.found(), 1);
        QCOMPARE(stationOf(r, 2, 38400)->verdict, StationVerdict::Found);
        QCOMPARE(stationOf(r, 3, 38400)->verdict, StationVerdict::Skipped);
    }

    void sweepFindsAControllerAtAnotherRate()
    {
        Bus bus(9600);
        bus.add(2, 19200);
        ScanSettings s = quick(1, 3);
        s.baudRates = Scanner::allRates();
        const ScanResult r = bus.scan(s);
        QCOMPARE(stationOf(r, 2, 9600)->verdict, StationVerdict::Silent);
        QCOMPARE(stationOf(r, 2, 19200)->verdict, StationVerdict::Found);
        QCOMPARE(r.found(), 1);
        // The rates in their order, the most common first; the line back at its own.
        QList<qint32> order;
        for (const qint32 rate : bus.rates) {
            if (!order.contains(rate))
                order << rate;
        }
        QCOMPARE(order, (QList<qint32>{9600, 19200, 38400, 4800, 2400}));
        QCOMPARE(r.probes.size(), std::size_t(5));
        QCOMPARE(r.probes[1].station, std::optional<int>(2));
        QCOMPARE(bus.line.baudRate(), 9600);
    }

    void stopEndsAfterTheRequestInFlight()
    {
        Bus bus;
        bus.add(1);
        Scanner scanner(bus.master, bus.line);
        connect(&scanner, &Scanner::stationDone, &scanner, [&scanner](const StationResult &s) {
            if (s.station == 3)
                scanner.stop();
        });
        const ScanResult r = bus.scan(quick(1, 249), &scanner);
        QVERIFY(r.stopped);
        QCOMPARE(bus.line.written.size(), 1 + 3); // nothing after station 3
        QCOMPARE(stationOf(r, 1, 38400)->verdict, StationVerdict::Found);
        QCOMPARE(stationOf(r, 3, 38400)->verdict, StationVerdict::Silent);
        QCOMPARE(stationOf(r, 4, 38400)->verdict, StationVerdict::Skipped);
        QCOMPARE(r.stations.size(), std::size_t(249));
        QVERIFY(!scanner.running());
    }

    void progressBeforeEachRequest()
    {
        Bus bus;
        bus.add(2);
        Scanner scanner(bus.master, bus.line);
        QSignalSpy progress(&scanner, &Scanner::progress);
        bus.scan(quick(1, 4), &scanner);
        QCOMPARE(progress.size(), 5);
        QCOMPARE(progress.at(0).at(1).toInt(), 250);
        QCOMPARE(progress.at(4).at(1).toInt(), 4);
        QCOMPARE(progress.at(4).at(2).toInt(), 1); // station 2 found by then
        QVERIFY(progress.at(4).at(3).toLongLong() >= 0);
    }

    void theExchangeIsLeftAsItWas()
    {
        Bus bus;
        bus.master.setTurnaroundMs(120);
        bus.master.setRetries(3);
        bus.scan(quick(1, 2));
        QCOMPARE(bus.master.turnaroundMs(), 120);
        QCOMPARE(bus.master.retries(), 3);
    }

    void gatewayExceptions_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<StationVerdict>("verdict");
        QTest::newRow("0x0A path unavailable") << 0x0A << StationVerdict::Silent;
        QTest::newRow("0x0B target failed to respond") << 0x0B << StationVerdict::Silent;
        QTest::newRow("0x02 illegal data address") << 0x02 << StationVerdict::SomethingThere;
    }

    // Behind a gateway that answers for the stations nobody answered, the unit is found alone;
    // the gateway's word that nobody answered is a silent station, asked once.
    void gatewayExceptions()
    {
        QFETCH(int, code);
        QFETCH(StationVerdict, verdict);
        Bus bus;
        bus.gatewayCode = code;
        bus.add(4);
        const ScanResult r = bus.scan(quick(1, 6));
        QCOMPARE(r.found(), 1);
        QCOMPARE(stationOf(r, 4, 38400)->verdict, StationVerdict::Found);
        for (const int station : {1, 2, 3, 5, 6}) {
            const StationResult *s = stationOf(r, station, 38400);
            QCOMPARE(s->verdict, verdict);
            QCOMPARE(s->exceptionCode, code);
            QCOMPARE(bus.requestsTo(quint8(station)), 1);
        }
    }

    // The gateway's exception at 250 is one answer, no collision, and nothing of the units.
    void exceptionAtTheAddressRead()
    {
        Bus bus;
        bus.gatewayCode = 0x0B;
        ScanSettings s = quick(1, 3);
        s.turnaroundMs = 0;
        const ScanResult r = bus.scan(s);
        QCOMPARE(r.probes.at(0).exceptionCode, 0x0B);
        QVERIFY(!r.probes.at(0).collided);
        QVERIFY(!r.probes.at(0).station);
        QCOMPARE(r.allowances.at(0).source, AllowanceSource::Default);
        QCOMPARE(r.allowances.at(0).ms, 35 + 1);
        QCOMPARE(r.found(), 0);
    }

    // Nothing at 250: the default allowance, 35 ms and 3.5 characters.
    void nothingHeardKeepsTheDefault()
    {
        Bus bus(9600);
        ScanSettings s = quick(1, 2);
        s.turnaroundMs = 0;
        const ScanResult r = bus.scan(s);
        QCOMPARE(r.allowances.at(0).source, AllowanceSource::Default);
        QCOMPARE(r.allowances.at(0).ms, 39);
        QCOMPARE(r.allowances.at(0).slowestStartMicros, qint64(-1));
    }

    // Units answering at once and one 40 ms after its request: the allowance learnt from the
    // quick ones is too short for it, and its reply comes while later stations are asked: it
    // is asked again at the default allowance and found.
    void aSlowUnitAmongQuickOnesIsFound()
    {
        Bus bus(9600);
        for (const std::uint8_t a : {1, 2, 3, 6, 9})
            bus.add(a);
        bus.add(4, 0, 0, 40);
        ScanSettings s = quick(1, 10);
        s.turnaroundMs = 0;
        const ScanResult r = bus.scan(s);
        QCOMPARE(r.found(), 6);
        for (const int station : {1, 2, 3, 4, 6, 9})
            QCOMPARE(stationOf(r, station, 9600)->verdict, StationVerdict::Found);
        const RateAllowance &a = r.allowances.at(0);
        QCOMPARE(a.source, AllowanceSource::Learnt);
        QVERIFY2(a.ms >= Scanner::kFloorMs && a.ms <= 39, qPrintable(QString::number(a.ms)));
        QVERIFY(a.askedAgain >= 2);
        QVERIFY(stationOf(r, 4, 9600)->askedAgain);
        QVERIFY(bus.requestsTo(4) >= 2);
    }

    // Units side by side at a learnt allowance: the reply of one is no stray byte for the
    // station after it, and nothing is asked twice. At 2400 the request takes 33 ms on the
    // wire and the units answer 2 ms after it is written: some 40 ms to spare on a loaded
    // machine.
    void unitsSideBySideAreAskedOnce()
    {
        Bus bus(2400);
        for (const std::uint8_t a : {1, 2, 3, 4, 6})
            bus.add(a);
        ScanSettings s = quick(1, 8);
        s.turnaroundMs = 0;
        const ScanResult r = bus.scan(s);
        QCOMPARE(r.found(), 5);
        QCOMPARE(r.allowances.at(0).source, AllowanceSource::Learnt);
        QCOMPARE(r.allowances.at(0).askedAgain, 0);
        for (int station = 1; station <= 8; ++station) {
            QCOMPARE(bus.requestsTo(quint8(station)), 1);
            QVERIFY(!stationOf(r, station, 2400)->askedAgain);
        }
        QCOMPARE(stationOf(r, 5, 2400)->verdict, StationVerdict::Silent);
    }

    // A slow unit's reply that comes after it was given up and before the next station's
    // request went out (the event loop held up in between) is no answer of that station,
    // which is found all the same, and the slow unit is asked again and found.
    void aLateReplyBeforeAQuickUnitsRequestIsAskedAgain()
    {
        Bus bus(9600);
        for (const std::uint8_t a : {1, 2, 3, 5})
            bus.add(a);
        // 30 ms: well after the 13.3 ms its learnt allowance gives it, within the default.
        bus.add(4, 0, 0, 30);
        Scanner scanner(bus.master, bus.line);
        bool held = false;
        connect(&scanner, &Scanner::stationDone, this, [&held](const StationResult &st) {
            if (st.station != 4 || held)
                return;
            held = true;
            // Past the slow reply's time: its delivery waits for the event loop, and comes
            // before the next request's turn.
            QElapsedTimer hold;
            hold.start();
            while (hold.elapsed() < 80) {
            }
        });
        ScanSettings s = quick(1, 6);
        s.turnaroundMs = 0;
        const ScanResult r = bus.scan(s, &scanner);
        QVERIFY(held);
        QCOMPARE(r.found(), 5);
        for (const int station : {1, 2, 3, 4, 5})
            QCOMPARE(stationOf(r, station, 9600)->verdict, StationVerdict::Found);
        QVERIFY(stationOf(r, 4, 9600)->askedAgain);
        QVERIFY(!stationOf(r, 5, 9600)->askedAgain);
        QCOMPARE(bus.requestsTo(5), 1);
        QCOMPARE(bus.requestsTo(4), 2);
        QCOMPARE(stationOf(r, 6, 9600)->verdict, StationVerdict::Silent);
    }

    void learntAllowance_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("startUs");
        QTest::addColumn<int>("ms");
        // Twice the start and two characters of 10 bits, rounded up; 5 ms at least, and
        // never more than the default (35 ms and 3.5 characters).
        QTest::newRow("9600, 0 us: the floor") << 9600 << 0 << 5;
        QTest::newRow("9600, 1.5 ms") << 9600 << 1500 << 6;  // 3000 + 2084
        QTest::newRow("9600, 10 ms") << 9600 << 10000 << 23; // 20000 + 2084
        QTest::newRow("9600, 26.7 ms: the default") << 9600 << 26700 << 39;
        QTest::newRow("2400, 4 ms") << 2400 << 4000 << 17;    // 8000 + 8334
        QTest::newRow("38400, 2.2 ms") << 38400 << 2200 << 5; // 4400 + 521
        QTest::newRow("38400, 20 ms: the default") << 38400 << 20000 << 36;
    }

    void learntAllowance()
    {
        QFETCH(int, rate);
        QFETCH(int, startUs);
        QFETCH(int, ms);
        QCOMPARE(Scanner::learntAllowanceMs(startUs, rate), ms);
    }

    void allowance_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("ms");
        // 35 ms and 3.5 characters of 10 bits, rounded up.
        QTest::newRow("2400") << 2400 << 35 + 15;
        QTest::newRow("4800") << 4800 << 35 + 8;
        QTest::newRow("9600") << 9600 << 35 + 4;
        QTest::newRow("19200") << 19200 << 35 + 2;
        QTest::newRow("38400") << 38400 << 35 + 1;
    }

    void allowance()
    {
        QFETCH(int, rate);
        QFETCH(int, ms);
        QCOMPARE(Scanner::allowanceMs(Scanner::kDefaultTurnaroundMs, rate), ms);
    }
};

QTEST_GUILESS_MAIN(TestScan)
#include "tst_scan.moc"
