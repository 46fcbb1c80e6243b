#pragma once

#include <QString>

#include "link/transport.h"

namespace qm560 {

// Why port n did not open, in one line the operator can act on; empty after an open that
// succeeded. The window shows it under its busy message and in the port's tooltip, qm560-cli
// after the same message.
QString openFailureText(const OpenFailure &failure, int port);

// The message of a failed open, its lines joined by `separator`: where the cause is known and
// is not a line in use, the cause alone ("/dev/ttyUSB0：没有这个设备", "tcp://...：连接被拒绝");
// for a line in use, or a cause not known, "串口已打开或被占用！" first and then the cause.
QString openFailureMessage(const OpenFailure &failure, int port, const QString &separator);

// Whether the rate the tool sets on a line reaches the device's port: not over raw tcp://,
// where a device server's port runs at the rate set on the server.
bool rateFollowsOnLine(const QString &device);
// What to say before a baud change on such a line.
QString rateDoesNotFollowText();

} // namespace qm560
