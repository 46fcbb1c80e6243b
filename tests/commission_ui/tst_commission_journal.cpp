// The journal of the windows' writes on the simulator: the main window's 设置 and address
// change, and the commissioning window's apply, undo and calibration, each a line of JSON.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "commission_ui/calibrationtab.h"
#include "commission_ui/parametersettab.h"
#include "commission_ui/recordtab.h"
#include "commissiononsim.h"

using namespace qm560;

class tst_CommissionJournal : public QObject, public CommissionOnSim {
    Q_OBJECT

    void start(const QStringList &simArgs)
    {
        QFile::remove(journal());
        startMainWindow(simArgs);
    }

    QString journal() const { return state.filePath(QStringLiteral("qm560/journal.jsonl")); }

    QList<QJsonObject> entries() const
    {
        QList<QJsonObject> list;
        QFile f(journal());
        if (!f.open(QIODevice::ReadOnly))
            return list;
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (!line.isEmpty())
                list << QJsonDocument::fromJson(line).object();
        }
        return list;
    }

    static QJsonObject readJson(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

private slots:
    void initTestCase() { keepStateApart(); }
    void cleanup() { stopAll(); }

    void theMainWindowsSetAndAddressChange()
    {
        start({"--address", "1"});
        if (QTest::currentTestFailed())
            return;
        const int before = w()->RecvCount();
        click(w(), "comDoOnce"); // a poll: the window knows what the unit holds
        QTRY_COMPARE(w()->RecvCount(), before + 1);
        typeInto(w(), "txtValue(3)", QStringLiteral("25"));
        click(w(), "cmdSet(0)");
        QTRY_COMPARE(entries().size(), 1);
        const QJsonObject set = entries()[0];
        QCOMPARE(set.value("source").toString(), QStringLiteral("window"));
        QCOMPARE(set.value("line").toString(), run.sim().path());
        QCOMPARE(set.value("station").toInt(), 1);
        QCOMPARE(set.value("parameter").toString(), QStringLiteral("temperature_upper"));
        QCOMPARE(set.value("value").toDouble(), 25.0);
        QCOMPARE(set.value("before").toDouble(), 30.0);
        QCOMPARE(set.value("read_back").toDouble(), 25.0); // the echo
        QCOMPARE(set.value("result").toString(), QStringLiteral("written"));
        QVERIFY(set.value("time").toString().startsWith(QStringLiteral("20")));

        typeInto(w(), "txtSetID(0)", QStringLiteral("1"));
        typeInto(w(), "txtSetID(1)", QStringLiteral("9"));
        click(w(), "cmdChangeID");
        QTRY_COMPARE(entries().size(), 2);
        const QJsonObject address = entries()[1];
        QCOMPARE(address.value("source").toString(), QStringLiteral("window"));
        QCOMPARE(address.value("station").toInt(), 1);
        QCOMPARE(address.value("address").toInt(), 9);
        QCOMPARE(address.value("before").toInt(), 1);
        QVERIFY(!address.contains("parameter"));
        QCOMPARE(address.value("result").toString(), QStringLiteral("written"));
    }

    void aSetToASilentStationIsSentNotConfirmed()
    {
        start({"--address", "1"});
        if (QTest::currentTestFailed())
            return;
        typeInto(w(), "txtStationID", QStringLiteral("7"));
        typeInto(w(), "txtValue(4)", QStringLiteral("12"));
        click(w(), "cmdSet(1)");
        // The next request settles it: nothing came.
        typeInto(w(), "txtValue(5)", QStringLiteral("2"));
        click(w(), "cmdSet(2)");
        QTRY_COMPARE(entries().size(), 1);
        QCOMPARE(entries()[0].value("station").toInt(), 7);
        QCOMPARE(entries()[0].value("result").toString(), QStringLiteral("sent_unconfirmed"));
        QVERIFY(!entries()[0].contains("read_back"));
    }

    void theCommissioningWindowsApplyUndoAndCalibration()
    {
        start({"--address", "5"});
        if (QTest::currentTestFailed())
            return;
        openCommission();
        // With a record folder, every apply and calibration leaves the unit's record.
        const QString folder = state.filePath(QStringLiteral("records"));
        control<QLineEdit>(cw(), "txtRecordFolder")->setText(folder);
        control<QLineEdit>(cw(), "txtSite")->setText(QStringLiteral("Plant 7"));
        control<QLineEdit>(cw(), "txtTechnician")->setText(QStringLiteral("Li Wei"));
        control<QLineEdit>(cw(), "txtSerial")->setText(QStringLiteral("SN-5"));
        control<QLineEdit>(cw(), "txtInstrument")->setText(QStringLiteral("Vaisala HM70"));
        control<QLineEdit>(cw(), "txtCertificate")->setText(QStringLiteral("C-2291"));
        cw()->tabs()->setCurrentWidget(cw()->sets());
        control<QSpinBox>(cw(), QStringLiteral("spnStation"))->setValue(5);
        waitForSets([this] { click(cw(), "cmdReadSet"); });
        typeInto(cw(), "txtNew(3)", "35.00");
        waitForSets([this] { click(cw(), "cmdApply"); });
        QCOMPARE(entries().size(), 1);
        const QJsonObject apply = entries()[0];
        QCOMPARE(apply.value("source").toString(), QStringLiteral("commission"));
        QCOMPARE(apply.value("line").toString(), run.sim().path());
        QCOMPARE(apply.value("station").toInt(), 5);
        QCOMPARE(apply.value("parameter").toString(), QStringLiteral("temperature_upper"));
        QCOMPARE(apply.value("value").toDouble(), 35.0);
        QCOMPARE(apply.value("before").toDouble(), 30.0);
        QCOMPARE(apply.value("read_back").toDouble(), 35.0);
        QCOMPARE(apply.value("result").toString(), QStringLiteral("written"));
        const QStringList applied = cw()->records()->lastRecord();
        QCOMPARE(applied.size(), 3);
        QVERIFY2(applied[0].startsWith(folder + QStringLiteral("/qm560-record-5-")),
                 qPrintable(applied[0]));
        const QJsonObject record = readJson(applied[0]);
        QCOMPARE(record.value("format").toString(), QStringLiteral("qm560-record"));
        QCOMPARE(record.value("station").toInt(), 5);
        QCOMPARE(record.value("site").toString(), QStringLiteral("Plant 7"));
        QCOMPARE(record.value("technician").toString(), QStringLiteral("Li Wei"));
        QCOMPARE(record.value("serial").toString(), QStringLiteral("SN-5"));
        QCOMPARE(record.value("line").toObject().value("device").toString(), run.sim().path());
        const QJsonObject upper = record.value("parameters").toArray()[0].toObject();
        QCOMPARE(upper.value("before").toDouble(), 30.0);
        QCOMPARE(upper.value("after").toDouble(), 35.0);
        QCOMPARE(record.value("result").toString(), QStringLiteral("pass"));
        QVERIFY(record.value("statistics").toObject().value("good").toInt() >= 3);

        waitForSets([this] { click(cw(), "cmdUndo"); });
        QCOMPARE(entries().size(), 2);
        QCOMPARE(entries()[1].value("value").toDouble(), 30.0);
        QCOMPARE(entries()[1].value("before").toDouble(), 35.0);
        QCOMPARE(entries()[1].value("result").toString(), QStringLiteral("written"));

        cw()->tabs()->setCurrentWidget(cw()->calibration());
        cw()->calibration()->setSampleInterval(20);
        typeInto(cw(), "txtReferenceTemperature", "23.00");
        QSignalSpy finished(cw()->calibration(), &CalibrationTab::finished);
        click(cw(), "cmdCalibrate");
        QVERIFY(finished.wait(20000));
        QCOMPARE(entries().size(), 3);
        const QJsonObject calibration = entries()[2];
        QCOMPARE(calibration.value("source").toString(), QStringLiteral("commission"));
        QCOMPARE(calibration.value("parameter").toString(),
                 QStringLiteral("temperature_correction"));
        QCOMPARE(calibration.value("value").toDouble(), -0.45);
        QCOMPARE(calibration.value("before").toDouble(), 0.0);
        QCOMPARE(calibration.value("read_back").toDouble(), -0.45);
        QCOMPARE(calibration.value("result").toString(), QStringLiteral("written"));
        const QJsonObject calibrated = readJson(cw()->records()->lastRecord().value(0));
        const QJsonObject block = calibrated.value("calibration").toObject();
        QCOMPARE(block.value("instrument").toString(), QStringLiteral("Vaisala HM70"));
        QCOMPARE(block.value("certificate").toString(), QStringLiteral("C-2291"));
        const QJsonObject t = block.value("temperature").toObject();
        QCOMPARE(t.value("reference").toDouble(), 23.0);
        QCOMPARE(t.value("mean_before").toDouble(), 23.45);
        QCOMPARE(t.value("correction_after").toDouble(), -0.45);
        QCOMPARE(t.value("mean_after").toDouble(), 23.0);
        QCOMPARE(t.value("tolerance").toDouble(), 0.5);
        QCOMPARE(t.value("result").toString(), QStringLiteral("pass"));
        QVERIFY(block.value("humidity").isNull());
        QCOMPARE(calibrated.value("result").toString(), QStringLiteral("pass"));
        // The window shows the journal, the newest first.
        QTableWidget *table = cw()->records()->journal();
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("temperature_correction"));
    }
};

QTEST_MAIN(tst_CommissionJournal)
#include "tst_commission_journal.moc"
