#pragma once

#include <QString>

#include <cstdint>

#include <optional>
#include <string>
#include <string_view>

namespace qm560::console {

// A text of the command-line tool in the language installed (context "qm560::Cli").
QString cliText(const char *source);
// UTF-8 bytes as a text.
QString utf8(std::string_view text);
// A text of the protocol code (a register's caption, a unit) in the language installed.
QString translated(std::string_view text, const char *context);
// translated() for the protocol code's functions that compose texts (their Translate).
std::string translatedText(std::string_view text, const char *context);
// Register r's caption, and a word of it as the value box shows it with its unit.
QString captionOf(int r);
QString valueWithUnit(int r, std::uint16_t word);

// A line on the standard output, flushed: a script reading it sees each result as it comes.
void out(const QString &line);
// Bytes as they are (a CSV row carries its own line end).
void outRaw(const std::string &bytes);
// One line on the standard error, after the program's name.
void err(const QString &line);
// With --json, a failure also ends with one JSON object on the standard output, for a script
// that reads only that: {"error": the error lines, "status": the exit status}.
void setJsonErrors(bool on);
void endRun(int status);

// A whole number within low..high, or nothing.
std::optional<long> wholeNumber(const QString &text, long low, long high);

} // namespace qm560::console
