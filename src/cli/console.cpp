/*
 * Puts the command-line tool's texts through the installed translations, writes results to the
 * standard output and errors to the standard error, and flushes after each write. Every err() line
 * is also kept for the current run. When JSON errors are on and the status is not zero, endRun()
 * joins those lines with "; " into one JSON object. It then clears the list, so the next run
 * starts empty. wholeNumber() checks an option's numeric value against a range.
 */
#include "cli/console.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonArray>
#include <QStringList>

#include <cstdio>

#include "protocol/registermap.h"
#include "protocol/traffic.h"
#include "protocol/translatable.h"

namespace qm560::console {

QString cliText(const char *source) { return QCoreApplication::translate("qm560::Cli", source); }

QString utf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString translated(std::string_view text, const char *context)
{
    return QCoreApplication::translate(context, std::string(text).c_str());
}

std::string translatedText(std::string_view text, const char *context)
{
    return translated(text, context).toStdString();
}

QString captionOf(int r) { return translated(RegisterMap[r].caption, kRegisterMapContext); }

QString valueWithUnit(int r, std::uint16_t word)
{
    QString text = utf8(registerText(RegisterMap[r], word));
    if (const std::string_view unit = registerUnit(r); !unit.empty())
        text += QLatin1Char(' ') + translated(unit, kRegisterMapContext);
    return text;
}

void out(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void outRaw(const std::string &bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

namespace {
bool jsonErrors = false;
QStringList errorLines; // of this run, for its JSON error object
} // namespace

void err(const QString &line)
{
    std::fputs(("qm560-cli: " + line + '\n').toUtf8().constData(), stderr);
    std::fflush(stderr);
    errorLines << line;
}

void setJsonErrors(bool on) { jsonErrors = on; }

void endRun(int status)
{
    if (jsonErrors && status != 0) {
        // The error as a JSON string (Qt escapes it), spaced as the other lines are.
        const QByteArray quoted =
            QJsonDocument(QJsonArray{errorLines.join(QStringLiteral("; "))}).toJson(QJsonDocument::Compact);
        out(QStringLiteral("{\"error\": %1, \"status\": %2}")
                .arg(QString::fromUtf8(quoted.mid(1, quoted.size() - 2)))
                .arg(status));
    }
    // Cleared whatever the status, so a later run reports none of this run's lines.
    errorLines.clear();
}

std::optional<long> wholeNumber(const QString &text, long low, long high)
{
    bool ok = false;
    const long value = text.toLong(&ok);
    // toLong fails on text that is not a whole number, such as "12a" or an empty string. A value
    // outside low..high is refused in the same way.
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

} // namespace qm560::console
