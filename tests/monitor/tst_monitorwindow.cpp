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

    // Opened the first time, the monitor lies inside the screen, beside the main window;
    // moved by the operator, it opens again where it was left. (Where it goes on screens of
    // other sizes: tst_placement.)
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
        // Beside the main window where the screen has the room (the offscreen one may not).
        if (screen.width() >= main.width() + 8 + m->minimumWidth())
            QVERIFY(!shown.intersects(main));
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
