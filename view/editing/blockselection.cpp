// Picking blocks: a click selects a block with its whole group, a rubber
// band selects what lies wholly inside it, and hover finds the topmost block
// under the pointer, turned blocks included. All of it works on one
// rectangle per block in viewport pixels, which grows over a block's edited
// text so that a lengthened line stays clickable.

#include "text/blocktext.h"
#include "view/editing/blocklayer.h"
#include "view/editing/linefonts.h"
#include "view/editing/previews.h"
#include "view/pdfview.h"

#include <QFontMetricsF>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace {

// right() and bottom() of a QRect name the last pixel inside, hence the added 1: a QRect 30 wide
// at x 10 has right() 39 and stays 30 wide here.
QRectF inclusiveRect(const QRect &r)
{
    return QRectF(r.left(), r.top(), r.right() - r.left() + 1, r.bottom() - r.top() + 1);
}

} // namespace

// Takes in the block's whole group, or the block alone when its group id is 0 or absent. An index
// out of range returns before the clearing, so the old selection stays; an additive call inserts
// and does not toggle a selected block off.
void PdfView::selectOcrBlock(int index, bool additive)
{
    if (index < 0 || index >= int(ocrBlocks.size()))
        return;
    if (!additive)
        selectedOcrBlocks.clear();
    const int group = index < int(ocrGroupIds.size()) ? ocrGroupIds[size_t(index)] : 0;
    if (group > 0) {
        for (int i = 0; i < int(ocrGroupIds.size()); ++i)
            if (ocrGroupIds[size_t(i)] == group)
                selectedOcrBlocks.insert(i);
    } else {
        selectedOcrBlocks.insert(index);
    }
    viewport()->update();
}

// The old selection goes first, even when there is no block to pick. One member wholly inside the
// band brings in its group, including members outside the band; turned blocks are tested by their
// unturned rectangle.
void PdfView::selectOcrBlocksInRect(const QRect &band)
{
    selectedOcrBlocks.clear();
    if (ocrBlocksPage < 0 || ocrBlocks.empty())
        return;
    for (int i = 0; i < int(ocrBlocks.size()); ++i) {
        const QRect r = ocrBlockScreenRect(i);
        if (!r.isValid() || !band.contains(r))
            continue;
        selectedOcrBlocks.insert(i);
        const int group = i < int(ocrGroupIds.size()) ? ocrGroupIds[size_t(i)] : 0;
        if (group > 0)
            for (int j = 0; j < int(ocrGroupIds.size()); ++j)
                if (ocrGroupIds[size_t(j)] == group)
                    selectedOcrBlocks.insert(j);
    }
    // The editor works on a single block, so it closes when the band picked none or several.
    if (selectedOcrBlocks.size() != 1)
        deactivateOcrBlock();
    viewport()->update();
}

void PdfView::clearOcrBlockSelection()
{
    if (selectedOcrBlocks.isEmpty())
        return;
    selectedOcrBlocks.clear();
    viewport()->update();
}

// Extends the right and bottom edges over changed text by measuring each line in its render font.
// The result is invalid without a document, a page for the blocks or a block at the index, which
// is what the isValid() tests of the callers catch.
QRect PdfView::ocrBlockScreenRect(int index) const
{
    if (!document || index < 0 || index >= int(ocrBlocks.size()) || ocrBlocksPage < 0)
        return QRect();
    const TextBlock &block = ocrBlocks[size_t(index)];
    const QRectF base = pdfRectToScreenRect(ocrBlocksPage, block.rect);
    QRectF result = base;

    const bool plain = block.isImage || block.fitToBox || block.lines.empty()
        || (!blockTextEdited(block) && !blockMoved(block) && !block.richEdited
            && block.html.trimmed().isEmpty());
    if (!plain && base.width() > 0 && base.height() > 0 && block.html.trimmed().isEmpty()) {
        // The text as now drawn, line by line, may reach past the block.
        const QStringList lines = currentBlockLines(block);
        QRectF united;
        bool any = false;
        // PDF y grows upwards, so the top is y plus height. For a block at y 700, 40 high, that is
        // 740; a line at y 710, 12 high, has its top at 722 and lands 18 points lower, 36 pixels
        // at zoom 2.
        const double blockTop = block.rect.y() + block.rect.height();
        for (int i = 0; i < lines.size(); ++i) {
            const QString &text = lines[i];
            if (text.isEmpty())
                continue;
            const TextBlock::Line line = visualLineForIndex(block, i);
            const QFont font = lineRenderFont(line, block, zoom, text, true);
            const QRectF ink = LineFontMemo::tightBoundingRect(font, text);
            if (!(ink.width() > 0) || !(ink.height() > 0))
                continue;
            const QRectF placed(base.left() + (line.rect.x() - block.rect.x()) * zoom,
                base.top() + (blockTop - (line.rect.y() + line.rect.height())) * zoom, ink.width(),
                ink.height());
            united = any ? united.united(placed) : placed;
            any = true;
        }
        if (any) {
            const QRectF measured = united.adjusted(-2, -2, 2, 2).united(base);
            if (measured.width() > 0 && measured.height() > 0) {
                // Text spilling left of or above the block does not enlarge it.
                result = QRectF(QPointF(base.left(), base.top()),
                    QPointF(std::max(base.right(), measured.right()),
                        std::max(base.bottom(), measured.bottom())));
            }
        }
    }
    const int left = int(std::lround(result.left()));
    const int top = int(std::lround(result.top()));
    // Tiny blocks stay clickable: 12.4 pixels of width become 30, gained on the right since the
    // left edge is kept.
    const int width = std::max(int(std::lround(result.width())), 30);
    const int height = std::max(int(std::lround(result.height())), 16);
    return QRect(left, top, width, height);
}

// Runs from the last block to the first because later blocks are painted over earlier ones, so the
// first hit is the topmost. Gives -1 off the blocks' page or when nothing is hit.
int PdfView::hoveredOcrBlock(QPointF viewportPoint) const
{
    if (ocrBlocks.empty() || ocrBlocksPage < 0)
        return -1;
    const QPoint rounded(int(std::lround(viewportPoint.x())), int(std::lround(viewportPoint.y())));
    if (pageAtPoint(rounded) != ocrBlocksPage)
        return -1;
    for (int i = int(ocrBlocks.size()) - 1; i >= 0; --i) {
        const QRect r = ocrBlockScreenRect(i);
        if (!r.isValid())
            continue;
        const QRectF area = inclusiveRect(r).adjusted(-3, -3, 3, 3);
        QPointF tested = viewportPoint;
        const double rotation = ocrBlocks[size_t(i)].rotation;
        if (std::abs(rotation) >= TextBlockRules::kRotationEpsilon) {
            // The point turned back about the block's centre lands where the
            // unturned block would be.
            const QPointF c = inclusiveRect(r).center();
            // The angle is negated to undo the turn. At 90 degrees a point 10 pixels below the
            // centre has dx 0 and dy 10, and is tested 10 pixels to the right of it.
            const double a = -rotation * M_PI / 180.0;
            const double dx = viewportPoint.x() - c.x(), dy = viewportPoint.y() - c.y();
            tested = QPointF(c.x() + dx * std::cos(a) - dy * std::sin(a),
                c.y() + dx * std::sin(a) + dy * std::cos(a));
        }
        if (area.contains(tested))
            return i;
    }
    return -1;
}

// Members without a valid screen rectangle add nothing, and an id that no block carries gives an
// empty rectangle, which paintBlockLayers skips.
QRectF PdfView::ocrGroupScreenRect(int groupId) const
{
    QRectF united;
    for (int i = 0; i < int(ocrGroupIds.size()) && i < int(ocrBlocks.size()); ++i) {
        if (ocrGroupIds[size_t(i)] != groupId)
            continue;
        const QRectF r = inclusiveRect(ocrBlockScreenRect(i));
        united = united.isEmpty() ? r : united.united(r);
    }
    return united;
}
