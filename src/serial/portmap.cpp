#include "serial/portmap.h"

#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QtGlobal>

#include <algorithm>
#include <tuple>

namespace qm560 {

namespace {

QStringList presentDevices()
{
    QStringList devices;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        devices << info.systemLocation();
    return PortMap::sortDevices(devices);
}

// Sort key: group (ttyS, ttyUSB, ttyACM, other), then the name's stem, then its number.
struct DeviceKey {
    int group;
    QString stem;
    long number;
    QString name;
    bool operator<(const DeviceKey &o) const
    {
        return std::tie(group, stem, number, name) < std::tie(o.group, o.stem, o.number, o.name);
    }
};

DeviceKey keyOf(const QString &path)
{
    static const QRegularExpression tail(QStringLiteral("^(.*?)(\\d+)$"));
    const QString name = path.section(QLatin1Char('/'), -1);
    DeviceKey key{3, name, -1, path};
    const auto m = tail.match(name);
    if (m.hasMatch()) {
        key.stem = m.captured(1);
        key.number = m.captured(2).toLong();
    }
    if (key.stem == QLatin1String("ttyS"))
        key.group = 0;
    else if (key.stem == QLatin1String("ttyUSB"))
        key.group = 1;
    else if (key.stem == QLatin1String("ttyACM"))
        key.group = 2;
    return key;
}

} // namespace

QStringList PortMap::sortDevices(QStringList devices)
{
    std::sort(devices.begin(), devices.end(),
              [](const QString &a, const QString &b) { return keyOf(a) < keyOf(b); });
    return devices;
}

PortMap PortMap::fromSystem()
{
    PortMap map;
#ifdef Q_OS_WIN
    for (int n = kFirstPort; n <= kLastPort; ++n)
        map.m_devices.insert(n, QStringLiteral("COM%1").arg(n));
#else
    for (int n = kFirstPort; n <= kLastPort; ++n) {
        const QString named = qEnvironmentVariable(qPrintable(QStringLiteral("QM560_COM%1").arg(n)));
        if (!named.isEmpty())
            map.m_devices.insert(n, named);
    }
    map.m_discover = true;
    map.assignFree(presentDevices());
#endif
    return map;
}

PortMap PortMap::fixed(const QMap<int, QString> &devices)
{
    PortMap map;
    map.m_devices = devices;
    return map;
}

void PortMap::assignFree(const QStringList &devices)
{
    int n = kFirstPort;
    for (const QString &device : devices) {
        if (std::find(m_devices.cbegin(), m_devices.cend(), device) != m_devices.cend())
            continue;
        while (n <= kLastPort && m_devices.contains(n))
            ++n;
        if (n > kLastPort)
            return;
        m_devices.insert(n, device);
    }
}

void PortMap::refresh()
{
    if (m_discover)
        assignFree(presentDevices());
}

QString PortMap::device(int n) const { return m_devices.value(n); }

QString PortMap::describe(int n) const
{
    const QString dev = device(n);
    return dev.isEmpty() ? QStringLiteral("COM%1: 无设备").arg(n)
                         : QStringLiteral("COM%1: %2").arg(n).arg(dev);
}

} // namespace qm560
