#pragma once

#include <QString>
#include <QStringList>

#include "serial/portmap.h"

namespace qm560 {

// qm560-cli ports: every port of the map with a device, one line (or one JSON object) each:
// its number, the device it opens (the by-id name where there is one), the node, maker,
// model, serial and USB latency.
QStringList portLines(const PortMap &map, bool json);
int runPorts(bool json);

// The line a verbose run starts with: the device as opened (its by-id name where it has one),
// the node it leads to, and its USB latency.
QString lineDescription(const QString &device, const QString &node, const QString &latency);

} // namespace qm560
