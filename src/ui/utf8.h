#pragma once

#include <QCoreApplication>
#include <QString>

#include <string>
#include <string_view>

#include "protocol/translatable.h"

namespace qm560 {

// A text of the protocol code (captions, messages: UTF-8) as the window shows it.
inline QString fromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A Chinese source text of the protocol code in the language installed: the protocol code
// marks its texts with QT_TRANSLATE_NOOP in a context (kMessageContext, kRegisterMapContext),
// and the window translates them here, as it shows them.
inline QString translated(std::string_view text, const char *context)
{
    const std::string source(text); // translate() wants its text ended by a nul
    return QCoreApplication::translate(context, source.c_str());
}

// translated() for the protocol code's functions that compose texts (their Translate).
inline std::string translatedText(std::string_view text, const char *context)
{
    return translated(text, context).toStdString();
}

} // namespace qm560
