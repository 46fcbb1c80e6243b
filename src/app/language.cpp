#include "app/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace qm560 {

namespace {

// Marks the translators installed here, so that a later call replaces them.
const char kTranslatorName[] = "qm560-translator";

// The English translation of the window's texts, built into the program.
const char kEnglishFile[] = ":/i18n/qm560_en.qm";
// Qt's own texts in Simplified Chinese, as the system's Qt translations have them: the
// widgets' (buttons, context menus) and the serial port's errors.
const char *const kQtChineseFiles[] = {"qtbase_zh_CN.qm", "qtserialport_zh_CN.qm"};

void install(QCoreApplication &app, const QString &file, const QString &directory = {})
{
    auto *translator = new QTranslator(&app);
    translator->setObjectName(QLatin1String(kTranslatorName));
    // A missing file leaves those texts as they are written: the window still works.
    if (translator->load(file, directory))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

// The language for messages that the environment names: its first entry, or nothing.
QString environmentLanguage()
{
    for (const char *variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (value.isEmpty())
            continue;
        // LANGUAGE is a list by preference ("en_GB:en"); the first entry is the language.
        return value.section(QLatin1Char(':'), 0, 0);
    }
    return {};
}

} // namespace

std::optional<Language> languageNamed(const QString &name)
{
    if (name == QLatin1String("zh"))
        return Language::Chinese;
    if (name == QLatin1String("en"))
        return Language::English;
    return std::nullopt;
}

Language languageFromEnvironment()
{
    return environmentLanguage().startsWith(QLatin1String("en")) ? Language::English
                                                                 : Language::Chinese;
}

void installTranslations(QCoreApplication &app, Language language)
{
    for (QTranslator *old : app.findChildren<QTranslator *>(QLatin1String(kTranslatorName),
                                                            Qt::FindDirectChildrenOnly)) {
        QCoreApplication::removeTranslator(old);
        delete old;
    }
    switch (language) {
    case Language::Chinese:
        // The window's source texts are Chinese already.
        for (const char *file : kQtChineseFiles)
            install(app, QLatin1String(file), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        break;
    case Language::English:
        // Qt's own texts are English as written.
        install(app, QLatin1String(kEnglishFile));
        break;
    }
}

Language namedLanguage(const QStringList &arguments, Language fallback)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        std::optional<Language> named;
        if (a == QLatin1String("--lang") && i + 1 < arguments.size())
            named = languageNamed(arguments[i + 1]);
        else if (a.startsWith(QLatin1String("--lang=")))
            named = languageNamed(a.mid(7));
        if (named)
            fallback = *named;
    }
    return fallback;
}

} // namespace qm560
