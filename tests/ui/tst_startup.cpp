// The window as it stands after start-up, its layout, and the link label.
#include <QGroupBox>
#include <QTest>

#include "ptypair.h"
#include "recordingdialogs.h"
#include "window.h"

using namespace qm560;

// Each test function builds its own frmMain from a PortMap that ties COM numbers to paths. The
// dialogs member records the window's messages and opened URLs instead of showing them, so later
// checks can read them.
class TestStartup : public QObject {
    Q_OBJECT

    RecordingDialogs dialogs;

private slots:
    // dialogs is a member that outlives each test function, so init empties it. Without this, a
    // test that expects no message would see the messages of the tests before it.
    void init() { dialogs.clear(); }

    // With COM1 free the port opens at start-up, yet the lamp still shows red.
    void defaultsAfterLoad()
    {
        // The Pty supplies a real pseudo-terminal path. Mapping COM1 to it lets the window open
        // its default port during construction.
        Pty pty;
        // Start-up runs inside the constructor, so every check below sees the window as loading
        // left it.
        frmMain w(PortMap::fixed({{1, pty.path()}}), dialogs);
        QCOMPARE(textOf(&w, "txtStationID"), QStringLiteral("1"));
        QCOMPARE(textOf(&w, "txtFunID"), QStringLiteral("3"));
        QCOMPARE(textOf(&w, "txtStartID"), QStringLiteral("0"));
        QCOMPARE(textOf(&w, "txtDataLength"), QStringLiteral("13"));
        QCOMPARE(textOf(&w, "txtTimerSet"), QStringLiteral("1000"));
        QCOMPARE(textOf(&w, "txtSetID(0)"), QStringLiteral("1"));
        QCOMPARE(textOf(&w, "txtSetID(1)"), QStringLiteral("1"));
        // There are thirteen value boxes, txtValue(0) to txtValue(12). This matches the data
        // length of 13 shown in txtDataLength.
        for (int k = 0; k < 13; ++k)
            QCOMPARE(textOf(&w, QStringLiteral("txtValue(%1)").arg(k)), QStringLiteral("0"));
        QCOMPARE(textOf(&w, "txtCommand"), QString());
        QCOMPARE(textOf(&w, "txtState"), QString());

        // Combo1 lists COM1 to COM25: 25 entries, so the last index is 24.
        auto *ports = control<QComboBox>(&w, "Combo1");
        QCOMPARE(ports->count(), 25);
        QCOMPARE(ports->itemText(24), QStringLiteral("COM25"));
        QCOMPARE(ports->currentText(), QStringLiteral("COM1"));
        // Combo2 holds five rates. 9600 is chosen at index 2, so two rates come before it.
        auto *rates = control<QComboBox>(&w, "Combo2");
        QCOMPARE(rates->count(), 5);
        QCOMPARE(rates->currentText(), QStringLiteral("9600"));
        QCOMPARE(rates->currentIndex(), 2);
        QCOMPARE(control<QComboBox>(&w, "Combo3")->currentText(), QString::fromUtf8("无校验"));
        QCOMPARE(control<QComboBox>(&w, "Combo4")->currentText(), QStringLiteral("8"));
        QCOMPARE(control<QComboBox>(&w, "Combo5")->currentText(), QStringLiteral("1"));

        // Both counters and RecvCount start at 1, not 0, before anything has been received.
        QCOMPARE(textOf(&w, "lblCounter"), QStringLiteral("1"));
        QCOMPARE(textOf(&w, "lblErrCounter"), QStringLiteral("1"));
        QCOMPARE(w.RecvCount(), 1);
        QVERIFY(w.PollEnabled());
        QCOMPARE(w.CommNum(), 1);
        QCOMPARE(w.CommRate(), 9600);
        // requestKind is 0 before any request. The write tests expect 6 after a parameter write or
        // an address read, and 5 after an address change.
        QCOMPARE(int(w.requestKind()), 0);
        QCOMPARE(w.ReplyLength(), 0);
        QCOMPARE(w.SendText(), QString());
        QCOMPARE(w.lamp(), LampColour::Red);

        QVERIFY(w.MSComm1().portOpen());
        QCOMPARE(w.MSComm1().commPort(), 1);
        // The settings string follows the combo selections in order: rate from Combo2, parity from
        // Combo3, data bits from Combo4, stop bits from Combo5.
        QCOMPARE(w.MSComm1().settings(), QStringLiteral("9600,N,8,1"));
        QCOMPARE(w.MSComm1().rThreshold(), 1);
        // PollTimer ticks only when it is enabled and its interval is positive. An interval of 0
        // keeps it idle even though it is enabled.
        QVERIFY(!w.Timer2().ticking()); // enabled, but no interval yet
        QVERIFY(w.Timer2().enabled());
        QCOMPARE(w.Timer2().interval(), 0);
        QVERIFY(dialogs.messages.isEmpty());
    }

    // With the receive threshold at 1, any byte that arrives after start-up is an event.
    void anyByteAfterStartUpIsAReceiveEvent()
    {
        Pty pty;
        frmMain w(PortMap::fixed({{1, pty.path()}}), dialogs);
        // 7F is one byte that makes up no reply. With the threshold at 1 it still raises a receive
        // event.
        pty.write(hexBytes("7F"));
        // QTRY is needed because the byte reaches the window only through the event loop. The
        // counter moves from its start value 1 to 2.
        QTRY_COMPARE(textOf(&w, "lblErrCounter"), QStringLiteral("2"));
        // Received data is shown as a space followed by two upper-case hex digits for each byte,
        // so 0x7F shows as " 7F".
        QCOMPARE(textOf(&w, "txtState"), QStringLiteral(" 7F"));
        QCOMPARE(w.lamp(), LampColour::Green);
    }

    void missingCom1StartsWithoutAMessage()
    {
        // An empty PortMap gives COM1 nowhere to open. Start-up must still finish without a
        // dialog, with polling enabled and the threshold set.
        frmMain w(PortMap::fixed({}), dialogs);
        QVERIFY(!w.MSComm1().portOpen());
        QVERIFY(w.PollEnabled());
        QCOMPARE(w.MSComm1().rThreshold(), 1);
        QCOMPARE(w.lamp(), LampColour::Red);
        QVERIFY(dialogs.messages.isEmpty());
    }

    void windowIsFixedAndCaptioned()
    {
        frmMain w(PortMap::fixed({}), dialogs);
        QCOMPARE(w.objectName(), QStringLiteral("frmMain"));
        QCOMPARE(w.windowTitle(), QString::fromUtf8("QM560智能温湿度控制器工具软件"));
        // 10005 / 15 = 667 and 8385 / 15 = 559, at 15 twips to a pixel.
        QCOMPARE(w.size(), QSize(667, 559)); // 10005 x 8385 twips
        // A minimum equal to the maximum is what makes the window unresizable.
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(!w.windowIcon().isNull());
    }

    // Places are in twips, 15 to a pixel, from the top left of the containing frame.
    void controlsStandAtTheirPlaces_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("twips");
        // The row's name serves both as the data tag and as the object name looked up by
        // control().
        auto row = [](const char *name, const char *caption, int l, int t, int w, int h) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(caption)
                                << QRect(l, t, w, h);
        };
        // The four frames are placed relative to the window. Every other row is relative to the
        // frame that holds it; for example txtStationID at 840 twips is 56 px into Frame10.
        row("Frame10", "MODBUS设置", 2520, 0, 7455, 735);
        row("Frame12", "设备地址修改操作", 2520, 840, 7455, 975);
        row("Frame5", "串口设置", 0, 120, 2415, 7815);
        row("Frame3", "数据及参数查询", 2520, 1920, 7455, 6015);
        row("Label8(0)", "设备地址", 120, 360, 855, 255);
        row("txtStationID", "1", 840, 360, 495, 270);
        row("Label8(3)", "功 能 码", 1560, 360, 855, 255);
        row("Label8(1)", "超始地址", 2880, 360, 855, 255);
        row("Label8(2)", "数据长度", 4320, 360, 735, 255);
        row("txtDataLength", "13", 5040, 360, 495, 270);
        // The caption's inner and trailing spaces are part of the compared text.
        row("Label2(7)", "将地址      修改为  ", 240, 390, 1815, 255);
        row("txtSetID(1)", "1", 2160, 360, 435, 270);
        row("cmdReadAdd", "读地址", 3360, 360, 1215, 375);
        row("cmdChangeID", "执行", 5160, 360, 1215, 375);
        row("Label3", "串口号", 360, 240, 1092, 252);
        row("Combo2", "9600", 1080, 600, 855, 300);
        row("Label5(3)", "停止位", 360, 1680, 612, 252);
        // An empty caption skips the text check, so only the geometry of the lamp's box is
        // compared.
        row("Picture2", "", 600, 2160, 900, 255);
        row("cmdCom", "打开串口", 120, 2520, 975, 375);
        row("Command1", "关闭串口", 1320, 2520, 975, 375);
        row("Label7", "串口发送数据", 120, 3000, 1335, 255);
        row("txtCommand", "", 120, 3240, 2175, 435);
        row("Label1(0)", "串口接收数据", 120, 3720, 1335, 255);
        row("txtState", "", 120, 3960, 2175, 1095);
        row("Label1(1)", "成功接收/循环 计数", 120, 5160, 1935, 255);
        row("lblErrCounter", "1", 120, 5400, 975, 255);
        row("lblCounter", "1", 1320, 5400, 975, 255);
        row("lblDanWei(2)", "温度值", 240, 240, 1395, 300);
        row("lblDanWei(16)", "℃", 2280, 240, 615, 255);
        row("lblDanWei(15)", "0-未吸合 1-继电器1吸合 2-继电器2吸合 3-继电器都吸合", 2280, 960,
            4695, 255);
        row("lblDanWei(13)", "湿度回差", 240, 3480, 1395, 180);
        row("lblDanWei(14)", "波特率", 240, 4560, 1395, 180);
        row("txtValue(0)", "0", 1200, 240, 1000, 270);
        row("txtValue(12)", "0", 1200, 4560, 1000, 270);
        row("cmdSet(0)", "设置", 2280, 1320, 855, 275);
        row("cmdSet(9)", "设置", 2280, 4560, 855, 275);
        row("Label2(4)", "值范围为：0.10到100.00", 3240, 1320, 2175, 255);
        row("Label2(5)", "1-加热加湿 2-降温除湿", 3240, 4200, 3015, 255);
        row("Label2(3)", "值:2400,4800,9600,19200,38400", 3240, 4560, 3495, 255);
        row("comDoOnce", "单次", 2760, 5400, 975, 375);
        row("cmdOneM", "循环", 3900, 5400, 975, 375);
        row("cmdStopOnce", "停止", 5040, 5400, 855, 375);
        row("Label8(4)", "定时时长(ms)", 120, 5520, 1215, 255);
        row("txtTimerSet", "1000", 1440, 5520, 615, 270);
        row("Label1(4)", "产品手册及资料下载地址", 600, 8040, 2295, 255);
        // The two images share their place and differ only in width, 225 against 240 twips.
        row("imgNotConnected", "", 360, 0, 225, 240);
        row("imgConnected", "", 360, 0, 240, 240);
    }
    void controlsStandAtTheirPlaces()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QRect, twips);
        frmMain w(PortMap::fixed({}), dialogs);
        QWidget *c = control(&w, name);
        // Each twip value is rounded on its own. 1092 / 15 = 72.8 becomes 73 px, and 275 / 15 =
        // 18.33 becomes 18 px.
        const auto px = [](int t) { return qRound(t / 15.0); };
        QCOMPARE(c->geometry(), QRect(px(twips.x()), px(twips.y()), px(twips.width()),
                                      px(twips.height())));
        // The caption is checked by widget type: a group box's title, then a button's text, and
        // otherwise textOf, but only when a caption is given.
        if (auto *box = qobject_cast<QGroupBox *>(c))
            QCOMPARE(box->title(), caption);
        else if (auto *b = qobject_cast<QPushButton *>(c))
            QCOMPARE(b->text(), caption);
        else if (!caption.isEmpty())
            QCOMPARE(textOf(&w, name), caption);
    }

    void rowsAndButtonsAreAllThere()
    {
        frmMain w(PortMap::fixed({}), dialogs);
        for (int k = 0; k < 13; ++k)
            QVERIFY(w.findChild<QLineEdit *>(QStringLiteral("txtValue(%1)").arg(k)));
        // The ten set buttons stand 360 twips apart from 1320. For i = 9 that is 4560 twips, or
        // 304 px, agreeing with the cmdSet(9) row above.
        for (int i = 0; i < 10; ++i)
            QCOMPARE(control<QPushButton>(&w, QStringLiteral("cmdSet(%1)").arg(i))->geometry().y(),
                     qRound((1320 + 360 * i) / 15.0));
        // These widgets are checked only for existence, not for place.
        for (const char *name : {"Line1(0)", "Line2", "ImgYellow", "Combo3", "Combo4", "Combo5"})
            QVERIFY(w.findChild<QWidget *>(QString::fromLatin1(name)));
        // All three lamp images carry the same tooltip.
        for (const char *name : {"imgNotConnected", "ImgYellow", "imgConnected"})
            QCOMPARE(control(&w, QString::fromLatin1(name))->toolTip(),
                     QString::fromUtf8("数据采集通讯状态指示"));
    }

    // A label on light grey, the lamp's box and the frame around them paint one grey: no
    // caption shows a rectangle of its own.
    void labelsShareTheirFramesGrey_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"Label3", "lblErrCounter", "lblCounter", "Picture2", "Label8(0)",
                                 "Label2(4)", "Label2(3)", "Label8(4)"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void labelsShareTheirFramesGrey()
    {
        QFETCH(QString, name);
        frmMain w(PortMap::fixed({}), dialogs);
        // The whole window is grabbed once. Both points are then read from that one picture in
        // window coordinates.
        const QImage shot = w.grab().toImage();
        QWidget *c = control(&w, name);
        // The label's top left corner, above its text (its right end may lie under the box
        // beside it), and the frame just below it.
        const QPoint inside = c->mapTo(&w, QPoint(1, 1));
        // Local rows run from 0 to height - 1, so height + 2 lies three rows below the label,
        // inside the frame.
        const QPoint below = c->mapTo(&w, QPoint(1, c->height() + 2));
        // (224, 224, 224) is the light grey that the label, the lamp's box and the frame must all
        // paint.
        QCOMPARE(shot.pixelColor(inside), QColor(224, 224, 224));
        QCOMPARE(shot.pixelColor(below), QColor(224, 224, 224));
    }

    // The product link is as wide as its address, from its place, whatever the host.
    void linkIsAsWideAsItsAddress()
    {
        frmMain w(PortMap::fixed({}), dialogs);
        auto *link = control<QLabel>(&w, "lblurl");
        // 3120 twips / 15 = 208 px.
        QCOMPARE(link->x(), 208); // 3120 twips
        // The label must be at least as wide as its text's advance in its own font, so no host
        // font can clip the address.
        QVERIFY(link->width() >= QFontMetrics(link->font()).horizontalAdvance(link->text()));
        QVERIFY(link->geometry().right() < w.width());
    }

    void linkOpensTheProductPage()
    {
        frmMain w(PortMap::fixed({}), dialogs);
        auto *link = control<QLabel>(&w, "lblurl");
        QVERIFY(link->text().startsWith(QStringLiteral("http://")));
        QVERIFY(link->text().endsWith(
            QStringLiteral("/products/instrument/controller/2016/0705/QM560.html")));
        QVERIFY(link->font().underline());
        // The click goes to RecordingDialogs, which keeps the URL. Exactly one URL, equal to the
        // label's text, must be recorded.
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(dialogs.urls, QList<QUrl>{QUrl(link->text())});
        QVERIFY(dialogs.messages.isEmpty());
        // Opening the link leaves the port state alone; the lamp stays red.
        QCOMPARE(w.lamp(), LampColour::Red);
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
