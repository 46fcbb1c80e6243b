#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

#include "commission/record.h"

namespace qm560 {

// A unit's record as one A4 page in the language of the translations in force: the header,
// the unit's identity, the parameters with their marks, the calibration, the statistics and
// lines to sign, with the record's id. Needs a QGuiApplication (the fonts).
QByteArray recordPdf(const UnitRecord &record);
// The units of one run, a row each: station, serial, result, id.
QByteArray linePdf(const std::vector<UnitRecord> &records, const QDateTime &time);

// Writes qm560-record-<station>-<time>.json, .pdf and .sha256 (both files' sums) into the
// folder, each whole and as a regular file only. The paths written go to paths; false with
// the reason in error.
bool saveRecord(const QString &folder, const UnitRecord &record, QStringList *paths,
                QString *error);
// Writes qm560-line-<time>.pdf, .json and .csv.
bool saveLineSummary(const QString &folder, const std::vector<UnitRecord> &records,
                     const QDateTime &time, QStringList *paths, QString *error);

} // namespace qm560
