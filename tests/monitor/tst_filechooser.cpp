// The monitor's file dialogs: the name they offer (qm560-YYYYMMDD-HHMMSS with the filter's
// suffix), and the suffix a name typed without one gets; the real dialog, offscreen.
#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "monitor/filechooser.h"

using namespace qm560;

namespace {

QString utf8(const char *s)
{
    return QString::fromUtf8(s);
}

const QString kCsvFilter = utf8("CSV文件 (*.csv);;所有文件 (*)");
const QString kTextFilter = utf8("文本文件 (*.txt *.log);;所有文件 (*)");

} // namespace

class TestFileChooser : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString offered; // the name the dialog showed

    // When the dialog opens: notes the name it offers, types this one, and accepts.
    void typeWhenOpen(const QString &typed)
    {
        offered.clear();
        QTimer::singleShot(0, this, [this, typed] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog) {
                typeWhenOpen(typed); // not open yet
                return;
            }
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            offered = name->text();
            name->setText(typed);
            QTest::keyClick(name, Qt::Key_Return); // as the operator takes it
        });
    }

private slots:
    void initTestCase() { QVERIFY(QDir::setCurrent(dir.path())); }

    void theNamesAndSuffixes_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("name");
        QTest::newRow("CSV") << kCsvFilter << "qm560-20261217-073005.csv";
        QTest::newRow("text") << kTextFilter << "qm560-20261217-073005.txt";
        QTest::newRow("English") << "CSV files (*.csv);;All files (*)"
                                 << "qm560-20261217-073005.csv";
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
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        QString path;
        if (log) {
            const auto choice = files.logFile(nullptr, QStringLiteral("log"), filter);
            QVERIFY(choice);
            QVERIFY(!choice->replace);
            path = choice->path;
        } else {
            path = files.saveFile(nullptr, QStringLiteral("save"), filter);
        }
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        QCOMPARE(path, QDir(dir.path()).filePath(chosen));

        static const QRegularExpression form(QStringLiteral("^qm560-(\\d{8}-\\d{6})\\.(\\w+)$"));
        const QRegularExpressionMatch m = form.match(offered);
        QVERIFY2(m.hasMatch(), qPrintable(offered));
        QCOMPARE(m.captured(2), suffix);
        const QDateTime when =
            QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMdd-HHmmss"));
        QVERIFY2(when >= before && when <= after, qPrintable(offered));
    }
};

QTEST_MAIN(TestFileChooser)
#include "tst_filechooser.moc"
