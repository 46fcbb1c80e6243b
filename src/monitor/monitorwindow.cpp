#include "monitor/monitorwindow.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "monitor/csvlog.h"
#include "monitor/filechooser.h"
#include "monitor/trafficview.h"
#include "monitor/trendchart.h"
#include "ui/placement.h"

namespace qm560 {

MonitorWindow::MonitorWindow(TrafficWatch &watch, CsvLog &csv, Dialogs &dialogs,
                             FileChooser &files, QWidget *parent)
    : QWidget(parent, Qt::Window), m_csv(csv), m_files(files)
{
    setObjectName(QStringLiteral("frmMonitor"));
    setWindowTitle(tr("通讯监视 - QM560智能温湿度控制器工具软件"));
    // Closing the main window ends the program, this one open or not.
    setAttribute(Qt::WA_QuitOnClose, false);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabMonitor"));
    m_traffic = new TrafficView(watch, dialogs, files, m_tabs);
    m_traffic->setObjectName(QStringLiteral("pageTraffic"));
    m_trend = new TrendChart(m_tabs);
    m_trend->setObjectName(QStringLiteral("pageTrend"));
    m_tabs->addTab(m_traffic, tr("通讯记录"));
    m_tabs->addTab(m_trend, tr("趋势"));

    m_csvButton = new QPushButton(tr("记录CSV..."), this);
    m_csvButton->setObjectName(QStringLiteral("cmdCsv"));
    m_csvButton->setAutoDefault(false);
    m_csvState = new QLabel(this);
    m_csvState->setObjectName(QStringLiteral("lblCsv"));
    m_csvState->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long path is cut at the window's edge rather than widening the window; the tooltip
    // holds it whole.
    m_csvState->setMinimumWidth(1);
    m_csvState->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_csvButton);
    bottom->addWidget(m_csvState, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addLayout(bottom);

    connect(m_csvButton, &QPushButton::clicked, this, &MonitorWindow::toggleCsv);
    connect(&m_csv, &CsvLog::runningChanged, this, &MonitorWindow::csvChanged);
    csvChanged(m_csv.running());
    // Every button, the trend's panes and the traffic log's lines stay usable down to this.
    setMinimumSize(minimumSizeHint().expandedTo(QSize(kMinimumWidth, kMinimumHeight)));
    resize(1100, 650); // a reply line of thirteen registers and its verdict in full
}

void MonitorWindow::placeBeside(QWidget &main) { placeWindowBeside(*this, main); }

void MonitorWindow::take(const TimeStamp &time, const TrafficEvent &event)
{
    m_traffic->take(time, event);
    m_trend->take(time, event);
}

void MonitorWindow::showTrend() { m_tabs->setCurrentWidget(m_trend); }

void MonitorWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    emit shownChanged(true);
}

void MonitorWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A minimised window still shows what it holds when it comes back.
    if (!isMinimized())
        emit shownChanged(false);
}

void MonitorWindow::toggleCsv()
{
    if (m_csv.running()) {
        m_csv.stop();
        return;
    }
    const auto choice = m_files.logFile(this, tr("记录CSV"), tr("CSV文件 (*.csv);;所有文件 (*)"));
    if (choice)
        m_csv.start(choice->path, choice->replace);
}

void MonitorWindow::csvChanged(bool running)
{
    m_csvButton->setText((running ? tr("停止CSV记录") : tr("记录CSV...")));
    m_csvState->setText(running ? tr("CSV记录到 %1").arg(QDir::toNativeSeparators(m_csv.path()))
                                : tr("CSV记录未运行"));
    m_csvState->setToolTip(running ? QDir::toNativeSeparators(m_csv.path()) : QString());
}

} // namespace qm560
