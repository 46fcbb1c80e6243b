// Port numbers and the devices they stand for.
#include <QTest>

#include "serial/portmap.h"

using namespace qm560;

class TestPortMap : public QObject {
    Q_OBJECT
private slots:
    void devicesTakeNumbersInGroupAndNumericOrder()
    {
        const QStringList present{"/dev/ttyACM0", "/dev/ttyUSB10", "/dev/ttyS10", "/dev/rfcomm0",
                                  "/dev/ttyUSB2", "/dev/ttyS2", "/dev/ttyS0"};
        const QStringList expected{"/dev/ttyS0",   "/dev/ttyS2",   "/dev/ttyS10", "/dev/ttyUSB2",
                                   "/dev/ttyUSB10", "/dev/ttyACM0", "/dev/rfcomm0"};
        QCOMPARE(PortMap::sortDevices(present), expected);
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
