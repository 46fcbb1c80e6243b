#include "ui/portpanel.h"

#include <QPushButton>
#include <QWidget>

#include <utility>

#include "protocol/requests.h"
#include "serial/mscomm.h"
#include "serial/openfailuretext.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/lamp.h"
#include "ui/utf8.h"

namespace qm560 {

PortPanel::PortPanel(QWidget &window, MSComm &comm, Dialogs &dialogs)
    : QObject(&window), m_window(window), m_comm(comm), m_dialogs(dialogs)
{
}

QString PortPanel::settingsText() const
{
    return QStringLiteral("%1,N,8,1").arg(m_CommRate);
}

void PortPanel::portBusyMessage()
{
    // What happened, where it is known; the busy message for a line in use.
    const QString text = openFailureMessage(m_comm.openFailure(), m_CommNum, QStringLiteral("\n"));
    m_dialogs.message(&m_window, text, translated(msg::kPortBusyCaption, kMessageContext), true);
}

bool PortPanel::portChoice()
{
    PickList *Combo1 = m_c.ports;
    // Every step that fails is passed over without a message.
    if (m_comm.portOpen())
        m_comm.setPortOpen(false);
    const int position = Combo1->currentIndex();
    if (position < 0) {
        m_dialogs.message(&m_window, translated(msg::kSelectPort, kMessageContext),
                          m_window.windowTitle(), false);
        return false;
    }
    // A device plugged in since the last choice takes its number now.
    m_comm.refreshPorts();
    for (int p = 0; p < Combo1->count(); ++p) {
        Combo1->setItemData(p, m_comm.describePort(p + 1), Qt::ToolTipRole);
        Combo1->setListText(p, m_comm.portEntry(p + 1));
    }
    m_comm.setCommPort(position + 1);
    m_CommNum = m_comm.commPort();
    Combo1->setToolTip(m_comm.describePort(m_CommNum));
    m_comm.setSettings(settingsText());
    if (m_comm.portOpen())
        return false;
    if (!m_comm.setPortOpen(true)) {
        // No message here (the start-up's choice fails silently): the tooltip says why.
        showOpenFailureTip(position);
    } else {
        // The adapter as the open left it (an FTDI chip's latency shortened).
        const QString tip = m_comm.describePort(m_CommNum);
        Combo1->setItemData(position, tip, Qt::ToolTipRole);
        Combo1->setToolTip(tip);
    }
    // A connection under way fails as quietly.
    m_openQuiet = m_comm.portConnecting();
    m_comm.setRThreshold(1); // OpenOnComm
    return true;
}

void PortPanel::showOpenFailureTip(int position)
{
    const QString tip = m_comm.describePort(m_CommNum) + QLatin1Char('\n') +
                        openFailureText(m_comm.openFailure(), m_CommNum);
    m_c.ports->setItemData(position, tip, Qt::ToolTipRole);
    m_c.ports->setToolTip(tip);
}

void PortPanel::connectionFailed()
{
    if (std::exchange(m_openQuiet, false)) {
        showOpenFailureTip(m_CommNum - 1);
        return;
    }
    m_c.lamp->show(LampColour::Red);
    portBusyMessage();
}

void PortPanel::rateChoice()
{
    bool ok = false;
    const qint32 rate = m_c.rates->itemText(m_c.rates->currentIndex()).toInt(&ok);
    if (ok)
        m_CommRate = rate;
    if (m_comm.portOpen()) {
        m_comm.setPortOpen(false);
        m_comm.setSettings(settingsText());
        m_openQuiet = false;
        if (!m_comm.setPortOpen(true)) {
            // The port is gone: say so now rather than at the next poll.
            m_c.lamp->show(LampColour::Red);
            portBusyMessage();
        }
    } else {
        m_comm.setSettings(settingsText());
    }
}

void PortPanel::openClick()
{
    bool ok = false;
    m_openQuiet = false;
    if (m_comm.portOpen()) {
        m_c.lamp->show(LampColour::Green);
        m_comm.setPortOpen(false);
        ok = m_comm.setPortOpen(true);
    } else if (m_comm.setSettings(settingsText())) {
        m_c.lamp->show(LampColour::Green);
        ok = m_comm.setPortOpen(true);
    }
    if (!ok) {
        m_c.lamp->show(LampColour::Red);
        portBusyMessage();
    }
}

void PortPanel::closeClick()
{
    m_c.lamp->show(LampColour::Red);
    if (m_comm.portOpen())
        m_comm.setPortOpen(false);
}

} // namespace qm560
