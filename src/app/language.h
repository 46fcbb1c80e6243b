#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QCoreApplication;

namespace qm560 {

// The languages of the window: its Chinese source texts, or their English translation.
enum class Language { Chinese, English };

// The language that --lang names ("zh" or "en"); nothing for any other name.
std::optional<Language> languageNamed(const QString &name);

// The language that the last --lang among the arguments names, read before their parse (which
// may fail); fallback where none does.
Language namedLanguage(const QStringList &arguments, Language fallback);

// The system's language for messages, as gettext reads it: LANGUAGE (its first entry), then
// LC_ALL, LC_MESSAGES, LANG, the first one set; English when it starts with "en", Chinese
// otherwise.
Language languageFromEnvironment();

// The window's texts and Qt's own (message box buttons, the text boxes' context menu) in the
// language. Replaces what an earlier call installed; call it before the window is made.
void installTranslations(QCoreApplication &app, Language language);

} // namespace qm560
