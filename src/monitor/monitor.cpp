/*
 * Routes the main window's traffic to the monitor. The watch's traffic signal reaches take, which
 * feeds the monitor window only while it shows and feeds the CSV log always. The monitor window is
 * built on the first open. Its shownChanged signal sets m_shown, moves the CSV log's message
 * parent and rechecks whether the watch listens. Commissioning and listened traffic reach only a
 * showing window.
 */
#include "monitor/monitor.h"

#include <QLineEdit>

#include "monitor/monitorwindow.h"
#include "monitor/trafficview.h"
#include "monitor/trendchart.h"
#include "ui/frmmain.h"

namespace qm560 {

Monitor::Monitor(frmMain &window, Dialogs &dialogs, FileChooser &files, TrafficWatch::Clock clock)
    : m_main(window), m_dialogs(dialogs), m_files(files), m_watch(window, std::move(clock)),
      m_csv(dialogs)
{
    // Until the monitor window shows, the CSV log's messages open over the main window.
    m_csv.setMessageParent(&window);
    connect(&window, &frmMain::monitorRequested, this, &Monitor::open);
    connect(&m_watch, &TrafficWatch::traffic, this, &Monitor::take);
    // Starting or stopping the CSV log changes whether the watch has to listen.
    connect(&m_csv, &CsvLog::runningChanged, this, &Monitor::updateListening);
}

Monitor::~Monitor() = default;

void Monitor::open()
{
    if (!m_window) {
        m_window = std::make_unique<MonitorWindow>(m_watch, m_csv, m_dialogs, m_files);
        connect(m_window.get(), &MonitorWindow::shownChanged, this, [this](bool shown) {
            m_shown = shown;
            m_csv.setMessageParent(shown ? static_cast<QWidget *>(m_window.get()) : &m_main);
            updateListening();
        });
        m_window->placeBeside(m_main); // the first time only: then where the operator puts it
    }
    // show on its own leaves a minimised window minimised, so it is restored first.
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

bool Monitor::startCsv(const QString &path, bool replace) { return m_csv.start(path, replace); }

void Monitor::takeCommissioning(const TimeStamp &time, const TrafficEvent &event)
{
    if (m_shown)
        m_window->traffic().takeMarked(time, event, tr("[调试]"));
}

void Monitor::takeListened(const TimeStamp &time, const TrafficEvent &event)
{
    if (!m_shown)
        return;
    m_window->traffic().takeMarked(time, event, tr("[监听]"));
    // The box by its name: what the window shows is all the monitor knows of it.
    const auto *box = m_main.findChild<QLineEdit *>(QStringLiteral("txtStationID"));
    bool ok = false;
    // A missing box, or text that is not a number, leaves ok false, so nothing reaches the trend.
    // " 12 " trims to 12 and lets readings of station 12 through.
    const int station = box ? box->text().trimmed().toInt(&ok) : 0;
    if (event.reading && ok && event.reading->station == station)
        m_window->trend().take(time, event);
}

// Hiding the window while the CSV log runs keeps the watch listening. Listening stops only when
// both are off.
void Monitor::updateListening() { m_watch.setListening(m_shown || m_csv.running()); }

void Monitor::take(const TimeStamp &time, const TrafficEvent &event)
{
    // The CSV log takes every event, whether the window shows or not.
    if (m_shown)
        m_window->take(time, event);
    m_csv.take(time, event);
}

} // namespace qm560
