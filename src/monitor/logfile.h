#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

namespace qm560 {

// A file that a log writes to, line by line: every write goes to the system at once (no
// buffer in the program), so a tool that is killed loses nothing already written. With sync
// on, the writes are also handed to the disk by a thread of its own, at most once a second,
// so that a machine that loses power loses at most the last second's rows (the row of that
// moment when rows come a second or more apart), and a slow disk never holds up polling.
class LogFile {
public:
    LogFile();
    ~LogFile();
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;

    // Opens for appending (or replaces what the file holds). False with errorText() set when
    // it cannot.
    bool open(const QString &path, bool replace, bool sync);
    // Whether the file held nothing when it was opened.
    bool wasEmpty() const { return m_wasEmpty; }
    bool write(const QByteArray &bytes);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_file.fileName(); }
    // Why the last open or write failed, for the operator: "磁盘已满 (No space left on device)".
    QString errorText() const { return m_error; }

private:
    class Syncer;
    void fail(int error);

    QFile m_file;
    bool m_wasEmpty = false;
    QString m_error;
    std::unique_ptr<Syncer> m_syncer;
};

} // namespace qm560
