// New content for the block layer: typed or pasted text as a text block,
// chosen or pasted pictures as picture blocks, and an edited picture written
// back into the selected picture block. Callers give rectangles with the
// origin at the page's top-left corner; blocks keep theirs from the
// bottom-left.

#include "view/editing/addingblocks.h"

#include "view/pdfview.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

// Blocks narrower or lower than this are slips of the pointer.
constexpr double kMinBlockSide = 2.0;

// The flip measures the block's lower edge from the page bottom and leaves x and both sides as
// they are. On a page 800 points high, a rectangle at y 100 with height 50 ends at 150 from the
// top, so its block gets y 650.
QRectF toBottomLeft(const QRectF &topLeftRect, double pageHeight)
{
    // A rectangle dragged upwards or leftwards has negative sides. It is normalized before the
    // flip, because the subtraction needs y to be the upper edge and the height to be positive.
    const QRectF r = topLeftRect.normalized();
    return QRectF(r.x(), pageHeight - (r.y() + r.height()), r.width(), r.height()).normalized();
}

// NaN compares false with every number, so a plain "side < kMinBlockSide" test would let it pass.
// Callers therefore ask this before they compare sizes.
bool finiteRect(const QRectF &r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width())
        && std::isfinite(r.height());
}

// Expects a rectangle already measured from the bottom-left. The block has no place on the page
// yet, which its empty original rectangle says: blockMoved answers false for it, and
// deletedPageBlocks leaves it out once it is deleted.
TextBlock pictureBlock(int page, const QRectF &rect, const QImage &image)
{
    TextBlock block;
    block.text = QStringLiteral("[image]");
    block.isImage = true;
    block.page = page;
    block.rect = rect;
    block.originalRect = QRectF(0, 0, 0, 0);
    block.image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return block;
}

} // namespace

// The common height is the free width divided by the sum of the proportions, capped by the area's
// height. Two square pictures in an area 200 by 100 get a gap of 4, so the height is 196 / 2 = 98
// and they start at 0 and 102. In an area 200 by 50 the cap gives height 50, the row is 104 wide
// and starts at 48.
QList<QRectF> layoutImageRectsInside(const QRectF &area, const QList<QImage> &images)
{
    const int n = int(images.size());
    if (n == 0)
        return {};
    if (n == 1)
        return { area };
    // Two percent of the width, held between 2 and 8 points; the upper bound is reached at a width
    // of 400.
    const double gap = std::clamp(0.02 * area.width(), 2.0, 8.0);
    QList<double> aspects;
    double sum = 0;
    for (const QImage &image : images) {
        // A missing side counts as one pixel, so the proportion stays positive and nothing is
        // divided by zero.
        const double w = image.width() > 0 ? image.width() : 1;
        const double h = image.height() > 0 ? image.height() : 1;
        aspects.append(w / h);
        sum += aspects.back();
    }
    // In a narrow area the gaps alone can exceed the width: ten pictures in 10 points need 18 for
    // gaps. The floor of 2 keeps the row height positive, at the price of a row wider than the
    // area.
    const double free = std::max(area.width() - (n - 1) * gap, 2.0);
    const double height = std::min(free / (sum > 0.1 ? sum : 0.1), area.height());
    const double top = area.top() + (area.height() - height) / 2;
    double left = area.left() + (area.width() - (sum * height + (n - 1) * gap)) / 2;
    QList<QRectF> out;
    for (double aspect : std::as_const(aspects)) {
        out.append(QRectF(left, top, aspect * height, height));
        left += aspect * height + gap;
    }
    return out;
}

// On the layer's own page this does nothing, so new blocks join those already there. For another
// page the layer starts empty, and the caller has to push its undo snapshot first, or the old
// page's blocks could not be brought back. Unlike clearOcrBlocks, it leaves the history alone.
void PdfView::switchBlockLayerToPage(int page)
{
    if (page == ocrBlocksPage)
        return;
    // The snapshot just pushed still describes the old page's layer, so undo
    // brings it back; the history itself stays.
    deactivateOcrBlock();
    ocrBlocks.clear();
    ocrGroupIds.clear();
    selectedOcrBlocks.clear();
    deletedOcrBlocks.clear();
    ocrBlocksPage = page;
    // With the flag down, the next markOcrBlocksDirty emits ocrBlocksEdited again for the new
    // page.
    ocrBlocksDirty = false;
    ++ocrBlockGeneration;
}

void PdfView::appendEditableTextBlock(int page, const QRectF &topLeftRect, const QString &text,
    const QString &fontFamily, float fontSize, const QColor &color)
{
    if (!document || page < 0 || page >= document->pageCount() || text.trimmed().isEmpty())
        return;
    pushUndoSnapshot(QStringLiteral("Добавление текста"), true); // i18n-ignore: undo label
    switchBlockLayerToPage(page);

    const QRectF rect = toBottomLeft(topLeftRect, document->pageSize(page).height());
    if (!finiteRect(rect) || rect.width() < kMinBlockSide || rect.height() < kMinBlockSide)
        return;

    TextBlock block;
    block.text = text;
    block.rect = rect;
    block.originalRect = QRectF(0, 0, 0, 0);
    block.page = page;
    // A zero or negative size becomes 1 point.
    block.fontSize = std::max(fontSize, 1.0f);
    block.fontFamily = fontFamily.trimmed();
    if (block.fontFamily.isEmpty())
        block.fontFamily = QStringLiteral("Times New Roman");
    block.color = color.isValid() ? color : QColor(Qt::black);
    block.richEdited = true;
    // The whole text goes into a single line that fills the block, even if it contains line
    // breaks. Size, family and colour are taken from the block, so the line gets the values after
    // their fallbacks.
    TextBlock::Line line;
    line.text = text;
    line.rect = rect;
    line.fontSize = block.fontSize;
    line.fontFamily = block.fontFamily;
    line.color = block.color;
    line.bold = false;
    line.italic = false;
    line.fitToBox = false;
    line.matchFonts = false;
    block.lines.push_back(line);

    ocrBlocks.push_back(block);
    // Group ids run parallel to the blocks by index, so each added block needs its own entry; 0
    // stands for no group.
    ocrGroupIds.push_back(0);
    const int index = int(ocrBlocks.size()) - 1;
    selectedOcrBlocks.clear();
    selectOcrBlock(index, false);
    markOcrBlocksDirty();
    if (editMode)
        activateOcrBlock(index);
    viewport()->update();
}

// Either the whole batch is accepted or nothing happens: every check comes before the undo
// snapshot, so a false result leaves layer and history untouched. Rectangles with negative sides
// are refused here, not normalized.
bool PdfView::appendPositionedImageBlocks(
    int page, const QList<QRectF> &topLeftRects, const QList<QImage> &images, bool group)
{
    if (!document || page < 0 || page >= document->pageCount() || images.isEmpty()
        || topLeftRects.size() != images.size())
        return false;
    for (const QImage &image : images)
        if (image.isNull())
            return false;
    for (const QRectF &r : topLeftRects)
        if (!finiteRect(r) || r.width() < kMinBlockSide || r.height() < kMinBlockSide)
            return false;

    pushUndoSnapshot(images.size() > 1
            ? QStringLiteral("Добавление группы изображений") // i18n-ignore: undo label
            : QStringLiteral("Добавление изображения"), // i18n-ignore: undo label
        true);
    switchBlockLayerToPage(page);

    // A group number is used up when several pictures are to stay together; a single picture gets
    // 0 even if the caller asks for a group.
    const int groupId = group && images.size() > 1 ? nextOcrGroupId++ : 0;
    const int first = int(ocrBlocks.size());
    const double pageHeight = document->pageSize(page).height();
    for (int i = 0; i < images.size(); ++i) {
        const QRectF rect = toBottomLeft(topLeftRects[i], pageHeight);
        if (rect.width() < kMinBlockSide || rect.height() < kMinBlockSide)
            continue;
        ocrBlocks.push_back(pictureBlock(page, rect, images[i]));
        ocrGroupIds.push_back(groupId);
    }
    const int added = int(ocrBlocks.size()) - first;
    // The new blocks sit at the end of the list, from first onwards, and replace the previous
    // selection.
    selectedOcrBlocks.clear();
    for (int i = first; i < int(ocrBlocks.size()); ++i)
        selectedOcrBlocks.insert(i);
    markOcrBlocksDirty();
    // A lone picture is activated at once in edit mode. In the other cases the block that was
    // active is closed, since the selection has moved away from it.
    if (images.size() == 1 && added == 1 && editMode)
        activateOcrBlock(first);
    else
        deactivateOcrBlock();
    viewport()->update();
    return true;
}

void PdfView::appendEditableImageBlocks(
    int page, const QRectF &topLeftRect, const QList<QImage> &images)
{
    if (!document || page < 0 || page >= document->pageCount())
        return;
    QList<QImage> kept;
    // Null pictures are dropped before the layout, because one of them would make
    // appendPositionedImageBlocks refuse the batch and would also take up room in the row. Three
    // pictures with one null are laid out as two.
    for (const QImage &image : images)
        if (!image.isNull())
            kept.append(image);
    if (kept.isEmpty())
        return;
    const QRectF area = topLeftRect.normalized();
    if (!finiteRect(area) || area.width() < kMinBlockSide || area.height() < kMinBlockSide)
        return;
    appendPositionedImageBlocks(page, layoutImageRectsInside(area, kept), kept, true);
}

void PdfView::appendEditableImageBlock(int page, const QRectF &topLeftRect, const QImage &image)
{
    appendEditableImageBlocks(page, topLeftRect, { image });
}

// Needs exactly one selected block, and it must be a picture. The block keeps its rectangle
// whatever the proportions of the new picture, and a refusal leaves no undo step behind.
bool PdfView::updateSelectedImageBlock(const QImage &image)
{
    if (image.isNull() || selectedOcrBlocks.size() != 1)
        return false;
    const int index = *selectedOcrBlocks.constBegin();
    if (index < 0 || index >= int(ocrBlocks.size()) || !ocrBlocks[size_t(index)].isImage)
        return false;

    pushUndoSnapshot(QStringLiteral("Редактирование изображения"), true);
    TextBlock &block = ocrBlocks[size_t(index)];
    block.image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The page still shows the old picture: only an edited block is painted
    // over it and written into the page when the layer is committed.
    block.edited = true;
    markOcrBlocksDirty();
    viewport()->update();
    return true;
}
