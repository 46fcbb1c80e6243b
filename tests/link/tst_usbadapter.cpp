// What the device tree says of a serial adapter (its driver, an FTDI chip's latency timer),
// read from a tree the test builds, and what the serial line makes of it on open.
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "fakesysfs.h"
#include "link/serialtransport.h"
#include "link/usbadapter.h"
#include "ptypair.h"

using namespace qm560;

class TestUsbAdapter : public QObject {
    Q_OBJECT
private slots:
    void ttyNamesAsTheKernelSpellsThem_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("name");
        QTest::newRow("usb") << "/dev/ttyUSB3"
                             << "ttyUSB3";
        QTest::newRow("acm") << "/dev/ttyACM0"
                             << "ttyACM0";
        QTest::newRow("a pty, its slash as '!'") << "/dev/pts/17"
                                                 << "pts!17";
        QTest::newRow("no device node") << "tcp://127.0.0.1:4001"
                                        << "";
    }
    void ttyNamesAsTheKernelSpellsThem()
    {
        QFETCH(QString, device);
        QFETCH(QString, name);
        QCOMPARE(ttyName(device), name);
    }

    // A by-id name is a link to the node: the node's entry is read.
    void aLinkIsFollowedToItsNode()
    {
        QTemporaryDir byId;
        const QString link =
            byId.path() + QStringLiteral("/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0");
        QVERIFY(QFile::link(QStringLiteral("/dev/ttyUSB9"), link));
        QCOMPARE(ttyName(link), QStringLiteral("ttyUSB9"));
        QVERIFY(isUsbOrAcm(link));
    }

    void theDriverAndTheLatencyComeFromTheTree_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QByteArray>("latency"); // the file's bytes; null: no such file
        QTest::addColumn<bool>("ftdi");
        QTest::addColumn<int>("ms"); // -1: none
        QTest::addColumn<QString>("text");
        QTest::newRow("FTDI, default timer")
            << "ftdi_sio" << QByteArray("16\n") << true << 16 << QStringLiteral("USB 延迟 16 ms");
        QTest::newRow("FTDI, low latency")
            << "ftdi_sio" << QByteArray("1\n") << true << 1 << QStringLiteral("USB 延迟 1 ms");
        QTest::newRow("CP210x, no timer") << "cp210x" << QByteArray() << false << -1 << "";
        QTest::newRow("ACM") << "cdc_acm" << QByteArray() << false << -1 << "";
        QTest::newRow("a timer that makes no sense")
            << "ftdi_sio" << QByteArray("fast\n") << true << -1 << "";
        QTest::newRow("a timer out of range")
            << "ftdi_sio" << QByteArray("300\n") << true << -1 << "";
    }
    void theDriverAndTheLatencyComeFromTheTree()
    {
        QFETCH(QString, driver);
        QFETCH(QByteArray, latency);
        QFETCH(bool, ftdi);
        QFETCH(int, ms);
        QFETCH(QString, text);
        FakeSysfs sysfs;
        sysfs.addTty(QStringLiteral("ttyUSB0"), driver, latency);
        const QString device = QStringLiteral("/dev/ttyUSB0");
        QCOMPARE(ttyDriver(device), driver);
        QCOMPARE(isFtdi(device), ftdi);
        QCOMPARE(usbLatencyMs(device).value_or(-1), ms);
        QCOMPARE(usbLatencyText(device), text);
    }

    void aDeviceNotInTheTreeHasNothing()
    {
        FakeSysfs sysfs;
        QCOMPARE(ttyDriver(QStringLiteral("/dev/ttyUSB5")), QString());
        QVERIFY(!usbLatencyMs(QStringLiteral("/dev/ttyUSB5")));
        QCOMPARE(usbLatencyText(QStringLiteral("/dev/ttyUSB5")), QString());
    }

    void onlyUsbAndAcmAdaptersAreUsbOrAcm_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("usb");
        QTest::newRow("ttyUSB") << "/dev/ttyUSB0" << true;
        QTest::newRow("ttyACM") << "/dev/ttyACM12" << true;
        QTest::newRow("board") << "/dev/ttyS0" << false;
        QTest::newRow("pty") << "/dev/pts/3" << false;
        QTest::newRow("network") << "rfc2217://127.0.0.1:2217" << false;
    }
    void onlyUsbAndAcmAdaptersAreUsbOrAcm()
    {
        QFETCH(QString, device);
        QFETCH(bool, usb);
        QCOMPARE(isUsbOrAcm(device), usb);
    }

    // A line whose tree says FTDI but whose tty has no serial settings (a pty answers the
    // ioctl with ENOTTY): nothing to set, no word said, and the line works.
    void noLowLatencyToSetIsNoFault()
    {
        Pty pty;
        QVERIFY(pty.isValid());
        FakeSysfs sysfs;
        sysfs.addTty(ttyName(pty.path()), QStringLiteral("ftdi_sio"), "16\n");
        QVERIFY(isFtdi(pty.path()));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        SerialTransport line(pty.path());
        QVERIFY(line.open(LineSettings{9600}));
        QVERIFY(!line.lowLatencySet());
        QCOMPARE(line.usbLatencyMs().value_or(-1), 16); // as read back from the tree
        const QByteArray request = QByteArray::fromHex("01030000000D840F");
        QVERIFY(line.write(request));
        QCOMPARE(pty.read(request.size()), request);
        const QByteArray reply = QByteArray::fromHex("0103020001");
        pty.write(reply);
        QTRY_COMPARE_WITH_TIMEOUT(line.bytesAvailable(), qint64(reply.size()), 15000);
        QCOMPARE(line.readAll(), reply);
        line.close();
        QVERIFY(!line.isOpen());
        QVERIFY(!line.usbLatencyMs());
    }

    // A by-id name opens the node it leads to, held as that node: the node opened by its own
    // name meanwhile is busy, and the other way round (root, whom the exclusive flag does
    // not stop, included: the lock file is the node's).
    void aLinkAndItsNodeAreOneLine()
    {
        Pty pty;
        QTemporaryDir byId;
        const QString link =
            byId.path() + QStringLiteral("/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0");
        QVERIFY(QFile::link(pty.path(), link));
        {
            SerialTransport first(link);
            QVERIFY(first.open(LineSettings{9600}));
            SerialTransport second(pty.path());
            QVERIFY(!second.open(LineSettings{9600}));
            QCOMPARE(second.openFailure().reason, OpenFailure::Reason::Busy);
        }
        SerialTransport first(pty.path());
        QVERIFY(first.open(LineSettings{9600}));
        SerialTransport second(link);
        QVERIFY(!second.open(LineSettings{9600}));
        QCOMPARE(second.openFailure().reason, OpenFailure::Reason::Busy);
        QCOMPARE(second.openFailure().device, link);
    }

    // Any other chip is not asked at all.
    void aLineOfAnotherChipHasNoLatency()
    {
        Pty pty;
        FakeSysfs sysfs;
        sysfs.addTty(ttyName(pty.path()), QStringLiteral("cp210x"), "16\n");
        SerialTransport line(pty.path());
        QVERIFY(line.open(LineSettings{9600}));
        QVERIFY(!line.lowLatencySet());
        QVERIFY(!line.usbLatencyMs());
    }
};

QTEST_GUILESS_MAIN(TestUsbAdapter)
#include "tst_usbadapter.moc"
