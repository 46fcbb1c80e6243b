// The trend as drawn: what each part of it takes of the screen, the axes against the data, the
// limits as they were in force, and the zoom.
#include <QAccessible>
#include <QApplication>
#include <QDateTime>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <set>

#include "monitor/trendchart.h"

using namespace qm560;

namespace {

constexpr std::int64_t kT0 = 1'700'000'000'000; // ms since the epoch, a whole minute

// A good poll reply's content: the values and the relays, the controller's power-up limits
// (30.00 / 10.00 ℃ hysteresis 1.00, 80.00 / 40.00 %RH hysteresis 2.00) unless given.
TrendSample sample(double temperature, double humidity, int relays, double temperatureUpper = 30)
{
    TrendSample s;
    s.temperature = temperature;
    s.humidity = humidity;
    s.relays = relays;
    s.values[0] = temperature;
    s.values[1] = humidity;
    s.values[2] = relays;
    s.values[3] = temperatureUpper;
    s.values[4] = 10.0;
    s.values[5] = 1.0;
    s.values[7] = 80.0;
    s.values[8] = 40.0;
    s.values[9] = 2.0;
    return s;
}

// A minute of polling at 50 ms on the controller's power-up values: temperature about
// 23.45 ℃, humidity about 55 %RH, both drifting; the relays switching now and then.
void feedMinute(TrendModel &model, std::int64_t start = kT0)
{
    for (int i = 0; i <= 1200; ++i) {
        const double s = i * 0.05;
        model.add(start + i * 50, sample(23.45 + 1.5 * std::sin(s / 9), 55 + 6 * std::sin(s / 13),
                                         (i / 140) % 4));
    }
}

std::set<int> inkOf(const QImage &image, QRgb background)
{
    std::set<int> ink;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] != background)
                ink.insert(y * image.width() + x);
    }
    return ink;
}

QImage rendered(TrendPlot &plot, unsigned layers)
{
    plot.setLayers(layers);
    return plot.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestTrendChart : public QObject {
    Q_OBJECT

private slots:
    // Each of the curves, the four limit lines and the two relay traces drawn alone: no pixel
    // of one is a pixel of another, at the controller's power-up limits, with every limit
    // brought into view.
    void curvesLimitsAndRelaysShareNoPixel_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("limitsInView");
        QTest::newRow("1000x600, limits in view") << QSize(1000, 600) << true;
        QTest::newRow("smallest, limits in view") << QSize(0, 0) << true;
        QTest::newRow("1000x600, the data's range only") << QSize(1000, 600) << false;
    }
    void curvesLimitsAndRelaysShareNoPixel()
    {
        QFETCH(QSize, size);
        QFETCH(bool, limitsInView);
        TrendChart chart;
        chart.setSpan(TrendChart::Span::Minute);
        chart.setLimitsInView(limitsInView);
        chart.resize(size.isEmpty() ? chart.minimumSizeHint() : size);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        feedMinute(chart.model());
        chart.redraw();
        TrendPlot &plot = chart.plot();
        const QRgb background = rendered(plot, 0).pixel(0, 0);
        const std::vector<std::pair<const char *, unsigned>> parts{
            {"temperature", TrendPlot::TemperatureCurve}, {"humidity", TrendPlot::HumidityCurve},
            {"temperature upper", TrendPlot::TemperatureUpper},
            {"temperature lower", TrendPlot::TemperatureLower},
            {"humidity upper", TrendPlot::HumidityUpper}, {"humidity lower", TrendPlot::HumidityLower},
            {"relay 1", TrendPlot::Relay1}, {"relay 2", TrendPlot::Relay2}};
        std::vector<std::set<int>> ink;
        for (const auto &[name, layer] : parts) {
            ink.push_back(inkOf(rendered(plot, layer), background));
            const bool limit = layer >= TrendPlot::TemperatureUpper && layer <= TrendPlot::HumidityLower;
            if (limitsInView || !limit)
                QVERIFY2(ink.back().size() > 100, name);
            else
                QVERIFY2(ink.back().empty(), name); // 30, 10, 80 and 40 lie outside the data's range
        }
        for (std::size_t a = 0; a < parts.size(); ++a)
            for (std::size_t b = a + 1; b < parts.size(); ++b) {
                std::vector<int> shared;
                std::set_intersection(ink[a].begin(), ink[a].end(), ink[b].begin(), ink[b].end(),
                                      std::back_inserter(shared));
                QVERIFY2(shared.empty(), qPrintable(QStringLiteral("%1 and %2 share %3 pixels")
                                                        .arg(QLatin1String(parts[a].first),
                                                             QLatin1String(parts[b].first))
                                                        .arg(shared.size())));
            }
        // All of it together draws the temperature where it drew alone, over the grid and
        // the bands: its pixels are red there (the curve's colour is 200, 30, 30).
        const QImage all = rendered(plot, TrendPlot::AllLayers);
        int redPixels = 0;
        for (const int i : ink[0]) {
            const QRgb c = all.pixel(i % all.width(), i / all.width());
            redPixels += qRed(c) - qGreen(c) > 40 && qRed(c) - qBlue(c) > 40;
        }
        QVERIFY2(redPixels > int(ink[0].size()) / 2,
                 qPrintable(QStringLiteral("%1 of %2").arg(redPixels).arg(ink[0].size())));
    }

    // Each value axis spans the values in view with a margin, on round ticks; the limits
    // widen it only when asked to; the time axis ends at the newest point.
    void axesFollowTheData_data()
    {
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<bool>("limitsInView");
        QTest::addColumn<double>("axisLow");
        QTest::addColumn<double>("axisHigh");
        QTest::newRow("20 to 25") << 20.0 << 25.0 << false << 18.0 << 26.0;
        QTest::newRow("level at 23.45") << 23.45 << 23.45 << false << 22.5 << 24.5;
        QTest::newRow("-5 to 5") << -5.0 << 5.0 << false << -10.0 << 10.0;
        QTest::newRow("20 to 25, limits 10 and 30 in view") << 20.0 << 25.0 << true << 0.0 << 40.0;
        QTest::newRow("29.2 to 29.8: the upper limit and its band in view")
            << 29.2 << 29.8 << false << 28.5 << 30.5;
    }
    void axesFollowTheData()
    {
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(bool, limitsInView);
        QFETCH(double, axisLow);
        QFETCH(double, axisHigh);
        TrendChart chart;
        chart.resize(1000, 600);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        chart.setSpan(TrendChart::Span::Minute);
        chart.setLimitsInView(limitsInView);
        // Yesterday's values far off, then a minute between low and high.
        chart.model().add(kT0 - 3'600'000, sample(90, 10, 0));
        for (int i = 0; i <= 600; ++i)
            chart.model().add(kT0 + i * 100,
                              sample(low + (high - low) * (i % 50) / 49.0, 55, 0));
        chart.redraw();
        const TrendScene &scene = chart.plot().scene();
        QCOMPARE(scene.panes[0].axis.lo, axisLow);
        QCOMPARE(scene.panes[0].axis.hi, axisHigh);
        QCOMPARE(scene.toMs, kT0 + 60'000);
        QCOMPARE(scene.fromMs, kT0);
        // Round times every 10 s along it.
        const auto &ticks = chart.plot().ticks();
        QVERIFY(ticks.size() >= 5);
        for (const auto &[t, label] : ticks) {
            const qint64 local = t + qint64(QDateTime::fromMSecsSinceEpoch(t).offsetFromUtc()) * 1000;
            QCOMPARE(local % 10'000, 0);
            QCOMPARE(label, QDateTime::fromMSecsSinceEpoch(t).toString(QStringLiteral("HH:mm:ss")));
        }
        // The limits are drawn where they fall in view, with the band under the upper one.
        const TrendPlot &plot = chart.plot();
        const QRectF pane = plot.plotRect(TrendPlot::Area::Temperature);
        const bool upperInView = axisLow <= 30 && 30 <= axisHigh;
        QCOMPARE(pane.contains(QPointF(pane.center().x(), plot.yOf(TrendPlot::Area::Temperature, 30))),
                 upperInView);

        // Another minute, of values 40 to 50: the axes move with them.
        for (int i = 1; i <= 601; ++i)
            chart.model().add(kT0 + 60'000 + i * 100, sample(40 + 10 * (i % 50) / 49.0, 55, 0));
        chart.redraw();
        QCOMPARE(chart.plot().scene().panes[0].axis.lo, limitsInView ? 0.0 : 35.0);
        QCOMPARE(chart.plot().scene().panes[0].axis.hi, limitsInView ? 60.0 : 55.0);
        QCOMPARE(chart.plot().scene().toMs, kT0 + 120'100);
    }

    // The upper limit read as 30 for 20 s, then as 35 after a write: a step line, level at 30
    // up to the first reply that held 35, then level at 35; the relay's switching before the
    // step reads against 30.
    void limitHistoryStepsWhereAWriteChangedIt()
    {
        TrendChart chart;
        chart.resize(1000, 600);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        chart.setSpan(TrendChart::Span::Minute);
        chart.setLimitsInView(true);
        const std::int64_t written = kT0 + 20'050;
        for (int i = 0; i <= 800; ++i) {
            const std::int64_t t = kT0 + i * 50;
            chart.model().add(t, sample(29.5 + std::sin(i / 40.0), 55, i % 200 < 100 ? 1 : 0,
                                        t < written ? 30 : 35));
        }
        chart.redraw();
        const TrendScene &scene = chart.plot().scene();
        const std::int64_t end = kT0 + 40'000;
        QCOMPARE(scene.fromMs, end - 60'000);
        const std::vector<TrendLevel> &upper = scene.panes[0].limits[0];
        QCOMPARE(upper.size(), std::size_t(2));
        QCOMPARE(upper[0].fromMs, kT0);
        QCOMPARE(upper[0].toMs, written);
        QCOMPARE(upper[0].value, 30.0);
        QCOMPARE(upper[1].fromMs, written);
        QCOMPARE(upper[1].toMs, end);
        QCOMPARE(upper[1].value, 35.0);
        // The band under it steps with it.
        QCOMPARE(scene.panes[0].bands.front().to, 29.0);
        QCOMPARE(scene.panes[0].bands[1].to, 34.0);

        // On the screen: the line alone, at 30 left of the write and at 35 right of it.
        TrendPlot &plot = chart.plot();
        const QImage line = rendered(plot, TrendPlot::TemperatureUpper);
        const QRgb background = rendered(plot, 0).pixel(0, 0);
        // The rows inked in the columns around a time (a dashed line has gaps).
        const auto inkNear = [&](std::int64_t t, int columns) {
            const int x0 = int(std::lround(plot.xOf(t)));
            QList<int> ys;
            for (int y = 0; y < line.height(); ++y)
                for (int x = x0 - columns; x <= x0 + columns; ++x)
                    if (line.pixel(x, y) != background) {
                        ys << y;
                        break;
                    }
            return ys;
        };
        const int y30 = int(std::lround(plot.yOf(TrendPlot::Area::Temperature, 30)));
        const int y35 = int(std::lround(plot.yOf(TrendPlot::Area::Temperature, 35)));
        QVERIFY(y35 < y30 - 10);
        for (const std::int64_t t : {kT0 + 2'000, kT0 + 10'000, written - 1'000})
            QCOMPARE(inkNear(t, 6), QList<int>{y30});
        for (const std::int64_t t : {written + 1'000, end - 2'000})
            QCOMPARE(inkNear(t, 6), QList<int>{y35});
        // The step itself: a dashed stroke between the two levels.
        const QList<int> step = inkNear(written, 0);
        QVERIFY2(step.size() > 2 && step.front() >= y35 && step.back() <= y30,
                 qPrintable(QString::number(step.size())));
    }

    // A rectangle dragged over the temperature pane zooms to it; the wheel zooms the time
    // around the pointer; a double click, or the reset, follows the newest point again.
    void zoomByRectangleAndWheelAndReset()
    {
        TrendChart chart;
        chart.resize(1000, 600);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        chart.setSpan(TrendChart::Span::Minute);
        feedMinute(chart.model());
        chart.redraw();
        TrendPlot &plot = chart.plot();
        const QRectF pane = plot.plotRect(TrendPlot::Area::Temperature);
        const QPoint from = QPointF(plot.xOf(kT0 + 10'000), plot.yOf(TrendPlot::Area::Temperature, 24)).toPoint();
        const QPoint to = QPointF(plot.xOf(kT0 + 30'000), plot.yOf(TrendPlot::Area::Temperature, 23)).toPoint();
        QVERIFY(pane.contains(from) && pane.contains(to));
        QTest::mousePress(&plot, Qt::LeftButton, {}, from);
        QTest::mouseMove(&plot, (from + to) / 2);
        QTest::mouseMove(&plot, to);
        QTest::mouseRelease(&plot, Qt::LeftButton, {}, to);
        QVERIFY(chart.zoomed());
        const TrendScene &zoomed = plot.scene();
        QVERIFY2(std::llabs(zoomed.fromMs - (kT0 + 10'000)) < 200, qPrintable(QString::number(zoomed.fromMs - kT0)));
        QVERIFY2(std::llabs(zoomed.toMs - (kT0 + 30'000)) < 200, qPrintable(QString::number(zoomed.toMs - kT0)));
        QVERIFY2(std::fabs(zoomed.panes[0].axis.lo - 23) < 0.06, qPrintable(QString::number(zoomed.panes[0].axis.lo)));
        QVERIFY2(std::fabs(zoomed.panes[0].axis.hi - 24) < 0.06, qPrintable(QString::number(zoomed.panes[0].axis.hi)));
        QVERIFY(control(chart, "cmdResetZoom")->isEnabled());

        // Zoomed into the past, new data leaves the view where it is.
        chart.model().add(kT0 + 70'000, sample(23, 55, 0));
        chart.redraw();
        QVERIFY(std::llabs(plot.scene().toMs - (kT0 + 30'000)) < 200);

        QTest::mouseClick(control(chart, "cmdResetZoom"), Qt::LeftButton);
        QVERIFY(!chart.zoomed());
        QCOMPARE(plot.scene().toMs, kT0 + 70'000);
        QCOMPARE(plot.scene().fromMs, kT0 + 10'000);

        // One notch of the wheel in, the pointer at 3/4 of the window: narrower, around it.
        const std::int64_t around = kT0 + 55'000;
        const QPointF at(plot.xOf(around), pane.center().y());
        QWheelEvent wheel(at, plot.mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&plot, &wheel);
        QVERIFY(chart.zoomed());
        QVERIFY(std::llabs(plot.scene().toMs - plot.scene().fromMs - 48'000) <= 2);
        QVERIFY(std::llabs(plot.scene().fromMs - (around - 36'000)) < 100);
        QTest::mouseDClick(&plot, Qt::LeftButton, {}, at.toPoint());
        QVERIFY(!chart.zoomed());
    }

    // The controls are named and the plot reads as a chart.
    void controlsAreNamed()
    {
        TrendChart chart;
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        QAccessibleInterface *plot = QAccessible::queryAccessibleInterface(&chart.plot());
        QVERIFY(plot);
        QCOMPARE(plot->role(), QAccessible::Chart);
        QCOMPARE(plot->text(QAccessible::Name), QString::fromUtf8("温湿度趋势图"));
        for (const char *name : {"cmdSpan1m", "cmdPauseTrend", "cmdResetZoom", "chkLimitsInView"}) {
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(control(chart, name));
            QVERIFY2(a && !a->text(QAccessible::Name).isEmpty(), name);
        }
    }

private:
    static QWidget *control(QWidget &parent, const char *name)
    {
        auto *w = parent.findChild<QWidget *>(QLatin1String(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    // Polled every 100 ms, with no reply from 20 s to 30 s: the curve breaks there and a
    // grey band covers the gap in the panes and the relays' strip; the band grows while the
    // polls go on unanswered.
    void anOutageBreaksTheCurvesUnderAGreyBand()
    {
        TrendChart chart;
        chart.resize(1000, 600);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        chart.setSpan(TrendChart::Span::Minute);
        for (int i = 0; i <= 400; ++i) {
            const std::int64_t t = kT0 + i * 100;
            chart.model().pollSent(t);
            if (t < kT0 + 20'000 || t >= kT0 + 30'000)
                chart.model().add(t + 20, sample(23 + std::sin(i / 30.0), 55, 1));
        }
        chart.redraw();
        const TrendScene &scene = chart.plot().scene();
        QCOMPARE(scene.outages.size(), std::size_t(1));
        QCOMPARE(scene.outages[0].fromMs, kT0 + 19'920);
        QCOMPARE(scene.outages[0].toMs, kT0 + 30'020);

        TrendPlot &plot = chart.plot();
        const QRgb background = rendered(plot, 0).pixel(0, 0);
        const QImage curve = rendered(plot, TrendPlot::TemperatureCurve);
        const QImage bands = rendered(plot, TrendPlot::Outages);
        const auto inked = [&](const QImage &image, std::int64_t t, TrendPlot::Area area) {
            const int x = int(std::lround(plot.xOf(t)));
            const QRectF r = plot.plotRect(area);
            for (int y = int(r.top()) + 1; y < int(r.bottom()); ++y)
                if (image.pixel(x, y) != background)
                    return true;
            return false;
        };
        for (const std::int64_t t : {kT0 + 21'000, kT0 + 25'000, kT0 + 29'000}) {
            QVERIFY(!inked(curve, t, TrendPlot::Area::Temperature));
            for (const auto area :
                 {TrendPlot::Area::Temperature, TrendPlot::Area::Humidity, TrendPlot::Area::Relays})
                QVERIFY(inked(bands, t, area));
        }
        for (const std::int64_t t : {kT0 + 10'000, kT0 + 35'000}) {
            QVERIFY(inked(curve, t, TrendPlot::Area::Temperature));
            QVERIFY(!inked(bands, t, TrendPlot::Area::Temperature));
        }

        // Unanswered polls from 40 s on: an outage going on, to the last poll.
        for (int i = 401; i <= 450; ++i)
            chart.model().pollSent(kT0 + i * 100);
        chart.redraw();
        QCOMPARE(chart.plot().scene().outages.size(), std::size_t(2));
        QCOMPARE(chart.plot().scene().outages[1].fromMs, kT0 + 40'020);
        QCOMPARE(chart.plot().scene().outages[1].toMs, kT0 + 45'000);
    }
};

QTEST_MAIN(TestTrendChart)
#include "tst_trendchart.moc"
