/*
 * Lines are sorted into reading order and then handed out greedily, each joining the nearest block
 * that accepts it or starting a new one. Ordinary pages use paragraphFit for that decision, table
 * pages canAttachTableColumnLine. Rectangles are in points with y growing upward, so `y()` is the
 * lower edge and `y() + height()` the upper one. Lines must be taken from the top down, because
 * both tests expect the new line below what the block already holds. Table blocks are rebuilt
 * after each added line and take their style from one representative line, while paragraphs
 * average the font size.
 */
#include "ocr/ocrblocks.h"

#include "ocr/ocrfilters.h"
#include "ocr/ocrgeometry.h"
#include "ocr/ocrwords.h"

#include <QStringList>

using namespace OcrGeometry;

namespace OcrPipeline {

namespace {

double right(const QRectF &r)
{
    return r.x() + r.width();
}

double horizontalCentre(const QRectF &r)
{
    return r.x() + 0.5 * r.width();
}

// The result is negative when the rectangles are apart, its size then being the distance between
// them.
double horizontalOverlap(const QRectF &a, const QRectF &b)
{
    return std::min(right(a), right(b)) - std::max(a.x(), b.x());
}

// Top to bottom by the top edges, left to right within the tolerance.
template <class T, class RectOf, class Tolerance>
void sortReadingOrder(std::vector<T> &items, double pageHeight, RectOf rectOf, Tolerance tolerance)
{
    // Closeness within a tolerance is not transitive: with a tolerance of 3, tops at 0, 2 and 4
    // tie with their neighbours, yet 0 must precede 4. Such a comparison breaks the ordering
    // std::sort demands, so it must not be passed there.
    toleranceSort(items, [&](const T &a, const T &b) {
        const QRectF &ra = rectOf(a);
        const QRectF &rb = rectOf(b);
        const double ta = topDistance(ra, pageHeight), tb = topDistance(rb, pageHeight);
        if (std::abs(ta - tb) > tolerance(ra, rb))
            return ta < tb;
        return ra.x() < rb.x();
    });
}

const QRectF &lineRect(const TextBlock::Line &l)
{
    return l.rect;
}

const QRectF &blockRect(const TextBlock &b)
{
    return b.rect;
}

TextBlock paragraphFromLine(const TextBlock::Line &line, int page)
{
    TextBlock block;
    block.text = line.text;
    block.rect = block.originalRect = line.rect;
    block.lines = { line };
    block.page = page;
    block.fontSize = line.fontSize;
    return block;
}

void appendToParagraph(TextBlock &block, const TextBlock::Line &line)
{
    block.lines.push_back(line);
    block.rect = block.originalRect = block.rect.united(line.rect);
    QStringList texts;
    float sizes = 0;
    for (const TextBlock::Line &l : block.lines) {
        texts << l.text;
        sizes += l.fontSize;
    }
    block.text = texts.join(QLatin1Char('\n'));
    // The size is the plain mean over the lines, so 10 and 12 give 11. The list cannot be empty,
    // as a line was just added.
    block.fontSize = sizes / float(block.lines.size());
}

// |gap| of the line below the paragraph, or a negative value when the line
// may not join it.
double paragraphFit(const TextBlock &block, const TextBlock::Line &line)
{
    const double t = std::max(line.rect.height(), 1.0);
    const double w = std::min(line.rect.width(), block.rect.width());
    // The overlap needed is 28 % of the narrower width, up to 18 points: a width of 50 needs more
    // than 14, a width of 200 more than 18.
    const double minOverlap = w > 1 ? std::min(0.28 * w, 18.0) : 0.28;
    const bool related = horizontalOverlap(line.rect, block.rect) > minOverlap
        || std::abs(block.rect.x() - line.rect.x()) <= std::max(0.65 * t, 7.0)
        || std::abs(right(block.rect) - right(line.rect)) <= std::max(0.85 * t, 9.0);
    if (!related)
        return -1;
    const double gap = block.rect.y() - (line.rect.y() + line.rect.height());
    if (gap < -0.35 * t || gap > std::max(1.45 * t, 10.0))
        return -1;
    // From two lines on, the spacing must be tighter. At 10 points high, a gap of 12 can join a
    // second line but not a third, whose limit is 8.5.
    if (block.lines.size() >= 2 && gap > std::max(0.85 * t, 6.0))
        return -1;
    // The absolute value ranks slight overlaps by size and leaves negative results to mean
    // refusal.
    return std::abs(gap);
}

bool isWideNumberedLine(const TextBlock::Line &line, double pageWidth)
{
    // The length check comes before the two characters are read. Only a single digit and a dot
    // count, so "1. Scope" is too short, "1. General" matches and "12. General" does not.
    const QString t = line.text.trimmed();
    return line.rect.width() > 0.42 * pageWidth && t.size() > 8 && t[0].isDigit()
        && t[1] == QLatin1Char('.');
}

} // namespace

std::vector<TextBlock> groupOcrLines(
    std::vector<TextBlock::Line> lines, int page, double pageHeight)
{
    sortReadingOrder(lines, pageHeight, lineRect, [](const QRectF &a, const QRectF &b) {
        return std::max(0.45 * std::min(a.height(), b.height()), 3.0);
    });
    std::vector<TextBlock> blocks;
    for (const TextBlock::Line &line : lines) {
        TextBlock *best = nullptr;
        // A line of one character or none, such as a stray bullet, gets a block of its own, and
        // the loop below lets nothing join such a block.
        if (line.text.trimmed().size() > 1) {
            double bestGap = 1e9;
            for (TextBlock &block : blocks) {
                if (block.text.trimmed().size() <= 1)
                    continue;
                const double fit = paragraphFit(block, line);
                if (fit >= 0 && fit < bestGap) {
                    bestGap = fit;
                    best = &block;
                }
            }
        }
        // `best` points into `blocks` and stays valid because the vector grows only when there is
        // no match.
        if (best)
            appendToParagraph(*best, line);
        else
            blocks.push_back(paragraphFromLine(line, page));
    }
    // Blocks stand in the order of their first lines so far; the wider tolerance of 8 points puts
    // blocks that start almost level from left to right.
    sortReadingOrder(
        blocks, pageHeight, blockRect, [](const QRectF &, const QRectF &) { return 8.0; });
    return blocks;
}

bool canAttachTableColumnLine(
    const TextBlock &block, const TextBlock::Line &line, double pageWidth, double pageHeight)
{
    if (block.lines.empty())
        return false;
    const TextBlock::Line &first = block.lines.front();
    const TextBlock::Line &last = block.lines.back();
    const double t = std::max(line.rect.height(), 1.0);
    const double u = std::max(last.rect.height(), 1.0);
    if (std::abs(topDistance(line.rect, pageHeight) - topDistance(last.rect, pageHeight))
        < std::max(0.7 * std::min(u, t), 2.0))
        return false;
    const double gap = last.rect.y() - (line.rect.y() + line.rect.height());
    if (gap < -0.25 * t || gap > std::max(1.35 * t, 7.0))
        return false;
    if (isWideNumberedLine(first, pageWidth) || isWideNumberedLine(line, pageWidth))
        return false;
    const QRectF &b = block.rect;
    const QRectF &l = line.rect;
    const double dc = std::abs(horizontalCentre(b) - horizontalCentre(l));
    // A single wide line may be a heading across several columns, so the next line must be nearly
    // centred under it. On a page 600 wide, a block of 300 allows the centres to differ by 36
    // points.
    if (block.lines.size() == 1 && b.width() > 0.35 * pageWidth && dc > 0.12 * b.width())
        return false;
    // The reverse case: a wide line far broader than the column joins only when nearly centred on
    // it.
    if (l.width() > 0.35 * pageWidth && l.width() > 1.45 * b.width() && dc > 0.12 * l.width())
        return false;
    // The floor of 1 keeps the division below defined. After the refusals above, any one of
    // overlap, left edge, right edge or centre suffices.
    const double w = std::max(std::min(l.width(), b.width()), 1.0);
    return horizontalOverlap(l, b) / w > 0.38 || std::abs(b.x() - l.x()) <= std::max(0.95 * t, 6.0)
        || std::abs(right(b) - right(l)) <= std::max(1.05 * t, 8.0)
        || dc <= std::max(0.38 * w, 18.0);
}

std::vector<TextBlock> groupTableColumnRuns(
    std::vector<TextBlock::Line> lines, int page, double pageWidth, double pageHeight)
{
    sortReadingOrder(lines, pageHeight, lineRect, [](const QRectF &a, const QRectF &b) {
        return std::max(0.45 * std::min(a.height(), b.height()), 2.0);
    });
    std::vector<TextBlock> blocks;
    for (TextBlock::Line &line : lines) {
        // Unlike in groupOcrLines, lines without text or area are dropped, as the height and gap
        // tests would mean nothing for them.
        if (line.text.trimmed().isEmpty() || line.rect.width() <= 0 || line.rect.height() <= 0)
            continue;
        TextBlock *best = nullptr;
        double bestDistance = 1e9;
        for (TextBlock &block : blocks) {
            if (block.lines.empty()
                || !canAttachTableColumnLine(block, line, pageWidth, pageHeight))
                continue;
            const double d = std::abs(block.rect.y() - (line.rect.y() + line.rect.height()));
            if (d < bestDistance) {
                bestDistance = d;
                best = &block;
            }
        }
        if (best) {
            // The old block gives up its lines and is replaced whole, so text, rectangles and
            // style are all worked out again.
            std::vector<TextBlock::Line> joined = std::move(best->lines);
            joined.push_back(std::move(line));
            *best = blockFromOcrLines(std::move(joined), page, pageHeight);
        } else {
            blocks.push_back(blockFromOcrLines({ std::move(line) }, page, pageHeight));
        }
    }
    return blocks;
}

TextBlock blockFromOcrLines(std::vector<TextBlock::Line> lines, int page, double pageHeight)
{
    // Sorting must precede the rebuild, which joins the texts in the order of the lines.
    sortReadingOrder(
        lines, pageHeight, lineRect, [](const QRectF &, const QRectF &) { return 2.0; });
    TextBlock block;
    block.page = page;
    block.lines = std::move(lines);
    rebuildBlockFromLines(block);
    applyRepresentativeStyle(block);
    return block;
}

// The pointer leads into `block.lines` and is valid only until that vector changes.
const TextBlock::Line *representativeStyleLine(const TextBlock &block)
{
    const TextBlock::Line *best = nullptr;
    double bestScore = -1;
    for (const TextBlock::Line &line : block.lines) {
        const int count = meaningfulCharCount(line.text.trimmed());
        if (count == 0)
            continue;
        // Each counted character weighs as much as 16 points of width. Ten characters 50 wide
        // score 210; two characters 100 wide score 132, cut to 46.2, so a short mark rarely sets
        // the style. The earlier line wins a tie.
        double score = 16.0 * count + line.rect.width();
        if (count <= 2)
            score *= 0.35;
        if (score > bestScore) {
            bestScore = score;
            best = &line;
        }
    }
    return best;
}

void applyRepresentativeStyle(TextBlock &block)
{
    if (const TextBlock::Line *r = representativeStyleLine(block)) {
        block.fontFamily = r->fontFamily;
        block.fontSize = r->fontSize;
        block.color = r->color;
        block.bold = r->bold;
        block.italic = r->italic;
    }
}

} // namespace OcrPipeline
