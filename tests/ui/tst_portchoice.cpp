// Port choice, baud-rate choice, the open and close buttons, on pseudo-terminals.
#include <QAbstractItemView>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "fakesysfs.h"
#include "messages.h"
#include "ptypair.h"
#include "recordingdialogs.h"
#include "window.h"

using namespace qm560;

class TestPortChoice : public QObject {
    Q_OBJECT

    RecordingDialogs dialogs;

    // The busy message, with the reason in its second line.
    void expectBusyMessage(const QString &why)
    {
        expectOpenFailure(expected::kPortBusy + QLatin1Char('\n') + why);
    }
    // An open that failed for a reason known and other than a line in use: the reason alone.
    void expectOpenFailure(const QString &text)
    {
        QCOMPARE(dialogs.messages.size(), 1);
        QCOMPARE(dialogs.messages[0].text, text);
        QCOMPARE(dialogs.messages[0].caption, expected::kPortBusyCaption);
        QVERIFY(dialogs.messages[0].warningIcon);
    }

private slots:
    void init() { dialogs.clear(); }

    void choosingAPortClosesTheOldOneAndOpensTheNew()
    {
        Pty com1, com3;
        frmMain w(PortMap::fixed({{1, com1.path()}, {3, com3.path()}}), dialogs);
        QVERIFY(w.MSComm1().portOpen());
        control<QPushButton>(&w, "cmdCom")->click(); // lamp green
        QCOMPARE(w.lamp(), LampColour::Green);
        pick(&w, "Combo1", 2);
        QCOMPARE(w.CommNum(), 3);
        QCOMPARE(w.MSComm1().commPort(), 3);
        QVERIFY(w.MSComm1().portOpen());
        QCOMPARE(w.MSComm1().deviceName(), com3.path());
        QCOMPARE(w.lamp(), LampColour::Green); // the choice leaves the lamp alone
        // COM1 is free again: another program can take it.
        MSComm other(PortMap::fixed({{1, com1.path()}}));
        QVERIFY(other.setPortOpen(true));
        QVERIFY(dialogs.messages.isEmpty());
    }

    void choosingAMissingPortIsSilent()
    {
        Pty com1;
        frmMain w(PortMap::fixed({{1, com1.path()}}), dialogs);
        pick(&w, "Combo1", 6);
        QCOMPARE(w.CommNum(), 7);
        QVERIFY(!w.MSComm1().portOpen());
        QCOMPARE(w.MSComm1().rThreshold(), 1);
        QVERIFY(w.PollEnabled());
        QVERIFY(dialogs.messages.isEmpty());
        QCOMPARE(w.lamp(), LampColour::Red);
        // Its entry says it has no device.
        auto *ports = control<QComboBox>(&w, "Combo1");
        QVERIFY(ports->itemData(6, Qt::ToolTipRole).toString().contains(QStringLiteral("COM7")));
        QVERIFY(ports->itemData(0, Qt::ToolTipRole).toString().contains(com1.path()));
    }

    void choosingWithNoEntryAsksForAPort()
    {
        frmMain w(PortMap::fixed({}), dialogs);
        control<QComboBox>(&w, "Combo1")->setCurrentIndex(-1);
        w.Combo1_Click();
        QCOMPARE(dialogs.texts(), QStringList{expected::kSelectPort});
        QCOMPARE(dialogs.messages[0].caption, w.windowTitle());
        QVERIFY(!dialogs.messages[0].warningIcon);
    }

    void typedTextNeverBecomesAnEntry()
    {
        frmMain w(PortMap::fixed({}), dialogs);
        auto *ports = control<QComboBox>(&w, "Combo1");
        ports->lineEdit()->selectAll();
        QTest::keyClicks(ports->lineEdit(), QStringLiteral("COM99"));
        QTest::keyClick(ports->lineEdit(), Qt::Key_Return);
        QCOMPARE(ports->count(), 25);
        QCOMPARE(control<QComboBox>(&w, "Combo2")->count(), 5);
    }

    // Only a pick from the opened list changes the port or the rate: typed text left with Tab
    // or Enter runs no handler, and the field shows the current entry again.
    void typedTextRunsNoHandler_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::newRow("COM2 then Tab") << "Combo1" << "COM2" << int(Qt::Key_Tab);
        QTest::newRow("COM2 then Enter") << "Combo1" << "COM2" << int(Qt::Key_Return);
        QTest::newRow("19200 then Enter") << "Combo2" << "19200" << int(Qt::Key_Return);
        QTest::newRow("19200 then Tab") << "Combo2" << "19200" << int(Qt::Key_Tab);
    }
    void typedTextRunsNoHandler()
    {
        QFETCH(QString, list);
        QFETCH(QString, typed);
        QFETCH(int, key);
        Pty com1, com2;
        frmMain w(PortMap::fixed({{1, com1.path()}, {2, com2.path()}}), dialogs);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto *combo = control<QComboBox>(&w, list);
        const QString shown = combo->currentText();
        combo->setFocus();
        QVERIFY(combo->hasFocus());
        combo->lineEdit()->selectAll();
        QTest::keyClicks(combo, typed); // to the focused list, which hands them to its field
        QCOMPARE(combo->lineEdit()->text(), typed);
        QTest::keyClick(combo, Qt::Key(key));
        QCOMPARE(w.CommNum(), 1);
        QCOMPARE(w.CommRate(), 9600);
        QCOMPARE(w.MSComm1().deviceName(), com1.path());
        QCOMPARE(combo->currentText(), shown);
        if (key == Qt::Key_Tab)
            QCOMPARE(combo->lineEdit()->text(), shown);

        pick(&w, list, list == QLatin1String("Combo1") ? 1 : 3); // a pick does change it
        QCOMPARE(list == QLatin1String("Combo1") ? w.CommNum() : int(w.CommRate()),
                 list == QLatin1String("Combo1") ? 2 : 19200);
        QVERIFY(dialogs.messages.isEmpty());
    }

    // The opened list names each port's device, wide enough for COM10 to COM25 whole; the
    // closed list still shows "COMn".
    void theOpenedListNamesTheDevices()
    {
        Pty com1, com25;
        frmMain w(PortMap::fixed({{1, com1.path()}, {25, com25.path()}}), dialogs);
        auto *ports = control<QComboBox>(&w, "Combo1");
        QCOMPARE(ports->currentText(), QStringLiteral("COM1"));
        QCOMPARE(ports->itemText(24), QStringLiteral("COM25"));
        const QString entry = QStringLiteral("COM25  ") + com25.path().mid(5);
        ports->showPopup();
        QAbstractItemView *list = ports->view();
        QCOMPARE(list->model()->index(24, 0).data(Qt::UserRole + 1).toString(), entry);
        QVERIFY(list->width() >= QFontMetrics(list->font()).horizontalAdvance(entry));
        QCOMPARE(list->model()->index(1, 0).data(Qt::UserRole + 1).toString(), QStringLiteral("COM2"));
        ports->hidePopup();
    }

    // The list's tooltip names the adapter's USB latency as the open left it; a pty, which
    // has no low-latency setting, opens all the same and without a message.
    void theTooltipShowsTheUsbLatency()
    {
        Pty com1;
        FakeSysfs sysfs;
        sysfs.addTty(QString(com1.path()).mid(5).replace(QLatin1Char('/'), QLatin1Char('!')),
                     QStringLiteral("ftdi_sio"), "16\n");
        frmMain w(PortMap::fixed({{1, com1.path()}}), dialogs);
        QVERIFY(w.MSComm1().portOpen());
        QCOMPARE(control(&w, "Combo1")->toolTip(),
                 QStringLiteral("COM1: ") + com1.path() + QString::fromUtf8("\nUSB 延迟 16 ms"));
        QVERIFY(dialogs.messages.isEmpty());
    }

    void openButtonOnAHeldPortShowsTheBusyMessage()
    {
        Pty com1;
        MSComm holder(PortMap::fixed({{1, com1.path()}}));
        QVERIFY(holder.setPortOpen(true));
        frmMain w(PortMap::fixed({{1, com1.path()}}), dialogs);
        QVERIFY(!w.MSComm1().portOpen()); // start-up passed over it silently
        QVERIFY(dialogs.messages.isEmpty());
        const QString why = com1.path() + QString::fromUtf8("：另一个程序正在使用这个串口");
        QVERIFY(control(&w, "Combo1")->toolTip().endsWith(why)); // but the list says why
        click(&w, "cmdCom");
        expectBusyMessage(why);
        QCOMPARE(w.lamp(), LampColour::Red);
        QVERIFY(!w.MSComm1().portOpen());
    }

    void openButtonOnAMissingPortSaysSo()
    {
        frmMain w(PortMap::fixed({}), dialogs);
        click(&w, "cmdCom");
        expectOpenFailure(QString::fromUtf8("COM1 没有对应的串口设备"));
        QCOMPARE(w.lamp(), LampColour::Red);
    }

    void openButtonReopensAnOpenPort()
    {
        Pty com1;
        frmMain w(PortMap::fixed({{1, com1.path()}}), dialogs);
        w.MSComm1().setRThreshold(5);
        click(&w, "cmdCom");
        QVERIFY(w.MSComm1().portOpen());
        QCOMPARE(w.lamp(), LampColour::Green);
        QCOMPARE(w.MSComm1().rThreshold(), 5); // the button leaves the threshold alone
        QVERIFY(dialogs.messages.isEmpty());
        QVERIFY(w.MSComm1().output(hexBytes("AA")));
        QCOMPARE(com1.read(1), hexBytes("AA"));
    }

    void closeAndOpenAgain()
    {
        Pty com1;
        frmMain w(PortMap::fixed({{1, com1.path()}}), dialogs);
        click(&w, "cmdCom");
        click(&w, "Command1");
        QVERIFY(!w.MSComm1().portOpen());
        QCOMPARE(w.lamp(), LampColour::Red);
        click(&w, "Command1"); // on a closed port: only the red lamp
        QCOMPARE(w.lamp(), LampColour::Red);
        QVERIFY(w.PollEnabled());
        click(&w, "cmdCom");
        QVERIFY(w.MSComm1().portOpen());
        QCOMPARE(w.lamp(), LampColour::Green);
        QVERIFY(dialogs.messages.isEmpty());
    }

    void baudRateOnAClosedPortTakesEffectAtTheNextOpen()
    {
        Pty com1;
        frmMain w(PortMap::fixed({{1, com1.path()}}), dialogs);
        click(&w, "Command1");
        pick(&w, "Combo2", 3);
        QCOMPARE(w.CommRate(), 19200);
        QCOMPARE(w.MSComm1().settings(), QStringLiteral("19200,N,8,1"));
        QVERIFY(!w.MSComm1().portOpen());
        click(&w, "cmdCom");
        QCOMPARE(com1.slaveSpeed(), speed_t(B19200));
    }

    void baudRateOnAnOpenPortReopensIt()
    {
        Pty com1;
        frmMain w(PortMap::fixed({{1, com1.path()}}), dialogs);
        const int threshold = w.MSComm1().rThreshold();
        pick(&w, "Combo2", 0);
        QCOMPARE(w.CommRate(), 2400);
        QVERIFY(w.MSComm1().portOpen());
        QCOMPARE(com1.slaveSpeed(), speed_t(B2400));
        QCOMPARE(w.MSComm1().rThreshold(), threshold);
        QCOMPARE(w.lamp(), LampColour::Red);
        QVERIFY(dialogs.messages.isEmpty());
    }

    // The device vanishes while open; the reopen of a baud-rate change fails and says so.
    void baudRateReopenThatFailsIsReported()
    {
        Pty com1;
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("ttyLink"));
        QVERIFY(QFile::link(com1.path(), link));
        frmMain w(PortMap::fixed({{1, link}}), dialogs);
        QVERIFY(w.MSComm1().portOpen());
        QVERIFY(QFile::remove(link));
        pick(&w, "Combo2", 4);
        QCOMPARE(w.CommRate(), 38400);
        QVERIFY(!w.MSComm1().portOpen());
        QCOMPARE(w.lamp(), LampColour::Red);
        expectOpenFailure(link + QString::fromUtf8("：没有这个设备"));
    }
};

QTEST_MAIN(TestPortChoice)
#include "tst_portchoice.moc"
