#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include "link/line.h"
#include "master/master.h"
#include "protocol/traffic.h"

namespace qm560 {

class frmMain;

// The main window's open line, borrowed for the commissioning window's exchange. Borrowing
// waits until the line is clear to send (the window's last request has had its reply or its
// time), then claims it: the window sends nothing and takes nothing from it until it is given
// back (released). One borrower at a time; the exchange exists only while the line is
// claimed, so that nothing else reads it.
class SharedLine : public QObject, public TrafficSink {
    Q_OBJECT
public:
    explicit SharedLine(frmMain &window, QObject *parent = nullptr);
    ~SharedLine() override;

    bool portOpen() const;
    // The port's name and rate as the main window has it open ("COM1 9600").
    int portNumber() const;
    qint32 baudRate() const;
    bool borrowed() const { return m_master != nullptr || m_waitingToBorrow; }

    // Borrows the line and calls ready with the exchange on it; false (and nothing called)
    // when the port is closed or the line is already borrowed.
    bool borrow(std::function<void(Master &, Transport &)> ready);
    // Gives the line back; the exchange goes with it (its requests are dropped).
    void giveBack();
    Master *master() const { return m_master.get(); }
    Transport *transport() const { return m_transport; }
    // The line itself, for whoever listens to what goes over it.
    Line &line() const;

    void record(TimeStamp time, const TrafficEvent &event) override;

signals:
    void borrowedChanged(bool borrowed);
    // The exchange's traffic, as it happens.
    void traffic(const qm560::TimeStamp &time, const qm560::TrafficEvent &event);

private:
    void tryLend();

    frmMain &m_window;
    std::unique_ptr<Master> m_master;
    Transport *m_transport = nullptr;
    std::function<void(Master &, Transport &)> m_ready;
    bool m_waitingToBorrow = false;
};

} // namespace qm560
