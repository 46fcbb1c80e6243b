// The monitor's view of the traffic: verdicts, the no-reply time, the CSV rows and the trend's
// sample, all from bytes.
#include <QTest>

#include "bytes.h"
#include "protocol/frame.h"
#include "protocol/requests.h"
#include "protocol/traffic.h"

using namespace qm560;

namespace {

// Works on a copy and flips only the lowest bit of one byte, enough to break the CRC check.
QByteArray flipped(QByteArray bytes, int at)
{
    bytes[at] = char(bytes[at] ^ 0x01);
    return bytes;
}

// The window's poll of n registers from start: the frame and a trailing 0x00.
QByteArray poll(int start = 0, int count = kRegisterCount, int station = 1)
{
    // Builds the frame through the same makeFrame path the requests use. The default arguments
    // give the 13-register poll of station 1.
    const RequestFrame frame = makeFrame(static_cast<std::uint8_t>(station), kReadHoldingRegisters,
                                         static_cast<std::uint16_t>(start),
                                         static_cast<std::uint16_t>(count));
    QByteArray bytes(reinterpret_cast<const char *>(frame.data()), frame.size());
    // The window sends one 00 byte after the frame, so the request bytes here are 9 long for a
    // poll.
    bytes.append('\0');
    return bytes;
}

// Copies a request frame into a QByteArray for the test columns.
QByteArray frameBytes(const RequestFrame &frame)
{
    return {reinterpret_cast<const char *>(frame.data()), static_cast<qsizetype>(frame.size())};
}

// Thirteen words as the simulator's controller holds them after power-up, at 23.45 ℃ and
// 55.00 %RH with both relays open.
const QList<quint16> kThirteen{2345, 5500, 0, 3000, 1000, 100, 0, 8000, 4000, 200, 0, 1, 9600};

// Keeps only the verdict text of each event that is not the request itself, so a test lists just
// the judgements.
QStringList texts(const std::vector<TrafficEvent> &events)
{
    QStringList list;
    for (const TrafficEvent &e : events)
        if (e.kind != TrafficEvent::Kind::Request)
            list << QString::fromStdString(verdictText(e.verdict));
    return list;
}

// Turns UTF-8 literals into QString for comparison with the verdict texts.
QString utf8(const char *s) { return QString::fromUtf8(s); }

} // namespace

class TestTraffic : public QObject {
    Q_OBJECT

private slots:
    // A request written at 0 ms, the block (if any) at 40 ms, then the clock runs to the
    // request's deadline: the verdicts in order.
    void verdicts_data()
    {
        // Kind is the RequestKind as int. When replied is false no block is passed, and the
        // verdict must come from timeUp.
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("reply"); // empty: nothing comes
        QTest::addColumn<bool>("replied");
        QTest::addColumn<QString>("verdict");
        // A read reply for 13 registers is 31 bytes: station, function and byte count, then 26
        // data bytes and 2 CRC bytes.
        const QByteArray good = readReply(1, kThirteen);
        const int pollKind = int(RequestKind::Poll);
        const int writeKind = int(RequestKind::AddressOrWrite);
        QTest::newRow("good reply") << poll() << pollKind << good << true << utf8("正常");
        // Byte 10 lies in the data and byte 30 is the last CRC byte; flipping either gives the CRC
        // verdict.
        QTest::newRow("a byte flipped in the data")
            << poll() << pollKind << flipped(good, 10) << true << utf8("CRC错误");
        QTest::newRow("a byte flipped in the CRC")
            << poll() << pollKind << flipped(good, 30) << true << utf8("CRC错误");
        // A five-byte exception reply (station, 83, code, CRC) gives the exception verdict with
        // its code.
        QTest::newRow("exception 2, illegal address")
            << poll(5, 13) << pollKind << withCrc(hexBytes("01 83 02")) << true
            << utf8("异常码 2");
        // The expected length comes from the request: 13 registers asked means 31 bytes.
        QTest::newRow("a short block: 20 of 31 bytes")
            << poll() << pollKind << good.left(20) << true << utf8("不完整 20/31");
        QTest::newRow("two bytes: the length from the request")
            << poll() << pollKind << good.left(2) << true << utf8("不完整 2/31");
        // Once the function byte has its high bit set the expected length becomes 5, so three
        // bytes read as 3 of 5.
        QTest::newRow("an exception cut short") << poll() << pollKind << hexBytes("01 83 02")
                                                << true << utf8("不完整 3/5");
        // An empty block still counts as a reply and is judged incomplete, 0 of 31, rather than as
        // no reply.
        QTest::newRow("an empty block") << poll() << pollKind << QByteArray() << true
                                        << utf8("不完整 0/31");
        // A well-formed reply from another station is judged by its station number.
        QTest::newRow("a reply from station 2 to a poll of station 1")
            << poll() << pollKind << readReply(2, kThirteen) << true << utf8("站号 2");
        QTest::newRow("an exception from another station")
            << poll() << pollKind << withCrc(hexBytes("07 83 02")) << true << utf8("站号 7");
        // The reply's station 12 differs from the request's FA, yet this address-read reply is
        // judged good.
        QTest::newRow("the address read answered from the controller's own address 12")
            << frameBytes(addressReadFrame()) << writeKind << readReply(12, {12}) << true
            << utf8("正常");
        // A write is judged good when the reply echoes the request frame byte for byte.
        QTest::newRow("a parameter write echoed")
            << frameBytes(makeFrame(1, kWriteSingleRegister, 0x0A03, 3000)) << writeKind
            << frameBytes(makeFrame(1, kWriteSingleRegister, 0x0A03, 3000)) << true
            << utf8("正常");
        // One stray byte after a complete reply does not change the verdict.
        QTest::newRow("a reply and one byte of noise after it")
            << poll() << pollKind << good + hexBytes("FF") << true << utf8("正常");
        // No block at all: the only verdict is the one timeUp gives after the deadline.
        QTest::newRow("a request with no reply")
            << poll() << pollKind << QByteArray() << false << utf8("无应答");
    }
    void verdicts()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, kind);
        QFETCH(QByteArray, reply);
        QFETCH(bool, replied);
        QFETCH(QString, verdict);
        TrafficJudge judge;
        // Writing a request yields exactly one event, the request itself, carrying the bytes as
        // written.
        std::vector<TrafficEvent> events =
            judge.requestWritten(asSpan(request), RequestKind(kind), 9600, 0);
        QCOMPARE(events.size(), std::size_t(1));
        QCOMPARE(hexOf(events[0].bytes), hexOf(asSpan(request)));
        if (replied)
            events.push_back(judge.blockReceived(asSpan(reply)));
        // One ms before the deadline nothing is judged. With no deadline pending, after a reply,
        // value_or(0) - 1 is -1, and timeUp returns nothing there as well.
        QVERIFY(!judge.timeUp(judge.deadline().value_or(0) - 1));
        // A time far past any deadline gives an event only while a request is still waiting, so
        // answered rows add nothing here.
        if (auto late = judge.timeUp(1'000'000))
            events.push_back(*late);
        QCOMPARE(texts(events), QStringList{verdict});
        // Each row writes one request, so the request total is 1 whatever the verdict.
        QCOMPARE(judge.totals().requests, 1);
    }

    void totalsCountByVerdict()
    {
        TrafficJudge judge;
        const QByteArray request = poll();
        const QByteArray good = readReply(1, kThirteen);
        // A null QByteArray marks a request that gets no block; good.left(9) is a short block, not
        // a missing one.
        const QList<QByteArray> replies{good, flipped(good, 4), withCrc(hexBytes("01 83 02")),
                                        good.left(9), QByteArray(), good};
        std::int64_t now = 0;
        std::vector<TrafficEvent> events;
        for (const QByteArray &reply : replies) {
            // Writing a request can also return the verdict of the previous unanswered one, so
            // every event returned is kept, in order.
            for (TrafficEvent &e : judge.requestWritten(asSpan(request), RequestKind::Poll, 9600,
                                                        now))
                events.push_back(std::move(e));
            if (!reply.isNull())
                events.push_back(judge.blockReceived(asSpan(reply)));
            // 50 ms is well inside the 233 ms timeout, so the fifth request is settled only by the
            // sixth write, not by the clock.
            now += 50;
        }
        // The fifth request had no block and went unanswered when the sixth went out.
        QCOMPARE(texts(events), (QStringList{utf8("正常"), utf8("CRC错误"), utf8("异常码 2"),
                                             utf8("不完整 9/31"), utf8("无应答"), utf8("正常")}));
        const TrafficTotals &t = judge.totals();
        // The short block counts as a request, but in none of the four totals checked below.
        QCOMPARE(t.requests, 6);
        QCOMPARE(t.good, 2);
        QCOMPARE(t.crcErrors, 1);
        QCOMPARE(t.exceptions, 1);
        QCOMPARE(t.noReply, 1);
        QVERIFY(!judge.deadline()); // the last was answered
    }

    void heldBackTickAndBroadcast()
    {
        TrafficJudge judge;
        // A held-back poll reports the two counts compared, 5 against 3, and is an event of its
        // own kind.
        const TrafficEvent held = judge.pollHeldBack(5, 3);
        QCOMPARE(held.kind, TrafficEvent::Kind::HeldBack);
        // A default TimeStamp is the epoch with no offset, so the line starts 00:00:00.000.
        QCOMPARE(QString::fromStdString(trafficLineText({}, held)),
                 utf8("00:00:00.000 未发送 接收计数 5 > 循环计数 3"));
        // Nothing was sent, so the request total stays at zero.
        QCOMPARE(judge.totals().requests, 0);
        // A broadcast waits for nothing.
        judge.requestWritten(asSpan(poll(0, 13, 0)), RequestKind::Poll, 9600, 0);
        // The poll was sent to station 0. It leaves no deadline, so timeUp can never report it
        // unanswered.
        QVERIFY(!judge.deadline());
    }

    // Every row fits 200 ms plus the expected reply at ten bits a byte, rounded up to whole ms:
    // 310 bits at 9600 baud is 32.3 ms, giving 33 ms, for 233 ms in all.
    void replyTimeout_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("timeoutMs");
        // 31 bytes are 310 bits: 32.3 ms at 9600 baud.
        QTest::newRow("13 registers at 9600") << poll() << 9600 << 233;
        // 310 / 2400 s = 129.2 ms, giving 130 ms, for 330 ms in all.
        QTest::newRow("13 registers at 2400") << poll() << 2400 << 330;
        QTest::newRow("13 registers at 38400") << poll() << 38400 << 209;
        // One register means a 7-byte reply: 70 bits at 9600 baud is 7.3 ms, giving 8 ms, for 208
        // ms.
        QTest::newRow("1 register at 9600: 7 bytes") << poll(0, 1) << 9600 << 208;
        // A write expects an 8-byte echo: 80 bits at 4800 baud is 16.7 ms, giving 17 ms, for 217
        // ms.
        QTest::newRow("a write at 4800: 8 bytes")
            << frameBytes(makeFrame(1, kWriteSingleRegister, 0x0A03, 3000)) << 4800 << 217;
    }
    void replyTimeout()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, baud);
        QFETCH(int, timeoutMs);
        QCOMPARE(replyTimeoutMs(asSpan(request), baud), timeoutMs);
        TrafficJudge judge;
        judge.requestWritten(asSpan(request), RequestKind::Poll, baud, 1000);
        // The deadline is the write time plus the same timeout: 1000 + timeoutMs.
        QCOMPARE(judge.deadline().value_or(0), 1000 + timeoutMs);
    }

    void lineTexts()
    {
        TrafficJudge judge;
        // The second field is the UTC offset in seconds; 3600 moves the shown clock one hour ahead
        // of UTC, from 07:23 to 08:23.
        const TimeStamp t{1'781'594'580'123, 3600}; // 2026-06-16 07:23:00.123 UTC
        const auto events = judge.requestWritten(asSpan(poll()), RequestKind::Poll, 9600, 0);
        // A request line shows the local clock, the sent marker and the hex of every byte written,
        // the trailing 00 included.
        QCOMPARE(QString::fromStdString(trafficLineText(t, events[0])),
                 utf8("08:23:00.123 发送 01 03 00 00 00 0D 84 0F 00"));
        const TrafficEvent reply = judge.blockReceived(asSpan(withCrc(hexBytes("01 83 02"))));
        // A reply line shows the hex, then two spaces and the verdict.
        QCOMPARE(QString::fromStdString(trafficLineText(t, reply)),
                 utf8("08:23:00.123 接收 01 83 02 C0 F1  异常码 2"));
        judge.requestWritten(asSpan(poll()), RequestKind::Poll, 9600, 0);
        // The no-reply line has no hex, only the clock and the verdict.
        QCOMPARE(QString::fromStdString(trafficLineText(t, *judge.timeUp(10'000))),
                 utf8("08:23:00.123 无应答"));
    }

    // The device lost and back, the outage in whole seconds, rounded, never under one.
    void lineOutageTexts_data()
    {
        QTest::addColumn<qint64>("downMs");
        QTest::addColumn<QString>("text");
        QTest::newRow("7 s") << qint64(7'000) << utf8("08:23:00.123 线路恢复 08:23:00，中断 7 秒");
        // The outage is rounded half up to whole seconds: 7.499 s gives 7 and 7.5 s gives 8.
        QTest::newRow("7.499 s") << qint64(7'499)
                                 << utf8("08:23:00.123 线路恢复 08:23:00，中断 7 秒");
        QTest::newRow("7.5 s") << qint64(7'500)
                               << utf8("08:23:00.123 线路恢复 08:23:00，中断 8 秒");
        // A 300 ms outage rounds to 0 and is raised to the minimum of 1 second.
        QTest::newRow("0.3 s") << qint64(300) << utf8("08:23:00.123 线路恢复 08:23:00，中断 1 秒");
        QTest::newRow("an hour") << qint64(3'600'000)
                                 << utf8("08:23:00.123 线路恢复 08:23:00，中断 3600 秒");
    }
    void lineOutageTexts()
    {
        QFETCH(qint64, downMs);
        QFETCH(QString, text);
        const TimeStamp t{1'781'594'580'123, 3600}; // 2026-06-16 07:23:00.123 UTC
        // Only the kind and downMs are set; the text takes its time from t, not from the event.
        TrafficEvent back;
        back.kind = TrafficEvent::Kind::LineBack;
        back.downMs = downMs;
        QCOMPARE(QString::fromStdString(trafficLineText(t, back)), text);
        TrafficEvent lost;
        lost.kind = TrafficEvent::Kind::LineLost;
        QCOMPARE(QString::fromStdString(trafficLineText(t, lost)), utf8("08:23:00.123 线路中断"));
    }

    void isoTime_data()
    {
        QTest::addColumn<qint64>("utcMs");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("iso");
        QTest::addColumn<QString>("clock");
        QTest::newRow("the epoch, UTC") << qint64(0) << 0 << "1970-01-01T00:00:00.000+00:00"
                                        << "00:00:00.000";
        // The +8 h offset carries the local time past midnight into the next day, and the ISO text
        // shows that local date and +08:00.
        QTest::newRow("Beijing, +08:00 over midnight")
            << qint64(1'781'625'999'999) << 8 * 3600 << "2026-06-17T00:06:39.999+08:00"
            << "00:06:39.999";
        // A negative offset with half an hour prints as -03:30.
        QTest::newRow("Newfoundland, -03:30")
            << qint64(1'781'594'580'007) << -(3 * 3600 + 1800)
            << "2026-06-16T03:53:00.007-03:30" << "03:53:00.007";
        QTest::newRow("Nepal, +05:45, a leap day")
            << qint64(1'709'164'800'000) << 5 * 3600 + 45 * 60
            << "2024-02-29T05:45:00.000+05:45" << "05:45:00.000";
        // -1 ms goes back to the last millisecond of the previous second, so the split into
        // seconds floors rather than truncates toward zero.
        QTest::newRow("before the epoch") << qint64(-1) << 0 << "1969-12-31T23:59:59.999+00:00"
                                          << "23:59:59.999";
    }
    void isoTime()
    {
        QFETCH(qint64, utcMs);
        QFETCH(int, offset);
        QFETCH(QString, iso);
        QFETCH(QString, clock);
        QCOMPARE(QString::fromStdString(isoTimeText({utcMs, offset})), iso);
        QCOMPARE(QString::fromStdString(clockTimeText({utcMs, offset})), clock);
    }

    void csvHeaderHasCaptionsAndUnits()
    {
        // The header has time, station, then one caption with its unit for each of the 13
        // registers, ended by CRLF.
        QCOMPARE(QString::fromStdString(csvHeader()),
                 utf8("时间,站号,温度值 (℃),湿度值 (%RH),继电状态,温度上限 (℃),温度下限 (℃),"
                      "温度回差 (℃),温度校正 (℃),湿度上限 (%RH),湿度下限 (%RH),"
                      "湿度回差 (%RH),湿度校正 (%RH),控制模式,波特率\r\n"));
        // The byte-order mark is the three UTF-8 bytes EF BB BF.
        QCOMPARE(QByteArray(kUtf8Bom.data(), kUtf8Bom.size()), QByteArray("\xEF\xBB\xBF"));
    }

    // A row for every good poll reply; the values are those the value boxes show.
    void csvRows_data()
    {
        // In the sign-edge row, register 0 at 20001 reads -455.34 (20001 - 65535 = -45534) while
        // register 1 at 20000 stays 200.00. Registers 2, 11 and 12 are printed raw.
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("row"); // after the time and the station; empty: no row
        // Scaled registers show two decimals, 2345 as 23.45. Relays, mode and rate are shown as
        // plain integers.
        QTest::newRow("power-up values")
            << poll() << readReply(1, kThirteen)
            << "23.45,55.00,0,30.00,10.00,1.00,0.00,80.00,40.00,2.00,0.00,1,9600";
        // 0xFF38: the measured-value rule and the mended parameter rule both subtract 65535.
        QTest::newRow("negative values: -1.99 everywhere, relays 3")
            << poll()
            << readReply(1, {0xFF38, 0xFF38, 3, 0xFF38, 0xFF38, 0xFF38, 0xFF38, 0xFF38, 0xFF38,
                          0xFF38, 0xFF38, 2, 2400})
            << "-1.99,-1.99,3,-1.99,-1.99,-1.99,-1.99,-1.99,-1.99,-1.99,-1.99,2,2400";
        // 0xFFFF reads as 0 in every column, the raw integer columns included.
        QTest::newRow("65535 words read as 0")
            << poll() << readReply(1, QList<quint16>(13, 0xFFFF))
            << "0.00,0.00,0,0.00,0.00,0.00,0.00,0.00,0.00,0.00,0.00,0,0";
        // Parameters: 32768 stays positive, 32769 - 65535 is -32766 (the mended rule).
        QTest::newRow("sign edges: 20001, 32768, 32769, 38400")
            << poll()
            << readReply(1, {20001, 20000, 38400, 32768, 32769, 0xFFFE, 5, 0, 0, 0, 0, 38400, 38400})
            << "-455.34,200.00,38400,327.68,-327.66,-0.01,0.05,0.00,0.00,0.00,0.00,38400,38400";
        // Registers outside the poll leave empty fields. 0xFF9B is 65435 - 65535 = -100
        // hundredths, shown as -1.00.
        QTest::newRow("start 3, four registers: the rest empty")
            << poll(3, 4) << readReply(1, {3000, 1000, 100, 0xFF9B})
            << ",,,30.00,10.00,1.00,-1.00,,,,,,";
        // Registers 11 to 13 are asked, but only 11 and 12 exist, so the third word, 7, is
        // dropped.
        QTest::newRow("start 11, three asked, two exist")
            << poll(11, 3) << readReply(1, {2, 9600, 7}) << ",,,,,,,,,,,2,9600";
        // A reply that fails CRC, comes from another station or is an exception yields no reading
        // and so no row.
        QTest::newRow("a CRC error gives no row") << poll() << flipped(readReply(1, kThirteen), 5)
                                                  << QString();
        QTest::newRow("an exception gives no row")
            << poll() << withCrc(hexBytes("01 83 02")) << QString();
        QTest::newRow("another station gives no row")
            << poll() << readReply(2, kThirteen) << QString();
    }
    void csvRows()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(QString, row);
        // Only a good reply to a poll gives a reading, which becomes a CSV row.
        const auto reading = pollReading(asSpan(request), RequestKind::Poll, asSpan(reply));
        QCOMPARE(reading.has_value(), !row.isEmpty());
        if (!reading)
            return;
        // The CSV time is the ISO text at the +08:00 offset, here 15:23 local time.
        const TimeStamp t{1'781'594'580'123, 8 * 3600};
        // Each row starts with the time and the station, then the 13 fields, and ends with CRLF.
        QCOMPARE(QString::fromStdString(csvRow(t, *reading)),
                 "2026-06-16T15:23:00.123+08:00,1," + row + "\r\n");
    }

    void noReadingButForAPoll()
    {
        // The address read is a read of register 0 too: not a temperature.
        const QByteArray read = frameBytes(addressReadFrame());
        // The request kind decides: the same register-0 read marked as an address read gives no
        // reading.
        QVERIFY(!pollReading(asSpan(read), RequestKind::AddressOrWrite,
                             asSpan(readReply(12, {12}))));
        QVERIFY(pollReading(asSpan(poll()), RequestKind::Poll, asSpan(readReply(1, kThirteen))));
    }

    void csvFieldsQuoted_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "23.45" << "23.45";
        // A field with a comma, quote or line break is wrapped in quotes.
        QTest::newRow("a comma") << "a,b" << "\"a,b\"";
        // Each inner quote is doubled inside the wrapping quotes.
        QTest::newRow("a quote") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
        QTest::newRow("a line break") << "a\r\nb" << "\"a\r\nb\"";
    }
    void csvFieldsQuoted()
    {
        QFETCH(QString, text);
        QFETCH(QString, field);
        QCOMPARE(QString::fromStdString(csvField(text.toStdString())), field);
    }

    void trendSampleFromReading_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("point");
        QTest::addColumn<double>("temperature");
        QTest::addColumn<int>("relays");
        // Relays is -1 when the reading lacks register 2.
        QTest::addColumn<double>("upperLimit"); // register 3; 0: not held
        QTest::newRow("all thirteen") << poll() << readReply(1, kThirteen) << true << 23.45 << 0
                                      << 30.0;
        QTest::newRow("-1.99 and both relays")
            << poll(0, 4) << readReply(1, {0xFF38, 5500, 3, 0xFF38}) << true << -1.99 << 3 << -1.99;
        // Without register 0 there is no temperature and so no point, though relays and the upper
        // limit are still taken.
        QTest::newRow("start 1: no temperature, no point")
            << poll(1, 3) << readReply(1, {5500, 1, 3000}) << false << 0.0 << 1 << 30.0;
        // Ten words from register 3: no temperature and no relays, only limits and later
        // parameters.
        QTest::newRow("start 3: limits only") << poll(3, 10) << readReply(1, kThirteen.mid(3))
                                              << false << 0.0 << -1 << 30.0;
    }
    void trendSampleFromReading()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(bool, point);
        QFETCH(double, temperature);
        QFETCH(int, relays);
        QFETCH(double, upperLimit);
        const auto reading = pollReading(asSpan(request), RequestKind::Poll, asSpan(reply));
        QVERIFY(reading);
        const TrendSample s = trendSample(*reading);
        // A sample has a point only when the reading includes the temperature.
        QCOMPARE(s.hasPoint(), point);
        if (point)
            QCOMPARE(*s.temperature, temperature);
        QCOMPARE(s.relays.value_or(-1), relays);
        // values is indexed by register number, so index 3 is the upper limit, and it is present
        // whenever the poll covered register 3.
        QCOMPARE(s.values[3].value_or(0.0), upperLimit);
    }
};

QTEST_APPLESS_MAIN(TestTraffic)
#include "tst_traffic.moc"
