#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

#include "commission/journal.h"

namespace qm560 {

class MSComm;

// The journal of the window's parameter writes and address changes: the entry of a click,
// journalled once its frame went out on the open port and settled by the block that comes
// after it.
class WindowJournal {
public:
    explicit WindowJournal(MSComm &comm) : m_comm(comm) {}

    // A write of register k's value, with the value the window showed before.
    JournalEntry parameterWrite(std::uint8_t station, int k, const QString &value,
                                const QString &before) const;
    // A change of the station's address to a new one.
    JournalEntry addressChange(std::uint8_t station, const QString &address) const;

    void sent(const JournalEntry &entry, const std::array<std::uint8_t, 8> &frame);
    void received(const QByteArray &block) { m_pending.received(block); }

private:
    MSComm &m_comm;
    PendingJournalWrite m_pending;
};

} // namespace qm560
