#pragma once

#include <QWidget>

#include <array>
#include <optional>

#include "commission/record.h"
#include "commission_ui/context.h"

class QDoubleSpinBox;
class QLineEdit;
class QTableWidget;

namespace qm560 {

struct ApplyResult;
struct ParameterSet;

// Who does the job, where and with which reference instrument, the folder the units' records
// go to (all remembered between runs), and the journal of every write. With a folder, every
// apply and every calibration writes the unit's record there.
class RecordTab : public QWidget {
    Q_OBJECT
public:
    RecordTab(CommissionContext context, QWidget *parent = nullptr);
    ~RecordTab() override;

    QString folder() const;
    QTableWidget *journal() const { return m_journal; }
    // The files of the last record written, or why it was not.
    QStringList lastRecord() const { return m_lastRecord; }
    QString lastError() const { return m_lastError; }

public slots:
    void unitApplied(const qm560::ApplyResult &result, const qm560::ParameterSet &set);
    void calibrated(int station, std::array<qm560::RecordCalibrationQuantity, 2> quantities);
    void refreshJournal();
    void stop() {}

signals:
    void recordWritten(const QStringList &paths);

private:
    UnitRecord started(int station) const;
    void save(UnitRecord record);
    void remember();

    CommissionContext m_context;
    QLineEdit *m_folder = nullptr;
    QLineEdit *m_site = nullptr;
    QLineEdit *m_location = nullptr;
    QLineEdit *m_technician = nullptr;
    QLineEdit *m_serial = nullptr;
    QLineEdit *m_instrument = nullptr;
    QLineEdit *m_certificate = nullptr;
    QLineEdit *m_certificateDate = nullptr;
    std::array<QDoubleSpinBox *, 2> m_tolerance{};
    QTableWidget *m_journal = nullptr;
    StatisticsSink m_statistics;
    QStringList m_lastRecord;
    QString m_lastError;
};

} // namespace qm560
