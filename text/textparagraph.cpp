#include "text/textparagraph.h"

#include "text/blocktext.h"
#include "text/scanfont.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPaintDevice>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// One device pixel is one PDF point; nothing is ever painted on it.
class PointDevice final : public QPaintDevice
{
public:
    QPaintEngine *paintEngine() const override { return nullptr; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
        case PdmHeight:
            return 1;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 72;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 0;
        }
    }
};

constexpr double kScale = TextParagraph::kLayoutScale;

QString mapped(const TextParagraph::FamilyMap &map, const QString &family)
{
    return map ? map(family) : family;
}

QString lineFamily(const TextBlock &block, const TextBlock::Line &line)
{
    return line.fontFamily.isEmpty() ? block.fontFamily : line.fontFamily;
}

QFont styledFont(const QString &family, double pointSize, bool bold, bool italic)
{
    QFont font;
    font.setFamilies({ family });
    font.setPointSizeF(pointSize);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    return font;
}

// Lines that start like list items keep their breaks: joining them would
// run the items together.
bool looksLikeList(const TextBlock &block)
{
    static const QRegularExpression item(QStringLiteral("^\\s*(?:[0-9]+[.)]|[-\\x{2022}])\\s"));
    for (const TextBlock::Line &line : block.lines) {
        if (item.match(line.text).hasMatch())
            return true;
    }
    return false;
}

double rightmostEdge(const TextBlock &block)
{
    double right = std::numeric_limits<double>::lowest();
    for (const TextBlock::Line &line : block.lines)
        right = std::max(right, line.rect.right());
    return right;
}

// Whether every line of the block ends where the page wrapped it: the
// first word of the next line would not have fitted in the room left at
// its end. Lines broken early (an address, a poem, a list of names) leave
// room for it.
// Only lines read with their words' boxes tell.
bool breaksAreWraps(const TextBlock &block)
{
    // Two lines tell too little: blocks the user merged, a heading over its
    // line, an item and its continuation all look wrapped.
    if (block.lines.size() < 3)
        return false;
    const double right = rightmostEdge(block);
    for (size_t i = 0; i + 1 < block.lines.size(); ++i) {
        const TextBlock::Line &next = block.lines[i + 1];
        if (next.words.empty() || block.lines[i].words.empty())
            return false;
        const double size = next.fontSize > 0 ? next.fontSize : next.rect.height();
        const double word = next.words.front().rect.width();
        const double room = right - block.lines[i].rect.right();
        if (word + 0.25 * size < room)
            return false;
    }
    return true;
}

// Soft breaks let the text flow again when it is edited; hard ones keep
// every line as the page set it. Long lines are running text; shorter ones
// are too when every break is where the page wrapped them. Lists and code
// keep their lines.
bool wantsSoftBreaks(const TextBlock &block)
{
    const int n = int(block.lines.size());
    if (n < 2 || looksLikeList(block) || TextBlockRules::isCodeBlock(block))
        return false;
    qsizetype total = 0;
    for (const TextBlock::Line &line : block.lines)
        total += line.text.size();
    return total / n > 64 || (!block.fitToBox && breaksAreWraps(block));
}

// The median distance between the bottoms of neighbouring lines, ignoring
// lines that sit on one another; 0 when there is none.
double linePitch(const TextBlock &block)
{
    std::vector<double> gaps;
    for (size_t i = 1; i < block.lines.size(); ++i) {
        const double gap = block.lines[i - 1].rect.y() - block.lines[i].rect.y();
        if (gap > 1)
            gaps.push_back(gap);
    }
    if (gaps.empty())
        return 0;
    std::sort(gaps.begin(), gaps.end());
    return gaps[gaps.size() / 2];
}

// The height a proportional line height is a percentage of, for a line set
// in `font` at the layout scale. The text layout takes the whole line
// (ascent, descent and leading) rounded up to a pixel, so that is what the
// page's pitch must be divided by; the bare ascent plus descent would leave
// every line too far from the last by the font's leading.
double proportionalBase(const QFont &font)
{
    QFont big = font;
    big.setPointSizeF(kScale * font.pointSizeF());
    const QFontMetricsF metrics(big, TextParagraph::pointDevice());
    return std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
}

// Text blocks of a document, collected first so formats can be changed
// without disturbing the walk.
std::vector<QTextBlock> textBlocks(const QTextDocument &doc)
{
    std::vector<QTextBlock> blocks;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        blocks.push_back(b);
    return blocks;
}

int laidOutLineCount(QTextDocument &doc)
{
    doc.documentLayout()->documentSize();
    int lines = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (const QTextLayout *layout = b.layout())
            lines += layout->lineCount();
    }
    return lines;
}

bool fits(const QTextDocument &doc, double factor, double blockWidth, int maxLines)
{
    std::unique_ptr<QTextDocument> copy(doc.clone());
    TextParagraph::configure(*copy);
    TextParagraph::refineFlowSize(*copy, factor);
    TextParagraph::scale(*copy, kScale);
    copy->setTextWidth(kScale * blockWidth);
    return laidOutLineCount(*copy) <= maxLines;
}

// The largest factor between 0.98 and 1 at which a paragraph of recognised
// text keeps its number of lines; 1 when it already fits or cannot be made
// to fit by that little.
double fitFactor(const QTextDocument &doc, const TextBlock &block)
{
    const int maxLines = int(block.lines.size());
    const double width = block.rect.width();
    if (fits(doc, 1.0, width, maxLines) || !fits(doc, 0.98, width, maxLines))
        return 1.0;
    double low = 0.98, high = 1.0;
    for (int i = 0; i < 10; ++i) {
        const double mid = (low + high) / 2;
        if (fits(doc, mid, width, maxLines))
            low = mid;
        else
            high = mid;
    }
    return low;
}

void insertLine(QTextCursor &cursor, const TextBlock::Line &line, const QTextCharFormat &format,
    const TextParagraph::FamilyMap &mapFamily)
{
    QString joined;
    for (const TextBlock::Line::Span &span : line.spans)
        joined += span.text;
    if (line.spans.empty() || joined != line.text) {
        cursor.insertText(line.text, format);
        return;
    }
    for (const TextBlock::Line::Span &span : line.spans) {
        QTextCharFormat f = format;
        if (!span.fontFamily.isEmpty())
            f.setFontFamilies(QStringList { mapped(mapFamily, span.fontFamily) });
        if (span.fontSize > 0)
            f.setFontPointSize(span.fontSize);
        f.setFontWeight(span.bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(span.italic);
        f.setForeground(QBrush(span.color));
        if (span.superscript)
            f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
        else if (span.subscript)
            f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
        cursor.insertText(span.text, f);
    }
}

// The paragraph document of a block, one text block per page line, or the
// lines joined as `block.softBreaks` says.
void buildParagraph(QTextDocument &doc, const TextBlock &block, Qt::Alignment align,
    const std::vector<double> &sizes, const QSet<QString> &installed,
    const TextParagraph::FamilyMap &mapFamily)
{
    TextParagraph::configure(doc);
    QTextCursor cursor(&doc);
    const double pitch = linePitch(block);
    const bool flowingLeft = align == Qt::AlignLeft || align == Qt::AlignJustify;
    // Lines kept apart and set left start where each started on the page: a
    // listing keeps its indentation.
    double leftmost = std::numeric_limits<double>::max();
    for (const TextBlock::Line &line : block.lines)
        leftmost = std::min(leftmost, line.rect.left());

    for (size_t i = 0; i < block.lines.size(); ++i) {
        const TextBlock::Line &line = block.lines[i];
        const double size = std::isfinite(sizes[i]) ? std::max(sizes[i], 1.0) : 1.0;
        QFont font
            = styledFont(mapped(mapFamily, lineFamily(block, line)), size, line.bold, line.italic);

        QTextBlockFormat blockFormat;
        blockFormat.setAlignment(align);
        if (block.softBreaks && flowingLeft)
            blockFormat.setTextIndent(
                std::max(0.0, block.lines.front().rect.left() - block.rect.left()));
        else if (!block.softBreaks && align == Qt::AlignLeft) {
            // Ink starts a glyph's side bearing off the pen: less than a
            // third of an em is no indentation.
            const double indent = line.rect.left() - leftmost;
            if (indent > 0.3 * std::max(double(line.fontSize), 1.0))
                blockFormat.setLeftMargin(indent);
        }
        if (pitch > 0) {
            const double height = proportionalBase(font);
            if (height > 0)
                blockFormat.setLineHeight(
                    100.0 * pitch * kScale / height, QTextBlockFormat::ProportionalHeight);
        }
        cursor.setBlockFormat(blockFormat);

        if (!installed.isEmpty() && installed.contains(line.scanFamily))
            font.setFamilies({ line.scanFamily, font.families().value(0) });
        if (!line.programFamily.isEmpty())
            font.setFamilies({ line.programFamily, font.families().value(0) });
        QTextCharFormat format;
        format.setFont(font, QTextCharFormat::FontPropertiesAll);
        format.setForeground(QBrush(line.color));
        insertLine(cursor, line, format, mapFamily);

        if (i + 1 < block.lines.size()) {
            // A ragged paragraph keeps the page's line ends until an edit
            // reaches them; a justified one is laid out whole, since a line
            // that ends in a forced break is never spread.
            const QString join = TextBlockRules::softBreakAfter(line.text);
            if (block.softBreaks && align != Qt::AlignJustify && join == QStringLiteral(" "))
                cursor.insertText(QString(QChar::LineSeparator), format);
            else if (block.softBreaks)
                cursor.insertText(join, format);
            else
                cursor.insertBlock();
        }
    }

    if (block.fitToBox && block.softBreaks) {
        const double factor = fitFactor(doc, block);
        if (factor < 1.0)
            TextParagraph::refineFlowSize(doc, factor);
    }
}

// Whether the document, laid out at the block's width, breaks its lines
// where the page did: one laid-out line per page line, each starting with
// that line's text.
bool keepsPageBreaks(const QTextDocument &doc, const TextBlock &block)
{
    std::unique_ptr<QTextDocument> copy(doc.clone());
    TextParagraph::configure(*copy);
    TextParagraph::scale(*copy, kScale);
    copy->setTextWidth(kScale * block.rect.width());
    copy->documentLayout()->documentSize();
    std::vector<int> starts;
    for (QTextBlock b = copy->begin(); b.isValid(); b = b.next()) {
        const QTextLayout *layout = b.layout();
        for (int i = 0; layout && i < layout->lineCount(); ++i)
            starts.push_back(b.position() + layout->lineAt(i).textStart());
    }
    if (starts.size() != block.lines.size())
        return false;
    const QString text = copy->toRawText();
    for (size_t i = 0; i < starts.size(); ++i) {
        int at = starts[i];
        // A line may start after the spaces that ended the one before.
        while (at < text.size() && text[at].isSpace())
            ++at;
        if (!QStringView(text).mid(at).startsWith(block.lines[i].text.trimmed()))
            return false;
    }
    return true;
}

// A size at which a line's words would overrun the boxes they were read
// from by more than a sixth is wrong however it was found (a header row's
// boxes taken together with the table's rule come out twice as tall): the
// boxes win, so the line keeps the width the scan showed.
void fitWordsToBoxes(
    const TextBlock &block, std::vector<double> &sizes, const TextParagraph::FamilyMap &mapFamily)
{
    for (size_t i = 0; i < block.lines.size(); ++i) {
        const TextBlock::Line &line = block.lines[i];
        if (!line.spans.empty() || !(sizes[i] > 0) || !std::isfinite(sizes[i]))
            continue;
        QFont font = styledFont(
            mapped(mapFamily, lineFamily(block, line)), kScale * sizes[i], line.bold, line.italic);
        font.setHintingPreference(QFont::PreferNoHinting);
        const QFontMetricsF metrics(font, TextParagraph::pointDevice());
        double text = 0, boxes = 0;
        for (const TextBlock::Line::Word &word : line.words) {
            if (word.text.trimmed().isEmpty() || !(word.rect.width() > 0))
                continue;
            text += metrics.tightBoundingRect(word.text).width() / kScale;
            boxes += word.rect.width();
        }
        if (text > 1 && boxes > 1 && boxes < 0.85 * text)
            sizes[i] *= boxes / text;
    }
}

// Shrinks every line that, set alone at its size, would be wider than the
// room from its start to the block's right edge.
void fitLinesToBlock(
    const TextBlock &block, std::vector<double> &sizes, const TextParagraph::FamilyMap &mapFamily)
{
    for (size_t i = 0; i < block.lines.size(); ++i) {
        const TextBlock::Line &line = block.lines[i];
        if (!(sizes[i] > 0) || !std::isfinite(sizes[i]))
            continue;
        QFont font = styledFont(
            mapped(mapFamily, lineFamily(block, line)), kScale * sizes[i], line.bold, line.italic);
        font.setHintingPreference(QFont::PreferNoHinting);
        const double advance = QFontMetricsF(font, TextParagraph::pointDevice())
                                   .horizontalAdvance(line.text.trimmed())
            / kScale;
        const double room = block.rect.right() - std::max(line.rect.left(), block.rect.left());
        if (room > 1 && advance > room)
            sizes[i] *= 0.99 * room / advance;
    }
}

} // namespace

QPaintDevice *TextParagraph::pointDevice()
{
    static PointDevice device;
    return &device;
}

void TextParagraph::configure(QTextDocument &doc)
{
    doc.documentLayout()->setPaintDevice(pointDevice());
    doc.setDocumentMargin(0);
    QTextOption option = doc.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    doc.setDefaultTextOption(option);
    doc.setUseDesignMetrics(true);
}

Qt::Alignment TextParagraph::alignment(const TextBlock &block, double pageWidth)
{
    switch (block.alignment) {
    case Qt::AlignLeft:
    case Qt::AlignRight:
    case Qt::AlignHCenter:
    case Qt::AlignJustify:
        return Qt::Alignment(block.alignment);
    default:
        break;
    }
    // A listing keeps its indentation from the left edge, however its lines
    // happen to sit on the page.
    if (TextBlockRules::isCodeBlock(block))
        return Qt::AlignLeft;
    const int n = int(block.lines.size());
    const QRectF &b = block.rect;
    if (n == 1) {
        const double distance = std::abs(b.center().x() - pageWidth / 2);
        if (b.width() < 0.55 * pageWidth && distance < std::max(2.5 * b.height(), 18.0))
            return Qt::AlignHCenter;
        return Qt::AlignLeft;
    }
    if (n < 2)
        return Qt::AlignLeft;

    const QRectF &first = block.lines.front().rect;
    double c = 0, r = 0, l = 0;
    for (const TextBlock::Line &line : block.lines) {
        c += std::abs(line.rect.center().x() - first.center().x());
        r += std::abs(line.rect.right() - first.right());
        l += std::abs(line.rect.left() - first.left());
    }
    const double tolerance = std::max(0.2 * first.height(), 1.0) * n;
    if (c < tolerance && c < l && c < r)
        return Qt::AlignHCenter;
    if (r < tolerance && r < l)
        return Qt::AlignRight;

    int wide = 0;
    for (int i = 0; i + 1 < n; ++i) {
        if (block.lines[i].rect.width() > 0.85 * b.width())
            ++wide;
    }
    if (n < 3 || wide < n - 2)
        return Qt::AlignLeft;
    // Wide lines alone do not make a justified paragraph: a ragged one has
    // them too. Its lines end on one edge, give or take a glyph's side
    // bearing, all but perhaps one in six.
    const double right = rightmostEdge(block);
    int flush = 0;
    for (int i = 0; i + 1 < n; ++i) {
        const TextBlock::Line &line = block.lines[i];
        const double size = line.fontSize > 0 ? line.fontSize : line.rect.height();
        if (right - line.rect.right() <= std::max(0.25 * size, 1.5))
            ++flush;
    }
    return flush >= (n - 1) - (n - 1) / 6 ? Qt::AlignJustify : Qt::AlignLeft;
}

std::vector<double> TextParagraph::calibratedSizes(
    const TextBlock &block, Qt::Alignment alignment, const FamilyMap &mapFamily)
{
    std::vector<double> sizes;
    sizes.reserve(block.lines.size());
    for (const TextBlock::Line &line : block.lines)
        sizes.push_back(line.fontSize);
    if (!block.fitToBox)
        return sizes;
    if (alignment == Qt::AlignJustify) {
        fitWordsToBoxes(block, sizes, mapFamily);
        return sizes;
    }

    const size_t n = block.lines.size();
    std::vector<double> measured = sizes;
    std::vector<QString> families(n);
    for (size_t i = 0; i < n; ++i) {
        const TextBlock::Line &line = block.lines[i];
        families[i] = mapped(mapFamily, lineFamily(block, line));
        if (!line.spans.empty() || line.text.trimmed().size() <= 3 || line.rect.width() <= 15
            || !(line.fontSize > 0))
            continue;
        QFont font = styledFont(families[i], kScale * line.fontSize, line.bold, line.italic);
        font.setHintingPreference(QFont::PreferNoHinting);
        const double width
            = QFontMetricsF(font, pointDevice()).tightBoundingRect(line.text).width();
        const double ratio = line.rect.width() / std::max(width / kScale, 1.0);
        if (ratio >= 0.9 && ratio <= 1.1)
            measured[i] = ratio * line.fontSize;
    }

    // Lines of one style on one block share one size: the median of their
    // measurements, which keeps a short or stretched line from standing out.
    // A line without a usable size (zero, negative, not a number) keeps its
    // own and takes no part.
    const auto usable = [](const TextBlock::Line &line) {
        return line.spans.empty() && std::isfinite(line.fontSize) && line.fontSize > 0;
    };
    for (size_t i = 0; i < n; ++i) {
        const TextBlock::Line &line = block.lines[i];
        if (!usable(line))
            continue;
        std::vector<double> peers;
        for (size_t j = 0; j < n; ++j) {
            const TextBlock::Line &other = block.lines[j];
            if (!usable(other) || families[j] != families[i])
                continue;
            if (std::abs(double(other.fontSize) - line.fontSize) <= 0.08 * line.fontSize)
                peers.push_back(measured[j]);
        }
        std::sort(peers.begin(), peers.end());
        sizes[i] = peers[peers.size() / 2];
    }
    fitWordsToBoxes(block, sizes, mapFamily);
    return sizes;
}

void TextParagraph::scaleBlockFormats(QTextDocument &doc, double factor)
{
    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    for (const QTextBlock &block : textBlocks(doc)) {
        QTextBlockFormat f = block.blockFormat();
        f.setTopMargin(f.topMargin() * factor);
        f.setBottomMargin(f.bottomMargin() * factor);
        f.setLeftMargin(f.leftMargin() * factor);
        f.setRightMargin(f.rightMargin() * factor);
        f.setTextIndent(f.textIndent() * factor);
        if (f.lineHeightType() != QTextBlockFormat::ProportionalHeight && f.lineHeight() > 0)
            f.setLineHeight(f.lineHeight() * factor, f.lineHeightType());
        cursor.setPosition(block.position());
        cursor.setBlockFormat(f);
    }
    cursor.endEditBlock();
}

void TextParagraph::scale(QTextDocument &doc, double factor)
{
    scaleBlockFormats(doc, factor);
    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    struct Piece {
        int position;
        int length;
        QTextCharFormat format;
    };
    std::vector<Piece> pieces;
    for (const QTextBlock &block : textBlocks(doc)) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid())
                pieces.push_back({ fragment.position(), fragment.length(), fragment.charFormat() });
        }
    }
    for (Piece &piece : pieces) {
        QFont font = piece.format.font();
        const double size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
        if (size <= 0)
            continue;
        font.setPointSizeF(size * factor);
        font.setHintingPreference(QFont::PreferNoHinting);
        font.setWordSpacing(font.wordSpacing() * factor);
        if (font.letterSpacingType() == QFont::AbsoluteSpacing)
            font.setLetterSpacing(QFont::AbsoluteSpacing, font.letterSpacing() * factor);
        piece.format.clearProperty(QTextFormat::FontPixelSize);
        piece.format.setFont(font);
        cursor.setPosition(piece.position);
        cursor.setPosition(piece.position + piece.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(piece.format);
    }
    cursor.endEditBlock();
}

void TextParagraph::refineFlowSize(QTextDocument &doc, double factor)
{
    scale(doc, factor);
    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    for (const QTextBlock &block : textBlocks(doc)) {
        QTextBlockFormat f = block.blockFormat();
        if (f.lineHeightType() != QTextBlockFormat::ProportionalHeight)
            continue;
        f.setLineHeight(f.lineHeight() / factor, QTextBlockFormat::ProportionalHeight);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(f);
    }
    cursor.endEditBlock();
}

QRectF TextParagraph::inkBounds(QTextDocument &doc, bool firstLineOnly)
{
    doc.documentLayout()->documentSize();
    QRectF ink;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        if (!layout)
            continue;
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const QList<QGlyphRun> runs = layout->glyphRuns(line.textStart(), line.textLength());
            for (const QGlyphRun &run : runs) {
                const QRawFont font = run.rawFont();
                const QList<quint32> indexes = run.glyphIndexes();
                const QList<QPointF> positions = run.positions();
                for (qsizetype k = 0; k < indexes.size() && k < positions.size(); ++k) {
                    QRectF glyph = font.boundingRect(indexes[k]);
                    if (!(glyph.width() > 0) || !(glyph.height() > 0))
                        continue;
                    glyph.translate(positions[k] + layout->position());
                    ink = ink.united(glyph);
                }
            }
            if (firstLineOnly)
                return ink;
        }
    }
    return ink;
}

void TextParagraph::prepare(TextBlock &block, double pageWidth, const FamilyMap &mapFamily)
{
    QSet<QString> installed;
    for (const TextBlock::ScanFace &face : block.scanFaces) {
        if (ScanFont::install(face))
            installed.insert(face.family);
    }
    if (block.isImage || block.isTable || block.lines.empty() || !block.html.isEmpty()
        || blockPlainTextChanged(block))
        return;

    block.paragraph = true;
    const Qt::Alignment align = alignment(block, pageWidth);
    std::vector<double> sizes = calibratedSizes(block, align, mapFamily);
    block.softBreaks = wantsSoftBreaks(block);
    // Recognised text opens as the scan showed it: when flowing the lines
    // into one paragraph would move a word to another line (a hyphenated
    // word, a table row under a paragraph), the page's lines are kept, and
    // each kept line fits the room its ink took, or its last word would
    // wrap onto a line of its own (the ink is narrower than the advances).
    auto built = std::make_unique<QTextDocument>();
    if (block.softBreaks) {
        buildParagraph(*built, block, align, sizes, installed, mapFamily);
        if (block.fitToBox && !keepsPageBreaks(*built, block)) {
            block.softBreaks = false;
            built = std::make_unique<QTextDocument>();
        }
    }
    if (!block.softBreaks) {
        if (block.fitToBox)
            fitLinesToBlock(block, sizes, mapFamily);
        buildParagraph(*built, block, align, sizes, installed, mapFamily);
    }
    QTextDocument &doc = *built;

    block.text = storedText(doc);
    block.html = doc.toHtml();

    scale(doc, kScale);
    doc.setTextWidth(kScale * block.rect.width());
    const QRectF ink = inkBounds(doc, true);
    const QRectF &l = block.lines.front().rect;
    const QRectF &b = block.rect;
    if (align == Qt::AlignHCenter)
        block.offsetX = (l.x() + l.width() / 2) - b.x() - (ink.x() / kScale + ink.width() / 32);
    else if (align == Qt::AlignRight)
        block.offsetX = (l.x() + l.width()) - b.x() - (ink.x() / kScale + ink.width() / kScale);
    else
        block.offsetX = l.x() - b.x() - ink.x() / kScale;
    block.offsetY = (b.y() + b.height()) - (l.y() + l.height()) - ink.y() / kScale;
}

QString TextParagraph::storedText(const QTextDocument &doc)
{
    const QString raw = doc.toRawText();
    QString text = doc.toPlainText();
    if (raw.size() != text.size())
        return text;
    for (qsizetype i = 0; i < raw.size(); ++i)
        if (raw[i] == QChar::LineSeparator)
            text[i] = QLatin1Char(' ');
    return text;
}

void TextParagraph::layoutForDrawing(const TextBlock &block, QTextDocument &doc)
{
    configure(doc);
    doc.setHtml(block.html);
    configure(doc);
    scale(doc, kScale);
    doc.setTextWidth(kScale * block.rect.width());
    doc.documentLayout()->documentSize();
}

std::vector<QRectF> TextParagraph::lineBoxes(const TextBlock &block)
{
    std::vector<QRectF> boxes;
    if (block.html.isEmpty())
        return boxes;
    QTextDocument doc;
    layoutForDrawing(block, doc);
    const double left = block.rect.x() + block.offsetX;
    const double top = block.rect.y() + block.rect.height() - block.offsetY;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const QTextLayout *layout = b.layout();
        if (!layout)
            continue;
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            double x0 = std::numeric_limits<double>::max();
            double x1 = std::numeric_limits<double>::lowest();
            for (const QGlyphRun &run : layout->glyphRuns(line.textStart(), line.textLength())) {
                const QRawFont font = run.rawFont();
                const QList<quint32> indexes = run.glyphIndexes();
                const QList<QPointF> positions = run.positions();
                const QList<QPointF> advances = font.advancesForGlyphIndexes(indexes);
                for (qsizetype k = 0; k < indexes.size() && k < positions.size(); ++k) {
                    const QRectF glyph = font.boundingRect(indexes[k]);
                    if (!(glyph.width() > 0) || !(glyph.height() > 0))
                        continue;
                    const double x = positions[k].x() + layout->position().x();
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x + (k < advances.size() ? advances[k].x() : 0));
                }
            }
            if (x0 > x1) {
                x0 = line.x() + layout->position().x();
                x1 = x0 + line.naturalTextWidth();
            }
            // The glyph box of the line: ascent above and descent below the
            // baseline; the leading that follows it is spacing.
            const double y = layout->position().y() + line.y();
            const double height = line.ascent() + line.descent();
            boxes.emplace_back(left + x0 / kScale, top - (y + height) / kScale, (x1 - x0) / kScale,
                height / kScale);
        }
    }
    return boxes;
}
