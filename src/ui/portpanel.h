#pragma once

#include <QObject>
#include <QString>

class QPushButton;
class QWidget;

namespace qm560 {

class Dialogs;
class Lamp;
class MSComm;
class PickList;

// The frame "串口设置" at work: the port list, the baud-rate list, the open and close buttons
// and what each does to the serial control, with the port number and the rate they leave
// (CommNum, CommRate). The window's handlers are these, less what is the window's own. The
// rate is the line's: where it moves it, the list follows.
class PortPanel : public QObject {
    Q_OBJECT
public:
    struct Controls {
        PickList *ports = nullptr;
        PickList *rates = nullptr;
        QPushButton *open = nullptr;
        QPushButton *close = nullptr;
        Lamp *lamp = nullptr;
    };

    PortPanel(QWidget &window, MSComm &comm, Dialogs &dialogs);
    void setControls(const Controls &controls) { m_c = controls; }

    int commNum() const { return m_CommNum; }
    void setCommNum(int n) { m_CommNum = n; }
    qint32 commRate() const { return m_CommRate; }
    void setCommRate(qint32 rate) { m_CommRate = rate; }
    // "9600,N,8,1".
    QString settingsText() const;

    // The port choice; true when it got past its checks (the caller sets PollEnabled).
    bool portChoice();
    void rateChoice();
    void openClick();
    void closeClick();
    // Takes up the line's rate where another moved it (the list shows it; no reopen).
    void followLine();
    // A network port's connection did not come about: said as a failed open is, or, after
    // the start-up's quiet choice, only in the tooltip.
    void connectionFailed();

private:
    void portBusyMessage();
    // Why port n did not open, in its list entry's tooltip and the list's.
    void showOpenFailureTip(int position);

    QWidget &m_window;
    MSComm &m_comm;
    Dialogs &m_dialogs;
    Controls m_c;
    int m_CommNum = 1;
    qint32 m_CommRate = 9600;
    bool m_openQuiet = false; // a connection under way that fails without a message
};

} // namespace qm560
