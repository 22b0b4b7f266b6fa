// Mapping PDF font names to installed families, the slant of a line, and
// the font a line is drawn with at a zoom.

#include "view/editing/linefonts.h"

#include <QFont>
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

struct FamilyRow {
    bool compact; // tested against the name without spaces and hyphens
    const char *key;
    const char *family;
};

// The first matching row wins: the monospaced and serif variants of a
// family come before its plain name.
const FamilyRow kFamilies[] = {
    { true, "liberationmono", "Liberation Mono" },
    { true, "dejavusansmono", "DejaVu Sans Mono" },
    { true, "liberationserif", "Liberation Serif" },
    { true, "dejavuserif", "DejaVu Serif" },
    { true, "liberationsans", "Liberation Sans" },
    { true, "dejavusans", "DejaVu Sans" },
    { false, "times", "Times New Roman" },
    { false, "liberation serif", "Liberation Serif" },
    { false, "dejavu serif", "DejaVu Serif" },
    { false, "nimbus roman", "Nimbus Roman" },
    { false, "courier", "Courier New" },
    { false, "helvetica", "Arial" },
    { false, "arial", "Arial" },
    { false, "liberation sans", "Liberation Sans" },
    { false, "dejavu sans", "DejaVu Sans" },
    { false, "georgia", "Georgia" },
    { false, "verdana", "Verdana" },
    { false, "calibri", "Calibri" },
    { false, "cambria", "Cambria" },
    { false, "garamond", "Garamond" },
    { false, "tahoma", "Tahoma" },
};

} // namespace

QString mapPdfFont(const QString &pdfName)
{
    QString stripped = pdfName;
    const qsizetype plus = stripped.indexOf(QLatin1Char('+'));
    if (plus >= 0)
        stripped = stripped.mid(plus + 1);
    const QString lower = stripped.toLower();
    QString compact = lower;
    compact.remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
    for (const FamilyRow &row : kFamilies) {
        const QString key = QString::fromLatin1(row.key);
        if ((row.compact ? compact : lower).contains(key))
            return QString::fromLatin1(row.family);
    }
    return stripped.isEmpty() ? QStringLiteral("Arial") : stripped;
}

bool fontNameLooksItalic(const QString &name)
{
    for (const char *word : { "italic", "oblique", "slanted", "inclined" })
        if (name.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    return false;
}

bool isNativePdfLine(const TextBlock::Line &line)
{
    // Lines fitted to their boxes (recognised or invisible text) are never
    // native.
    return !line.invisible && !line.fontFamily.trimmed().isEmpty() && line.fontSize > 1
        && !line.spans.empty();
}

bool effectiveLineItalic(const TextBlock::Line &line, const TextBlock &block)
{
    const QString family = line.fontFamily.trimmed();
    const bool italic = family.isEmpty() ? block.italic : line.italic;
    if (italic && isNativePdfLine(line))
        return fontNameLooksItalic(family);
    return italic;
}

namespace {

QString lineFamily(const TextBlock::Line &line, const TextBlock &block)
{
    if (!line.fontFamily.isEmpty())
        return mapPdfFont(line.fontFamily);
    if (!block.fontFamily.isEmpty())
        return mapPdfFont(block.fontFamily);
    return QStringLiteral("Times New Roman");
}

void setAbsoluteLetterSpacing(QFont &font, double spacing)
{
    if (std::abs(spacing) >= 0.05)
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
}

} // namespace

QString representativeTextSample(const TextBlock::Line &line)
{
    const QString text = line.text.trimmed();
    if (text.isEmpty())
        return QStringLiteral("Мезрского областного суда"); // i18n-ignore: a measuring sample
    return text.left(80);
}

int fittedFontPixelSize(
    QFont font, const QString &sample, double targetHeight, int minimumPixelSize)
{
    if (targetHeight <= 1)
        return std::max(std::min(font.pixelSize(), 120), minimumPixelSize);
    int best = minimumPixelSize;
    double bestDiff = std::numeric_limits<double>::infinity();
    for (int size = minimumPixelSize; size <= 120; ++size) {
        font.setPixelSize(size);
        const double h = QFontMetricsF(font).tightBoundingRect(sample).height();
        const double diff = std::abs(h - targetHeight);
        if (diff < bestDiff) {
            bestDiff = diff;
            best = size;
        }
    }
    return best;
}

void applyScannedOcrSpacing(
    QFont &font, const TextBlock::Line &line, double zoom, const QString &text)
{
    QString t = line.text.trimmed();
    if (t.isEmpty())
        t = text.trimmed();
    if (t.size() < 2)
        return;
    const double pixelSize = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
    const double advance = std::max(QFontMetricsF(font).horizontalAdvance(t), 1.0);
    const double extra = std::max(zoom * line.rect.width(), 2.0) - advance;
    if (std::abs(extra) < std::max(0.08 * pixelSize, 0.75))
        return;
    const qsizetype spaces = std::count_if(t.begin(), t.end(), [](QChar c) { return c.isSpace(); });
    const size_t words = line.words.size();
    bool wordSpacing = spaces >= 1 && extra > 0;
    if (words <= 3 && spaces >= 2) {
        wordSpacing = extra > 0;
    } else if (words <= 3 && spaces <= 1 && t.size() <= 32) {
        // A short text is not stretched across a much wider box.
        if (extra > std::max(0.18 * pixelSize, 1.0))
            return;
    }
    if (wordSpacing) {
        font.setWordSpacing(std::min(extra / double(spaces), std::max(2.6 * pixelSize, 2.0)));
        return;
    }
    const double spacing = std::clamp(extra / double(std::max<qsizetype>(t.size() - 1, 1)),
        -0.08 * pixelSize, std::max(0.22 * pixelSize, 0.25));
    setAbsoluteLetterSpacing(font, spacing);
}

QFont lineRenderFont(const TextBlock::Line &line, const TextBlock &block, double zoom,
    const QString &text, bool scannedSpacing)
{
    QFont font(lineFamily(line, block));
    const bool bold = line.fontFamily.isEmpty() ? block.bold : line.bold;
    const bool italic = effectiveLineItalic(line, block);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    const bool native = isNativePdfLine(line);
    if (native && !bold && italic && line.fontSize <= 10.5)
        font.setWeight(QFont::DemiBold);

    if (native) {
        QString sample = line.text.trimmed();
        if (sample.isEmpty())
            sample = representativeTextSample(line);
        const double H = std::max(line.rect.height() * zoom, 2.0);
        const double W = std::max(line.rect.width() * zoom, 2.0);
        const int largest = std::max(6, int(std::lround(line.fontSize * zoom * 1.12)));
        int best = 4;
        double bestScore = std::numeric_limits<double>::infinity();
        for (int size = 4; size <= largest; ++size) {
            font.setPixelSize(size);
            const QFontMetricsF m(font);
            const QRectF ink = m.tightBoundingRect(sample);
            const double th = std::max(ink.height(), 1.0);
            const double tw = std::max(ink.width(), 1.0);
            const double adv = std::max(m.horizontalAdvance(sample), 1.0);
            const double score = 1.35 * std::abs(th - H) / H
                + std::min(std::abs(tw - W), std::abs(adv - W)) / W
                + 2.5 * std::max(0.0, th - 1.04 * H) / H + 2 * std::max(0.0, tw - 1.03 * W) / W;
            if (score < bestScore) {
                bestScore = score;
                best = size;
            }
        }
        font.setPixelSize(best);
        QString spacingText = line.text.trimmed();
        if (spacingText.isEmpty())
            spacingText = text.trimmed();
        const qsizetype n = spacingText.size() - 1;
        if (n > 0) {
            const double advance
                = std::max(QFontMetricsF(font).horizontalAdvance(spacingText), 1.0);
            const double limit = std::max(0.08 * best, 0.35);
            setAbsoluteLetterSpacing(font,
                std::clamp((std::max(zoom * line.rect.width(), 2.0) - advance) / double(n), -limit,
                    limit));
        }
        return font;
    }

    const double g = std::max(line.rect.height(), 2.0);
    const bool fitted
        = (!line.invisible && !block.fitToBox && !line.spans.empty()) || !(block.fontSize > 1);
    if (!fitted) {
        const double size = line.fontSize > 1 ? line.fontSize : block.fontSize;
        font.setPixelSize(std::clamp(int(std::lround(size * zoom)), 4, 240));
    } else {
        const double h = line.fontSize > 1 ? double(line.fontSize) : g;
        const double m = std::clamp(h, 0.45 * g, 1.7 * g);
        const double target = std::max(zoom * m * 0.96, 2.0);
        int size = fittedFontPixelSize(font, representativeTextSample(line), target, 4);
        size = std::min(size, std::max(4, int(std::lround(std::max(1.12 * m, 1.45 * g) * zoom))));
        font.setPixelSize(size);
    }
    if (scannedSpacing)
        applyScannedOcrSpacing(font, line, zoom, text);
    return font;
}
