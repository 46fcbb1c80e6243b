#pragma once

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "files/logfile.h"
#include "protocol/traffic.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSyntaxHighlighter;

namespace qm560 {

class Dialogs;
class FileChooser;
class TrafficWatch;

// The traffic log: a line for every request, every block received, every request left
// unanswered and every poll held back, under the running totals. The view keeps the last
// 10,000 lines. New lines reach it at most ten times a second, and not at all while it is
// hidden or paused: they wait (at most as many as the view keeps) and go in together. A line
// whose verdict is not 正常 stands out in colour and with a mark beside it; the words 发送
// and 接收 take one width, so that the bytes of requests and replies line up. The lines of
// the log to a file and of a saved file start with their date.
class TrafficView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 10'000;

    TrafficView(TrafficWatch &watch, Dialogs &dialogs, FileChooser &files,
                QWidget *parent = nullptr);

    void take(const qm560::TimeStamp &time, const qm560::TrafficEvent &event);
    // Another sender's traffic: its mark after the line.
    void takeMarked(const qm560::TimeStamp &time, const qm560::TrafficEvent &event,
                    const QString &mark);
    // Every line held, those waiting included.
    QString text();
    // The same, each line after its date ("2026-06-16 15:23:00.123 发送 ..."), as a file
    // gets them.
    QString datedText();
    // Whether the line held at this place (0 the oldest, those waiting included) is marked.
    bool marked(int line);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void flush();
    void schedule();
    void updateTotals();
    void setPaused(bool paused);
    void clear();
    void copy();
    void save();
    void toggleFileLog();
    void stopFileLog(const QString &failure);
    // A message about a file, shown once the handler at work has returned.
    void tell(const QString &text, const QString &caption);

    TrafficWatch &m_watch;
    Dialogs &m_dialogs;
    FileChooser &m_files;
    QLabel *m_totals = nullptr;
    QPlainTextEdit *m_view = nullptr;
    QSyntaxHighlighter *m_marks = nullptr;
    QPushButton *m_pause = nullptr;
    QPushButton *m_fileLog = nullptr;
    // A line as it waits for the view: its text, and its day and mark (lineState).
    struct Line {
        QString text;
        int state = 0;
    };
    QList<Line> m_waiting;
    // What follows 发送 or 接收 so that both take the width of the longer, and where.
    QString m_requestPad;
    QString m_replyPad;
    int m_requestWordEnd = 0;
    int m_replyWordEnd = 0;
    bool m_totalsDue = false;
    QTimer m_flush;
    LogFile m_file;
};

} // namespace qm560
