#pragma once

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "monitor/logfile.h"
#include "protocol/traffic.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace qm560 {

class Dialogs;
class FileChooser;
class TrafficWatch;

// The traffic log: a line for every request, every block received, every request left
// unanswered and every poll held back, under the running totals. The view keeps the last
// 10,000 lines. New lines reach it at most ten times a second, and not at all while it is
// hidden or paused: they wait (at most as many as the view keeps) and go in together.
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

    TrafficWatch &m_watch;
    Dialogs &m_dialogs;
    FileChooser &m_files;
    QLabel *m_totals = nullptr;
    QPlainTextEdit *m_view = nullptr;
    QPushButton *m_pause = nullptr;
    QPushButton *m_fileLog = nullptr;
    QStringList m_waiting;
    bool m_totalsDue = false;
    QTimer m_flush;
    LogFile m_file;
};

} // namespace qm560
