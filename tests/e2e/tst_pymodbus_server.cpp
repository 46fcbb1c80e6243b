// The pymodbus fixture against libmodbus and raw bytes: two MODBUS stacks written elsewhere,
// so that the fixture's register layout is known to be the controller's before tests of the
// tool lean on it.

#include <QSerialPort>
#include <QTest>

#include <modbus.h>

#include "pymodbusserver.h"

namespace {

// The fixture's words at power-up (pymodbus_rtu_server.py's DEFAULT_WORDS): 21.50, 48.20,
// relays open, limits 30.00/10.00, 1.00, 0.00, 80.00/40.00, 2.00, -0.50 (0xFFCD), 1, 9600.
const QList<int> kWords{2150, 4820, 0, 3000, 1000, 100, 0, 8000, 4000, 200, 65485, 1, 9600};

// Wraps one libmodbus RTU client context at 9600 baud, 8N1, for one station. read and write hand
// m_ctx to libmodbus as it is, so each test checks isValid before using them.
class Modbus {
public:
    explicit Modbus(const QString &path, int station = 1)
        : m_ctx(modbus_new_rtu(path.toLocal8Bit().constData(), 9600, 'N', 8, 1))
    {
        // Setting the station and connecting must both succeed; either failure frees the context
        // and leaves m_ctx null, so isValid is false and the destructor neither closes nor frees
        // it a second time.
        if (m_ctx && (modbus_set_slave(m_ctx, station) != 0 || modbus_connect(m_ctx) != 0)) {
            modbus_free(m_ctx);
            m_ctx = nullptr;
        }
        // Gives the fixture up to two seconds to answer before a read or write fails with an error
        // text.
        if (m_ctx)
            modbus_set_response_timeout(m_ctx, 2, 0);
    }
    ~Modbus()
    {
        // A non-null context here has connected, so close is always paired with the constructor's
        // connect.
        if (m_ctx) {
            modbus_close(m_ctx);
            modbus_free(m_ctx);
        }
    }
    Modbus(const Modbus &) = delete;
    Modbus &operator=(const Modbus &) = delete;

    bool isValid() const { return m_ctx != nullptr; }

    // The words from start, or the error's text.
    QList<int> read(int start, int count, QString *error = nullptr)
    {
        // 125 words is the most one MODBUS read may return, so the buffer holds any answer.
        std::uint16_t words[125] = {};
        const int n = modbus_read_registers(m_ctx, start, count, words);
        if (n < 0) {
            if (error)
                *error = QString::fromLocal8Bit(modbus_strerror(errno));
            return {};
        }
        // n is the count of words read, so read(11, 2) yields two words.
        return QList<int>(words, words + n);
    }

    // Returns libmodbus's count: 1 when the echo matched the request, below 0 on failure, with the
    // error's text set when error is given.
    int write(int address, int value, QString *error = nullptr)
    {
        const int n = modbus_write_register(m_ctx, address, static_cast<std::uint16_t>(value));
        if (n < 0 && error)
            *error = QString::fromLocal8Bit(modbus_strerror(errno));
        return n;
    }

private:
    modbus_t *m_ctx;
};

} // namespace

class tst_PymodbusServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void libmodbusReadsTheThirteenRegisters();
    void parameterWritesLandInRegisters3To12_data();
    void parameterWritesLandInRegisters3To12();
    void refusesWhatTheControllerRefuses();
    void answersTheAddressReadAndMoves();
    void stopsCleanly();
};

void tst_PymodbusServer::initTestCase()
{
    // Skips every test in this class when the fixture cannot run, with its reason as the message.
    if (const QString why = PymodbusServer::unavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
}

void tst_PymodbusServer::libmodbusReadsTheThirteenRegisters()
{
    PymodbusServer server;
    const QString failure = server.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    Modbus modbus(server.path());
    QVERIFY(modbus.isValid());
    QString error;
    // All 13 words from register 0 must match the power-up table; the second read, starting at 11,
    // checks that a read not starting at 0 maps to the same words.
    QCOMPARE(modbus.read(0, 13, &error), kWords);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(modbus.read(11, 2), kWords.mid(11, 2));
}

void tst_PymodbusServer::parameterWritesLandInRegisters3To12_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("reg");

    // Each parameter address is 0x0A00 plus its register, e.g. 0x0A0B lands in register 11. 0xFF9B
    // is 65435, the 16-bit two's complement of -100, i.e. -1.00 in hundredths.
    QTest::newRow("0x0A03 temperature upper limit 25.00") << 0x0A03 << 2500 << 3;
    QTest::newRow("0x0A06 temperature correction -1.00") << 0x0A06 << 0xFF9B << 6;
    QTest::newRow("0x0A0B control mode 2") << 0x0A0B << 2 << 11;
    QTest::newRow("0x0A0C baud rate 38400") << 0x0A0C << 38400 << 12;
}

void tst_PymodbusServer::parameterWritesLandInRegisters3To12()
{
    QFETCH(int, address);
    QFETCH(int, value);
    QFETCH(int, reg);

    PymodbusServer server;
    const QString failure = server.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    Modbus modbus(server.path());
    QVERIFY(modbus.isValid());
    QString error;
    QCOMPARE(modbus.write(address, value, &error), 1); // libmodbus checks the echo
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Only the written register may differ from the power-up words.
    QList<int> expected = kWords;
    expected[reg] = value;
    QCOMPARE(modbus.read(0, 13), expected);
}

// The exceptions and the silence, byte for byte; the exception frames are the ones the
// simulator's tests hold (CRCs computed apart), 01 83 02 C0 F1 and 01 86 02 C3 A1.
void tst_PymodbusServer::refusesWhatTheControllerRefuses()
{
    PymodbusServer server;
    const QString failure = server.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QSerialPort port(server.path());
    port.setBaudRate(9600);
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    // Expecting 0 bytes means expecting silence: it waits 300 ms for any byte and should get none.
    // Otherwise it reads until the expected count arrives or 3 s pass, and returns lowercase hex
    // separated by blanks.
    const auto exchange = [&port](const char *request, int expected) {
        port.write(QByteArray::fromHex(request));
        port.waitForBytesWritten(1000);
        QByteArray got;
        QDeadlineTimer deadline(expected > 0 ? 3000 : 300);
        while (got.size() < qMax(expected, 1) && !deadline.hasExpired()) {
            if (port.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                got += port.readAll();
        }
        return got.toHex(' ');
    };
    // A read of registers 12 and 13 runs past the 13 words and a write to 0x0A00 or to register 3
    // is refused, each with exception 02; requests to stations 2 and 250 for all 13 words get no
    // answer.
    QCOMPARE(exchange("01 03 00 0C 00 02 04 08", 5), QByteArray("01 83 02 c0 f1"));
    QCOMPARE(exchange("01 06 0A 00 00 01 4B D2", 5), QByteArray("01 86 02 c3 a1"));
    QCOMPARE(exchange("01 06 00 03 0A 28 7F 74", 5), QByteArray("01 86 02 c3 a1"));
    QCOMPARE(exchange("02 03 00 00 00 0D 84 3C", 0), QByteArray());
    QCOMPARE(exchange("FA 03 00 00 00 0D 91 84", 0), QByteArray());
    // The line still answers.
    QCOMPARE(exchange("01 03 00 02 00 01 25 CA", 7), QByteArray("01 03 02 00 00 b8 44"));
}

// The read to station 250 answered from the controller's address, as the controller does;
// an address change echoed from the old address and answered at the new one.
void tst_PymodbusServer::answersTheAddressReadAndMoves()
{
    PymodbusServer server({"--station", "7"});
    const QString failure = server.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QSerialPort port(server.path());
    port.setBaudRate(9600);
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    const auto exchange = [&port](const char *request, int expected) {
        port.write(QByteArray::fromHex(request));
        port.waitForBytesWritten(1000);
        QByteArray got;
        QDeadlineTimer deadline(3000);
        // Unlike the first exchange, this loop stops at the first wait that times out.
        while (got.size() < expected &&
               port.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            got += port.readAll();
        return got.toHex(' ');
    };
    // Station 7 answers a one-word read sent to station 250, with the word 7: its own address.
    QCOMPARE(exchange("FA 03 00 00 00 01 91 81", 7), QByteArray("07 03 02 00 07 71 86"));
    // Writing 9 to the address register is echoed byte for byte, still from station 7.
    QCOMPARE(exchange("07 06 0B 00 00 09 4B 8E", 8), QByteArray("07 06 0b 00 00 09 4b 8e"));
    port.close();

    // After the move, station 9 answers with the power-up words and a read at station 7 fails with
    // an error.
    Modbus modbus(server.path(), 9);
    QVERIFY(modbus.isValid());
    QCOMPARE(modbus.read(0, 13), kWords);
    Modbus old(server.path(), 7);
    QString error;
    QCOMPARE(old.read(0, 1, &error), QList<int>());
    QVERIFY2(!error.isEmpty(), "station 7 is gone");
}

void tst_PymodbusServer::stopsCleanly()
{
    PymodbusServer server;
    const QString failure = server.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // stop must report success and the server process must exit with code 0.
    QVERIFY(server.stop());
    QCOMPARE(server.server().exitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_PymodbusServer)
#include "tst_pymodbus_server.moc"
