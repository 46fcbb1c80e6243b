/*
 * Builds journal entries for the window's register writes and address changes, each tagged with
 * the source "window" and the port's device name. sent() passes an entry, with its eight-byte
 * frame as a QByteArray, to the pending journal write only while the port is open. received()
 * hands each later block to that same pending write, which settles it.
 */
#include "ui/windowjournal.h"

#include "protocol/registermap.h"
#include "serial/mscomm.h"

namespace qm560 {

JournalEntry WindowJournal::parameterWrite(std::uint8_t station, int k, const QString &value,
                                           const QString &before) const
{
    // k must be a valid index into kRegisterNames; the register's name is converted from its UTF-8
    // bytes into the entry's register field.
    const std::string_view name = kRegisterNames[k];
    return {{},
            QStringLiteral("window"),
            m_comm.deviceName(),
            station,
            QString::fromUtf8(name.data(), qsizetype(name.size())),
            value,
            before,
            {},
            {}};
}

JournalEntry WindowJournal::addressChange(std::uint8_t station, const QString &address) const
{
    // The register field stays empty; the new address is the value and the station's current
    // number, as text, is the value before.
    return {{},
            QStringLiteral("window"),
            m_comm.deviceName(),
            station,
            {},
            address,
            QString::number(station),
            {},
            {}};
}

void WindowJournal::sent(const JournalEntry &entry, const std::array<std::uint8_t, 8> &frame)
{
    // Only a frame that went out is journalled; its reply settles the entry.
    if (m_comm.portOpen())
        m_pending.sent(entry, QByteArray(reinterpret_cast<const char *>(frame.data()),
                                         qsizetype(frame.size())));
}

} // namespace qm560
