#include "commission_ui/parametersettab.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>

#include "commission/operations.h"
#include "commission/record.h"
#include "commission_ui/sharedline.h"
#include "commission_ui/texts.h"
#include "monitor/filechooser.h"
#include "protocol/registermap.h"
#include "protocol/requests.h"
#include "qm560_version.h"
#include "ui/dialogs.h"
#include "ui/frmmain.h"
#include "ui/utf8.h"

namespace qm560 {

namespace {

enum Column { kCaption, kHint, kUnit, kFile, kNew, kState, kResult, kColumns };

constexpr int kBaudRegister = 12;

QTableWidgetItem *cell(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

bool contains(const std::vector<int> &regs, int reg)
{
    return std::find(regs.begin(), regs.end(), reg) != regs.end();
}

QString caption(int reg)
{
    return translated(RegisterMap[reg].caption, kRegisterMapContext);
}

QString refusalText(const SetRefusal &r)
{
    const QString key = r.key.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(r.key);
    switch (r.reason) {
    case SetRefusal::Reason::None:
        return {};
    case SetRefusal::Reason::Unreadable:
        return ParameterSetTab::tr("文件无法读取：%1").arg(r.detail);
    case SetRefusal::Reason::NotJson:
    case SetRefusal::Reason::NotAnObject:
        return ParameterSetTab::tr("不是参数组文件（JSON）：%1").arg(r.detail);
    case SetRefusal::Reason::OtherFormat:
    case SetRefusal::Reason::NewerVersion:
        return ParameterSetTab::tr("文件的格式或版本不对%1").arg(key);
    case SetRefusal::Reason::UnknownKey:
    case SetRefusal::Reason::WrongType:
    case SetRefusal::Reason::Missing:
        return ParameterSetTab::tr("文件中的键不对%1").arg(key);
    case SetRefusal::Reason::ValueRefused:
        return ParameterSetTab::tr("文件中的值被拒绝%1").arg(key);
    }
    return {};
}

} // namespace

ParameterCheck checkParameter(int reg, const QString &text)
{
    const RegisterRow &row = RegisterMap[reg];
    const WordOrMessage word = encodeParameter(reg - kFirstParameter, text.toStdString());
    if (!word.ok())
        return {std::nullopt, translated(refusalMessage(word.refusal), kMessageContext)};
    if (!hintLimits(row).allows(wordValue(row, word.word)))
        return {
            std::nullopt,
            ParameterSetTab::tr("超出范围（%1）").arg(translated(row.hint, kRegisterMapContext))};
    return {word.word, {}};
}

ParameterSetTab::ParameterSetTab(CommissionContext context, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("ParameterSetTab"));
    m_table = new QTableWidget(kParameterCount, kColumns, this);
    m_table->setObjectName(QStringLiteral("tblParameters"));
    m_table->setAccessibleName(tr("参数组"));
    m_table->setHorizontalHeaderLabels({tr("参数"), tr("单位及范围"), tr("设备中的值"),
                                        tr("文件中的值"), tr("新值"), tr("状态"), tr("结果")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setTabKeyNavigation(false);
    m_table->setFocusPolicy(Qt::NoFocus);
    for (int i = 0; i < kParameterCount; ++i) {
        const int reg = i + kFirstParameter;
        m_table->setItem(i, kCaption, cell(caption(reg)));
        m_table->setItem(i, kHint, cell(translated(RegisterMap[reg].hint, kRegisterMapContext)));
        for (int c : {kUnit, kFile, kState, kResult})
            m_table->setItem(i, c, cell({}));
        m_new[i] = new QLineEdit(m_table);
        m_new[i]->setObjectName(QStringLiteral("txtNew(%1)").arg(reg));
        m_new[i]->setAccessibleName(tr("新值：%1").arg(caption(reg)));
        m_table->setCellWidget(i, kNew, m_new[i]);
        connect(m_new[i], &QLineEdit::textEdited, this, [this, i] { refreshRow(i); });
        connect(m_new[i], &QLineEdit::returnPressed, this, [this, i] {
            if (i + 1 < kParameterCount)
                m_new[i + 1]->setFocus();
        });
    }
    QHeaderView *header = m_table->horizontalHeader();
    for (int c : {kCaption, kHint, kUnit, kFile})
        header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    // The state and the result hold the longest words (a refusal's reason, a read-back).
    header->setSectionResizeMode(kState, QHeaderView::Stretch);
    header->setSectionResizeMode(kResult, QHeaderView::Stretch);
    m_table->setColumnWidth(kNew, 90);

    auto button = [this](const QString &text, const char *name) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    m_read = button(tr("从设备读取(&R)"), "cmdReadSet");
    m_open = button(tr("打开文件(&O)..."), "cmdOpenSet");
    m_save = button(tr("保存文件(&S)..."), "cmdSaveSet");
    m_compare = button(tr("比较(&C)"), "cmdCompare");
    m_apply = button(tr("应用(&A)..."), "cmdApply");
    m_undo = button(tr("撤销(&Z)"), "cmdUndo");
    m_bench = button(tr("逐台应用(&N)"), "cmdBench");
    m_bench->setCheckable(true);
    m_report = button(tr("保存报告(&E)..."), "cmdReport");
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {m_read, m_open, m_save, m_compare, m_apply, m_undo})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto *bench = new QHBoxLayout;
    bench->addWidget(m_bench);
    bench->addWidget(m_report);
    bench->addStretch(1);

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("lblSetSummary"));
    m_summary->setAccessibleName(tr("参数组的结果"));
    m_summary->setWordWrap(true);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_benchLog = new QPlainTextEdit(this);
    m_benchLog->setObjectName(QStringLiteral("txtBenchLog"));
    m_benchLog->setReadOnly(true);
    m_benchLog->setAccessibleName(tr("逐台应用的结果"));
    m_benchLog->setMaximumBlockCount(1000);
    m_benchLog->setFixedHeight(90);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);
    layout->addWidget(m_summary);
    layout->addLayout(bench);
    layout->addWidget(m_benchLog);

    connect(m_read, &QPushButton::clicked, this, &ParameterSetTab::readUnit);
    connect(m_open, &QPushButton::clicked, this, &ParameterSetTab::openFile);
    connect(m_save, &QPushButton::clicked, this, &ParameterSetTab::saveFile);
    connect(m_compare, &QPushButton::clicked, this, &ParameterSetTab::compare);
    connect(m_apply, &QPushButton::clicked, this, &ParameterSetTab::apply);
    connect(m_undo, &QPushButton::clicked, this, &ParameterSetTab::undo);
    connect(m_bench, &QPushButton::clicked, this, &ParameterSetTab::toggleBench);
    connect(m_report, &QPushButton::clicked, this, &ParameterSetTab::saveReport);
    connect(&m_context.line, &SharedLine::borrowedChanged, this, [this] { setBusy(m_busy); });
    m_benchTimer.setInterval(1000);
    connect(&m_benchTimer, &QTimer::timeout, this, &ParameterSetTab::benchTick);
    setBusy(false);
}

ParameterSetTab::~ParameterSetTab()
{
    m_benchTimer.stop();
    if (m_busy) {
        m_applier.reset();
        m_context.line.giveBack();
    }
}

QString ParameterSetTab::summary() const
{
    return m_summary->text();
}

void ParameterSetTab::setBusy(bool busy)
{
    m_busy = busy;
    const bool lineFree = !m_context.line.borrowed();
    for (QPushButton *b : {m_read, m_compare, m_apply, m_undo})
        b->setEnabled(!busy && lineFree && !benchRunning());
    m_open->setEnabled(!busy && !benchRunning());
    m_bench->setEnabled(benchRunning() || (!busy && lineFree));
    m_undo->setEnabled(m_undo->isEnabled() && !m_lastBackup.isEmpty());
}

void ParameterSetTab::finishOperation()
{
    // The operation is still telling its end: its objects and the line go from the event loop.
    QTimer::singleShot(0, this, [this] {
        m_applier.reset();
        m_context.line.giveBack();
        setBusy(false);
        emit operationFinished();
    });
}

ParameterSetTab::State ParameterSetTab::rowState(int i) const
{
    const QString text = m_new[i]->text().trimmed();
    if (text.isEmpty())
        return State::Unknown;
    const ParameterCheck check = checkParameter(i + kFirstParameter, text);
    if (!check.word)
        return State::Refused;
    if (!m_unit[i])
        return State::Unknown;
    return *check.word == *m_unit[i] ? State::Same : State::Different;
}

void ParameterSetTab::refreshRow(int i)
{
    const int reg = i + kFirstParameter;
    m_table->item(i, kUnit)->setText(wordText(reg, m_unit[i]));
    m_table->item(i, kFile)->setText(wordText(reg, m_file[i]));
    QTableWidgetItem *state = m_table->item(i, kState);
    QString why;
    switch (rowState(i)) {
    case State::Unknown:
        state->setText({});
        break;
    case State::Same:
        state->setText(tr("相同"));
        break;
    case State::Different:
        state->setText(tr("不同"));
        break;
    case State::Refused:
        why = checkParameter(reg, m_new[i]->text().trimmed()).refusal;
        state->setText(tr("拒绝：%1").arg(why));
        break;
    }
    state->setForeground(why.isEmpty() ? palette().text() : QBrush(Qt::red));
    m_new[i]->setToolTip(why);
    m_new[i]->setAccessibleDescription(state->text());
}

void ParameterSetTab::refreshRows()
{
    for (int i = 0; i < kParameterCount; ++i)
        refreshRow(i);
}

bool ParameterSetTab::checkedSet(ParameterSet &set, QString &refusals) const
{
    set = {};
    for (int i = 0; i < kParameterCount; ++i) {
        const QString text = m_new[i]->text().trimmed();
        if (text.isEmpty())
            continue;
        const ParameterCheck check = checkParameter(i + kFirstParameter, text);
        if (!check.word)
            refusals += QStringLiteral("\n%1 %2：%3")
                            .arg(caption(i + kFirstParameter), text, check.refusal);
        set.words[i] = check.word;
    }
    set.station = m_context.station->value();
    set.saved = QDateTime::currentDateTime().toTimeZone(QTimeZone::systemTimeZone());
    set.tool = QStringLiteral("qm560-tool " QM560_VERSION);
    return refusals.isEmpty();
}

void ParameterSetTab::read(std::function<void(bool ok)> then)
{
    const int station = m_context.station->value();
    if (!m_context.line.portOpen()) {
        m_summary->setText(tr("串口已关闭：请先在主窗口打开串口"));
        return;
    }
    setBusy(true);
    m_summary->setText(tr("正在读取站号 %1……").arg(station));
    m_context.line.borrow([this, station, then](Master &master, Transport &) {
        readRegisters(
            master, static_cast<std::uint8_t>(station), [this, station, then](const ReadResult &r) {
                const bool ok = r.status == Status::Done;
                if (ok) {
                    for (int i = 0; i < kParameterCount; ++i) {
                        m_unit[i] = r.words[i + kFirstParameter];
                        if (m_new[i]->text().trimmed().isEmpty())
                            m_new[i]->setText(wordText(i + kFirstParameter, m_unit[i]));
                    }
                    m_summary->setText(tr("已读取站号 %1").arg(station));
                } else {
                    m_summary->setText(tr("站号 %1：%2").arg(station).arg(outcomeText(r.exchange)));
                }
                refreshRows();
                // The line is given back first; what follows may borrow it again.
                QTimer::singleShot(0, this, [this, ok, then] {
                    m_context.line.giveBack();
                    setBusy(false);
                    if (then)
                        then(ok);
                    else
                        emit operationFinished();
                });
            });
    });
}

void ParameterSetTab::readUnit()
{
    read({});
}

void ParameterSetTab::openFile()
{
    const QString path = m_context.files.openFile(this, tr("打开参数组"), tr("参数组 (*.json)"));
    if (path.isEmpty())
        return;
    const SetOrRefusal r = readParameterSet(path);
    if (!r.ok()) {
        m_context.dialogs.message(this, path + QLatin1Char('\n') + refusalText(r.refusal),
                                  window()->windowTitle(), true);
        return;
    }
    m_file = r.set.words;
    for (int i = 0; i < kParameterCount; ++i) {
        if (m_file[i])
            m_new[i]->setText(wordText(i + kFirstParameter, m_file[i]));
    }
    refreshRows();
    m_summary->setText(tr("已打开 %1").arg(path));
}

void ParameterSetTab::saveFile()
{
    ParameterSet set;
    QString refusals;
    if (!checkedSet(set, refusals)) {
        m_context.dialogs.message(this, tr("有被拒绝的新值，不能保存：") + refusals,
                                  window()->windowTitle(), true);
        return;
    }
    const QString path = m_context.files.saveFile(this, tr("保存参数组"), tr("参数组 (*.json)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!saveParameterSet(path, set, &error)) {
        m_context.dialogs.message(this, path + QLatin1Char('\n') + error, window()->windowTitle(),
                                  true);
        return;
    }
    m_summary->setText(tr("已保存 %1").arg(path));
}

void ParameterSetTab::compare()
{
    read([this](bool ok) {
        if (ok) {
            int differ = 0;
            for (int i = 0; i < kParameterCount; ++i)
                differ += rowState(i) == State::Different ? 1 : 0;
            m_summary->setText(differ == 0 ? tr("新值与设备中的值相同")
                                           : tr("有 %1 项新值与设备中的值不同").arg(differ));
        }
        emit operationFinished();
    });
}

void ParameterSetTab::apply()
{
    ParameterSet set;
    QString refusals;
    if (!checkedSet(set, refusals)) {
        m_context.dialogs.message(this, tr("有被拒绝的新值，不能应用：") + refusals,
                                  window()->windowTitle(), true);
        return;
    }
    if (!m_unit[0]) {
        // The changes are listed against the unit's own values: read them first.
        read([this, set](bool ok) {
            if (ok)
                confirmAndApply(set, tr("应用"));
            else
                emit operationFinished();
        });
        return;
    }
    confirmAndApply(set, tr("应用"));
}

void ParameterSetTab::confirmAndApply(const ParameterSet &set, const QString &what)
{
    QStringList lines;
    bool baud = false;
    // In the order written: register order, the baud rate last.
    for (int i = 0; i < kParameterCount; ++i) {
        const int reg = i + kFirstParameter;
        if (!set.words[i] || (m_unit[i] && *m_unit[i] == *set.words[i]))
            continue;
        lines << QStringLiteral("%1: %2 → %3")
                     .arg(caption(reg), wordText(reg, m_unit[i]), wordText(reg, set.words[i]));
        baud = baud || reg == kBaudRegister;
    }
    if (lines.isEmpty()) {
        m_summary->setText(tr("没有要写入的改动"));
        emit operationFinished();
        return;
    }
    QString text =
        tr("向站号 %1 写入以下参数（先自动备份设备中的值）：").arg(m_context.station->value()) +
        QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
    if (baud)
        text += QStringLiteral("\n\n") + tr("警告：波特率最后写入；写入后设备将以新的波特率应答。");
    if (!m_context.dialogs.confirm(this, text, what)) {
        emit operationFinished();
        return;
    }
    runApply(set, [this](const ApplyResult &r) {
        showApplied(r);
        finishOperation();
    });
}

void ParameterSetTab::runApply(const ParameterSet &set,
                               std::function<void(const ApplyResult &)> then)
{
    const auto station = static_cast<std::uint8_t>(m_context.station->value());
    setBusy(true);
    m_summary->setText(tr("正在写入站号 %1……").arg(station));
    const bool borrowed =
        m_context.line.borrow([this, set, station, then](Master &master, Transport &line) {
            m_applier = std::make_unique<Applier>(master, line);
            connect(m_applier.get(), &Applier::finished, this, [this, set](const ApplyResult &r) {
                journalApply(QStringLiteral("commission"), m_context.main.MSComm1().deviceName(), r,
                             set);
                emit unitApplied(r, set);
            });
            connect(m_applier.get(), &Applier::finished, this, then);
            m_applier->start(station, set, false);
        });
    if (!borrowed) {
        setBusy(false);
        m_summary->setText(tr("串口已关闭：请先在主窗口打开串口"));
        emit operationFinished();
    }
}

void ParameterSetTab::showApplied(const ApplyResult &r)
{
    for (int i = 0; i < kParameterCount; ++i) {
        const int reg = i + kFirstParameter;
        QString result;
        if (contains(r.refused, reg))
            result = tr("设备拒绝");
        else if (contains(r.mismatched, reg))
            result = tr("读回不符：%1").arg(wordText(reg, r.readBack[i]));
        else if (contains(r.written, reg))
            result = r.readBack[i] ? tr("已写入，读回一致") : tr("已写入，未读回");
        else if (contains(r.planned, reg))
            result = tr("未写入");
        else if (r.readBack[i])
            result = tr("相同");
        m_table->item(i, kResult)->setText(result);
        if (r.readBack[i])
            m_unit[i] = r.readBack[i];
    }
    refreshRows();
    QString text;
    switch (r.status) {
    case Status::Done:
        text = tr("已应用：写入 %1 项，读回一致").arg(r.written.size());
        break;
    case Status::Mismatch:
        text = tr("已写入，但有 %1 项读回不符").arg(r.mismatched.size());
        break;
    default:
        text = !r.backupError.isEmpty() ? tr("备份未能保存，未写入：%1").arg(r.backupError)
                                        : tr("未完成：%1").arg(outcomeText(r.failure));
        break;
    }
    if (!r.backupPath.isEmpty()) {
        m_lastBackup = r.backupPath;
        text += QLatin1Char('\n') + tr("备份：%1").arg(r.backupPath);
    }
    if (r.newRate && r.answersAt == *r.newRate && *r.newRate != r.startRate) {
        text +=
            QLatin1Char('\n') + tr("设备现以 %1 bps 应答；主窗口已改用这个波特率").arg(*r.newRate);
        const int station = r.station;
        const qint32 rate = *r.newRate;
        // Once the line is back with the main window.
        QTimer::singleShot(0, this, [this, station, rate] {
            QTimer::singleShot(0, this,
                               [this, station, rate] { m_context.main.useStation(station, rate); });
        });
    }
    m_summary->setText(text);
}

void ParameterSetTab::undo()
{
    if (m_lastBackup.isEmpty())
        return;
    const SetOrRefusal backup = readParameterSet(m_lastBackup);
    if (!backup.ok()) {
        m_context.dialogs.message(this,
                                  m_lastBackup + QLatin1Char('\n') + refusalText(backup.refusal),
                                  window()->windowTitle(), true);
        return;
    }
    for (int i = 0; i < kParameterCount; ++i) {
        if (backup.set.words[i])
            m_new[i]->setText(wordText(i + kFirstParameter, backup.set.words[i]));
    }
    refreshRows();
    confirmAndApply(backup.set, tr("撤销：写回 %1").arg(m_lastBackup));
}

void ParameterSetTab::stop()
{
    if (m_applier)
        m_applier->stop();
    if (benchRunning()) {
        m_bench->setChecked(false);
        toggleBench();
    }
}

// ---- The bench run ----

void ParameterSetTab::toggleBench()
{
    if (benchRunning()) {
        m_benchTimer.stop();
        m_bench->setChecked(false);
        m_benchLog->appendPlainText(tr("逐台应用结束：%1 台").arg(m_benchUnits));
        setBusy(m_busy);
        return;
    }
    QString refusals;
    if (!checkedSet(m_benchSet, refusals)) {
        m_bench->setChecked(false);
        m_context.dialogs.message(this, tr("有被拒绝的新值，不能应用：") + refusals,
                                  window()->windowTitle(), true);
        return;
    }
    if (!m_context.dialogs.confirm(
            this,
            tr("把这组新值逐台写入站号 %1：每接上一台并应答，就自动备份并写入，"
               "完成时响一声。再按一次“逐台应用”结束。")
                .arg(m_context.station->value()),
            tr("逐台应用"))) {
        m_bench->setChecked(false);
        return;
    }
    m_bench->setChecked(true);
    m_unitPresent = false;
    m_benchUnits = 0;
    m_benchLog->appendPlainText(tr("等待第 1 台……"));
    m_benchTimer.start();
    setBusy(m_busy);
    benchTick();
}

void ParameterSetTab::benchTick()
{
    if (m_busy || m_context.line.borrowed() || !m_context.line.portOpen())
        return;
    const auto station = static_cast<std::uint8_t>(m_context.station->value());
    setBusy(true);
    m_context.line.borrow([this, station](Master &master, Transport &) {
        readRegisters(master, station, [this](const ReadResult &r) {
            const bool answers = r.status == Status::Done;
            if (!answers || m_unitPresent) {
                if (!answers && m_unitPresent)
                    m_benchLog->appendPlainText(
                        tr("第 %1 台已取下，等待下一台……").arg(m_benchUnits));
                m_unitPresent = answers;
                return finishOperation();
            }
            // A new unit answers: give it the set, on the line still borrowed.
            m_unitPresent = true;
            QTimer::singleShot(0, this, [this] {
                Master *master = m_context.line.master();
                if (!master)
                    return finishOperation();
                m_applier = std::make_unique<Applier>(*master, *m_context.line.transport());
                connect(m_applier.get(), &Applier::finished, this, [this](const ApplyResult &r) {
                    journalApply(QStringLiteral("commission"),
                                 m_context.main.MSComm1().deviceName(), r, m_benchSet);
                    emit unitApplied(r, m_benchSet);
                });
                connect(m_applier.get(), &Applier::finished, this,
                        [this](const ApplyResult &result) {
                            ++m_benchUnits;
                            reportRows(result, m_benchSet);
                            showApplied(result);
                            QString line =
                                tr("%1 第 %2 台 站号 %3：")
                                    .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")))
                                    .arg(m_benchUnits)
                                    .arg(result.station);
                            line += result.status == Status::Done
                                        ? tr("完成，写入 %1 项").arg(result.written.size())
                                        : tr("失败");
                            if (!result.backupPath.isEmpty())
                                line += tr("，备份 %1").arg(result.backupPath);
                            m_benchLog->appendPlainText(line);
                            QApplication::beep();
                            finishOperation();
                        });
                m_applier->start(static_cast<std::uint8_t>(m_context.station->value()), m_benchSet,
                                 false);
            });
        });
    });
}

void ParameterSetTab::reportRows(const ApplyResult &r, const ParameterSet &set)
{
    const QString time = QDateTime::currentDateTime().toString(Qt::ISODate);
    for (int i = 0; i < kParameterCount; ++i) {
        const int reg = i + kFirstParameter;
        const auto before = r.before ? r.before->words[i] : std::nullopt;
        const auto after = set.words[i];
        const auto back = r.readBack[i];
        QString result;
        if (!after)
            result = QStringLiteral("not_in_file");
        else if (!back)
            result = contains(r.written, reg) ? QStringLiteral("written_unverified")
                                              : QStringLiteral("not_written");
        else if (back != after)
            result = QStringLiteral("mismatch");
        else
            result = contains(r.written, reg) ? QStringLiteral("written") : QStringLiteral("same");
        m_report_rows +=
            (QStringList{time, QString::number(r.station),
                         QString::fromLatin1(kRegisterNames[reg].data(),
                                             qsizetype(kRegisterNames[reg].size())),
                         wordText(reg, before), wordText(reg, after), wordText(reg, back), result}
                 .join(QLatin1Char(',')) +
             QStringLiteral("\r\n"))
                .toUtf8();
    }
}

void ParameterSetTab::saveReport()
{
    const QString path = m_context.files.saveFile(this, tr("保存报告"), tr("CSV 文件 (*.csv)"));
    if (path.isEmpty())
        return;
    QSaveFile csv(path);
    const QByteArray header = "time,station,parameter,before,after,read_back,result\r\n";
    if (!csv.open(QIODevice::WriteOnly) || csv.write(header + m_report_rows) < 0 || !csv.commit()) {
        m_context.dialogs.message(this, path + QLatin1Char('\n') + csv.errorString(),
                                  window()->windowTitle(), true);
        return;
    }
    m_summary->setText(tr("报告已保存：%1").arg(path));
}

} // namespace qm560
