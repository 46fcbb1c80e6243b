// Port numbers and the devices they stand for.
#include <QTest>

#include <QFile>
#include <QTemporaryDir>

#include "fakesysfs.h"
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
        // The tooltip adds what the adapter is.
        QCOMPARE(map.describe(1), QStringLiteral("COM1: /dev/ttyUSB0\nFT232R USB UART"));
        QCOMPARE(map.describe(3), QStringLiteral("COM3: /dev/ttyS0"));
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

    // An adapter with a by-id name is the port by that name; the list shows its node and
    // model, the tooltip its name, maker, model, serial and latency.
    void anAdapterIsItsByIdName()
    {
        FakeSysfs sysfs;
        sysfs.addTty(QStringLiteral("ttyUSB0"), QStringLiteral("ftdi_sio"), "1\n");
        const QString byId =
            QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0");
        const PortMap map =
            PortMap::assigned({}, {{"/dev/ttyS0", "", "", "", ""},
                                   {"/dev/ttyUSB0", "FT232R USB UART", byId, "FTDI", "A10K1234"}});
        QCOMPARE(map.device(1), byId);
        QCOMPARE(map.device(2), QStringLiteral("/dev/ttyS0"));
        QCOMPARE(map.device(3), QString()); // once, not under its node as well
        QCOMPARE(map.entryText(1), QStringLiteral("COM1  ttyUSB0  FT232R USB UART"));
        QCOMPARE(
            map.describe(1),
            QStringLiteral("COM1: /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0\n"
                           "ttyUSB0  FTDI  FT232R USB UART  序列号 A10K1234\n"
                           "USB 延迟 1 ms"));
        QCOMPARE(map.describe(2), QStringLiteral("COM2: /dev/ttyS0"));
        QCOMPARE(map.adapter(1).serialNumber, QStringLiteral("A10K1234"));
        QCOMPARE(map.adapter(1).manufacturer, QStringLiteral("FTDI"));
    }

    // Pulled out and plugged in again, an adapter comes back as another node: its by-id name
    // keeps its number; another adapter that took its old node gets the next.
    void aReplugKeepsTheNumber()
    {
        const QString a =
            QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_AAAA-if00-port0");
        const QString b = QStringLiteral("/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0");
        PortMap map =
            PortMap::assigned({}, {{"/dev/ttyUSB0", "FT232R USB UART", a, "FTDI", "AAAA"}});
        QCOMPARE(map.device(1), a);
        map.refreshWith({{"/dev/ttyUSB1", "FT232R USB UART", a, "FTDI", "AAAA"},
                         {"/dev/ttyUSB0", "USB Serial", b, "1a86", ""}});
        QCOMPARE(map.device(1), a);
        QCOMPARE(map.device(2), b);
        QCOMPARE(map.device(3), QString());
        QCOMPARE(map.entryText(1), QStringLiteral("COM1  ttyUSB1  FT232R USB UART"));
        QCOMPARE(map.entryText(2), QStringLiteral("COM2  ttyUSB0  USB Serial"));
    }

    // A port named by its node or by its by-id name is that adapter: no second number.
    void aNamedAdapterIsThereOnce_data()
    {
        QTest::addColumn<QString>("named");
        QTest::newRow("by its node") << "/dev/ttyUSB0";
        QTest::newRow("by its by-id name") << "/dev/serial/by-id/usb-FTDI_X-if00-port0";
    }
    void aNamedAdapterIsThereOnce()
    {
        QFETCH(QString, named);
        const PortMap map = PortMap::assigned(
            {{3, named}}, {{"/dev/ttyUSB0", "FT232R USB UART",
                            "/dev/serial/by-id/usb-FTDI_X-if00-port0", "FTDI", "X"}});
        QCOMPARE(map.device(3), named);
        QCOMPARE(map.device(1), QString());
        QCOMPARE(map.adapter(3).manufacturer, QStringLiteral("FTDI"));
    }

    // The links of a by-id folder, by the node each leads to; anything else there is not one.
    void byIdNamesAreTheFoldersLinks()
    {
        QTemporaryDir dir;
        const QString a =
            dir.path() + QStringLiteral("/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0");
        const QString b = dir.path() + QStringLiteral("/usb-Prolific_PL2303-if00-port0");
        QVERIFY(QFile::link(QStringLiteral("/dev/ttyUSB7"), a));
        QVERIFY(QFile::link(QStringLiteral("/dev/ttyUSB8"), b));
        QFile plain(dir.path() + QStringLiteral("/not-a-link"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        const QMap<QString, QString> names = PortMap::byIdNames(dir.path());
        QCOMPARE(names.size(), 2);
        QCOMPARE(names.value(QStringLiteral("/dev/ttyUSB7")), a);
        QCOMPARE(names.value(QStringLiteral("/dev/ttyUSB8")), b);
        QCOMPARE(PortMap::byIdName(QStringLiteral("/dev/ttyUSB7"), dir.path()), a);
        QCOMPARE(PortMap::byIdName(a, dir.path()), a); // a by-id name is its own
        QCOMPARE(PortMap::byIdName(QStringLiteral("/dev/ttyUSB9"), dir.path()), QString());
        QCOMPARE(PortMap::byIdName(QStringLiteral("tcp://127.0.0.1:4001"), dir.path()), QString());
        QVERIFY(PortMap::byIdNames(dir.path() + QStringLiteral("/none")).isEmpty());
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
