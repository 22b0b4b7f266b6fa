/*
 * Finds the font family, style and size whose rendering of a known text best resembles a picture
 * of that text. match shrinks the picture, finds its ink box and, for short numbers, cuts it into
 * glyph masks; it then fills a Matcher with these and has it draw the text in each usable family
 * and style at sizes near the target height. Matcher scores the drawings, keeps the best seen so
 * far and may take pictures from a caller's Cache. A second round tries further sizes for the
 * better candidates. Without fonts, text or ink the default result comes back.
 */
#include "text/fontmatcher.h"

#include "text/glyphmask.h"

#include <QCache>
#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QRawFont>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace FontMatcherDetail;

namespace {

// The order matters: candidates are made in it and a later one must score strictly higher to win,
// so earlier families take ties. candidateFamilies also uses the list as the set of names it
// accepts after font substitution.
const QStringList kFamilies = {
    QStringLiteral("Times New Roman"),
    QStringLiteral("Arial"),
    QStringLiteral("Calibri"),
    QStringLiteral("Cambria"),
    QStringLiteral("Courier New"),
    QStringLiteral("Caladea"),
    QStringLiteral("Carlito"),
    QStringLiteral("Liberation Serif"),
    QStringLiteral("Liberation Sans"),
    QStringLiteral("Liberation Mono"),
    QStringLiteral("DejaVu Serif"),
    QStringLiteral("DejaVu Sans"),
    QStringLiteral("DejaVu Sans Mono"),
};

// Given to darkBounds for the target and for the renderings alike, so both ink boxes are cut by
// one rule and their sizes can be compared.
constexpr int kInkThreshold = 190;
constexpr int kMaxTextUnits = 4096;
constexpr int kBudgetLimit = 64 * 1024 * 1024;

int roundHalfAway(double v)
{
    return int(std::lround(v));
}

// Fonts need the GUI application's font database; a bare core process (a
// worker) gets the default result instead of a crash.
bool fontsAvailable()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

// The size is set in pixels, so drawings do not depend on a screen's resolution and their heights
// compare directly with the picture's.
QFont candidateFont(const QString &family, int pixelSize, bool bold, bool italic)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    return font;
}

// Expects the output of binarize, where ink is exactly 0; in plain grey, near-black pixels would
// go uncounted.
int blackCount(const QImage &gray)
{
    int count = 0;
    const int w = gray.width(), h = gray.height();
    for (int y = 0; y < h; ++y) {
        const uchar *row = gray.constScanLine(y);
        for (int x = 0; x < w; ++x)
            count += row[x] == 0;
    }
    return count;
}

bool isDecimalDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        || (c.unicode() > 0x7F && c.category() == QChar::Number_DecimalDigit);
}

// Characters of the text the font must have (white space needs no glyph).
bool coversText(const QRawFont &font, const QString &text)
{
    // Goes by code points, so a character outside the basic plane is asked for whole and not as
    // two surrogates.
    for (const uint c : text.toUcs4()) {
        if (QChar::isSpace(c))
            continue;
        // One missing glyph rules the font out: Qt could draw it from another family, and the
        // score would credit the wrong face.
        if (!font.supportsCharacter(c))
            return false;
    }
    return true;
}

// One family and style with the sizes tried so far. The minima start at the largest int and the
// maxima at 0, so the first rendering sets both; maxHeight still at 0 means nothing could be
// rendered.
struct Candidate {
    QString family;
    bool bold = false;
    bool italic = false;
    int pixelSize = 0;
    float score = -1;
    int minHeight = 2147483647;
    int maxHeight = 0;
    int minPixelSize = 2147483647;
    int maxPixelSize = 0;
};

// 8-bit grey of a picture drawn in black on white. The toolkit's own
// conversion goes through colour-space transforms, which cost more than the
// drawing itself; black on white only ever gives neutral pixels, whose grey
// value is any one of their channels.
QImage plainGray(const QImage &rgb)
{
    QImage gray(rgb.size(), QImage::Format_Grayscale8);
    const int w = rgb.width();
    for (int y = 0; y < rgb.height(); ++y) {
        // Needs a 32-bit format, which renderTight's canvas has. For a neutral pixel qGray gives
        // the channel back: (11 + 16 + 5) * v / 32 = v.
        const QRgb *src = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        uchar *dst = gray.scanLine(y);
        for (int x = 0; x < w; ++x)
            dst[x] = uchar(qGray(src[x]));
    }
    return gray;
}

// The text rendered in black, cut to its own ink; null when it is too large
// to render or has no ink.
QImage renderTight(const QFont &font, const QString &text)
{
    const QRectF bounds = QFontMetricsF(font).tightBoundingRect(text);
    const double w = bounds.width(), h = bounds.height();
    // Checked before the canvas is allocated, with the 8-pixel margin on each side counted in the
    // area.
    if (w > 8192 || h > 1024 || (w + 16) * (h + 16) > 4194304)
        return {};
    QImage canvas(int(std::ceil(w)) + 16, int(std::ceil(h)) + 16, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    if (w > 0 && h > 0) {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // The bounds are relative to the baseline origin, so taking off their corner puts the
        // ink's top left near (8, 8): bounds starting at (1, -20) place the origin at (7, 28).
        painter.drawText(QPointF(8 - bounds.x(), 8 - bounds.y()), text);
    }
    const QImage gray = plainGray(canvas);
    const QRect ink = darkBounds(gray, kInkThreshold);
    if (ink.isNull())
        return {};
    return gray.copy(ink);
}

// Everything one call of match works with.
class Matcher
{
public:
    // Both bests start as the fallback, so choice has an answer even when nothing scores. The
    // cache is borrowed and may be null.
    Matcher(const FontMatcher::Result &fallback, FontMatcher::Cache *cache)
        : m_combined(fallback)
        , m_ink(fallback)
        , m_cache(cache)
    {
    }

    // match fills the members from here to targetGlyphs before the first evaluate, which relies on
    // them.
    QImage work;
    QString trimmed;
    QImage thresholded;
    int targetInk = 0;
    double scale = 2.0;
    QRect inkBox;
    // Left empty when the text is not numeric or no glyphs were found; scoring then rests on ink
    // overlap alone.
    QList<GlyphMask> targetGlyphs;

    bool glyphScoring() const { return !targetGlyphs.isEmpty(); }

    FontMatcher::Result choice() const
    {
        if (preferInkBest(glyphScoring(), m_inkScore, m_ink.bold, m_ink.italic, m_combinedScore,
                m_combined.bold, m_combined.italic))
            return m_ink;
        return m_combined;
    }

    float evaluate(Candidate &c, int pixelSize);

private:
    QImage rendering(const Candidate &c, int pixelSize, const QFont &font);
    double shapeScore(const QImage &picture) const;
    void offer(const Candidate &c, int pixelSize, double inkScore, double combinedScore);
    bool adjustSpacing(QFont &font, int pixelSize, double renderedWidth) const;

    FontMatcher::Result m_combined;
    FontMatcher::Result m_ink;
    double m_combinedScore = -1;
    double m_inkScore = -1;
    FontMatcher::Cache *m_cache;
};

// Takes the spacing from the font, since evaluate's second pass changes it there and not in the
// candidate. A null picture is not stored, so it is tried afresh the next time.
QImage Matcher::rendering(const Candidate &c, int pixelSize, const QFont &font)
{
    if (!m_cache)
        return renderTight(font, trimmed);
    const QString key = cacheKey(
        c.family, pixelSize, c.bold, c.italic, font.letterSpacing(), font.wordSpacing(), trimmed);
    QImage picture;
    if (m_cache->lookup(key, &picture))
        return picture;
    picture = renderTight(font, trimmed);
    if (!picture.isNull())
        m_cache->insert(key, picture);
    return picture;
}

// Widens or narrows a rendering that misses the target's width: word spacing
// when the text has spaces and is too narrow, else letter spacing. False when
// the font stays as it was.
bool Matcher::adjustSpacing(QFont &font, int pixelSize, double renderedWidth) const
{
    const int inkW = inkBox.width();
    const double dw = inkW - std::max(renderedWidth, 1.0);
    // Small misses are left alone: at pixel size 20 the width must be off by at least 1.2 pixels.
    if (trimmed.size() < 2 || inkW < 2 || std::abs(dw) < std::max(pixelSize * 0.06, 0.6))
        return false;
    const int spaces = int(
        std::count_if(trimmed.cbegin(), trimmed.cend(), [](QChar ch) { return ch.isSpace(); }));
    if (spaces > 0 && dw > 0) {
        // The missing width is shared among the spaces: 20 pixels over 2 spaces give 10 each,
        // capped at 2.6 times the pixel size.
        font.setWordSpacing(std::min(dw / spaces, pixelSize * 2.6));
    } else {
        // n characters have n - 1 gaps. At size 20, 20 missing pixels over 5 characters ask for 5
        // a gap and are cut to 4.4; narrowing stops at -1.6.
        const double v = std::clamp(
            dw / std::max(int(trimmed.size()) - 1, 1), -pixelSize * 0.08, pixelSize * 0.22);
        if (std::abs(v) >= 0.05)
            font.setLetterSpacing(QFont::AbsoluteSpacing, v);
    }
    return true;
}

// Compares the rendering with the target glyph by glyph. The picture is laid on a white canvas at
// the target's ink corner, so both sets of glyphs are cut in the same coordinates. Returns -1 when
// no glyphs can be cut, which evaluate takes as "use the ink score alone".
double Matcher::shapeScore(const QImage &picture) const
{
    const int x1 = inkBox.left(), y1 = inkBox.top();
    const int cw = std::max(x1 + picture.width(), work.width());
    const int ch = std::max(y1 + picture.height(), work.height());
    QImage canvas(cw, ch, QImage::Format_Grayscale8);
    canvas.fill(255);
    // The canvas was made large enough for the offset picture, and both are 8-bit grey, so a row
    // is copied as width bytes.
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(canvas.scanLine(y1 + y) + x1, picture.constScanLine(y), picture.width());
    const QList<QRect> segments = digitInkSegments(canvas);
    // Separate ink segments are used only when their number equals the target's; otherwise the cut
    // is made by connectedGlyphs with the target's count.
    const QList<GlyphMask> glyphs = segments.size() == targetGlyphs.size()
        ? prepareGlyphs(canvas, segments)
        : connectedGlyphs(canvas, int(targetGlyphs.size()));
    if (glyphs.isEmpty())
        return -1;
    return glyphShapeScore(glyphs, targetGlyphs, intersectionCounter());
}

// Keeps two winners, one by ink overlap and one by the combined score, for choice to pick from.
// Only a strictly higher score replaces a winner, so the first offered keeps a tie. The text
// colour of the fallback is left in place.
void Matcher::offer(const Candidate &c, int pixelSize, double inkScore, double combinedScore)
{
    // scale is working pixels per point: at 2.0, pixel size 30 becomes 15 pt.
    const float pointSize = float(std::clamp(pixelSize / scale, 1.0, 144.0));
    const auto take = [&](FontMatcher::Result &r, double score) {
        r.family = c.family;
        r.bold = c.bold;
        r.italic = c.italic;
        r.pointSize = pointSize;
        r.score = float(score);
    };
    if (inkScore > m_inkScore) {
        m_inkScore = inkScore;
        take(m_ink, inkScore);
    }
    if (combinedScore > m_combinedScore) {
        m_combinedScore = combinedScore;
        take(m_combined, combinedScore);
    }
}

// Scores one pixel size in up to two passes, first with plain spacing, then with spacing stretched
// or squeezed to the target's width. Each rendering goes to offer, which keeps the winners; the
// return value, -1 when nothing rendered, only ranks the candidate. Also widens the candidate's
// range of tried sizes.
float Matcher::evaluate(Candidate &c, int pixelSize)
{
    QFont base = candidateFont(c.family, pixelSize, c.bold, c.italic);
    base.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    // Tips near-equal scores towards the plainer style; bold italic costs 0.012.
    const double stylePenalty = (c.bold ? 0.006 : 0.0) + (c.italic ? 0.006 : 0.0);
    const int inkW = inkBox.width(), inkH = inkBox.height();
    double passBest = -1;
    double plainWidth = -1;

    for (int pass = 0; pass < 2; ++pass) {
        QFont font = base;
        if (pass == 1) {
            const double rw = plainWidth >= 0
                ? plainWidth
                : QFontMetricsF(base).tightBoundingRect(trimmed).width();
            // Spacing below 0.05 is not set although adjustSpacing returns true; the comparison
            // ends the pass then, as it would only repeat the first.
            if (!adjustSpacing(font, pixelSize, rw) || font == base)
                break;
        }
        const QImage picture = rendering(c, pixelSize, font);
        if (picture.isNull())
            continue;
        const int w = picture.width(), h = picture.height();
        // Only plain renderings feed the ranges, which describe how height follows pixel size.
        if (pass == 0) {
            c.minHeight = std::min(c.minHeight, h);
            c.maxHeight = std::max(c.maxHeight, h);
            c.minPixelSize = std::min(c.minPixelSize, pixelSize);
            c.maxPixelSize = std::max(c.maxPixelSize, pixelSize);
            plainWidth = w;
        }
        double inkScore = inkDiceAt(picture, thresholded, inkBox.topLeft(), targetInk);
        double combined = inkScore;
        if (glyphScoring()) {
            const double shape = shapeScore(picture);
            if (shape >= 0)
                combined = 0.1 * inkScore + 0.9 * shape;
        }
        // Relative misses of height weigh more than those of width. Against a target of 100 by 20,
        // a rendering of 110 by 22 loses 0.022 + 0.008 = 0.03.
        const double sizePenalty = 0.22 * std::abs(h - inkH) / (inkH >= 2 ? inkH : 1)
            + 0.08 * std::abs(w - inkW) / (inkW >= 2 ? inkW : 1);
        inkScore -= sizePenalty + stylePenalty;
        combined -= sizePenalty + stylePenalty;
        passBest = std::max(passBest, combined);
        offer(c, pixelSize, inkScore, combined);
    }
    return float(passBest);
}

FontMatcher::Result defaultResult(const QImage &picture, const QString &text, float heightPt)
{
    FontMatcher::Result r;
    r.family = QStringLiteral("Arial");
    const int lines = int(text.count(QLatin1Char('\n'))) + 1;
    // Assumes equal line heights: 36 pt with one line break gives 36 / 2 * 0.72 = 12.96. A height
    // of 0 ends at 6.
    r.pointSize = std::clamp(heightPt / lines * 0.72f, 6.0f, 48.0f);
    r.color = FontMatcher::estimateTextColor(picture);
    return r;
}

} // namespace

namespace FontMatcherDetail {

// Decides whether match also scores glyph shapes. "12.50" passes with four digits, "1.25" has too
// few, and "12 50" fails on its space.
bool isNumericText(const QString &trimmed)
{
    if (trimmed.size() > 24)
        return false;
    int digits = 0;
    for (const QChar c : trimmed) {
        if (isDecimalDigit(c))
            ++digits;
        else if (!QStringLiteral(".,-+/").contains(c))
            return false;
    }
    return digits >= 4;
}

QSize workingSize(const QSize &picture)
{
    const double f = std::min({ 1.0, 2000.0 / picture.width(), 120.0 / picture.height() });
    if (!(f < 0.999))
        return picture;
    return QSize(std::max(8, roundHalfAway(picture.width() * f)),
        std::max(8, roundHalfAway(picture.height() * f)));
}

// Asks Qt what each listed name resolves to and keeps the result only if it is itself listed. If
// Arial resolves to Liberation Sans, that family takes Arial's place and its own later entry is
// dropped as a duplicate.
QStringList candidateFamilies()
{
    QStringList taken;
    QStringList resolvedNames;
    if (!fontsAvailable())
        return resolvedNames;
    for (const QString &name : kFamilies) {
        const QString resolved = QFontInfo(QFont(name)).family();
        // Qt may add a foundry in brackets. Without one indexOf gives -1, for which left returns
        // the whole name.
        const QString cut = resolved.left(resolved.indexOf(QLatin1String(" [")));
        const bool listed = std::any_of(kFamilies.cbegin(), kFamilies.cend(),
            [&](const QString &f) { return f.compare(cut, Qt::CaseInsensitive) == 0; });
        if (!listed)
            continue;
        const QString folded = resolved.toCaseFolded();
        if (taken.contains(folded))
            continue;
        taken.append(folded);
        resolvedNames.append(resolved);
    }
    return resolvedNames;
}

// Scales linearly from the text's height at 64 pixels: ink 30 high against 48 at size 64 gives 40.
int firstPixelSize(int inkHeight, double heightAt64)
{
    return std::clamp(roundHalfAway(inkHeight * 64.0 / std::max(heightAt64, 1.0)), 5, 300);
}

// Sizes about 4% either side, for the second round. For 50 the step is 2, giving 48 and 52; below
// 38 the step rounds to 1, and those neighbours were tried in the first round, so the list is
// empty.
QList<int> refinementSizes(int pixelSize, int minPixelSize, int maxPixelSize)
{
    const int p = pixelSize;
    const int step = std::max(1, roundHalfAway(p * 0.04));
    QList<int> sizes;
    for (const int s : { std::max(p - step, 5), p + step }) {
        if (s == p || s == std::max(p - 1, 5) || s == p + 1)
            continue;
        // Sizes within the range already rendered are left out.
        if (s >= minPixelSize && s <= maxPixelSize)
            continue;
        if (!sizes.contains(s))
            sizes.append(s);
    }
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

// Lets the ink winner overrule the combined one when they disagree on style and it is nearly as
// good: ink 0.85 bold beats combined 0.88 regular, as 0.85 >= 0.84. Without glyph scoring both
// scores are equal, so there is nothing to choose.
bool preferInkBest(bool glyphScoring, double inkScore, bool inkBold, bool inkItalic,
    double combinedScore, bool combinedBold, bool combinedItalic)
{
    return glyphScoring && inkScore >= 0.8 && inkScore >= combinedScore - 0.04
        && (inkBold != combinedBold || inkItalic != combinedItalic);
}

// Must hold everything that changes a rendering, or the cache would return a wrong picture. Null
// characters set off the family and the text, which may contain commas themselves.
QString cacheKey(const QString &family, int pixelSize, bool bold, bool italic, double letterSpacing,
    double wordSpacing, const QString &trimmed)
{
    QString key = family;
    key += QChar(0);
    key += QString::number(pixelSize);
    key += QLatin1Char(',');
    key += QLatin1Char(bold ? '1' : '0');
    key += QLatin1Char(',');
    key += QLatin1Char(italic ? '1' : '0');
    key += QLatin1Char(',');
    // 17 significant digits tell any two different doubles apart.
    key += QString::number(letterSpacing, 'g', 17);
    key += QLatin1Char(',');
    key += QString::number(wordSpacing, 'g', 17);
    key += QChar(0);
    key += trimmed;
    return key;
}

} // namespace FontMatcherDetail

struct FontMatcher::Cache::Private {
    QCache<QString, QImage> images;
    int hits = 0;
    int renders = 0;
};

FontMatcher::Cache::Cache(int budget)
    : d(std::make_unique<Private>())
{
    // The upper limit also keeps the total cost within the int that bytesUsed returns.
    d->images.setMaxCost(std::clamp(budget, 0, kBudgetLimit));
}

FontMatcher::Cache::~Cache() = default;

int FontMatcher::Cache::bytesUsed() const
{
    return int(d->images.totalCost());
}

int FontMatcher::Cache::hitCount() const
{
    return d->hits;
}

int FontMatcher::Cache::renderCount() const
{
    return d->renders;
}

// A miss counts as a render, since the caller is expected to draw the picture next. The image is
// handed out as a copy, so it outlives its eviction from the cache.
bool FontMatcher::Cache::lookup(const QString &key, QImage *picture)
{
    if (const QImage *found = d->images.object(key)) {
        ++d->hits;
        *picture = *found;
        return true;
    }
    ++d->renders;
    return false;
}

void FontMatcher::Cache::insert(const QString &key, const QImage &picture)
{
    // Cost is in bytes: the pixels, a flat 128 and two bytes for each UTF-16 unit of the key.
    const qsizetype cost = picture.sizeInBytes() + 128 + 2 * key.size();
    // QCache owns the new image and deletes it at once if its cost exceeds the whole budget.
    d->images.insert(key, new QImage(picture), cost);
}

const QStringList &FontMatcher::families()
{
    return kFamilies;
}

// Grey up to 159 becomes 0 (ink), the rest 255. blackCount and dice rely on ink being exactly 0.
QImage FontMatcher::binarize(const QImage &picture)
{
    if (picture.isNull())
        return {};
    QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    const int w = gray.width(), h = gray.height();
    for (int y = 0; y < h; ++y) {
        uchar *row = gray.scanLine(y);
        for (int x = 0; x < w; ++x)
            row[x] = row[x] > 159 ? 255 : 0;
    }
    return gray;
}

// Averages the dark core of the strokes and leaves out the paler antialiased edges, which would
// wash the colour out. Only when too few pixels are dark does it average all the ink.
QColor FontMatcher::estimateTextColor(const QImage &picture)
{
    if (picture.isNull())
        return Qt::black;
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    qint64 inkR = 0, inkG = 0, inkB = 0, darkR = 0, darkG = 0, darkB = 0;
    qint64 ink = 0, dark = 0;
    const int w = rgb.width(), h = rgb.height();
    for (int y = 0; y < h; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const int r = qRed(row[x]), g = qGreen(row[x]), b = qBlue(row[x]);
            const int weighted = 11 * r + 16 * g + 5 * b;
            // Compares the grey times 32, so grey 185 (5920) and lighter is background.
            if (weighted > 5919)
                continue;
            ++ink;
            inkR += r;
            inkG += g;
            inkB += b;
            if (weighted / 32 <= 124) {
                ++dark;
                darkR += r;
                darkG += g;
                darkB += b;
            }
        }
    }
    if (ink == 0)
        return Qt::black;
    // From 30 ink pixels on, a fifth must be dark: 20 of 100 is enough. Either way dark is at
    // least 1 when divided by, since ink is not 0 here.
    const bool enoughDark = ink < 30 ? dark >= 5 : dark >= ink / 5;
    if (enoughDark || dark == ink)
        return QColor(int(darkR / dark), int(darkG / dark), int(darkB / dark));
    return QColor(int(inkR / ink), int(inkG / ink), int(inkB / ink));
}

// Twice the shared ink over the sum of both inks, after stretching a to b's size: inks of 100 and
// 80 sharing 72 give 144 / 180 = 0.8. Null or wholly blank pictures give 0.
float FontMatcher::dice(const QImage &a, const QImage &b)
{
    if (a.isNull() || b.isNull())
        return 0;
    const QImage scaled = a.scaled(b.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage ba = binarize(scaled), bb = binarize(b);
    qint64 both = 0, inA = 0, inB = 0;
    const int w = bb.width(), h = bb.height();
    for (int y = 0; y < h; ++y) {
        const uchar *ra = ba.constScanLine(y), *rb = bb.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            inA += ra[x] == 0;
            inB += rb[x] == 0;
            both += ra[x] == 0 && rb[x] == 0;
        }
    }
    if (inA + inB == 0)
        return 0;
    return float(2.0 * both / double(inA + inB));
}

// Draws wrapped text from the top left inside a 2-pixel margin. The canvas stays white when there
// is no font database or no room within the margin.
QImage FontMatcher::renderBlock(const QString &text, const QString &family, float pixelSize,
    bool bold, bool italic, int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    QImage canvas(width, height, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    if (fontsAvailable() && width > 4 && height > 4) {
        QPainter painter(&canvas);
        painter.setFont(candidateFont(family, std::max(6, int(pixelSize)), bold, italic));
        painter.setPen(Qt::black);
        painter.drawText(QRect(2, 2, width - 4, height - 4),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    }
    return canvas.convertToFormat(QImage::Format_Grayscale8);
}

FontMatcher::Result FontMatcher::match(
    const QImage &picture, const QString &text, float heightPt, Cache *cache)
{
    const Result fallback = defaultResult(picture, text, heightPt);
    const QString trimmed = text.trimmed();
    // These checks come before any font work, and the minimum of 8 pixels keeps workingSize from
    // dividing by zero.
    if (text.size() > kMaxTextUnits || trimmed.isEmpty() || picture.isNull() || picture.width() < 8
        || picture.height() < 8 || !fontsAvailable())
        return fallback;

    Matcher m(fallback, cache);
    m.trimmed = trimmed;
    const QSize size = workingSize(picture.size());
    m.work = size == picture.size()
        ? picture
        : picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m.inkBox = darkBounds(m.work, kInkThreshold);
    if (m.inkBox.isNull())
        return fallback;
    const int inkH = m.inkBox.height();

    const bool numeric = isNumericText(trimmed);
    if (numeric) {
        const QList<QRect> segments = digitInkSegments(m.work);
        // Separate segments are trusted as characters only when there is one for each; touching or
        // broken digits go to connectedGlyphs.
        if (!segments.isEmpty() && segments.size() == trimmed.size())
            m.targetGlyphs = prepareGlyphs(m.work, segments);
        else
            m.targetGlyphs = connectedGlyphs(m.work, int(trimmed.size()));
    }

    m.thresholded = binarize(m.work);
    m.targetInk = blackCount(m.thresholded);
    // Taken from the shrunk picture, because candidate sizes are in its pixels.
    m.scale = heightPt > 0 ? m.work.height() / double(heightPt) : 2.0;

    std::vector<Candidate> candidates;
    for (const QString &family : candidateFamilies()) {
        for (const bool bold : { false, true }) {
            for (const bool italic : { false, true }) {
                const QFont font = candidateFont(family, 64, bold, italic);
                const QRawFont raw = QRawFont::fromFont(font);
                if (!raw.isValid() || !coversText(raw, trimmed))
                    continue;
                const double th
                    = std::max(QFontMetricsF(font).tightBoundingRect(trimmed).height(), 1.0);
                Candidate c;
                c.family = family;
                c.bold = bold;
                c.italic = italic;
                c.pixelSize = firstPixelSize(inkH, th);
                const int p0 = c.pixelSize;
                // The first size is an estimate from font metrics, so its neighbours are tried
                // too.
                for (const int p : { p0, std::max(p0 - 1, 5), p0 + 1 })
                    c.score = std::max(c.score, m.evaluate(c, p));
                if (numeric) {
                    // Bracket the target height: short strings of digits are
                    // told apart by size as much as by shape.
                    for (int i = 0; i < 3; ++i) {
                        if (c.maxHeight < 1)
                            break;
                        int next = 0;
                        // Heights on both sides of the target end the search. With a target of 20
                        // and heights 21 to 23 the next smaller size is tried; if it comes out 20
                        // high, the loop stops.
                        if (c.maxHeight > inkH - 1) {
                            if (c.minHeight <= inkH || c.minPixelSize <= 5)
                                break;
                            next = c.minPixelSize - 1;
                        } else {
                            next = c.maxPixelSize + 1;
                        }
                        c.score = std::max(c.score, m.evaluate(c, next));
                    }
                }
                candidates.push_back(c);
            }
        }
    }
    // Among equal scores the order of making (family order, then regular,
    // italic, bold, bold italic) decides, so the sort must be stable.
    std::stable_sort(candidates.begin(), candidates.end(),
        [](const Candidate &a, const Candidate &b) { return a.score > b.score; });

    for (size_t i = 0; i < candidates.size(); ++i) {
        Candidate &c = candidates[i];
        // Glyph scoring refines every candidate; otherwise the first four and those within 0.1 of
        // the best. The returned score is not needed here, as evaluate has already offered its
        // results.
        if (!(m.glyphScoring() || i < 4 || c.score >= candidates.front().score - 0.1f))
            continue;
        for (const int p : refinementSizes(c.pixelSize, c.minPixelSize, c.maxPixelSize))
            m.evaluate(c, p);
    }
    return m.choice();
}
