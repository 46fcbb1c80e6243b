// The counters draw a caption of digits from the font's glyphs: it must look exactly as
// a QLabel showing the same caption does.
#include <QLabel>
#include <QTest>

#include "ui/countlabel.h"

using namespace qm560;

class TestCountLabel : public QObject {
    Q_OBJECT

private slots:
    // Each digit string becomes its own row, named by the digits, at 8 points, enabled and
    // centred; the rows after it change one column at a time from that baseline.
    void looksAsAQLabel_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<qreal>("pointSize");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("alignment");
        // The column holds a plain int, so the alignment is stored as one here and turned back
        // into Qt::Alignment when it is applied to the labels.
        const int centre = Qt::AlignCenter;
        for (const char *digits : {"0", "1", "7", "10", "11", "19", "42", "100", "123", "4567",
                                   "9999", "12345", "65535", "65536", "99999", "2147483647"})
            QTest::newRow(digits) << QString::fromLatin1(digits) << 8.0 << true << centre;
        QTest::newRow("wider than the label") << QStringLiteral("12345678901234567890") << 8.0
                                              << true << centre;
        QTest::newRow("a larger font") << QStringLiteral("2024") << 14.0 << true << centre;
        QTest::newRow("disabled") << QStringLiteral("17") << 8.0 << false << centre;
        // Drawn by QLabel itself.
        QTest::newRow("empty") << QString() << 8.0 << true << centre;
        QTest::newRow("a sign") << QStringLiteral("-3") << 8.0 << true << centre;
        QTest::newRow("a point") << QStringLiteral("1.5") << 8.0 << true << centre;
        QTest::newRow("more digits than drawn from glyphs") << QString(24, QLatin1Char('8'))
                                                            << 8.0 << true << centre;
        QTest::newRow("left aligned")
            << QStringLiteral("42") << 8.0 << true << int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    void looksAsAQLabel()
    {
        QFETCH(QString, caption);
        QFETCH(qreal, pointSize);
        QFETCH(bool, enabled);
        QFETCH(int, alignment);
        QWidget window;
        // The font is set on the window, so both labels inherit the same family, size and
        // no-shaping strategy and differ only in how they draw.
        QFont font(QStringLiteral("WenQuanYi Micro Hei"));
        font.setPointSizeF(pointSize);
        font.setStyleStrategy(QFont::PreferNoShaping);
        window.setFont(font);
        QPalette pal = window.palette();
        // A fixed grey background that the window fills itself makes both crops share the same
        // pixels around the text, whatever the style's default colour is.
        pal.setColor(QPalette::Window, QColor(224, 224, 224));
        window.setPalette(pal);
        window.setAutoFillBackground(true);
        QLabel *reference = new QLabel(&window);
        CountLabel *count = new CountLabel(&window);
        const QList<QLabel *> labels{reference, count};
        // Row 0 sits at y=5 and row 1 at y=36; the height is 27 for the 14-point row and 17
        // otherwise, and both labels are 65 wide.
        for (int i = 0; i < 2; ++i) {
            // Apart by an odd offset, so that a position rounded the wrong way shows.
            labels[i]->setGeometry(7, 5 + 31 * i, 65, pointSize > 10 ? 27 : 17);
            labels[i]->setAlignment(Qt::Alignment(alignment));
            // Both labels start with the same caption and state, so the caption set after the
            // window is exposed is a change on each of them.
            labels[i]->setText(QStringLiteral("0"));
            labels[i]->setEnabled(enabled);
        }
        window.resize(80, 70);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (QLabel *label : labels)
            label->setText(caption); // after a first paint, as the counters change
        // A single grab feeds both crops, so they come from the same frame; QImage equality
        // compares every pixel, and any difference fails the row.
        const QImage shot = window.grab().toImage();
        QCOMPARE(shot.copy(count->geometry()), shot.copy(reference->geometry()));
    }

    // A new font is taken up at once.
    void followsTheFont()
    {
        QWidget window;
        QLabel *reference = new QLabel(QStringLiteral("305"), &window);
        CountLabel *count = new CountLabel(QStringLiteral("305"), &window);
        reference->setGeometry(3, 3, 80, 30);
        count->setGeometry(3, 40, 80, 30);
        for (QLabel *label : {reference, static_cast<QLabel *>(count)})
            label->setAlignment(Qt::AlignCenter);
        window.resize(90, 75);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        (void)window.grab(); // painted once with the first font
        QFont bold = window.font();
        bold.setPointSize(15);
        bold.setBold(true);
        // Only the window's font is set; both labels inherit it, so the second grab shows whether
        // the counter lays out again for the bold 15-point font.
        window.setFont(bold);
        const QImage shot = window.grab().toImage();
        QCOMPARE(shot.copy(count->geometry()), shot.copy(reference->geometry()));
    }
};

// QTEST_MAIN creates the application and runs each private slot, calling every data function
// before its test with each of its rows.
QTEST_MAIN(TestCountLabel)
#include "tst_countlabel.moc"
