#include "ui/countlabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>

#include <algorithm>

namespace qm560 {

namespace {

// The longest caption of digits drawn from the glyphs: a count's, with room to spare.
constexpr int kMostDigits = 20;

// A count as a text, named by what it counts and the count.
class CountAccessible : public QAccessibleWidget {
public:
    explicit CountAccessible(CountLabel *label) : QAccessibleWidget(label, QAccessible::StaticText)
    {
    }

    static QAccessibleInterface *create(const QString &className, QObject *object)
    {
        if (className != QLatin1String(CountLabel::staticMetaObject.className()))
            return nullptr;
        auto *label = qobject_cast<CountLabel *>(object);
        return label ? new CountAccessible(label) : nullptr;
    }

    QString text(QAccessible::Text t) const override
    {
        const auto *label = static_cast<const CountLabel *>(widget());
        if (t == QAccessible::Name && label->accessibleName().isEmpty())
            return label->countOf().isEmpty() ? label->text()
                                              : label->countOf() + QLatin1Char(' ') + label->text();
        return QAccessibleWidget::text(t);
    }
};

} // namespace

CountLabel::CountLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    // Accessibility clients get this control's own interface.
    [[maybe_unused]] static const bool accessible =
        (QAccessible::installFactory(&CountAccessible::create), true);
}

bool CountLabel::drawsDigits() const
{
    const QString &caption = text();
    if (!m_drawsGlyphs || caption.isEmpty() || caption.size() > kMostDigits || alignment() != Qt::AlignCenter ||
        frameShape() != QFrame::NoFrame || margin() != 0 || indent() > 0 || wordWrap() ||
        textFormat() == Qt::RichText ||
        (textInteractionFlags() &
         (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable)))
        return false;
    return std::all_of(caption.begin(), caption.end(),
                       [](QChar c) { return c >= u'0' && c <= u'9'; });
}

void CountLabel::learnFont()
{
    m_raw = QRawFont::fromFont(font());
    const QList<quint32> glyphs = m_raw.glyphIndexesForString(QStringLiteral("0123456789"));
    m_fontKnown = m_raw.isValid() && glyphs.size() == 10 && !glyphs.contains(0);
    if (!m_fontKnown)
        return;
    std::copy(glyphs.begin(), glyphs.end(), m_digitGlyphs.begin());
    const QFontMetricsF metrics(font());
    m_ascent = metrics.ascent();
    m_height = metrics.ascent() + metrics.descent();
}

void CountLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        m_fontKnown = false;
    QLabel::changeEvent(event);
}

void CountLabel::paintEvent(QPaintEvent *event)
{
    if (!drawsDigits())
        return QLabel::paintEvent(event);
    if (!m_fontKnown)
        learnFont();
    if (!m_fontKnown) // a font without the digits: QLabel finds them in another
        return QLabel::paintEvent(event);

    // Laid out as QLabel lays out one line: the font's advances with its kerning, the line
    // centred in the label's rectangle, the baseline one ascent below the line's top.
    const QString &caption = text();
    const int count = static_cast<int>(caption.size());
    std::array<quint32, kMostDigits> glyphs{};
    std::array<QPointF, kMostDigits> advances{};
    for (int i = 0; i < count; ++i)
        glyphs[i] = m_digitGlyphs[caption[i].unicode() - u'0'];
    m_raw.advancesForGlyphIndexes(glyphs.data(), advances.data(), count,
                                  QRawFont::SeparateAdvances | QRawFont::KernedAdvances);
    std::array<QPointF, kMostDigits> positions{};
    qreal width = 0;
    for (int i = 0; i < count; ++i) {
        positions[i] = QPointF(width, 0);
        width += advances[i].x();
    }
    const QRect r = contentsRect();
    const QPointF origin(r.x() + (r.width() - width) / 2,
                         r.y() + (r.height() - m_height) / 2 + m_ascent);
    QGlyphRun run;
    run.setRawFont(m_raw);
    run.setRawData(glyphs.data(), positions.data(), count);
    QPainter painter(this);
    painter.setPen(QPen(palette().brush(foregroundRole()), 1));
    painter.drawGlyphRun(origin, run);
}

} // namespace qm560
