#include "ui/frmmain.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>

#include <functional>
#include <limits>
#include <utility>

#include "protocol/frame.h"
#include "protocol/numeric.h"
#include "protocol/registermap.h"
#include "protocol/reply.h"
#include "protocol/requests.h"
#include "serial/openfailuretext.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/look.h"
#include "ui/productpage.h"
#include "ui/textbox.h"
#include "ui/utf8.h"

namespace qm560 {

namespace {

QByteArray toBytes(std::span<const std::uint8_t> bytes)
{
    return {reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size())};
}

// A text box's text as the protocol code reads it.
std::string textOf(const QLineEdit *box) { return box->text().toStdString(); }

// Sets a box's text only when it changes: a repeated text costs a relayout and a repaint.
void setText(QLineEdit *box, const QString &text)
{
    if (box->text() != text)
        box->setText(text);
}

// A counter caption's value; the captions only ever hold whole numbers.
double captionValue(const QLabel *label)
{
    return numericValue(label->text().toStdString()).value_or(0.0);
}

} // namespace

// Long enough for a reply on a fast link, short beside a reply at 9600 baud (32 ms).
constexpr std::chrono::milliseconds kFrameHold(10);

frmMain::frmMain(PortMap ports, Dialogs &dialogs, QWidget *parent)
    : QWidget(parent), m_dialogs(dialogs), m_MSComm1(std::move(ports), this),
      m_turn(m_MSComm1.line(), this), m_portPanel(*this, m_MSComm1, dialogs), m_Timer2(this),
      m_frameHold(this, kFrameHold), m_journal(m_MSComm1), m_messages(*this, dialogs)
{
    start();
}

frmMain::frmMain(Line &line, PortMap ports, Dialogs &dialogs, QWidget *parent)
    : QWidget(parent), m_dialogs(dialogs), m_MSComm1(line, std::move(ports), this),
      m_turn(m_MSComm1.line(), this), m_portPanel(*this, m_MSComm1, dialogs), m_Timer2(this),
      m_frameHold(this, kFrameHold), m_journal(m_MSComm1), m_messages(*this, dialogs)
{
    start();
}

void frmMain::start()
{
    m_MSComm1.setObjectName(QStringLiteral("MSComm1"));
    m_Timer2.setObjectName(QStringLiteral("Timer2"));
    // Its own light look whatever the desktop's.
    look::useMainWindowLook(this);
    buildLayout();
    look::shareLookWithPopups(this);
    m_portPanel.setControls({Combo1, Combo2, cmdCom, Command1, Picture2});
    orderTabs();
    connectHandlers();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                        screen->availableGeometry()));
    Form_Load();
}

frmMain::~frmMain() = default;

void frmMain::connectHandlers()
{
    // A pick from the opened list runs the handler, the current entry's too; choices made
    // by code call the handler themselves.
    connect(Combo1, &PickList::picked, this, &frmMain::Combo1_Click);
    connect(Combo2, &PickList::picked, this, &frmMain::Combo2_Click);
    connect(cmdCom, &QPushButton::clicked, this, &frmMain::cmdCom_Click);
    connect(Command1, &QPushButton::clicked, this, &frmMain::Command1_Click);
    connect(comDoOnce, &QPushButton::clicked, this, &frmMain::comDoOnce_Click);
    connect(cmdOneM, &QPushButton::clicked, this, &frmMain::cmdOneM_Click);
    connect(cmdStopOnce, &QPushButton::clicked, this, &frmMain::cmdStopOnce_Click);
    for (int i = 0; i < static_cast<int>(cmdSet.size()); ++i)
        connect(cmdSet[i], &QPushButton::clicked, this, [this, i] { cmdSet_Click(i); });
    connect(cmdReadAdd, &QPushButton::clicked, this, &frmMain::cmdReadAdd_Click);
    connect(cmdChangeID, &QPushButton::clicked, this, &frmMain::cmdChangeID_Click);
    connect(&m_Timer2, &PollTimer::Timer, this, &frmMain::Timer2_Timer);
    connect(&m_MSComm1, &MSComm::OnComm, this, &frmMain::MSComm1_OnComm);
    m_typed.setBoxes({txtValue.begin(), txtValue.end()});
    // The lost device back and the port open again: cyclic polling goes on.
    connect(&m_MSComm1, &MSComm::portBack, this, [this] { m_PollEnabled = true; });
}

// ---- Start-up ----

void frmMain::Form_Load()
{
    txtStationID->setText(QStringLiteral("1"));
    Combo2->clear();
    for (const int rate : kBaudRates)
        Combo2->addItem(QString::number(rate));
    m_portPanel.setCommNum(1);
    txtDataLength->setText(QStringLiteral("13"));
    m_portPanel.setCommRate(9600);
    // The searches look at positions 0 to 23 only and stop at the first match.
    for (int p = 0; p <= 23 && p < Combo2->count(); ++p) {
        if (Combo2->itemText(p) == QLatin1String("9600")) {
            Combo2->setCurrentIndex(p);
            Combo2_Click();
            break;
        }
    }
    m_MSComm1.setCommPort(1);
    m_MSComm1.setInBufferCount(0);
    m_MSComm1.setRThreshold(1);
    m_MSComm1.setSettings(m_portPanel.settingsText());
    const QString wanted = QStringLiteral("COM%1").arg(m_portPanel.commNum());
    for (int p = 0; p <= 23 && p < Combo1->count(); ++p) {
        if (Combo1->itemText(p) == wanted) {
            Combo1->setCurrentIndex(p);
            Combo1_Click();
            break;
        }
    }
    lblCounter->setText(QStringLiteral("1"));
    lblErrCounter->setText(QStringLiteral("1"));
    m_RecvCount = 1;
    m_PollEnabled = true;
}

void frmMain::lblurl_Click() { OpenProductPage(m_dialogs); }

// ---- The line lent ----

void frmMain::setLineLent(bool lent)
{
    if (lent == m_lineLent)
        return;
    m_lineLent = lent;
    if (!lent) {
        m_senders.unlock();
        return;
    }
    std::vector<QWidget *> senders{comDoOnce, cmdReadAdd, cmdChangeID, Combo1, Combo2, cmdCom, Command1};
    senders.insert(senders.end(), cmdSet.begin(), cmdSet.end());
    m_senders.lock(senders);
}

void frmMain::useStation(int station)
{
    txtStationID->setText(QString::number(station));
}

// ---- Port choice and connection ----

void frmMain::Combo1_Click()
{
    if (!m_lineLent && m_portPanel.portChoice())
        m_PollEnabled = true;
}

void frmMain::Combo2_Click()
{
    if (!m_lineLent)
        m_portPanel.rateChoice();
}

void frmMain::cmdCom_Click()
{
    if (!m_lineLent)
        m_portPanel.openClick();
}

void frmMain::Command1_Click()
{
    if (!m_lineLent)
        m_portPanel.closeClick();
}

// ---- Polling ----

void frmMain::comDoOnce_Click() { poll(PollSource::Operator); }

void frmMain::poll(PollSource source)
{
    if (m_lineLent)
        return;
    // A tick while the line is busy comes whole once it is clear (behind another, not at all).
    if (source == PollSource::Timer &&
        !m_turn.now(RequestTurn::Source::Timer, [this] { poll(PollSource::Timer); }))
        return;
    m_SendText.clear();
    const std::string station = textOf(txtStationID);
    const std::string function = textOf(txtFunID);
    const std::string start = textOf(txtStartID);
    const std::string length = textOf(txtDataLength);
    const PollInput input{station, function, start, length};
    const PollOrMessage request = buildPoll(input);
    if (!request.ok()) {
        // Cyclic polling stops, or the message would come back at every tick.
        if (source == PollSource::Timer) {
            m_Timer2.setEnabled(false);
            showCyclic();
        }
        m_messages.pollMessage(refusalMessage(request.refusal));
        return;
    }
    if (m_MSComm1.portOpen())
        m_frameHold.hold(); // from here the reply can come in the same frame, the box cleared or not
    txtState->clear();
    lblCounter->setText(QString::number(static_cast<qint64>(captionValue(lblCounter)) + 1));
    const double received = integerPart(captionValue(lblErrCounter));
    const double polled = integerPart(captionValue(lblCounter));
    // More events than polls holds a tick's request back; the operator's click always polls.
    if (source == PollSource::Timer && received > polled) {
        emit pollHeldBack(static_cast<qint32>(received), static_cast<qint32>(polled));
        return;
    }
    if (!m_MSComm1.portOpen()) {
        m_messages.pollMessage(msg::kPortClosed);
        // A lost device may have come back while the message was open: polling goes on.
        if (!m_MSComm1.portOpen()) {
            Picture2->show(LampColour::Red);
            m_PollEnabled = false;
        }
        return;
    }
    // The operator's click is counted now; its frame goes out in its turn.
    inTurn([this, bytes = request.bytes] { sendPoll(bytes); });
}

void frmMain::inTurn(const std::function<void()> &send)
{
    if (m_turn.now(RequestTurn::Source::Operator, send))
        send();
}

void frmMain::sendPoll(const PollBytes &bytes)
{
    // A click that waited its turn: the line may have been lent or lost meanwhile.
    if (m_lineLent)
        return;
    if (!m_MSComm1.portOpen()) {
        Picture2->show(LampColour::Red);
        return;
    }
    Picture2->show(LampColour::Yellow);
    prepareRequest();
    m_ReplyLength = static_cast<std::int16_t>(pollReplyLength(bytes[5]));
    m_pollFunction = bytes[1];
    m_MSComm1.setRThreshold(m_ReplyLength);
    m_RequestKind = RequestKind::Poll;
    m_MSComm1.output(toBytes(bytes));
    m_SendText = QString::fromLatin1(requestHexText(bytes));
    txtCommand->setText(m_SendText);
}

void frmMain::cmdOneM_Click()
{
    lblCounter->setText(QStringLiteral("1"));
    setReceiveCount(1);
    const int interval = pollInterval(textOf(txtTimerSet));
    if (interval == 0) {
        showCyclic(); // a refused period leaves cyclic polling as it was
        m_messages.pollMessage(refusalMessage(Refusal::TimerFormat));
        return;
    }
    m_PollEnabled = true;
    m_Timer2.setInterval(interval);
    m_Timer2.setEnabled(true);
    showCyclic();
}

void frmMain::Timer2_Timer()
{
    if (m_messages.pollMessageOpen()) // ticks that fall due while it shows are dropped
        return;
    if (!isNumericText(textOf(txtDataLength)))
        txtDataLength->setText(QStringLiteral("1"));
    if (captionValue(lblCounter) > 65535) {
        lblCounter->setText(QStringLiteral("0"));
        // The receive count starts again with the poll count, or the guard would hold
        // back every request from here on.
        setReceiveCount(0);
    }
    if (m_PollEnabled)
        poll(PollSource::Timer);
}

void frmMain::cmdStopOnce_Click()
{
    m_Timer2.setEnabled(false);
    showCyclic();
}

void frmMain::showCyclic()
{
    cmdOneM->setChecked(m_Timer2.ticking());
}

void frmMain::setReceiveCount(qint32 count)
{
    m_RecvCount = count;
    lblErrCounter->setText(QString::number(m_RecvCount));
}

// ---- Parameter writes and the station address ----

void frmMain::prepareRequest()
{
    m_replyTaken = false;
    m_MSComm1.setInBufferCount(0);
    m_MSComm1.setRThreshold(0);
}

bool frmMain::sendRequest(RequestKind kind, const std::array<std::uint8_t, 8> &frame)
{
    if (m_lineLent)
        return false; // lent while the click waited its turn
    m_RequestKind = kind;
    txtState->clear();
    prepareRequest();
    if (kind == RequestKind::AddressChange)
        m_ReplyLength = kWindowShortThreshold;
    m_SendText = QString::fromLatin1(requestHexText(frame));
    m_MSComm1.setRThreshold(kWindowShortThreshold);
    txtCommand->setText(m_SendText);
    if (m_MSComm1.portOpen()) {
        m_frameHold.hold();
        Picture2->show(LampColour::Green);
        m_MSComm1.output(toBytes(frame));
        return true;
    }
    Picture2->show(LampColour::Red);
    return false;
}

void frmMain::cmdSet_Click(int index)
{
    if (m_lineLent || index < 0 || index >= static_cast<int>(cmdSet.size()))
        return;
    const FrameOrMessage request = buildParameterWrite(
        index, textOf(txtValue[index + kFirstParameter]), textOf(txtStationID));
    if (!request.ok()) {
        m_messages.message(refusalMessage(request.refusal));
        return;
    }
    // The typed text is written: from now on the replies show what the controller keeps.
    const int k = index + kFirstParameter;
    const QString before = m_typed.replyValue(k);
    m_typed.written(k);
    const JournalEntry entry =
        m_journal.parameterWrite(request.frame[0], k, txtValue[k]->text(), before);
    inTurn([this, frame = request.frame, entry] {
        if (sendRequest(RequestKind::AddressOrWrite, frame))
            m_journal.sent(entry, frame);
    });
}

void frmMain::cmdReadAdd_Click()
{
    if (m_lineLent)
        return;
    inTurn([this] { sendRequest(RequestKind::AddressOrWrite, addressReadFrame()); });
}

void frmMain::cmdChangeID_Click()
{
    if (m_lineLent)
        return;
    const FrameOrMessage request = buildAddressChange(textOf(txtSetID[0]), textOf(txtSetID[1]));
    if (!request.ok()) {
        m_messages.message(refusalMessage(request.refusal));
        return;
    }
    const JournalEntry entry = m_journal.addressChange(request.frame[0], txtSetID[1]->text());
    inTurn([this, frame = request.frame, entry] {
        if (sendRequest(RequestKind::AddressChange, frame))
            m_journal.sent(entry, frame);
    });
}

// ---- Everything that arrives on the line ----

void frmMain::MSComm1_OnComm(int event)
{
    // Not an event of the line: the connection of a network port did not come about.
    if (event == comEventOpenFailed) {
        m_portPanel.connectionFailed();
        return;
    }
    // The request and what came in are shown in one frame, once this handler has set them.
    const auto endHold = qScopeGuard([this] { m_frameHold.release(); });
    if (m_RecvCount < std::numeric_limits<qint32>::max())
        ++m_RecvCount;
    lblErrCounter->setText(QString::number(m_RecvCount));
    if (event != comEvReceive)
        return;
    Picture2->replyCame();
    const QByteArray received = m_MSComm1.input();
    m_journal.received(received);
    m_MSComm1.setInBufferCount(0);
    const std::span<const std::uint8_t> bytes{
        reinterpret_cast<const std::uint8_t *>(received.constData()),
        static_cast<std::size_t>(received.size())};
    // A poll's reply fills the boxes only when it is whole and sound; an address reply only
    // at the first event after its request (what comes later is line noise).
    const bool poll = m_RequestKind == RequestKind::Poll;
    const bool sound = poll ? isWholePollReply(bytes, m_pollFunction, m_ReplyLength)
                            : !std::exchange(m_replyTaken, true);
    const ReplyUpdate update = sound ? decodeReply(bytes, m_RequestKind, textOf(txtStartID))
                                     : ReplyUpdate{receivedHexText(bytes), {}, {}};
    txtState->setText(QString::fromLatin1(update.receivedText));
    for (int k = 0; k < kRegisterCount; ++k) {
        if (!update.values[k])
            continue;
        m_typed.showReply(k, QString::fromLatin1(*update.values[k]));
    }
    if (update.address) {
        const QString address = QString::fromLatin1(*update.address);
        setText(txtSetID[0], address);
        setText(txtStationID, address);
    }
    if (sound || !poll) // a poll's bad reply leaves the lamp as the request set it
        Picture2->show(LampColour::Green);
}

} // namespace qm560
