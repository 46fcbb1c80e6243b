#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace qm560 {

class Master;
class Transport;
struct CliOptions;

// The options of scan and profile.
struct CommissionOptions {
    int from = 1;
    int to = 249;
    std::vector<qint32> baudRates; // empty: the line's rate (-b)
    bool first = false;
    std::vector<int> stations; // --stations: in their order; empty: -a
    bool dryRun = false;
    bool withCorrections = false; // profile save: the unit's two corrections in the set too
    QString backup;
    QString report;
    QStringList given; // the options named on the command line
};

bool isCommissionCommand(const QString &command);
// The lines of --help on scan and profile.
QString commissionHelpText();
// Whether the option takes a value (--from 1), is a flag (--first), or is none of these.
bool isCommissionValueOption(const QString &name);
bool isCommissionFlag(const QString &name);
// Takes the option's value; an error line naming the option, empty when it is good.
QString setCommissionOption(CommissionOptions &o, const QString &name, const QString &value);
// The arguments' count and the options' places: an error line, empty when good.
QString checkCommissionCommand(const CliOptions &o);

// One run of scan or profile on the command line.
class CommissionRun {
public:
    explicit CommissionRun(const CliOptions &options);
    ~CommissionRun();

    bool handles() const;
    // What comes before the line is opened: the files read (a refusal: status 2) and a diff of
    // two files, which needs no line. A status to end with, or nothing to go on.
    std::optional<int> beforeLine();
    // Starts on the open line; the event loop's exit status is the command's.
    void start(Master &master, Transport &line);
    // After the event loop ended with status (128 + a signal when interrupted).
    int finish(int status);

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace qm560
