#pragma once
// Helpers for the OCR tests: words, lines and blocks in page points, and a
// synthetic page picture on which glyphs, rules and blots are placed at
// exact pixel positions.

#include "ocr/ocrgeometry.h"
#include "ocr/ocrwords.h"
#include "tests/support/testsupport.h"
#include "text/textblock.h"

#include <QFont>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPainter>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>

namespace ocrtest {

inline OcrPipeline::OcrWord word(const QString &text, const QRectF &rect, float confidence = 95)
{
    return { text, rect, confidence };
}

// A line with one word per space-separated part, the words spread evenly
// over the rectangle.
inline TextBlock::Line line(const QString &text, const QRectF &rect, float fontSize = 10)
{
    TextBlock::Line l;
    l.text = text;
    l.rect = rect;
    l.fontSize = fontSize;
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const double w = parts.isEmpty() ? 0 : rect.width() / parts.size();
    for (int i = 0; i < parts.size(); ++i)
        l.words.push_back({ parts[i], QRectF(rect.x() + i * w, rect.y(), w, rect.height()), 95 });
    return l;
}

inline TextBlock block(const std::vector<TextBlock::Line> &lines)
{
    TextBlock b;
    b.lines = lines;
    QStringList texts;
    for (const TextBlock::Line &l : lines) {
        texts << l.text;
        b.rect = b.rect.isNull() ? l.rect : b.rect.united(l.rect);
    }
    b.text = texts.join(QLatin1Char('\n'));
    b.originalRect = b.rect;
    return b;
}

// The texts of the blocks, in order.
inline QStringList blockTexts(const std::vector<TextBlock> &blocks)
{
    QStringList out;
    for (const TextBlock &b : blocks)
        out << b.text;
    return out;
}

inline TextBlock picture(const QRectF &rect)
{
    TextBlock b;
    b.isImage = true;
    b.rect = b.originalRect = rect;
    return b;
}

// A white page picture `zoom` pixels per point; rectangles convert between
// its pixels and page points (origin bottom-left).
class Canvas
{
public:
    Canvas(int width, int height, double zoom = 1.0)
        : m_zoom(zoom)
    {
        m_image = QImage(width, height, QImage::Format_RGB32);
        m_image.fill(Qt::white);
    }

    const QImage &image() const { return m_image; }
    QImage &pixels() { return m_image; }
    double zoom() const { return m_zoom; }
    double pageHeight() const { return m_image.height() / m_zoom; }

    QRectF toPoints(const QRect &px) const
    {
        return OcrGeometry::pointsFromPixelBox(px, m_zoom, pageHeight());
    }

    void fill(const QRect &px, QColor color = Qt::black)
    {
        QPainter p(&m_image);
        p.fillRect(px, color);
    }

    // Places the characters one by one, each glyph's ink `gaps[i]` pixels
    // (default `gap`) after the ink of the one before, with the baseline at
    // `baseline`. Returns the ink box of every glyph.
    std::vector<QRect> glyphs(const QString &text, int x, int baseline, int pixelSize = 40,
        int gap = 6, const QMap<int, int> &gaps = {})
    {
        QFont f(QStringLiteral("Liberation Sans"));
        f.setPixelSize(pixelSize);
        f.setStyleStrategy(QFont::NoAntialias);
        std::vector<QRect> boxes;
        for (int i = 0; i < text.size(); ++i) {
            const int s = pixelSize;
            QImage glyph(3 * s, 3 * s, QImage::Format_RGB32);
            glyph.fill(Qt::white);
            {
                QPainter p(&glyph);
                p.setFont(f);
                p.setPen(Qt::black);
                p.drawText(QPointF(s, 2 * s), QString(text[i]));
            }
            QRect ink;
            for (int y = 0; y < glyph.height(); ++y)
                for (int c = 0; c < glyph.width(); ++c)
                    if (qGray(glyph.pixel(c, y)) < 128)
                        ink = ink.united(QRect(c, y, 1, 1));
            if (ink.isNull())
                continue;
            const QPoint at(x, baseline + ink.top() - 2 * s);
            for (int y = 0; y < ink.height(); ++y)
                for (int c = 0; c < ink.width(); ++c)
                    if (qGray(glyph.pixel(ink.left() + c, ink.top() + y)) < 128)
                        m_image.setPixel(at.x() + c, at.y() + y, qRgb(0, 0, 0));
            boxes.push_back(QRect(at, ink.size()));
            x += ink.width() + gaps.value(i, gap);
        }
        return boxes;
    }

private:
    QImage m_image;
    double m_zoom;
};

inline QRect unite(const std::vector<QRect> &boxes)
{
    QRect r;
    for (const QRect &b : boxes)
        r = r.united(b);
    return r;
}

// One word row (level 5) of a tesseract TSV file: text, pixel box, confidence.
struct TsvWord {
    QString text;
    QRect box;
    double confidence;
};

// The word rows of a tesseract TSV fixture, blank words left out.
inline QList<TsvWord> tsvWords(const QString &name)
{
    QList<TsvWord> words;
    const QList<QByteArray> rows = testsupport::readAll(testsupport::fixture(name)).split('\n');
    for (const QByteArray &row : rows) {
        const QList<QByteArray> f = row.split('\t');
        if (f.size() < 12 || f[0] != "5")
            continue;
        const QString text = QString::fromUtf8(f[11]).trimmed();
        if (!text.isEmpty())
            words.append({ text, QRect(f[6].toInt(), f[7].toInt(), f[8].toInt(), f[9].toInt()),
                f[10].toDouble() });
    }
    return words;
}

// The words of the blocks' lines, in order.
inline QStringList ourWords(const std::vector<TextBlock> &blocks)
{
    QStringList words;
    for (const TextBlock &b : blocks)
        for (const TextBlock::Line &l : b.lines)
            for (const TextBlock::Line::Word &w : l.words)
                words << w.text;
    return words;
}

// Words both lists hold (as multisets) over the larger list.
inline double agreement(const QStringList &ours, const QList<TsvWord> &theirs)
{
    QMap<QString, int> count;
    for (const TsvWord &w : theirs)
        ++count[w.text];
    int common = 0;
    for (const QString &w : ours)
        if (count.value(w) > 0) {
            --count[w];
            ++common;
        }
    return double(common) / std::max<qsizetype>(std::max(ours.size(), theirs.size()), 1);
}

} // namespace ocrtest
