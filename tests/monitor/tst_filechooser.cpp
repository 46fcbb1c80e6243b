// The monitor's file dialogs: the name they offer (qm560-YYYYMMDD-HHMMSS with the filter's
// suffix), the suffix a name typed without one gets, and columns that hold their texts whole in
// both languages; the real dialog, offscreen.
#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "app/language.h"
#include "monitor/filechooser.h"

using namespace qm560;

// Registering Language with the meta-type system lets it serve as a QTest data column, which
// theColumnsHoldTheirTextsWhole fetches with QFETCH.
Q_DECLARE_METATYPE(qm560::Language)

namespace {

// Builds the QString from the bytes as UTF-8, so the Chinese filter texts below compare with what
// the dialog shows.
QString utf8(const char *s)
{
    return QString::fromUtf8(s);
}

// Two filters joined by ";;"; the first gives the suffix, so theNamesAndSuffixes expects ".csv"
// from it and nothing from a lone "(*)".
const QString kCsvFilter = utf8("CSV文件 (*.csv);;所有文件 (*)");
// The first filter lists two patterns; the rows expect "txt", the first of them, while a typed
// ".log" name is kept as it is.
const QString kTextFilter = utf8("文本文件 (*.txt *.log);;所有文件 (*)");

} // namespace

// The chooser's calls block until the dialog closes, so each test arms a helper first; it runs
// inside the dialog's own event loop, acts on the dialog, and closes it.
class TestFileChooser : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Each typeWhenOpen clears it, so a dialog that never showed leaves it empty, and the name
    // check in theDialogOffersANameOfTheMoment then fails.
    QString offered; // the name the dialog showed

    // When the dialog opens: notes the name it offers, types this one, and accepts.
    void typeWhenOpen(const QString &typed)
    {
        offered.clear();
        // A zero-delay timer fires on the first turn of whichever event loop runs next, which is
        // the modal dialog's once the chooser has opened it.
        QTimer::singleShot(0, this, [this, typed] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog) {
                // The dialog is not the active modal widget yet, so the helper re-arms itself and
                // looks again on the next turn of the loop.
                typeWhenOpen(typed); // not open yet
                return;
            }
            // Qt's widget-based file dialog gives its name field this object name; the test reads
            // the offered name from it and types over it.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            // QVERIFY returns only from this lambda, but it still records the failure against the
            // running test.
            QVERIFY(name);
            offered = name->text();
            name->setText(typed);
            // Pressing Return lets the dialog accept the typed text as it would for the operator,
            // including any suffix added on acceptance.
            QTest::keyClick(name, Qt::Key_Return); // as the operator takes it
        });
    }

    // When the dialog opens: checks its list once the folder is read, then cancels it.
    void checkColumnsWhenOpen(const QString &folder, int files)
    {
        // Uses the same wait-and-retry on the modal dialog as typeWhenOpen, then checks the list
        // and cancels.
        QTimer::singleShot(0, this, [this, folder, files] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog) {
                checkColumnsWhenOpen(folder, files);
                return;
            }
            // Once the folder is set, the list shows the three entries the test made, not the
            // working directory's.
            dialog->setDirectory(folder); // as the operator goes there
            checkColumns(*dialog, files);
            // Rejecting makes the chooser return an empty path, which the test checks after the
            // call returns.
            dialog->reject();
        });
    }

    // Checks the first four columns: none hidden, each caption fits its header section, each cell
    // is wide enough for its text, and together they fit the viewport.
    static void checkColumns(QFileDialog &dialog, int files)
    {
        auto *list = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
        QVERIFY(list);
        QVERIFY(list->isVisible());
        QAbstractItemModel *model = list->model();
        // The model reads the folder in the background, so the row count is polled, with events
        // processed, for up to 15 s.
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(list->rootIndex()), files, 15000);
        QCoreApplication::processEvents(); // the columns follow what was read
        const QHeaderView *header = list->header();
        const QFontMetrics fm = list->fontMetrics();
        // Counted once per side. If the metric were 2, margins would be 6, and a name cell with a
        // 16-pixel icon would need its text width plus 22 plus 6.
        const int margins = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
        int widths = 0;
        for (int c = 0; c < 4; ++c) {
            QVERIFY(!header->isSectionHidden(c));
            const QString caption = model->headerData(c, Qt::Horizontal).toString();
            QVERIFY2(header->sectionSize(c) >= header->fontMetrics().horizontalAdvance(caption),
                     qPrintable(caption));
            widths += header->sectionSize(c);
            for (int r = 0; r < files; ++r) {
                const QModelIndex index = model->index(r, c, list->rootIndex());
                const QString text = index.data().toString();
                const int icon = c == 0 ? list->iconSize().width() + margins : 0;
                const int needed = fm.horizontalAdvance(text) + icon + margins;
                QVERIFY2(list->visualRect(index).width() >= needed,
                         qPrintable(QStringLiteral("%1: %2 < %3")
                                        .arg(text)
                                        .arg(list->visualRect(index).width())
                                        .arg(needed)));
            }
        }
        // All four in view at the size the dialog opens with: nothing to scroll to.
        QVERIFY2(widths <= list->viewport()->width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(widths).arg(list->viewport()->width())));
    }

private slots:
    // The dialog tests expect the chosen file inside this folder, so the dialog has to start in
    // the working directory.
    void initTestCase() { QVERIFY(QDir::setCurrent(dir.path())); }

    // Rows that switch to English would otherwise leave the next test in English.
    void cleanup() { installTranslations(*qApp, Language::Chinese); }

    void theNamesAndSuffixes_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("name");
        // Seconds are truncated: 07:30:05.999 gives 073005, not 073006, which rounding would give.
        QTest::newRow("CSV") << kCsvFilter << "qm560-20261217-073005.csv";
        QTest::newRow("text") << kTextFilter << "qm560-20261217-073005.txt";
        QTest::newRow("English") << "CSV files (*.csv);;All files (*)"
                                 << "qm560-20261217-073005.csv";
        // With no pattern to take a suffix from, the name ends with the time and no dot.
        QTest::newRow("no suffix") << utf8("所有文件 (*)") << "qm560-20261217-073005";
    }
    void theNamesAndSuffixes()
    {
        QFETCH(QString, filter);
        QFETCH(QString, name);
        const QDateTime when(QDate(2026, 12, 17), QTime(7, 30, 5, 999));
        QCOMPARE(defaultFileName(when, defaultSuffix(filter)), name);
    }

    void theDialogOffersANameOfTheMoment_data()
    {
        QTest::addColumn<bool>("log");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("a CSV log, a name without a suffix") << true << kCsvFilter << "readings"
                                                            << "readings.csv"
                                                            << "csv";
        QTest::newRow("a CSV log, a name with one") << true << kCsvFilter << "readings.dat"
                                                    << "readings.dat"
                                                    << "csv";
        QTest::newRow("a log to a file") << true << kTextFilter << "traffic"
                                         << "traffic.txt"
                                         << "txt";
        QTest::newRow("a save, .log kept") << false << kTextFilter << "traffic.log"
                                           << "traffic.log"
                                           << "txt";
        QTest::newRow("a save, without a suffix") << false << kTextFilter << "saved"
                                                  << "saved.txt"
                                                  << "txt";
    }
    void theDialogOffersANameOfTheMoment()
    {
        QFETCH(bool, log);
        QFETCH(QString, filter);
        QFETCH(QString, typed);
        QFETCH(QString, chosen);
        QFETCH(QString, suffix);
        SystemFileChooser files;
        typeWhenOpen(typed);
        // The offered name only counts whole seconds, so the window opens a second early. If
        // before is 09:59:59.4, a name made at 10:00:00.7 still reads 10:00:00, which lies after
        // it.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        QString path;
        if (log) {
            const auto choice = files.logFile(nullptr, QStringLiteral("log"), filter);
            QVERIFY(choice);
            // Every typed name is new in the empty folder, so the chooser is expected to report no
            // replace for any row.
            QVERIFY(!choice->replace);
            path = choice->path;
        } else {
            path = files.saveFile(nullptr, QStringLiteral("save"), filter);
        }
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        // A name typed without a suffix gets the filter's first one; one typed with any suffix
        // keeps it, even ".dat" under the CSV filter.
        QCOMPARE(path, QDir(dir.path()).filePath(chosen));

        static const QRegularExpression form(QStringLiteral("^qm560-(\\d{8}-\\d{6})\\.(\\w+)$"));
        const QRegularExpressionMatch m = form.match(offered);
        QVERIFY2(m.hasMatch(), qPrintable(offered));
        // The offered name's suffix comes from the filter alone, whatever the operator then types.
        QCOMPARE(m.captured(2), suffix);
        const QDateTime when =
            QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMdd-HHmmss"));
        QVERIFY2(when >= before && when <= after, qPrintable(offered));
    }

    // The name of a log as the dialogs offer it, a folder, and a long name; the size, the type
    // and the date with time beside them.
    void theColumnsHoldTheirTextsWhole_data()
    {
        QTest::addColumn<Language>("language");
        QTest::addColumn<bool>("open");
        QTest::newRow("Chinese, save") << Language::Chinese << false;
        QTest::newRow("English, save") << Language::English << false;
        QTest::newRow("Chinese, open") << Language::Chinese << true;
        QTest::newRow("English, open") << Language::English << true;
    }
    void theColumnsHoldTheirTextsWhole()
    {
        QFETCH(Language, language);
        QFETCH(bool, open);
        // Set before the dialog opens, so its header captions and column texts are in this row's
        // language.
        installTranslations(*qApp, language);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // One folder and two files make the three rows checkColumnsWhenOpen waits for; the long
        // name tests the name column.
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("records")));
        for (const QString &name : {QStringLiteral("qm560-20261217-073005.csv"),
                                    QStringLiteral("line 3 after the new controllers.csv")}) {
            QFile file(QDir(folder.path()).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // 123456 bytes each, so the size column holds a size of several digits.
            file.write(QByteArray(123456, 'x'));
        }
        SystemFileChooser files;
        checkColumnsWhenOpen(folder.path(), 3);
        const QString path = open ? files.openFile(nullptr, QStringLiteral("open"), kCsvFilter)
                                  : files.saveFile(nullptr, QStringLiteral("save"), kCsvFilter);
        // The helper rejected the dialog, so both kinds of call must return an empty path.
        QVERIFY(path.isEmpty());
    }
};

// QTEST_MAIN builds a QApplication, which the dialog and its widgets need.
QTEST_MAIN(TestFileChooser)
#include "tst_filechooser.moc"
