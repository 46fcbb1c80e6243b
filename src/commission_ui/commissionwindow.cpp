/*
 * Builds the commissioning window: a port line and a station spin box above seven tabs that share
 * one CommissionContext. It wires the tabs together, sending applies and calibrations to the
 * record tab and scan results to the overview tab, and it fans stopRequested out to each tab's
 * stop slot. Closing the window emits stopRequested, and so does Escape while the line is
 * borrowed. A half-second timer and the line's borrowedChanged both refresh the port line.
 */
#include "commission_ui/commissionwindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "commission_ui/calibrationtab.h"
#include "commission_ui/lineoverviewtab.h"
#include "commission_ui/listentab.h"
#include "commission_ui/parametersettab.h"
#include "commission_ui/recordtab.h"
#include "commission_ui/scantab.h"
#include "commission_ui/sharedline.h"
#include "commission_ui/statisticstab.h"
#include "commission_ui/tables.h"
#include "monitor/monitorwindow.h"
#include "ui/placement.h"
#include "ui/windowicon.h"

namespace qm560 {

CommissionWindow::CommissionWindow(CommissionContext context, QWidget *parent)
    : QWidget(parent, Qt::Window), m_context(context)
{
    setObjectName(QStringLiteral("CommissionWindow"));
    setWindowTitle(tr("QM560 调试"));
    setWindowIcon(makeWindowIcon());
    // The main window is the program: this one never keeps it running on its own.
    setAttribute(Qt::WA_QuitOnClose, false);
    setMinimumSize(720, 480);
    resize(860, 640); // the parameter table's ten rows and a refusal's line in view

    auto *top = new QHBoxLayout;
    m_port = new QLabel(this);
    m_port->setObjectName(QStringLiteral("lblPort"));
    top->addWidget(m_port, 1);
    auto *stationLabel = new QLabel(tr("站号(&S)"), this);
    // The station spin box must exist before any tab is made, because each tab copies m_context,
    // and with it this pointer.
    m_context.station = new QSpinBox(this);
    m_context.station->setObjectName(QStringLiteral("spnStation"));
    m_context.station->setRange(1, 247);
    m_context.station->setValue(1);
    m_context.station->setAccessibleName(tr("站号"));
    stationLabel->setBuddy(m_context.station);
    top->addWidget(stationLabel);
    top->addWidget(m_context.station);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_tabs->setAccessibleName(tr("调试"));
    m_scan = new ScanTab(m_context, m_tabs);
    m_sets = new ParameterSetTab(m_context, m_tabs);
    m_calibration = new CalibrationTab(m_context, m_tabs);
    m_statistics = new StatisticsTab(m_context, m_tabs);
    m_tabs->addTab(m_scan, tr("扫描(&1)"));
    m_tabs->addTab(m_sets, tr("参数组(&2)"));
    m_tabs->addTab(m_calibration, tr("校准(&3)"));
    m_tabs->addTab(m_statistics, tr("线路统计(&4)"));
    m_records = new RecordTab(m_context, m_tabs);
    m_tabs->addTab(m_records, tr("记录(&5)"));
    connect(m_sets, &ParameterSetTab::unitApplied, m_records, &RecordTab::unitApplied);
    // An apply with a record folder reads the unit's measurements with its read-back.
    m_sets->setMeasuring([this] { return !m_records->folder().isEmpty(); });
    connect(m_calibration, &CalibrationTab::calibrated, m_records, &RecordTab::calibrated);
    m_listen = new ListenTab(m_context, m_tabs);
    m_tabs->addTab(m_listen, tr("监听(&6)"));
    // The listen tab is connected on its own; the loop below covers the other five tabs.
    connect(this, &CommissionWindow::stopRequested, m_listen, &ListenTab::stop);
    m_overview = new LineOverviewTab(m_context, m_tabs);
    m_tabs->addTab(m_overview, tr("线路总览(&7)"));
    connect(m_scan, &ScanTab::finished, m_overview, &LineOverviewTab::setScanned);
    // The string-based connect finds stop by name at run time, so a tab without a stop() slot
    // fails only with a runtime warning.
    for (QWidget *tab : {static_cast<QWidget *>(m_scan), static_cast<QWidget *>(m_sets),
                         static_cast<QWidget *>(m_calibration),
                         static_cast<QWidget *>(m_statistics), static_cast<QWidget *>(m_overview)})
        connect(this, SIGNAL(stopRequested()), tab, SLOT(stop()));

    // Every tab's tables alike: rows of one line, texts that a column cuts whole in a tooltip.
    for (QTableView *table : m_tabs->findChildren<QTableView *>())
        useOneLineRows(*table);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_tabs, 1);

    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &CommissionWindow::escape);
    connect(&m_context.line, &SharedLine::borrowedChanged, this, &CommissionWindow::updatePortLine);
    connect(&m_portCheck, &QTimer::timeout, this, &CommissionWindow::updatePortLine);
    // The port line is rechecked every 500 ms.
    m_portCheck.start(500);
    updatePortLine();
}

CommissionWindow::~CommissionWindow()
{
    // Listening ends while the window is whole: the line given back tells it so.
    m_listen->stop();
}

void CommissionWindow::updatePortLine()
{
    const SharedLine &line = m_context.line;
    QString text;
    if (!line.portOpen())
        text = tr("串口已关闭：请先在主窗口打开串口");
    else if (line.borrowed())
        text =
            tr("COM%1，%2 bps：调试中，主窗口暂停发送").arg(line.portNumber()).arg(line.baudRate());
    else
        text = tr("COM%1，%2 bps（主窗口的串口）").arg(line.portNumber()).arg(line.baudRate());
    // The label is set only when its text actually changes, since the timer fires twice a second.
    if (m_port->text() != text)
        m_port->setText(text);
}

void CommissionWindow::closeEvent(QCloseEvent *event)
{
    emit stopRequested();
    QWidget::closeEvent(event);
}

void CommissionWindow::escape()
{
    // Escape while the line is borrowed only stops the work; once the line is given back, a second
    // Escape closes the window.
    if (m_context.line.borrowed())
        emit stopRequested();
    else
        close();
}

void CommissionWindow::placeBeside(QWidget &main) { placeWindowBeside(*this, main); }

} // namespace qm560
