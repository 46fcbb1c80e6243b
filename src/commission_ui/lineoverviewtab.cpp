/*
 * Polls a list of stations in turn over the line borrowed from the main window and shows one table
 * row per unit with four register values, the reply age, the share of good replies and the median
 * response time. start() builds the units and their rows, then borrows the line. The borrow's
 * callback sets the running state and calls pollNext(), which reads one station. That read's reply
 * callback updates the unit, redraws its row and arms the single-shot pacer for the next read.
 * stop() only sets a stopping flag, and ended() runs at once or from the pending reply; a
 * one-second timer keeps the ages moving between replies.
 */
#include "commission_ui/lineoverviewtab.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "commission/operations.h"
#include "commission/stationlist.h"
#include "commission_ui/linestatistics.h"
#include "commission_ui/sharedline.h"
#include "commission_ui/texts.h"
#include "ui/dialogs.h"

namespace qm560 {

namespace {

// The order matches the header labels in the constructor and the text list built in showRow();
// kColumns is last, so it is the column count.
enum Column { kStation, kTemperature, kHumidity, kRelays, kMode, kAge, kGood, kMedian, kColumns };

// Formats one register word with the RegisterMap entry for reg, converting the UTF-8 bytes with
// their explicit length.
QString registerValue(int reg, std::uint16_t word)
{
    const std::string text = registerText(RegisterMap[reg], word);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Indices into both RegisterMap and Unit::words for the four value columns; showRow() reads
// unit.words[reg], so each must stay below kRegisterCount.
constexpr int kTemperatureRegister = 0;
constexpr int kHumidityRegister = 1;
constexpr int kRelayRegister = 2;
constexpr int kModeRegister = 11;

} // namespace

LineOverviewTab::LineOverviewTab(CommissionContext context, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("LineOverviewTab"));
    m_stations = new QLineEdit(this);
    m_stations->setObjectName(QStringLiteral("txtOverviewStations"));
    m_stations->setAccessibleName(tr("线路总览的站号列表"));
    m_stations->setPlaceholderText(tr("空：上次扫描找到的站号"));
    auto *stationsLabel = new QLabel(tr("站号列表(&T)"), this);
    stationsLabel->setBuddy(m_stations);
    m_pace = new QSpinBox(this);
    m_pace->setObjectName(QStringLiteral("spnPace"));
    m_pace->setAccessibleName(tr("每次读取的间隔"));
    // The pace is the wait from one reply to the next request; at 0 the next request goes out as
    // soon as the event loop runs the pacer.
    m_pace->setRange(0, 10'000);
    m_pace->setSingleStep(100);
    m_pace->setValue(200);
    m_pace->setSuffix(QStringLiteral(" ms"));
    auto *paceLabel = new QLabel(tr("间隔(&P)"), this);
    paceLabel->setBuddy(m_pace);
    m_start = new QPushButton(tr("开始(&G)"), this);
    m_start->setObjectName(QStringLiteral("cmdOverviewStart"));
    m_stop = new QPushButton(tr("停止(&H)"), this);
    m_stop->setObjectName(QStringLiteral("cmdOverviewStop"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblOverviewStatus"));
    m_status->setAccessibleName(tr("线路总览的状态"));

    m_table = new QTableWidget(0, kColumns, this);
    m_table->setObjectName(QStringLiteral("tblOverview"));
    m_table->setAccessibleName(tr("线路总览"));
    m_table->setHorizontalHeaderLabels({tr("站号"), tr("温度"), tr("湿度"), tr("继电器"),
                                        tr("控制方式"), tr("上次应答(s)"), tr("正常%"),
                                        tr("中位数(ms)")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setTabKeyNavigation(false);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);

    auto *top = new QHBoxLayout;
    top->addWidget(stationsLabel);
    top->addWidget(m_stations, 1);
    top->addWidget(paceLabel);
    top->addWidget(m_pace);
    top->addWidget(m_start);
    top->addWidget(m_stop);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_status);
    layout->addWidget(m_table, 1);

    connect(m_start, &QPushButton::clicked, this, &LineOverviewTab::start);
    connect(m_stop, &QPushButton::clicked, this, &LineOverviewTab::stop);
    // Start must stay disabled while anyone holds the line, so the buttons are re-evaluated
    // whenever borrowing changes.
    connect(&m_context.line, &SharedLine::borrowedChanged, this, &LineOverviewTab::updateButtons);
    // Single-shot and re-armed only from a reply callback, so at most one read is ever outstanding
    // and a slow reply simply delays the next.
    m_pacer.setSingleShot(true);
    connect(&m_pacer, &QTimer::timeout, this, &LineOverviewTab::pollNext);
    m_ages.setInterval(1000);
    connect(&m_ages, &QTimer::timeout, this, &LineOverviewTab::showAges);
    // Started once for the tab's life; lastReplyMs and response times are all measured on this
    // clock.
    m_clock.start();
    updateButtons();
}

// A running overview still holds the line; giving it back lets the main window send again.
LineOverviewTab::~LineOverviewTab()
{
    if (m_running)
        m_context.line.giveBack();
}

// Keeps only Found stations, in scan order and each once; found results 3, 5, 3 give 3, 5.
void LineOverviewTab::setScanned(const ScanResult &result)
{
    m_scanned.clear();
    for (const StationResult &s : result.stations) {
        if (s.verdict == StationVerdict::Found &&
            std::find(m_scanned.begin(), m_scanned.end(), s.station) == m_scanned.end())
            m_scanned.push_back(s.station);
    }
}

void LineOverviewTab::updateButtons()
{
    m_start->setEnabled(!m_running && !m_context.line.borrowed());
    // Stop stays disabled once stopping, while the run waits for its last request to end.
    m_stop->setEnabled(m_running && !m_stopping);
    m_stations->setEnabled(!m_running);
}

void LineOverviewTab::start()
{
    if (m_running)
        return;
    // A typed list replaces the scanned stations; an invalid list shows a message and leaves the
    // previous run's rows untouched.
    std::vector<int> stations = m_scanned;
    const QString typed = m_stations->text().trimmed();
    if (!typed.isEmpty()) {
        const auto list = stationList(typed);
        if (!list) {
            m_context.dialogs.message(this, tr("站号列表有误：%1（如 1-12,15）").arg(typed),
                                      window()->windowTitle(), true);
            return;
        }
        stations = *list;
    }
    if (stations.empty()) {
        m_status->setText(tr("没有要读取的站号：先扫描，或填写站号列表"));
        return;
    }
    if (!m_context.line.portOpen()) {
        m_status->setText(tr("串口已关闭：请先在主窗口打开串口"));
        return;
    }
    // Counters start fresh on every start, and every cell gets an item here so showRow() can
    // always fetch m_table->item().
    m_units.clear();
    for (const int s : stations) {
        Unit unit;
        unit.station = s;
        m_units.push_back(unit);
    }
    m_table->setRowCount(int(m_units.size()));
    for (std::size_t i = 0; i < m_units.size(); ++i) {
        for (int c = 0; c < kColumns; ++c) {
            auto *item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_table->setItem(int(i), c, item);
        }
        showRow(i);
    }
    m_next = 0;
    m_stopping = false;
    // m_running is set only when the line is actually lent, which may happen inside borrow() or
    // later; until then pollNext() does nothing.
    const bool borrowed = m_context.line.borrow([this](Master &, Transport &) {
        m_running = true;
        m_status->setText(tr("正在轮流读取 %1 台；主窗口暂停发送").arg(m_units.size()));
        m_ages.start();
        updateButtons();
        pollNext();
    });
    if (!borrowed)
        m_status->setText(tr("线路正被占用"));
    // Called again so the buttons also reflect a refused borrow.
    updateButtons();
}

void LineOverviewTab::stop()
{
    if (!m_running)
        return;
    m_stopping = true;
    // No new request is armed; if one is in flight, its reply callback calls ended() instead of
    // rearming.
    m_pacer.stop();
    // The request in flight is let to end first.
    if (!m_inFlight)
        ended();
    updateButtons();
}

// Running state is cleared at once, but the line is given back on the next event-loop turn,
// outside the reply callback that may have called ended().
void LineOverviewTab::ended()
{
    m_running = false;
    m_stopping = false;
    m_ages.stop();
    QTimer::singleShot(0, this, [this] {
        m_context.line.giveBack();
        m_status->setText(tr("已停止"));
        updateButtons();
    });
}

void LineOverviewTab::pollNext()
{
    Master *master = m_context.line.master();
    // Stopping, a missing master or an empty unit list ends a running poll; when not running this
    // does nothing.
    if (!m_running || m_stopping || !master || m_units.empty())
        return m_running ? ended() : void();
    // Round robin: with 3 units m_next runs 0, 1, 2, 0, and it is back at 0 exactly after the last
    // unit was read.
    const std::size_t i = m_next;
    m_next = (m_next + 1) % m_units.size();
    m_inFlight = true;
    // Response time is (now − sent) in nanoseconds divided by 1e6; 23,400,000 ns gives 23.4 ms.
    const qint64 sent = m_clock.nsecsElapsed();
    readRegisters(*master, static_cast<std::uint8_t>(m_units[i].station),
                  [this, i, sent](const ReadResult &r) {
                      m_inFlight = false;
                      Unit &unit = m_units[i];
                      ++unit.polls;
                      // answering reflects only the latest reply, while polls counts every read
                      // and good only those that ended Done.
                      unit.answering = r.status == Status::Done;
                      if (unit.answering) {
                          ++unit.good;
                          unit.lastReplyMs = m_clock.elapsed();
                          unit.words = r.words;
                          unit.responseMs.push_back(double(m_clock.nsecsElapsed() - sent) / 1e6);
                          // At most the 1000 newest response times are kept, oldest dropped first,
                          // so the median follows recent replies.
                          if (unit.responseMs.size() > 1000)
                              unit.responseMs.erase(unit.responseMs.begin());
                      }
                      showRow(i);
                      // A stop requested during this read ends the run here instead of arming the
                      // pacer.
                      if (m_stopping)
                          return ended();
                      // m_next back at 0 means the last unit of the round was just read.
                      if (m_next == 0)
                          emit roundDone();
                      m_pacer.start(m_pace->value());
                  });
}

// Values appear only after a first good reply (lastReplyMs ≥ 0) and keep the last good words when
// a unit stops answering. The age is (clock now − lastReplyMs) / 1000, so 12,300 and 10,000 give
// "2.3". The good share of 2 out of 3 polls shows as "67". Only cells whose text changed are
// rewritten.
void LineOverviewTab::showRow(std::size_t i)
{
    const Unit &unit = m_units[i];
    const bool replied = unit.lastReplyMs >= 0;
    const auto text = [&](int reg) {
        return replied ? registerValue(reg, unit.words[reg]) : QString();
    };
    const QStringList texts{
        QString::number(unit.station),
        text(kTemperatureRegister),
        text(kHumidityRegister),
        text(kRelayRegister),
        text(kModeRegister),
        replied ? QString::number(double(m_clock.elapsed() - unit.lastReplyMs) / 1000.0, 'f', 1)
                : QString(),
        unit.polls ? QString::number(100.0 * double(unit.good) / double(unit.polls), 'f', 0)
                   : QString(),
        [&] {
            // percentile() works on its own copy; replies of 10, 40 and 20 ms give a median of
            // 20.0.
            const auto median = percentile(unit.responseMs, 50);
            return median ? QString::number(*median, 'f', 1) : QString();
        }()};
    // A unit that stopped answering stands out.
    const QBrush colour = unit.polls && !unit.answering ? QBrush(Qt::red) : palette().text();
    for (int c = 0; c < kColumns; ++c) {
        QTableWidgetItem *item = m_table->item(int(i), c);
        if (item->text() != texts[c])
            item->setText(texts[c]);
        item->setForeground(colour);
    }
    // The station cell carries the no-reply state as text too, for screen readers.
    m_table->item(int(i), kStation)
        ->setData(Qt::AccessibleDescriptionRole,
                  unit.polls && !unit.answering ? tr("无应答") : QString());
}

// Runs each second from m_ages, so the age column grows even while no reply arrives.
void LineOverviewTab::showAges()
{
    for (std::size_t i = 0; i < m_units.size(); ++i)
        showRow(i);
}

} // namespace qm560
