/*
 * Lists the system's serial ports for the ports command and builds the line a verbose run starts
 * with. portLines walks every port number of the map in order and skips numbers with no device.
 * For each remaining port it gives either one text line of parts separated by two spaces or one
 * JSON object. runPorts feeds it the system's map and prints the lines.
 */
#include "cli/portscli.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "cli/console.h"
#include "link/usbadapter.h"

namespace qm560 {

using namespace console;

namespace {

// A text as JSON (Qt escapes it), or null for none.
QString jsonText(const QString &text)
{
    // An empty text, such as a missing serial number, becomes a JSON null rather than an empty
    // string.
    if (text.isEmpty())
        return QStringLiteral("null");
    // Qt escapes only whole documents, so the text goes in as a one-element array and the brackets
    // are cut off: a"b becomes ["a\"b"], then "a\"b".
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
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
            lines << QStringLiteral("{\"port\": \"COM%1\", \"device\": %2, \"node\": %3, "
                                    "\"by_id\": %4, \"manufacturer\": %5, \"model\": %6, "
                                    "\"serial\": %7, \"usb_latency_ms\": %8}")
                         .arg(n)
                         .arg(jsonText(device), jsonText(map.adapterNode(n)),
                              jsonText(adapter.byId), jsonText(adapter.manufacturer),
                              jsonText(adapter.description), jsonText(adapter.serialNumber),
                              latency ? QString::number(*latency) : QStringLiteral("null"));
            continue;
        }
        QStringList parts{QStringLiteral("COM%1").arg(n), device};
        // The adapter's text and the latency are added only when non-empty, so a bare port reads
        // as just its number and device.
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
    // With no ports, the text form explains why on the error stream while JSON prints nothing; the
    // exit status is 0 either way.
    if (lines.isEmpty() && !json)
        err(cliText(QT_TRANSLATE_NOOP("qm560::Cli", "没有找到串口设备")));
    for (const QString &line : lines)
        out(line);
    return 0;
}

QString lineDescription(const QString &device, const QString &node, const QString &latency)
{
    QString text = device;
    // The node is shown only when it differs from the device, as when the device is a by-id name
    // that leads to it.
    if (!node.isEmpty() && node != device)
        text += QStringLiteral(" (%1)").arg(node);
    if (!latency.isEmpty())
        text += QStringLiteral("  ") + latency;
    return cliText(QT_TRANSLATE_NOOP("qm560::Cli", "线路：%1")).arg(text);
}

} // namespace qm560
