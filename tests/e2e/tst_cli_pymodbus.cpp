// qm560-cli against a MODBUS stack written elsewhere: pymodbus's RTU server playing a QM560 on
// a socat pseudo-terminal pair.

#include <QProcess>
#include <QTest>

#include "clirun.h"
#include "pymodbusserver.h"

namespace {

// Thin wrapper around runCli, so every test passes the tool's arguments the same way.
CliRun cli(const QStringList &args)
{
    return runCli(args);
}

} // namespace

class TestCliPymodbus : public QObject {
    Q_OBJECT

    std::unique_ptr<PymodbusServer> m_server;

private slots:
    // Runs before each test. It skips the test, giving the reason, when the pymodbus setup is
    // unavailable. Otherwise it starts a fresh server so that a write or an address change cannot
    // carry over into the next test. start returns an error text, which is empty on success.
    void init()
    {
        if (const QString why = PymodbusServer::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        m_server = std::make_unique<PymodbusServer>();
        const QString failed = m_server->start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    // Runs after each test and stops that test's server.
    void cleanup() { m_server.reset(); }

    // The server's words after start: 21.50 degrees, 48.20 %RH, its parameters, a humidity
    // correction of -0.50.
    void read()
    {
        // Words are hundredths of a unit, so 2150 reads as 21.50. A negative correction is stored
        // as 65535 minus its magnitude in hundredths, so -0.50 becomes word 65485.
        const CliRun run = cli({"-d", m_server->path(), "--json", "read"});
        QCOMPARE(run.status, 0);
        QVERIFY2(
            run.out.endsWith(QStringLiteral(
                "\"values\": {\"temperature\": 21.50, \"humidity\": 48.20, \"relay_state\": 0, "
                "\"temperature_upper\": 30.00, \"temperature_lower\": 10.00, "
                "\"temperature_hysteresis\": 1.00, \"temperature_correction\": 0.00, "
                "\"humidity_upper\": 80.00, \"humidity_lower\": 40.00, \"humidity_hysteresis\": "
                "2.00, "
                "\"humidity_correction\": -0.50, \"control_mode\": 1, \"baud_rate\": 9600}, "
                "\"words\": [2150, 4820, 0, 3000, 1000, 100, 0, 8000, 4000, 200, 65485, 1, "
                "9600]}\n")),
            qPrintable(run.out + run.err));
    }

    void writeAndReadBack()
    {
        const CliRun write =
            cli({"-d", m_server->path(), "--json", "write", "humidity_correction", "1.25"});
        // 1.25 is written as word 125, and the tool reads it back to confirm the write.
        QCOMPARE(write.status, 0);
        QCOMPARE(write.out, QStringLiteral("{\"station\": 1, \"name\": \"humidity_correction\", "
                                           "\"value\": 1.25, \"written\": 125, \"read_back\": 125, "
                                           "\"result\": \"written\"}\n"));
        const CliRun read = cli({"-d", m_server->path(), "--json", "read"});
        QVERIFY2(read.out.contains(QStringLiteral("\"humidity_correction\": 1.25")),
                 qPrintable(read.out));
    }

    void theAddress()
    {
        // The server starts at station 1. After --set 7, the read with -a 7 succeeds only if the
        // unit now answers at the new address.
        QCOMPARE(cli({"-d", m_server->path(), "address"}).out, QStringLiteral("station: 1\n"));
        const CliRun change = cli({"-d", m_server->path(), "address", "--set", "7"});
        QCOMPARE(change.status, 0);
        QCOMPARE(change.out, QStringLiteral("station: 7\n"));
        QCOMPARE(cli({"-d", m_server->path(), "-a", "7", "read"}).status, 0);
    }
};

QTEST_GUILESS_MAIN(TestCliPymodbus)
#include "tst_cli_pymodbus.moc"
