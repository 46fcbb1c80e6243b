/*
 * Lays out a unit's record and a line's summary as A4 PDFs and saves the files that go with each.
 * Page is a top-down cursor over one QPainter: title, heading, row, text, rule and signature each
 * draw at the current height and move it down by a fraction or multiple of the font's line height.
 * recordPdf and linePdf set up a QPdfWriter into a memory buffer, walk a Page through the
 * sections, and return the bytes once the writer is gone. saveRecord and saveLineSummary build
 * every file's bytes first, then write them in order through saveAll, which stops at the first
 * failure.
 */
#include "commission/recordfiles.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>

#include "files/logfile.h"
#include "protocol/translatable.h"

namespace qm560 {

namespace {

QString caption(int reg)
{
    // Captions are translated under the register map's context, so the PDF uses the same
    // translation as the rest of the program.
    return QCoreApplication::translate(kRegisterMapContext,
                                       std::string(RegisterMap[reg].caption).c_str());
}

QString value(int reg, std::optional<std::uint16_t> w)
{
    // "-" stands in for a word that is absent, where the JSON writes null.
    return w ? QString::fromStdString(registerText(RegisterMap[reg], *w)) : QStringLiteral("-");
}

QString hundredths(double v)
{
    // Same rounding as the JSON writer, so both files show the same figure: 1234.6 hundredths
    // gives 12.35.
    return QString::number(std::round(v) / 100.0, 'f', 2);
}

QString mark(bool pass)
{
    return pass ? QCoreApplication::translate("qm560::Record", "✓ 合格")
                : QCoreApplication::translate("qm560::Record", "✗ 不合格");
}

// Lines of text and tables down an A4 page, in the page's pixels.
class Page {
public:
    // The width is the viewport in device pixels, known only once the painter has begun on the
    // writer. setUp must already have set the page and resolution, or every column position and
    // line height would be measured on other values.
    explicit Page(QPdfWriter &writer) : m_painter(&writer)
    {
        m_width = m_painter.viewport().width();
        m_font = QFont(QStringLiteral("Sans Serif"));
        m_font.setPointSizeF(9);
        // No ligatures: an id or a serial copied from the page (or found by a search) is
        // the text itself, "ff" and not "ﬀ".
        m_font.setStyleStrategy(QFont::PreferNoShaping);
    }

    void title(const QString &text)
    {
        QFont f = m_font;
        f.setPointSizeF(15);
        f.setBold(true);
        put(f, {text});
    }
    void heading(const QString &text)
    {
        // Half a line of space above each heading, in the body font's height.
        m_y += lineHeight(m_font) / 2;
        QFont f = m_font;
        f.setBold(true);
        f.setPointSizeF(11);
        put(f, {text});
    }
    // Cells across the page at the fractions of its width given by columns.
    void row(const QStringList &cells, const std::vector<double> &columns, bool bold = false)
    {
        QFont f = m_font;
        f.setBold(bold);
        put(f, cells, columns);
    }
    // One cell across the whole page, through put's default single column at 0.
    void text(const QString &line) { put(m_font, {line}); }
    void space(double lines) { m_y += int(lines * lineHeight(m_font)); }
    void rule()
    {
        m_painter.drawLine(0, m_y, m_width, m_y);
        // Draws a full-width line at the current height and advances a quarter line, so the next
        // text clears it.
        m_y += lineHeight(m_font) / 4;
    }
    void signature(const QString &who)
    {
        // Two lines of space leave room to sign above the rules. The left rule takes 0 to 45 % of
        // the width and the right one 55 % to 100 %, with labels at 0 and 0.55 below them.
        m_y += 2 * lineHeight(m_font);
        QPen pen = m_painter.pen();
        m_painter.drawLine(0, m_y, m_width * 45 / 100, m_y);
        m_painter.drawLine(m_width * 55 / 100, m_y, m_width, m_y);
        m_y += lineHeight(m_font) / 4;
        put(m_font, {who, QCoreApplication::translate("qm560::Record", "日期")}, {0.0, 0.55});
    }

private:
    // Measured on the PDF device, so the height follows its 300 dpi, not the screen's.
    int lineHeight(const QFont &f) { return QFontMetrics(f, m_painter.device()).height(); }
    // Each cell's box runs from its own column fraction to the next one, or to the right edge for
    // the last column. With columns 0, 0.2, 0.5, 0.7 the second cell spans 0.2 to 0.5 of the
    // width. columns must hold at least as many entries as cells; extra entries only narrow the
    // last cell drawn.
    void put(const QFont &f, const QStringList &cells, std::vector<double> columns = {0.0})
    {
        m_painter.setFont(f);
        const int h = lineHeight(f);
        for (qsizetype c = 0; c < cells.size(); ++c) {
            const int x = int(columns[std::size_t(c)] * m_width);
            const int right = std::size_t(c + 1) < columns.size()
                                  ? int(columns[std::size_t(c + 1)] * m_width)
                                  : m_width;
            m_painter.drawText(QRect(x, m_y, right - x, h), Qt::AlignLeft | Qt::AlignVCenter,
                               cells[c]);
        }
        // Every row advances by one line of its font, whatever the number of cells.
        m_y += h;
    }

    // Paints on the writer for the Page's whole life. Ending it in the destructor is what finishes
    // the PDF.
    QPainter m_painter;
    QFont m_font;
    int m_width = 0;
    int m_y = 0;
};

void setUp(QPdfWriter &writer, const QString &title)
{
    writer.setPageSize(QPageSize(QPageSize::A4));
    // Margins in millimetres: 18 left and right, 15 top and bottom.
    writer.setPageMargins(QMarginsF(18, 15, 18, 15), QPageLayout::Millimeter);
    writer.setResolution(300);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("qm560"));
}

bool saveAll(const QString &folder, const std::vector<std::pair<QString, QByteArray>> &files,
             QStringList *paths, QString *error)
{
    // Files are written in the given order. On a failure the ones already written stay on disk and
    // in paths, and error names the path that failed.
    for (const auto &[name, bytes] : files) {
        const QString path = QDir(folder).filePath(name);
        QString why;
        if (!saveWhole(path, bytes, &why)) {
            if (error)
                *error = path + QStringLiteral(": ") + why;
            return false;
        }
        if (paths)
            *paths << path;
    }
    return true;
}

} // namespace

QByteArray recordPdf(const UnitRecord &r)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        setUp(writer, QCoreApplication::translate("qm560::Record", "QM560 调试记录") +
                          QLatin1Char(' ') + r.id);
        Page page(writer);
        page.title(QCoreApplication::translate("qm560::Record", "QM560 调试记录"));
        page.row({QCoreApplication::translate("qm560::Record", "记录编号：") + r.id,
                  QCoreApplication::translate("qm560::Record", "结果：") + mark(r.pass())},
                 {0.0, 0.7}, true);
        page.rule();
        // Two label-value pairs per row, labels at 0 and 0.5, values at 0.2 and 0.7. A two-cell
        // row uses only the first pair.
        const std::vector<double> two{0.0, 0.2, 0.5, 0.7};
        page.row({QCoreApplication::translate("qm560::Record", "现场"), r.site,
                  QCoreApplication::translate("qm560::Record", "时间"),
                  r.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                 two);
        page.row({QCoreApplication::translate("qm560::Record", "位置"), r.location,
                  QCoreApplication::translate("qm560::Record", "技术员"), r.technician},
                 two);
        page.row({QCoreApplication::translate("qm560::Record", "站号"), QString::number(r.station),
                  QCoreApplication::translate("qm560::Record", "序列号"), r.serial},
                 two);
        page.row({QCoreApplication::translate("qm560::Record", "线路"), r.line.device,
                  QCoreApplication::translate("qm560::Record", "波特率"),
                  QString::number(r.line.baudRate)},
                 two);
        page.row({QCoreApplication::translate("qm560::Record", "程序"), r.tool}, two);
        if (!r.answered)
            page.text(QCoreApplication::translate("qm560::Record", "设备未应答：") + r.tried);

        page.heading(QCoreApplication::translate("qm560::Record", "参数"));
        const std::vector<double> table{0.0, 0.22, 0.48, 0.61, 0.74, 0.87};
        page.row({QCoreApplication::translate("qm560::Record", "参数"),
                  QCoreApplication::translate("qm560::Record", "名称"),
                  QCoreApplication::translate("qm560::Record", "应为"),
                  QCoreApplication::translate("qm560::Record", "之前"),
                  QCoreApplication::translate("qm560::Record", "之后"),
                  QCoreApplication::translate("qm560::Record", "结果")},
                 table, true);
        for (const RecordParameter &p : r.parameters)
            page.row({caption(p.reg),
                      QString::fromUtf8(kRegisterNames[p.reg].data(),
                                        qsizetype(kRegisterNames[p.reg].size())),
                      value(p.reg, p.expected), value(p.reg, p.before), value(p.reg, p.after),
                      p.pass() && !p.after ? QStringLiteral("-") : mark(p.pass())},
                     table);
        if (r.measurements) {
            const auto &m = *r.measurements;
            page.space(0.3);
            page.text(QCoreApplication::translate("qm560::Record", "结束时的测量值：") +
                      caption(0) + QLatin1Char(' ') + value(0, m[0]) + QStringLiteral("  ") +
                      caption(1) + QLatin1Char(' ') + value(1, m[1]) + QStringLiteral("  ") +
                      caption(2) + QLatin1Char(' ') + value(2, m[2]));
        }

        page.heading(QCoreApplication::translate("qm560::Record", "校准"));
        if (!r.calibration) {
            page.text(QCoreApplication::translate("qm560::Record", "本次未校准"));
        } else {
            const RecordCalibration &c = *r.calibration;
            page.row({QCoreApplication::translate("qm560::Record", "参考仪表"), c.instrument,
                      QCoreApplication::translate("qm560::Record", "证书编号"), c.certificate},
                     two);
            page.row({QCoreApplication::translate("qm560::Record", "证书日期"), c.certificateDate},
                     two);
            const std::vector<double> cal{0.0, 0.13, 0.24, 0.35, 0.46, 0.57, 0.68, 0.79, 0.89};
            page.row({QCoreApplication::translate("qm560::Record", "量"),
                      QCoreApplication::translate("qm560::Record", "参考值"),
                      QCoreApplication::translate("qm560::Record", "平均值"),
                      QCoreApplication::translate("qm560::Record", "离散"),
                      QCoreApplication::translate("qm560::Record", "原校正值"),
                      QCoreApplication::translate("qm560::Record", "新校正值"),
                      QCoreApplication::translate("qm560::Record", "剩余偏差"),
                      QCoreApplication::translate("qm560::Record", "允差"),
                      QCoreApplication::translate("qm560::Record", "结果")},
                     cal, true);
            // Only calibrated quantities get a row. caption(q) reuses the captions of registers 0
            // and 1 for temperature and humidity.
            for (int q = 0; q < 2; ++q) {
                const RecordCalibrationQuantity &k = c.quantities[q];
                if (!k.calibrated)
                    continue;
                const auto remaining = k.remaining();
                page.row({caption(q), hundredths(double(k.reference)), hundredths(k.meanBefore),
                          hundredths(double(k.spreadBefore)),
                          hundredths(double(k.correctionBefore)),
                          hundredths(double(k.correctionAfter)),
                          remaining ? hundredths(*remaining) : QStringLiteral("-"),
                          QStringLiteral("±") + hundredths(double(k.tolerance)), mark(k.pass())},
                         cal);
            }
        }

        page.heading(QCoreApplication::translate("qm560::Record", "通信统计"));
        const RecordStatistics &s = r.statistics;
        std::vector<qint64> sorted = s.responseMs;
        std::sort(sorted.begin(), sorted.end());
        page.text(QCoreApplication::translate("qm560::Record",
                                              "请求 %1，正常 %2，无应答 %3，CRC错误 %4，异常 %5")
                      .arg(s.requests)
                      .arg(s.good)
                      .arg(s.noReply)
                      .arg(s.crcErrors)
                      .arg(s.exceptions));
        // Response times only when some were recorded, since nearestRank needs a non-empty list.
        if (!sorted.empty()) {
            const auto at = [&sorted](double p) { return nearestRank(sorted, p); };
            page.text(QCoreApplication::translate(
                          "qm560::Record", "响应时间 (毫秒)：最小 %1，中位数 %2，95%% %3，最大 %4")
                          .arg(sorted.front())
                          .arg(at(0.5))
                          .arg(at(0.95))
                          .arg(sorted.back()));
        }

        page.space(1);
        page.signature(QCoreApplication::translate("qm560::Record", "安装人员签字"));
        page.signature(QCoreApplication::translate("qm560::Record", "见证人签字"));
        page.space(1);
        // The id is repeated at the foot so it appears at both ends of the page.
        page.text(QCoreApplication::translate("qm560::Record", "记录编号：") + r.id);
    }
    return buffer.data();
}

QByteArray linePdf(const std::vector<UnitRecord> &records, const QDateTime &time)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        setUp(writer, QCoreApplication::translate("qm560::Record", "QM560 线路汇总"));
        Page page(writer);
        page.title(QCoreApplication::translate("qm560::Record", "QM560 线路汇总"));
        page.text(time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        page.rule();
        const std::vector<double> table{0.0, 0.12, 0.38, 0.55};
        page.row({QCoreApplication::translate("qm560::Record", "站号"),
                  QCoreApplication::translate("qm560::Record", "序列号"),
                  QCoreApplication::translate("qm560::Record", "结果"),
                  QCoreApplication::translate("qm560::Record", "记录编号")},
                 table, true);
        // The bool adds as 0 or 1, so pass is the passing count and fail is what remains.
        int pass = 0;
        for (const UnitRecord &r : records) {
            pass += r.pass();
            page.row({QString::number(r.station), r.serial, mark(r.pass()), r.id}, table);
        }
        page.space(0.5);
        page.text(QCoreApplication::translate("qm560::Record", "%1 台：合格 %2，不合格 %3")
                      .arg(records.size())
                      .arg(pass)
                      .arg(qsizetype(records.size()) - pass));
    }
    return buffer.data();
}

bool saveRecord(const QString &folder, const UnitRecord &record, QStringList *paths, QString *error)
{
    const QString base = recordBaseName(record);
    const QByteArray json = recordJson(record);
    const QByteArray pdf = recordPdf(record);
    // The checksum lines use bare file names, not the folder, so sha256sum -c run inside that
    // folder checks the two files. They hash the same bytes that are saved, so the PDF is rendered
    // only once.
    const QByteArray sums = sha256Line(json, base + QStringLiteral(".json")) +
                            sha256Line(pdf, base + QStringLiteral(".pdf"));
    return saveAll(folder,
                   {{base + QStringLiteral(".json"), json},
                    {base + QStringLiteral(".pdf"), pdf},
                    {base + QStringLiteral(".sha256"), sums}},
                   paths, error);
}

// All three files share the base name from the run's time. Unlike a unit record, no checksum file
// is written.
bool saveLineSummary(const QString &folder, const std::vector<UnitRecord> &records,
                     const QDateTime &time, QStringList *paths, QString *error)
{
    const QString base = lineBaseName(time);
    return saveAll(folder,
                   {{base + QStringLiteral(".json"), lineJson(records, time)},
                    {base + QStringLiteral(".csv"), lineCsv(records)},
                    {base + QStringLiteral(".pdf"), linePdf(records, time)}},
                   paths, error);
}

} // namespace qm560
