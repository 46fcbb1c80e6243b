#pragma once

#include <QLabel>
#include <QRawFont>

#include <array>

namespace qm560 {

// A label for a count, whose caption changes at every poll. A caption of digits alone,
// centred, is drawn straight from the font's glyphs where QLabel would lay the text out
// anew first; it looks the same pixel for pixel. Any other caption or alignment is drawn by
// QLabel itself.
//
// Accessibility clients read it as a text named by what it counts, then the count
// ("循环计数 12"); a new count is announced as a new name, as QLabel announces a new caption.
class CountLabel : public QLabel {
    Q_OBJECT
public:
    explicit CountLabel(QWidget *parent = nullptr) : CountLabel(QString(), parent) {}
    CountLabel(const QString &text, QWidget *parent);

    // What the label counts, for accessibility clients.
    QString countOf() const { return m_countOf; }
    void setCountOf(const QString &what) { m_countOf = what; }

    // Whether a caption of digits is drawn from the glyphs (on unless a benchmark compares).
    void setDrawsGlyphs(bool draws) { m_drawsGlyphs = draws; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool drawsDigits() const;
    void learnFont();

    QString m_countOf;
    bool m_drawsGlyphs = true;
    bool m_fontKnown = false;
    QRawFont m_raw;
    std::array<quint32, 10> m_digitGlyphs{};
    qreal m_ascent = 0;
    qreal m_height = 0; // of a line: ascent and descent
};

} // namespace qm560
