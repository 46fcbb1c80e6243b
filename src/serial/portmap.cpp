#include "serial/portmap.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QtGlobal>

#include <algorithm>
#include <system_error>
#include <tuple>

namespace qm560 {

namespace {

// In no particular order.
QList<PortMap::Present> presentDevices()
{
    QList<PortMap::Present> devices;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        devices.append({info.systemLocation(), info.description()});
    return devices;
}

// A first search this recent is as good as a new one.
constexpr std::chrono::seconds kFreshSearch{1};

// Sort key: group (ttyUSB, ttyACM, other, ttyS), then the name's stem, then its number.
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
    DeviceKey key{2, name, -1, path};
    const auto m = tail.match(name);
    if (m.hasMatch()) {
        key.stem = m.captured(1);
        key.number = m.captured(2).toLong();
    }
    if (key.stem == QLatin1String("ttyUSB"))
        key.group = 0;
    else if (key.stem == QLatin1String("ttyACM"))
        key.group = 1;
    else if (key.stem == QLatin1String("ttyS"))
        key.group = 3;
    return key;
}

} // namespace

QStringList PortMap::sortDevices(QStringList devices)
{
    std::sort(devices.begin(), devices.end(),
              [](const QString &a, const QString &b) { return keyOf(a) < keyOf(b); });
    return devices;
}

PortMap PortMap::fromSystem(const QMap<int, QString> &named)
{
    PortMap map;
#ifdef Q_OS_WIN
    for (int n = kFirstPort; n <= kLastPort; ++n)
        map.m_devices.insert(n, named.value(n, QStringLiteral("COM%1").arg(n)));
#else
    for (int n = kFirstPort; n <= kLastPort; ++n) {
        const QString device =
            named.value(n, qEnvironmentVariable(qPrintable(QStringLiteral("QM560_COM%1").arg(n))));
        if (!device.isEmpty())
            map.m_devices.insert(n, device);
    }
    map.m_discover = true;
    map.m_searchedAt = std::chrono::steady_clock::now();
    try {
        map.m_firstSearch = std::async(std::launch::async, presentDevices).share();
    } catch (const std::system_error &) { // no thread to be had: search now
        map.assignFree(presentDevices());
    }
#endif
    return map;
}

void PortMap::settle() const
{
    if (!m_firstSearch.valid())
        return;
    const QList<Present> found = m_firstSearch.get();
    m_firstSearch = {};
    assignFree(found);
}

PortMap PortMap::fixed(const QMap<int, QString> &devices)
{
    PortMap map;
    map.m_devices = devices;
    return map;
}

PortMap PortMap::assigned(const QMap<int, QString> &named, const QList<Present> &present)
{
    PortMap map = fixed(named);
    map.assignFree(present);
    return map;
}

void PortMap::assignFree(const QList<Present> &present) const
{
    QStringList devices;
    for (const Present &p : present) {
        devices << p.device;
        if (!p.description.isEmpty())
            m_descriptions.insert(p.device, p.description);
    }
    int n = kFirstPort;
    for (const QString &device : sortDevices(devices)) {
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
    if (!m_discover)
        return;
    if (m_firstSearch.valid()) {
        settle();
        if (std::chrono::steady_clock::now() - m_searchedAt < kFreshSearch)
            return; // the start-up's search: no need to look again at once
    }
    assignFree(presentDevices());
}

QString PortMap::device(int n) const
{
    settle();
    return m_devices.value(n);
}

QString PortMap::describe(int n) const
{
    const QString dev = device(n);
    return dev.isEmpty() ? QCoreApplication::translate("qm560::PortMap", "COM%1: 无设备").arg(n)
                         : QStringLiteral("COM%1: %2").arg(n).arg(dev);
}

QString PortMap::entryText(int n) const
{
    const QString dev = device(n);
    QString text = QStringLiteral("COM%1").arg(n);
    if (dev.isEmpty())
        return text;
    text += QStringLiteral("  ") + (dev.startsWith(QLatin1String("/dev/")) ? dev.mid(5) : dev);
    const QString description = m_descriptions.value(dev);
    if (!description.isEmpty() && description != QLatin1String("n/a"))
        text += QStringLiteral("  ") + description;
    return text;
}

} // namespace qm560
