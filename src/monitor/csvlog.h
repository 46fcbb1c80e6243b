#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "files/logfile.h"
#include "protocol/traffic.h"


namespace qm560 {

class Dialogs;

// The CSV log of readings: one row for every good poll reply, in a file that is appended to.
// The header (after a byte-order mark) goes with the first row into a file that was empty.
// A write that fails stops the log, the file ending with the last whole row, and a message
// says why once the handler that took the reply has returned: polling is not touched.
class CsvLog : public QObject {
    Q_OBJECT
public:
    explicit CsvLog(Dialogs &dialogs, QObject *parent = nullptr);

    // Starts the log (stopping one that runs). False, with a message, when the file cannot
    // be opened or is not a regular file.
    bool start(const QString &path, bool replace = false);
    void stop();
    bool running() const { return m_file.isOpen(); }
    QString path() const { return m_file.path(); }
    // Where its messages appear.
    void setMessageParent(QWidget *parent) { m_parent = parent; }

    // Writes the row of a good poll reply; every other event is passed over.
    void take(const qm560::TimeStamp &time, const qm560::TrafficEvent &event);

signals:
    void runningChanged(bool running);

private:
    void failed();

    Dialogs &m_dialogs;
    QPointer<QWidget> m_parent;
    LogFile m_file;
    bool m_headerDue = false;
};

} // namespace qm560
