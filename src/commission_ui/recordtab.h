#pragma once

#include <QWidget>

#include <array>
#include <optional>
#include <vector>

#include "commission/journal.h"
#include "commission/record.h"
#include "commission_ui/context.h"

class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace qm560 {

struct ApplyResult;
struct CalibrationOutcome;
struct ParameterSet;

// Who does the job, where and with which reference instrument, the folder the units' records
// go to (all remembered between runs), and the journal of every write, where an entry can be
// undone. With a folder, every apply and every calibration writes the unit's record there.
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
    // What the last undo of an entry came to, in words.
    QString undoStatus() const;
    bool undoing() const { return m_undoing; }

public slots:
    void unitApplied(const qm560::ApplyResult &result, const qm560::ParameterSet &set);
    void calibrated(int station, const qm560::CalibrationOutcome &outcome);
    void refreshJournal();
    // Writes back what the selected entry found: only where the unit answers at its station on
    // this line and still holds what the entry wrote; read back, and itself in the journal.
    void undoSelected();
    void stop() {}

signals:
    void recordWritten(const QStringList &paths);
    void undone();

private:
    UnitRecord started(int station, qint32 baudRate) const;
    void save(UnitRecord record);
    void remember();
    void undoParameter(const JournalEntry &entry, int reg);
    void undoAddress(const JournalEntry &entry);
    void undoEnded(const QString &text, qint32 answersAt = 0, int station = 0);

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
    std::vector<JournalEntry> m_entries; // as the rows show them, the newest first
    QPushButton *m_undo = nullptr;
    QLabel *m_undoStatus = nullptr;
    bool m_undoing = false;
    StatisticsSink m_statistics;
    QStringList m_lastRecord;
    QString m_lastError;
};

} // namespace qm560
