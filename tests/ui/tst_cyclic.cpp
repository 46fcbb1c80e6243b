// The window while cyclic polling runs on a pseudo-terminal: a value the operator
// types is kept against the replies until it is written or Escape is pressed, wherever the
// focus goes, and "循环" shows held down while the polling runs.
#include <QTest>

#include "bytes.h"
#include "ptywindow.h"
#include "ui/controls.h"

using namespace qm560;

namespace {

QString utf8(const char *s)
{
    return QString::fromUtf8(s);
}

const QByteArray kPoll = hexBytes("01030000000D840F00");
// 25.5 written to the temperature's lower limit (register 4) of station 1; CRC from pymodbus
// (computeCRC of 01 06 0A 04 09 F6).
const QByteArray kWrite = hexBytes("01060A0409F64DC5");

// A poll's reply: the temperature counts up with n, the lower limit is 15.00 (or `limit`).
QByteArray reply(int n, quint16 limit = 1500)
{
    return readReply(1,
                     {quint16(2000 + n), 450, 0, 3000, limit, 100, 0, 8000, 2000, 500, 0, 1, 9600});
}
QString temperature(int n)
{
    return QString::number((2000 + n) / 100.0, 'f', 2);
}

} // namespace

class TestCyclic : public QObject, PtyWindow {
    Q_OBJECT

    // Answers the next poll with reply n and waits until the window has shown it.
    bool answer(int n, quint16 limit = 1500)
    {
        if (pty->read(kPoll.size()) != kPoll)
            return false;
        pty->write(reply(n, limit));
        return QTest::qWaitFor([&] { return textOf(w.get(), "txtValue(0)") == temperature(n); },
                               15000);
    }

    // The operator clicks into the lower limit's box and types over its text.
    void typeIntoLowerLimit(const QString &text)
    {
        auto *box = control<QLineEdit>(w.get(), "txtValue(4)");
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, text);
    }

    void startCyclic()
    {
        typeInto(w.get(), "txtTimerSet", QString::number(kAnsweredCycleMs));
        click(w.get(), "cmdOneM");
    }

private slots:
    void init()
    {
        openWindow();
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }
    void cleanup() { closeWindow(); }

    // Typed text outlives ten replies, while the other boxes go on showing them; a click on
    // the row's "设置" writes it, and the replies after the write show the controller's value.
    void typedValueIsKeptUntilWritten()
    {
        startCyclic();
        QVERIFY(answer(0));
        QCOMPARE(textOf(w.get(), "txtValue(4)"), QStringLiteral("15.00"));
        typeIntoLowerLimit(QStringLiteral("25.5"));
        for (int n = 1; n <= 10; ++n) {
            QVERIFY(answer(n));
            QCOMPARE(textOf(w.get(), "txtValue(4)"), QStringLiteral("25.5"));
        }
        QCOMPARE(textOf(w.get(), "txtValue(7)"), QStringLiteral("80.00"));

        click(w.get(), "cmdSet(1)"); // the box gives the focus to its button on the press
        QVERIFY(dialogs.messages.isEmpty());
        // The polls go on around the write: the write's bytes whole among them.
        QByteArray written = pty->readAll(60);
        QVERIFY2(written.contains(kWrite), written.toHex(' ').constData());
        QCOMPARE(written.replace(kPoll, QByteArray()), kWrite);
        QCOMPARE(textOf(w.get(), "txtValue(4)"), QStringLiteral("25.5"));

        // The controller keeps it; the next reply shows its value, the focus where it is.
        QVERIFY(answer(11, 2550));
        QCOMPARE(textOf(w.get(), "txtValue(4)"), QStringLiteral("25.50"));
        QCOMPARE(QApplication::focusWidget(), control(w.get(), "cmdSet(1)"));
    }

    // Wherever the focus goes, the typed text stays, tinted and with its tooltip, while the
    // replies go on filling every other box; Escape alone gives the reply's value back.
    void typedTextOutlivesTheFocus_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("click into another box") << "click";
        QTest::newRow("Tab to its set button and on") << "tab";
        QTest::newRow("another window takes the focus") << "window";
    }
    void typedTextOutlivesTheFocus()
    {
        QFETCH(QString, how);
        startCyclic();
        QVERIFY(answer(0));
        auto *box = control<QLineEdit>(w.get(), "txtValue(4)");
        const QColor untyped = box->palette().color(QPalette::Base);
        typeIntoLowerLimit(QStringLiteral("25.5"));
        QCOMPARE(box->toolTip(), utf8("已输入，未写入；Esc 恢复"));
        QVERIFY(box->palette().color(QPalette::Base) != untyped);
        QWidget other;
        if (how == QLatin1String("click")) {
            QTest::mouseClick(control(w.get(), "txtValue(5)"), Qt::LeftButton);
        } else if (how == QLatin1String("tab")) {
            QTest::keyClick(box, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), control(w.get(), "cmdSet(1)"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        } else {
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
        }
        QVERIFY(!box->hasFocus());
        QVERIFY(answer(1, 1600));
        QVERIFY(answer(2, 1700));
        QCOMPARE(box->text(), QStringLiteral("25.5"));
        QCOMPARE(textOf(w.get(), "txtValue(0)"), temperature(2));
        QCOMPARE(box->toolTip(), utf8("已输入，未写入；Esc 恢复"));

        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClick(box, Qt::Key_Escape);
        QVERIFY(box->hasFocus());
        QCOMPARE(box->text(), QStringLiteral("17.00"));
        QCOMPARE(box->toolTip(), QString());
        QCOMPARE(box->palette().color(QPalette::Base), untyped);
        // From here the replies show in the box again.
        QVERIFY(answer(3, 1800));
        QCOMPARE(box->text(), QStringLiteral("18.00"));
        QVERIFY(dialogs.messages.isEmpty());
    }

    // The mended fault: 25 typed into "温度上限", then another station chosen and "设置"
    // clicked, writes 25 (not the reply's value) to that station.
    void typedTextIsWrittenAfterAnotherBoxIsChanged()
    {
        startCyclic();
        QVERIFY(answer(0));
        QCOMPARE(textOf(w.get(), "txtValue(3)"), QStringLiteral("30.00"));
        auto *upper = control<QLineEdit>(w.get(), "txtValue(3)");
        QTest::mouseClick(upper, Qt::LeftButton);
        QTest::keyClick(upper, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(upper, QStringLiteral("25"));
        typeInto(w.get(), "txtStationID", QStringLiteral("2"));
        // Replies of station 1 still come for the polls already out.
        click(w.get(), "cmdStopOnce");
        pty->readAll(60);
        QCOMPARE(upper->text(), QStringLiteral("25"));
        click(w.get(), "cmdSet(0)");
        QVERIFY(dialogs.messages.isEmpty());
        // 25.00 to register 3 of station 2; CRC as computed by pymodbus for 02 06 0A 03 09 C4.
        QCOMPARE(pty->read(8), hexBytes("02060A0309C47DE2"));
        QCOMPARE(upper->toolTip(), QString());
    }

    // In the box without typing, or with the reply's own text, the replies show as always.
    void untypedBoxFollowsTheReplies()
    {
        startCyclic();
        QVERIFY(answer(0));
        QTest::mouseClick(control(w.get(), "txtValue(4)"), Qt::LeftButton);
        QVERIFY(answer(1, 1600));
        QCOMPARE(textOf(w.get(), "txtValue(4)"), QStringLiteral("16.00"));
    }

    // "循环" is held down from an accepted start until "停止" or a tick that stops; nothing
    // else stops it, and a click on it while it runs keeps it down.
    void cyclicButtonShowsThatPollingRuns_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("held"); // afterwards
        QTest::newRow("stop") << "stop" << false;
        QTest::newRow("a tick stopped by a bad station address") << "badStation" << false;
        QTest::newRow("started again") << "again" << true;
        QTest::newRow("a refused period while it runs") << "refused" << true;
    }
    void cyclicButtonShowsThatPollingRuns()
    {
        QFETCH(QString, then);
        auto *cyclic = control<LatchButton>(w.get(), "cmdOneM");
        QVERIFY(!cyclic->isChecked());
        typeInto(w.get(), "txtTimerSet", QStringLiteral("49"));
        click(w.get(), "cmdOneM");
        QVERIFY(!cyclic->isChecked()); // refused: nothing runs
        QCOMPARE(dialogs.messages.size(), 1);
        dialogs.clear();

        startCyclic();
        QVERIFY(cyclic->isChecked());
        QVERIFY(answer(0));
        QVERIFY(cyclic->isChecked());
        if (then == QLatin1String("stop")) {
            click(w.get(), "cmdStopOnce");
        } else if (then == QLatin1String("badStation")) {
            typeInto(w.get(), "txtStationID", QStringLiteral("x"));
            QTRY_VERIFY(!dialogs.messages.isEmpty());
            QCOMPARE(dialogs.messages[0].text, utf8("你输入的设备地址格式有误!"));
        } else if (then == QLatin1String("again")) {
            click(w.get(), "cmdOneM");
        } else {
            typeInto(w.get(), "txtTimerSet", QStringLiteral("x"));
            click(w.get(), "cmdOneM");
        }
        QTEST(cyclic->isChecked(), "held");
        QCOMPARE(w->Timer2().ticking(), cyclic->isChecked());
        // The rest of the button as it was: its caption, and a click that is a click.
        QCOMPARE(cyclic->text(), utf8("循环"));
        QVERIFY(!cyclic->isDown());
    }
};

QTEST_MAIN(TestCyclic)
#include "tst_cyclic.moc"
