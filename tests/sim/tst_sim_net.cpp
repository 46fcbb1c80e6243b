// The simulator's faults on its network lines: one station faulted of several, on the raw RTU
// bytes over TCP and on MODBUS TCP, as on a pseudo-terminal.
// The CRCs below are CRC-16/MODBUS, worked out apart from the code under test.

#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include "simprocess.h"

class tst_SimNet : public QObject {
    Q_OBJECT

    static QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text)); }

    // Connects to the simulator's ready line ("tcp://127.0.0.1:PORT").
    static bool connectTo(QTcpSocket &socket, const QString &address)
    {
        const QUrl url(address);
        socket.connectToHost(url.host(), quint16(url.port()));
        return socket.waitForConnected(15000);
    }

    static QByteArray readAtLeast(QTcpSocket &socket, int n)
    {
        QByteArray got;
        while (got.size() < n && socket.waitForReadyRead(15000))
            got += socket.readAll();
        return got;
    }

private slots:
    void oneStationFaultedOverRawTcp()
    {
        SimProcess sim({"--frozen", "--seed", "1", "--address", "1,2", "--tcp", "127.0.0.1:0",
                        "--fault", "1:corrupt=100"});
        QCOMPARE(sim.start(), QString());
        QTcpSocket socket;
        QVERIFY(connectTo(socket, sim.path()));
        // Register 0 of a frozen unit is 23.45: 0x0929. Station 1's reply comes with its CRC
        // garbled, station 2's as it is.
        socket.write(hex("010300000001840A"));
        const QByteArray one = readAtLeast(socket, 7);
        QCOMPARE(one.size(), 7);
        QCOMPARE(one.left(5).toHex(' '), QByteArray("01 03 02 09 29"));
        QVERIFY(one.mid(5) != hex("7FCA"));
        socket.write(hex("0203000000018439"));
        const QByteArray two = readAtLeast(socket, 7);
        QCOMPARE(two.toHex(' '), QByteArray("02 03 02 09 29 3b ca"));
    }

    void oneStationFaultedOverModbusTcp()
    {
        SimProcess sim({"--frozen", "--seed", "1", "--address", "1,2", "--modbus-tcp",
                        "127.0.0.1:0", "--fault", "1:drop=100"});
        QCOMPARE(sim.start(), QString());
        QTcpSocket socket;
        QVERIFY(connectTo(socket, sim.path()));
        // Transaction 1 to unit 1 (left out), transaction 2 to unit 2 (answered).
        socket.write(hex("000100000006010300000001"));
        socket.write(hex("000200000006020300000001"));
        const QByteArray reply = readAtLeast(socket, 11);
        QCOMPARE(reply.left(9).toHex(' '), QByteArray("00 02 00 00 00 05 02 03 02"));
    }

    void aCorruptReplyOverModbusTcpIsNotModbusTcp()
    {
        SimProcess sim(
            {"--frozen", "--seed", "1", "--modbus-tcp", "127.0.0.1:0", "--fault", "1:corrupt=100"});
        QCOMPARE(sim.start(), QString());
        QTcpSocket socket;
        QVERIFY(connectTo(socket, sim.path()));
        socket.write(hex("000700000006010300000001"));
        const QByteArray reply = readAtLeast(socket, 11);
        QCOMPARE(reply.size(), 11);
        QCOMPARE(reply.left(2).toHex(' '), QByteArray("00 07"));
        QVERIFY(reply.mid(2, 2) != hex("0000")); // the protocol number is garbled
    }
};

QTEST_GUILESS_MAIN(tst_SimNet)
#include "tst_sim_net.moc"
