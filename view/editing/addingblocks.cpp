// New content for the block layer: an edited picture written back into the
// selected picture block.

#include "view/pdfview.h"

#include <QWidget>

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
