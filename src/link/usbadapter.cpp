/*
 * Reads what the kernel's device tree says about a serial device's adapter. The device path is
 * first turned into its tty name, following a link to the node it leads to. That name places the
 * device's directory under the root, and from there the driver link and the latency_timer file are
 * read. The root is one shared static that setSysfsRoot replaces, and an empty value restores
 * "/sys". Each lookup gives empty or nothing when the name or the file is not there.
 */
#include "link/usbadapter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qm560 {

namespace {

QString &rootSetting()
{
    // Made on first use; sysfsRoot and setSysfsRoot read and write this same string.
    static QString root = QStringLiteral("/sys");
    return root;
}

QString deviceDir(const QString &device)
{
    const QString name = ttyName(device);
    if (name.isEmpty())
        return {};
    // For example, "/dev/ttyUSB0" gives "/sys/class/tty/ttyUSB0/device" under the default root.
    return sysfsRoot() + QStringLiteral("/class/tty/") + name + QStringLiteral("/device");
}

} // namespace

QString sysfsRoot()
{
    return rootSetting();
}

void setSysfsRoot(const QString &root)
{
    rootSetting() = root.isEmpty() ? QStringLiteral("/sys") : root;
}

QString ttyName(const QString &device)
{
    const QFileInfo info(device);
    QString node = info.canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, so a dangling link falls back to
    // its own target.
    if (node.isEmpty()) // not there (yet): named as given, or as its link says
        node = info.isSymLink() ? info.symLinkTarget() : device;
    if (!node.startsWith(QLatin1String("/dev/")))
        return {};
    // Strips the five characters of "/dev/" and spells each remaining '/' as '!': "/dev/pts/4"
    // gives "pts!4".
    return node.mid(5).replace(QLatin1Char('/'), QLatin1Char('!'));
}

QString ttyDriver(const QString &device)
{
    const QString dir = deviceDir(device);
    if (dir.isEmpty())
        return {};
    const QString target = QFileInfo(dir + QStringLiteral("/driver")).symLinkTarget();
    // The last component of the driver link's target is the driver's name; the result is empty
    // when driver is no link.
    return target.isEmpty() ? QString() : target.section(QLatin1Char('/'), -1);
}

bool isFtdi(const QString &device)
{
    return ttyDriver(device) == QLatin1String("ftdi_sio");
}

std::optional<int> usbLatencyMs(const QString &device)
{
    const QString dir = deviceDir(device);
    if (dir.isEmpty())
        return std::nullopt;
    QFile file(dir + QStringLiteral("/latency_timer"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A few digits; a file of the device tree has no size to check beforehand.
    bool ok = false;
    const int ms = file.read(16).trimmed().toInt(&ok);
    // Unparsable text, or a value outside 0 to 255, counts as no latency.
    if (!ok || ms < 0 || ms > 255)
        return std::nullopt;
    return ms;
}

bool isUsbOrAcm(const QString &device)
{
    const QString name = ttyName(device);
    return name.startsWith(QLatin1String("ttyUSB")) || name.startsWith(QLatin1String("ttyACM"));
}

QString usbLatencyText(const QString &device)
{
    return usbLatencyText(usbLatencyMs(device));
}

QString usbLatencyText(std::optional<int> ms)
{
    if (!ms)
        return {};
    return QCoreApplication::translate("qm560::Adapter", "USB 延迟 %1 ms").arg(*ms);
}

} // namespace qm560
