/*
 * A tab that runs a Calibrator on the shared line and shows its progress in a two-row table,
 * temperature and humidity. start checks the references and the port, then borrows the line and
 * builds the Calibrator inside the borrow's callback. sampled and end update the status text, and
 * end leaves the teardown of the calibrator and the return of the line to the event loop. show
 * rebuilds every cell from m_settings and the calibrator's samples, so it can be called at any
 * stage.
 */
#include "commission_ui/calibrationtab.h"

#include <QCoreApplication>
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
#include <QTimer>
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

// The enumerators follow the table's column order, and kColumns, being last, counts them and sizes
// the table.
enum Column { kReference, kMean, kSpread, kPresent, kNew, kMeanAfter, kRemaining, kColumns };

QString hundredths(long v)
{
    return QString::fromStdString(hundredthsText(v));
}
// Used for means and differences that need not be whole hundredths; for example, 2150.0 gives
// "21.50".
QString hundredths(double v)
{
    return QString::number(v / 100.0, 'f', 2);
}

// The C locale matches the validator, so "21.5" gives 2150 whatever the system locale is. Empty
// text fails to parse and gives nothing, which leaves that quantity uncalibrated.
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
        // The validator's C locale means a decimal point, not a comma, is accepted, matching
        // typedHundredths.
        auto *validator = new QDoubleValidator(-100.0, 200.0, 2, box);
        validator->setNotation(QDoubleValidator::StandardNotation);
        validator->setLocale(QLocale::c());
        box->setValidator(validator);
        // Pressing Enter in either box starts the calibration, as the button does.
        connect(box, &QLineEdit::returnPressed, this, &CalibrationTab::start);
        m_references[q] = box;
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
    // The range spans both rounds of samples, which is 20 when kSamples is 10.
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
    // Row r is also the quantity index q used for the reference boxes and the calibrator, so the
    // rows take the first two RegisterMap captions.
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

    connect(m_start, &QPushButton::clicked, this, &CalibrationTab::start);
    connect(m_stop, &QPushButton::clicked, this, &CalibrationTab::stop);
    // Start is offered only while the line is free; Stop stays enabled only while this tab runs.
    connect(&m_context.line, &SharedLine::borrowedChanged, this, [this](bool borrowed) {
        m_start->setEnabled(!borrowed);
        m_stop->setEnabled(m_running);
    });
    m_stop->setEnabled(false);
}

CalibrationTab::~CalibrationTab()
{
    // The calibrator, built on the borrowed master, is destroyed before the line is given back.
    if (m_running) {
        m_calibrator.reset();
        m_context.line.giveBack();
    }
}

QString CalibrationTab::status() const
{
    return m_status->text();
}

void CalibrationTab::start()
{
    // A second start while running, or while the line is lent elsewhere, does nothing.
    if (m_running || m_context.line.borrowed())
        return;
    // Settings are cleared so that an earlier run's references never reach show or the record.
    m_settings = {};
    m_settings.station = static_cast<std::uint8_t>(m_context.station->value());
    m_settings.samples = kSamples;
    m_settings.intervalMs = m_intervalMs;
    for (std::size_t q = 0; q < 2; ++q)
        m_settings.reference[q] = typedHundredths(m_references[q]->text());
    // With one reference empty, only the other quantity is calibrated; with both empty, there is
    // nothing to do.
    if (!m_settings.reference[0] && !m_settings.reference[1]) {
        m_status->setText(tr("请输入参考温度或参考湿度"));
        return;
    }
    if (!m_context.line.portOpen()) {
        m_status->setText(tr("串口已关闭：请先在主窗口打开串口"));
        return;
    }
    // m_running is set before the borrow, so a stop that comes before the callback sets
    // m_stopBeforeStart instead.
    m_running = true;
    m_calibrator.reset();
    m_progress->setValue(0);
    // With the calibrator reset, show blanks the earlier run's cells and shows only the new
    // references.
    show();
    m_status->setText(tr("读取中……"));
    m_stop->setEnabled(true);
    m_stopBeforeStart = false;
    // The callback may run later, once the main window's pending request has ended, which is why
    // the stop flag is checked inside it.
    m_context.line.borrow([this](Master &master, Transport &) {
        if (m_stopBeforeStart) { // stopped while the main window's last request went on
            CalibrationOutcome stopped;
            stopped.end = CalibrationOutcome::End::Stopped;
            return end(stopped);
        }
        // The Calibrator is made only here, so a null m_calibrator while running means the borrow
        // has not yet called back.
        m_calibrator = std::make_unique<Calibrator>(master);
        connect(m_calibrator.get(), &Calibrator::sampled, this, &CalibrationTab::sampled);
        connect(m_calibrator.get(), &Calibrator::finished, this, &CalibrationTab::end);
        m_calibrator->start(m_settings);
    });
}

void CalibrationTab::stop()
{
    // Covers three cases: a running calibrator is told to stop and reports through finished; a
    // pending borrow is flagged; otherwise nothing happens.
    if (m_calibrator && m_calibrator->running())
        m_calibrator->stop();
    else if (m_running && !m_calibrator)
        m_stopBeforeStart = true;
}

void CalibrationTab::sampled(int taken, int total)
{
    m_progress->setValue(taken);
    show();
    // taken counts across both rounds. With total 20, taken 10 means the first round is done and
    // the corrections are being written, and 11 to 20 are the after round.
    if (taken == total / 2)
        m_status->setText(tr("写入新校正值……"));
    else if (taken > total / 2)
        m_status->setText(tr("校准后再读取 %1 次……").arg(kSamples));
}

void CalibrationTab::end(const CalibrationOutcome &outcome)
{
    show();
    const auto caption = [](int reg) {
        return translated(RegisterMap[reg].caption, kRegisterMapContext);
    };
    QString text;
    switch (outcome.end) {
    case CalibrationOutcome::End::Done:
        text = tr("校准完成");
        break;
    case CalibrationOutcome::End::Stopped:
        text = tr("校准已停止");
        break;
    case CalibrationOutcome::End::NoReply:
        text = tr("站号 %1：%2").arg(m_settings.station).arg(outcomeText(outcome.exchange));
        break;
    case CalibrationOutcome::End::Refused: {
        QStringList refused;
        for (std::size_t q = 0; q < 2; ++q) {
            // Each quantity whose new correction fell outside the range is named.
            if (outcome.refused[q])
                refused << caption(Calibrator::kCorrectionRegisters[q]);
        }
        text =
            tr("新校正值超出 -10.00 到 10.00，未写入：%1").arg(refused.join(QStringLiteral("、")));
        break;
    }
    case CalibrationOutcome::End::WriteFailed: {
        const WriteResult &w = outcome.write;
        // Sent and not confirmed is not "not written": the unit may hold it.
        if (w.status == Status::Unconfirmed)
            text = QStringLiteral("%1: %2 (%3)")
                       .arg(caption(w.reg),
                            QCoreApplication::translate(kOutcomeContext, statusText(w.status)),
                            outcomeText(w.exchange));
        else
            text = tr("%1 未写入：%2")
                       .arg(caption(w.reg), w.status == Status::Mismatch ? tr("读回不符")
                                                                         : outcomeText(w.exchange));
        break;
    }
    }
    m_status->setText(text);
    journalCalibration(QStringLiteral("commission"), m_context.main.MSComm1().deviceName(),
                       m_settings.station, outcome);
    // A calibration stopped before the unit was read has nothing to record.
    const bool record = outcome.end != CalibrationOutcome::End::Stopped || outcome.lastRead;
    const bool done = outcome.end == CalibrationOutcome::End::Done;
    // The calibrator is still telling its end: it and the line go from the event loop.
    QTimer::singleShot(0, this, [this, outcome, record, done] {
        m_calibrator.reset();
        m_running = false;
        m_context.line.giveBack();
        m_stop->setEnabled(false);
        if (record)
            emit calibrated(m_settings.station, outcome);
        emit finished(done);
    });
}

void CalibrationTab::show()
{
    // kNone stands in for the samples before the calibrator exists, so the table can be drawn with
    // empty values.
    static const std::vector<long> kNone;
    for (int r = 0; r < 2; ++r) {
        const std::size_t q = std::size_t(r);
        const std::optional<long> reference = m_settings.reference[q];
        const std::vector<long> &samples = m_calibrator ? m_calibrator->samplesBefore(q) : kNone;
        const std::vector<long> &afterSamples =
            m_calibrator ? m_calibrator->samplesAfter(q) : kNone;
        const long present = m_calibrator ? m_calibrator->presentCorrection(q) : 0;
        auto set = [this, r](int c, const QString &text) { m_table->item(r, c)->setText(text); };
        set(kReference, reference ? hundredths(*reference) : QString());
        // When there are no samples, before.mean is empty, and the mean and spread cells stay
        // blank.
        const Calibration before = calibrate(present, reference.value_or(0), samples);
        set(kMean, before.mean ? hundredths(*before.mean) : QString());
        set(kSpread, before.mean ? hundredths(before.spread) : QString());
        set(kPresent, samples.empty() ? QString() : hundredths(present));
        QString corrected;
        // A new correction is shown only once a reference is given and all kSamples first-round
        // samples are in; a refused one is marked.
        if (reference && samples.size() >= std::size_t(kSamples))
            corrected = before.refused ? tr("%1（拒绝）").arg(hundredths(before.corrected))
                                       : hundredths(before.corrected);
        set(kNew, corrected);
        // Only the after mean is used, so the present correction and the reference passed are
        // zero. The remaining difference is the reference minus that mean; for example, 2150 and
        // 2138 give "0.12".
        const Calibration after = calibrate(0, 0, afterSamples);
        set(kMeanAfter, after.mean ? hundredths(*after.mean) : QString());
        set(kRemaining,
            after.mean && reference ? hundredths(double(*reference) - *after.mean) : QString());
    }
}

} // namespace qm560
