#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

class QDateTime;
class QWidget;

namespace qm560 {

// The name a file dialog offers: "qm560-20261217-073005.csv" for the moment and the suffix.
QString defaultFileName(const QDateTime &when, const QString &suffix);
// The suffix a dialog's filter names first: "csv" for "CSV文件 (*.csv);;所有文件 (*)"; empty
// when it names none.
QString defaultSuffix(const QString &filter);

// The monitor's file dialogs. Tests put a recorder in their place instead of a modal dialog.
class FileChooser {
public:
    // A file that a log goes to: appended to, or replaced.
    struct LogFile {
        QString path;
        bool replace = false;
    };

    virtual ~FileChooser() = default;
    // A file to write once; the dialog asks before it replaces one. Empty when cancelled.
    virtual QString saveFile(QWidget *parent, const QString &caption, const QString &filter) = 0;
    // A file for a log that grows line by line. For a file that exists and is not empty the
    // operator chooses whether to append to it or to replace it. Nothing when cancelled.
    virtual std::optional<LogFile> logFile(QWidget *parent, const QString &caption,
                                           const QString &filter) = 0;
    // A file to read. Empty when cancelled (and where no dialog can be shown).
    virtual QString openFile(QWidget *parent, const QString &caption, const QString &filter)
    {
        Q_UNUSED(parent);
        Q_UNUSED(caption);
        Q_UNUSED(filter);
        return {};
    }
};

// QFileDialog, and a question box for a log file that exists. The dialog offers the name
// defaultFileName gives for the moment it opens, and a name typed without a suffix gets the
// filter's (defaultSuffix).
class SystemFileChooser : public FileChooser {
public:
    QString saveFile(QWidget *parent, const QString &caption, const QString &filter) override;
    std::optional<LogFile> logFile(QWidget *parent, const QString &caption,
                                   const QString &filter) override;
    QString openFile(QWidget *parent, const QString &caption, const QString &filter) override;
};

} // namespace qm560
