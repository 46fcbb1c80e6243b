#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "protocol/reply.h"
#include "protocol/requests.h"
#include "serial/mscomm.h"
#include "serial/portmap.h"
#include "serial/requestturn.h"
#include "ui/framehold.h"
#include "ui/lamp.h"
#include "ui/polltimer.h"
#include "ui/portpanel.h"
#include "ui/senderlock.h"
#include "ui/typedvalues.h"
#include "ui/windowjournal.h"
#include "ui/windowmessages.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qm560 {

class Dialogs;
class LatchButton;
class MultiLineTextBox;
class PickList;

// The tool's only window. Every control carries its name as its objectName ("txtValue(3)",
// "cmdSet(0)", "Combo1", ...). Constructing it is the start-up: the defaults are set and the
// port list's choice of COM1 opens that port if it can.
class frmMain : public QWidget {
    Q_OBJECT
public:
    frmMain(PortMap ports, Dialogs &dialogs, QWidget *parent = nullptr);
    // The window on a line made for it (makeLine), which outlives it.
    frmMain(Line &line, PortMap ports, Dialogs &dialogs, QWidget *parent = nullptr);
    ~frmMain() override;

    // Shared state, read by tests and support tools.
    int CommNum() const { return m_portPanel.commNum(); }
    qint32 CommRate() const { return m_portPanel.commRate(); }
    qm560::RequestKind requestKind() const { return m_RequestKind; }
    int ReplyLength() const { return m_ReplyLength; }
    qint32 RecvCount() const { return m_RecvCount; }
    bool PollEnabled() const { return m_PollEnabled; }
    QString SendText() const { return m_SendText; }
    LampColour lamp() const { return Picture2->colour(); }
    MSComm &MSComm1() { return m_MSComm1; }
    PollTimer &Timer2() { return m_Timer2; }

    // The handlers, one for each control's event.
    void Combo1_Click();
    void Combo2_Click();
    void cmdCom_Click();
    void Command1_Click();
    void comDoOnce_Click();
    // The poll of a click on "单次" or of a tick of Timer2.
    enum class PollSource { Operator, Timer };
    void cmdOneM_Click();
    void Timer2_Timer();
    void cmdStopOnce_Click();
    void cmdSet_Click(int index);
    void cmdReadAdd_Click();
    void cmdChangeID_Click();
    void MSComm1_OnComm(int event);
    void lblurl_Click();

    // While the line is lent to another exchange (the commissioning window's) the window sends
    // nothing: the ticks of a cyclic poll pass without a request, and the controls that send
    // or reopen the port are disabled; lending ends and everything is as it was.
    void setLineLent(bool lent);
    bool lineLent() const { return m_lineLent; }
    // Puts a station into "设备地址" (its rate is the line's: the rate list follows the line).
    void useStation(int station);

signals:
    // A tick's poll held back because more events came in than polls went out (what goes
    // over the line itself, the line tells: MSComm1().line()).
    void pollHeldBack(qint32 receiveCount, qint32 pollCount);
    // The operator asks for the monitor ("监视..." or Ctrl+M); whoever made it shows it.
    void monitorRequested();
    // The operator asks for the commissioning window ("调试..." or Ctrl+K).
    void commissionRequested();

private:
    void start();
    void Form_Load();
    void buildLayout();
    void connectHandlers();
    // The steps every sender takes on the control before it builds its request.
    void prepareRequest();
    // Shows and, if the port is open, sends an eight-byte request of the kind (the lamp
    // follows), after the steps every sender takes; true when it went out.
    bool sendRequest(RequestKind kind, const std::array<std::uint8_t, 8> &frame);
    void sendPoll(const PollBytes &bytes);
    // Runs an operator's send now, or in its turn once the line is clear.
    void inTurn(const std::function<void()> &send);
    void setReceiveCount(qint32 count);
    void poll(PollSource source);
    // "循环" shows held down while Timer2 ticks.
    void showCyclic();
    void orderTabs();

    Dialogs &m_dialogs;
    MSComm m_MSComm1;
    // Every request waits its turn on the line: never glued to the one before.
    RequestTurn m_turn;
    PortPanel m_portPanel;
    PollTimer m_Timer2;
    // Holds back the next frame after a request until the reply (or a short while).
    FrameHold m_frameHold;
    // The last write, until the block after it tells how it went.
    WindowJournal m_journal;
    WindowMessages m_messages;

    qm560::RequestKind m_RequestKind = qm560::RequestKind::None;
    std::int16_t m_ReplyLength = 0;
    std::uint8_t m_pollFunction = 0; // the function code of the last poll sent
    bool m_replyTaken = false;       // a receive event since the last request
    qint32 m_RecvCount = 0;
    bool m_PollEnabled = false;
    QString m_SendText;
    // The value boxes' typed text, kept against the replies until it is written.
    TypedValues m_typed;
    bool m_lineLent = false;
    SenderLock m_senders;

    // Controls the handlers use.
    QLineEdit *txtStationID = nullptr;
    QLineEdit *txtFunID = nullptr;
    QLineEdit *txtStartID = nullptr;
    QLineEdit *txtDataLength = nullptr;
    std::array<QLineEdit *, 2> txtSetID{};
    QPushButton *cmdReadAdd = nullptr;
    QPushButton *cmdChangeID = nullptr;
    PickList *Combo1 = nullptr;
    PickList *Combo2 = nullptr;
    Lamp *Picture2 = nullptr;
    QPushButton *cmdCom = nullptr;
    QPushButton *Command1 = nullptr;
    MultiLineTextBox *txtCommand = nullptr;
    MultiLineTextBox *txtState = nullptr;
    QLabel *lblErrCounter = nullptr;
    QLabel *lblCounter = nullptr;
    std::array<QLineEdit *, kRegisterCount> txtValue{};
    std::array<QPushButton *, kParameterCount> cmdSet{};
    QPushButton *comDoOnce = nullptr;
    LatchButton *cmdOneM = nullptr;
    QPushButton *cmdStopOnce = nullptr;
    QLineEdit *txtTimerSet = nullptr;
    QLabel *lblurl = nullptr;
};

} // namespace qm560
