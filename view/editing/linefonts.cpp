/*
 * Works out the font a text line is drawn with at a given zoom, and answers questions about its
 * slant, colour and spans. lineRenderFont asks a memo first; on a miss it picks family, weight and
 * slant, then a pixel size, then spacing that closes the gap to the line's box. Native PDF lines
 * are fitted by ink and width, others take a stated size or one fitted to a height. One mutex
 * guards the memo but is free during the calculation, so two threads may compute the same value.
 * Whatever the calculation newly reads must also enter RenderKey, or old fonts come back.
 */
#include "view/editing/linefonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Whole-pixel rounding with halves away from zero.
int roundedPixels(double v)
{
    return int(std::lround(v));
}

// ---- The memo -------------------------------------------------------------

// Everything lineRenderFont reads of its arguments.
struct RenderKey {
    QString lineFamily;
    QString programFamily;
    QString blockFamily;
    QString lineText;
    QString text; // only when the line has no text of its own
    QRectF rect;
    float lineSize = 0;
    float blockSize = 0;
    double zoom = 0;
    // The count is enough, since the spacing rules ask how many words there are and not which.
    int words = 0;
    quint32 flags = 0;

    bool operator==(const RenderKey &o) const
    {
        // Numbers are compared before strings, as they are cheaper and usually settle it. Each
        // zoom has entries of its own.
        return flags == o.flags && words == o.words && zoom == o.zoom && lineSize == o.lineSize
            && blockSize == o.blockSize && rect == o.rect && lineText == o.lineText
            && text == o.text && lineFamily == o.lineFamily && blockFamily == o.blockFamily
            && programFamily == o.programFamily;
    }
};

size_t qHash(const RenderKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.lineFamily, k.programFamily, k.blockFamily, k.lineText, k.text, k.rect.x(), k.rect.y(),
        k.rect.width(), k.rect.height(), k.lineSize, k.blockSize, k.zoom, k.words, k.flags);
}

// The arguments of fittedFontPixelSize. The font counts with its size, although the search
// replaces it, so one face arriving at two sizes makes two entries.
struct FitKey {
    QFont font;
    QString sample;
    double target = 0;
    int minimum = 0;

    bool operator==(const FitKey &o) const
    {
        return target == o.target && minimum == o.minimum && sample == o.sample && font == o.font;
    }
};

size_t qHash(const FitKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.font, k.sample, k.target, k.minimum);
}

// A plain bound: a memo that outgrows it starts again, which a page's lines
// refill on the next paint.
constexpr int kMemoLimit = 20000;

// One mutex covers the switch, the counters and all three maps.
struct Memo {
    QMutex mutex;
    bool enabled = true;
    LineFontMemo::Stats stats;
    QHash<RenderKey, QFont> fonts;
    QHash<FitKey, int> fitted;
    QHash<LineFontMemo::FontText, QRectF> ink;
};

// Built on first use; C++ makes that initialisation safe between threads.
Memo &memo()
{
    static Memo m;
    return m;
}

// The map has to be one of memo()'s, because that is the mutex taken. The value is copied out
// under the lock. When the memo is off, nothing is counted and out stays untouched.
template <typename Map, typename Key, typename Value>
bool memoFind(const Map &map, const Key &key, Value &out)
{
    Memo &m = memo();
    QMutexLocker lock(&m.mutex);
    if (!m.enabled)
        return false;
    const auto it = map.constFind(key);
    if (it == map.constEnd()) {
        ++m.stats.misses;
        return false;
    }
    ++m.stats.hits;
    out = it.value();
    return true;
}

template <typename Map, typename Key, typename Value>
void memoStore(Map &map, const Key &key, const Value &value)
{
    Memo &m = memo();
    QMutexLocker lock(&m.mutex);
    // Asked again here, since the memo may have been switched off while the value was being
    // computed.
    if (!m.enabled)
        return;
    if (map.size() >= kMemoLimit)
        map.clear();
    map.insert(key, value);
}

bool hasFamily(const QString &family)
{
    return !family.trimmed().isEmpty();
}

QFont baseFont(const QString &family, bool bold, bool italic)
{
    QFont font(family);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    return font;
}

// The native line's size: the pixel size whose ink best covers the line box,
// overshooting being punished harder than falling short.
int nativePixelSize(
    QFont font, const QString &sample, const QRectF &box, double lineSize, double zoom)
{
    // The floor of 2 pixels keeps the divisions in the score away from zero for an empty box.
    const double H = std::max(box.height() * zoom, 2.0);
    const double W = std::max(box.width() * zoom, 2.0);
    // The search goes 12 percent past the nominal size: size 10 at zoom 2 tries 4 to 22 pixels.
    // Tiny lines still try 4 to 6.
    const int largest = std::max(6, roundedPixels(lineSize * zoom * 1.12));
    int best = 4;
    double bestScore = std::numeric_limits<double>::infinity();
    for (int px = 4; px <= largest; ++px) {
        font.setPixelSize(px);
        const QFontMetricsF fm(font);
        const QRectF ink = fm.tightBoundingRect(sample);
        const double th = std::max(1.0, ink.height());
        const double tw = std::max(1.0, ink.width());
        const double adv = std::max(1.0, fm.horizontalAdvance(sample));
        // Width counts by whichever is closer, ink or advance. For a 20 pixel box, ink 18 high
        // costs 0.135, while ink 22 high costs the same plus 2.5 * 1.2 / 20, together 0.285.
        const double score = 1.35 * std::abs(th - H) / H
            + std::min(std::abs(tw - W), std::abs(adv - W)) / W
            + 2.5 * std::max(0.0, th - 1.04 * H) / H + 2 * std::max(0.0, tw - 1.03 * W) / W;
        // On a tie the smaller size stays.
        if (score < bestScore) {
            bestScore = score;
            best = px;
        }
    }
    return best;
}

} // namespace

void drawWithProgram(QFont &font, const QString &programFamily)
{
    if (programFamily.isEmpty())
        return;
    // The program's own weight and slant, so nothing is made bold or slanted
    // on top of it; characters it lacks come from the matched face, which
    // follows in the list with that same style.
    const QStringList styles = QFontDatabase::styles(programFamily);
    // A family the font database does not know has no styles, and the font then keeps its weight
    // and slant.
    if (!styles.isEmpty()) {
        font.setWeight(QFont::Weight(QFontDatabase::weight(programFamily, styles.front())));
        font.setItalic(QFontDatabase::italic(programFamily, styles.front()));
    }
    QStringList families = font.families();
    if (families.isEmpty())
        families.append(font.family());
    // Removed before it is put in front, so the program stands in the list once.
    families.removeAll(programFamily);
    families.prepend(programFamily);
    font.setFamilies(families);
}

namespace {

// Spacing under a twentieth of a pixel is dropped and the font left as it is.
void setLetterSpacingIfVisible(QFont &font, double spacing)
{
    if (std::abs(spacing) >= 0.05)
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
}

QFont computeLineRenderFont(const TextBlock::Line &line, const TextBlock &block, double zoom,
    const QString &text, bool scannedSpacing)
{
    const bool lineNamed = hasFamily(line.fontFamily);
    QString family = QStringLiteral("Times New Roman");
    if (!line.fontFamily.isEmpty())
        family = mapPdfFont(line.fontFamily, line.fontKind);
    else if (!block.fontFamily.isEmpty())
        family = mapPdfFont(block.fontFamily, block.fontKind);
    else
        family = mapPdfFont(family);
    // The weight comes from the line if it names a family, otherwise from the block, as
    // effectiveLineItalic does for the slant.
    const bool bold = lineNamed ? line.bold : block.bold;
    QFont font = baseFont(family, bold, effectiveLineItalic(line, block));
    // A program font brings its own style. Without one, a native italic line of size 10.5 or less
    // that is not bold is drawn DemiBold.
    const bool native = isNativePdfLine(line);
    if (native && !line.programFamily.isEmpty())
        drawWithProgram(font, line.programFamily);
    else if (native && !bold && font.italic() && line.fontSize <= 10.5f)
        font.setWeight(QFont::DemiBold);

    if (native) {
        QString sample = line.text.trimmed();
        if (sample.isEmpty())
            sample = representativeTextSample(line);
        // The size has to be set before the spacing, which is measured from the advance at that
        // size.
        font.setPixelSize(nativePixelSize(font, sample, line.rect, line.fontSize, zoom));
        QString spaced = line.text.trimmed();
        if (spaced.isEmpty())
            spaced = text.trimmed();
        const int n = int(spaced.size()) - 1;
        if (n > 0) {
            const double advance = std::max(QFontMetricsF(font).horizontalAdvance(spaced), 1.0);
            // Letter spacing may shift by 8 percent of the size at most. At 12 pixels that is
            // 0.96: 13 letters lacking 6 pixels get 0.5 per gap, but lacking 24 they get 0.96
            // instead of 2.
            const double limit = std::max(0.08 * font.pixelSize(), 0.35);
            const double spacing = std::clamp(
                (std::max(zoom * line.rect.width(), 2.0) - advance) / n, -limit, limit);
            setLetterSpacingIfVisible(font, spacing);
        }
        return font;
    }

    const double g = std::max(line.rect.height(), 2.0);
    // Spans without the box flags mean the size is measured. The stated size is used otherwise,
    // provided the block has one above 1.
    const bool fitFromSpans = !line.fitToBox && !block.fitToBox && !line.spans.empty();
    if (!fitFromSpans && block.fontSize > 1) {
        const double size = line.fontSize > 1 ? line.fontSize : block.fontSize;
        font.setPixelSize(std::clamp(roundedPixels(size * zoom), 4, 240));
    } else {
        const double h = line.fontSize > 1 ? double(line.fontSize) : g;
        // A stated size far from the box height is pulled towards it. With a box 20 high and a
        // size of 40, m is 34, the target at zoom 1 is 32.64 and the cap 38 pixels.
        const double m = std::clamp(h, 0.45 * g, 1.7 * g);
        const double target = std::max(zoom * m * 0.96, 2.0);
        const int fitted = fittedFontPixelSize(font, representativeTextSample(line), target, 4);
        const int cap = std::max(4, roundedPixels(std::max(1.12 * m, 1.45 * g) * zoom));
        font.setPixelSize(std::min(fitted, cap));
    }
    if (scannedSpacing)
        applyScannedOcrSpacing(font, line, zoom, text);
    return font;
}

// A font sized in points has no pixel size, so QFontInfo is asked for the one really used.
int pixelSizeOf(const QFont &font)
{
    return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

} // namespace

QString mapPdfFont(const QString &pdfName, FaceChoice::Kind kind)
{
    return FaceChoice::family(pdfName, kind);
}

// All four conditions send a line down the native path of computeLineRenderFont. Lacking one, it
// is sized by its stated size or box height.
bool isNativePdfLine(const TextBlock::Line &line)
{
    return !line.fitToBox && hasFamily(line.fontFamily) && line.fontSize > 1 && !line.spans.empty();
}

bool fontNameLooksItalic(const QString &name)
{
    return FaceChoice::nameLooksItalic(name);
}

bool effectiveLineItalic(const TextBlock::Line &line, const TextBlock &block)
{
    const bool italic = hasFamily(line.fontFamily) ? line.italic : block.italic;
    // A PDF whose text objects claim italic but use an upright font shows
    // upright text.
    if (italic && isNativePdfLine(line))
        return line.fontSlanted || fontNameLooksItalic(line.fontFamily.trimmed());
    return italic;
}

// A colour with alpha below 9 of 255 would be all but invisible, so it counts as missing: first
// the line's, then the block's, then black.
QColor lineTextColor(const TextBlock::Line &line, const TextBlock &block)
{
    if (line.color.isValid() && line.color.alpha() >= 9)
        return line.color;
    if (block.color.isValid() && block.color.alpha() >= 9)
        return block.color;
    return Qt::black;
}

// Tells whether the spans hold something one font and colour for the whole line would lose. Two
// spans are enough; a single one must differ from its line.
bool lineHasNativeRichSpans(const TextBlock::Line &line)
{
    if (line.spans.empty())
        return false;
    if (line.spans.size() >= 2)
        return true;
    const TextBlock::Line::Span &span = line.spans.front();
    if (span.superscript || span.subscript)
        return true;
    if (span.color.isValid() && line.color.isValid() && span.color != line.color)
        return true;
    // The mapped families are compared, so two PDF names that lead to the same face do not count
    // as a difference.
    if (hasFamily(span.fontFamily) && hasFamily(line.fontFamily)
        && mapPdfFont(span.fontFamily.trimmed(), span.fontKind)
            != mapPdfFont(line.fontFamily.trimmed(), line.fontKind))
        return true;
    if (span.fontSize > 0 && line.fontSize > 0 && std::abs(span.fontSize - line.fontSize) > 0.15f)
        return true;
    if (span.bold != line.bold)
        return true;
    const bool native = isNativePdfLine(line);
    // The span's slant is judged as effectiveLineItalic judges a native line's, so an upright font
    // claiming italic makes no difference here.
    const bool spanItalic
        = span.italic && (!native || span.fontSlanted || fontNameLooksItalic(span.fontFamily));
    return spanItalic != effectiveLineItalic(line, TextBlock());
}

// The limit of 80 characters bounds the measuring work, and the stock sample gives a blank line
// some ink to measure.
QString representativeTextSample(const TextBlock::Line &line)
{
    const QString sample = line.text.trimmed();
    if (sample.isEmpty())
        return QStringLiteral("Мезрского областного суда"); // i18n-ignore: a measuring sample
    return sample.left(80);
}

// Tries the sizes from the minimum to 120 and keeps the one whose ink height is nearest the
// target, the smaller on a tie. A minimum above 120 is returned as it is.
int fittedFontPixelSize(
    QFont font, const QString &sample, double targetHeight, int minimumPixelSize)
{
    // With no usable target the font's own size is kept, at most 120 but not under the minimum.
    if (targetHeight <= 1)
        return std::max(std::min(pixelSizeOf(font), 120), minimumPixelSize);
    // The key copies the font before the loop resizes it; the result must be stored under the font
    // that was asked for.
    const FitKey key { font, sample, targetHeight, minimumPixelSize };
    int best = 0;
    if (memoFind(memo().fitted, key, best))
        return best;
    best = minimumPixelSize;
    double bestDiff = std::numeric_limits<double>::infinity();
    for (int px = minimumPixelSize; px <= 120; ++px) {
        font.setPixelSize(std::max(px, 1));
        const double diff
            = std::abs(QFontMetricsF(font).tightBoundingRect(sample).height() - targetHeight);
        if (diff < bestDiff) {
            bestDiff = diff;
            best = px;
        }
    }
    memoStore(memo().fitted, key, best);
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
    const double px = pixelSizeOf(font);
    // Positive when the text is narrower than its box, negative when it is wider.
    const double extra = std::max(zoom * line.rect.width(), 2.0)
        - std::max(QFontMetricsF(font).horizontalAdvance(t), 1.0);
    // Small differences are left alone: at 20 pixels, anything under 1.6.
    if (std::abs(extra) < std::max(0.08 * px, 0.75))
        return;
    const int spaces
        = int(std::count_if(t.cbegin(), t.cend(), [](QChar c) { return c.isSpace(); }));
    const int words = int(line.words.size());

    bool wordSpacing = spaces >= 1 && extra > 0; // the general rule
    // Short means at most three words, one space and 32 characters. At 20 pixels such a text is
    // widened by up to 3.6 and otherwise left alone; one that is too wide still goes on to be
    // squeezed.
    if (words <= 3 && spaces >= 2) {
        wordSpacing = extra > 0;
    } else if (words <= 3 && spaces <= 1 && t.size() <= 32) {
        // A short text is not stretched across a much wider box.
        if (extra > std::max(0.18 * px, 1.0))
            return;
    }
    if (wordSpacing) {
        // With four spaces and 30 pixels to fill, each space grows by 7.5. At 20 pixels the growth
        // per space stops at 52.
        font.setWordSpacing(std::min(extra / spaces, std::max(2.6 * px, 2.0)));
        return;
    }
    // Reached by text that is too wide or has no spaces. At 20 pixels the step stays between -1.6
    // and 4.4: 11 letters that are 10 pixels too wide move 1 pixel closer.
    const double spacing
        = std::clamp(extra / std::max(int(t.size()) - 1, 1), -0.08 * px, std::max(0.22 * px, 0.25));
    setLetterSpacingIfVisible(font, spacing);
}

QFont lineRenderFont(const TextBlock::Line &line, const TextBlock &block, double zoom,
    const QString &text, bool scannedSpacing)
{
    RenderKey key;
    key.lineFamily = line.fontFamily;
    key.programFamily = line.programFamily;
    key.blockFamily = block.fontFamily;
    key.lineText = line.text;
    // The passed text is read only when the line has none, so leaving it out otherwise lets
    // callers with different texts share an entry.
    if (line.text.trimmed().isEmpty())
        key.text = text;
    key.rect = line.rect;
    key.lineSize = line.fontSize;
    key.blockSize = block.fontSize;
    key.zoom = zoom;
    key.words = int(line.words.size());
    // Nine switches take bits 0 to 8, and the two font kinds start at bits 12 and 16. The line's
    // kind must stay below 16, or it would run into the block's.
    key.flags = quint32(line.bold) | quint32(line.italic) << 1 | quint32(line.fitToBox) << 2
        | quint32(!line.spans.empty()) << 3 | quint32(block.bold) << 4 | quint32(block.italic) << 5
        | quint32(block.fitToBox) << 6 | quint32(scannedSpacing) << 7
        | quint32(line.fontSlanted) << 8 | quint32(line.fontKind) << 12
        | quint32(block.fontKind) << 16;
    QFont font;
    if (memoFind(memo().fonts, key, font))
        return font;
    // No lock may be held here: fittedFontPixelSize takes the same mutex, which is not recursive.
    font = computeLineRenderFont(line, block, zoom, text, scannedSpacing);
    memoStore(memo().fonts, key, font);
    return font;
}

namespace LineFontMemo {

// Empties the maps in both directions, so nothing from before the switch is served later. The
// counters keep running.
void setEnabled(bool on)
{
    Memo &m = memo();
    QMutexLocker lock(&m.mutex);
    m.enabled = on;
    m.fonts.clear();
    m.fitted.clear();
    m.ink.clear();
}

bool isEnabled()
{
    Memo &m = memo();
    QMutexLocker lock(&m.mutex);
    return m.enabled;
}

// The keys hold family names, not the fonts behind them, so results from before a change of the
// available fonts last until this is called. The switch stays as it is.
void clear()
{
    Memo &m = memo();
    QMutexLocker lock(&m.mutex);
    m.fonts.clear();
    m.fitted.clear();
    m.ink.clear();
    m.stats = Stats();
}

Stats stats()
{
    Memo &m = memo();
    QMutexLocker lock(&m.mutex);
    return m.stats;
}

// The memoised form of the QFontMetricsF call. The size searches above measure directly instead,
// since they go through many sizes and remember just the result.
QRectF tightBoundingRect(const QFont &font, const QString &text)
{
    const FontText key { font, text };
    QRectF ink;
    if (memoFind(memo().ink, key, ink))
        return ink;
    ink = QFontMetricsF(font).tightBoundingRect(text);
    memoStore(memo().ink, key, ink);
    return ink;
}

} // namespace LineFontMemo
