#include "text/blocktext.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <map>

namespace {

double top(const QRectF &r) { return r.y() + r.height(); }

// Page first, then higher on the page, then further left.
bool readsBefore(const TextBlock &a, const TextBlock &b)
{
    if (a.page != b.page)
        return a.page < b.page;
    const double ta = top(a.rect), tb = top(b.rect);
    if (ta != tb)
        return ta > tb;
    return a.rect.x() < b.rect.x();
}

bool mayTakePart(const TextBlock &b)
{
    return !b.isImage && !b.isTable && !b.richEdited && !b.lines.empty();
}

// Style words that name a face of a family rather than the family itself, so
// "Arial" and "Arial-BoldMT" count as one family.
QString normalisedFamily(const QString &family)
{
    static const QRegularExpression styleWords(
        QStringLiteral("[ ,_-]*(bolditalic|bold|italic|oblique|regular|psmt|mt)"));
    return family.toLower().remove(styleWords);
}

// ---- What a reader takes for the start of a new paragraph -------------------

double lineSize(const TextBlock::Line &line)
{
    const double size = TextBlockRules::dominantSize(line);
    return size > 0 ? size : std::max(line.rect.height() / 1.2, 1.0);
}

// A line of code is set in a typewriter face throughout; prose with a name
// in code in it is not.
bool isCode(const TextBlock::Line &line)
{
    if (line.spans.empty())
        return TextBlockRules::isMonospaceFamily(line.fontFamily);
    qsizetype mono = 0, all = 0;
    for (const TextBlock::Line::Span &span : line.spans) {
        const qsizetype n = span.text.trimmed().size();
        all += n;
        if (TextBlockRules::isMonospaceFamily(span.fontFamily.isEmpty() ? line.fontFamily : span.fontFamily))
            mono += n;
    }
    return all > 0 && mono >= 0.9 * double(all);
}

// Where a line's baseline lies as far as its boxes tell: most words sit on
// it, a few hang below it (descenders, commas) and a few are raised
// (marks), so a word bottom a third of the way down from the highest is
// taken. Without words, the bottom of the line's box.
double baseline(const TextBlock::Line &line)
{
    std::vector<double> bottoms;
    for (const TextBlock::Line::Word &word : line.words) {
        if (word.rect.height() > 0)
            bottoms.push_back(word.rect.y());
    }
    if (bottoms.empty())
        return line.rect.y();
    std::sort(bottoms.begin(), bottoms.end(), std::greater<double>());
    return bottoms[bottoms.size() / 3];
}

// The distance from one line down to the next, baseline to baseline.
double pitchBetween(const TextBlock::Line &upper, const TextBlock::Line &lower)
{
    if (upper.words.empty() || lower.words.empty())
        return std::min(top(upper.rect) - top(lower.rect), upper.rect.y() - lower.rect.y());
    return baseline(upper) - baseline(lower);
}

// Lines whose style names differ only in weight or slant are one family;
// a line is taken in the face most of its characters are set in, so a run
// in bold at its start does not make it another family.
bool sameFamily(const TextBlock::Line &l, const TextBlock::Line &f)
{
    return normalisedFamily(l.fontFamily) == normalisedFamily(f.fontFamily)
        || normalisedFamily(TextBlockRules::dominantFamily(l))
        == normalisedFamily(TextBlockRules::dominantFamily(f));
}

// The size a line is set in where it meets its neighbour: its last run of
// a few letters at its end (a raised mark there is not where the text
// stands), its first at its start.
double edgeSize(const TextBlock::Line &line, bool atEnd)
{
    const int n = int(line.spans.size());
    for (int k = 0; k < n; ++k) {
        const TextBlock::Line::Span &span = line.spans[size_t(atEnd ? n - 1 - k : k)];
        if (span.text.trimmed().size() >= 3)
            return span.fontSize > 0 ? span.fontSize : line.fontSize;
    }
    return lineSize(line);
}

// Where the text of an item starts on its first line: the left of the word
// after its marker; nothing when the line does not start an item.
bool itemTextStart(const TextBlock::Line &line, double *x)
{
    if (!TextBlockRules::startsListItem(line.text) || line.words.size() < 2)
        return false;
    *x = line.words[1].rect.left();
    return true;
}

// A paragraph whose size changes along the way, as a reader sees it: the
// lines meet in one size though most of one is set in another (a size
// switched in the middle of a line), or F stands under the text of the
// item h starts (a footnote that went on in a larger size).
bool sizeChangesInsideText(const TextBlock &h, const TextBlock::Line &F)
{
    const TextBlock::Line &L = h.lines.back();
    const double end = edgeSize(L, true), start = edgeSize(F, false);
    if (std::abs(end - start) <= std::max(0.05 * end, 0.4))
        return true;
    double text = 0;
    const double size = std::min(lineSize(L), lineSize(F));
    return itemTextStart(h.lines.front(), &text)
        && std::abs(F.rect.left() - text) <= std::max(0.5 * size, 2.0);
}

// Whether the lines of h were broken by hand rather than at a measure: some
// line of it ends short enough to have taken the first word of the line
// after it before the right edge of h's lines and F. A paragraph set at a width
// never does; an address or a verse does. A line that ends a sentence ends
// an entry of its own (a list of parameters, each a sentence).
bool brokenByHand(const TextBlock &h, const TextBlock::Line &F)
{
    if (h.lines.size() < 2)
        return false;
    double measure = F.rect.right();
    for (const TextBlock::Line &line : h.lines) {
        const QString t = line.text.trimmed();
        if (t.isEmpty() || QStringLiteral(".!?:;").contains(t.back()))
            return false;
        measure = std::max(measure, line.rect.right());
    }
    for (size_t i = 0; i + 1 < h.lines.size(); ++i)
        if (TextBlockRules::brokenShortOf(h.lines[i], h.lines[i + 1], measure))
            return true;
    return false;
}

// The gap from the last line L of an earlier paragraph down to the first
// line F of a later block when F may continue L; nothing otherwise.
bool continuationGap(const TextBlock &h, const TextBlock &q, double *gapOut)
{
    if (!mayTakePart(h))
        return false;
    if (h.page != q.page || h.fitToBox != q.fitToBox)
        return false;
    const TextBlock::Line &L = h.lines.back();
    const TextBlock::Line &F = q.lines.front();
    const QRectF &lr = L.rect;
    const QRectF &fr = F.rect;
    const double m = std::max(fr.height(), lr.height());
    if (!(m >= 1))
        return false;
    const double gap = lr.y() - (fr.y() + fr.height());
    // Boxes of neighbouring lines may overlap where a mark is raised above
    // a line or hangs below it; their baselines still lie a line apart.
    const bool rowsApart = !L.words.empty() && !F.words.empty()
        && pitchBetween(L, F) >= 0.9 * std::min(lineSize(L), lineSize(F));
    if ((gap < -0.15 * m && !rowsApart) || gap > 1.45 * m)
        return false;
    if (!L.matchFonts && !F.matchFonts && L.fontSize > 0 && F.fontSize > 0) {
        const auto near = [](double a, double b) {
            return std::abs(a - b) <= std::max(0.16 * a, 1.0);
        };
        if (!near(L.fontSize, F.fontSize)
            && !near(TextBlockRules::dominantSize(L), TextBlockRules::dominantSize(F))
            && !sizeChangesInsideText(h, F))
            return false;
    }
    if (!L.matchFonts && !F.matchFonts && !sameFamily(L, F))
        return false;
    // Lines of a listing are as long as their code is and set in as deep as
    // it nests: they need not overlap, align or reach any length.
    const bool listing = isCode(L) && isCode(F);
    const double overlap = std::min(fr.x() + fr.width(), lr.x() + lr.width())
                           - std::max(fr.x(), lr.x());
    if (!listing && overlap < 0.5 * std::min(fr.width(), lr.width()))
        return false;
    const bool leftAligned = std::abs(lr.x() - fr.x()) < 1.8 * m;
    const bool rightAligned
        = std::abs((lr.x() + lr.width()) - (fr.x() + fr.width())) < 0.7 * m;
    const bool centred = std::abs((lr.x() + lr.width() / 2) - (fr.x() + fr.width() / 2)) < 0.7 * m;
    const bool nested = listing && std::abs(lr.x() - fr.x()) <= 16 * lineSize(L);
    if (!leftAligned && !rightAligned && !centred && !nested)
        return false;
    // A much shorter line ends its paragraph unless it is itself a run of
    // words (a justified paragraph's last line).
    // Lines broken by hand (an address, a verse) end short whatever follows.
    const bool byHand = !listing && leftAligned && brokenByHand(h, F);
    if (!listing && !byHand && lr.width() < 0.45 * fr.width()
        && L.text.simplified().count(QLatin1Char(' ')) <= 2)
        return false;
    if (!listing && !byHand && (L.text.trimmed().size() < 5 || F.text.trimmed().size() < 5))
        return false;
    *gapOut = gap;
    return true;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The line pitch of a paragraph's own lines; 0 with fewer than two.
double blockPitch(const TextBlock &h)
{
    std::vector<double> pitches;
    for (size_t i = 1; i < h.lines.size(); ++i) {
        const double p = pitchBetween(h.lines[i - 1], h.lines[i]);
        if (p > 1)
            pitches.push_back(p);
    }
    return median(std::move(pitches));
}

// The usual pitch between neighbouring lines of one size on a page: most
// neighbours are lines of one paragraph, so the median is the leading the
// page sets its paragraphs in, and a paragraph gap stands out above it.
class PagePitches
{
public:
    explicit PagePitches(const std::vector<TextBlock> &sorted)
    {
        std::map<std::pair<int, int>, std::vector<double>> samples;
        for (size_t i = 0; i < sorted.size(); ++i) {
            if (!mayTakePart(sorted[i]))
                continue;
            const TextBlock::Line &upper = sorted[i].lines.back();
            const double size = lineSize(upper);
            for (size_t j = i + 1; j < sorted.size(); ++j) {
                const TextBlock &b = sorted[j];
                if (!mayTakePart(b) || b.page != sorted[i].page)
                    continue;
                const TextBlock::Line &lower = b.lines.front();
                const double p = pitchBetween(upper, lower);
                if (p > 2.5 * size)
                    break;
                const double overlap = std::min(upper.rect.right(), lower.rect.right())
                    - std::max(upper.rect.left(), lower.rect.left());
                if (p > 0.5 * size && overlap > 0
                    && std::abs(lineSize(lower) - size) <= 0.06 * size) {
                    samples[key(sorted[i].page, size)].push_back(p);
                    break;
                }
            }
        }
        for (auto &[k, values] : samples) {
            if (values.size() >= 2)
                m_pitch[k] = median(std::move(values));
        }
    }

    double pitch(int page, double size) const
    {
        const auto it = m_pitch.find(key(page, size));
        return it == m_pitch.end() ? 0 : it->second;
    }

private:
    static std::pair<int, int> key(int page, double size)
    {
        return { page, int(std::lround(size * 2)) };
    }

    std::map<std::pair<int, int>, double> m_pitch;
};

// The line that would follow F in a paragraph: the nearest line below it
// that overlaps it; null when there is none close enough.
const TextBlock::Line *lineAfter(const TextBlock::Line &f, int page,
    const std::vector<TextBlock> &sorted, size_t from)
{
    const double size = lineSize(f);
    for (size_t j = from; j < sorted.size(); ++j) {
        const TextBlock &b = sorted[j];
        if (!mayTakePart(b) || b.page != page)
            continue;
        const TextBlock::Line &n = b.lines.front();
        const double p = pitchBetween(f, n);
        if (p <= 0.5 * size)
            continue;
        if (p > 2.5 * size)
            return nullptr;
        const double overlap = std::min(f.rect.right(), n.rect.right())
            - std::max(f.rect.left(), n.rect.left());
        if (overlap > 0.5 * std::min(f.rect.width(), n.rect.width()))
            return &n;
    }
    return nullptr;
}

enum class Edge { Left, Right, Centre, None };

// The edge a paragraph's lines keep. Its first line may be set in from the
// others (a first-line indent); a centred or right-aligned paragraph keeps
// its edge on every line.
Edge sharedEdge(const TextBlock &h, double tolerance)
{
    if (h.lines.size() < 2)
        return Edge::None;
    const QRectF &ref = h.lines[1].rect;
    bool leftBody = true, centre = true, right = true;
    for (size_t i = 0; i < h.lines.size(); ++i) {
        const QRectF &r = h.lines[i].rect;
        if (i > 0)
            leftBody = leftBody && std::abs(r.left() - ref.left()) <= tolerance;
        centre = centre && std::abs(r.center().x() - ref.center().x()) <= tolerance;
        right = right && std::abs(r.right() - ref.right()) <= tolerance;
    }
    const double firstIndent = h.lines[0].rect.left() - ref.left();
    if (leftBody && ((firstIndent <= tolerance && firstIndent >= -tolerance) || right))
        return Edge::Left;
    if (centre)
        return Edge::Centre;
    if (leftBody && firstIndent > tolerance)
        return Edge::Left;
    if (right)
        return Edge::Right;
    return leftBody ? Edge::Left : Edge::None;
}

// Whether a block is only a list marker: a bullet, a dash, or an item number,
// set apart from its item's text by a gap.
bool isLoneMarker(const TextBlock &b)
{
    static const QRegularExpression marker(QStringLiteral(
        "^(?:[0-9]{1,3}[.)]?|[a-zA-Z][.)]|\\([0-9a-z]{1,3}\\)|[-*\\x{2022}\\x{2023}\\x{25E6}"
        "\\x{25AA}\\x{25CF}\\x{2013}\\x{2014}\\x{00B7}\\x{2219}\\x{25A0}\\x{25A1}])$"));
    return b.lines.size() == 1 && marker.match(b.text.trimmed()).hasMatch();
}

// Whether a lone list marker stands just left of F on its line: F begins an
// item whose marker is a block of its own.
bool followsLoneMarker(const TextBlock::Line &f, int page, const std::vector<QRectF> &markers,
    const std::vector<int> &markerPages)
{
    const double size = lineSize(f);
    for (size_t i = 0; i < markers.size(); ++i) {
        const QRectF &m = markers[i];
        if (markerPages[i] != page || m.right() > f.rect.left() + 1
            || f.rect.left() - m.right() > 5 * size)
            continue;
        if (std::abs(m.center().y() - f.rect.center().y()) <= 0.5 * std::max(f.rect.height(), 1.0))
            return true;
    }
    return false;
}

// True when F, though it may continue L by the layout rules, starts a new
// paragraph as a reader sees it: a list item, a change between code and
// prose or of the font size, a gap clearly wider than the paragraph's
// leading, or a line that leaves the paragraph's edge (a first-line indent,
// the end of a hanging indent).
bool startsNewParagraph(const TextBlock &h, const TextBlock &q, const PagePitches &pitches,
    const std::vector<TextBlock> &sorted, size_t qIndex, const std::vector<QRectF> &markers,
    const std::vector<int> &markerPages)
{
    const TextBlock::Line &L = h.lines.back();
    const TextBlock::Line &F = q.lines.front();
    if (TextBlockRules::startsListItem(F.text) || followsLoneMarker(F, q.page, markers, markerPages))
        return true;
    const bool code = isCode(L);
    if (code != isCode(F))
        return true;
    const double size = lineSize(L);
    // An entry of a list of terms ("name: what it is") or of items lettered
    // in capitals ("N. Do not …") after a line that ended short of the
    // paragraph's measure.
    static const QRegularExpression term(
        QStringLiteral("^\\s*(?:[^\\s:]{1,40}:|[A-Z][.)])\\s"));
    double measure = F.rect.right();
    for (const TextBlock::Line &line : h.lines)
        measure = std::max(measure, line.rect.right());
    if (!code && L.rect.right() < measure - 2 * size && term.match(F.text).hasMatch())
        return true;
    if (!L.matchFonts && !F.matchFonts
        && std::abs(lineSize(F) - size) > std::max(0.05 * size, 0.4)
        && !sizeChangesInsideText(h, F))
        return true;

    const double seen = h.lines.size() >= 2 ? blockPitch(h) : pitches.pitch(h.page, size);
    if (seen > 0.5 * size && pitchBetween(L, F) > std::max(1.2 * seen, seen + 2.0))
        return true;
    if (code)
        return false;  // a listing's own indentation is its structure

    const double tolerance = std::max(0.5 * size, 3.0);
    const QRectF &lr = L.rect;
    const QRectF &fr = F.rect;
    switch (sharedEdge(h, tolerance)) {
    case Edge::Left:
        return std::abs(fr.left() - lr.left()) > tolerance;
    case Edge::Centre:
        return std::abs(fr.center().x() - lr.center().x()) > tolerance;
    case Edge::Right:
        return std::abs(fr.right() - lr.right()) > tolerance;
    case Edge::None:
        break;
    }
    if (h.lines.size() >= 2)
        return false;
    // One line so far: F set in from it is the indented first line of a new
    // paragraph when L ended short of F's end, or when the line after F
    // returns to L's edge; otherwise it is a hanging indent.
    if (fr.left() - lr.left() <= tolerance
        || std::abs(fr.center().x() - lr.center().x()) <= tolerance
        || TextBlockRules::startsListItem(L.text))
        return false;
    if (lr.right() < fr.right() - std::max(2.0 * size, 0.08 * fr.width()))
        return true;
    const TextBlock::Line *next = lineAfter(F, q.page, sorted, qIndex + 1);
    return next && !TextBlockRules::startsListItem(next->text)
        && std::abs(next->rect.left() - lr.left()) <= tolerance
        && pitchBetween(F, *next) <= std::max(1.2 * pitchBetween(L, F), pitchBetween(L, F) + 2.0);
}

// A line standing alone says nothing about its alignment by itself; near the
// middle of the page it would pass for centred. When it starts on the left
// edge of other text of its page (a signature under a letter's closing, a
// short line in an indented column), a reader sees it aligned left.
void markLeftAlignedSingleLines(std::vector<TextBlock> &blocks)
{
    for (TextBlock &b : blocks) {
        if (!mayTakePart(b) || b.lines.size() != 1 || b.alignment != 0)
            continue;
        const QRectF &r = b.lines.front().rect;
        for (const TextBlock &o : blocks) {
            if (&o == &b || !mayTakePart(o) || o.page != b.page)
                continue;
            const bool sharesLeft = std::any_of(o.lines.begin(), o.lines.end(),
                [&r](const TextBlock::Line &line) {
                    return std::abs(line.rect.left() - r.left()) <= 1.0
                        && std::abs(line.rect.center().x() - r.center().x()) > 3.0;
                });
            if (sharesLeft) {
                b.alignment = Qt::AlignLeft;
                break;
            }
        }
    }
}

QString joinedLines(const TextBlock &block)
{
    return TextBlockRules::joinedLineText(block);
}

}  // namespace

std::vector<TextBlock> editableParagraphs(std::vector<TextBlock> blocks)
{
    std::stable_sort(blocks.begin(), blocks.end(), readsBefore);
    const PagePitches pitches(blocks);
    std::vector<QRectF> markers;
    std::vector<int> markerPages;
    for (const TextBlock &b : blocks) {
        if (mayTakePart(b) && isLoneMarker(b)) {
            markers.push_back(b.lines.front().rect);
            markerPages.push_back(b.page);
        }
    }
    std::vector<TextBlock> result;
    result.reserve(blocks.size());
    for (size_t qi = 0; qi < blocks.size(); ++qi) {
        TextBlock &q = blocks[qi];
        if (!mayTakePart(q) || result.empty()) {
            result.push_back(std::move(q));
            continue;
        }
        double bestGap = 1e9;
        int best = -1;
        for (size_t i = 0; i < result.size(); ++i) {
            double gap = 0;
            if (continuationGap(result[i], q, &gap) && gap < bestGap
                && !startsNewParagraph(result[i], q, pitches, blocks, qi, markers, markerPages)) {
                bestGap = gap;
                best = int(i);
            }
        }
        if (best < 0) {
            result.push_back(std::move(q));
            continue;
        }
        TextBlock &h = result[size_t(best)];
        h.text += QLatin1Char('\n') + q.text;
        h.rect = h.rect.united(q.rect);
        h.originalRect = h.originalRect.united(q.originalRect);
        for (TextBlock::Line &line : q.lines)
            h.lines.push_back(std::move(line));
    }
    markLeftAlignedSingleLines(result);
    return result;
}

QStringList currentBlockLines(const TextBlock &block)
{
    if (!block.lines.empty() && joinedLines(block) == block.text) {
        QStringList out;
        out.reserve(int(block.lines.size()));
        for (const TextBlock::Line &line : block.lines)
            out << line.text;
        return out;
    }
    return block.text.split(QLatin1Char('\n'));
}

bool blockPlainTextChanged(const TextBlock &block)
{
    if (block.lines.empty())
        return false;
    return joinedLines(block) != block.text;
}
