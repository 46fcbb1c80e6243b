// What accessibility clients read of the window's own controls: the data boxes and the
// counters as the window shows them after a poll, whether or not the operator is in a box;
// the boxes' lines where the box paints them; the lamp by its colour; the link and the lines.
#include <QAccessible>
#include <QTest>

#include <algorithm>
#include <memory>

#include "bytes.h"
#include "ptywindow.h"
#include "ui/controls.h"
#include "ui/productpage.h"

using namespace qm560;

namespace {

QString utf8(const char *s) { return QString::fromUtf8(s); }

const QByteArray kPoll = hexBytes("01030000000D840F00");
const QString kPollText = QStringLiteral("01 03 00 00 00 0D 84 0F 00 ");
// A poll's reply of 31 bytes, and the received-data box's text for it (it wraps).
const QByteArray kReply = readReply(1, {245, 450, 1, 10, 20, 0xFF9C, 50, 5, 100, 9600, 1, 2, 3});
const QString kReplyText = QStringLiteral(" 01 03 1A 00 F5 01 C2 00 01 00 0A 00 14 FF 9C 00 32 "
                                          "00 05 00 64 25 80 00 01 00 02 00 03 ") +
                           QString::fromLatin1(hexOf(asSpan(kReply.right(2))));

// What reaches accessibility clients while a test records it: each control's inserted texts
// and its names after a change.
struct Announced {
    QString control;
    QString text;
};
QList<Announced> inserted;
QList<Announced> renamed;

void record(QAccessibleEvent *event)
{
    const QString control = event->object()->objectName();
    switch (event->type()) {
    case QAccessible::TextInserted:
        inserted.append({control, static_cast<QAccessibleTextInsertEvent *>(event)->textInserted()});
        break;
    case QAccessible::TextUpdated:
        inserted.append({control, static_cast<QAccessibleTextUpdateEvent *>(event)->textInserted()});
        break;
    case QAccessible::NameChanged:
        renamed.append({control, event->accessibleInterface()->text(QAccessible::Name)});
        break;
    default:
        break;
    }
}

QStringList textsOf(const QList<Announced> &announced, const QString &control)
{
    QStringList out;
    for (const Announced &a : announced)
        if (a.control == control)
            out << a.text;
    return out;
}

// The line at each offset of a text as a client reads it: "start-end:text".
QStringList linesAtEachOffset(QAccessibleTextInterface *text)
{
    QStringList out;
    for (int offset = 0; offset <= text->characterCount(); ++offset) {
        int start = 0;
        int end = 0;
        const QString line = text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end);
        out << QStringLiteral("%1-%2:%3").arg(start).arg(end).arg(line);
    }
    return out;
}

} // namespace

class TestAccessibility : public QObject, PtyWindow {
    Q_OBJECT

    QAccessibleInterface *accessible(const QString &name)
    {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(control(w.get(), name));
        if (!iface)
            qFatal("no accessible interface for %s", qPrintable(name));
        return iface;
    }

    // The operator clicks into a box, as into any text box.
    bool enter(const QString &box)
    {
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w.get()))
            return false;
        auto *b = control<MultiLineTextBox>(w.get(), box);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(10, 10));
        return b->editing();
    }

    // A tick of cyclic polling, which leaves the focus where it is, and the controller's
    // reply.
    bool pollAndAnswer()
    {
        w->Timer2_Timer();
        if (pty->read(kPoll.size()) != kPoll)
            return false;
        pty->write(kReply);
        return QTest::qWaitFor([&] { return textOf(w.get(), "lblErrCounter") == "2"; });
    }

private slots:
    void initTestCase()
    {
        // Asked to be always on (as under tests/support/atspi-session.sh), Qt turns
        // accessibility on once it has found the accessibility bus. Offscreen it stays off,
        // and no change is announced to anyone.
        if (qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
            QVERIFY(QTest::qWaitFor([] { return QAccessible::isActive(); }, 10000));
    }

    void init()
    {
        inserted.clear();
        renamed.clear();
        openWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    void cleanup()
    {
        QAccessible::installUpdateHandler(nullptr);
        closeWindow();
    }

    // Each control reads as the window shows it, whether the operator is in one of the
    // boxes (the reply then goes into the editor) or not.
    void readsWhatTheWindowShows_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("operatorIn"); // the box the operator is in, or none
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("accessibleName");
        QTest::addColumn<QString>("shown");
        const int editable = QAccessible::EditableText;
        const int label = QAccessible::StaticText;
        struct Control {
            const char *name;
            int role;
            QString accessibleName;
            QString shown;
        };
        const Control controls[] = {
            {"txtCommand", editable, utf8("串口发送数据"), kPollText},
            {"txtState", editable, utf8("串口接收数据"), kReplyText},
            {"lblErrCounter", label, utf8("成功接收计数 2"), QStringLiteral("2")},
            {"lblCounter", label, utf8("循环计数 2"), QStringLiteral("2")},
        };
        for (const char *in : {"", "txtCommand", "txtState"})
            for (const Control &c : controls)
                QTest::addRow("%s, operator in %s", c.name, *in ? in : "no box")
                    << QString::fromLatin1(c.name) << QString::fromLatin1(in) << c.role
                    << c.accessibleName << c.shown;
    }
    void readsWhatTheWindowShows()
    {
        QFETCH(QString, name);
        QFETCH(QString, operatorIn);
        QFETCH(int, role);
        QFETCH(QString, accessibleName);
        QFETCH(QString, shown);
        if (!operatorIn.isEmpty())
            QVERIFY(enter(operatorIn));
        QVERIFY(pollAndAnswer());
        QCOMPARE(textOf(w.get(), name), shown);
        if (!operatorIn.isEmpty())
            QVERIFY(control<MultiLineTextBox>(w.get(), operatorIn)->editing());

        QAccessibleInterface *iface = accessible(name);
        QCOMPARE(int(iface->role()), role);
        QCOMPARE(iface->text(QAccessible::Name), accessibleName);
        if (role == QAccessible::StaticText)
            return; // a label: its name is its caption
        QCOMPARE(iface->text(QAccessible::Value), shown);
        QVERIFY(iface->state().editable);
        QVERIFY(iface->state().multiLine);
        QAccessibleTextInterface *text = iface->textInterface();
        QVERIFY(text);
        QCOMPARE(text->characterCount(), shown.size());
        QCOMPARE(text->text(0, text->characterCount()), shown);
        QCOMPARE(text->text(3, 8), shown.mid(3, 5));
        // The inside that paints the text is nothing to a client; the editor, while the
        // operator is in the box, is read by the box's name.
        if (operatorIn == name) {
            QCOMPARE(iface->childCount(), 1);
            QAccessibleInterface *editor = iface->child(0);
            QCOMPARE(editor->object(), control<MultiLineTextBox>(w.get(), name)->focusWidget());
            QCOMPARE(editor->text(QAccessible::Name), accessibleName);
            QCOMPARE(editor->textInterface()->text(0, shown.size()), shown);
            QCOMPARE(iface->indexOfChild(editor), 0);
        } else {
            QCOMPARE(iface->childCount(), 0);
        }
    }

    // Not in use, the box tells its lines as the editor tells them once the operator is in
    // the box, and its characters where it paints them.
    void linesAndPlacesAsTheEditorGivesThem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("wrapped reply") << kReplyText;
        QTest::newRow("one line") << kPollText;
        QTest::newRow("lines of their own") << QStringLiteral("01\n02\n\n03");
        QTest::newRow("a long word breaks anywhere") << QString(60, QLatin1Char('F'));
        QTest::newRow("empty") << QString();
    }
    void linesAndPlacesAsTheEditorGivesThem()
    {
        QFETCH(QString, text);
        auto *box = control<MultiLineTextBox>(w.get(), "txtState");
        box->setText(text);
        QAccessibleTextInterface *iface = accessible("txtState")->textInterface();
        QVERIFY(iface);
        QCOMPARE(iface->characterCount(), text.size());
        const QStringList lines = linesAtEachOffset(iface);
        // The line before and after each line.
        QList<std::pair<int, int>> starts; // of each line, and its end
        for (int offset = 0; offset <= text.size(); ++offset) {
            int start = 0;
            int end = 0;
            iface->textAtOffset(offset, QAccessible::LineBoundary, &start, &end);
            if (starts.isEmpty() || starts.back().first != start)
                starts.append({start, end});
        }
        for (qsizetype k = 0; k < starts.size(); ++k) {
            int start = 0;
            int end = 0;
            const QString before = iface->textBeforeOffset(starts[k].first,
                                                           QAccessible::LineBoundary, &start, &end);
            QCOMPARE(before, k == 0 ? QString()
                                    : text.mid(starts[k - 1].first,
                                               starts[k - 1].second - starts[k - 1].first));
            const QString after = iface->textAfterOffset(starts[k].first,
                                                         QAccessible::LineBoundary, &start, &end);
            QCOMPARE(after, k + 1 == starts.size()
                                ? QString()
                                : text.mid(starts[k + 1].first,
                                           starts[k + 1].second - starts[k + 1].first));
        }
        QList<QRect> places;
        for (int i = 0; i < text.size(); ++i) {
            const QRect r = iface->characterRect(i);
            places << r;
            if (text[i].isSpace())
                continue; // a blank at a line's end is hit as the line's end
            QVERIFY2(r.isValid(), qPrintable(QString::number(i)));
            // A point in the left half of the character, where no rounding reaches the next.
            QCOMPARE(iface->offsetAtPoint(QPoint(r.left() + r.width() / 4, r.center().y())), i);
        }

        QVERIFY(enter("txtState"));
        QCOMPARE(iface->characterCount(), text.size());
        QCOMPARE(linesAtEachOffset(iface), lines);
        // The same left edges as the editor's characters (not the same tops: Qt's plain text
        // edit tells them from its paragraph's top, without its margin).
        for (int i = 0; i < text.size(); ++i)
            if (text[i] != u'\n')
                QCOMPARE(iface->characterRect(i).left(), places[i].left());
    }

    // A change of text reaches the clients, whether the program or the operator makes it;
    // the lamp tells its new colour.
    void changesAreAnnounced_data()
    {
        QTest::addColumn<QString>("operatorIn");
        QTest::newRow("operator in no box") << QString();
        QTest::newRow("operator in the received-data box") << QStringLiteral("txtState");
    }
    void changesAreAnnounced()
    {
        QFETCH(QString, operatorIn);
        if (!QAccessible::isActive())
            QSKIP("accessibility is off (offscreen): see tst_accessibility_atspi");
        if (!operatorIn.isEmpty())
            QVERIFY(enter(operatorIn));
        QAccessible::installUpdateHandler(&record);
        QVERIFY(pollAndAnswer());
        QCOMPARE(textsOf(inserted, "txtCommand"), QStringList{kPollText});
        QCOMPARE(textsOf(inserted, "txtState"), QStringList{kReplyText});
        QCOMPARE(textsOf(renamed, "Picture2"), (QStringList{utf8("黄色"), utf8("绿色")}));
        QCOMPARE(textsOf(renamed, "lblCounter"), QStringList{utf8("循环计数 2")});
        QCOMPARE(textsOf(renamed, "lblErrCounter"), QStringList{utf8("成功接收计数 2")});

        if (operatorIn.isEmpty())
            return;
        inserted.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("AB"));
        QCOMPARE(textsOf(inserted, operatorIn), (QStringList{"A", "B"}));
    }

    // Three stacked pictures, one lamp: named by the colour shown, described by what the
    // colour stands for and how long ago the last reply came.
    void theLampSaysItsColour_data()
    {
        QTest::addColumn<QString>("button"); // clicked after start-up, or none
        QTest::addColumn<bool>("replied");   // the controller answered 2.5 s before the click
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("description"); // 1.2 s after the click
        const QString title = utf8("数据采集通讯状态指示\n");
        QTest::newRow("start-up") << QString() << false << utf8("红色")
                                  << title + utf8("未连接；尚无应答");
        QTest::newRow("open port") << QStringLiteral("cmdCom") << false << utf8("绿色")
                                   << title + utf8("已连接；尚无应答");
        QTest::newRow("close port") << QStringLiteral("Command1") << true << utf8("红色")
                                    << title + utf8("未连接；上次应答 3.7 秒前");
        QTest::newRow("poll without a reply")
            << QStringLiteral("comDoOnce") << false << utf8("黄色")
            << title + utf8("等待应答 1.2 秒；尚无应答");
        QTest::newRow("poll, the last one answered")
            << QStringLiteral("comDoOnce") << true << utf8("黄色")
            << title + utf8("等待应答 1.2 秒；上次应答 3.7 秒前");
    }
    void theLampSaysItsColour()
    {
        QFETCH(QString, button);
        QFETCH(bool, replied);
        QFETCH(QString, colour);
        QFETCH(QString, description);
        auto *lampControl = control<Lamp>(w.get(), "Picture2");
        qint64 now = 100000;
        lampControl->setClock([&now] { return now; });
        if (replied) {
            pty->write(hexBytes("01"));
            QTRY_COMPARE(textOf(w.get(), "lblErrCounter"), QStringLiteral("2"));
            now += 2500;
        }
        if (!button.isEmpty())
            click(w.get(), button);
        // A request goes out once the line has been silent for 3.5 characters.
        QTRY_COMPARE(accessible("Picture2")->text(QAccessible::Name), colour);
        now += 1200;
        QAccessibleInterface *lamp = accessible("Picture2");
        QCOMPARE(lamp->role(), QAccessible::Graphic);
        QCOMPARE(lamp->text(QAccessible::Name), colour);
        QCOMPARE(lamp->text(QAccessible::Description), description);
        QCOMPARE(lamp->childCount(), 0);
        QVERIFY(dialogs.messages.isEmpty());
        // The tooltip shown is the description; the pictures keep their title.
        QCOMPARE(lampControl->description(), description);
        QCOMPARE(lampControl->picture(LampColour::Red)->toolTip(), utf8("数据采集通讯状态指示"));
        lampControl->setClock({});
    }

    // Each box and button is named by its row's caption or the label before it, and each
    // set button by the register it sets.
    void controlsAreNamedByTheirCaptions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("accessibleName");
        const int edit = QAccessible::EditableText;
        const int button = QAccessible::Button;
        const char *const captions[] = {"温度值",   "湿度值",   "继电状态", "温度上限", "温度下限",
                                        "温度回差", "温度校正", "湿度上限", "湿度下限", "湿度回差",
                                        "湿度校正", "控制模式", "波特率"};
        for (int k = 0; k < 13; ++k) {
            QTest::addRow("txtValue(%d)", k)
                << QStringLiteral("txtValue(%1)").arg(k) << edit << utf8(captions[k]);
            if (k >= 3)
                QTest::addRow("cmdSet(%d)", k - 3) << QStringLiteral("cmdSet(%1)").arg(k - 3)
                                                   << button << utf8("设置") + utf8(captions[k]);
        }
        QTest::newRow("txtStationID") << "txtStationID" << edit << utf8("设备地址");
        QTest::newRow("txtFunID") << "txtFunID" << edit << utf8("功 能 码");
        QTest::newRow("txtStartID") << "txtStartID" << edit << utf8("超始地址");
        QTest::newRow("txtDataLength") << "txtDataLength" << edit << utf8("数据长度");
        QTest::newRow("txtSetID(0)") << "txtSetID(0)" << edit << utf8("原设备地址");
        QTest::newRow("txtSetID(1)") << "txtSetID(1)" << edit << utf8("目标设备地址");
        QTest::newRow("txtTimerSet") << "txtTimerSet" << edit << utf8("定时时长(ms)");
        // Qt names a list by its entry on Linux, and tells its label by a relation.
        const int list = QAccessible::ComboBox;
        QTest::newRow("Combo1") << "Combo1" << list << utf8("串口号");
        QTest::newRow("Combo2") << "Combo2" << list << utf8("波特率");
        QTest::newRow("Combo3") << "Combo3" << list << utf8("校验位");
        QTest::newRow("Combo4") << "Combo4" << list << utf8("数据位");
        QTest::newRow("Combo5") << "Combo5" << list << utf8("停止位");
        QTest::newRow("cmdOneM") << "cmdOneM" << button << utf8("循环");
        QTest::newRow("comDoOnce") << "comDoOnce" << button << utf8("单次");
    }
    void controlsAreNamedByTheirCaptions()
    {
        QFETCH(QString, name);
        QFETCH(int, role);
        QAccessibleInterface *iface = accessible(name);
        QCOMPARE(int(iface->role()), role);
        if (role != QAccessible::ComboBox) {
            QTEST(iface->text(QAccessible::Name), "accessibleName");
            return;
        }
        QFETCH(QString, accessibleName);
        QStringList labels; // the label before it, and its frame
        for (const auto &[label, relation] : iface->relations(QAccessible::Label))
            labels << label->text(QAccessible::Name);
        QVERIFY2(labels.contains(accessibleName), qPrintable(labels.join(QLatin1Char('|'))));
    }

    // "循环" is a button to press, checked while cyclic polling runs.
    void cyclicButtonIsPressedAndChecked()
    {
        QAccessibleInterface *cyclic = accessible("cmdOneM");
        QVERIFY(cyclic->state().checkable);
        QVERIFY(!cyclic->state().checked);
        QAccessibleActionInterface *actions = cyclic->actionInterface();
        QVERIFY(actions);
        QCOMPARE(actions->actionNames().value(0), QAccessibleActionInterface::pressAction());
        actions->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(w->Timer2().ticking());
        QVERIFY(cyclic->state().checked);
        click(w.get(), "cmdStopOnce");
        QVERIFY(!cyclic->state().checked);
    }

    // Tab goes through the window as it is laid out: the port's frame on the left, then the
    // right column from the top; in each frame top to bottom, left to right along a row.
    void tabFollowsTheLayout()
    {
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QStringList expected{"Combo1",     "Combo2",        "Combo3",       "Combo4",
                             "Combo5",     "cmdCom",        "Command1",     "txtCommand",
                             "txtState",   "cmdMonitor",    "cmdCommission", "txtStationID",
                             "txtFunID",   "txtStartID",    "txtDataLength", "txtSetID(0)",
                             "txtSetID(1)", "cmdReadAdd",   "cmdChangeID"};
        for (int k = 0; k < 13; ++k) {
            expected << QStringLiteral("txtValue(%1)").arg(k);
            if (k >= 3)
                expected << QStringLiteral("cmdSet(%1)").arg(k - 3);
        }
        expected << "txtTimerSet"
                 << "comDoOnce"
                 << "cmdOneM"
                 << "cmdStopOnce"
                 << "Combo1";
        control(w.get(), "Combo1")->setFocus(Qt::TabFocusReason);
        // The control that has the focus: a list's or a box's own editor stands for it.
        const auto focused = [this] {
            for (QWidget *f = QApplication::focusWidget(); f && f != w.get(); f = f->parentWidget())
                if (!f->objectName().isEmpty() &&
                    !f->objectName().startsWith(QLatin1String("qt_")) &&
                    !f->objectName().endsWith(QLatin1String("_editor")))
                    return f->objectName();
            return QString();
        };
        QStringList visited{focused()};
        for (qsizetype i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << focused();
        }
        QCOMPARE(visited, expected);
        // And back with Shift+Tab.
        QStringList back{focused()};
        for (qsizetype i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            back << focused();
        }
        std::reverse(expected.begin(), expected.end());
        QCOMPARE(back, expected);
    }

    void theProductPageIsALinkToPress()
    {
        QAccessibleInterface *link = accessible("lblurl");
        QCOMPARE(link->role(), QAccessible::Link);
        QCOMPARE(link->text(QAccessible::Name), productPageAddress());
        QAccessibleActionInterface *actions = link->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(dialogs.urls.size(), 1);
        QCOMPARE(dialogs.urls[0].toString(), productPageAddress());
    }

    void linesAreSeparators_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("slash between the counters") << QStringLiteral("Line1(0)");
        QTest::newRow("rule above the poll commands") << QStringLiteral("Line2");
    }
    void linesAreSeparators()
    {
        QFETCH(QString, name);
        QCOMPARE(accessible(name)->role(), QAccessible::Separator);
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
