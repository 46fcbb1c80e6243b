#include "commission_ui/commission.h"

#include <QTimer>

#include "commission/journal.h"
#include "commission_ui/commissionwindow.h"
#include "commission_ui/listentab.h"
#include "ui/dialogs.h"
#include "ui/frmmain.h"

namespace qm560 {

Commission::Commission(frmMain &window, Dialogs &dialogs, FileChooser &files)
    : m_main(window), m_dialogs(dialogs), m_files(files), m_line(window), m_watch(window)
{
    m_clock.start();
    connect(&window, &frmMain::commissionRequested, this, &Commission::open);
    connect(&m_watch, &TrafficWatch::traffic, this,
            [this](const TimeStamp &, const TrafficEvent &event) {
                m_statistics.record(LineStatistics::Source::Window, micros(), event);
            });
    m_watch.setListening(true);
    connect(&m_line, &SharedLine::traffic, this,
            [this](const TimeStamp &time, const TrafficEvent &event) {
                // The exchange may move the line to another rate (a new baud rate written).
                if (const Transport *line = m_line.transport())
                    m_statistics.setBaudRate(LineStatistics::Source::Engine, line->baudRate());
                m_statistics.record(LineStatistics::Source::Engine, micros(), event);
                emit engineTraffic(time, event);
            });
    // The statistics are kept by rate, across reopens, until cleared.
    const auto windowRate = [this] {
        m_statistics.setBaudRate(LineStatistics::Source::Window, m_main.MSComm1().baudRate());
    };
    windowRate();
    connect(&window.MSComm1(), &MSComm::portOpened, this, windowRate);
    // A journal that cannot be written is said once, in a box of its own from the event loop:
    // the write that found it goes on.
    setJournalWarning([this](const QString &text) {
        QTimer::singleShot(0, this, [this, text] {
            QWidget *parent = m_window && m_window->isVisible()
                                  ? static_cast<QWidget *>(m_window.get())
                                  : static_cast<QWidget *>(&m_main);
            m_dialogs.message(parent, text, tr("修改日志"), true);
        });
    });
}

Commission::~Commission()
{
    setJournalWarning(nullptr);
    // The window's operations end before the line they run on.
    m_window.reset();
}

void Commission::open()
{
    if (!m_window) {
        m_window = std::make_unique<CommissionWindow>(
            CommissionContext{m_main, m_line, m_statistics, m_dialogs, m_files});
        m_window->placeBeside(m_main);
        connect(m_window->listen(), &ListenTab::heard, this, &Commission::listenTraffic);
    }
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

} // namespace qm560
