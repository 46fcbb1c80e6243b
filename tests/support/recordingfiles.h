#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "monitor/filechooser.h"

// Gives the file names a test has set instead of showing a file dialog, and records the
// dialogs' captions.
class RecordingFiles : public qm560::FileChooser {
public:
    QString saveFile(QWidget *, const QString &caption, const QString &) override
    {
        captions << caption;
        return savePath;
    }
    std::optional<LogFile> logFile(QWidget *, const QString &caption, const QString &) override
    {
        captions << caption;
        return log;
    }

    QString openFile(QWidget *, const QString &caption, const QString &) override
    {
        captions << caption;
        return openPath;
    }

    QString savePath;            // empty: cancelled
    QString openPath;            // empty: cancelled
    std::optional<LogFile> log;  // nothing: cancelled
    QStringList captions;
};
