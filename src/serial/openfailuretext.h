#pragma once

#include <QString>

#include "link/transport.h"

namespace qm560 {

// Why port n did not open, in one line the operator can act on; empty after an open that
// succeeded. The window shows it under its busy message and in the port's tooltip, qm560-cli
// after the same message.
QString openFailureText(const OpenFailure &failure, int port);

} // namespace qm560
