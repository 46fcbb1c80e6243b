#include "monitor/csvlog.h"

#include <QDir>
#include <QTimer>

#include "ui/dialogs.h"
#include "ui/utf8.h"

namespace qm560 {

namespace {

QByteArray bytesOf(std::string_view text)
{
    return {text.data(), static_cast<qsizetype>(text.size())};
}

} // namespace

CsvLog::CsvLog(Dialogs &dialogs, QObject *parent) : QObject(parent), m_dialogs(dialogs) {}

bool CsvLog::start(const QString &path, bool replace)
{
    stop();
    if (!m_file.open(path, replace, true, "\r\n")) {
        failed();
        return false;
    }
    m_headerDue = m_file.wasEmpty();
    emit runningChanged(true);
    return true;
}

void CsvLog::stop()
{
    if (!m_file.isOpen())
        return;
    m_file.close();
    emit runningChanged(false);
}

void CsvLog::take(const TimeStamp &time, const TrafficEvent &event)
{
    if (!m_file.isOpen() || !event.reading)
        return;
    QByteArray bytes;
    if (m_headerDue) {
        bytes = bytesOf(kUtf8Bom);
        bytes += bytesOf(csvHeader(translatedText));
    }
    bytes += bytesOf(csvRow(time, *event.reading));
    if (!m_file.write(bytes)) {
        failed();
        return;
    }
    m_headerDue = false;
}

void CsvLog::failed()
{
    const QString text = tr("CSV记录已停止：无法写入文件 %1。\n原因：%2")
                             .arg(QDir::toNativeSeparators(m_file.path()), m_file.errorText());
    stop();
    // Shown once the handler that found the fault has returned: the box is modal, and opened
    // inside a reply's or a tick's handler it would hold the line up for as long as it is open.
    QTimer::singleShot(0, this, [this, text, parent = m_parent] {
        m_dialogs.message(parent, text, tr("CSV记录"), true);
    });
}

} // namespace qm560
