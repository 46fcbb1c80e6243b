// The network transports against servers the tests play on 127.0.0.1, byte for byte: the
// addresses, MODBUS TCP's transaction numbers, and RFC 2217's session.
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "bytes.h"
#include "faketransport.h"
#include "link/sockettransport.h"
#include "master/master.h"

using namespace qm560;

namespace {

// One client of a server the test plays: what it sent so far, and a way to answer.
struct Peer {
    QTcpServer server;
    QTcpSocket *client = nullptr;
    QByteArray heard;

    quint16 listen()
    {
        if (!server.listen(QHostAddress::LocalHost, 0))
            return 0;
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            client = server.nextPendingConnection();
            QObject::connect(client, &QTcpSocket::readyRead,
                             [this] { heard += client->readAll(); });
        });
        return server.serverPort();
    }
    void say(const QByteArray &bytes)
    {
        client->write(bytes);
        client->flush();
    }
};

// 01 03 00 00 00 01 84 0A
Request pollRequest() { return Request::read(1, 0, 1); }

// A line in process with the round trip of a network connection.
class RoundTripLine : public FakeTransport {
public:
    RoundTripLine(int roundTripMs, FarEnd farEnd) : FakeTransport(std::move(farEnd)), m_rtt(roundTripMs) {}
    int roundTripMs() const override { return m_rtt; }

private:
    int m_rtt;
};

} // namespace

class TestSocketTransport : public QObject {
    Q_OBJECT

private slots:
    void addresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<QString>("parsed"); // kind host port, or empty when not well formed
        QTest::newRow("tcp with a port") << "tcp://10.0.0.5:4001" << true << "tcp 10.0.0.5 4001";
        QTest::newRow("rfc2217 with a name") << "rfc2217://moxa-3.local:950" << true
                                             << "rfc2217 moxa-3.local 950";
        QTest::newRow("modbus-tcp takes 502 by default") << "modbus-tcp://gw" << true
                                                         << "modbus-tcp gw 502";
        QTest::newRow("modbus-tcp with a port") << "modbus-tcp://127.0.0.1:1502" << true
                                                << "modbus-tcp 127.0.0.1 1502";
        QTest::newRow("IPv6 in brackets") << "tcp://[::1]:4001" << true << "tcp ::1 4001";
        QTest::newRow("the scheme in capitals") << "TCP://h:1" << true << "tcp h 1";
        QTest::newRow("tcp needs a port") << "tcp://10.0.0.5" << true << "";
        QTest::newRow("port 0 is none") << "tcp://10.0.0.5:0" << true << "";
        QTest::newRow("port 65536 is none") << "tcp://10.0.0.5:65536" << true << "";
        QTest::newRow("a path is not an address") << "/dev/ttyUSB0" << false << "";
        QTest::newRow("another scheme is a device name") << "udp://h:1" << false << "";
    }
    void addresses()
    {
        QFETCH(QString, text);
        QFETCH(bool, remote);
        QFETCH(QString, parsed);
        QCOMPARE(isRemoteAddress(text), remote);
        const auto address = remoteAddress(text);
        QString got;
        if (address) {
            const char *kind = address->kind == RemoteAddress::Kind::Tcp       ? "tcp"
                               : address->kind == RemoteAddress::Kind::Rfc2217 ? "rfc2217"
                                                                               : "modbus-tcp";
            got = QStringLiteral("%1 %2 %3").arg(QLatin1String(kind), address->host).arg(address->port);
        }
        QCOMPARE(got, parsed);
    }

    // A reply 150 ms after the request: too late for a turnaround of 100 ms alone, in time
    // once the round trip of 80 ms is added.
    void allowanceGrowsByTheRoundTrip_data()
    {
        QTest::addColumn<int>("roundTrip");
        QTest::addColumn<int>("outcome");
        QTest::newRow("no round trip: no reply") << 0 << int(Outcome::NoReply);
        QTest::newRow("80 ms round trip: answered") << 80 << int(Outcome::Good);
    }
    void allowanceGrowsByTheRoundTrip()
    {
        QFETCH(int, roundTrip);
        QFETCH(int, outcome);
        RoundTripLine line(roundTrip, [](const QByteArray &) {
            return QList<FakeTransport::Piece>{{150, hexBytes("01 03 02 00 2A 39 9B")}};
        });
        line.open({});
        Master master(line);
        master.setRetries(0);
        QCOMPARE(master.allowanceMs(), 100 + roundTrip);
        std::optional<ExchangeResult> result;
        master.submit(pollRequest(), [&](const ExchangeResult &r) { result = r; });
        QTRY_VERIFY(result.has_value());
        QCOMPARE(int(result->outcome), outcome);
    }

    void malformedAddressFailsAtOnceAsNoDevice()
    {
        const auto line = makeTransport(QStringLiteral("tcp://nowhere"));
        QVERIFY(!line->open({}));
        QCOMPARE(line->openFailure().reason, OpenFailure::Reason::Missing);
        QCOMPARE(line->openFailure().device, QStringLiteral("tcp://nowhere"));
    }

    // A reply with another transaction number than the request's is not taken; the one with
    // the right number is, as the RTU frame with its CRC computed.
    void modbusTcpTakesOnlyTheRequestsTransaction()
    {
        Peer gateway;
        const quint16 port = gateway.listen();
        const auto line = makeTransport(QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(port));
        QSignalSpy opened(line.get(), &Transport::opened);
        QVERIFY(line->open({}));
        QVERIFY(opened.wait(15000));
        QSignalSpy network(line.get(), &Transport::networkBytes);
        Master master(*line);
        master.setRetries(0);
        master.setTurnaroundMs(300);
        std::optional<ExchangeResult> result;
        master.submit(pollRequest(), [&](const ExchangeResult &r) { result = r; });
        QTRY_COMPARE(gateway.heard, hexBytes("00 01 00 00 00 06 01 03 00 00 00 01"));
        gateway.say(hexBytes("00 02 00 00 00 05 01 03 02 00 2A"));
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->outcome, Outcome::NoReply);

        gateway.heard.clear();
        result.reset();
        master.submit(pollRequest(), [&](const ExchangeResult &r) { result = r; });
        QTRY_COMPARE(gateway.heard, hexBytes("00 02 00 00 00 06 01 03 00 00 00 01"));
        // In two pieces, the header cut.
        gateway.say(hexBytes("00 02 00 00"));
        QTest::qWait(20);
        gateway.say(hexBytes("00 05 01 03 02 00 2A"));
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->outcome, Outcome::Good);
        // pymodbus's CRC of 01 03 02 00 2A.
        QCOMPARE(result->reply.toHex(' '), hexBytes("01 03 02 00 2A 39 9B").toHex(' '));
        QCOMPARE(network.size(), 4); // two requests, two replies
        QCOMPARE(network[1][0].toByteArray().toHex(' '),
                 hexBytes("00 02 00 00 00 05 01 03 02 00 2A").toHex(' '));
        QCOMPARE(network[1][1].toBool(), false);
    }

    // The session opens on the answers to the rate and the framing alone; the control left
    // unanswered and a notification change nothing, and the data are unescaped.
    void rfc2217OpensOnTheFramingsAnswers()
    {
        Peer server;
        const quint16 port = server.listen();
        const auto line = makeTransport(QStringLiteral("rfc2217://127.0.0.1:%1").arg(port));
        QSignalSpy opened(line.get(), &Transport::opened);
        QSignalSpy failed(line.get(), &Transport::openFailed);
        QVERIFY(line->open(LineSettings{19200}));
        QVERIFY(line->isOpening());
        // WILL/DO BINARY, WILL/DO SGA, WILL COM-PORT, the rate (19200 = 00 00 4B 00), 8, N, 1,
        // and no flow control.
        const QByteArray hello = hexBytes("FF FB 00 FF FD 00 FF FB 03 FF FD 03 FF FB 2C"
                                          "FF FA 2C 01 00 00 4B 00 FF F0"
                                          "FF FA 2C 02 08 FF F0 FF FA 2C 03 01 FF F0"
                                          "FF FA 2C 04 01 FF F0 FF FA 2C 05 01 FF F0");
        QTRY_COMPARE(server.heard.toHex(' '), hello.toHex(' '));
        server.heard.clear();
        // The server's own wishes: it will echo (refused) and asks for the terminal type
        // (refused); it agrees to COM-PORT.
        server.say(hexBytes("FF FB 01 FF FD 18 FF FD 2C"));
        QTRY_COMPARE(server.heard.toHex(' '), hexBytes("FF FE 01 FF FC 18").toHex(' '));
        server.say(hexBytes("FF FA 2C 65 00 00 4B 00 FF F0 FF FA 2C 66 08 FF F0 FF FA 2C 67 01 FF F0"));
        QTest::qWait(50);
        QVERIFY(opened.isEmpty()); // the stop size is still to come
        server.say(hexBytes("FF FA 2C 68 01 FF F0"));
        QVERIFY(opened.wait(15000));
        QVERIFY(line->isOpen());
        QVERIFY(failed.isEmpty());

        QSignalSpy bytes(line.get(), &Transport::bytesReceived);
        server.say(hexBytes("01 03 02 FF FA 2C 6B 30 FF F0 00 FF FF F8 04"));
        QTRY_COMPARE(line->bytesAvailable(), qint64(7));
        QCOMPARE(line->readAll().toHex(' '), hexBytes("01 03 02 00 FF F8 04").toHex(' '));

        server.heard.clear();
        QVERIFY(line->write(hexBytes("01 06 0A 03 00 FF 3A 52")));
        QTRY_COMPARE(server.heard.toHex(' '), hexBytes("01 06 0A 03 00 FF FF 3A 52").toHex(' '));

        // A new rate goes to the server on the open line.
        server.heard.clear();
        QVERIFY(line->setBaudRate(38400));
        QTRY_COMPARE(server.heard.toHex(' '), hexBytes("FF FA 2C 01 00 00 96 00 FF F0").toHex(' '));
    }

    void rfc2217WithoutAnswersTimesOut()
    {
        Peer server;
        const quint16 port = server.listen();
        const auto line = makeTransport(QStringLiteral("rfc2217://127.0.0.1:%1").arg(port));
        QSignalSpy failed(line.get(), &Transport::openFailed);
        QVERIFY(line->open({}));
        QVERIFY(failed.wait(15000));
        QCOMPARE(line->openFailure().reason, OpenFailure::Reason::TimedOut);
        QVERIFY(!line->isOpen());
        QVERIFY(!line->isOpening());
    }

    // The server closing the connection: the line is closed and lost once.
    void droppedConnectionIsLostOnce()
    {
        Peer server;
        const quint16 port = server.listen();
        const auto line = makeTransport(QStringLiteral("tcp://127.0.0.1:%1").arg(port));
        QSignalSpy opened(line.get(), &Transport::opened);
        QSignalSpy lost(line.get(), &Transport::lineLost);
        QVERIFY(line->open({}));
        QVERIFY(opened.wait(15000));
        QTRY_VERIFY(server.client != nullptr);
        server.client->close();
        QVERIFY(lost.wait(15000));
        QTest::qWait(100);
        QCOMPARE(lost.size(), 1);
        QVERIFY(!line->isOpen());
        QVERIFY(!line->write(hexBytes("01 03 00 00 00 01 84 0A")));
    }
};

QTEST_MAIN(TestSocketTransport)
#include "tst_sockettransport.moc"
