// Port numbers and the devices they stand for.
#include <QTest>

#include "serial/portmap.h"

using namespace qm560;

class TestPortMap : public QObject {
    Q_OBJECT
private slots:
    // Adapters first (USB, then ACM), then the rest, then the board's ttyS*, each in numeric
    // order; the ports named in the environment or on the command line keep their numbers.
    void devicesTakeNumbersInGroupAndNumericOrder_data()
    {
        QTest::addColumn<QStringList>("named"); // "n=device"
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("ports"); // COM1, COM2, ... ("" for none)
        QTest::newRow("adapters before the board")
            << QStringList{}
            << QStringList{"/dev/ttyACM0", "/dev/ttyUSB10", "/dev/ttyS10", "/dev/rfcomm0",
                           "/dev/ttyUSB2", "/dev/ttyS2", "/dev/ttyS0"}
            << QStringList{"/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyACM0", "/dev/rfcomm0",
                           "/dev/ttyS0", "/dev/ttyS2", "/dev/ttyS10"};
        QTest::newRow("board ports only")
            << QStringList{} << QStringList{"/dev/ttyS1", "/dev/ttyS0"}
            << QStringList{"/dev/ttyS0", "/dev/ttyS1"};
        QTest::newRow("USB and ACM mixed, no ttyS")
            << QStringList{} << QStringList{"/dev/ttyACM1", "/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyUSB0"}
            << QStringList{"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyACM1"};
        QTest::newRow("named ports first, the rest fill the gaps")
            << QStringList{"1=/dev/pts/4", "3=/dev/ttyUSB1"}
            << QStringList{"/dev/ttyS0", "/dev/ttyUSB1", "/dev/ttyUSB0"}
            << QStringList{"/dev/pts/4", "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyS0"};
    }
    void devicesTakeNumbersInGroupAndNumericOrder()
    {
        QFETCH(QStringList, named);
        QFETCH(QStringList, present);
        QFETCH(QStringList, ports);
        QMap<int, QString> fixed;
        for (const QString &entry : named)
            fixed.insert(entry.section(QLatin1Char('='), 0, 0).toInt(), entry.section(QLatin1Char('='), 1));
        QList<PortMap::Present> devices;
        for (const QString &device : present)
            devices.append({device, {}});
        const PortMap map = PortMap::assigned(fixed, devices);
        for (int n = 1; n <= ports.size(); ++n)
            QCOMPARE(map.device(n), ports[n - 1]);
        QCOMPARE(map.device(ports.size() + 1), QString());
    }

    // The opened list's entry: number, device and what the system calls it.
    void entryTextsNameTheDevice()
    {
        const PortMap map = PortMap::assigned(
            {}, {{"/dev/ttyUSB0", "FT232R USB UART"}, {"/dev/ttyS0", "n/a"}, {"/dev/ttyACM0", ""}});
        QCOMPARE(map.entryText(1), QStringLiteral("COM1  ttyUSB0  FT232R USB UART"));
        QCOMPARE(map.entryText(2), QStringLiteral("COM2  ttyACM0"));
        QCOMPARE(map.entryText(3), QStringLiteral("COM3  ttyS0"));
        QCOMPARE(map.entryText(4), QStringLiteral("COM4"));
        QCOMPARE(map.describe(1), QStringLiteral("COM1: /dev/ttyUSB0"));
    }

    void fixedMapUsesOnlyItsOwnDevices()
    {
        PortMap map = PortMap::fixed({{1, "/dev/pts/7"}, {3, "/dev/pts/9"}});
        map.refresh();
        QCOMPARE(map.device(1), QStringLiteral("/dev/pts/7"));
        QCOMPARE(map.device(2), QString());
        QCOMPARE(map.device(3), QStringLiteral("/dev/pts/9"));
        QVERIFY(map.describe(2).contains(QStringLiteral("COM2")));
        QVERIFY(map.describe(3).contains(QStringLiteral("/dev/pts/9")));
    }

#ifndef Q_OS_WIN
    void environmentNamesAPort()
    {
        qputenv("QM560_COM4", "/dev/pts/42");
        const PortMap map = PortMap::fromSystem();
        qunsetenv("QM560_COM4");
        QCOMPARE(map.device(4), QStringLiteral("/dev/pts/42"));
        // A device named for a port is not given a second number.
        for (int n = 1; n <= 25; ++n)
            if (n != 4)
                QVERIFY(map.device(n) != QStringLiteral("/dev/pts/42"));
    }

    void commandLineNamesAPortBeforeTheEnvironment()
    {
        qputenv("QM560_COM4", "/dev/pts/42");
        qputenv("QM560_COM6", "/dev/pts/46");
        const PortMap map = PortMap::fromSystem({{4, "/dev/pts/43"}, {5, "/dev/pts/44"}});
        qunsetenv("QM560_COM4");
        qunsetenv("QM560_COM6");
        QCOMPARE(map.device(4), QStringLiteral("/dev/pts/43"));
        QCOMPARE(map.device(5), QStringLiteral("/dev/pts/44"));
        QCOMPARE(map.device(6), QStringLiteral("/dev/pts/46")); // the environment's, unnamed
        for (int n = 1; n <= 25; ++n)
            QVERIFY(map.device(n) != QStringLiteral("/dev/pts/42"));
    }
#endif
};

QTEST_GUILESS_MAIN(TestPortMap)
#include "tst_portmap.moc"
