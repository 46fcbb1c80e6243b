#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <span>

#include "protocol/frame.h"

// Byte strings in the tests are written as hex text, "01 03 00 00 00 0D".
inline QByteArray hexBytes(const char *hex) {
    return QByteArray::fromHex(hex);
}

inline std::span<const std::uint8_t> asSpan(const QByteArray &bytes) {
    return {reinterpret_cast<const std::uint8_t *>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

// Upper-case hex with a blank between bytes, the way the rows spell their frames.
inline QByteArray hexOf(std::span<const std::uint8_t> bytes) {
    return QByteArray(reinterpret_cast<const char *>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()))
        .toHex(' ')
        .toUpper();
}

// The bytes with their CRC-16 appended, low-order byte first.
inline QByteArray withCrc(QByteArray bytes) {
    const auto crc = qm560::Crc16(asSpan(bytes), static_cast<int>(bytes.size()) - 1);
    return bytes.append(char(crc.first)).append(char(crc.second));
}

// A read reply with its CRC: address, function 03, byte count, the words.
inline QByteArray readReply(quint8 address, const QList<quint16> &words) {
    QByteArray r;
    r.append(char(address)).append(char(qm560::kReadHoldingRegisters)).append(char(words.size() * 2));
    for (quint16 w : words)
        r.append(char(w >> 8)).append(char(w & 0xFF));
    return withCrc(r);
}
