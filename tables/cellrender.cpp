// Rewriting one cell: a patch of the cell's background with the new text
// drawn where the old text stood, and a text layer whose words lie exactly
// over the drawn ink.

#include "tables/tabledata.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Turns one table cell into a replacement record: an image covering the cell and a text block that
// matches it. The cell is checked and its patch filled, every paragraph is laid out while the
// bounds of its ink are gathered, and one shift is then worked out for the whole text. The painter
// and the text layer both use that shift, which keeps words and ink together. Layout runs in
// pixels with y down, while cells and layer boxes are in page points with y up.
constexpr double kPixelsPerPoint = 4.0; // 288 dpi: fine enough to print
// Caps width times height: a cell of 1000 x 1500 points needs 4000 x 6000 = 24,000,000 pixels and
// just passes, at 4 bytes a pixel.
constexpr double kMaxPixels = 24000000.0;
constexpr qsizetype kMaxTextLength = 100000;
constexpr double kPadding = 2.0; // pixels kept free on every side

bool hasArea(const QRectF &r)
{
    return r.width() > 0 && r.height() > 0;
}

QString nonUniformText()
{
    return QStringLiteral("Неоднородный фон ячейки: безопасная замена текста недоступна.");
}

QString badCellText()
{
    return QStringLiteral("Слишком большая или некорректная ячейка.");
}

QString doesNotFitText()
{
    return QStringLiteral("Текст не помещается в ячейку. Уменьшите шрифт или сократите текст.");
}

QFont cellFont(const TableCell &cell)
{
    QFont font(cell.fontFamily);
    // A pixel size keeps the font independent of the device's resolution: 10 points become 40
    // pixels. Qt refuses a pixel size of zero or less, hence the floor of 1.
    font.setPixelSize(std::max(1, int(std::lround(kPixelsPerPoint * cell.fontSize))));
    font.setWeight(cell.bold ? QFont::Bold : QFont::Normal);
    font.setItalic(cell.italic);
    return font;
}

// The drawing offset that puts the new ink where the old text stood.
QPointF inkOffset(
    const TableCell &cell, const QRectF &ink, double width, double height, double textHeight)
{
    const QRectF &c = cell.rect;
    const QRectF &t = cell.contentRect;
    // With no old text or no ink to line up, the layout's own place stands. Its lines already
    // start kPadding from the left but at y = 0, so only y is shifted.
    if (!hasArea(t) || !hasArea(ink))
        return QPointF(0, kPadding);
    const double k = kPixelsPerPoint;
    // The two masks split the flags: the default 33 is 0x21, giving 0x01 (left) and 0x20 (top).
    const int horizontal = cell.alignment & 0x1f;
    const int vertical = cell.alignment & 0x1e0;
    // Old text starting 10 points into the cell and 20 wide has its centre at 40 + 40 = 80 pixels.
    // Centred ink at x = 2, 60 wide, has its centre at 32, so ox is 48.
    const double l0 = (t.x() - c.x()) * k;
    double ox;
    if (horizontal & Qt::AlignHCenter)
        ox = l0 + t.width() * k / 2 - (ink.width() / 2 + ink.x());
    else if (horizontal & Qt::AlignRight)
        ox = l0 + t.width() * k - (ink.x() + ink.width());
    else
        ox = l0 - ink.x();
    // Distance from the cell's top down to the old text, flipped from page y: a cell with y 100
    // and height 30 and text with y 110 and height 12 give (130 - 122) * 4 = 32 pixels.
    const double t0 = (c.y() + c.height() - (t.y() + t.height())) * k;
    double oy;
    if (vertical & Qt::AlignVCenter)
        oy = t0 + t.height() * k / 2 - (ink.height() / 2 + ink.y());
    else if (vertical & Qt::AlignBottom)
        oy = t0 + t.height() * k - (ink.y() + ink.height());
    else
        oy = t0 - ink.y();
    // The left limit is applied last, so it wins if both sides cannot be kept. Vertically the full
    // line heights count, not the ink; renderCell has already ensured that they fit.
    ox = std::max(std::min(ox, width - kPadding - (ink.x() + ink.width())), kPadding - ink.x());
    oy = std::max(std::min(oy, height - kPadding - textHeight), 0.0);
    return QPointF(ox, oy);
}

// One text-layer line per drawn line that shows anything, its words boxed
// by their ink in page points.
void appendLayerLines(const TableCell &cell, const QTextLayout &layout, const QFont &font,
    const QPaintDevice *device, const QPointF &offset, TextBlock &block)
{
    static const QRegularExpression wordPattern(QStringLiteral("\\S+"));
    const QFontMetricsF metrics(font, device);
    const QRectF &c = cell.rect;
    const double k = kPixelsPerPoint;
    for (int n = 0; n < layout.lineCount(); ++n) {
        const QTextLine tl = layout.lineAt(n);
        const QString drawn = layout.text().mid(tl.textStart(), tl.textLength());
        if (drawn.trimmed().isEmpty())
            continue;
        TextBlock::Line line;
        line.text = drawn;
        line.fontFamily = cell.fontFamily;
        line.fontSize = cell.fontSize;
        line.bold = cell.bold;
        line.italic = cell.italic;
        line.color = cell.color;
        auto it = wordPattern.globalMatch(drawn);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // Match offsets count from the start of the line, cursor positions from the start of
            // the paragraph. In right-to-left text a word's start has the larger x, so the smaller
            // of the two is used below.
            const double x1 = tl.cursorToX(tl.textStart() + int(m.capturedStart()));
            const double x2 = tl.cursorToX(tl.textStart() + int(m.capturedEnd()));
            const QRectF b = metrics.tightBoundingRect(m.captured());
            // The box's y is its bottom edge on the page. With a baseline 46 pixels down the patch
            // and ink ending on it, a cell with y 100 and height 30 gives 130 - 46 / 4 = 118.5.
            const QRectF rect(c.x() + (std::min(x1, x2) + offset.x() + b.x()) / k,
                c.y() + c.height() - (tl.y() + tl.ascent() + offset.y() + b.y() + b.height()) / k,
                b.width() / k, b.height() / k);
            line.words.push_back({ m.captured(), rect, 100 });
            line.rect = line.words.size() == 1 ? rect : line.rect.united(rect);
        }
        block.lines.push_back(std::move(line));
    }
}

} // namespace

bool TableData::renderCell(const TableCell &cell, PdfDocument::CellReplacement &out, QString &error)
{
    out = PdfDocument::CellReplacement();
    if (!cell.uniformBackground) {
        error = nonUniformText();
        return false;
    }
    const double wd = std::ceil(kPixelsPerPoint * cell.rect.width());
    const double hd = std::ceil(kPixelsPerPoint * cell.rect.height());
    // The negated comparisons also reject NaN, and they must come before the conversion to int. A
    // cell covered by a merge has an empty rectangle and stops here too.
    if (!(wd >= 1) || !(hd >= 1) || !(wd * hd <= kMaxPixels) || cell.text.size() > kMaxTextLength
        || !std::isfinite(cell.fontSize) || cell.fontSize < 1) {
        error = badCellText();
        return false;
    }
    const int W = int(wd);
    const int H = int(hd);

    QImage patch(W, H, QImage::Format_ARGB32);
    patch.fill(cell.background);
    out.rect = cell.rect;
    // Enough for an empty text: the old content is covered by plain background and no text block
    // is added.
    out.background = patch;
    if (cell.text.isEmpty())
        return true;

    const QFont font = cellFont(cell);
    const QFontMetricsF metrics(font, &patch);
    QTextOption option(Qt::Alignment(cell.alignment & 0x1f));
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

    // Lay out every paragraph first: where the text goes depends on all its ink.
    std::vector<std::unique_ptr<QTextLayout>> layouts;
    double h = 0;
    QRectF ink;
    // All paragraphs share the running height h, so one offset can place them all. An empty
    // paragraph becomes a space to keep its line height; it adds no ink and no layer line.
    for (const QString &part : cell.text.split(QLatin1Char('\n'))) {
        auto layout = std::make_unique<QTextLayout>(
            part.isEmpty() ? QStringLiteral(" ") : part, font, &patch);
        layout->setTextOption(option);
        layout->beginLayout();
        bool fits = true;
        for (QTextLine tl = layout->createLine(); tl.isValid(); tl = layout->createLine()) {
            tl.setLineWidth(std::max(1.0, W - 2 * kPadding));
            tl.setPosition(QPointF(kPadding, h));
            h += tl.height();
            // h already includes this line, so the text is refused as soon as one line crosses the
            // limit; up to half a pixel of extra width is tolerated.
            if (h > H - 2 * kPadding || tl.naturalTextWidth() > W - 2 * kPadding + 0.5) {
                fits = false;
                break;
            }
            const QString drawn = layout->text().mid(tl.textStart(), tl.textLength());
            const QString trimmed = drawn.trimmed();
            const QRectF box = metrics.tightBoundingRect(trimmed);
            if (box.width() > 0 && box.height() > 0) {
                // The box was measured from the first visible character, so it must be placed at
                // that character's cursor position, past any leading blanks.
                const int firstInk = tl.textStart() + int(drawn.indexOf(trimmed.at(0)));
                const QRectF lineInk(tl.cursorToX(firstInk) + box.x(),
                    tl.y() + tl.ascent() + box.y(), box.width(), box.height());
                ink = ink.isNull() ? lineInk : ink.united(lineInk);
            }
        }
        layout->endLayout();
        if (!fits) {
            out = PdfDocument::CellReplacement();
            error = doesNotFitText();
            return false;
        }
        layouts.push_back(std::move(layout));
    }

    const QPointF offset = inkOffset(cell, ink, W, H, h);
    TextBlock block;
    block.text = cell.text;
    block.rect = cell.rect;
    block.originalRect = cell.rect;
    {
        // The scope ends the painter before the finished patch is handed to out.
        QPainter painter(&patch);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(cell.color);
        painter.setFont(font);
        for (const auto &layout : layouts) {
            appendLayerLines(cell, *layout, font, &patch, offset, block);
            layout->draw(&painter, offset);
        }
    }
    out.background = patch;
    // Text made of blanks alone gives no lines, and then no block is added.
    if (!block.lines.empty())
        out.blocks.push_back(std::move(block));
    return true;
}
