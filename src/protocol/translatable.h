#pragma once

// Marks a text of the protocol code for Qt's translation tools without bringing Qt in: lupdate
// finds the texts by the macro's name, and the window translates them where it shows them,
// in the context given here.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(context, text) text
#endif

#include <initializer_list>
#include <string>
#include <string_view>

namespace qm560 {

// The contexts of the protocol code's texts in the translation files.
inline constexpr const char *kMessageContext = "qm560::msg";
inline constexpr const char *kRegisterMapContext = "qm560::RegisterMap";
inline constexpr const char *kTrafficContext = "qm560::traffic";

// Turns a marked source text into the language shown. The protocol code's functions that
// compose texts take one; sourceText, the default, keeps the Chinese source.
using Translate = std::string (*)(std::string_view text, const char *context);
inline std::string sourceText(std::string_view text, const char *)
{
    return std::string(text);
}

// The text with %1, %2, ... replaced by the values in their order (a translation may move
// them).
inline std::string fillIn(std::string text, std::initializer_list<std::string> values)
{
    int n = 1;
    for (const std::string &value : values) {
        const std::string mark = '%' + std::to_string(n++);
        if (const auto at = text.find(mark); at != std::string::npos)
            text.replace(at, mark.size(), value);
    }
    return text;
}

} // namespace qm560
