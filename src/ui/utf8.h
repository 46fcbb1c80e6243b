#pragma once

#include <QString>

#include <string_view>

namespace qm560 {

// A text of the protocol code (captions, messages: UTF-8) as the window shows it.
inline QString fromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace qm560
