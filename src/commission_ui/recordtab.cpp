/*
 * Keeps the job's fields (record folder, site, technician, reference instrument, tolerances) in a
 * JSON file beside the journal: they are restored at construction and the whole file is rewritten
 * whenever a field's editing finishes. Traffic on the shared line is counted into m_statistics
 * until unitApplied or calibrated takes it into a UnitRecord built by started() and written by
 * save(), or drops it when no folder is set. The journal table mirrors readJournal newest-first,
 * and m_entries keeps the same order so a table row is also an index into it. An undo borrows the
 * shared line, reads the unit, writes the old value back through undoParameter or undoAddress, and
 * undoEnded returns the line from the event loop.
 */
#include "commission_ui/recordtab.h"

#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "commission/calibrator.h"
#include "commission/journal.h"
#include "commission/operations.h"
#include "commission/profile.h"
#include "commission/recordfiles.h"
#include "commission_ui/sharedline.h"
#include "commission_ui/texts.h"
#include "monitor/logfile.h"
#include "qm560_version.h"
#include "ui/dialogs.h"
#include "ui/frmmain.h"

namespace qm560 {

namespace {

// Where the fields are kept between runs: beside the journal.
QString fieldsPath()
{
    // The directory is the journal's own; remember() creates it with mkpath before each write,
    // since it may not exist yet.
    return QFileInfo(journalPath()).path() + QStringLiteral("/record-fields.json");
}

// Returns an empty object when the file is missing, over 64 KiB, unreadable or not a JSON object,
// so every box then falls back to empty text or its default tolerance.
QJsonObject readFields()
{
    const QFileInfo info(fieldsPath());
    QFile f(info.filePath());
    if (!info.isFile() || info.size() > 64 * 1024 || !f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

} // namespace

RecordTab::RecordTab(CommissionContext context, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("RecordTab"));
    const QJsonObject kept = readFields();
    auto *form = new QFormLayout;
    // Each box's object name is also its key in the fields file, both here and in remember(), so
    // renaming a box loses its remembered value.
    const auto field = [this, form, &kept](const char *name, const QString &caption,
                                           const QString &accessible) {
        auto *box = new QLineEdit(this);
        box->setObjectName(QLatin1String(name));
        box->setAccessibleName(accessible);
        box->setText(kept.value(QLatin1String(name)).toString());
        connect(box, &QLineEdit::editingFinished, this, &RecordTab::remember);
        auto *label = new QLabel(caption, this);
        label->setBuddy(box);
        form->addRow(label, box);
        return box;
    };
    m_folder = field("txtRecordFolder", tr("记录文件夹(&F)"), tr("记录文件夹"));
    m_folder->setPlaceholderText(tr("空着则不写记录"));
    m_site = field("txtSite", tr("现场(&I)"), tr("现场"));
    m_location = field("txtLocation", tr("位置(&L)"), tr("位置"));
    m_technician = field("txtTechnician", tr("技术员(&E)"), tr("技术员"));
    m_serial = field("txtSerial", tr("序列号(&N)"), tr("序列号"));
    m_instrument = field("txtInstrument", tr("参考仪表(&R)"), tr("参考仪表"));
    m_certificate = field("txtCertificate", tr("证书编号(&C)"), tr("证书编号"));
    m_certificateDate = field("txtCertificateDate", tr("证书日期(&D)"), tr("证书日期"));
    const char *tolerances[2] = {"spnToleranceTemperature", "spnToleranceHumidity"};
    const QStringList captions{tr("温度允差(℃)"), tr("湿度允差(%RH)")};
    // The tolerance constants are in hundredths and the boxes show whole units: a constant of 50
    // shows as 0.50, and calibrated() multiplies back by 100.
    const std::array<double, 2> defaults{kTemperatureTolerance / 100.0, kHumidityTolerance / 100.0};
    for (int q = 0; q < 2; ++q) {
        auto *spin = new QDoubleSpinBox(this);
        spin->setObjectName(QLatin1String(tolerances[q]));
        spin->setAccessibleName(captions[q]);
        spin->setRange(0.0, 20.0);
        spin->setDecimals(2);
        spin->setSingleStep(0.1);
        // A missing or non-numeric key gives the default; a kept value outside 0 to 20 is clamped
        // by the range set just above.
        spin->setValue(kept.value(QLatin1String(tolerances[q])).toDouble(defaults[q]));
        connect(spin, &QDoubleSpinBox::editingFinished, this, &RecordTab::remember);
        m_tolerance[q] = spin;
        form->addRow(captions[q], spin);
    }

    m_journal = new QTableWidget(0, 8, this);
    m_journal->setObjectName(QStringLiteral("tblJournal"));
    m_journal->setAccessibleName(tr("修改日志"));
    m_journal->setHorizontalHeaderLabels({tr("时间"), tr("来源"), tr("站号"), tr("参数"),
                                          tr("写入值"), tr("之前"), tr("读回"), tr("结果")});
    m_journal->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_journal->setTabKeyNavigation(false);
    m_journal->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_journal->horizontalHeader()->setStretchLastSection(true);
    auto *refresh = new QPushButton(tr("刷新修改日志(&G)"), this);
    refresh->setObjectName(QStringLiteral("cmdJournalRefresh"));
    connect(refresh, &QPushButton::clicked, this, &RecordTab::refreshJournal);
    m_journal->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_journal->setSelectionMode(QAbstractItemView::SingleSelection);
    m_undo = new QPushButton(tr("撤销所选(&U)"), this);
    m_undo->setObjectName(QStringLiteral("cmdJournalUndo"));
    m_undo->setAccessibleName(tr("撤销所选的修改"));
    connect(m_undo, &QPushButton::clicked, this, &RecordTab::undoSelected);
    // The button follows the line's borrowed state, whoever holds it; undoSelected still checks
    // borrowed() because the button starts enabled before any signal.
    connect(&m_context.line, &SharedLine::borrowedChanged, this,
            [this](bool borrowed) { m_undo->setEnabled(!borrowed); });
    m_undoStatus = new QLabel(this);
    m_undoStatus->setObjectName(QStringLiteral("lblJournalUndo"));
    m_undoStatus->setWordWrap(true);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(new QLabel(tr("修改日志：") + journalPath(), this), 1);
    buttons->addWidget(refresh);
    buttons->addWidget(m_undo);
    layout->addLayout(buttons);
    layout->addWidget(m_journal, 1);
    layout->addWidget(m_undoStatus);

    // Every event is counted until the next record takes the statistics, so a record covers the
    // traffic since the previous take or discard.
    connect(&m_context.line, &SharedLine::traffic, this,
            [this](const TimeStamp &time, const TrafficEvent &event) {
                m_statistics.record(time, event);
            });
    refreshJournal();
}

// m_undoing stays set until undoEnded's deferred step, so a window closed in between still returns
// the borrowed line here.
RecordTab::~RecordTab()
{
    // An undo in flight ends with the window: the line goes back, its exchange with it.
    if (m_undoing)
        m_context.line.giveBack();
}

QString RecordTab::folder() const
{
    return m_folder->text().trimmed();
}

void RecordTab::remember()
{
    QJsonObject o;
    for (QLineEdit *box : {m_folder, m_site, m_location, m_technician, m_serial, m_instrument,
                           m_certificate, m_certificateDate})
        o.insert(box->objectName(), box->text());
    for (QDoubleSpinBox *spin : m_tolerance)
        o.insert(spin->objectName(), spin->value());
    QDir().mkpath(QFileInfo(fieldsPath()).path());
    saveWhole(fieldsPath(), QJsonDocument(o).toJson(), nullptr);
}

UnitRecord RecordTab::started(int station, qint32 baudRate) const
{
    UnitRecord record = newRecord();
    record.tool = QStringLiteral("qm560-tool " QM560_VERSION);
    record.site = m_site->text();
    record.location = m_location->text();
    record.technician = m_technician->text();
    record.serial = m_serial->text();
    record.station = station;
    record.line.device = m_context.main.MSComm1().deviceName();
    // canonicalFilePath is empty for a path that does not exist, so the device name itself stands
    // as the address.
    record.line.address = QFileInfo(record.line.device).canonicalFilePath();
    if (record.line.address.isEmpty())
        record.line.address = record.line.device;
    // Zero means the line's present rate; calibrated() always passes 0.
    record.line.baudRate = baudRate ? baudRate : m_context.line.baudRate();
    return record;
}

// take() empties the statistics even when saving fails, so a failed record's traffic is not
// carried into the next one.
void RecordTab::save(UnitRecord record)
{
    record.statistics = m_statistics.take();
    m_lastRecord.clear();
    m_lastError.clear();
    if (!QDir().mkpath(folder()) || !saveRecord(folder(), record, &m_lastRecord, &m_lastError)) {
        // When mkpath fails saveRecord is never called, and when saveRecord fails without a
        // reason, the error is still empty: both get this generic text.
        if (m_lastError.isEmpty())
            m_lastError = folder() + QStringLiteral(": ") + tr("无法建立文件夹");
        m_context.dialogs.message(this, tr("无法保存记录：%1").arg(m_lastError), tr("记录"), true);
        return;
    }
    // Emitted only after a successful save, with the files saveRecord reported.
    emit recordWritten(m_lastRecord);
}

void RecordTab::unitApplied(const ApplyResult &result, const ParameterSet &set)
{
    refreshJournal();
    // A dry run or no folder writes no record, but the statistics are still dropped so the next
    // unit's record does not include this traffic.
    if (folder().isEmpty() || result.dryRun) {
        m_statistics.take();
        return;
    }
    UnitRecord record =
        started(result.station, result.answersAt ? result.answersAt : result.startRate);
    fillFromApply(record, result, set);
    // Only a unit that never answered gets the text of what was tried and why it failed.
    if (!record.answered)
        record.tried = triedText(result, outcomeText(result.failure));
    // The measurements at the end came with the read-back.
    record.measurements = result.measurements;
    save(record);
}

void RecordTab::calibrated(int station, const CalibrationOutcome &calibration)
{
    refreshJournal();
    if (folder().isEmpty()) {
        m_statistics.take();
        return;
    }
    UnitRecord record = started(station, 0);
    RecordCalibration c;
    c.instrument = m_instrument->text();
    c.certificate = m_certificate->text();
    c.certificateDate = m_certificateDate->text();
    // The tolerances as typed here.
    CalibrationOutcome outcome = calibration;
    // The typed tolerance replaces the outcome's: 0.25 in the box becomes 25.
    for (std::size_t q = 0; q < 2; ++q)
        outcome.quantities[q].tolerance = std::lround(m_tolerance[q]->value() * 100.0);
    fillFromCalibration(record, outcome, c, outcomeText(outcome.exchange));
    save(record);
}

void RecordTab::refreshJournal()
{
    std::vector<JournalEntry> entries;
    readJournal(&entries, nullptr);
    // The newest first.
    m_entries.assign(entries.rbegin(), entries.rend());
    m_journal->setRowCount(int(m_entries.size()));
    for (int row = 0; row < int(m_entries.size()); ++row) {
        const JournalEntry &e = m_entries[std::size_t(row)];
        const QStringList cells{
            e.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            e.source,
            QString::number(e.station),
            e.isAddress() ? tr("地址") : e.parameter,
            e.value,
            e.before.value_or(QString()),
            e.readBack.value_or(QString()),
            e.result};
        for (int c = 0; c < cells.size(); ++c)
            m_journal->setItem(row, c, new QTableWidgetItem(cells[c]));
    }
}

// ---- Undo of an entry ----

QString RecordTab::undoStatus() const
{
    return m_undoStatus->text();
}

void RecordTab::undoSelected()
{
    // m_undoing blocks a second undo while one is in flight, even if the button is clicked again.
    if (m_undoing || m_context.line.borrowed())
        return;
    const int row = m_journal->currentRow();
    if (row < 0 || row >= int(m_entries.size())) {
        m_undoStatus->setText(tr("请先在修改日志中选择一条"));
        return;
    }
    const JournalEntry entry = m_entries[std::size_t(row)];
    const QString device = m_context.main.MSComm1().deviceName();
    // Address entries have no register and use -1; a parameter entry is refused below unless its
    // register lies in [kFirstParameter, kRegisterCount).
    const int reg = entry.isAddress() ? -1 : registerOfName(entry.parameter.toStdString());
    QString refusal;
    // The first failing check wins: no recorded before value, an unknown parameter, an entry made
    // on another device, then a closed port.
    if (!entry.before)
        refusal = tr("这一条没有记下之前的值，无法撤销");
    else if (!entry.isAddress() && (reg < kFirstParameter || reg >= kRegisterCount))
        refusal = tr("不认识的参数 %1，无法撤销").arg(entry.parameter);
    else if (entry.line != device)
        refusal = tr("这一条写在 %1 上，现在打开的是 %2：未撤销").arg(entry.line, device);
    else if (!m_context.line.portOpen())
        refusal = tr("串口已关闭：请先在主窗口打开串口");
    if (!refusal.isEmpty()) {
        m_undoStatus->setText(refusal);
        return;
    }
    // For an address entry, value is the address written (where the unit should answer now) and
    // before is the one it goes back to.
    const QString what = entry.isAddress()
                             ? tr("把站号 %1 的设备的地址改回 %2？").arg(entry.value, *entry.before)
                             : tr("把站号 %1 的 %2 从 %3 改回 %4？")
                                   .arg(entry.station)
                                   .arg(entry.parameter, entry.value, *entry.before);
    const QString check = entry.isAddress()
                              ? tr("先确认设备在站号 %1 应答。").arg(entry.value)
                              : tr("先确认设备仍是 %1，写入后读回。").arg(entry.value);
    if (!m_context.dialogs.confirm(this, what + QLatin1Char('\n') + check, tr("撤销修改")))
        return;
    m_undoing = true;
    m_undoStatus->setText(tr("正在撤销……"));
    // When borrow returns false the line is busy and nothing started, so m_undoing is cleared at
    // once; otherwise it stays set until undoEnded.
    const bool borrowed = m_context.line.borrow([this, entry, reg](Master &, Transport &) {
        if (entry.isAddress())
            undoAddress(entry);
        else
            undoParameter(entry, reg);
    });
    if (!borrowed) {
        m_undoing = false;
        m_undoStatus->setText(tr("线路正忙：未撤销"));
    }
}

// The registers are read first and the write happens only if the present word equals what the
// entry's value encodes to, so a value changed since the entry is not overwritten.
void RecordTab::undoParameter(const JournalEntry &entry, int reg)
{
    Master *master = m_context.line.master();
    if (!master)
        return undoEnded(tr("串口已关闭"));
    const auto station = static_cast<std::uint8_t>(entry.station);
    readRegisters(*master, station, [this, entry, reg, station](const ReadResult &r) {
        if (r.status != Status::Done)
            return undoEnded(
                tr("站号 %1：%2，未撤销").arg(entry.station).arg(outcomeText(r.exchange)));
        // The entry's text is encoded with the same checks as a write, so it compares against the
        // raw word, not against its display text.
        const WriteResult wrote = checkWrite(reg, entry.value.toStdString(), true);
        const QString present = wordText(reg, r.words[reg]);
        if (wrote.status != Status::Done || r.words[reg] != wrote.written)
            return undoEnded(tr("站号 %1 的 %2 现为 %3，不是这一条写入的 %4：未撤销")
                                 .arg(entry.station)
                                 .arg(entry.parameter, present, entry.value));
        // The master is fetched again after the read because the port can close while the read is
        // pending.
        Master *engine = m_context.line.master();
        if (!engine)
            return undoEnded(tr("串口已关闭"));
        writeParameter(
            *engine, station, reg, entry.before->toStdString(), true,
            [this, entry, present](const WriteResult &w) {
                // The undo is journaled as its own write, with the word found before it as its
                // before value.
                journalWrite(QStringLiteral("commission"), entry.line, entry.station, w, present);
                const QString outcome =
                    QCoreApplication::translate(kOutcomeContext, statusText(w.status));
                QString text = tr("撤销：站号 %1 的 %2 改回 %3：%4")
                                   .arg(entry.station)
                                   .arg(entry.parameter, *entry.before, outcome);
                if (w.status == Status::Mismatch || w.status == Status::NotWritten)
                    text += QLatin1Char('\n') + tr("读回 %1").arg(wordText(w.reg, w.readBack));
                else if (w.status == Status::Failed || w.status == Status::Unconfirmed)
                    text += QLatin1Char('\n') + outcomeText(w.exchange);
                // A baud rate written back: the main window follows the unit to it.
                const bool baud =
                    RegisterMap[w.reg].check == WriteCheck::BaudRate && w.status == Status::Done;
                undoEnded(text, baud ? w.answersAt : 0, entry.station);
            });
    });
}

void RecordTab::undoAddress(const JournalEntry &entry)
{
    Master *master = m_context.line.master();
    if (!master)
        return undoEnded(tr("串口已关闭"));
    bool ok = false;
    const int now = entry.value.toInt(&ok);
    // The entry's value is the station the unit should answer at now; Modbus stations run from 1
    // to 247, so anything else is refused without touching the line.
    if (!ok || now < 1 || now > 247)
        return undoEnded(tr("这一条的地址 %1 有误：未撤销").arg(entry.value));
    // Reading at the current station first confirms a unit answers there before its address is
    // changed.
    readRegisters(*master, static_cast<std::uint8_t>(now), [this, entry, now](const ReadResult &r) {
        if (r.status != Status::Done)
            return undoEnded(tr("站号 %1：%2，未撤销").arg(now).arg(outcomeText(r.exchange)));
        Master *engine = m_context.line.master();
        if (!engine)
            return undoEnded(tr("串口已关闭"));
        changeAddress(*engine, entry.value.toStdString(), entry.before->toStdString(),
                      [this, entry, now](const AddressResult &a) {
                          // A refused change wrote nothing, so it is not journaled; every other
                          // outcome is, with readBack only when the change completed.
                          if (a.status != Status::Refused) {
                              JournalEntry e;
                              e.source = QStringLiteral("commission");
                              e.line = entry.line;
                              e.station = now;
                              e.value = *entry.before;
                              e.before = entry.value;
                              if (a.status == Status::Done)
                                  e.readBack = QString::number(a.station);
                              e.result = QString::fromLatin1(statusKey(a.status));
                              appendToJournal(e);
                          }
                          QString text;
                          // Refused with occupied means another unit already answers at the old
                          // address, so changing back would clash.
                          if (a.status == Status::Refused && a.occupied)
                              text = tr("站号 %1 已有设备应答：地址未改回").arg(*entry.before);
                          else
                              text = tr("撤销：站号 %1 的设备的地址改回 %2：%3")
                                         .arg(entry.value, *entry.before,
                                              QCoreApplication::translate(kOutcomeContext,
                                                                          statusText(a.status)));
                          if (a.status == Status::Failed || a.status == Status::Unconfirmed)
                              text += QLatin1Char('\n') + outcomeText(a.exchange);
                          undoEnded(text);
                      });
    });
}

void RecordTab::undoEnded(const QString &text, qint32 answersAt, int station)
{
    m_undoStatus->setText(text);
    // The exchange is still telling its end: the line goes back from the event loop.
    QTimer::singleShot(0, this, [this, answersAt, station] {
        m_context.line.giveBack();
        m_undoing = false;
        refreshJournal();
        // answersAt is nonzero only after a completed baud undo, and only then does the main
        // window switch to that station and rate.
        if (answersAt)
            m_context.main.useStation(station, answersAt);
        emit undone();
    });
}

} // namespace qm560
