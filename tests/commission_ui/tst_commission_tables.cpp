// The commissioning window's tables in both languages: rows of one line on every tab, a refused
// new value told whole (its cell, the cell's tooltip, the line under the table), and a text a
// column cuts shown whole as its tooltip.

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <memory>

#include "app/language.h"
#include "commission_ui/commission.h"
#include "commission_ui/commissionwindow.h"
#include "commission_ui/parametersettab.h"
#include "commission_ui/tables.h"
#include "recordingfiles.h"
#include "simwindow.h"

using namespace qm560;

Q_DECLARE_METATYPE(qm560::Language)

namespace {

QString utf8(const char *s)
{
    return QString::fromUtf8(s);
}

// The size the window opens at on a screen with room for it.
const QSize kDefaultSize(860, 640);

} // namespace

class tst_CommissionTables : public QObject {
    Q_OBJECT

    e2e::SimWindow run;
    RecordingFiles files;
    std::unique_ptr<Commission> commission;
    QTemporaryDir state;

    CommissionWindow *cw() const { return commission->window(); }

    // The window in the language, at its default size.
    void start(Language language)
    {
        installTranslations(*qApp, language);
        run.dialogs.clear();
        run.startSim({QStringLiteral("--address"), QStringLiteral("1")});
        commission = std::make_unique<Commission>(*run.window(), run.dialogs, files);
        run.window()->show();
        QVERIFY(QTest::qWaitForWindowActive(run.window()));
        QTest::keyClick(run.window(), Qt::Key_K, Qt::ControlModifier);
        QVERIFY(cw());
        QVERIFY(cw()->isVisible());
        cw()->resize(kDefaultSize);
        QVERIFY(QTest::qWaitForWindowExposed(cw()));
    }

    static void addLanguages()
    {
        QTest::addColumn<Language>("language");
        QTest::newRow("Chinese") << Language::Chinese;
        QTest::newRow("English") << Language::English;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(state.isValid());
        qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    }

    void cleanup()
    {
        commission.reset();
        run.stop();
        installTranslations(*qApp, Language::Chinese);
    }

    void everyTabsRowsAreOneLineHigh_data() { addLanguages(); }
    void everyTabsRowsAreOneLineHigh()
    {
        QFETCH(Language, language);
        start(language);
        if (QTest::currentTestFailed())
            return;
        int tables = 0;
        for (int tab = 0; tab < cw()->tabs()->count(); ++tab) {
            cw()->tabs()->setCurrentIndex(tab);
            for (QTableView *table : cw()->tabs()->widget(tab)->findChildren<QTableView *>()) {
                ++tables;
                const QFontMetrics fm = table->fontMetrics();
                const QString where =
                    QStringLiteral("tab %1, %2").arg(tab + 1).arg(table->objectName());
                const QHeaderView *rows = table->verticalHeader();
                QCOMPARE(rows->sectionResizeMode(0), QHeaderView::Fixed);
                // One line of text with a little room, far from a second line.
                const int h = rows->defaultSectionSize();
                QVERIFY2(h >= fm.height() && h < fm.height() + fm.lineSpacing() / 2,
                         qPrintable(QStringLiteral("%1: %2").arg(where).arg(h)));
                for (int r = 0; r < table->model()->rowCount(); ++r)
                    QVERIFY2(table->rowHeight(r) == h, qPrintable(where));
            }
        }
        QVERIFY(tables >= 7);

        // The parameter set's ten rows all in view, each new value's box inside its row.
        cw()->tabs()->setCurrentWidget(cw()->sets());
        QTableWidget *table = cw()->sets()->table();
        QCOMPARE(table->rowCount(), 10);
        for (int r = 0; r < table->rowCount(); ++r) {
            QVERIFY2(table->viewport()->rect().contains(table->visualItemRect(table->item(r, 0))),
                     qPrintable(QString::number(r)));
            QWidget *box = table->cellWidget(r, 4);
            QVERIFY(box);
            QVERIFY(box->height() <= table->rowHeight(r));
        }
    }

    // The reason of a refusal, however long, in the state's cell whole (the column as wide as
    // it), in the cell's and the box's tooltips, and on the line under the table.
    void aRefusalIsReadWhole_data()
    {
        QTest::addColumn<Language>("language");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("mended");
        const auto mended = [](int row) { return row == 9 ? "9600" : row == 0 ? "25" : "5"; };
        const auto zh = [mended](const char *name, const char *box, const char *typed, int row,
                                 const char *caption, const char *reason) {
            QTest::addRow("Chinese, %s", name)
                << Language::Chinese << QString::fromLatin1(box) << QString::fromLatin1(typed)
                << row << utf8(caption) << utf8(reason) << utf8("拒绝：") + utf8(reason)
                << QString::fromLatin1(mended(row));
        };
        const auto en = [mended](const char *name, const char *box, const char *typed, int row,
                                 const char *caption, const char *reason) {
            QTest::addRow("English, %s", name)
                << Language::English << QString::fromLatin1(box) << QString::fromLatin1(typed)
                << row << utf8(caption) << utf8(reason)
                << QStringLiteral("refused: ") + utf8(reason) << QString::fromLatin1(mended(row));
        };
        zh("out of range", "txtNew(3)", "200", 0, "温度上限", "超出范围（值范围为：0.10到100.00）");
        zh("letters", "txtNew(4)", "abc", 1, "温度下限",
           "你输入的值有误，请输入0-9的数据，不能含字母！");
        zh("a rate not in the list", "txtNew(12)", "1200", 9, "波特率",
           "你输入的值有误，正确的值范围为2400,4800,9600,19200或38400!");
        en("out of range", "txtNew(3)", "200", 0, "Temp. max",
           "out of range (Range: 0.10 to 100.00)");
        en("letters", "txtNew(4)", "abc", 1, "Temp. min",
           "The value you entered is not valid: enter digits 0-9, no letters!");
        en("a rate not in the list", "txtNew(12)", "1200", 9, "Baud rate",
           "The value you entered is not valid: the valid values are 2400, 4800, 9600, 19200 or "
           "38400!");
    }
    void aRefusalIsReadWhole()
    {
        QFETCH(Language, language);
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(int, row);
        QFETCH(QString, caption);
        QFETCH(QString, reason);
        QFETCH(QString, state);
        QFETCH(QString, mended);
        start(language);
        if (QTest::currentTestFailed())
            return;
        cw()->tabs()->setCurrentWidget(cw()->sets());
        QTableWidget *table = cw()->sets()->table();
        auto *line = cw()->findChild<QLabel *>(QStringLiteral("lblRefusal"));
        QVERIFY(line);
        QVERIFY(line->text().isEmpty());

        typeInto(cw(), box, typed);
        QTableWidgetItem *cell = table->item(row, 5);
        QCOMPARE(cell->text(), state);
        QCOMPARE(cell->toolTip(), state);
        QCOMPARE(control<QLineEdit>(cw(), box)->toolTip(), reason);
        // The column holds the whole text, and fits the table's view when scrolled to it.
        const QFontMetrics fm = table->fontMetrics();
        QVERIFY2(table->columnWidth(5) >= fm.horizontalAdvance(state) + 2,
                 qPrintable(QStringLiteral("%1 < %2")
                                .arg(table->columnWidth(5))
                                .arg(fm.horizontalAdvance(state))));
        QVERIFY(table->columnWidth(5) <= table->viewport()->width());
        QVERIFY(table->rowHeight(row) >= fm.height());

        // The line under the table: the parameter and the whole reason, all of it in view.
        QCOMPARE(line->text(),
                 caption + (language == Language::Chinese ? utf8("：") : QStringLiteral(": ")) +
                     state);
        QVERIFY(line->isVisible());
        QVERIFY2(line->heightForWidth(line->width()) <= line->height(),
                 qPrintable(QStringLiteral("%1 > %2")
                                .arg(line->heightForWidth(line->width()))
                                .arg(line->height())));

        // Mended, the refusal goes.
        typeInto(cw(), box, mended);
        QVERIFY2(table->item(row, 5)->text().isEmpty(), qPrintable(table->item(row, 5)->text()));
        QVERIFY(line->text().isEmpty());
    }

    // A cell its column cuts shows its whole text as a tooltip; one that fits shows none.
    void aCutTextShowsWholeInItsTooltip()
    {
        QTableWidget table(1, 2);
        useOneLineRows(table);
        const QString whole = QStringLiteral("sent, not confirmed: no reply to the read-back");
        table.setItem(0, 0, new QTableWidgetItem(QStringLiteral("ok")));
        table.setItem(0, 1, new QTableWidgetItem(whole));
        table.setColumnWidth(0, 80);
        table.setColumnWidth(1, 60);
        table.resize(300, 120);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QWidget *view = table.viewport();
        const auto hover = [&](int column) {
            const QPoint at = table.visualItemRect(table.item(0, column)).center();
            QHelpEvent help(QEvent::ToolTip, at, view->mapToGlobal(at));
            QApplication::sendEvent(view, &help);
        };
        hover(0);
        QVERIFY(QToolTip::text().isEmpty());
        hover(1);
        QTRY_COMPARE(QToolTip::text(), whole);
        // The row stays one line high however long the text.
        QCOMPARE(table.rowHeight(0), oneLineRowHeight(table));
        QToolTip::hideText();
    }
};

QTEST_MAIN(tst_CommissionTables)
#include "tst_commission_tables.moc"
