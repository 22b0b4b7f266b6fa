// The native text layer: a page's own text objects and pictures turned into
// editable blocks. Fill-in lines ("Фамилия: ________") are absorbed into the
// label beside them, decorative padding is stripped, noise recognised on ink
// pictures is dropped, and a page with only a few stray characters counts as
// having no text layer at all, so that its caller offers recognition.

#include "view/editing/nativetextlayer.h"

#include "pdf/pdfdocument.h"
#include "text/blocktext.h"
#include "view/editing/pagefonts.h"
#include "view/selectablelines.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// False for a null, flat or inverted rectangle, so callers skip boxes that carry no area before
// uniting or dividing by them.
bool positive(const QRectF &r)
{
    return r.width() > 0 && r.height() > 0;
}

// The one character set behind both the separator test and the padding strip: any whitespace,
// hyphen, underscore, en dash and em dash. Widening it changes which blocks are absorbed and what
// is cut from text.
bool isDecorativeChar(QChar c)
{
    const char16_t u = c.unicode();
    return c.isSpace() || u == u'-' || u == u'_' || u == 0x2013 || u == 0x2014;
}

double centreY(const QRectF &r)
{
    return r.y() + r.height() / 2;
}

// Page points grow upwards, so the upper edge is y plus height; QRectF::top() would give the lower
// one.
double top(const QRectF &r)
{
    return r.y() + r.height();
}

// The vertical distance of two centres when they lie on one line for the
// separator rule; a negative answer when they do not.
double sameLineDistance(const QRectF &separator, const QRectF &other)
{
    // The taller box sets the tolerance, because an underline is nearly flat: beside a label 12
    // high, centres may differ by 10.8 points. Two flat boxes still get 2 points.
    const double tolerance = std::max(std::max(separator.height(), other.height()) * 0.9, 2.0);
    const double dy = std::abs(centreY(other) - centreY(separator));
    return dy <= tolerance ? dy : -1;
}

// Joins each separator to the text block nearest on its own line: the
// block's rectangles and its nearest line grow over the underline, so the
// label and its fill-in field are one block. No text changes.
void absorbSeparators(std::vector<TextBlock> &blocks)
{
    for (size_t si = 0; si < blocks.size(); ++si) {
        const TextBlock &s = blocks[si];
        if (!isDecorativeNativeSeparator(s) || !positive(s.rect))
            continue;
        // The separator block itself stays in the vector; keptTextBlocks drops it afterwards.
        const QRectF sr = s.rect;
        int best = -1;
        double bestScore = std::numeric_limits<double>::infinity();
        for (size_t oi = 0; oi < blocks.size(); ++oi) {
            const TextBlock &o = blocks[oi];
            if (oi == si || o.isImage || o.text.trimmed().isEmpty()
                || isDecorativeNativeSeparator(o) || !positive(o.rect))
                continue;
            const double dy = sameLineDistance(sr, o.rect);
            if (dy < 0)
                continue;
            // Sideways distance counts for only 2%, so a label 100 points away on the same height
            // scores 2, as does an overlapping one whose centre is 2 points off. On equal scores
            // the earlier block wins.
            double gap = 0;
            if (o.rect.left() > sr.right())
                gap = (o.rect.left() - sr.right()) * 0.02;
            else if (sr.left() > o.rect.right())
                gap = (sr.left() - o.rect.right()) * 0.02;
            const double score = dy + gap;
            if (score < bestScore) {
                bestScore = score;
                best = int(oi);
            }
        }
        if (best < 0)
            continue;
        TextBlock &o = blocks[size_t(best)];
        o.rect = o.rect | sr;
        // A block without an original box takes the rectangle already grown by the line above.
        o.originalRect = positive(o.originalRect) ? (o.originalRect | sr) : o.rect;
        int nearest = -1;
        double nearestDy = std::numeric_limits<double>::infinity();
        for (size_t li = 0; li < o.lines.size(); ++li) {
            const QRectF &lr = o.lines[li].rect;
            if (!positive(lr))
                continue;
            const double dy = sameLineDistance(sr, lr);
            if (dy >= 0 && dy < nearestDy) {
                nearestDy = dy;
                nearest = int(li);
            }
        }
        // The line must grow along with the block, since keptTextBlocks rebuilds the block's
        // rectangle from its lines and would otherwise lose the underline. With no line in
        // tolerance, only the block's rectangles grow.
        if (nearest >= 0) {
            QRectF &lr = o.lines[size_t(nearest)].rect;
            lr = (lr | sr).normalized();
        }
    }
}

// What the editor keeps of a raw block: no pictures, no empty or decorative
// text; padding stripped and thin line boxes grown to an editable height.
std::vector<TextBlock> keptTextBlocks(std::vector<TextBlock> blocks)
{
    std::vector<TextBlock> kept;
    kept.reserve(blocks.size());
    for (TextBlock &b : blocks) {
        // Separators disappear here, so absorbSeparators has to run first.
        if (b.isImage || b.text.trimmed().isEmpty() || isDecorativeNativeSeparator(b))
            continue;
        b.isTable = false;
        b.isImage = false;
        // Blocks with markup pass with their text, lines and boxes as they are.
        if (!b.html.isEmpty()) {
            kept.push_back(std::move(b));
            continue;
        }
        const QString stripped = stripNativeDecorativePadding(b.text);
        // A text such as "-   " is too short for a separator once simplified, yet strips to
        // nothing; it then keeps its original form.
        if (!stripped.isEmpty())
            b.text = stripped;
        if (b.lines.empty()) {
            b.rect = expandedNativeTextRect(b.rect, b.fontSize);
        } else {
            QRectF united;
            bool any = false;
            for (TextBlock::Line &line : b.lines) {
                const QString lineText = stripNativeDecorativePadding(line.text);
                if (!lineText.isEmpty())
                    line.text = lineText;
                // Lines whose text is fitted to its box (recognised, invisible
                // text) keep their exact boxes.
                if (!line.invisible) {
                    const double size = line.fontSize > 0 ? line.fontSize : b.fontSize;
                    line.rect = expandedNativeTextRect(line.rect, size);
                }
                if (positive(line.rect)) {
                    united = any ? (united | line.rect) : line.rect;
                    any = true;
                }
            }
            // When no line has a usable box, the block keeps the rectangle it came with.
            if (any)
                b.rect = united;
        }
        // A missing original box copies the finished rectangle, which needs no second growth; an
        // existing one is grown separately, unless the block is fitted to its box.
        if (!positive(b.originalRect))
            b.originalRect = b.rect;
        else if (!b.fitToBox)
            b.originalRect = expandedNativeTextRect(b.originalRect, b.fontSize);
        kept.push_back(std::move(b));
    }
    return kept;
}

// A few stray labels do not make a text layer.
bool isThinLayer(const std::vector<TextBlock> &blocks, QSizeF pageSize)
{
    qsizetype chars = 0;
    double covered = 0;
    for (const TextBlock &b : blocks) {
        chars += b.text.trimmed().size();
        covered += std::max(b.rect.width(), 0.0) * std::max(b.rect.height(), 0.0);
    }
    // The floor of 1 keeps the division valid for a page of zero size.
    const double pageArea = std::max(pageSize.width() * pageSize.height(), 1.0);
    // Both limits must hold: a page with 12 characters is a layer however small they are, and so
    // is a short title covering 1% of the page.
    return chars <= 11 && covered / pageArea < 0.01;
}

} // namespace

// Simplifying first collapses runs of spaces, so "-     -" counts as three characters and passes,
// while "--" does not.
bool isDecorativeNativeSeparator(const TextBlock &block)
{
    const QString s = block.text.simplified();
    if (s.size() < 3)
        return false;
    return std::all_of(s.begin(), s.end(), isDecorativeChar);
}

// Runs are measured with their spaces: "Name: ____" ends in five decorative characters and becomes
// "Name:", while "- item" has a run of two and keeps its dash. Text made only of such characters
// gives an empty string, which callers must handle.
QString stripNativeDecorativePadding(const QString &text)
{
    if (text.size() <= 2)
        return text.trimmed();
    qsizetype lead = 0;
    while (lead < text.size() && isDecorativeChar(text[lead]))
        ++lead;
    if (lead == text.size())
        return QString();
    qsizetype trail = 0;
    while (trail < text.size() && isDecorativeChar(text[text.size() - 1 - trail]))
        ++trail;
    const qsizetype from = lead >= 3 ? lead : 0;
    const qsizetype to = trail >= 3 ? text.size() - trail : text.size();
    return text.mid(from, to - from).trimmed();
}

// Grows evenly up and down, so the centre stays put: at size 12 a box 10 high gets 2.08 on each
// side and becomes 14.16. Width grows by 1.5 on every call, even when the height suffices, so
// apply it once per box.
QRectF expandedNativeTextRect(const QRectF &rect, double fontSize)
{
    if (!positive(rect))
        return rect;
    const double target = std::max(fontSize * 1.18, 8.0);
    const double pad = std::max(target - rect.height(), 0.0) / 2;
    return QRectF(rect.x() - 0.75, rect.y() - pad, rect.width() + 1.5, rect.height() + 2 * pad)
        .normalized();
}

bool looksLikeInkLayerTextArtifact(const TextBlock &block, const std::vector<TextBlock> &images)
{
    QString t = block.text.simplified();
    t.remove(QLatin1Char(' '));
    const qsizetype n = t.size();
    if (n == 0 || !positive(block.rect))
        return false;
    const double area = std::max(block.rect.width() * block.rect.height(), 1.0);

    bool onPicture = false;
    for (const TextBlock &image : images) {
        if (!image.isImage || !image.inkLayer || !positive(image.originalRect))
            continue;
        const QRectF grown = image.originalRect.adjusted(-2, -2, 2, 2);
        const QRectF overlap = block.rect & grown;
        // The overlap is a share of the block's area, not the picture's, so a small fragment on a
        // large picture still counts.
        if (grown.contains(block.rect.center())
            || (positive(overlap) && overlap.width() * overlap.height() / area > 0.18)) {
            onPicture = true;
            break;
        }
    }
    if (!onPicture)
        return false;

    int letters = 0, latin = 0, digits = 0, others = 0;
    bool suspicious = false;
    static const QString kSuspicious = QStringLiteral("^\u00B0<>/\\\"'`~");
    for (QChar c : std::as_const(t)) {
        const char16_t u = c.unicode();
        const bool ascii = u < 0x80;
        if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z')) {
            ++letters;
            ++latin;
        } else if (!ascii && c.isLetter()) {
            ++letters;
        } else if ((u >= u'0' && u <= u'9')
            || (!ascii && c.category() == QChar::Number_DecimalDigit)) {
            ++digits;
        } else {
            ++others;
            if (kSuspicious.contains(c))
                suspicious = true;
        }
    }
    const double len = double(std::max<qsizetype>(n, 1));
    // A single ASCII letter is enough to condemn text on an ink picture; letters of other scripts
    // go on to the counts below.
    if (latin > 0 || suspicious)
        return true;
    // Short mixtures like "12а" are dropped. Up to three characters without such a mixture, "15"
    // stays and "--" goes.
    if (letters > 0 && digits > 0) {
        if (len <= 6)
            return true;
    } else if (len <= 3) {
        return letters == 0 && others > 0;
    }
    // Longer text is judged by its share of symbols: "12.05.2020" has 0.2 and stays, "1.2.3.4."
    // has 0.5 and goes.
    return others / len > 0.35 && letters / len < 0.45;
}

void sortReadingOrder(std::vector<TextBlock> &blocks, double pageWidth, double pageHeight)
{
    const auto before = [pageWidth, pageHeight](const TextBlock &a, const TextBlock &b) {
        const double topA = top(a.rect), topB = top(b.rect);
        const double band = 0.25 * pageHeight;
        // The column rule applies only when both blocks reach into the top quarter, and it comes
        // before the shared-line test.
        if (pageHeight - topA < band && pageHeight - topB < band) {
            const double split = 0.43 * pageWidth;
            const bool rightA = a.rect.x() + a.rect.width() / 2 >= split;
            const bool rightB = b.rect.x() + b.rect.width() / 2 >= split;
            if (rightA != rightB)
                return !rightA;
        }
        const double minH = std::min(a.rect.height(), b.rect.height());
        // Overlap is measured against the lower of the two heights: 4 points shared by boxes 10
        // and 20 high give 0.4, so x decides.
        if (minH > 0 && (std::min(topA, topB) - std::max(a.rect.y(), b.rect.y())) / minH > 0.35)
            return a.rect.x() < b.rect.x();
        return topA > topB;
    };
    // std::sort requires a consistent ordering, which this relation cannot promise.
    boundedSort(blocks, before);
}

std::vector<TextBlock> nativeTextBlocksForPage(PdfDocument &document, int page)
{
    std::vector<TextBlock> blocks = document.extractText(page);
    absorbSeparators(blocks);
    std::vector<TextBlock> kept = keptTextBlocks(std::move(blocks));
    // Without text nothing below can give a layer: the pictures are not even
    // read (reading them renders the page).
    if (kept.empty())
        return {};

    std::vector<TextBlock> images = document.extractImages(page);
    if (!images.empty()) {
        kept.erase(
            std::remove_if(kept.begin(), kept.end(),
                [&images](const TextBlock &b) { return looksLikeInkLayerTextArtifact(b, images); }),
            kept.end());
    }
    if (kept.empty())
        return {};

    const QSizeF size = document.pageSize(page);
    // Judged after the noise is removed, so recognised scraps on pictures cannot make a page pass
    // as having text.
    if (isThinLayer(kept, size))
        return {};

    std::vector<TextBlock> paragraphs = editableParagraphs(std::move(kept));
    sortReadingOrder(paragraphs, size.width(), size.height());
    PageFonts::attach(document, page, paragraphs);
    // Pictures are moved out only now, after the noise check has read them, and stay behind the
    // sorted text in extraction order.
    for (TextBlock &image : images)
        paragraphs.push_back(std::move(image));
    return paragraphs;
}
