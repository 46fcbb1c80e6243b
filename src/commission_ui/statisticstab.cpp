/*
 * Shows the context's line statistics as a table by station and baud rate, with a histogram of
 * response times for the chosen row. Labels below the table list the stations that never answered
 * and the line outages. While the tab is visible, a 500 ms timer calls refresh, which rebuilds the
 * rows in place, reselects the chosen station and rate by key, and then redraws the histogram and
 * the outages. m_chosen is set from the table's selection and kept across refreshes; clear empties
 * the statistics and refreshes at once.
 */
#include "commission_ui/statisticstab.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace qm560 {

namespace {

// Order matches the header labels and the per-row texts built in refresh; kColumns is the column
// count.
enum Column {
    kStation,
    kRate,
    kRequests,
    kGood,
    kCrc,
    kExceptions,
    kNoReply,
    kOther,
    kEcho,
    kErrors,
    kMin,
    kMedian,
    kP95,
    kMax,
    kColumns
};

// Formats milliseconds with one decimal, or gives an empty cell when there is no value, such as
// when a station has no good replies yet.
QString ms(std::optional<double> v)
{
    return v ? QString::number(*v, 'f', 1) : QString();
}

} // namespace

HistogramView::HistogramView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("histogram"));
    setMinimumHeight(100);
}

void HistogramView::setHistogram(const Histogram &histogram)
{
    m_histogram = histogram;
    update();
}

void HistogramView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    // Keeps one text line plus 4 px under the bars for the range labels.
    const int caption = fontMetrics().height() + 4;
    const QRect area = rect().adjusted(4, 4, -4, -caption);
    const auto &counts = m_histogram.counts;
    // For an empty histogram or a widget too narrow, only the background is drawn.
    if (counts.empty() || area.width() <= 0)
        return;
    // Bars scale to the tallest count, which is at least 1 so that all-zero counts do not divide
    // by zero. With a height of 100 and counts 2, 5 and 10, the bars are 20, 50 and 100 px tall.
    const int most = std::max(1, *std::max_element(counts.begin(), counts.end()));
    // For example, 400 px over 20 bins gives 20 px slots, each holding an 18 px bar with 1 px on
    // either side.
    const double barWidth = double(area.width()) / double(counts.size());
    p.setPen(Qt::NoPen);
    p.setBrush(palette().highlight());
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const int h = int(double(area.height()) * counts[i] / most);
        p.drawRect(
            QRectF(area.left() + barWidth * double(i) + 1, area.bottom() - h, barWidth - 2, h));
    }
    p.setPen(palette().text().color());
    // This is the right edge of the last bin: starting at 2.0 ms, with a width of 0.5 and 20 bins,
    // it ends at 12.0 ms.
    const double to = m_histogram.from + m_histogram.width * double(counts.size());
    p.drawText(QRect(area.left(), area.bottom() + 2, area.width(), caption), Qt::AlignLeft,
               QStringLiteral("%1 ms").arg(m_histogram.from, 0, 'f', 1));
    p.drawText(QRect(area.left(), area.bottom() + 2, area.width(), caption), Qt::AlignRight,
               QStringLiteral("%1 ms").arg(to, 0, 'f', 1));
    // Three labels share one strip: the lowest bound on the left, the highest on the right, and
    // the tallest count in the centre.
    p.drawText(QRect(area.left(), area.bottom() + 2, area.width(), caption), Qt::AlignHCenter,
               StatisticsTab::tr("最多 %1 次").arg(most));
}

StatisticsTab::StatisticsTab(CommissionContext context, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("StatisticsTab"));
    m_table = new QTableWidget(0, kColumns, this);
    m_table->setObjectName(QStringLiteral("tblStatistics"));
    m_table->setAccessibleName(tr("线路统计"));
    m_table->setHorizontalHeaderLabels({tr("站号"), tr("波特率"), tr("请求"), tr("正常"),
                                        tr("CRC错误"), tr("异常"), tr("无应答"), tr("其他"),
                                        tr("回波不符"), tr("错误%"), tr("最短(ms)"),
                                        tr("中位数(ms)"), tr("P95(ms)"), tr("最长(ms)")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setTabKeyNavigation(false);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_silent = new QLabel(this);
    m_silent->setObjectName(QStringLiteral("lblSilentStations"));
    m_silent->setAccessibleName(tr("从未应答的站号"));
    m_silent->setWordWrap(true);
    m_silent->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_outages = new QLabel(this);
    m_outages->setObjectName(QStringLiteral("lblOutages"));
    m_outages->setAccessibleName(tr("线路中断"));
    m_outages->setWordWrap(true);
    m_outages->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_outages->hide();
    m_histogramCaption = new QLabel(tr("响应时间分布：选中一行"), this);
    m_histogram = new HistogramView(this);
    m_histogram->setAccessibleName(tr("响应时间分布"));
    m_histogramCaption->setBuddy(m_histogram);
    m_clear = new QPushButton(tr("清零(&L)"), this);
    m_clear->setObjectName(QStringLiteral("cmdClearStatistics"));
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(
        new QLabel(tr("清零以来，主窗口和调试窗口的所有请求（按站号和波特率）"), this), 1);
    bottom->addWidget(m_clear);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 2);
    layout->addWidget(m_silent);
    layout->addWidget(m_outages);
    layout->addWidget(m_histogramCaption);
    layout->addWidget(m_histogram, 1);
    layout->addLayout(bottom);

    connect(m_clear, &QPushButton::clicked, this, &StatisticsTab::clear);
    // A selection sets the chosen key from the row's station and rate text, or {-1, 0} when
    // nothing is selected; refresh blocks this while it rebuilds.
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        const auto selected = m_table->selectedItems();
        if (selected.isEmpty()) {
            m_chosen = {-1, 0};
        } else {
            const int row = selected.first()->row();
            m_chosen = {m_table->item(row, kStation)->text().toInt(),
                        m_table->item(row, kRate)->text().toInt()};
        }
        showHistogram();
    });
    // Refreshes run only while the tab is visible, because showEvent starts the timer and
    // hideEvent stops it.
    m_refresh.setInterval(500);
    connect(&m_refresh, &QTimer::timeout, this, &StatisticsTab::refresh);
}

void StatisticsTab::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Refreshes at once so the tab is current when shown, not half a second later.
    refresh();
    m_refresh.start();
}

void StatisticsTab::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_refresh.stop();
}

void StatisticsTab::clear()
{
    // Clears the statistics in the context and redraws at once rather than at the next tick.
    m_context.statistics.clear();
    refresh();
}

void StatisticsTab::refresh()
{
    const auto &stations = m_context.statistics.byRate();
    // Stations nobody answers at (a scan's silent ones) are one line, not a row each.
    std::map<std::int32_t, std::vector<int>> silent;
    int rows = 0;
    // A first pass splits the (station, rate) keys into silent ones, grouped by rate, and counts
    // the rest as table rows.
    for (const auto &[key, s] : stations) {
        if (s.silent())
            silent[key.second].push_back(key.first);
        else
            ++rows;
    }
    QStringList silentText;
    int silentCount = 0;
    // std::map keeps the rates ascending; stationRanges turns each rate's station list into text.
    for (const auto &[rate, list] : silent) {
        silentCount += int(list.size());
        silentText << tr("%1 bps：%2").arg(rate).arg(QString::fromStdString(stationRanges(list)));
    }
    const QString silentLine =
        silentCount == 0
            ? QString()
            : tr("%1 个站号从未应答（%2）").arg(silentCount).arg(silentText.join(tr("；")));
    // Labels are set only when their text changes, and are hidden when there is nothing to show.
    if (m_silent->text() != silentLine)
        m_silent->setText(silentLine);
    m_silent->setVisible(silentCount > 0);
    // Blocks itemSelectionChanged while rows are rewritten and reselected, so the selection lambda
    // does not overwrite m_chosen in the middle of a rebuild.
    const QSignalBlocker block(m_table);
    // Rows are reused in place; setRowCount drops the rows beyond the new count, for example after
    // clear.
    m_table->setRowCount(rows);
    int row = 0;
    for (const auto &[key, s] : stations) {
        if (s.silent())
            continue;
        const auto errors = s.errorPercent();
        // Builds one text per column in Column order; a missing error share or time shows as a
        // blank cell.
        const std::vector<QString> texts{
            QString::number(key.first),       QString::number(key.second),
            QString::number(s.requests),      QString::number(s.good),
            QString::number(s.crcErrors),     QString::number(s.exceptions),
            QString::number(s.noReply),       QString::number(s.other),
            QString::number(s.echoDiffers),   errors ? QString::number(*errors, 'f', 1) : QString(),
            ms(percentile(s.responseMs, 0)),  ms(percentile(s.responseMs, 50)),
            ms(percentile(s.responseMs, 95)), ms(percentile(s.responseMs, 100))};
        for (int c = 0; c < kColumns; ++c) {
            QTableWidgetItem *item = m_table->item(row, c);
            if (!item) {
                item = new QTableWidgetItem;
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                m_table->setItem(row, c, item);
            }
            // Text is reset only when it differs, so unchanged cells are not repainted on each
            // tick.
            if (item->text() != texts[std::size_t(c)])
                item->setText(texts[std::size_t(c)]);
        }
        // Rows can shift as new keys sort in, so the chosen row is found by its key, not kept by
        // its index.
        if (key == m_chosen)
            m_table->selectRow(row);
        ++row;
    }
    // With nothing chosen yet, the first row is selected and chosen. The signals are still
    // blocked, so m_chosen is set here by hand.
    if (m_chosen.first < 0 && row > 0) {
        m_table->selectRow(0);
        m_chosen = {m_table->item(0, kStation)->text().toInt(),
                    m_table->item(0, kRate)->text().toInt()};
    }
    showHistogram();
    showOutages();
}

void StatisticsTab::showOutages()
{
    const std::vector<Outage> &outages = m_context.statistics.outages();
    std::int64_t seconds = 0;
    // The total counts only outages that have ended; an outage still going adds nothing.
    for (const Outage &o : outages)
        seconds += o.downMs ? outageSeconds(*o.downMs) : 0;
    QStringList each;
    // Only the last kOutagesShown outages are listed, while the count covers all of them; with 8
    // outages the list starts at the fourth.
    const auto recent = outages.size() > std::size_t(kOutagesShown) ? outages.end() - kOutagesShown
                                                                    : outages.begin();
    for (auto it = recent; it != outages.end(); ++it) {
        const QString from = QString::fromStdString(secondsTimeText(it->from));
        each << (it->downMs ? tr("%1 起 %2 秒").arg(from).arg(outageSeconds(*it->downMs))
                            : tr("%1 起，仍未恢复").arg(from));
    }
    const QString text = outages.empty() ? QString()
                                         : tr("线路中断 %1 次，共 %2 秒：%3")
                                               .arg(outages.size())
                                               .arg(seconds)
                                               .arg(each.join(tr("；")));
    if (m_outages->text() != text)
        m_outages->setText(text);
    m_outages->setVisible(!outages.empty());
}

void StatisticsTab::showHistogram()
{
    const auto &stations = m_context.statistics.byRate();
    const auto it = stations.find(m_chosen);
    // The chosen key may be gone, for example after clear or when nothing is chosen; then the view
    // empties and the caption asks for a row.
    if (it == stations.end()) {
        m_histogram->setHistogram({});
        m_histogramCaption->setText(tr("响应时间分布：选中一行"));
        return;
    }
    // Builds kBins bins from the key's good response times; the caption counts those times.
    m_histogram->setHistogram(histogram(it->second.responseMs, kBins));
    m_histogramCaption->setText(tr("站号 %1 的响应时间分布（%2 次正常应答）")
                                    .arg(m_chosen.first)
                                    .arg(it->second.responseMs.size()));
}

} // namespace qm560
