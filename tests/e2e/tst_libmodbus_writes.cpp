// The window's writes received by libmodbus, a MODBUS RTU server written elsewhere.
//
// The tool and libmodbus each open a serial device by its path, so there are two
// pseudo-terminals whose masters a thread bridges both ways, as socat would. The tool opens
// slave A as COM1; a libmodbus RTU server opens slave B. libmodbus checks the CRC of every
// request it receives and answers a write with its echo, which the tool then shows.

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QTest>

#include <modbus.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <future>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include "recordingdialogs.h"
#include "window.h"

using namespace qm560;

namespace {

constexpr int kFirstParameterRegister = 0x0A03;
constexpr int kAddressRegister = 0x0B00;
constexpr int kServerStation = 1;

// One pseudo-terminal whose slave is raw and held open, so that its master never reads a
// hang-up while nobody else has the slave open.
struct RawPty {
    int master = -1;
    int slave = -1;
    QString path;

    RawPty()
    {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        termios tio{};
        ::tcgetattr(slave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
        path = QString::fromLocal8Bit(name);
    }
    ~RawPty()
    {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
    RawPty(const RawPty &) = delete;
    RawPty &operator=(const RawPty &) = delete;
};

// Copies every byte between the two masters until it is stopped.
class PtyBridge {
public:
    PtyBridge() : m_wake(::eventfd(0, EFD_CLOEXEC))
    {
        if (isValid())
            m_thread = std::thread([this] { run(); });
    }
    ~PtyBridge()
    {
        if (m_thread.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
            m_thread.join();
        }
        if (m_wake >= 0)
            ::close(m_wake);
    }
    PtyBridge(const PtyBridge &) = delete;
    PtyBridge &operator=(const PtyBridge &) = delete;

    bool isValid() const { return m_a.master >= 0 && m_b.master >= 0 && m_wake >= 0; }
    QString toolSide() const { return m_a.path; }
    QString serverSide() const { return m_b.path; }

    // Bytes sent as if by the tool, through the tool's slave.
    bool sendAsTool(const QByteArray &bytes)
    {
        return ::write(m_a.slave, bytes.constData(), bytes.size()) == bytes.size();
    }

private:
    void run()
    {
        std::array<pollfd, 3> fds{
            {{m_a.master, POLLIN, 0}, {m_b.master, POLLIN, 0}, {m_wake, POLLIN, 0}}};
        for (;;) {
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[2].revents)
                return;
            if (fds[0].revents & POLLIN)
                copy(m_a.master, m_b.master);
            if (fds[1].revents & POLLIN)
                copy(m_b.master, m_a.master);
        }
    }
    static void copy(int from, int to)
    {
        char buf[512];
        const ssize_t n = ::read(from, buf, sizeof buf);
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buf + done, n - done);
            if (w < 0 && errno != EINTR)
                return;
            if (w > 0)
                done += w;
        }
    }

    RawPty m_a;
    RawPty m_b;
    int m_wake;
    std::thread m_thread;
};

// A libmodbus RTU server holding the parameter registers and the address register. Like the
// controller, it answers at the address that was last written to its address register.
class LibmodbusServer {
public:
    explicit LibmodbusServer(const QString &device)
    {
        // One block from the first parameter to the address register; libmodbus answers an
        // address outside it with an exception.
        m_mapping =
            modbus_mapping_new_start_address(0, 0, 0, 0, kFirstParameterRegister,
                                             kAddressRegister - kFirstParameterRegister + 1, 0, 0);
        m_ctx = modbus_new_rtu(device.toLocal8Bit().constData(), 9600, 'N', 8, 1);
        if (!m_mapping || !m_ctx)
            return;
        modbus_set_slave(m_ctx, kServerStation);
        // A short wait for a request, so that the loop sees the stop flag.
        modbus_set_indication_timeout(m_ctx, 0, 20000);
        if (modbus_connect(m_ctx) != 0) {
            m_errors << QString::fromLocal8Bit(modbus_strerror(errno));
            return;
        }
        m_connected = true;
        m_thread = std::thread([this] { run(); });
    }
    ~LibmodbusServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_ctx) {
            if (m_connected)
                modbus_close(m_ctx);
            modbus_free(m_ctx);
        }
        if (m_mapping)
            modbus_mapping_free(m_mapping);
    }
    LibmodbusServer(const LibmodbusServer &) = delete;
    LibmodbusServer &operator=(const LibmodbusServer &) = delete;

    bool isRunning() const { return m_connected; }

    // The registers that hold anything but 0, by address.
    QMap<int, quint16> heldWords() const
    {
        QMutexLocker lock(&m_mutex);
        QMap<int, quint16> out;
        for (int k = 0; k < m_mapping->nb_registers; ++k) {
            if (m_mapping->tab_registers[k] != 0)
                out.insert(m_mapping->start_registers + k, m_mapping->tab_registers[k]);
        }
        return out;
    }
    // Every request libmodbus took as a whole frame with a good CRC, addressed to it.
    QList<QByteArray> requests() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }
    // What libmodbus rejected (a bad CRC, a broken frame), by its own error text.
    QStringList errors() const
    {
        QMutexLocker lock(&m_mutex);
        return m_errors;
    }

private:
    void run()
    {
        std::array<std::uint8_t, MODBUS_RTU_MAX_ADU_LENGTH> query{};
        while (!m_stop) {
            const int length = modbus_receive(m_ctx, query.data());
            if (length == 0)
                continue; // a frame for another station
            if (length < 0) {
                if (errno != ETIMEDOUT) {
                    QMutexLocker lock(&m_mutex);
                    m_errors << QString::fromLocal8Bit(modbus_strerror(errno));
                }
                continue;
            }
            QMutexLocker lock(&m_mutex);
            m_requests << QByteArray(reinterpret_cast<const char *>(query.data()), length);
            if (modbus_reply(m_ctx, query.data(), length, m_mapping) < 0)
                m_errors << QString::fromLocal8Bit(modbus_strerror(errno));
            const int address = (query[2] << 8) | query[3];
            if (query[1] == MODBUS_FC_WRITE_SINGLE_REGISTER && address == kAddressRegister)
                modbus_set_slave(m_ctx, (query[4] << 8) | query[5]);
        }
    }

    modbus_t *m_ctx = nullptr;
    modbus_mapping_t *m_mapping = nullptr;
    bool m_connected = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable QMutex m_mutex;
    QList<QByteArray> m_requests;
    QStringList m_errors;
};

// The received-data text the window shows for these bytes: a blank before each byte.
QString receivedText(const QByteArray &bytes)
{
    QString text;
    for (char b : bytes)
        text += QStringLiteral(" %1").arg(quint8(b), 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

} // namespace

class TestLibmodbusWrites : public QObject {
    Q_OBJECT

    RecordingDialogs dialogs;
    std::unique_ptr<PtyBridge> bridge;
    std::unique_ptr<LibmodbusServer> server;
    std::unique_ptr<frmMain> w;

    // Waits until the server has answered its n-th request and the window shows the answer.
    void waitForReply(qsizetype n)
    {
        QTRY_COMPARE(server->requests().size(), n);
        QTRY_COMPARE(textOf(w.get(), "txtState"), receivedText(server->requests().at(n - 1)));
        // libmodbus takes a frame by its length, but RTU asks for silence between frames.
        QTest::qWait(10);
    }

private slots:
    void init()
    {
        dialogs.clear();
        bridge = std::make_unique<PtyBridge>();
        QVERIFY(bridge->isValid());
        server = std::make_unique<LibmodbusServer>(bridge->serverSide());
        QVERIFY2(server->isRunning(), qPrintable(server->errors().join(u' ')));
        w = std::make_unique<frmMain>(PortMap::fixed({{1, bridge->toolSide()}}), dialogs);
        QVERIFY(w->MSComm1().portOpen());
    }
    void cleanup()
    {
        w.reset();
        server.reset();
        bridge.reset();
    }

    void theServerHoldsTheWordOfEachParameter_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("word");
        auto row = [](const char *name, int button, const char *value, int address, int word) {
            QTest::newRow(name) << button << QString::fromLatin1(value) << address << word;
        };
        row("25 on row 0", 0, "25", 0x0A03, 2500);
        row("0.125 on row 0: 12.5 ties to 12", 0, "0.125", 0x0A03, 12);
        row("327.68 on row 1: the highest", 1, "327.68", 0x0A04, 32768);
        row("-327.66 on row 2: the lowest", 2, "-327.66", 0x0A05, 32769);
        row("-0.004 on row 3: 65534.6 rounds up", 3, "-0.004", 0x0A06, 65535);
        row("50.5 on row 4", 4, "50.5", 0x0A07, 5050);
        row("-10 on row 5: plus 65535", 5, "-10", 0x0A08, 64535);
        row("-1 on row 6", 6, "-1", 0x0A09, 65435);
        row("10 on row 6: the top of its check", 6, "10", 0x0A09, 1000);
        row("-9.99 on row 7", 7, "-9.99", 0x0A0A, 64536);
        row("2 on row 8: no scale", 8, "2", 0x0A0B, 2);
        row("9600 on row 9", 9, "9600", 0x0A0C, 9600);
        row("38400 on row 9: no sign step", 9, "38400", 0x0A0C, 38400);
    }
    void theServerHoldsTheWordOfEachParameter()
    {
        QFETCH(int, button);
        QFETCH(QString, value);
        QFETCH(int, address);
        QFETCH(int, word);
        // Other texts in the address boxes, so that the reply is seen to fill them.
        typeInto(w.get(), "txtSetID(0)", QStringLiteral("9"));
        typeInto(w.get(), "txtStationID", QStringLiteral("1.0"));
        typeInto(w.get(), QStringLiteral("txtValue(%1)").arg(button + 3), value);
        click(w.get(), QStringLiteral("cmdSet(%1)").arg(button));
        QVERIFY(dialogs.messages.isEmpty());

        waitForReply(1);
        QCOMPARE(server->heldWords(), (QMap<int, quint16>{{address, quint16(word)}}));
        // The request libmodbus took, byte for byte, is what the window says it sent.
        const QByteArray request = server->requests().at(0);
        QCOMPARE(request.size(), 8);
        QCOMPARE(receivedText(request).mid(1) + u' ', textOf(w.get(), "txtCommand"));
        QCOMPARE(server->errors(), QStringList());
        // The echo's byte 0 is the server's station.
        QCOMPARE(textOf(w.get(), "txtSetID(0)"), QString::number(kServerStation));
        QCOMPARE(textOf(w.get(), "txtStationID"), QString::number(kServerStation));
        QCOMPARE(w->lamp(), LampColour::Green);
    }

    // What makes the server's acceptance a check of the tool's CRC.
    void aFrameWithABadCrcIsRefusedByTheServer()
    {
        QVERIFY(bridge->sendAsTool(QByteArray::fromHex("01060A0309C47DE3")));
        QTRY_COMPARE(server->errors(), QStringList{QStringLiteral("Invalid CRC")});
        QCOMPARE(server->requests(), QList<QByteArray>());
        QCOMPARE(server->heldWords(), (QMap<int, quint16>{}));
        QTest::qWait(10);

        typeInto(w.get(), "txtValue(3)", QStringLiteral("25"));
        click(w.get(), "cmdSet(0)");
        waitForReply(1);
        QCOMPARE(server->heldWords(), (QMap<int, quint16>{{0x0A03, 2500}}));
    }

    void writesInARowEachLandInTheirRegister()
    {
        const QMap<int, QString> typed{{0, QStringLiteral("25")},
                                       {6, QStringLiteral("-1")},
                                       {8, QStringLiteral("2")},
                                       {9, QStringLiteral("9600")}};
        qsizetype handled = 0;
        for (auto it = typed.cbegin(); it != typed.cend(); ++it) {
            typeInto(w.get(), QStringLiteral("txtValue(%1)").arg(it.key() + 3), it.value());
            click(w.get(), QStringLiteral("cmdSet(%1)").arg(it.key()));
            waitForReply(++handled);
        }
        QCOMPARE(
            server->heldWords(),
            (QMap<int, quint16>{{0x0A03, 2500}, {0x0A09, 65435}, {0x0A0B, 2}, {0x0A0C, 9600}}));
        QCOMPARE(server->errors(), QStringList());
    }

    void anAddressChangeMovesTheServerAndTheNextWriteFindsIt()
    {
        typeInto(w.get(), "txtSetID(0)", QStringLiteral("1"));
        typeInto(w.get(), "txtSetID(1)", QStringLiteral("5"));
        click(w.get(), "cmdChangeID");
        QVERIFY(dialogs.messages.isEmpty());

        waitForReply(1);
        QCOMPARE(server->requests().at(0), QByteArray::fromHex("01060B0000054BED"));
        QCOMPARE(server->heldWords(), (QMap<int, quint16>{{kAddressRegister, 5}}));
        // The echo carries the new address, which both address boxes take.
        QCOMPARE(textOf(w.get(), "txtSetID(0)"), QStringLiteral("5"));
        QCOMPARE(textOf(w.get(), "txtStationID"), QStringLiteral("5"));

        typeInto(w.get(), "txtValue(3)", QStringLiteral("25"));
        click(w.get(), "cmdSet(0)");
        waitForReply(2);
        QCOMPARE(server->requests().at(1).left(6), QByteArray::fromHex("05060A0309C4"));
        QCOMPARE(server->heldWords(), (QMap<int, quint16>{{0x0A03, 2500}, {kAddressRegister, 5}}));
        QCOMPARE(textOf(w.get(), "txtStationID"), QStringLiteral("5"));
        QCOMPARE(server->errors(), QStringList());
    }
};

QTEST_MAIN(TestLibmodbusWrites)
#include "tst_libmodbus_writes.moc"
