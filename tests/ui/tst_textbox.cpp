// The sent- and received-data boxes: they look and behave as multi-line text boxes, while
// the program replaces their text at every poll.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <utility>

#include "paintcounter.h"
#include "ui/textbox.h"

using namespace qm560;

namespace {

const QString kReply = QStringLiteral(
    "01 03 1A 00 F5 01 C2 00 01 00 0A 00 14 FF 9C 00 32 00 05 00 64 25 80 00 01 00 02 00 03 "
    "EF 12 ");

QFont boxFont()
{
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPointSizeF(8);
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

// A line edit before the box, the box, and a line edit after it, in that tab order.
struct Form {
    QWidget window;
    QLineEdit *before = new QLineEdit(&window);
    MultiLineTextBox *box = new MultiLineTextBox(&window);
    QLineEdit *after = new QLineEdit(&window);

    Form()
    {
        box->setFont(boxFont());
        before->setGeometry(0, 0, 145, 20);
        box->setGeometry(0, 30, 145, 73);
        after->setGeometry(0, 110, 145, 20);
        window.resize(160, 140);
        window.show();
        window.activateWindow();
    }

    // The box as the window shows it, and a fresh box given `text` below it: the two
    // pictures to compare.
    std::pair<QImage, QImage> shownAndFresh(const QString &text)
    {
        auto *fresh = new MultiLineTextBox(&window);
        fresh->setFont(boxFont());
        fresh->setGeometry(box->geometry().translated(0, 110));
        fresh->setText(text);
        window.resize(160, 250);
        fresh->show();
        const QImage shot = window.grab().toImage();
        return {shot.copy(box->geometry()), shot.copy(fresh->geometry())};
    }
};

} // namespace

class TestTextBox : public QObject {
    Q_OBJECT

private slots:
    // Not in use, the box shows its text exactly as a QPlainTextEdit without scroll bars
    // wrapping at the widget's width does.
    void paintsAsAPlainTextEdit_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("text");
        QTest::newRow("one line, sent-data box") << 29 << QStringLiteral("FA 03 00 00 00 01 91 81 ");
        QTest::newRow("cut at the bottom") << 29 << kReply;
        QTest::newRow("wrapped, received-data box") << 73 << kReply;
        QTest::newRow("empty") << 73 << QString();
        QTest::newRow("more than fits") << 73 << kReply + kReply + kReply;
        QTest::newRow("a long word breaks anywhere") << 73 << QString(60, QLatin1Char('F'));
        QTest::newRow("lines of their own") << 73 << QStringLiteral("01\n02\n\n03");
    }
    void paintsAsAPlainTextEdit()
    {
        QFETCH(int, height);
        QFETCH(QString, text);
        QWidget window;
        auto *focus = new QLineEdit(&window); // the focus stays away from both boxes
        focus->setGeometry(0, 2 * height + 20, 145, 20);
        auto *reference = new QPlainTextEdit(&window);
        reference->setFocusPolicy(Qt::NoFocus); // no text cursor drawn
        reference->setFont(boxFont());
        reference->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        reference->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        reference->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        reference->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        reference->setGeometry(0, 0, 145, height);
        auto *box = new MultiLineTextBox(&window);
        box->setFont(boxFont());
        box->setGeometry(0, height + 10, 145, height);
        window.resize(160, 2 * height + 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        box->setText(QStringLiteral("something else first"));
        window.grab();
        reference->setPlainText(text);
        box->setText(text);
        const QImage shot = window.grab().toImage();
        QCOMPARE(shot.copy(box->geometry()), shot.copy(reference->geometry()));
    }

    // Clicked, the box takes typing; when the focus leaves, it keeps and shows what was
    // typed.
    void theOperatorTypesIntoIt()
    {
        Form form;
        QVERIFY(QTest::qWaitForWindowActive(&form.window));
        form.box->setText(QStringLiteral("01 02 "));
        QSignalSpy changed(form.box, &MultiLineTextBox::textChanged);
        QTest::mouseClick(form.box, Qt::LeftButton, {}, QPoint(100, 60));
        QVERIFY(form.box->editing());
        QCOMPARE(form.box->text(), QStringLiteral("01 02 "));
        QVERIFY(changed.isEmpty()); // taking the focus changes nothing
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("03"));
        QCOMPARE(form.box->text(), QStringLiteral("01 02 03"));
        QCOMPARE(changed.size(), 2);

        QTest::mouseClick(form.after, Qt::LeftButton);
        QVERIFY(!form.box->editing());
        QCOMPARE(form.box->text(), QStringLiteral("01 02 03"));

        const auto [shown, fresh] = form.shownAndFresh(QStringLiteral("01 02 03"));
        QCOMPARE(shown, fresh);
    }

    // The program's text replaces the operator's at once, also while the operator is in
    // the box; the same text again is no change.
    void theProgramReplacesTheText()
    {
        Form form;
        QVERIFY(QTest::qWaitForWindowActive(&form.window));
        QSignalSpy changed(form.box, &MultiLineTextBox::textChanged);
        form.box->setText(kReply);
        form.box->setText(kReply);
        QCOMPARE(changed.size(), 1);

        QTest::mouseClick(form.box, Qt::LeftButton);
        QVERIFY(form.box->editing());
        form.box->clear();
        QCOMPARE(form.box->text(), QString());
        form.box->setText(QStringLiteral("AA "));
        QCOMPARE(form.box->text(), QStringLiteral("AA "));
        QCOMPARE(changed.size(), 3);
        QTest::mouseClick(form.before, Qt::LeftButton);
        QCOMPARE(form.box->text(), QStringLiteral("AA "));
    }

    // While its repaint is held, the box keeps each new text; at the end of the hold it
    // repaints once if the text differs from the one on the screen, and not at all if it
    // came back to it.
    void aHeldRepaint_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("paints");
        QTest::newRow("cleared, and the same reply again") << QStringList{QString(), kReply} << 0;
        QTest::newRow("cleared, and a new reply") << QStringList{QString(), QStringLiteral("AA ")}
                                                 << 1;
        QTest::newRow("cleared, and no reply") << QStringList{QString()} << 1;
        QTest::newRow("nothing set") << QStringList{} << 0;
    }
    void aHeldRepaint()
    {
        QFETCH(QStringList, texts);
        QFETCH(int, paints);
        Form form;
        form.box->setText(kReply);
        QVERIFY(QTest::qWaitForWindowExposed(&form.window));
        QWidget *inside = form.box->findChild<QWidget *>();
        QVERIFY(inside);
        PaintCounter counter(inside);
        QCoreApplication::processEvents();
        counter.paints = 0;

        form.box->setRepaintHeld(true);
        for (const QString &text : texts)
            form.box->setText(text);
        const QString last = texts.isEmpty() ? kReply : texts.last();
        QCOMPARE(form.box->text(), last);
        QTest::qWait(20);
        QCOMPARE(counter.paints, 0);
        form.box->setRepaintHeld(false);
        QTest::qWait(20);
        QCOMPARE(counter.paints, paints);

        const auto [shown, fresh] = form.shownAndFresh(last);
        QCOMPARE(shown, fresh);
    }

    // Tab and Shift+Tab go into the box (all its text selected) and out again, both ways.
    void tabbingThrough()
    {
        Form form;
        QVERIFY(QTest::qWaitForWindowActive(&form.window));
        form.box->setText(QStringLiteral("01 03 "));
        form.before->setFocus();
        QTest::keyClick(form.before, Qt::Key_Tab);
        QVERIFY(form.box->editing());
        auto *editor = qobject_cast<QPlainTextEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        QCOMPARE(editor->textCursor().selectedText(), QStringLiteral("01 03 "));

        QTest::keyClick(editor, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form.after);
        QVERIFY(!form.box->editing());

        QTest::keyClick(form.after, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(form.box->editing());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), form.before);
        QVERIFY(!form.box->editing());
        QCOMPARE(form.box->text(), QStringLiteral("01 03 "));
    }
};

QTEST_MAIN(TestTextBox)
#include "tst_textbox.moc"
