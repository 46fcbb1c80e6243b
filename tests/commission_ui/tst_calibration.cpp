/*
 * Checks calibrate(), which takes a present correction, a reference and a list of readings, all in
 * hundredths, and returns their mean, their spread and a new correction, refusing one that is too
 * far from zero or made from no readings.
 */
#include <QTest>

#include "commission/calibration.h"

using namespace qm560;

class tst_Calibration : public QObject {
    Q_OBJECT
private slots:
    void correction_data()
    {
        // All in hundredths: present correction, reference, samples; the mean, the spread, the
        // new correction and whether it is refused.
        QTest::addColumn<int>("present");
        QTest::addColumn<int>("reference");
        QTest::addColumn<QList<int>>("samples");
        QTest::addColumn<double>("mean");
        QTest::addColumn<int>("spread");
        QTest::addColumn<int>("corrected");
        QTest::addColumn<bool>("refused");
        // Ten equal readings give a spread of 0; halves alternates 2345 and 2346, for a mean of
        // 2345.5 and a spread of 1.
        const QList<int> at2345(10, 2345);
        const QList<int> at2350(10, 2350);
        QList<int> halves;
        for (int i = 0; i < 10; ++i)
            halves << (i % 2 ? 2346 : 2345);
        QList<int> spread;
        for (int i = 0; i < 10; ++i)
            spread << 2340 + i;
        QTest::newRow("on the reference: no change")
            << 0 << 2345 << at2345 << 2345.0 << 0 << 0 << false;
        QTest::newRow("reads 0.50 high") << 0 << 2300 << at2350 << 2350.0 << 0 << -50 << false;
        // 120 + 2300 − 2350 = 70: the new correction is the present one plus the reference less
        // the mean.
        QTest::newRow("the present correction kept in")
            << 120 << 2300 << at2350 << 2350.0 << 0 << 70 << false;
        // 0 + 2300 − 2345.5 = −45.5 hundredths, which rounds away from zero to −46.
        QTest::newRow("-0.455 rounds away from zero to -0.46")
            << 0 << 2300 << halves << 2345.5 << 1 << -46 << false;
        QTest::newRow("0.005 rounds away from zero to 0.01")
            << 0 << 2346 << halves << 2345.5 << 1 << 1 << false;
        QTest::newRow("spread of ten readings") << 0 << 2345 << spread << 2344.5 << 9 << 1 << false;
        QTest::newRow("10.00 is allowed") << 0 << 3345 << at2345 << 2345.0 << 0 << 1000 << false;
        // 1000 passes and 1001 is refused, at either sign; the −10.00 rows show the bound is on
        // the new correction, not on its change from −500, and a refused row still reports the
        // value it would have written.
        QTest::newRow("10.01 is refused") << 0 << 3346 << at2345 << 2345.0 << 0 << 1001 << true;
        QTest::newRow("-10.00 is allowed")
            << -500 << 2345 << QList<int>(10, 2845) << 2845.0 << 0 << -1000 << false;
        QTest::newRow("-10.01 is refused")
            << -500 << 2344 << QList<int>(10, 2845) << 2845.0 << 0 << -1001 << true;
        QTest::newRow("negative temperatures")
            << 0 << -1000 << QList<int>(10, -1020) << -1020.0 << 0 << 20 << false;
    }
    void correction()
    {
        QFETCH(int, present);
        QFETCH(int, reference);
        QFETCH(QList<int>, samples);
        QFETCH(double, mean);
        QFETCH(int, spread);
        QFETCH(int, corrected);
        QFETCH(bool, refused);
        // The rows' QList<int> samples are handed over as the std::vector<long> that calibrate()
        // takes.
        const Calibration c =
            calibrate(present, reference, std::vector<long>(samples.begin(), samples.end()));
        QVERIFY(c.mean.has_value());
        QCOMPARE(*c.mean, mean);
        QCOMPARE(c.spread, long(spread));
        QCOMPARE(c.corrected, long(corrected));
        QCOMPARE(c.refused, refused);
    }

    void withoutSamplesNothingIsWritten()
    {
        // With no readings the mean stays empty and the result is refused.
        const Calibration c = calibrate(0, 2345, {});
        QVERIFY(!c.mean);
        QVERIFY(c.refused);
    }
};

QTEST_APPLESS_MAIN(tst_Calibration)
#include "tst_calibration.moc"
