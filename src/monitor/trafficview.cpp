#include "monitor/trafficview.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QVBoxLayout>

#include "monitor/filechooser.h"
#include "monitor/trafficwatch.h"
#include "ui/dialogs.h"
#include "ui/utf8.h"

namespace qm560 {

namespace {

QPushButton *button(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

QString textFilter()
{
    return TrafficView::tr("文本文件 (*.txt *.log);;所有文件 (*)");
}

} // namespace

TrafficView::TrafficView(TrafficWatch &watch, Dialogs &dialogs, FileChooser &files,
                         QWidget *parent)
    : QWidget(parent), m_watch(watch), m_dialogs(dialogs), m_files(files)
{
    m_totals = new QLabel(this);
    m_totals->setObjectName(QStringLiteral("lblTotals"));
    m_totals->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_view = new QPlainTextEdit(this);
    m_view->setObjectName(QStringLiteral("txtTraffic"));
    m_view->setAccessibleName(tr("通讯记录"));
    m_view->setReadOnly(true);
    m_view->setUndoRedoEnabled(false);
    m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_view->setMaximumBlockCount(kMaxLines);
    m_view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    m_pause = button(this, "cmdPauseLog", tr("暂停"));
    m_pause->setCheckable(true);
    QPushButton *clearButton = button(this, "cmdClearLog", tr("清除"));
    QPushButton *copyButton = button(this, "cmdCopyLog", tr("复制"));
    QPushButton *saveButton = button(this, "cmdSaveLog", tr("保存..."));
    m_fileLog = button(this, "cmdLogToFile", tr("记录到文件..."));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_pause);
    buttons->addWidget(clearButton);
    buttons->addWidget(copyButton);
    buttons->addWidget(saveButton);
    buttons->addWidget(m_fileLog);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_totals);
    layout->addWidget(m_view, 1);
    layout->addLayout(buttons);

    connect(m_pause, &QPushButton::toggled, this, &TrafficView::setPaused);
    connect(clearButton, &QPushButton::clicked, this, &TrafficView::clear);
    connect(copyButton, &QPushButton::clicked, this, &TrafficView::copy);
    connect(saveButton, &QPushButton::clicked, this, &TrafficView::save);
    connect(m_fileLog, &QPushButton::clicked, this, &TrafficView::toggleFileLog);

    m_flush.setSingleShot(true);
    m_flush.setInterval(100);
    connect(&m_flush, &QTimer::timeout, this, &TrafficView::flush);
    updateTotals();
}

void TrafficView::take(const TimeStamp &time, const TrafficEvent &event)
{
    takeMarked(time, event, {});
}

void TrafficView::takeMarked(const TimeStamp &time, const TrafficEvent &event, const QString &mark)
{
    QString line = QString::fromStdString(trafficLineText(time, event, translatedText));
    if (!mark.isEmpty())
        line += QLatin1Char(' ') + mark;
    if (m_file.isOpen() && !m_file.write(line.toUtf8() + '\n'))
        stopFileLog(m_file.errorText());
    m_waiting.append(line);
    if (m_waiting.size() > kMaxLines)
        m_waiting.removeFirst();
    m_totalsDue = true;
    schedule();
}

void TrafficView::schedule()
{
    if (isVisible() && !m_flush.isActive())
        m_flush.start();
}

void TrafficView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    flush();
}

void TrafficView::flush()
{
    if (m_totalsDue) {
        m_totalsDue = false;
        updateTotals();
    }
    if (m_pause->isChecked() || m_waiting.isEmpty())
        return;
    QScrollBar *bar = m_view->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    const int keep = bar->value();
    // One edit for all the lines waiting; the document drops the oldest beyond its maximum.
    m_view->appendPlainText(m_waiting.join(QLatin1Char('\n')));
    m_waiting.clear();
    bar->setValue(atEnd ? bar->maximum() : keep);
}

void TrafficView::updateTotals()
{
    const TrafficTotals &t = m_watch.totals();
    m_totals->setText(tr("请求 %1    正常 %2    CRC错误 %3    异常 %4    无应答 %5")
                          .arg(t.requests)
                          .arg(t.good)
                          .arg(t.crcErrors)
                          .arg(t.exceptions)
                          .arg(t.noReply));
}

void TrafficView::setPaused(bool paused)
{
    m_pause->setText((paused ? tr("继续") : tr("暂停")));
    if (!paused)
        flush();
}

void TrafficView::clear()
{
    m_waiting.clear();
    m_view->clear();
    m_watch.clearTotals();
    updateTotals();
}

void TrafficView::copy()
{
    if (m_view->textCursor().hasSelection())
        m_view->copy();
    else
        QApplication::clipboard()->setText(text());
}

QString TrafficView::text()
{
    QString all = m_view->toPlainText();
    if (!m_waiting.isEmpty()) {
        if (!all.isEmpty())
            all += QLatin1Char('\n');
        all += m_waiting.join(QLatin1Char('\n'));
    }
    return all;
}

void TrafficView::save()
{
    const QString path = m_files.saveFile(this, tr("保存通讯记录"), textFilter());
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    QString all = text();
    if (!all.isEmpty())
        all += QLatin1Char('\n');
    if (!file.open(QIODevice::WriteOnly) || file.write(all.toUtf8()) < 0 || !file.commit())
        m_dialogs.message(this,
                          tr("无法保存文件 %1。\n原因：%2")
                              .arg(QDir::toNativeSeparators(path), file.errorString()),
                          tr("保存通讯记录"), true);
}

void TrafficView::toggleFileLog()
{
    if (m_file.isOpen()) {
        stopFileLog({});
        return;
    }
    const auto choice = m_files.logFile(this, tr("通讯记录到文件"), textFilter());
    if (!choice)
        return;
    if (!m_file.open(choice->path, choice->replace, false)) {
        stopFileLog(m_file.errorText());
        return;
    }
    m_fileLog->setText(tr("停止记录到文件"));
    m_fileLog->setToolTip(QDir::toNativeSeparators(choice->path));
}

void TrafficView::stopFileLog(const QString &failure)
{
    const QString path = m_file.path();
    m_file.close();
    m_fileLog->setText(tr("记录到文件..."));
    m_fileLog->setToolTip({});
    if (!failure.isEmpty())
        m_dialogs.message(this,
                          tr("记录到文件已停止：无法写入文件 %1。\n原因：%2")
                              .arg(QDir::toNativeSeparators(path), failure),
                          tr("通讯记录到文件"), true);
}

} // namespace qm560
