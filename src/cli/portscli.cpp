#include "cli/portscli.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "cli/console.h"
#include "link/usbadapter.h"

namespace qm560 {

using namespace console;

namespace {

QJsonValue orNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

} // namespace

QStringList portLines(const PortMap &map, bool json)
{
    QStringList lines;
    for (int n = PortMap::kFirstPort; n <= PortMap::kLastPort; ++n) {
        const QString device = map.device(n);
        if (device.isEmpty())
            continue;
        const PortMap::Present adapter = map.adapter(n);
        const std::optional<int> latency = usbLatencyMs(map.adapterNode(n));
        if (json) {
            QJsonObject o;
            o.insert(QStringLiteral("port"), QStringLiteral("COM%1").arg(n));
            o.insert(QStringLiteral("device"), device);
            o.insert(QStringLiteral("node"), orNull(adapter.device));
            o.insert(QStringLiteral("by_id"), orNull(adapter.byId));
            o.insert(QStringLiteral("manufacturer"), orNull(adapter.manufacturer));
            o.insert(QStringLiteral("model"), orNull(adapter.description));
            o.insert(QStringLiteral("serial"), orNull(adapter.serialNumber));
            o.insert(QStringLiteral("usb_latency_ms"),
                     latency ? QJsonValue(*latency) : QJsonValue(QJsonValue::Null));
            lines << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
            continue;
        }
        QStringList parts{QStringLiteral("COM%1").arg(n), device};
        if (const QString what = PortMap::adapterText(adapter, device); !what.isEmpty())
            parts << what;
        if (const QString text = usbLatencyText(latency); !text.isEmpty())
            parts << text;
        lines << parts.join(QStringLiteral("  "));
    }
    return lines;
}

int runPorts(bool json)
{
    const QStringList lines = portLines(PortMap::fromSystem(), json);
    if (lines.isEmpty() && !json)
        err(cliText(QT_TRANSLATE_NOOP("qm560::Cli", "没有找到串口设备")));
    for (const QString &line : lines)
        out(line);
    return 0;
}

QString lineDescription(const QString &device, const QString &node, const QString &latency)
{
    QString text = device;
    if (!node.isEmpty() && node != device)
        text += QStringLiteral(" (%1)").arg(node);
    if (!latency.isEmpty())
        text += QStringLiteral("  ") + latency;
    return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "串口：%1")).arg(text);
}

} // namespace qm560
