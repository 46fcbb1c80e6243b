#pragma once

// Marks a text of the protocol code for Qt's translation tools without bringing Qt in: lupdate
// finds the texts by the macro's name, and the window translates them where it shows them,
// in the context given here.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(context, text) text
#endif

namespace qm560 {

// The contexts of the protocol code's texts in the translation files.
inline constexpr const char *kMessageContext = "qm560::msg";
inline constexpr const char *kRegisterMapContext = "qm560::RegisterMap";

} // namespace qm560
