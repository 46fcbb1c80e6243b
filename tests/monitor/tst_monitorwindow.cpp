// The monitor's window: where it opens against the main window, and the smallest size it
// can be made, at which every control is still whole.
#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include "app/language.h"
#include "monitor/monitor.h"
#include "monitor/monitorwindow.h"
#include "monitor/trendchart.h"
#include "ptywindow.h"
#include "recordingfiles.h"

using namespace qm560;

Q_DECLARE_METATYPE(qm560::Language)

class TestMonitorWindow : public QObject, PtyWindow {
    Q_OBJECT

private slots:
    void cleanup()
    {
        closeWindow();
        installTranslations(*qApp, Language::Chinese);
    }

    // Frames in screen pixels: the main window's, the monitor's wanted size and its minimum,
    // the screen's available area.
    void placement_data()
    {
        QTest::addColumn<QRect>("main");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        const QSize frame(1100, 650);
        QTest::newRow("room on the right") << QRect(0, 0, 680, 560) << frame
                                           << QRect(0, 0, 1920, 1040) << QRect(688, 0, 1100, 650);
        QTest::newRow("main on the right: on its left")
            << QRect(1240, 100, 680, 560) << frame << QRect(0, 0, 1920, 1040)
            << QRect(132, 100, 1100, 650);
        QTest::newRow("room for less than its width: narrowed to the room")
            << QRect(0, 0, 680, 560) << frame << QRect(0, 0, 1600, 1000) << QRect(688, 0, 912, 650);
        QTest::newRow("the wider side when neither takes it whole")
            << QRect(800, 0, 680, 560) << frame << QRect(0, 0, 2000, 1000)
            << QRect(0, 0, 792, 650);
        QTest::newRow("no room either side: offset over it, inside the screen")
            << QRect(467, 222, 680, 560) << frame << QRect(0, 0, 1600, 1000)
            << QRect(500, 270, 1100, 650);
        QTest::newRow("a screen smaller than the monitor")
            << QRect(0, 0, 680, 560) << frame << QRect(0, 0, 1024, 740) << QRect(0, 48, 1024, 650);
        QTest::newRow("a second screen under a panel")
            << QRect(2000, 100, 680, 560) << frame << QRect(1920, 30, 1920, 1050)
            << QRect(2688, 100, 1100, 650);
        QTest::newRow("main low on the screen: moved up to fit")
            << QRect(0, 700, 680, 300) << frame << QRect(0, 0, 1920, 1040)
            << QRect(688, 390, 1100, 650);
    }
    void placement()
    {
        QFETCH(QRect, main);
        QFETCH(QSize, frame);
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        QCOMPARE(monitorPlacement(main, frame, QSize(720, 480), available), expected);
    }

    // Opened the first time, the monitor lies inside the screen, beside the main window or
    // offset over it; moved by the operator, it opens again where it was left.
    void opensBesideOrOverTheMainWindow()
    {
        openWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        RecordingFiles files;
        Monitor monitor(*w, dialogs, files);
        monitor.open();
        MonitorWindow *m = monitor.window();
        QVERIFY(QTest::qWaitForWindowExposed(m));
        const QRect screen = w->screen()->availableGeometry();
        const QRect main = w->frameGeometry();
        const QRect shown = m->frameGeometry();
        QVERIFY2(screen.contains(shown), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                      .arg(shown.x()).arg(shown.y())
                                                      .arg(shown.width()).arg(shown.height())));
        const bool beside = !shown.intersects(main);
        const bool offset = shown.topLeft() == QPoint(std::min(main.x() + 48, screen.right() + 1 - shown.width()),
                                                      std::min(main.y() + 48, screen.bottom() + 1 - shown.height()));
        QVERIFY(beside || offset);
        QVERIFY(m->width() >= m->minimumWidth());

        m->move(m->pos() + QPoint(-7, -5));
        const QPoint left = m->pos();
        m->close();
        monitor.open();
        QCOMPARE(m->pos(), left);
    }

    // At its smallest the monitor shows every button whole, on both tabs and in both
    // languages; nothing overlaps; the trend's panes keep four value labels, the relay
    // lanes their two states.
    void smallestSizeKeepsEveryControlWhole_data()
    {
        QTest::addColumn<Language>("language");
        QTest::newRow("Chinese") << Language::Chinese;
        QTest::newRow("English") << Language::English;
    }
    void smallestSizeKeepsEveryControlWhole()
    {
        QFETCH(Language, language);
        installTranslations(*qApp, language);
        openWindow();
        RecordingFiles files;
        Monitor monitor(*w, dialogs, files);
        monitor.open();
        MonitorWindow *m = monitor.window();
        QVERIFY(m->minimumWidth() >= MonitorWindow::kMinimumWidth);
        m->resize(m->minimumSize());
        QVERIFY(QTest::qWaitForWindowExposed(m));
        auto *tabs = m->findChild<QTabWidget *>(QStringLiteral("tabMonitor"));
        QVERIFY(tabs);
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            QTRY_COMPARE(m->size(), m->minimumSize());
            QCoreApplication::processEvents();
            QList<QWidget *> controls;
            for (QWidget *c : m->findChildren<QWidget *>()) {
                if (!c->isVisibleTo(m) || c->objectName().isEmpty() || c->objectName().startsWith(QLatin1String("qt_")))
                    continue;
                if (auto *b = qobject_cast<QAbstractButton *>(c)) {
                    QVERIFY2(b->width() >= b->sizeHint().width() && b->height() >= b->sizeHint().height(),
                             qPrintable(b->objectName() + QLatin1Char(' ') + b->text()));
                    controls << c;
                }
                const QRect inWindow(c->mapTo(m, QPoint(0, 0)), c->size());
                QVERIFY2(m->rect().contains(inWindow), qPrintable(c->objectName()));
            }
            for (QWidget *a : controls)
                for (QWidget *b : controls)
                    if (a != b && a->parentWidget() == b->parentWidget())
                        QVERIFY2(!a->geometry().intersects(b->geometry()),
                                 qPrintable(a->objectName() + QLatin1String(" over ") + b->objectName()));
        }
        m->showTrend();
        QCoreApplication::processEvents();
        const TrendPlot &plot = m->trend().plot();
        const int line = plot.fontMetrics().height();
        for (const auto area : {TrendPlot::Area::Temperature, TrendPlot::Area::Humidity})
            QVERIFY2(plot.plotRect(area).height() >= 3 * line,
                     qPrintable(QString::number(plot.plotRect(area).height())));
        QVERIFY(plot.plotRect(TrendPlot::Area::Relays).height() >= 4 * line);
        QVERIFY(plot.plotRect(TrendPlot::Area::Temperature).width() >= 400);
    }
};

QTEST_MAIN(TestMonitorWindow)
#include "tst_monitorwindow.moc"
