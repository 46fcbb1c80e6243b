#pragma once

#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "commission/profile.h"
#include "commission_ui/context.h"

class QLabel;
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
// are typed), each row's state against the unit; read, open, save, compare, apply with a
// confirmation and a backup, undo from that backup; and the bench run that applies the set to
// one unit after another as they are connected, with a session report.
class ParameterSetTab : public QWidget {
    Q_OBJECT
public:
    ParameterSetTab(CommissionContext context, QWidget *parent = nullptr);
    ~ParameterSetTab() override;

    QTableWidget *table() const { return m_table; }
    QLineEdit *newValue(int reg) const { return m_new[reg - kFirstParameter]; }
    QString lastBackup() const { return m_lastBackup; }
    QString summary() const;
    bool benchRunning() const { return m_benchTimer.isActive(); }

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
    void refreshRow(int i);
    void refreshRows();
    bool checkedSet(ParameterSet &set, QString &refusals) const;
    void read(std::function<void(bool ok)> then);
    void confirmAndApply(const ParameterSet &set, const QString &what);
    void runApply(const ParameterSet &set, std::function<void(const ApplyResult &)> then);
    void showApplied(const ApplyResult &result);
    void benchTick();
    void reportRows(const ApplyResult &result, const ParameterSet &set);
    void setBusy(bool busy);
    void finishOperation();

    CommissionContext m_context;
    QTableWidget *m_table = nullptr;
    std::array<QLineEdit *, kParameterCount> m_new{};
    std::array<std::optional<std::uint16_t>, kParameterCount> m_unit{};
    std::array<std::optional<std::uint16_t>, kParameterCount> m_file{};
    QPushButton *m_read = nullptr;
    QPushButton *m_open = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_compare = nullptr;
    QPushButton *m_apply = nullptr;
    QPushButton *m_undo = nullptr;
    QPushButton *m_bench = nullptr;
    QPushButton *m_report = nullptr;
    QLabel *m_summary = nullptr;
    QPlainTextEdit *m_benchLog = nullptr;
    std::unique_ptr<Applier> m_applier;
    QString m_lastBackup;
    QTimer m_benchTimer;
    bool m_unitPresent = false;
    int m_benchUnits = 0;
    ParameterSet m_benchSet;
    QByteArray m_report_rows;
    bool m_busy = false;
};

} // namespace qm560
