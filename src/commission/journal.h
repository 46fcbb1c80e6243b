#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace qm560 {

// One write to a unit, as the journal keeps it. Values are the window's texts ("33.50").
struct JournalEntry {
    QDateTime time;                  // empty: now
    QString source;                  // "window", "commission", "cli"
    QString line;                    // the device or network address
    int station = 0;                 // the station the write went to
    QString parameter;               // a register's name; empty for an address change
    QString value;                   // the value sent (the new address for an address change)
    std::optional<QString> before;   // where known
    std::optional<QString> readBack; // where read
    QString result;                  // "written", "mismatch", "sent_unconfirmed", "failed", ...
    bool isAddress() const { return parameter.isEmpty(); }
};

// $XDG_STATE_HOME/qm560/journal.jsonl, ~/.local/state/qm560/journal.jsonl when it is not set.
QString journalPath();

// The entry as one line of JSON with its line end.
QByteArray journalLine(const JournalEntry &entry);
// The entry of a line, or nothing when the line is no entry.
std::optional<JournalEntry> journalEntry(const QByteArray &line);

// Appends the entry to the journal, its folder made where missing. A journal that cannot be
// written is told once (to the warning function, standard error by default) and never
// stops anything: false then, and the write goes on.
bool appendToJournal(const JournalEntry &entry);
// A new warning function (nothing: standard error again) is told anew.
void setJournalWarning(std::function<void(const QString &)> warn);

// The journal's entries (a regular file of at most 64 MiB), oldest first; false with why in
// error. A journal not made yet holds nothing.
bool readJournal(std::vector<JournalEntry> *entries, QString *error);

// A write whose outcome shows in the block that comes after it (the main window's, which
// sends and shows the echo): the entry waits for that block, then goes into the journal as
// "written" when the block is the request's echo, "exception" when the unit refused it, else
// "sent_unconfirmed" (also when the next write goes out, or the window closes, first).
class PendingJournalWrite {
public:
    PendingJournalWrite() = default;
    PendingJournalWrite(const PendingJournalWrite &) = delete;
    PendingJournalWrite &operator=(const PendingJournalWrite &) = delete;
    ~PendingJournalWrite() { settle({}); }

    void sent(const JournalEntry &entry, const QByteArray &request);
    void received(const QByteArray &block) { settle(block); }

private:
    void settle(const QByteArray &block);

    std::optional<JournalEntry> m_entry;
    QByteArray m_request;
};

} // namespace qm560
