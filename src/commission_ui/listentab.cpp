/*
 * Listens to the line without sending. It borrows the line from the main window, cuts the lent
 * exchange off the transport and hands the transport to a Listener that tries baud rates and
 * reports each exchange it hears. Every 500 ms the per-station table is refreshed from the
 * listener's model. Each heard exchange is re-emitted as traffic events with its time, and heard
 * writes are appended to the writes list. A listen is either waiting for the line (m_borrowing) or
 * running (m_listener); stop() ends both and gives the line back.
 */
#include "commission_ui/listentab.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "commission/listener.h"
#include "commission_ui/sharedline.h"
#include "master/master.h"

namespace qm560 {

namespace {

// The order matches the header labels in the constructor and the cell list in refresh(); kColumns
// is last, so it is the column count.
enum Column {
    kStation,
    kRequests,
    kGood,
    kCrc,
    kNoReply,
    kExceptions,
    kCollisions,
    kMin,
    kMedian,
    kP95,
    kMax,
    kPeriod,
    kColumns
};

// One decimal place, or empty when there is no value; 12.34 gives "12.3".
QString ms(std::optional<double> v)
{
    return v ? QString::number(*v, 'f', 1) : QString();
}

// The caption is translated in the register map's context, passed as a terminated copy.
QString registerCaption(int r)
{
    return QCoreApplication::translate(kRegisterMapContext,
                                       std::string(RegisterMap[r].caption).c_str());
}

// Adds the translated unit only when the write maps to a register (reg ≥ 0) that has a non-empty
// unit.
QString valueText(const HeardWrite &write, std::uint16_t word)
{
    QString text = QString::fromStdString(heardWriteValue(write, word));
    if (write.reg >= 0) {
        const std::string_view unit = registerUnit(write.reg);
        if (!unit.empty())
            text += QLatin1Char(' ') +
                    QCoreApplication::translate(kRegisterMapContext, std::string(unit).c_str());
    }
    return text;
}

} // namespace

ListenTab::ListenTab(CommissionContext context, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("ListenTab"));
    m_start = new QPushButton(tr("开始监听(&T)"), this);
    m_start->setObjectName(QStringLiteral("cmdListen"));
    m_start->setAccessibleName(tr("开始监听"));
    m_rate = new QComboBox(this);
    m_rate->setObjectName(QStringLiteral("cboListenBaud"));
    m_rate->setAccessibleName(tr("监听波特率"));
    // The data 0 marks automatic; chosenRates() turns it into every rate of kListenBaudOrder.
    m_rate->addItem(tr("自动"), 0);
    for (const int rate : kListenBaudOrder)
        m_rate->addItem(QString::number(rate), rate);
    auto *rateLabel = new QLabel(tr("波特率(&B)"), this);
    rateLabel->setBuddy(m_rate);
    m_state = new QLabel(tr("只听不发：另一台主站的请求和各站的应答"), this);
    m_state->setObjectName(QStringLiteral("lblListenState"));
    m_state->setAccessibleName(tr("监听状态"));

    m_table = new QTableWidget(0, kColumns, this);
    m_table->setObjectName(QStringLiteral("tblListen"));
    m_table->setAccessibleName(tr("监听到的各站"));
    m_table->setHorizontalHeaderLabels(
        {tr("站号"), tr("请求"), tr("正常"), tr("CRC错误"), tr("无应答"), tr("异常"), tr("冲突"),
         tr("最短(ms)"), tr("中位数(ms)"), tr("P95(ms)"), tr("最长(ms)"), tr("轮询周期(ms)")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setTabKeyNavigation(false);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);

    auto *writesLabel = new QLabel(tr("另一台主站的写入(&W)"), this);
    m_writes = new QListWidget(this);
    m_writes->setObjectName(QStringLiteral("lstListenWrites"));
    m_writes->setAccessibleName(tr("另一台主站的写入"));
    writesLabel->setBuddy(m_writes);

    auto *top = new QHBoxLayout;
    top->addWidget(m_start);
    top->addWidget(rateLabel);
    top->addWidget(m_rate);
    top->addWidget(m_state, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_table, 2);
    layout->addWidget(writesLabel);
    layout->addWidget(m_writes, 1);

    connect(m_start, &QPushButton::clicked, this, &ListenTab::toggle);
    m_refresh.setInterval(500);
    connect(&m_refresh, &QTimer::timeout, this, &ListenTab::refresh);
}

ListenTab::~ListenTab()
{
    stop();
}

bool ListenTab::listening() const
{
    // The waiting state counts as listening too, so toggle() stops a pending borrow instead of
    // borrowing twice.
    return m_listener != nullptr || m_borrowing;
}

std::vector<int> ListenTab::chosenRates() const
{
    // A chosen rate such as 9600 gives {9600}; automatic gives every listen rate in order.
    const int rate = m_rate->currentData().toInt();
    if (rate > 0)
        return {rate};
    return {kListenBaudOrder.begin(), kListenBaudOrder.end()};
}

void ListenTab::toggle()
{
    if (listening())
        stop();
    else
        start();
}

void ListenTab::start()
{
    if (listening())
        return;
    // Borrowed, the line is the listener's alone: the main window sends nothing meanwhile.
    // The line may be lent at once, within borrow().
    m_borrowing = true;
    // borrow() refuses when the line is unavailable; the message tells a closed port from one in
    // use.
    const bool borrowed = m_context.line.borrow([this](Master &master, Transport &line) {
        // The exchange lent with the line would take the bytes: it is cut off from them, and
        // nothing is ever given to it to send.
        QObject::disconnect(&line, nullptr, &master, nullptr);
        begin(line);
    });
    if (!borrowed) {
        m_borrowing = false;
        m_state->setText(m_context.line.portOpen() ? tr("串口正被调试窗口使用")
                                                   : tr("串口已关闭：请先在主窗口打开串口"));
        return;
    }
    m_start->setText(tr("停止监听(&T)"));
    m_start->setAccessibleName(tr("停止监听"));
    m_rate->setEnabled(false);
    // The listener exists already when the line was lent inside borrow(), and then it has set its
    // own state text.
    if (!m_listener)
        m_state->setText(tr("等待主窗口的最后一个请求结束…"));
    emit listeningChanged(true);
}

// A new session clears the rows and writes of the previous one before the listener takes the
// transport.
void ListenTab::begin(Transport &line)
{
    m_borrowing = false;
    m_table->setRowCount(0);
    m_writes->clear();
    m_listener = std::make_unique<Listener>(line);
    connect(m_listener.get(), &Listener::rateTried, this,
            [this](int rate) { m_state->setText(tr("在 %1 bps 上听…").arg(rate)); });
    connect(m_listener.get(), &Listener::rateFound, this,
            [this](int rate) { m_state->setText(tr("监听中：%1 bps").arg(rate)); });
    connect(m_listener.get(), &Listener::exchangeHeard, this, &ListenTab::take);
    // Losing the line's device ends listening and gives the line back.
    connect(&line, &Transport::lineLost, this, &ListenTab::stop);
    m_listener->start(chosenRates());
    m_refresh.start();
}

void ListenTab::stop()
{
    if (!listening())
        return;
    // One last refresh before the listener is destroyed keeps its final counts in the table; the
    // found flag and the rate are read before the reset too.
    m_refresh.stop();
    if (m_listener) {
        m_listener->stop();
        refresh();
        const bool found = !m_listener->searching();
        const int rate = m_listener->baudRate();
        m_listener.reset();
        m_state->setText(found ? tr("已停止：%1 bps").arg(rate) : tr("已停止：未找到波特率"));
    } else {
        m_state->setText(tr("已停止"));
    }
    m_borrowing = false;
    // Reached in both the waiting and the running state.
    m_context.line.giveBack();
    m_start->setText(tr("开始监听(&T)"));
    m_start->setAccessibleName(tr("开始监听"));
    m_rate->setEnabled(true);
    emit listeningChanged(false);
}

void ListenTab::take(const HeardExchange &exchange)
{
    // The listener converts the exchange's microsecond stamp into a clock time, shared by every
    // event it yields.
    const TimeStamp time = m_listener->timeOf(exchange.atUs);
    for (const TrafficEvent &event : trafficEventsOf(exchange))
        emit heard(time, event);
    // Only an exchange carrying a write adds a line; the name is the register's caption, or
    // heardWriteName() for an unmapped write.
    if (!exchange.write)
        return;
    const HeardWrite &w = *exchange.write;
    const QString name =
        w.reg >= 0 ? registerCaption(w.reg) : QString::fromStdString(heardWriteName(w));
    QString text = tr("%1  站号 %2  %3 = %4")
                       .arg(QString::fromStdString(clockTimeText(time)))
                       .arg(exchange.station)
                       .arg(name, valueText(w, w.word));
    if (w.before)
        text += tr("（之前 %1）").arg(valueText(w, *w.before));
    // A write without a good reply is marked as unconfirmed.
    if (exchange.verdict != HeardVerdict::Good)
        text += QLatin1Char(' ') + tr("［未确认］");
    m_writes->addItem(text);
    m_writes->scrollToBottom();
}

void ListenTab::refresh()
{
    if (!m_listener)
        return;
    const auto &stations = m_listener->model().stations();
    // One row per station in the model's order. Items are created once and their text is set only
    // when it changed.
    m_table->setRowCount(static_cast<int>(stations.size()));
    int row = 0;
    for (const auto &[station, t] : stations) {
        // Without response figures, the min, median, P95 and max cells stay empty.
        const auto response = t.response();
        const QStringList cells{QString::number(station),
                                QString::number(t.requests),
                                QString::number(t.good),
                                QString::number(t.crcErrors),
                                QString::number(t.noReply),
                                QString::number(t.exceptions),
                                QString::number(t.collisions),
                                ms(response ? std::optional(response->min) : std::nullopt),
                                ms(response ? std::optional(response->median) : std::nullopt),
                                ms(response ? std::optional(response->p95) : std::nullopt),
                                ms(response ? std::optional(response->max) : std::nullopt),
                                ms(t.periodMs())};
        for (int c = 0; c < kColumns; ++c) {
            QTableWidgetItem *item = m_table->item(row, c);
            if (!item) {
                item = new QTableWidgetItem;
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                m_table->setItem(row, c, item);
            }
            if (item->text() != cells[c])
                item->setText(cells[c]);
        }
        ++row;
    }
}

} // namespace qm560
