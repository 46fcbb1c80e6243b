#pragma once

#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "commission/benchrun.h"
#include "commission/profile.h"
#include "commission/unitstate.h"
#include "commission_ui/context.h"

class QCheckBox;
class QLabel;
class QScrollArea;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace qm560 {

// The check of a typed parameter value that `qm560-cli write` makes: the window's, then the
// range of the row's hint. The word, or why it is refused.
struct ParameterCheck {
    std::optional<std::uint16_t> word;
    QString refusal; // empty: accepted
};
ParameterCheck checkParameter(int reg, const QString &text);

// The ten parameters: the unit's values, a file's, and the new values typed (checked as they
// are typed), each row's state against the unit; read, open, save, compare, apply (to the
// station or a list of stations) with a confirmation and a backup, undo from the station's
// backup; and the bench run that applies the set to one unit after another as they are
// connected. A view of what the window knows of the units (UnitState) and of the bench run.
class ParameterSetTab : public QWidget {
    Q_OBJECT
public:
    ParameterSetTab(CommissionContext context, QWidget *parent = nullptr);
    ~ParameterSetTab() override;

    QTableWidget *table() const { return m_table; }
    QLineEdit *newValue(int reg) const { return m_new[reg - kFirstParameter]; }
    QString lastBackup() const { return m_state.latestBackup(m_state.station()); }
    QString summary() const;
    bool benchRunning() const { return m_benchRun != nullptr; }
    const UnitState &state() const { return m_state; }
    // Whether an apply reads the unit's measurements with its read-back (for its record).
    void setMeasuring(std::function<bool()> when) { m_measuring = std::move(when); }

public slots:
    void readUnit();
    void openFile();
    void saveFile();
    void compare();
    void apply();
    void undo();
    void toggleBench();
    void saveReport();
    void stop();

signals:
    // An operation ended (read, apply, undo, a bench unit): for whoever waits on it.
    void operationFinished();
    // A unit's apply (or undo) ended, with the set it was given.
    void unitApplied(const qm560::ApplyResult &result, const qm560::ParameterSet &set);

private:
    enum class State { Unknown, Same, Different, Refused };
    State rowState(int i) const;
    bool included(int i) const;
    void addressUnit();
    void includeCorrections(bool on);
    void refreshRow(int i);
    void refreshRows();
    void showRefusal();
    bool checkedSet(ParameterSet &set, QString &refusals) const;
    void read(std::function<void(bool ok)> then);
    // What a confirmation of a baud change adds where the line's far end does not follow.
    QString rateWarning() const;
    void confirmAndApply(const ParameterSet &set, const QString &what,
                         std::function<void(const ApplyResult &)> applied = {});
    void runApply(const ParameterSet &set, std::function<void(const ApplyResult &)> then);
    void showApplied(const ApplyResult &result, const ParameterSet &set);
    void benchTick();
    void benchUnitDone(int unit, const ApplyResult &result);
    void applyToList(const std::vector<int> &stations, const ParameterSet &set);
    void readList(std::vector<int> stations, std::size_t next);
    void confirmList();
    void applyListNext();
    void endList();
    void setBusy(bool busy);
    void finishOperation();

    CommissionContext m_context;
    QTableWidget *m_table = nullptr;
    std::array<QLineEdit *, kParameterCount> m_new{};
    UnitState m_state;
    std::array<std::optional<std::uint16_t>, kParameterCount> m_file{};
    QPushButton *m_read = nullptr;
    QPushButton *m_open = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_compare = nullptr;
    QPushButton *m_apply = nullptr;
    QPushButton *m_undo = nullptr;
    QPushButton *m_bench = nullptr;
    QPushButton *m_report = nullptr;
    QLineEdit *m_stations = nullptr;
    QCheckBox *m_corrections = nullptr;
    QLabel *m_refusal = nullptr; // the reason a new value is refused, whole
    int m_edited = -1;           // the row whose new value was typed last
    QLabel *m_summary = nullptr;
    QScrollArea *m_summaryArea = nullptr;
    QPlainTextEdit *m_benchLog = nullptr;
    std::unique_ptr<Applier> m_applier;
    // The rate the line is left at when the operation ends (a unit moved to it); none: as it is.
    std::optional<qint32> m_leaveAtRate;
    std::function<bool()> m_measuring;
    std::unique_ptr<BenchRun> m_benchRun;
    QTimer m_benchTimer;
    QTimer m_rateCheck;
    // The station list's apply: the set, each unit as read first, the next one to apply to.
    struct ListUnit {
        int station = 0;
        std::optional<ParameterSet> before;
        QString failure;
        ExchangeResult exchange; // of the read that failed
    };
    std::vector<ListUnit> m_list;
    ParameterSet m_listSet;
    std::size_t m_listNext = 0;
    int m_listDone = 0;
    int m_listMismatch = 0;
    int m_listFailed = 0;
    bool m_stopping = false;
    bool m_busy = false;
};

} // namespace qm560
