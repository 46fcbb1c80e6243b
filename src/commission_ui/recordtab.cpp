#include "commission_ui/recordtab.h"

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
#include <QVBoxLayout>

#include "commission/journal.h"
#include "commission/profile.h"
#include "commission/recordfiles.h"
#include "commission_ui/sharedline.h"
#include "files/logfile.h"
#include "qm560_version.h"
#include "ui/dialogs.h"
#include "ui/frmmain.h"

namespace qm560 {

namespace {

// Where the fields are kept between runs: beside the journal.
QString fieldsPath()
{
    return QFileInfo(journalPath()).path() + QStringLiteral("/record-fields.json");
}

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
    const std::array<double, 2> defaults{kTemperatureTolerance / 100.0, kHumidityTolerance / 100.0};
    for (int q = 0; q < 2; ++q) {
        auto *spin = new QDoubleSpinBox(this);
        spin->setObjectName(QLatin1String(tolerances[q]));
        spin->setAccessibleName(captions[q]);
        spin->setRange(0.0, 20.0);
        spin->setDecimals(2);
        spin->setSingleStep(0.1);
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

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(new QLabel(tr("修改日志：") + journalPath(), this), 1);
    buttons->addWidget(refresh);
    layout->addLayout(buttons);
    layout->addWidget(m_journal, 1);

    connect(&m_context.line, &SharedLine::traffic, this,
            [this](const TimeStamp &time, const TrafficEvent &event) {
                m_statistics.record(time, event);
            });
    refreshJournal();
}

RecordTab::~RecordTab() = default;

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

UnitRecord RecordTab::started(int station) const
{
    UnitRecord record = newRecord();
    record.tool = QStringLiteral("qm560-tool " QM560_VERSION);
    record.site = m_site->text();
    record.location = m_location->text();
    record.technician = m_technician->text();
    record.serial = m_serial->text();
    record.station = station;
    record.line.device = m_context.main.MSComm1().deviceName();
    record.line.address = QFileInfo(record.line.device).canonicalFilePath();
    if (record.line.address.isEmpty())
        record.line.address = record.line.device;
    record.line.baudRate = m_context.line.baudRate();
    return record;
}

void RecordTab::save(UnitRecord record)
{
    record.statistics = m_statistics.take();
    m_lastRecord.clear();
    m_lastError.clear();
    if (!QDir().mkpath(folder()) || !saveRecord(folder(), record, &m_lastRecord, &m_lastError)) {
        if (m_lastError.isEmpty())
            m_lastError = folder() + QStringLiteral(": ") + tr("无法建立文件夹");
        m_context.dialogs.message(this, tr("无法保存记录：%1").arg(m_lastError), tr("记录"), true);
        return;
    }
    emit recordWritten(m_lastRecord);
}

void RecordTab::unitApplied(const ApplyResult &result, const ParameterSet &set)
{
    refreshJournal();
    if (folder().isEmpty() || result.dryRun) {
        m_statistics.take();
        return;
    }
    UnitRecord record = started(result.station);
    fillFromApply(record, result, set);
    if (!record.answered)
        record.tried = tr("站号 %1 未应答").arg(result.station);
    save(record);
}

void RecordTab::calibrated(int station, std::array<RecordCalibrationQuantity, 2> quantities)
{
    refreshJournal();
    if (folder().isEmpty()) {
        m_statistics.take();
        return;
    }
    UnitRecord record = started(station);
    RecordCalibration c;
    c.instrument = m_instrument->text();
    c.certificate = m_certificate->text();
    c.certificateDate = m_certificateDate->text();
    for (int q = 0; q < 2; ++q) {
        quantities[q].tolerance = std::lround(m_tolerance[q]->value() * 100.0);
        c.quantities[q] = quantities[q];
    }
    record.calibration = c;
    save(record);
}

void RecordTab::refreshJournal()
{
    std::vector<JournalEntry> entries;
    readJournal(&entries, nullptr);
    m_journal->setRowCount(int(entries.size()));
    // The newest first.
    for (int row = 0; row < int(entries.size()); ++row) {
        const JournalEntry &e = entries[entries.size() - 1 - std::size_t(row)];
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

} // namespace qm560
