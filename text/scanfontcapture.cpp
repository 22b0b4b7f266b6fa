// Capture of scan faces from a recognised block, and the style change that
// moves text out of a scan face whose style no longer fits.

#include "text/glyphmask.h"
#include "text/scanfont.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <cmath>
#include <map>

namespace ScanFont {

namespace {

// Confidence runs from 0 to 100; considerLetter divides it by 100 when it rates a cut.
constexpr float kMinConfidence = 85;
constexpr int kMinWordLength = 3;
constexpr int kMaxWordLength = 40;
constexpr int kMaxWordWidth = 2048;
constexpr int kMinWordHeight = 12;
constexpr int kMaxWordHeight = 256;
constexpr int kMinLetterWidth = 3;
constexpr int kMinLetterHeight = 8;
// Counts letters tried, not letters kept, so it bounds the costly shape comparisons per character
// and style.
constexpr int kMaxSamples = 8;
constexpr double kMinRatio = 0.65;
constexpr double kMaxRatio = 1.5;
constexpr double kMinScore = 0.6;
constexpr int kMaxFaces = 8;
constexpr qsizetype kMaxFaceBytes = 512 * 1024;
constexpr int kStylePixelSize = 64;
constexpr int kInkBelow = 160;

struct Style {
    QFont font;
    QRawFont raw;
    // Holds the best cut so far for each UTF-16 unit; quality has the same keys and must be
    // updated together with it.
    QMap<unsigned short, QImage> letters;
    std::map<unsigned short, double> quality;
    std::map<unsigned short, int> samples;
};

// Lines with equal keys share one captured face. The last two characters are always the bold and
// italic flags, so "Arial" in bold upright gives "Arial10". capture() compares this key again to
// find the lines a face belongs to.
QString styleKey(const TextBlock::Line &line)
{
    return line.fontFamily + QLatin1Char(line.bold ? '1' : '0')
        + QLatin1Char(line.italic ? '1' : '0');
}

QFont styleFont(const TextBlock::Line &line)
{
    QFont f(line.fontFamily);
    f.setPixelSize(kStylePixelSize);
    f.setWeight(line.bold ? QFont::Bold : QFont::Normal);
    f.setItalic(line.italic);
    return f;
}

int roundHalfAway(double v)
{
    return int(std::lround(v));
}

// Whether every character may stand in a captured word; notes punctuation.
bool usableWord(const QString &text, bool *punct)
{
    *punct = false;
    for (QChar c : text) {
        // Words are indexed by QChar, with one box and one 16-bit key per index, so a character
        // made of two units cannot be paired with its picture.
        if (c.isSurrogate())
            return false;
        if (c.isLetterOrNumber())
            continue;
        if (c.isPunct()) {
            *punct = true;
            continue;
        }
        return false;
    }
    return true;
}

// Both y0 and y1 are included. The picture must hold one byte per pixel, because x indexes the
// scan line directly.
int inkInColumn(const QImage &gray, int x, int y0, int y1)
{
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        if (gray.constScanLine(y)[x] < kInkBelow)
            ++n;
    return n;
}

// Cuts a word whose letters touch into as many boxes as it has characters,
// placing each cut near where the font's advances put it, at the column pair
// with the least ink.
bool splitByAdvances(
    const QString &word, const QRawFont &raw, const QImage &crop, QList<QRect> &boxes)
{
    const int n = int(word.size());
    const QList<quint32> glyphs = raw.glyphIndexesForString(word);
    // Cuts need exactly one real glyph per character; index 0 is the font's missing glyph, whose
    // advance would say nothing about the letter.
    if (glyphs.size() != n || glyphs.contains(0))
        return false;
    QList<QPointF> adv = raw.advancesForGlyphIndexes(glyphs, QRawFont::LayoutFlags());
    // Missing advances become zeros, which the test on the total below then refuses instead of
    // dividing by zero.
    if (adv.size() != n)
        adv = QList<QPointF>(n, QPointF());
    double total = 0;
    for (const QPointF &a : adv)
        total += a.x();
    if (!(total > 0))
        return false;

    QRect ink;
    for (const QRect &b : boxes)
        ink = ink.united(b);
    const int x0 = ink.left(), x1 = ink.right(), y0 = ink.top(), y1 = ink.bottom();
    // QRect's right and bottom edges are the last pixels inside, hence the added one.
    const int span = x1 - x0 + 1;
    // A cut may move by 22% of the mean letter width, but by at least 2 columns. A span of 100
    // over 5 letters gives 4.4, so 4 columns to either side.
    const int window = std::max(2, roundHalfAway(double(span) / n * 0.22));
    const QImage gray = crop.convertToFormat(QImage::Format_Grayscale8);

    // Each entry is the first column of a letter, and x1 + 1 closes the list, so letter k covers
    // cuts[k] up to but not including cuts[k + 1].
    QList<int> cuts { x0 };
    double sum = 0;
    for (int k = 1; k < n; ++k) {
        sum += adv[k - 1].x();
        // With advances 10, 10 and 20 over a span of 80 starting at 0, the ideal cuts fall at
        // columns 20 and 40.
        const double ideal = x0 + span * sum / total;
        const int r = roundHalfAway(ideal);
        // Keeps at least 3 columns for the letter before the cut and for the rest of the word
        // after it. If earlier cuts leave no room, the whole split fails.
        const int from = std::max(cuts.last() + 3, r - window);
        const int to = std::min(r + window, x1 - 2);
        if (from > to)
            return false;
        int best = from;
        double bestCost = 0;
        for (int j = from; j <= to; ++j) {
            // Distance is traded against ink: moving 5 columns from the ideal place costs as much
            // as 3 ink pixels in the two columns beside the cut.
            const double cost = inkInColumn(gray, j - 1, y0, y1) + inkInColumn(gray, j, y0, y1)
                + 0.6 * std::abs(j - ideal);
            // The first candidate has to set bestCost, since its initial 0 would beat every real
            // cost. On a tie the leftmost column stays.
            if (j == from || cost < bestCost) {
                best = j;
                bestCost = cost;
            }
        }
        cuts.append(best);
    }
    cuts.append(x1 + 1);

    QList<QRect> split;
    for (int k = 0; k < n; ++k) {
        QRect b;
        for (int x = cuts[k]; x < cuts[k + 1]; ++x)
            for (int y = y0; y <= y1; ++y)
                if (gray.constScanLine(y)[x] < kInkBelow)
                    b = b.united(QRect(x, y, 1, 1));
        // A slice without ink means the cuts do not match the letters. The caller's boxes are
        // still untouched here, as they are replaced only after every slice has passed.
        if (b.isNull())
            return false;
        split.append(b);
    }
    boxes = split;
    return true;
}

// The font's own glyph for a character, drawn into a picture of the box's size.
QImage renderGlyph(const QPainterPath &outline, const QSize &size)
{
    QImage picture(size, QImage::Format_Grayscale8);
    picture.fill(255);
    const QRectF o = outline.boundingRect();
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Painter transforms act on points in reverse order: the outline is first moved to the origin,
    // then stretched to fill the picture. It must have a width and height above zero, which
    // considerLetter checks first.
    p.scale(size.width() / o.width(), size.height() / o.height());
    p.translate(-o.topLeft());
    p.fillPath(outline, Qt::black);
    p.end();
    return picture;
}

void considerLetter(Style &style, QChar ch, const QRect &box, const QImage &crop, float confidence)
{
    if (box.height() < kMinLetterHeight || box.width() < kMinLetterWidth)
        return;
    int &count = style.samples[ch.unicode()];
    if (count >= kMaxSamples)
        return;
    // Counted before the remaining tests, so a rejected cut uses up one of the tries as well.
    ++count;
    const QList<quint32> idx = style.raw.glyphIndexesForString(QString(ch));
    if (idx.size() != 1 || idx.first() == 0)
        return;
    const QPainterPath outline = style.raw.pathForGlyph(idx.first());
    const QRectF o = outline.boundingRect();
    if (!(o.width() > 0) || !(o.height() > 0))
        return;
    // Compares the proportions of the box and the font's glyph. A 20 by 30 box against a 32 by 40
    // outline gives 0.667 / 0.8 = 0.83 and passes; a 40 by 30 box gives 1.67 and is refused. The
    // test has to come before rendering, which stretches the glyph to the box and so hides such a
    // difference from the shape score.
    const double ratio = (double(box.width()) / box.height()) / (o.width() / o.height());
    if (ratio < kMinRatio || ratio > kMaxRatio)
        return;

    const QImage rendered = renderGlyph(outline, box.size());
    const QImage cut = crop.copy(box);
    const double score = FontMatcherDetail::glyphShapeScore(
        FontMatcherDetail::prepareGlyphs(rendered, { rendered.rect() }),
        FontMatcherDetail::prepareGlyphs(cut, { cut.rect() }),
        FontMatcherDetail::intersectionCounter());
    if (score < kMinScore)
        return;
    const double c = std::clamp(double(confidence) / 100.0, 0.0, 1.0);
    const double h = std::min(1.0, box.height() / double(kStylePixelSize));
    // The weights add up to 1, with shape counting most. A score of 0.8, confidence 90 and height
    // 32 give 0.52 + 0.18 + 0.075 = 0.775. Height earns nothing more beyond 64 pixels.
    const double quality = 0.65 * score + 0.2 * c + 0.15 * h;
    const auto held = style.quality.find(ch.unicode());
    if (held == style.quality.end() || held->second < quality) {
        style.quality[ch.unicode()] = quality;
        style.letters[ch.unicode()] = cut;
    }
}

void considerWord(Style &style, const TextBlock::Line::Word &word, const QImage &page, double scale,
    double pageHeight)
{
    const QString &text = word.text;
    // Written as a negated comparison so that a confidence that is not a number is refused too.
    if (!(word.confidence >= kMinConfidence) || text.size() < kMinWordLength
        || text.size() > kMaxWordLength)
        return;
    bool punct = false;
    if (!usableWord(text, &punct))
        return;

    // PDF y grows upwards, picture y downwards; one pixel of margin around.
    const QRectF inPicture(word.rect.x() * scale - 1,
        (pageHeight - (word.rect.y() + word.rect.height())) * scale - 1,
        word.rect.width() * scale + 2, word.rect.height() * scale + 2);
    // Rounds outwards to whole pixels and clips to the page. With a page height of 800, a scale of
    // 2 and a word at y 700 of height 12, the top is (800 - 712) * 2 - 1 = 175. A word wholly off
    // the page leaves an empty area, which the height test refuses.
    const QRect area = inPicture.toAlignedRect().intersected(page.rect());
    if (area.width() > kMaxWordWidth || area.height() < kMinWordHeight
        || area.height() > kMaxWordHeight)
        return;

    const QImage crop = page.copy(area);
    QList<QRect> boxes = FontMatcherDetail::digitInkSegments(crop);
    const int length = int(text.size());
    if (boxes.size() != length) {
        // Splitting is tried only when letters seem to have run together: a word of 8 characters
        // needs 4 to 7 boxes. With punctuation the box count must match exactly.
        const bool splittable = !punct && boxes.size() < length && boxes.size() >= length / 2;
        if (!splittable || !splitByAdvances(text, style.raw, crop, boxes))
            return;
    }
    for (int i = 0; i < length; ++i) {
        const QChar ch = text[i];
        // Punctuation uses up its box, which keeps the later letters paired with theirs, but is
        // not captured itself.
        if (ch.isLetterOrNumber())
            considerLetter(style, ch, boxes[i], crop, word.confidence);
    }
}

} // namespace

namespace detail {

std::vector<CapturedStyle> captureLetters(
    const TextBlock &block, const QImage &page, double scale, double pageHeight)
{
    // The order matters to capture(), which hands out its limited face slots and bytes in the
    // order of this result.
    std::map<QString, Style> styles; // in plain string order of the key
    for (const TextBlock::Line &line : block.lines) {
        if (!line.spans.empty())
            continue; // native text has its own fonts
        const QString key = styleKey(line);
        auto found = styles.find(key);
        if (found == styles.end()) {
            Style s;
            s.font = styleFont(line);
            s.raw = QRawFont::fromFont(s.font, QFontDatabase::Any);
            found = styles.emplace(key, std::move(s)).first;
        }
        Style &style = found->second;

        std::vector<TextBlock::Line::Word> words = line.words;
        if (words.empty()) {
            // Without word boxes the line can only be used if it is a single word, since its
            // rectangle is then the word's rectangle.
            if (line.text.contains(QLatin1Char(' ')))
                continue;
            TextBlock::Line::Word whole;
            whole.text = line.text;
            whole.rect = line.rect;
            whole.confidence = 100;
            words.push_back(whole);
        }
        for (const TextBlock::Line::Word &w : words)
            considerWord(style, w, page, scale, pageHeight);
    }
    std::vector<CapturedStyle> out;
    for (auto &[key, style] : styles)
        out.push_back({ key, style.font, style.letters });
    return out;
}

} // namespace detail

// Does its work once per block: a block that already has scan faces is left alone. The font system
// is checked before captureLetters, which creates raw fonts.
void capture(TextBlock &block, const QImage &page, double scale, double pageHeight)
{
    if (!block.fitToBox || block.isImage || !block.scanFaces.empty() || page.isNull()
        || !detail::fontSystemAvailable())
        return;
    const std::vector<detail::CapturedStyle> styles
        = detail::captureLetters(block, page, scale, pageHeight);

    qsizetype bytes = 0;
    for (const detail::CapturedStyle &style : styles) {
        if (style.letters.isEmpty() || int(block.scanFaces.size()) >= kMaxFaces)
            continue;
        TextBlock::ScanFace face;
        face.base = style.font.family();
        face.bold = style.font.weight() > 500;
        face.italic = style.font.style() != QFont::StyleNormal;
        face.data = build(QRawFont::fromFont(style.font, QFontDatabase::Any), style.letters,
            face.bold, face.italic, face.family);
        // Skips only this face, so a smaller one later may still fit: of 300, 250 and 200 KiB the
        // first and third are kept, 500 in all.
        if (face.data.isEmpty() || bytes + face.data.size() > kMaxFaceBytes)
            continue;
        bytes += face.data.size();
        for (TextBlock::Line &line : block.lines)
            if (styleKey(line) == style.key)
                line.scanFamily = face.family;
        // The face is moved away here, so its family name has to be copied to the lines before
        // this.
        block.scanFaces.push_back(std::move(face));
    }
}

// Changes font families only; the weight and slant in the change are not applied here. Text in a
// scan face that does not have the resulting style goes back to the base family.
void prepareStyleChange(QTextCursor &cursor, const QTextCharFormat &change)
{
    const bool hasWeight = change.hasProperty(QTextFormat::FontWeight);
    const bool hasItalic = change.hasProperty(QTextFormat::FontItalic);
    if (!hasWeight && !hasItalic)
        return;
    auto restyled = [&](const QFont &f) {
        // A property absent from the change keeps the text's own value, so making text italic does
        // not disturb its weight.
        const bool bold = hasWeight ? change.fontWeight() >= QFont::Bold : f.weight() > 500;
        const bool italic = hasItalic ? change.fontItalic() : f.style() != QFont::StyleNormal;
        return forStyle(f, bold, italic);
    };
    auto familiesOnly = [](const QStringList &families) {
        // The format carries nothing but families, so merging it leaves size, colour and the rest
        // of the text's format as they are.
        QTextCharFormat fmt;
        fmt.setFontFamilies(families);
        return fmt;
    };

    if (!cursor.hasSelection()) {
        const QFont f = cursor.charFormat().font();
        const QFont moved = restyled(f);
        if (moved.families() != f.families())
            cursor.mergeCharFormat(familiesOnly(moved.families()));
        return;
    }

    struct Range {
        int start;
        int end;
        QStringList families;
    };
    const int s = cursor.selectionStart(), e = cursor.selectionEnd();
    QTextDocument *doc = cursor.document();
    // Ranges are gathered first and applied afterwards, because merging a format can split or join
    // the fragments being walked.
    QList<Range> ranges;
    for (QTextBlock b = doc->findBlock(s); b.isValid() && b.position() < e; b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid())
                continue;
            const QFont f = frag.charFormat().font();
            const QFont moved = restyled(f);
            if (moved.families() != f.families())
                ranges.append({ std::max(frag.position(), s),
                    std::min(frag.position() + frag.length(), e), moved.families() });
        }
    }
    for (const Range &r : ranges) {
        // Fragments of the first and last block may lie outside the selection: one at 0 to 5
        // against a selection of 10 to 20 is clipped to start 10, end 5 and dropped here.
        if (r.start >= r.end)
            continue;
        // A cursor of its own leaves the caller's selection where it was.
        QTextCursor c(doc);
        c.setPosition(r.start);
        c.setPosition(r.end, QTextCursor::KeepAnchor);
        c.mergeCharFormat(familiesOnly(r.families));
    }
}

} // namespace ScanFont
