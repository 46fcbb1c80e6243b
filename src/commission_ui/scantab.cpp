/*
 * Builds the bus-scan tab and drives one scan at a time over the main window's line. start reads
 * the range, rates and allowance, then asks the shared line to lend itself. When it does, begin
 * creates a Scanner and wires its signals to stationDone, progress and ended, which fill the
 * table, the bar and the labels. ended gives the line back from the event loop and emits finished.
 * While the line is borrowed, by this tab or anyone else, Start and Use stay disabled, and useRow
 * hands a row's station and rate to the main window.
 */
#include "commission_ui/scantab.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "commission_ui/sharedline.h"
#include "protocol/registermap.h"
#include "ui/dialogs.h"
#include "ui/frmmain.h"

namespace qm560 {

namespace {

// Order matches the header labels set in the constructor; kColumns is the column count, seven.
enum Column { kStation, kBaud, kVerdict, kResponse, kTemperature, kHumidity, kMode, kColumns };

// Makes a read-only cell; numbers are right-aligned, while text (number = false) keeps the default
// alignment.
QTableWidgetItem *cell(const QString &text, bool number = true)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// Turns the control-mode register value into text: 1 and 2 get a label, and any other value is
// shown as its bare number, so 7 gives "7".
QString modeText(std::uint16_t word)
{
    switch (word) {
    case 1:
        return ScanTab::tr("1 加热加湿");
    case 2:
        return ScanTab::tr("2 降温除湿");
    default:
        return QString::number(word);
    }
}

} // namespace

ScanTab::ScanTab(CommissionContext context, QWidget *parent) : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("ScanTab"));
    auto *settings = new QGroupBox(tr("扫描范围"), this);
    auto *grid = new QGridLayout(settings);
    m_from = new QSpinBox(settings);
    m_from->setObjectName(QStringLiteral("spnFrom"));
    // Both ends span 1 to 249 and either may be the larger; start orders them.
    m_from->setRange(1, 249);
    m_from->setValue(1);
    m_from->setAccessibleName(tr("起始站号"));
    m_to = new QSpinBox(settings);
    m_to->setObjectName(QStringLiteral("spnTo"));
    m_to->setRange(1, 249);
    m_to->setValue(249);
    m_to->setAccessibleName(tr("结束站号"));
    auto *fromLabel = new QLabel(tr("站号从(&F)"), settings);
    fromLabel->setBuddy(m_from);
    auto *toLabel = new QLabel(tr("到(&T)"), settings);
    toLabel->setBuddy(m_to);
    grid->addWidget(fromLabel, 0, 0);
    grid->addWidget(m_from, 0, 1);
    grid->addWidget(toLabel, 0, 2);
    grid->addWidget(m_to, 0, 3);
    grid->addWidget(new QLabel(tr("波特率"), settings), 1, 0);
    auto *rates = new QHBoxLayout;
    // Adds one box per rate in kBaudRates, with only the rate the line is open at checked to begin
    // with. Each box's text is its rate, which start reads back with toInt.
    for (std::size_t i = 0; i < kBaudRates.size(); ++i) {
        m_rates[i] = new QCheckBox(QString::number(kBaudRates[i]), settings);
        m_rates[i]->setObjectName(QStringLiteral("chkBaud%1").arg(kBaudRates[i]));
        m_rates[i]->setAccessibleName(tr("扫描 %1 bps").arg(kBaudRates[i]));
        m_rates[i]->setChecked(kBaudRates[i] == m_context.line.baudRate());
        rates->addWidget(m_rates[i]);
    }
    rates->addStretch(1);
    grid->addLayout(rates, 1, 1, 1, 3);
    m_turnaround = new QSpinBox(settings);
    m_turnaround->setObjectName(QStringLiteral("spnTurnaround"));
    // The range is 0 to 2000 ms, where 0 shows the special text below instead of a number.
    m_turnaround->setRange(0, 2000);
    m_turnaround->setSuffix(tr(" ms"));
    // 0: the scan's own allowance, learnt at each rate (the command line's).
    m_turnaround->setSpecialValueText(
        tr("自动（由线路学得，至多 %1 ms + 3.5 字符）").arg(Scanner::kDefaultTurnaroundMs));
    m_turnaround->setValue(0);
    m_turnaround->setAccessibleName(tr("应答等待时间"));
    auto *turnaroundLabel = new QLabel(tr("应答等待(&W)"), settings);
    turnaroundLabel->setBuddy(m_turnaround);
    grid->addWidget(turnaroundLabel, 2, 0);
    grid->addWidget(m_turnaround, 2, 1, 1, 3);
    grid->setColumnStretch(4, 1);

    m_start = new QPushButton(tr("开始扫描(&B)"), this);
    m_start->setObjectName(QStringLiteral("cmdScanStart"));
    m_stop = new QPushButton(tr("停止(&P)"), this);
    m_stop->setObjectName(QStringLiteral("cmdScanStop"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("prgScan"));
    m_progress->setAccessibleName(tr("扫描进度"));
    m_progress->setValue(0);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblScanStatus"));
    m_allowance = new QLabel(this);
    m_allowance->setObjectName(QStringLiteral("lblScanAllowance"));
    m_allowance->setAccessibleName(tr("使用中的应答等待时间"));
    // What a scan found and the allowance it learnt, whole however narrow the window.
    for (QLabel *told : {m_status, m_allowance})
        told->setWordWrap(true);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_start);
    buttons->addWidget(m_stop);
    buttons->addWidget(m_progress, 1);

    // Only stationDone adds rows. Selection is whole single rows, so the first selected item in
    // useSelected gives the row.
    m_table = new QTableWidget(0, kColumns, this);
    m_table->setObjectName(QStringLiteral("tblScan"));
    m_table->setAccessibleName(tr("找到的设备"));
    m_table->setHorizontalHeaderLabels({tr("站号"), tr("波特率"), tr("结果"), tr("响应时间(ms)"),
                                        tr("温度(℃)"), tr("湿度(%RH)"), tr("控制模式")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setTabKeyNavigation(false);
    m_use = new QPushButton(tr("使用(&U)"), this);
    m_use->setObjectName(QStringLiteral("cmdUse"));
    auto *useLine = new QHBoxLayout;
    useLine->addWidget(new QLabel(tr("选中一行后“使用”：主窗口改用它的站号和波特率"), this), 1);
    useLine->addWidget(m_use);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(settings);
    layout->addLayout(buttons);
    layout->addWidget(m_status);
    layout->addWidget(m_allowance);
    layout->addWidget(m_table, 1);
    layout->addLayout(useLine);

    connect(m_start, &QPushButton::clicked, this, &ScanTab::start);
    connect(m_stop, &QPushButton::clicked, this, &ScanTab::stop);
    connect(m_use, &QPushButton::clicked, this, &ScanTab::useSelected);
    // Double-clicking a row, Return or Enter on the table, and the Use button all end in useRow.
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { useRow(row); });
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter})
        connect(new QShortcut(QKeySequence(key), m_table, nullptr, nullptr, Qt::WidgetShortcut),
                &QShortcut::activated, this, &ScanTab::useSelected);
    // Enter in the scan's settings starts it.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter})
        connect(new QShortcut(QKeySequence(key), settings, nullptr, nullptr,
                              Qt::WidgetWithChildrenShortcut),
                &QShortcut::activated, this, &ScanTab::start);
    // Selection changes and any borrow or return of the line, by this tab or another, refresh the
    // enabled states.
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &ScanTab::updateButtons);
    connect(&m_context.line, &SharedLine::borrowedChanged, this, &ScanTab::updateButtons);
    updateButtons();
}

// A scan still running is torn down here. The Scanner goes first, since it was built on the Master
// that giveBack destroys; then the line is returned.
ScanTab::~ScanTab()
{
    if (m_scanner) {
        m_scanner.reset();
        m_context.line.giveBack();
    }
}

// busy covers both waiting for the line and holding it, so Start cannot queue a second borrow.
// Stop depends on the Scanner itself, which exists only once begin has run.
void ScanTab::updateButtons()
{
    const bool busy = m_context.line.borrowed();
    m_start->setEnabled(!busy);
    m_stop->setEnabled(running());
    m_use->setEnabled(!busy && !m_table->selectedItems().isEmpty());
}

void ScanTab::start()
{
    // This guard is needed for the Enter shortcut on the settings, which calls start even while
    // the Start button is disabled.
    if (m_context.line.borrowed())
        return;
    ScanSettings settings;
    // Reversed ends are swapped: from 200 to 10 scans 10 through 200.
    settings.from = std::min(m_from->value(), m_to->value());
    settings.to = std::max(m_from->value(), m_to->value());
    settings.turnaroundMs = m_turnaround->value();
    // The most common rates first, as the command line sweeps them.
    for (const qint32 rate : Scanner::allRates()) {
        // Each checked box whose text matches the rate adds it, so the sweep follows the order of
        // allRates, not of the boxes. A checked rate missing from allRates is left out.
        for (QCheckBox *box : m_rates) {
            if (box->isChecked() && box->text().toInt() == rate)
                settings.baudRates.push_back(rate);
        }
    }
    // When a check fails, nothing is borrowed or cleared, and the previous results stay in the
    // table.
    if (settings.baudRates.empty()) {
        m_context.dialogs.message(this, tr("请至少选择一种波特率。"), windowTitle(), true);
        return;
    }
    if (!m_context.line.portOpen()) {
        m_context.dialogs.message(this, tr("串口已关闭：请先在主窗口打开串口。"),
                                  window()->windowTitle(), true);
        return;
    }
    m_settings = settings;
    m_table->setRowCount(0);
    m_allowance->clear();
    m_shown.invalidate();
    m_done = 0;
    // Bar steps are, for each rate, the stations in range plus two: stations 1 to 10 at two rates
    // give 2 × (10 − 1 + 2) = 22. Both the probed signal and stationDone advance m_done toward
    // this.
    const int total = int(settings.baudRates.size()) * (settings.to - settings.from + 2);
    m_progress->setRange(0, total);
    m_progress->setValue(0);
    m_status->setText(tr("等待主窗口的请求结束……"));
    // begin runs once the line is clear to send, which may happen inside this call or later from
    // the event loop; until then the status says the tab is waiting.
    m_context.line.borrow([this](Master &master, Transport &line) { begin(master, line); });
    updateButtons();
}

void ScanTab::begin(Master &master, Transport &line)
{
    // The Scanner holds the borrowed Master and line. It lives until the deferred teardown in
    // ended, or until the destructor.
    m_scanner = std::make_unique<Scanner>(master, line);
    connect(m_scanner.get(), &Scanner::stationDone, this, &ScanTab::stationDone);
    connect(m_scanner.get(), &Scanner::probed, this, [this] { m_progress->setValue(++m_done); });
    connect(m_scanner.get(), &Scanner::progress, this, &ScanTab::progress);
    connect(m_scanner.get(), &Scanner::finished, this, &ScanTab::ended);
    m_scanner->start(m_settings);
    // running() is now true, so Stop becomes enabled.
    updateButtons();
}

void ScanTab::stop()
{
    // This only asks the scanner to stop; the tab keeps the line until ended tears the scan down.
    if (m_scanner)
        m_scanner->stop();
}

QString ScanTab::allowanceText(const RateAllowance &a)
{
    // Learnt also shows when the latest reply began, in ms with one decimal, so 4321 µs shows as
    // 4.3. Given, and any source not listed, fall through to the manual text.
    switch (a.source) {
    case AllowanceSource::Learnt:
        return tr("%1 bps：应答等待 %2 ms，由线路学得（最迟的应答在 %3 ms 开始）")
            .arg(a.baudRate)
            .arg(a.ms)
            .arg(double(a.slowestStartMicros) / 1000.0, 0, 'f', 1);
    case AllowanceSource::Default:
        return tr("%1 bps：应答等待 %2 ms，默认值（站号 250 无应答）").arg(a.baudRate).arg(a.ms);
    case AllowanceSource::Gateway:
        return tr("%1 bps：应答等待 %2 ms，默认值（MODBUS TCP 网关自己回答每个请求）")
            .arg(a.baudRate)
            .arg(a.ms);
    case AllowanceSource::Given:
        break;
    }
    return tr("%1 bps：应答等待 %2 ms，手动设定").arg(a.baudRate).arg(a.ms);
}

void ScanTab::progress(qint32 baudRate, int station, int found, qint64 msLeft)
{
    // A station takes a few milliseconds: the texts follow ten times a second, which the eye
    // can read, and leave the event loop to the scan.
    if (m_shown.isValid() && m_shown.elapsed() < 100 && station != kAddressReadStation)
        return;
    // Updates for kAddressReadStation always pass the throttle, and each shown update restarts the
    // 100 ms window. start invalidated m_shown, so the first update of a scan is always shown.
    m_shown.start();
    m_progress->setValue(m_done);
    // Rounds up to whole seconds: 1001 ms shows 2 s and 1000 ms shows 1 s. A negative value means
    // there is no estimate.
    const QString left =
        msLeft < 0 ? tr("剩余时间未知") : tr("约剩 %1 秒").arg((msLeft + 999) / 1000);
    m_status->setText(
        tr("站号 %1，%2 bps；已找到 %3；%4").arg(station).arg(baudRate).arg(found).arg(left));
    if (m_scanner) {
        // The label is rewritten only when its text changes.
        const QString allowance = allowanceText(m_scanner->allowance());
        if (allowance != m_allowance->text())
            m_allowance->setText(allowance);
    }
}

void ScanTab::stationDone(const StationResult &s)
{
    // A station asked again is counted once; the bar follows with the texts.
    m_done = std::min(m_done + 1, m_progress->maximum());
    // Only found stations and ones that sent something unreadable get a row; silent stations only
    // move the bar.
    if (s.verdict != StationVerdict::Found && s.verdict != StationVerdict::SomethingThere)
        return;
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    m_table->setItem(row, kStation, cell(QString::number(s.station)));
    m_table->setItem(row, kBaud, cell(QString::number(s.baudRate)));
    const bool found = s.verdict == StationVerdict::Found;
    m_table->setItem(row, kVerdict, cell(found ? tr("找到") : tr("有设备，应答无法识别"), false));
    // Response time is shown in ms with one decimal, so 12345 µs gives 12.3; the cell is empty for
    // an unreadable reply.
    m_table->setItem(
        row, kResponse,
        cell(found ? QString::number(double(s.responseMicros) / 1000.0, 'f', 1) : QString()));
    if (found) {
        // Only a Found row gets readings: words 0 and 1 are formatted by their RegisterMap
        // entries, and word 11 by modeText.
        m_table->setItem(row, kTemperature,
                         cell(QString::fromStdString(registerText(RegisterMap[0], s.words[0]))));
        m_table->setItem(row, kHumidity,
                         cell(QString::fromStdString(registerText(RegisterMap[1], s.words[1]))));
        m_table->setItem(row, kMode, cell(modeText(s.words[11]), false));
    }
    // The first row found is selected, so Use has a row ready once the scan ends.
    if (m_table->currentRow() < 0)
        m_table->selectRow(0);
}

void ScanTab::ended(const ScanResult &result)
{
    // Fills the bar to the end whatever the cause, since a stopped scan or a lost line leaves
    // steps unreached.
    m_progress->setValue(m_progress->maximum());
    QString text = tr("扫描结束：找到 %1 台，用时 %2 秒")
                       .arg(result.found())
                       .arg(double(result.elapsedMs) / 1000.0, 0, 'f', 1);
    // Each later check overwrites the text before it, so a lost line wins over a stop, and a stop
    // wins over the normal summary with its time.
    if (result.stopped)
        text = tr("扫描已停止：找到 %1 台").arg(result.found());
    if (result.lineLost)
        text = tr("串口已断开：找到 %1 台").arg(result.found());
    m_status->setText(text);
    QStringList allowances;
    // Writes one line per rate, adding the count of stations re-asked at the default allowance
    // when there were any.
    for (const RateAllowance &a : result.allowances) {
        QString line = allowanceText(a);
        if (a.askedAgain)
            line += tr("；收到意外的字节，%1 个站号以默认等待时间重新询问").arg(a.askedAgain);
        allowances << line;
    }
    m_allowance->setText(allowances.join(QLatin1Char('\n')));
    // The scanner is still telling its end: it goes, and the line with it, from the event loop.
    QTimer::singleShot(0, this, [this, result] {
        // result is captured by value, since the reference ended received need not outlive this
        // call.
        m_scanner.reset();
        m_context.line.giveBack();
        updateButtons();
        // finished is emitted only after the line is returned and the buttons are updated, so a
        // listener finds the line free.
        emit finished(result);
    });
}

void ScanTab::useSelected()
{
    const QList<QTableWidgetItem *> selected = m_table->selectedItems();
    // Single selection makes the first selected item's row the chosen one; nothing happens when no
    // row is selected.
    if (!selected.isEmpty())
        useRow(selected.first()->row());
}

void ScanTab::useRow(int row)
{
    // Out-of-range rows, such as −1, and a borrowed line are ignored, so the line's rate never
    // changes under a scan.
    if (row < 0 || row >= m_table->rowCount() || m_context.line.borrowed())
        return;
    const int station = m_table->item(row, kStation)->text().toInt();
    const qint32 rate = m_table->item(row, kBaud)->text().toInt();
    m_context.line.line().setBaudRate(rate); // the main window's rate list follows the line
    m_context.main.useStation(station);
    // The station spin box is set only when the station fits within its maximum; the main window
    // gets the station through useStation either way.
    if (station <= m_context.station->maximum())
        m_context.station->setValue(station);
}

} // namespace qm560
