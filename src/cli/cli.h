#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "cli/commissioncli.h"
#include "cli/recordcli.h"
#include "master/master.h"

namespace qm560 {

// Exit statuses of qm560-cli, for scripts to tell apart.
enum ExitStatus : int {
    kExitDone = 0,       // done and verified
    kExitNoReply = 1,    // no reply, or no sound reply, after the retries
    kExitUsage = 2,      // bad command line or input
    kExitMismatch = 3,   // written, but read back different
    kExitPortFailed = 4, // the port cannot be opened
};

// The command line of qm560-cli.
struct CliOptions {
    QString command; // read, write, address, watch, scan, profile
    QStringList arguments;
    QString device;
    qint32 baudRate = 9600;
    int station = 1;
    int timeoutMs = 100;
    bool timeoutGiven = false;
    int retries = 2;
    QString echo = QStringLiteral("auto"); // auto, on or off: the adapter's echo
    bool json = false;
    bool verbose = false;
    QString language; // empty: from the environment
    bool help = false;
    bool version = false;
    bool force = false;
    std::optional<int> newAddress;
    int intervalMs = 1000;
    std::optional<long> count;
    bool csv = false;
    CommissionOptions commission; // scan and profile
    RecordOptions record;         // records, journal, calibrate
};

struct ParsedCli {
    CliOptions options;
    QString error; // one line naming the option; empty when the command line is good
};

ParsedCli parseCli(const QStringList &arguments);

// Runs the command line (without the program's name) in the running QCoreApplication and
// returns the exit status; the line is released on return.
int runCli(const QStringList &arguments);

} // namespace qm560
