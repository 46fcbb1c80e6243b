#pragma once

#include <QString>
#include <QStringList>

#include "link/transport.h"

namespace qm560 {

// Whether the command line asks for `listen`: its first word that is neither an option nor an
// option's value.
bool isListenCommand(const QStringList &arguments);

// `listen`: another master's conversation on the line, heard and never answered; one line an
// exchange and a summary at the end (the seconds are up, or SIGINT/SIGTERM). The exit status.
int runListen(const QStringList &arguments);

QString listenHelpText();

// The command line's own rules, kept in cli.cpp: the device a -d names (COMn through the
// window's port map; port set to n) and why a line did not open (the whole error line).
QString cliDeviceOf(const QString &text, int &port);
QString cliOpenFailureText(const OpenFailure &failure, int port);

} // namespace qm560
