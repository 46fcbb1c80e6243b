#pragma once

#include <QByteArray>

#include <cstdint>
#include <span>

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
