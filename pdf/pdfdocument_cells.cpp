// Table cells written back into a page: the old text and forms inside each
// cell go, the cell's new picture is painted over it and its words are laid
// over the picture as invisible text. The work is done on a full copy of the
// document, which replaces the live one only when every cell was written.

#include "pdf/pdfdocument.h"
#include "pdf/pdfdocument_commit.h"
#include "pdf/pdfdocument_objects.h"
#include "pdf/pdfium_internal.h"
#include "text/coretranslation.h"

#include <QBuffer>
#include <QMutexLocker>
#include <cmath>

using namespace pdfinternal;

namespace {

// A call with more cells than this is refused before any work. The overlap test in validCells
// compares each pair of cells, so at the limit it makes 400 * 399 / 2 = 79800 comparisons.
constexpr int kMaxCells = 400;

QString invalidCellsText()
{
    return coreTranslate(QStringLiteral("Некорректные данные ячеек."));
}

// True when every word of every line of the cell's blocks lies inside it.
bool wordsInside(const PdfDocument::CellReplacement &cell)
{
    for (const TextBlock &block : cell.blocks)
        for (const TextBlock::Line &line : block.lines)
            for (const TextBlock::Line::Word &word : line.words)
                if (!cell.rect.contains(word.rect))
                    return false;
    return true;
}

// Accepts the cells only as a whole: one bad cell rejects the call. Each needs a positive size, a
// place wholly on the page, a picture, and words that stay inside it.
bool validCells(const std::vector<PdfDocument::CellReplacement> &cells, QSizeF pageSize)
{
    const QRectF pageRect(0, 0, pageSize.width(), pageSize.height());
    for (size_t i = 0; i < cells.size(); ++i) {
        const auto &cell = cells[i];
        const QRectF &r = cell.rect;
        // Written as a negated "greater than zero", so a NaN width or height is refused too.
        if (!(r.width() > 0 && r.height() > 0) || !pageRect.contains(r) || cell.background.isNull())
            return false;
        // Comparing with the earlier cells covers each pair once. Neighbours may share an edge:
        // cells spanning x 0 to 100 and 100 to 200 do not intersect.
        for (size_t j = 0; j < i; ++j)
            if (cells[j].rect.intersects(r))
                return false;
        if (!wordsInside(cell))
            return false;
    }
    return true;
}

// A box without area (a lone space) meets the cells it stands in.
bool meets(const QRectF &cell, const QRectF &box)
{
    if (box.width() <= 0 || box.height() <= 0)
        return cell.contains(box.topLeft()) && cell.contains(box.bottomRight());
    return cell.intersects(box);
}

// Cell rectangles are checked against a page starting at (0, 0), so a page box must start there as
// well. Rounding of up to 0.01 point either way passes: -0.005 is accepted, 0.5 is not.
bool startsAtOrigin(float left, float bottom)
{
    return std::abs(left) <= 0.01f && std::abs(bottom) <= 0.01f;
}

// An OCR layer's invisible column bar: a narrow, tall "|" whose centre lies
// outside the cell it touches. It belongs to whichever cell holds it wholly.
bool thinInvisibleBar(
    FPDF_PAGEOBJECT obj, FPDF_TEXTPAGE textPage, const QRectF &box, const QRectF &cell)
{
    // The cheap tests come first and the text is read only for a likely bar. A box 2 wide and 12
    // high passes the shape test; one 5 wide and 9 high does not.
    if (api().FPDFPageObj_GetType(obj) != PAGEOBJ_TEXT || cell.contains(box.center())
        || api().FPDFTextObj_GetTextRenderMode(obj) != TEXTRENDER_INVISIBLE || !(box.width() < 6)
        || !(box.height() > 2 * box.width()))
        return false;
    if (!textPage)
        return false;
    // The length is in bytes and includes the terminating zero, so a lone "|" needs 4. More than
    // 16 would not fit the eight UTF-16 units of the buffer and is no bar anyway.
    const unsigned long need = api().FPDFTextObj_GetText(obj, textPage, nullptr, 0);
    if (need == 0 || need > 16)
        return false;
    ushort buffer[8] = {};
    if (api().FPDFTextObj_GetText(obj, textPage, reinterpret_cast<FPDF_WCHAR *>(buffer), need)
        != need)
        return false;
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer));
    return text.trimmed() == QStringLiteral("|");
}

} // namespace

bool PdfDocument::replaceTableCells(int page, const std::vector<CellReplacement> &cells)
{
    QMutexLocker lock(&m_mutex);
    // Set in advance, so the plain returns below report this text unless a more specific message
    // replaces it.
    setLastError(invalidCellsText());
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc || page < 0 || page >= pageCount() || cells.empty()
        || cells.size() > size_t(kMaxCells))
        return false;
    // The engine mutex is already held here. pageSize() may take it for a page not read yet, so
    // the unlocked variant is used.
    if (!validCells(cells, pageSizeUnlocked(page)))
        return false;

    // Declared before the document and the page loaded from it: on an early return the page closes
    // first, then the copy, and the bytes go last.
    QByteArray copyBytes;
    {
        QBuffer buffer(&copyBytes);
        if (!buffer.open(QIODevice::WriteOnly)
            || !saveDocumentTo(doc, &buffer, SAVE_NO_INCREMENTAL))
            return false;
    }
    DocumentHolder copy(loadCopyOf(doc, copyBytes));
    if (!copy)
        return false;
    PageHolder pdfPage(api().FPDF_LoadPage(copy.get(), page));
    if (!pdfPage)
        return false;
    // Done before object bounds are read, so the cells are compared with the text in its restored
    // place.
    restoreLostKerningUnlocked(pdfPage.get(), page);

    float l = 0, b = 0, r = 0, t = 0;
    // A missing crop or media box makes the getter fail and counts as no offset.
    if (api().FPDFPage_GetRotation(pdfPage.get()) != 0
        || (api().FPDFPage_GetCropBox(pdfPage.get(), &l, &b, &r, &t) && !startsAtOrigin(l, b))
        || (api().FPDFPage_GetMediaBox(pdfPage.get(), &l, &b, &r, &t) && !startsAtOrigin(l, b))) {
        setLastError(coreTranslate(
            QStringLiteral("Правка ячеек на повёрнутых или смещённых страницах пока недоступна.")));
        return false;
    }

    const int annots = api().FPDFPage_GetAnnotCount(pdfPage.get());
    for (int i = 0; i < annots; ++i) {
        AnnotHolder annot(api().FPDFPage_GetAnnot(pdfPage.get(), i));
        FS_RECTF rect {};
        // An annotation that cannot be read counts as lying over a cell, so the edit is refused
        // rather than guessed at.
        bool over = !annot || !api().FPDFAnnot_GetRect(annot.get(), &rect);
        if (!over) {
            const QRectF area(
                rect.left, rect.bottom, rect.right - rect.left, rect.top - rect.bottom);
            for (const CellReplacement &cell : cells)
                over = over || area.normalized().intersects(cell.rect);
        }
        if (over) {
            setLastError(coreTranslate(
                QStringLiteral("В ячейке есть аннотация или ссылка. Изменения не применены.")));
            return false;
        }
    }

    // Objects are only listed here and removed once the page's text, through
    // which their text is read, is closed again.
    TextPageHolder textPage(api().FPDFText_LoadPage(pdfPage.get()));
    std::vector<FPDF_PAGEOBJECT> doomed;
    for (int i = api().FPDFPage_CountObjects(pdfPage.get()) - 1; i >= 0; --i) {
        FPDF_PAGEOBJECT obj = api().FPDFPage_GetObject(pdfPage.get(), i);
        if (!obj)
            return false;
        const int type = api().FPDFPageObj_GetType(obj);
        // Images and paths are not removed; the cell's new picture covers them.
        if (type != PAGEOBJ_TEXT && type != PAGEOBJ_FORM)
            continue;
        if (!api().FPDFPageObj_GetBounds(obj, &l, &b, &r, &t))
            return false;
        const QRectF box(l, b, r - l, t - b);
        for (const CellReplacement &cell : cells) {
            if (!meets(cell.rect, box))
                continue;
            // Skips this cell only: a later cell that holds the bar wholly still takes it, and if
            // none does it stays on the page.
            if (thinInvisibleBar(obj, textPage.get(), box, cell.rect))
                continue;
            // With a cell spanning x 0 to 100, text from 80 to 120 meets it without fitting
            // inside, and the whole call fails.
            if (!cell.rect.contains(box)) {
                setLastError(coreTranslate(
                    QStringLiteral("Ячейку пересекает общий текстовый или графический "
                                   "объект. Безопасно отделить его нельзя; документ не "
                                   "изменён.")));
                return false;
            }
            doomed.push_back(obj);
            // An object is listed once at most, so it cannot be destroyed twice below.
            break;
        }
    }

    textPage.reset();
    for (FPDF_PAGEOBJECT obj : doomed) {
        if (!api().FPDFPage_RemoveObject(pdfPage.get(), obj))
            return false;
        // Removal from the page passes ownership to the caller, so the object has to be freed
        // here.
        api().FPDFPageObj_Destroy(obj);
    }

    setLastError(coreTranslate(
        QStringLiteral("Не удалось записать содержимое ячеек. Документ не изменён.")));
    for (const CellReplacement &cell : cells) {
        // The picture goes in before the cell's words, which must lie over it.
        if (!insertImageObject(copy.get(), pdfPage.get(), cell.rect, cell.background, false))
            return false;
        for (const TextBlock &block : cell.blocks) {
            for (const TextBlock::Line &line : block.lines) {
                for (const TextBlock::Line::Word &word : line.words) {
                    if (word.text.isEmpty())
                        continue; // nothing to lay over the picture
                    if (!insertTextObject(copy.get(), pdfPage.get(), word.text, word.rect,
                            line.fontFamily, line.fontSize, QColor(Qt::black), line.bold,
                            line.italic, true, true, nullptr, nullptr, false, QString()))
                        return false;
                }
            }
        }
    }
    if (!regeneratePageContent(doc, pdfPage.get()))
        return false;
    // The page must be closed before its document is handed over.
    pdfPage.reset();
    setLastError(QString());
    // The bytes were saved before the cells were written, so the adopted document differs from
    // them by this edit. Releasing the holder keeps it from closing the document now in use.
    adoptRebuiltUnlocked(reinterpret_cast<DocHandle>(copy.release()), std::move(copyBytes), page);
    return true;
}
