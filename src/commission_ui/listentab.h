#pragma once

#include <QTimer>
#include <QWidget>

#include <memory>

#include "commission_ui/context.h"
#include "protocol/traffic.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace qm560 {

class Listener;
class Transport;
struct HeardExchange;

// The "监听" tab: another master's conversation on the main window's line, heard and never
// answered. Listening borrows the line, so that the main window sends nothing meanwhile, and
// reads it through a line that refuses every write. A table per station (requests, good, CRC,
// no reply, exceptions, response times, the other master's poll period), the other master's
// writes in a list of their own, and every exchange out as traffic for the monitor.
class ListenTab : public QWidget {
    Q_OBJECT
public:
    explicit ListenTab(CommissionContext context, QWidget *parent = nullptr);
    ~ListenTab() override;

    bool listening() const;
    // The rates in the order they are tried: the one chosen, or all of them for "自动".
    std::vector<int> chosenRates() const;

    QPushButton *startButton() const { return m_start; }
    QComboBox *rateBox() const { return m_rate; }
    QTableWidget *table() const { return m_table; }
    QListWidget *writes() const { return m_writes; }
    QLabel *state() const { return m_state; }

public slots:
    void start();
    void stop();

signals:
    // The heard traffic, for the monitor's log (marked as heard) and its trend.
    void heard(const qm560::TimeStamp &time, const qm560::TrafficEvent &event);
    void listeningChanged(bool listening);

private:
    void toggle();
    void begin(Transport &line);
    void take(const HeardExchange &exchange);
    void refresh();

    CommissionContext m_context;
    QPushButton *m_start = nullptr;
    QComboBox *m_rate = nullptr;
    QLabel *m_state = nullptr;
    QTableWidget *m_table = nullptr;
    QListWidget *m_writes = nullptr;
    std::unique_ptr<Listener> m_listener;
    bool m_borrowing = false;
    QTimer m_refresh;
};

} // namespace qm560
