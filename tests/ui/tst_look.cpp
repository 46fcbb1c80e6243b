// The main window keeps its own light look on a dark desktop: every caption, box and button
// dark on light with a contrast of at least 4.5:1, read from the pixels drawn; the other
// windows follow the desktop.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <map>

#include "ptywindow.h"

using namespace qm560;

namespace {

// Relative luminance and contrast as accessibility guidelines define them.
double luminance(QRgb c)
{
    const auto ch = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * ch(qRed(c)) + 0.7152 * ch(qGreen(c)) + 0.0722 * ch(qBlue(c));
}
double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A desktop's palette in the manner of GNOME's dark theme.
QPalette darkDesktop()
{
    const QColor window(53, 53, 53), base(36, 36, 36), text(238, 238, 236);
    QPalette p(text, window, QColor(70, 70, 70), QColor(25, 25, 25), QColor(40, 40, 40), text,
               Qt::white, base, window);
    p.setColor(QPalette::Midlight, QColor(60, 60, 60));
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    return p;
}

struct Ink {
    QRgb background;
    QRgb ink;
};
// The commonest colour of a rectangle of the picture, and the colour in it that stands out
// from it the most.
Ink inkOf(const QImage &image, const QRect &r)
{
    std::map<QRgb, int> count;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++count[image.pixel(x, y) | 0xFF000000u];
    QRgb background = 0;
    int most = 0;
    for (const auto &[c, n] : count)
        if (n > most)
            most = n, background = c;
    QRgb ink = background;
    for (const auto &[c, n] : count)
        if (contrast(c, background) > contrast(ink, background))
            ink = c;
    return {background, ink};
}

} // namespace

class TestLook : public QObject, PtyWindow {
    Q_OBJECT

private slots:
    void cleanup()
    {
        closeWindow();
        QApplication::setPalette(QPalette());
    }

    void captionsBoxesAndButtonsAreDarkOnLight_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light desktop") << false;
        QTest::newRow("dark desktop") << true;
    }
    void captionsBoxesAndButtonsAreDarkOnLight()
    {
        QFETCH(bool, dark);
        if (dark)
            QApplication::setPalette(darkDesktop());
        openWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const QImage shot = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal ratio = shot.devicePixelRatio();
        QStringList names{"Label3",       "Label5(2)",   "Label8(4)",     "Label1(1)",
                          "Label8(0)",    "Label7",      "lblErrCounter", "lblDanWei(2)",
                          "lblDanWei(6)", "txtValue(0)", "txtValue(3)",   "txtStationID",
                          "txtTimerSet",  "cmdCom",      "cmdSet(0)",     "comDoOnce",
                          "cmdMonitor"};
        for (const QString &name : names) {
            QWidget *c = control(w.get(), name);
            QRect r(c->mapTo(w.get(), QPoint()) * ratio, c->size() * ratio);
            // A table caption runs under its value box: its words alone.
            if (name.startsWith(QLatin1String("lblDanWei")))
                r.setWidth(r.width() / 2);
            // Inside a box's or a button's frame.
            const int inset = qobject_cast<QLabel *>(c) ? 0 : 3;
            const Ink ink = inkOf(shot, r.adjusted(inset, inset, -inset, -inset));
            const QString what =
                QStringLiteral("%1: ink %2 on %3, %4:1")
                    .arg(name, QColor(ink.ink).name(), QColor(ink.background).name())
                    .arg(contrast(ink.ink, ink.background), 0, 'f', 1);
            QVERIFY2(luminance(ink.background) > 0.5, qPrintable(what));
            QVERIFY2(luminance(ink.ink) < luminance(ink.background), qPrintable(what));
            QVERIFY2(contrast(ink.ink, ink.background) >= 4.5, qPrintable(what));
        }
    }

    // The window's palette is its own; a box holding typed text stays readable in its tint.
    void typedTintKeepsTheTextReadable()
    {
        QApplication::setPalette(darkDesktop());
        openWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto *box = control<QLineEdit>(w.get(), "txtValue(3)");
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, QStringLiteral("88"));
        const QPalette pal = box->palette();
        QVERIFY(contrast(pal.color(QPalette::Text).rgb(), pal.color(QPalette::Base).rgb()) >= 4.5);
        QVERIFY(pal.color(QPalette::Base) != w->palette().color(QPalette::Base));
    }
};

QTEST_MAIN(TestLook)
#include "tst_look.moc"
