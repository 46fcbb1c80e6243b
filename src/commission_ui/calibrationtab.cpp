#include "commission_ui/calibrationtab.h"

#include <QDoubleValidator>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

#include "commission/operations.h"
#include "commission/record.h"
#include "commission_ui/sharedline.h"
#include "commission_ui/texts.h"
#include "protocol/numeric.h"
#include "protocol/registermap.h"
#include "ui/frmmain.h"
#include "ui/utf8.h"

namespace qm560 {

namespace {

enum Column { kReference, kMean, kSpread, kPresent, kNew, kMeanAfter, kRemaining, kColumns };

QString hundredths(long v)
{
    return QString::fromStdString(hundredthsText(v));
}
QString hundredths(double v)
{
    return QString::number(v / 100.0, 'f', 2);
}

std::optional<long> typedHundredths(const QString &text)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return std::lround(v * 100.0);
}

} // namespace

CalibrationTab::CalibrationTab(CommissionContext context, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("CalibrationTab"));
    m_quantities[0].valueRegister = 0;
    m_quantities[0].correctionRegister = 6;
    m_quantities[1].valueRegister = 1;
    m_quantities[1].correctionRegister = 10;
    auto *form = new QFormLayout;
    const QStringList names{QStringLiteral("txtReferenceTemperature"),
                            QStringLiteral("txtReferenceHumidity")};
    const QStringList captions{tr("参考温度(℃)(&T)"), tr("参考湿度(%RH)(&H)")};
    const QStringList accessible{tr("参考温度"), tr("参考湿度")};
    for (int q = 0; q < 2; ++q) {
        auto *box = new QLineEdit(this);
        box->setObjectName(names[q]);
        box->setAccessibleName(accessible[q]);
        box->setPlaceholderText(tr("参考仪表的读数；空着则不校准"));
        auto *validator = new QDoubleValidator(-100.0, 200.0, 2, box);
        validator->setNotation(QDoubleValidator::StandardNotation);
        validator->setLocale(QLocale::c());
        box->setValidator(validator);
        connect(box, &QLineEdit::returnPressed, this, &CalibrationTab::start);
        m_quantities[q].reference = box;
        auto *label = new QLabel(captions[q], this);
        label->setBuddy(box);
        form->addRow(label, box);
    }
    m_start = new QPushButton(tr("开始校准(&B)"), this);
    m_start->setObjectName(QStringLiteral("cmdCalibrate"));
    m_stop = new QPushButton(tr("停止(&P)"), this);
    m_stop->setObjectName(QStringLiteral("cmdCalibrateStop"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("prgCalibration"));
    m_progress->setAccessibleName(tr("校准进度"));
    m_progress->setRange(0, 2 * kSamples);
    m_progress->setValue(0);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_start);
    buttons->addWidget(m_stop);
    buttons->addWidget(m_progress, 1);
    m_status =
        new QLabel(tr("输入参考仪表的读数，然后开始：读取 %1 次，每秒一次").arg(kSamples), this);
    m_status->setObjectName(QStringLiteral("lblCalibrationStatus"));
    m_status->setWordWrap(true);

    m_table = new QTableWidget(2, kColumns, this);
    m_table->setObjectName(QStringLiteral("tblCalibration"));
    m_table->setAccessibleName(tr("校准结果"));
    m_table->setHorizontalHeaderLabels({tr("参考值"), tr("平均值"), tr("离散(最大-最小)"),
                                        tr("原校正值"), tr("新校正值"), tr("校准后平均值"),
                                        tr("剩余偏差")});
    m_table->setVerticalHeaderLabels({translated(RegisterMap[0].caption, kRegisterMapContext),
                                      translated(RegisterMap[1].caption, kRegisterMapContext)});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setTabKeyNavigation(false);
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            auto *item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_table->setItem(r, c, item);
        }
    }
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addWidget(m_status);
    layout->addWidget(m_table, 1);

    m_next.setSingleShot(true);
    connect(&m_next, &QTimer::timeout, this, [this] { sample(m_second); });
    connect(m_start, &QPushButton::clicked, this, &CalibrationTab::start);
    connect(m_stop, &QPushButton::clicked, this, &CalibrationTab::stop);
    connect(&m_context.line, &SharedLine::borrowedChanged, this, [this](bool borrowed) {
        m_start->setEnabled(!borrowed);
        m_stop->setEnabled(m_running);
    });
    m_stop->setEnabled(false);
}

CalibrationTab::~CalibrationTab()
{
    if (m_running)
        m_context.line.giveBack();
}

QString CalibrationTab::status() const
{
    return m_status->text();
}

void CalibrationTab::start()
{
    if (m_running || m_context.line.borrowed())
        return;
    bool any = false;
    for (Quantity &q : m_quantities) {
        q.referenceValue = typedHundredths(q.reference->text());
        q.samples.clear();
        q.after.clear();
        q.result = {};
        any = any || q.referenceValue.has_value();
    }
    if (!any) {
        m_status->setText(tr("请输入参考温度或参考湿度"));
        return;
    }
    if (!m_context.line.portOpen()) {
        m_status->setText(tr("串口已关闭：请先在主窗口打开串口"));
        return;
    }
    m_running = true;
    m_stopping = false;
    m_progress->setValue(0);
    show();
    m_status->setText(tr("读取中……"));
    m_stop->setEnabled(true);
    m_context.line.borrow([this](Master &, Transport &) { sample(false); });
}

void CalibrationTab::stop()
{
    if (m_running)
        m_stopping = true;
}

void CalibrationTab::sample(bool second)
{
    if (m_stopping)
        return end(false, tr("校准已停止"));
    Master *master = m_context.line.master();
    if (!master)
        return end(false, tr("串口已关闭"));
    const auto station = static_cast<std::uint8_t>(m_context.station->value());
    readRegisters(*master, station, [this, second](const ReadResult &r) {
        if (r.status != Status::Done)
            return end(
                false,
                tr("站号 %1：%2").arg(m_context.station->value()).arg(outcomeText(r.exchange)));
        for (std::size_t q = 0; q < m_quantities.size(); ++q) {
            Quantity &quantity = m_quantities[q];
            const long value =
                wordValue(RegisterMap[quantity.valueRegister], r.words[quantity.valueRegister]);
            (second ? quantity.after : quantity.samples).push_back(value);
            if (!second) // the correction before the calibration's own writes
                m_present[q] = wordValue(RegisterMap[quantity.correctionRegister],
                                         r.words[quantity.correctionRegister]);
        }
        m_progress->setValue(m_progress->value() + 1);
        show();
        sampled(second);
    });
}

void CalibrationTab::sampled(bool second)
{
    const std::size_t taken = (second ? m_quantities[0].after : m_quantities[0].samples).size();
    if (taken < std::size_t(kSamples)) {
        m_second = second;
        m_next.start(m_intervalMs);
        return;
    }
    if (second) {
        show();
        return end(true, tr("校准完成"));
    }
    QStringList refused;
    for (std::size_t q = 0; q < m_quantities.size(); ++q) {
        Quantity &quantity = m_quantities[q];
        if (!quantity.referenceValue)
            continue;
        quantity.result = calibrate(m_present[q], *quantity.referenceValue, quantity.samples);
        if (quantity.result.refused)
            refused << translated(RegisterMap[quantity.correctionRegister].caption,
                                  kRegisterMapContext);
    }
    show();
    if (!refused.isEmpty())
        return end(
            false,
            tr("新校正值超出 -10.00 到 10.00，未写入：%1").arg(refused.join(QStringLiteral("、"))));
    m_status->setText(tr("写入新校正值……"));
    write(0);
}

void CalibrationTab::write(std::size_t q)
{
    while (q < m_quantities.size() && !m_quantities[q].referenceValue)
        ++q;
    if (q >= m_quantities.size()) {
        m_status->setText(tr("校准后再读取 %1 次……").arg(kSamples));
        return sample(true);
    }
    Master *master = m_context.line.master();
    if (!master)
        return end(false, tr("串口已关闭"));
    const Quantity &quantity = m_quantities[q];
    const std::string text = hundredthsText(quantity.result.corrected);
    writeParameter(*master, static_cast<std::uint8_t>(m_context.station->value()),
                   quantity.correctionRegister, text, false, [this, q](const WriteResult &w) {
                       journalWrite(QStringLiteral("commission"),
                                    m_context.main.MSComm1().deviceName(),
                                    m_context.station->value(), w, hundredths(m_present[q]));
                       if (w.status != Status::Done) {
                           const QString why = w.status == Status::Mismatch
                                                   ? tr("读回不符")
                                                   : outcomeText(w.exchange);
                           return end(false, tr("%1 未写入：%2")
                                                 .arg(translated(RegisterMap[w.reg].caption,
                                                                 kRegisterMapContext),
                                                      why));
                       }
                       write(q + 1);
                   });
}

void CalibrationTab::end(bool done, const QString &text)
{
    m_next.stop();
    m_status->setText(text);
    std::array<RecordCalibrationQuantity, 2> record{};
    for (std::size_t q = 0; q < 2; ++q) {
        const Quantity &k = m_quantities[q];
        if (!k.referenceValue || !k.result.mean)
            continue;
        record[q] = {true,
                     *k.referenceValue,
                     *k.result.mean,
                     k.result.spread,
                     m_present[q],
                     k.result.corrected,
                     calibrate(0, 0, k.after).mean};
    }
    const bool written =
        std::any_of(record.begin(), record.end(),
                    [](const RecordCalibrationQuantity &k) { return k.calibrated; });
    // The exchange is still telling its end: the line goes back from the event loop.
    QTimer::singleShot(0, this, [this, done, record, written] {
        m_running = false;
        m_context.line.giveBack();
        m_stop->setEnabled(false);
        if (written)
            emit calibrated(m_context.station->value(), record);
        emit finished(done);
    });
}

void CalibrationTab::show()
{
    for (int r = 0; r < 2; ++r) {
        const Quantity &q = m_quantities[r];
        auto set = [this, r](int c, const QString &text) { m_table->item(r, c)->setText(text); };
        set(kReference, q.referenceValue ? hundredths(*q.referenceValue) : QString());
        const Calibration before = calibrate(m_present[r], q.referenceValue.value_or(0), q.samples);
        set(kMean, before.mean ? hundredths(*before.mean) : QString());
        set(kSpread, before.mean ? hundredths(before.spread) : QString());
        set(kPresent, q.samples.empty() ? QString() : hundredths(m_present[r]));
        QString corrected;
        if (q.referenceValue && q.samples.size() >= std::size_t(kSamples))
            corrected = before.refused ? tr("%1（拒绝）").arg(hundredths(before.corrected))
                                       : hundredths(before.corrected);
        set(kNew, corrected);
        const Calibration after = calibrate(0, 0, q.after);
        set(kMeanAfter, after.mean ? hundredths(*after.mean) : QString());
        set(kRemaining, after.mean && q.referenceValue
                            ? hundredths(double(*q.referenceValue) - *after.mean)
                            : QString());
    }
}

} // namespace qm560
