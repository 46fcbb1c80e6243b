/*
 * Maps COM port numbers to device names. Some numbers are fixed by the caller or, outside Windows,
 * by environment variables; the free ones go, in sorted order, to the serial devices found
 * present. Outside Windows, fromSystem starts the device search on its own thread. The first
 * lookup or refresh waits for that search and assigns what it found. Each adapter's details are
 * stored under the name its port uses, the node or the by-id link, and tooltips and list entries
 * are built from them.
 */
#include "serial/portmap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QtGlobal>

#include <algorithm>
#include <system_error>
#include <tuple>

#include "link/usbadapter.h"

namespace qm560 {

namespace {

QList<PortMap::Present> systemDevices()
{
    return PortMap::presentDevices();
}

// What the system gives when it knows nothing.
QString known(const QString &text)
{
    return text == QLatin1String("n/a") ? QString() : text;
}

// "ttyUSB0" for /dev/ttyUSB0, "pts/4" for /dev/pts/4; an address as it is.
QString shortName(const QString &device)
{
    return device.startsWith(QLatin1String("/dev/")) ? device.mid(5) : device;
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
        // Members compare in order, and the number as a number: /dev/ttyUSB2 {0,"ttyUSB",2} sorts
        // before /dev/ttyUSB10 {0,"ttyUSB",10}. Every ttyUSB sorts before ttyACM, then other
        // names, then ttyS.
        return std::tie(group, stem, number, name) < std::tie(o.group, o.stem, o.number, o.name);
    }
};

DeviceKey keyOf(const QString &path)
{
    // The lazy stem makes the digits the whole trailing run: "ttyUSB12" gives "ttyUSB" and 12.
    static const QRegularExpression tail(QStringLiteral("^(.*?)(\\d+)$"));
    const QString name = path.section(QLatin1Char('/'), -1);
    // A name without trailing digits keeps its whole name as stem and number -1, so it sorts
    // before numbered names of the same stem. The full path breaks any remaining tie.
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

// Maps each device node, resolved through the links, to the first by-id link that points at it.
QMap<QString, QString> PortMap::byIdNames(const QString &byIdDir)
{
    QMap<QString, QString> names;
    const QDir dir(byIdDir);
    // In name order, so that a node with two links always gets the same one.
    for (const QFileInfo &link :
         dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!link.isSymLink())
            continue;
        QString node = link.canonicalFilePath();
        if (node.isEmpty())
            node = link.symLinkTarget(); // a node not there (a test's tree)
        if (!node.isEmpty() && !names.contains(node))
            names.insert(node, link.absoluteFilePath());
    }
    return names;
}

QString PortMap::byIdName(const QString &device, const QString &byIdDir)
{
    if (device.isEmpty())
        return {};
    const QFileInfo info(device);
    // A device already named by its by-id path is returned as it is.
    if (info.absolutePath() == QDir(byIdDir).absolutePath())
        return device;
    const QString node = info.canonicalFilePath();
    // Otherwise the device is looked up by its resolved node, or by the name as given when that
    // does not resolve. The result is empty when no link points at it.
    return byIdNames(byIdDir).value(node.isEmpty() ? device : node);
}

QList<PortMap::Present> PortMap::presentDevices(const QString &byIdDir)
{
    const QMap<QString, QString> byId = byIdNames(byIdDir);
    QList<Present> devices;
    QStringList seen;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        const QString node = info.systemLocation();
        // A node the system lists twice appears once.
        if (seen.contains(node))
            continue;
        seen << node;
        devices.append({node, known(info.description()), byId.value(node),
                        known(info.manufacturer()), known(info.serialNumber())});
    }
    return devices;
}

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
    // On Windows every number gets a device, COMn unless named, and no search is started.
    for (int n = kFirstPort; n <= kLastPort; ++n)
        map.m_devices.insert(n, named.value(n, QStringLiteral("COM%1").arg(n)));
#else
    for (int n = kFirstPort; n <= kLastPort; ++n) {
        // QM560_COM3=/dev/ttyUSB1 gives port 3 that device when named has no entry for 3. A number
        // with neither stays free for the search.
        const QString device =
            named.value(n, qEnvironmentVariable(qPrintable(QStringLiteral("QM560_COM%1").arg(n))));
        if (!device.isEmpty())
            map.m_devices.insert(n, device);
    }
    map.m_discover = true;
    map.m_searchedAt = std::chrono::steady_clock::now();
    try {
        // The search runs on its own thread, so building the map does not wait for it. It is
        // shared so that the const settle can take its result.
        map.m_firstSearch = std::async(std::launch::async, systemDevices).share();
    } catch (const std::system_error &) { // no thread to be had: search now
        map.assignFree(systemDevices());
    }
#endif
    return map;
}

void PortMap::settle() const
{
    if (!m_firstSearch.valid())
        return;
    // get() blocks until the search is done. Clearing the future afterwards makes later calls do
    // nothing, so its devices are assigned once.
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

// A device a port already names, by node or by by-id link, only has its details updated. Otherwise
// it takes the lowest free number under its by-id name when it has one, so a later search that
// finds it under a new node still matches it. Nothing is ever removed, so an unplugged device
// keeps its number.
void PortMap::assignFree(const QList<Present> &present) const
{
    QStringList devices;
    QMap<QString, Present> byNode;
    // Taken by value, so tidying the details leaves the caller's list untouched.
    for (Present p : present) {
        devices << p.device;
        p.description = known(p.description);
        p.manufacturer = known(p.manufacturer);
        p.serialNumber = known(p.serialNumber);
        byNode.insert(p.device, p);
    }
    int n = kFirstPort;
    for (const QString &device : sortDevices(devices)) {
        const Present &p = byNode[device];
        // A port given already, by its node or by its by-id name: the adapter is there once,
        // and what is known of it is what was seen last.
        const auto given =
            std::find_if(m_devices.cbegin(), m_devices.cend(), [&p](const QString &d) {
                return d == p.device || (!p.byId.isEmpty() && d == p.byId);
            });
        if (given != m_devices.cend()) {
            m_adapters.insert(*given, p);
            continue;
        }
        // n only moves forward. With ports 1 and 2 named, ttyACM0 and ttyUSB0 found get 4 and 3,
        // because ttyUSB sorts first.
        while (n <= kLastPort && m_devices.contains(n))
            ++n;
        // Once the numbers run out, the remaining devices get neither a number nor stored details.
        if (n > kLastPort)
            return;
        const QString name = p.byId.isEmpty() ? p.device : p.byId;
        m_devices.insert(n, name);
        m_adapters.insert(name, p);
    }
}

void PortMap::refresh()
{
    if (!m_discover)
        return;
    if (m_firstSearch.valid()) {
        settle();
        // Within a second of the start-up search, its result stands in for a new search.
        if (std::chrono::steady_clock::now() - m_searchedAt < kFreshSearch)
            return; // the start-up's search: no need to look again at once
    }
    assignFree(systemDevices());
}

QString PortMap::device(int n) const
{
    // Every lookup settles the start-up search first, so the first one may wait for it.
    settle();
    return m_devices.value(n);
}

PortMap::Present PortMap::adapter(int n) const
{
    const QString dev = device(n);
    if (dev.isEmpty())
        return {};
    // A device with no details known yields a Present that holds only its name.
    return m_adapters.value(dev, Present{dev, {}, {}, {}, {}});
}

QString PortMap::adapterNode(int n) const
{
    const Present p = adapter(n);
    // The node seen at the last search, or else the name the port was given.
    return p.device.isEmpty() ? device(n) : p.device;
}

QString PortMap::adapterText(const Present &adapter, const QString &device)
{
    QStringList parts;
    // The node is shown only when it differs from the name the port uses, as for a by-id link.
    if (!adapter.device.isEmpty() && adapter.device != device)
        parts << shortName(adapter.device);
    if (!adapter.manufacturer.isEmpty())
        parts << adapter.manufacturer;
    if (!adapter.description.isEmpty())
        parts << adapter.description;
    if (!adapter.serialNumber.isEmpty())
        parts
            << QCoreApplication::translate("qm560::PortMap", "序列号 %1").arg(adapter.serialNumber);
    return parts.join(QStringLiteral("  "));
}

QString PortMap::describe(int n) const
{
    const QString dev = device(n);
    if (dev.isEmpty())
        return QCoreApplication::translate("qm560::PortMap", "COM%1: 无设备").arg(n);
    QString text = QStringLiteral("COM%1: %2").arg(n).arg(dev);
    if (const QString what = adapterText(adapter(n), dev); !what.isEmpty())
        text += QLatin1Char('\n') + what;
    // As the adapter has it now (the open of the line shortens it), by the node seen last.
    if (const QString latency = usbLatencyText(adapterNode(n)); !latency.isEmpty())
        text += QLatin1Char('\n') + latency;
    return text;
}

QString PortMap::entryText(int n) const
{
    const QString dev = device(n);
    QString text = QStringLiteral("COM%1").arg(n);
    if (dev.isEmpty())
        return text;
    const Present p = adapter(n);
    // The node the adapter has now, short; its by-id name is in the tooltip.
    text += QStringLiteral("  ") + shortName(p.device.isEmpty() ? dev : p.device);
    if (!p.description.isEmpty())
        text += QStringLiteral("  ") + p.description;
    return text;
}

} // namespace qm560
