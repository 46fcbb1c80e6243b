#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace qm560 {

// Why a file cannot be written, from the error number, in the window's language and in the
// tool's own words: "磁盘已满". An error it has no words for is named by its number.
QString fileErrorText(int error);

// Whether the monitor may write to this path: empty when it names a regular file (a symbolic
// link is followed to it) or nothing yet; otherwise why not ("这是一个设备，不是普通文件"). A
// device, a FIFO, a socket, a folder and a link to nothing are never written to or replaced.
QString refusalOf(const QString &path);
// The same for a kind of file (st_mode): empty for a regular one, otherwise why it is neither
// written nor read ("这是一个管道 (FIFO)，不是普通文件").
QString refusalOfKind(unsigned mode);

// A file read whole: a regular file of at most `limit` bytes, opened without blocking, so that
// a FIFO or a device is refused at once and never waited on.
struct FileRead {
    enum class Result { Read, Failed, NotRegular, TooLarge };
    Result result = Result::Failed;
    QByteArray bytes;
    bool opened = false; // Failed: whether the open itself succeeded
    int error = 0;       // Failed: the error number
    unsigned mode = 0;   // NotRegular: what the path is (st_mode)
    bool ok() const { return result == Result::Read; }
};
FileRead readRegularFile(const QString &path, qint64 limit);

// Writes the bytes into the file whole, or leaves the file as it was: they go into a new file
// beside it, every write, the sync to the disk and the close checked, which then takes the
// file's place (a link is followed to the file it names, and stays a link). False with the
// reason in error when it cannot; a target that is not a regular file is left untouched.
bool saveWhole(const QString &path, const QByteArray &bytes, QString *error);

// A file that a log writes to, row by row: every row goes to the system at once (no buffer in
// the program), so a tool that is killed loses nothing already written. A row goes in whole or
// not at all: a write that fails cuts the file back to the end of the row before. With sync
// on, the writes are also handed to the disk by a thread of its own, at most once a second,
// so that a machine that loses power loses at most the last second's rows (the row of that
// moment when rows come a second or more apart), and a slow disk never holds up polling.
class LogFile {
public:
    LogFile();
    ~LogFile();
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;

    // Opens a regular file for appending (or replaces what it holds), without waiting on
    // anything: what refusalOf refuses is not opened. When the file's last line has no line
    // end, the first row starts on a new one (lineEnd). False with errorText() set when it
    // cannot.
    bool open(const QString &path, bool replace, bool sync, const QByteArray &lineEnd = "\n");
    // Whether the file held nothing when it was opened.
    bool wasEmpty() const { return m_wasEmpty; }
    // One or more whole rows, each with its line end.
    bool write(const QByteArray &rows);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    QString path() const { return m_path; }
    // Why the last open or write failed, for the operator: "磁盘已满".
    QString errorText() const { return m_error; }

private:
    class Syncer;

    int m_fd = -1;
    QString m_path;
    QByteArray m_lineEnd;
    bool m_lineEndDue = false;
    bool m_wasEmpty = false;
    QString m_error;
    std::unique_ptr<Syncer> m_syncer;
};

} // namespace qm560
