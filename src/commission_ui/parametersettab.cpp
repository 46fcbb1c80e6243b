/*
 * Edits one parameter set per unit in a table with one row per parameter register: the unit's
 * value, the file's value, a typed new value, its check state and the last write's result. Every
 * device operation borrows the shared line, runs a register read or an Applier on it, and gives
 * the line back from the event loop before the tab goes idle; setBusy keeps the buttons in step
 * with that. A single station goes read, confirm, apply; a station list reads every unit, asks
 * once, then applies to each in turn; a bench run steps on a one-second timer for units fitted one
 * after another at the same station. m_state holds what is known of the addressed unit and is
 * re-addressed when the station or the line's rate changes, and every write is journalled and
 * emitted as unitApplied.
 */
#include "commission_ui/parametersettab.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "commission/operations.h"
#include "commission/profile.h"
#include "commission/record.h"
#include "commission/stationlist.h"
#include "commission_ui/sharedline.h"
#include "commission_ui/tables.h"
#include "commission_ui/texts.h"
#include "files/logfile.h"
#include "monitor/filechooser.h"
#include "protocol/registermap.h"
#include "protocol/requests.h"
#include "protocol/traffic.h"
#include "qm560_version.h"
#include "serial/openfailuretext.h"
#include "ui/dialogs.h"
#include "ui/frmmain.h"
#include "ui/look.h"
#include "ui/utf8.h"

namespace qm560 {

namespace {

// Column indices in the order of the header labels; kUnit holds the device's value, kNew holds a
// line edit rather than text, and kColumns is the count.
enum Column { kCaption, kHint, kUnit, kFile, kNew, kState, kResult, kColumns };

// The register that changes the unit's baud rate: changeLines flags a change to it, the
// confirmations warn about it, and showApplied scrolls its result into view.
constexpr int kBaudRegister = 12;

// A selectable, enabled, non-editable item; the table takes it over once it is set into a cell.
QTableWidgetItem *cell(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

// A linear search, used on the register lists an ApplyResult carries.
bool contains(const std::vector<int> &regs, int reg)
{
    return std::find(regs.begin(), regs.end(), reg) != regs.end();
}

QString caption(int reg)
{
    // The register's caption from RegisterMap, translated in the register map's context.
    return translated(RegisterMap[reg].caption, kRegisterMapContext);
}

// The unit (where the register has one) before the range: "℃，值范围为：0.10到100.00".
QString unitAndRange(int reg)
{
    // The range is the register's translated hint; a register with no unit shows the hint alone,
    // with no separator.
    const QString range = translated(RegisterMap[reg].hint, kRegisterMapContext);
    const std::string_view unit = registerUnit(reg);
    return unit.empty() ? range
                        : translated(unit, kRegisterMapContext) + ParameterSetTab::tr("，") + range;
}

// One message per refusal reason, several reasons sharing a text; the refused key, where the
// refusal names one, is appended in parentheses.
QString refusalText(const SetRefusal &r)
{
    // An empty key appends nothing, so the format-error texts then end at "不对".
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
    case SetRefusal::Reason::DuplicateKey:
        return ParameterSetTab::tr("文件中的键不对%1").arg(key);
    case SetRefusal::Reason::ValueRefused:
        return ParameterSetTab::tr("文件中的值被拒绝%1").arg(key);
    }
    // Reached only for a reason value outside the enumerators listed.
    return {};
}

} // namespace

// Encodes the typed text into the register's word, then checks the word's value against the limits
// the hint shows; the result holds either the word with an empty refusal, or no word and a
// translated reason.
ParameterCheck checkParameter(int reg, const QString &text)
{
    const RegisterRow &row = RegisterMap[reg];
    // encodeParameter takes the parameter's index, 0 for kFirstParameter, not the register number.
    const WordOrMessage word = encodeParameter(reg - kFirstParameter, text.toStdString());
    if (!word.ok())
        return {std::nullopt, translated(refusalMessage(word.refusal), kMessageContext)};
    // Text that encodes can still lie outside the hinted range; the check is made on the value
    // decoded back from the word, not on the text.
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
    // One row per parameter: row i is register i + kFirstParameter throughout this class.
    m_table = new QTableWidget(kParameterCount, kColumns, this);
    m_table->setObjectName(QStringLiteral("tblParameters"));
    m_table->setAccessibleName(tr("参数组"));
    m_table->setHorizontalHeaderLabels({tr("参数"), tr("单位及范围"), tr("设备中的值"),
                                        tr("文件中的值"), tr("新值"), tr("状态"), tr("结果")});
    m_table->verticalHeader()->hide();
    // Only the line edits in the kNew column take input; every other cell is display text.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setTabKeyNavigation(false);
    m_table->setFocusPolicy(Qt::NoFocus);
    for (int i = 0; i < kParameterCount; ++i) {
        const int reg = i + kFirstParameter;
        m_table->setItem(i, kCaption, cell(caption(reg)));
        m_table->setItem(i, kHint, cell(unitAndRange(reg)));
        // Empty items are made up front so refreshRow can set their text without creating them.
        for (int c : {kUnit, kFile, kState, kResult})
            m_table->setItem(i, c, cell({}));
        m_new[i] = new QLineEdit(m_table);
        m_new[i]->setObjectName(QStringLiteral("txtNew(%1)").arg(reg));
        m_new[i]->setAccessibleName(tr("新值：%1").arg(caption(reg)));
        m_new[i]->setFrame(false); // the cell's grid frames it, in a row of one line
        m_table->setCellWidget(i, kNew, m_new[i]);
        // textEdited fires for typing only, not for setText, so m_edited names the row the user
        // last typed in, which showRefusal prefers.
        connect(m_new[i], &QLineEdit::textEdited, this, [this, i] {
            m_edited = i;
            refreshRow(i);
        });
        // Return moves on to the next row's new value; on the last row it does nothing.
        connect(m_new[i], &QLineEdit::returnPressed, this, [this, i] {
            if (i + 1 < kParameterCount)
                m_new[i + 1]->setFocus();
        });
    }
    QHeaderView *header = m_table->horizontalHeader();
    // The state and the result hold the longest words (a refusal's reason, a read-back): as wide
    // as they are, never cut, the table scrolled sideways where the window is narrower.
    for (int c : {kCaption, kHint, kUnit, kFile, kState, kResult})
        header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    // The result column is last and also stretches to fill any width left; the new-value column
    // keeps a fixed 90 pixels.
    header->setStretchLastSection(true);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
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
    // The button's checked state shows a bench run in progress; toggleBench keeps it in step.
    m_bench->setCheckable(true);
    m_report = button(tr("保存报告(&E)..."), "cmdReport");
    m_stations = new QLineEdit(this);
    m_stations->setObjectName(QStringLiteral("txtStations"));
    m_stations->setAccessibleName(tr("站号列表"));
    m_stations->setPlaceholderText(tr("如 1-12,15；空：上面的站号"));
    m_stations->setClearButtonEnabled(true);
    auto *stationsLabel = new QLabel(tr("站号列表(&T)"), this);
    stationsLabel->setBuddy(m_stations);
    m_corrections = new QCheckBox(tr("包括校正值(&I)"), this);
    m_corrections->setObjectName(QStringLiteral("chkCorrections"));
    m_corrections->setAccessibleName(tr("包括校正值"));
    m_corrections->setToolTip(tr("校正值属于每台设备自己；不勾选时，读取、保存和应用都不包括它们"));
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {m_read, m_open, m_save, m_compare, m_apply, m_undo})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto *options = new QHBoxLayout;
    options->addWidget(stationsLabel);
    options->addWidget(m_stations, 1);
    options->addWidget(m_corrections);
    auto *bench = new QHBoxLayout;
    bench->addWidget(m_bench);
    bench->addWidget(m_report);
    bench->addStretch(1);

    // A refusal's reason read whole, however narrow the window leaves the state column.
    m_refusal = new QLabel(this);
    m_refusal->setObjectName(QStringLiteral("lblRefusal"));
    m_refusal->setAccessibleName(tr("被拒绝的新值"));
    m_refusal->setWordWrap(true);
    m_refusal->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_refusal->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Two lines tall whether or not a refusal shows, so the layout below never jumps as messages
    // come and go.
    m_refusal->setFixedHeight(fontMetrics().lineSpacing() * 2 + 4);
    QPalette refusalColours = m_refusal->palette();
    // Refusals in the look's fault colour, the same one refused state cells use.
    refusalColours.setColor(QPalette::WindowText, look::faultText(refusalColours));
    m_refusal->setPalette(refusalColours);

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("lblSetSummary"));
    m_summary->setAccessibleName(tr("参数组的结果"));
    m_summary->setWordWrap(true);
    m_summary->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // However long the summary grows, the rows around it stay where they are.
    m_summaryArea = new QScrollArea(this);
    m_summaryArea->setObjectName(QStringLiteral("areaSetSummary"));
    m_summaryArea->setWidget(m_summary);
    m_summaryArea->setWidgetResizable(true);
    m_summaryArea->setFrameShape(QFrame::NoFrame);
    m_summaryArea->setFocusPolicy(Qt::NoFocus);
    // A fixed three-line height; longer summaries scroll inside the area.
    m_summaryArea->setFixedHeight(fontMetrics().lineSpacing() * 3 + 6);
    m_benchLog = new QPlainTextEdit(this);
    m_benchLog->setObjectName(QStringLiteral("txtBenchLog"));
    m_benchLog->setReadOnly(true);
    m_benchLog->setAccessibleName(tr("逐台应用的结果"));
    // Only the latest 1000 lines of the bench log are kept; older ones are dropped.
    m_benchLog->setMaximumBlockCount(1000);
    m_benchLog->setFixedHeight(90);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_refusal);
    layout->addLayout(options);
    layout->addLayout(buttons);
    layout->addWidget(m_summaryArea);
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
    connect(m_corrections, &QCheckBox::toggled, this, &ParameterSetTab::includeCorrections);
    // When the line is borrowed or given back elsewhere, the buttons are re-evaluated with the
    // current busy state.
    connect(&m_context.line, &SharedLine::borrowedChanged, this, [this] { setBusy(m_busy); });
    // Each second the bench timer offers the bench run one step on the line.
    m_benchTimer.setInterval(1000);
    connect(&m_benchTimer, &QTimer::timeout, this, &ParameterSetTab::benchTick);
    // Another station, or the line at another rate, is another unit: what was known goes.
    if (m_context.station)
        connect(m_context.station, &QSpinBox::valueChanged, this, &ParameterSetTab::addressUnit);
    // Every 500 ms the line's rate is checked against the addressed unit, but only while the tab
    // is idle and nobody holds the line, so nothing is re-addressed in the middle of an operation.
    m_rateCheck.setInterval(500);
    connect(&m_rateCheck, &QTimer::timeout, this, [this] {
        if (!m_busy && !m_context.line.borrowed())
            addressUnit();
    });
    m_rateCheck.start();
    // Matches the unchecked box: correction rows start disabled and empty.
    includeCorrections(false);
    // Addresses the unit at the starting station and rate before the first refresh.
    addressUnit();
    setBusy(false);
}

// A busy tab still holds the borrowed line: the applier and bench run are destroyed first, then
// the line goes back to the main window.
ParameterSetTab::~ParameterSetTab()
{
    m_benchTimer.stop();
    if (m_busy) {
        m_applier.reset();
        m_benchRun.reset();
        m_context.line.giveBack();
    }
}

void ParameterSetTab::addressUnit()
{
    // Without a station spin box there is no unit to address and the state stays as it was.
    if (!m_context.station)
        return;
    // Rows are redrawn only when the state reports that the station or rate made it a different
    // unit.
    if (m_state.address(m_context.station->value(), m_context.line.baudRate()))
        refreshRows();
}

// Correction registers count only while the box is checked; every other register always counts.
bool ParameterSetTab::included(int i) const
{
    return m_corrections->isChecked() || !isCorrection(i + kFirstParameter);
}

// Turning corrections off clears their typed values, so they are neither saved nor applied;
// turning them on refills only the empty ones, from the unit's value where it is known.
void ParameterSetTab::includeCorrections(bool on)
{
    for (int i = 0; i < kParameterCount; ++i) {
        if (!isCorrection(i + kFirstParameter))
            continue;
        m_new[i]->setEnabled(on);
        if (!on)
            m_new[i]->clear();
        else if (m_new[i]->text().isEmpty() && m_state.values()[i])
            m_new[i]->setText(wordText(i + kFirstParameter, m_state.values()[i]));
        refreshRow(i);
    }
}

QString ParameterSetTab::summary() const
{
    return m_summary->text();
}

// The device buttons need an idle tab, a free line and no bench run; the bench button stays
// enabled while a run goes so that it can end it; save and report are never disabled here.
void ParameterSetTab::setBusy(bool busy)
{
    m_busy = busy;
    const bool lineFree = !m_context.line.borrowed();
    for (QPushButton *b : {m_read, m_compare, m_apply, m_undo})
        b->setEnabled(!busy && lineFree && !benchRunning());
    m_open->setEnabled(!busy && !benchRunning());
    m_bench->setEnabled(benchRunning() || (!busy && lineFree));
    m_stations->setEnabled(!busy && !benchRunning());
    m_corrections->setEnabled(!busy && !benchRunning());
}

void ParameterSetTab::finishOperation()
{
    // The operation is still telling its end: its objects and the line go from the event loop.
    QTimer::singleShot(0, this, [this] {
        // The applier is destroyed only here, after its finished signal has returned.
        m_applier.reset();
        // A unit that now answers at another rate: the line goes back at that rate, and the
        // main window's rate list follows the line.
        if (const auto rate = std::exchange(m_leaveAtRate, std::nullopt))
            m_context.line.line().setBaudRate(*rate);
        m_context.line.giveBack();
        setBusy(false);
        // The tab is idle and the line free before listeners hear the end.
        emit operationFinished();
    });
}

// Unknown when nothing is typed, the row is excluded, or the unit's value is not known; a refusal
// is checked before the unit's value, so a bad entry shows as refused even before any read.
ParameterSetTab::State ParameterSetTab::rowState(int i) const
{
    const QString text = m_new[i]->text().trimmed();
    if (text.isEmpty() || !included(i))
        return State::Unknown;
    const ParameterCheck check = checkParameter(i + kFirstParameter, text);
    if (!check.word)
        return State::Refused;
    const auto unit = m_state.values()[i];
    if (!unit)
        return State::Unknown;
    // Same or Different compares encoded words, so "1.0" and "1.00" for the same value are Same.
    return *check.word == *unit ? State::Same : State::Different;
}

void ParameterSetTab::refreshRow(int i)
{
    const int reg = i + kFirstParameter;
    // The device's and the file's values as text; an absent value shows as wordText gives it.
    m_table->item(i, kUnit)->setText(wordText(reg, m_state.values()[i]));
    m_table->item(i, kFile)->setText(wordText(reg, m_file[i]));
    setWholeText(*m_table->item(i, kResult), m_state.results()[i]);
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
        // The refusal is checked again here only for its reason, which rowState does not keep.
        why = checkParameter(reg, m_new[i]->text().trimmed()).refusal;
        state->setText(tr("拒绝：%1").arg(why));
        break;
    }
    state->setToolTip(state->text());
    // Refused rows are drawn in the fault colour, all others in the palette's text colour.
    state->setForeground(why.isEmpty() ? palette().text() : QBrush(look::faultText(palette())));
    m_new[i]->setToolTip(why);
    m_new[i]->setAccessibleDescription(state->text());
    // The refusal label follows every row refresh, so it never names a row already corrected.
    showRefusal();
}

void ParameterSetTab::showRefusal()
{
    // The row typed last, else the first one refused.
    int shown = m_edited >= 0 && rowState(m_edited) == State::Refused ? m_edited : -1;
    // Stops at the first refused row once the last-typed row is not refused itself.
    for (int i = 0; shown < 0 && i < kParameterCount; ++i) {
        if (rowState(i) == State::Refused)
            shown = i;
    }
    const QString text = shown < 0 ? QString()
                                   : tr("%1：%2").arg(caption(shown + kFirstParameter),
                                                      m_table->item(shown, kState)->text());
    // The label is set only when its text changes.
    if (m_refusal->text() != text)
        m_refusal->setText(text);
}

void ParameterSetTab::refreshRows()
{
    for (int i = 0; i < kParameterCount; ++i)
        refreshRow(i);
}

// Builds the set from the typed, included rows: the set starts empty, so empty or excluded rows
// leave no word and are never written. A refused row also leaves no word and adds a line to
// refusals; the result is true only when nothing was refused.
bool ParameterSetTab::checkedSet(ParameterSet &set, QString &refusals) const
{
    set = {};
    for (int i = 0; i < kParameterCount; ++i) {
        const QString text = m_new[i]->text().trimmed();
        if (text.isEmpty() || !included(i))
            continue;
        const ParameterCheck check = checkParameter(i + kFirstParameter, text);
        if (!check.word)
            refusals += QStringLiteral("\n%1 %2：%3")
                            .arg(caption(i + kFirstParameter), text, check.refusal);
        set.words[i] = check.word;
    }
    set.station = m_context.station->value();
    // The save time in the system's time zone, with the tool's name and version beside it.
    set.saved = QDateTime::currentDateTime().toTimeZone(QTimeZone::systemTimeZone());
    set.tool = QStringLiteral("qm560-tool " QM560_VERSION);
    return refusals.isEmpty();
}

// Reads every register of the addressed station and hands ok to then; without then it emits
// operationFinished itself, on failure as on success.
void ParameterSetTab::read(std::function<void(bool ok)> then)
{
    // Re-addressing first makes the station and rate captured below the current ones.
    addressUnit();
    const int station = m_state.station();
    const qint32 rate = m_state.rate();
    // A closed port fails at once, without busying the tab or borrowing the line.
    if (!m_context.line.portOpen()) {
        m_summary->setText(tr("串口已关闭：请先在主窗口打开串口"));
        if (then)
            then(false);
        else
            emit operationFinished();
        return;
    }
    setBusy(true);
    m_summary->setText(tr("正在读取站号 %1……").arg(station));
    m_context.line.borrow([this, station, rate, then](Master &master, Transport &) {
        readRegisters(
            master, static_cast<std::uint8_t>(station),
            [this, station, rate, then](const ReadResult &r) {
                const bool ok = r.status == Status::Done;
                if (ok) {
                    // The words are stored against the station and rate they were read at.
                    m_state.read(station, rate, r.words);
                    for (int i = 0; i < kParameterCount; ++i) {
                        // Only empty, included rows take the unit's values; anything typed is
                        // kept.
                        if (m_new[i]->text().trimmed().isEmpty() && included(i))
                            m_new[i]->setText(wordText(i + kFirstParameter, m_state.values()[i]));
                    }
                    m_summary->setText(tr("已读取站号 %1").arg(station));
                } else {
                    // A failed read leaves the state as it was and shows the exchange's outcome.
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
    // A plain read: with no continuation, read emits operationFinished when done.
    read({});
}

void ParameterSetTab::openFile()
{
    const QString path = m_context.files.openFile(this, tr("打开参数组"), tr("参数组 (*.json)"));
    if (path.isEmpty())
        return;
    // A refused file changes nothing in the table; the dialog shows the path and the reason.
    const SetOrRefusal r = readParameterSet(path);
    if (!r.ok()) {
        m_context.dialogs.message(this, path + QLatin1Char('\n') + refusalText(r.refusal),
                                  window()->windowTitle(), true);
        return;
    }
    // The file's words are kept for the file column even when a row is excluded.
    m_file = r.set.words;
    // The new values are the file's: nothing it does not hold is written after it.
    for (int i = 0; i < kParameterCount; ++i)
        m_new[i]->setText(included(i) ? wordText(i + kFirstParameter, m_file[i]) : QString());
    refreshRows();
    m_summary->setText(tr("已打开 %1").arg(path));
}

void ParameterSetTab::saveFile()
{
    // Values are checked before a path is asked for, so a refused value never reaches a file.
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
    // Rows are counted only when the read succeeded: a failed read has already put its outcome in
    // the summary. Unknown, Same and Refused rows are not counted, so two differing rows give "有 2
    // 项".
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

// A non-empty station list goes to applyToList; an empty one applies to the station in the spin
// box, read first.
void ParameterSetTab::apply()
{
    ParameterSet set;
    QString refusals;
    if (!checkedSet(set, refusals)) {
        m_context.dialogs.message(this, tr("有被拒绝的新值，不能应用：") + refusals,
                                  window()->windowTitle(), true);
        return;
    }
    const QString listText = m_stations->text().trimmed();
    if (!listText.isEmpty()) {
        // stationList gives nothing for text it cannot parse, such as a bad range.
        const auto stations = stationList(listText);
        if (!stations) {
            m_context.dialogs.message(this, tr("站号列表有误：%1（如 1-12,15）").arg(listText),
                                      window()->windowTitle(), true);
            return;
        }
        applyToList(*stations, set);
        return;
    }
    // The changes are listed against the unit's own values, as it has them now.
    read([this, set](bool ok) {
        if (ok)
            confirmAndApply(set, tr("应用"));
        else
            emit operationFinished();
    });
}

namespace {

// The changes a set makes to a unit, in the order written: register order, the baud rate last.
QStringList changeLines(const ParameterSet &set, const ParameterWords &unit, bool *baud)
{
    QStringList lines;
    for (int i = 0; i < kParameterCount; ++i) {
        const int reg = i + kFirstParameter;
        if (!set.words[i] || (unit[i] && *unit[i] == *set.words[i]))
            continue;
        lines << QStringLiteral("%1: %2 → %3")
                     .arg(caption(reg), wordText(reg, unit[i]), wordText(reg, set.words[i]));
        *baud = *baud || reg == kBaudRegister;
    }
    return lines;
}

} // namespace

QString ParameterSetTab::rateWarning() const
{
    // Over raw tcp:// the device server's port keeps its rate: the unit would be out of reach.
    const QString device = m_context.main.MSComm1().deviceName();
    // Empty where the line's rate follows the device; otherwise the warning on a line of its own,
    // to be appended.
    return rateFollowsOnLine(device) ? QString() : QStringLiteral("\n") + rateDoesNotFollowText();
}

void ParameterSetTab::confirmAndApply(const ParameterSet &set, const QString &what,
                                      std::function<void(const ApplyResult &)> applied)
{
    // Lists the changes against the values last read from the unit; with nothing to write, or the
    // dialog declined, it ends without borrowing the line.
    bool baud = false;
    const QStringList lines = changeLines(set, m_state.values(), &baud);
    if (lines.isEmpty()) {
        m_summary->setText(tr("没有要写入的改动"));
        emit operationFinished();
        return;
    }
    QString text =
        tr("向站号 %1 写入以下参数（先自动备份设备中的值）：").arg(m_context.station->value()) +
        QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
    if (baud)
        text += QStringLiteral("\n\n") +
                tr("警告：波特率最后写入；写入后设备将以新的波特率应答。") + rateWarning();
    if (!m_context.dialogs.confirm(this, text, what)) {
        emit operationFinished();
        return;
    }
    // The result is shown, then the caller's applied runs, and only then are the applier and line
    // released.
    runApply(set, [this, set, applied](const ApplyResult &r) {
        showApplied(r, set);
        if (applied)
            applied(r);
        finishOperation();
    });
}

void ParameterSetTab::runApply(const ParameterSet &set,
                               std::function<void(const ApplyResult &)> then)
{
    const auto station = static_cast<std::uint8_t>(m_context.station->value());
    setBusy(true);
    // Cleared so that only this apply's outcome can leave the line at a new rate.
    m_leaveAtRate.reset();
    m_summary->setText(tr("正在写入站号 %1……").arg(station));
    const bool borrowed =
        m_context.line.borrow([this, set, station, then](Master &master, Transport &line) {
            // The applier is made inside the borrow, on the master and transport the line hands
            // over.
            m_applier = std::make_unique<Applier>(master, line);
            m_applier->setMeasuring(m_measuring && m_measuring());
            // Qt calls slots in connection order: the write is journalled and announced before the
            // caller's continuation runs.
            connect(m_applier.get(), &Applier::finished, this, [this, set](const ApplyResult &r) {
                journalApply(QStringLiteral("commission"), m_context.main.MSComm1().deviceName(), r,
                             set);
                emit unitApplied(r, set);
            });
            connect(m_applier.get(), &Applier::finished, this, then);
            m_applier->start(station, set, false);
        });
    // A borrow that is refused is reported as a closed port, and the tab goes idle at once.
    if (!borrowed) {
        setBusy(false);
        m_summary->setText(tr("串口已关闭：请先在主窗口打开串口"));
        emit operationFinished();
    }
}

void ParameterSetTab::showApplied(const ApplyResult &r, const ParameterSet &set)
{
    // Every result is recorded in the state, but the table shows it only when it is for the
    // addressed station.
    m_state.applied(r, set, QDateTime::currentDateTime());
    if (r.station != m_state.station())
        return;
    std::array<QString, kParameterCount> results;
    // The first list a register is in decides its result: refused, unconfirmed or not written,
    // read back different, written, planned; a register in none shows "相同" if it was read back,
    // else nothing.
    for (int i = 0; i < kParameterCount; ++i) {
        const int reg = i + kFirstParameter;
        QString result;
        if (contains(r.refused, reg))
            result = tr("设备拒绝");
        else if (contains(r.unconfirmed, reg) || contains(r.notWritten, reg))
            result = QCoreApplication::translate(
                kOutcomeContext, statusText(contains(r.unconfirmed, reg) ? Status::Unconfirmed
                                                                         : Status::NotWritten));
        else if (contains(r.mismatched, reg))
            result = tr("读回不符：%1").arg(wordText(reg, r.readBack[i]));
        else if (contains(r.written, reg))
            result = r.readBack[i] ? tr("已写入，读回一致") : tr("已写入，未读回");
        else if (contains(r.planned, reg))
            result = tr("未写入");
        else if (r.readBack[i])
            result = tr("相同");
        results[i] = result;
    }
    m_state.setResults(results);
    refreshRows();
    // The baud rate, written last, stays in view with its result.
    m_table->scrollToItem(m_table->item(kBaudRegister - kFirstParameter, kResult));
    QString text;
    switch (r.status) {
    case Status::Done:
        text = tr("已应用：写入 %1 项，读回一致").arg(r.written.size());
        break;
    case Status::Mismatch:
        text = tr("已写入，但有 %1 项读回不符").arg(r.mismatched.size());
        break;
    // With a backup error nothing was written, so that error is shown before any failed exchange.
    default:
        text = !r.backupError.isEmpty() ? tr("备份未能保存，未写入：%1").arg(r.backupError)
                                        : tr("未完成：%1").arg(outcomeText(r.failure));
        break;
    }
    if (!r.backupPath.isEmpty())
        text += QLatin1Char('\n') + tr("备份：%1").arg(r.backupPath);
    // Only when a new rate was written, the unit now answers at it, and it differs from the
    // starting rate; finishOperation then sets the line to it, and the main window addresses the
    // station again.
    if (r.newRate && r.answersAt == *r.newRate && *r.newRate != r.startRate) {
        text +=
            QLatin1Char('\n') + tr("设备现以 %1 bps 应答；主窗口已改用这个波特率").arg(*r.newRate);
        m_leaveAtRate = *r.newRate;
        m_context.main.useStation(r.station);
    }
    m_summary->setText(text);
}

// Writes back the latest backup this window made for the addressed station: the backup is read and
// checked, the unit is read, the changes are confirmed, then applied.
void ParameterSetTab::undo()
{
    addressUnit();
    const int station = m_state.station();
    const QString path = m_state.latestBackup(station);
    if (path.isEmpty()) {
        m_context.dialogs.message(this, tr("站号 %1 在本窗口中还没有备份，无法撤销").arg(station),
                                  window()->windowTitle(), false);
        emit operationFinished();
        return;
    }
    const SetOrRefusal backup = readParameterSet(path);
    if (!backup.ok()) {
        m_context.dialogs.message(this, path + QLatin1Char('\n') + refusalText(backup.refusal),
                                  window()->windowTitle(), true);
        emit operationFinished();
        return;
    }
    // The typed values change only once the backup is written back.
    const ParameterSet set = backup.set;
    read([this, set, path](bool ok) {
        if (!ok)
            return emit operationFinished();
        confirmAndApply(set, tr("撤销：写回 %1").arg(path), [this, set](const ApplyResult &r) {
            // On anything but Failed, the rows the backup holds show its values as new values;
            // excluded rows are left.
            if (r.status == Status::Failed)
                return;
            for (int i = 0; i < kParameterCount; ++i) {
                if (set.words[i] && included(i))
                    m_new[i]->setText(wordText(i + kFirstParameter, set.words[i]));
            }
            refreshRows();
        });
    });
}

void ParameterSetTab::stop()
{
    // A station list checks this between units; the unit in hand goes on until its applier stops.
    if (m_busy)
        m_stopping = true; // a station list ends after the unit in hand
    if (m_applier)
        m_applier->stop();
    // Unchecking before toggleBench makes the toggle take its ending branch.
    if (benchRunning()) {
        m_bench->setChecked(false);
        toggleBench();
    }
}

// ---- A list of stations ----

void ParameterSetTab::applyToList(const std::vector<int> &stations, const ParameterSet &set)
{
    // A closed port ends the request at once; the line is never borrowed.
    if (!m_context.line.portOpen()) {
        m_summary->setText(tr("串口已关闭：请先在主窗口打开串口"));
        emit operationFinished();
        return;
    }
    // Each list starts from nothing: no units read, the set to write kept for every unit, no stop
    // pending.
    m_list.clear();
    m_listSet = set;
    m_stopping = false;
    setBusy(true);
    // Each unit is read first: the confirmation lists what changes on each.
    const bool borrowed =
        m_context.line.borrow([this, stations](Master &, Transport &) { readList(stations, 0); });
    if (!borrowed) {
        setBusy(false);
        emit operationFinished();
    }
}

// Reads one station per call and queues the next from the event loop, ending at the list's end,
// when the line has no master, or on stop; the line is then given back before confirmList, so the
// dialog shows with the line free.
void ParameterSetTab::readList(std::vector<int> stations, std::size_t next)
{
    Master *master = m_context.line.master();
    // With stations 3,5 and next 2 the list is done and the reads end.
    if (next >= stations.size() || !master || m_stopping) {
        QTimer::singleShot(0, this, [this] {
            m_context.line.giveBack();
            setBusy(false);
            if (m_stopping) {
                m_summary->setText(tr("已停止"));
                emit operationFinished();
                return;
            }
            confirmList();
        });
        return;
    }
    const int station = stations[next];
    m_summary->setText(tr("正在读取站号 %1……").arg(station));
    readRegisters(*master, static_cast<std::uint8_t>(station),
                  [this, stations, next, station](const ReadResult &r) {
                      ListUnit unit;
                      unit.station = station;
                      // A unit that failed to read has no before set; its failure text and
                      // exchange are kept for the confirmation and its record.
                      if (r.status == Status::Done) {
                          unit.before = ParameterSet::fromRegisters(r.words);
                      } else {
                          unit.failure = outcomeText(r.exchange);
                          unit.exchange = r.exchange;
                      }
                      m_list.push_back(unit);
                      // The next read starts after this read's callback has returned.
                      QTimer::singleShot(0, this,
                                         [this, stations, next] { readList(stations, next + 1); });
                  });
}

// Asks once for every unit: unreadable units and units with nothing to change are listed but not
// counted; with no unit to change, the text goes to the summary and no dialog shows.
void ParameterSetTab::confirmList()
{
    QStringList text;
    bool baud = false;
    int changing = 0;
    for (const ListUnit &unit : m_list) {
        if (!unit.before) {
            text << tr("站号 %1：%2，不写入").arg(unit.station).arg(unit.failure);
            continue;
        }
        // baud gathers over all units, so one baud change anywhere brings the warning.
        const QStringList lines = changeLines(m_listSet, unit.before->words, &baud);
        if (lines.isEmpty()) {
            text << tr("站号 %1：没有要写入的改动").arg(unit.station);
            continue;
        }
        ++changing;
        text << tr("站号 %1：").arg(unit.station) + QStringLiteral("\n  ") +
                    lines.join(QStringLiteral("\n  "));
    }
    if (changing == 0) {
        m_summary->setText(tr("没有要写入的改动") + QLatin1Char('\n') +
                           text.join(QLatin1Char('\n')));
        emit operationFinished();
        return;
    }
    QString question = tr("向 %1 台设备写入以下参数（每台先自动备份设备中的值）：").arg(changing) +
                       QLatin1Char('\n') + text.join(QLatin1Char('\n'));
    if (baud)
        question += QStringLiteral("\n\n") +
                    tr("警告：波特率最后写入；写入后设备将以新的波特率应答。") + rateWarning();
    if (!m_context.dialogs.confirm(this, question, tr("应用到站号列表"))) {
        emit operationFinished();
        return;
    }
    // Counters and the stop flag start fresh for the writes.
    m_listNext = 0;
    m_listDone = m_listMismatch = m_listFailed = 0;
    m_stopping = false;
    m_benchLog->appendPlainText(tr("%1 应用到站号列表：%2 台")
                                    .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")))
                                    .arg(m_list.size()));
    setBusy(true);
    // The line is borrowed again for the whole run of writes.
    if (!m_context.line.borrow([this](Master &, Transport &) { applyListNext(); })) {
        setBusy(false);
        emit operationFinished();
    }
}

void ParameterSetTab::applyListNext()
{
    // Units that were never read are counted as failed and skipped, each still emitted as a record
    // with its station, the line's rate and the failed exchange.
    while (m_listNext < m_list.size() && !m_list[m_listNext].before) {
        const ListUnit &unit = m_list[m_listNext++];
        ++m_listFailed;
        m_benchLog->appendPlainText(tr("站号 %1：%2，未写入").arg(unit.station).arg(unit.failure));
        // A unit that never answered has its end too: its record says what was tried.
        ApplyResult silent;
        silent.station = unit.station;
        silent.startRate = m_context.line.baudRate();
        silent.failure = unit.exchange;
        emit unitApplied(silent, m_listSet);
    }
    Master *master = m_context.line.master();
    // Ends the run at the list's end, when the line has no master, or on stop.
    if (m_listNext >= m_list.size() || !master || m_stopping)
        return endList();
    const ListUnit &unit = m_list[m_listNext++];
    m_summary->setText(tr("正在写入站号 %1……").arg(unit.station));
    // Each unit gets its own applier on the borrowed line's master and transport.
    m_applier = std::make_unique<Applier>(*master, *m_context.line.transport());
    m_applier->setMeasuring(m_measuring && m_measuring());
    connect(m_applier.get(), &Applier::finished, this, [this](const ApplyResult &r) {
        journalApply(QStringLiteral("commission"), m_context.main.MSComm1().deviceName(), r,
                     m_listSet);
        emit unitApplied(r, m_listSet);
        // The state records every unit; only the addressed one redraws the rows.
        m_state.applied(r, m_listSet, QDateTime::currentDateTime());
        QString line = tr("站号 %1：").arg(r.station);
        switch (r.status) {
        case Status::Done:
            ++m_listDone;
            // Done with nothing written means the unit already held the set.
            line += r.written.empty() ? tr("相同，未写入")
                                      : tr("已写入 %1 项，读回一致").arg(r.written.size());
            break;
        case Status::Mismatch:
            ++m_listMismatch;
            line += tr("已写入，但有 %1 项读回不符").arg(r.mismatched.size());
            break;
        // Every status but Done and Mismatch counts as failed.
        default:
            ++m_listFailed;
            line += !r.backupError.isEmpty() ? tr("备份未能保存，未写入：%1").arg(r.backupError)
                                             : tr("未完成：%1").arg(outcomeText(r.failure));
            break;
        }
        if (!r.backupPath.isEmpty())
            line += tr("，备份 %1").arg(r.backupPath);
        m_benchLog->appendPlainText(line);
        if (r.station == m_state.station())
            refreshRows();
        // The next unit from the event loop: this one's applier is still telling its end.
        QTimer::singleShot(0, this, [this] {
            m_applier.reset();
            applyListNext();
        });
    });
    // The written set is the same for every unit in the list.
    m_applier->start(static_cast<std::uint8_t>(unit.station), m_listSet, false);
}

void ParameterSetTab::endList()
{
    // Units never reached; five stations stopped while the second is written give m_listNext 2 and
    // 3 left.
    const int left = int(m_list.size() - m_listNext);
    QString text = tr("%1 台：一致 %2，不同 %3，失败 %4")
                       .arg(m_listDone + m_listMismatch + m_listFailed)
                       .arg(m_listDone)
                       .arg(m_listMismatch)
                       .arg(m_listFailed);
    if (m_stopping && left > 0)
        text += QLatin1Char('\n') + tr("已停止：还有 %1 台未写入").arg(left);
    m_summary->setText(text);
    m_benchLog->appendPlainText(text);
    // The flag is cleared before the line is given back, so the next operation starts unstopped.
    m_stopping = false;
    finishOperation();
}

// ---- The bench run ----

void ParameterSetTab::toggleBench()
{
    // Ending: the timer stops first so no new step begins; a run in mid-step is kept and destroyed
    // by that step's callback.
    if (benchRunning()) {
        m_benchTimer.stop();
        m_bench->setChecked(false);
        m_benchRun->stop();
        m_benchLog->appendPlainText(tr("逐台应用结束：%1 台").arg(m_benchRun->units()));
        if (!m_benchRun->stepping())
            m_benchRun.reset();
        // Re-evaluates the buttons now that the run has ended.
        setBusy(m_busy);
        return;
    }
    ParameterSet set;
    QString refusals;
    // Starting checks the typed values, then asks for confirmation; a refusal or a no leaves the
    // button unchecked.
    if (!checkedSet(set, refusals)) {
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
    // The station is fixed when the run starts; later changes to the spin box do not reach it.
    m_benchRun =
        std::make_unique<BenchRun>(static_cast<std::uint8_t>(m_context.station->value()), set);
    m_benchRun->setMeasuring(m_measuring && m_measuring());
    connect(m_benchRun.get(), &BenchRun::unitDone, this, &ParameterSetTab::benchUnitDone);
    connect(m_benchRun.get(), &BenchRun::unitGone, this, [this](int unit) {
        m_benchLog->appendPlainText(tr("第 %1 台已取下，等待下一台……").arg(unit));
    });
    m_benchLog->appendPlainText(tr("等待第 1 台……"));
    m_benchTimer.start();
    setBusy(m_busy);
    // The first step is tried at once, without waiting a second for the timer.
    benchTick();
}

void ParameterSetTab::benchTick()
{
    // A tick is skipped while there is no run, the tab is busy, the line is held elsewhere, or the
    // port is closed.
    if (!m_benchRun || m_busy || m_context.line.borrowed() || !m_context.line.portOpen())
        return;
    setBusy(true);
    m_context.line.borrow([this](Master &master, Transport &line) {
        BenchRun *run = m_benchRun.get();
        // Without a run the borrow ends at once through finishOperation.
        if (!run)
            return finishOperation();
        run->step(master, line, [this] {
            // A run stopped while its step went on ends with the step, once it has returned.
            QTimer::singleShot(0, this, [this] {
                // Destroyed only once the run is stopped, since the timer has stopped, and no step
                // is left.
                if (!m_benchTimer.isActive() && m_benchRun && !m_benchRun->stepping())
                    m_benchRun.reset();
            });
            finishOperation();
        });
    });
}

void ParameterSetTab::benchUnitDone(int unit, const ApplyResult &result)
{
    // Journalled and announced like any other apply, then shown in the table and logged with a
    // beep.
    journalApply(QStringLiteral("commission"), m_context.main.MSComm1().deviceName(), result,
                 m_benchRun->set());
    emit unitApplied(result, m_benchRun->set());
    showApplied(result, m_benchRun->set());
    QString line = tr("%1 第 %2 台 站号 %3：")
                       .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")))
                       .arg(unit)
                       .arg(result.station);
    // Any status but Done, Mismatch included, is logged as a failure.
    line += result.status == Status::Done ? tr("完成，写入 %1 项").arg(result.written.size())
                                          : tr("失败");
    if (!result.backupPath.isEmpty())
        line += tr("，备份 %1").arg(result.backupPath);
    m_benchLog->appendPlainText(line);
    QApplication::beep();
}

void ParameterSetTab::saveReport()
{
    const QString path = m_context.files.saveFile(this, tr("保存报告"), tr("CSV 文件 (*.csv)"));
    if (path.isEmpty())
        return;
    QString error;
    // The report is written whole from the state; a failure shows the path and the error.
    if (!saveWhole(path, m_state.report(), &error)) {
        m_context.dialogs.message(this, path + QLatin1Char('\n') + error, window()->windowTitle(),
                                  true);
        return;
    }
    m_summary->setText(tr("报告已保存：%1 台，%2").arg(m_state.reportedUnits()).arg(path));
}

} // namespace qm560
