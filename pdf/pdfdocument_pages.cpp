// Page operations (delete, rotate, move, insert, append, import, replace with
// a picture) and the simple marks drawn into page content.

#include "pdf/pdfdocument.h"
#include "pdf/pdfdocument_commit.h"

#include "pdf/pdfdocument_objects.h"
#include "text/coretranslation.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <algorithm>
#include <cmath>
#include <sys/stat.h>

using namespace pdfinternal;

namespace {

// Checked in importPdfPages, both against the size the file reports and against the bytes actually
// read. The messages there spell out 512 МБ and 2000 as plain text, so a change to either limit
// needs a change to those strings too.
constexpr qint64 kMaxImportBytes = 0x20000000; // 512 MiB
constexpr int kMaxImportPages = 2000;

// Callers pass the kind as a plain int. The drawing code tests only for Underline and StrikeOut,
// so any other number is drawn as a highlight.
enum MarkupKind { Highlight = 0, Underline = 1, StrikeOut = 2 };

// Only regular files are read: a pipe or device could block or never end.
bool isRegularFile(const QString &path, QString *error)
{
    struct stat st {
    };
    // A failed stat is not reported here: a missing file passes as true, and the open that follows
    // in the caller gives the proper error text. The test runs before that open because opening a
    // pipe can already block.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *error = coreTranslate(QStringLiteral("Это не обычный файл: %1")).arg(path);
        return false;
    }
    return true;
}

// A full copy of `doc` made in memory and loaded as its own engine document;
// `bytes` receives the data the copy reads and must outlive it.
FPDF_DOCUMENT memoryCopy(FPDF_DOCUMENT doc, QByteArray *bytes, bool *written)
{
    // Two failures both return null, and `written` tells them apart: false means the document
    // could not be saved, true with a null result means the saved bytes would not load again.
    bytes->clear();
    *written = false;
    {
        // The inner scope ends the buffer's life before loadCopyOf reads the array it was writing
        // to.
        QBuffer buffer(bytes);
        if (!buffer.open(QIODevice::WriteOnly)
            || !saveDocumentTo(doc, &buffer, SAVE_NO_INCREMENTAL))
            return nullptr;
    }
    *written = true;
    return loadCopyOf(doc, *bytes);
}

bool validSize(QSizeF size)
{
    // The finite test is needed besides the comparison with zero, because an infinite width would
    // pass `> 0`.
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() > 0
        && size.height() > 0;
}

} // namespace

// Swaps in a finished document for the open one and takes over both the handle and the bytes it
// reads from. The caller must hold m_mutex. touchedPage is the one page whose content changed, or
// -1 when pages were added and the numbering may have shifted.
void PdfDocument::adoptRebuiltUnlocked(DocHandle doc, QByteArray bytes, int touchedPage)
{
    // With the page list unchanged the new document holds what the old one
    // did; the face map need not look through its pages again.
    if (touchedPage >= 0)
        carryFaceKnowledge(reinterpret_cast<FPDF_DOCUMENT>(m_doc.load()), doc);
    // The order matters. carryFaceKnowledge needs the old handle while it is still valid, and
    // after an earlier rebuild the old document reads from m_bytes, so it has to go before that
    // array is overwritten. Moving the array keeps its data at the same address, which the new
    // document depends on.
    dropDoc();
    m_bytes = std::move(bytes);
    m_doc = doc;
    finishChangeUnlocked(touchedPage);
}

bool PdfDocument::deletePage(int page)
{
    QMutexLocker lock(&m_mutex);
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    // FPDFPage_Delete returns nothing, so this range check is the only way a bad page number
    // becomes a false result.
    if (!doc || page < 0 || page >= api().FPDF_GetPageCount(doc))
        return false;
    api().FPDFPage_Delete(doc, page);
    // -1 stands for a change of the page list rather than of one page: each page behind the
    // deleted one now has a number lower by one.
    finishChangeUnlocked(-1);
    return true;
}

// Turns the page relative to its present rotation; negative angles turn the other way. C++ keeps
// the sign in a remainder, so 360 is added before the second one: -90 gives 270, which is 3
// quarter turns. On a page already at 2 quarters that makes (2 + 3) % 4 = 1, a rotation of 90°.
bool PdfDocument::rotatePage(int page, int degrees)
{
    QMutexLocker lock(&m_mutex);
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc)
        return false;
    // A page turns only by quarter turns; any other angle would be rounded
    // into a rotation nobody asked for.
    if (degrees % 90 != 0) {
        setLastError(
            coreTranslate(QStringLiteral("Страницу можно повернуть только на угол, кратный 90°.")));
        return false;
    }
    PageHolder pdfPage(api().FPDF_LoadPage(doc, page));
    if (!pdfPage)
        return false;
    // A whole turn keeps the rotation but is still an edit of the page.
    const int quarter = (((degrees % 360) + 360) % 360) / 90;
    // The engine answers -1 when it cannot read the rotation; that counts as an unrotated page.
    const int current = std::max(0, api().FPDFPage_GetRotation(pdfPage.get()));
    api().FPDFPage_SetRotation(pdfPage.get(), (current + quarter) % 4);
    api().FPDFPage_GenerateContent(pdfPage.get());
    // Closed by hand, since the holder would otherwise keep the page loaded until after
    // finishChangeUnlocked.
    pdfPage.reset();
    finishChangeUnlocked(page);
    return true;
}

// `to` is the index the page has after the move, not a gap between pages, so count itself is out
// of range. With pages A B C D, moving 0 to 2 gives B C A D.
bool PdfDocument::movePage(int from, int to)
{
    QMutexLocker lock(&m_mutex);
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc)
        return false;
    const int count = api().FPDF_GetPageCount(doc);
    if (from < 0 || from >= count || to < 0 || to >= count)
        return false;
    const int pages[] = { from };
    if (!api().FPDF_MovePages(doc, pages, 1, to))
        return false;
    finishChangeUnlocked(-1);
    return true;
}

// The new page takes the number `index`, and the pages from there on shift up by one. An index
// equal to the page count is allowed and appends, unlike the ranges in deletePage and movePage.
bool PdfDocument::insertBlankPage(int index, QSizeF size)
{
    QMutexLocker lock(&m_mutex);
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc || !validSize(size) || index < 0 || index > api().FPDF_GetPageCount(doc))
        return false;
    PageHolder pdfPage(api().FPDFPage_New(doc, index, size.width(), size.height()));
    if (!pdfPage)
        return false;
    api().FPDFPage_GenerateContent(pdfPage.get());
    pdfPage.reset();
    finishChangeUnlocked(-1);
    return true;
}

// Built from the public operations: a blank page of the given size goes to the end, then the
// picture is stretched over all of it. No lock is taken here, because insertBlankPage and
// addImageToPage each lock m_mutex themselves.
bool PdfDocument::appendRenderedPage(const QImage &image, QSizeF size)
{
    // With nothing open an empty document is started first, so the first appended page can begin a
    // new file.
    if (!isOpen() && !createEmpty())
        return false;
    // Page numbers start at 0, so the count before the insertion is also the number of the page
    // about to be added.
    const int n = pageCount();
    if (!insertBlankPage(n, size))
        return false;
    return addImageToPage(n, QPointF(0, 0), size, image);
}

// Copies one page of another PDF, counted from 0, behind the last page of the open document. The
// file is opened without a password, so one that needs a password to open fails at loading.
bool PdfDocument::appendPage(const QString &path, int sourcePage)
{
    QMutexLocker lock(&m_mutex);
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc)
        return false;
    QString error;
    if (!isRegularFile(path, &error)) {
        setLastError(error);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setLastError(file.errorString());
        return false;
    }
    // The engine reads from this array for as long as `source` is open. It is declared before the
    // holder, so on the early returns it is destroyed after it.
    const QByteArray bytes = file.readAll();
    file.close();
    DocumentHolder source(
        api().FPDF_LoadMemDocument64(bytes.constData(), size_t(bytes.size()), nullptr));
    if (!source) {
        setLastError(pdfiumErrorString());
        return false;
    }
    // The present page count serves as the insertion index, which puts the page last.
    const int count = api().FPDF_GetPageCount(doc);
    const int pages[] = { sourcePage };
    if (sourcePage < 0 || sourcePage >= api().FPDF_GetPageCount(source.get())
        || !api().FPDF_ImportPagesByIndex(doc, source.get(), pages, 1, count))
        return false;
    source.reset();
    notePagesChanged(doc, true);
    finishChangeUnlocked(-1);
    return true;
}

// Inserts all pages of a file before page `index`, or at the end for -1. With inPlace they go
// straight into the open document and are taken out again on failure; otherwise a rebuilt copy
// replaces the document once it is complete. The in-place way avoids saving and reloading the
// whole document. With nothing open the pages form a new document, whatever inPlace says.
bool PdfDocument::importPdfPages(
    const QString &path, int index, const std::shared_ptr<std::atomic<bool>> &cancel, bool inPlace)
{
    QMutexLocker lock(&m_mutex);
    setLastError(QString());
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    const int oldCount = doc ? std::max(0, api().FPDF_GetPageCount(doc)) : 0;
    if (index == -1)
        index = oldCount;
    if (index < 0 || index > oldCount) {
        setLastError(coreTranslate(QStringLiteral("Недопустимая позиция вставки страниц.")));
        return false;
    }
    // A null pointer means the import cannot be cancelled. The flag is polled only between steps,
    // so a request made while the engine is importing takes effect when that call returns.
    const auto cancelled = [&cancel] { return cancel && cancel->load(); };
    if (cancelled()) {
        setLastError(coreTranslate(QStringLiteral("Импорт отменён.")));
        return false;
    }

    QString error;
    if (!isRegularFile(path, &error)) {
        setLastError(error);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setLastError(file.errorString());
        return false;
    }
    // Refuses a large file before any of it is read into memory.
    if (file.size() > kMaxImportBytes) {
        setLastError(coreTranslate(QStringLiteral("Импортируемый PDF превышает 512 МБ.")));
        return false;
    }
    // One byte more than the limit is asked for, so a file that grew after the size check, or did
    // not report its real size, shows up as too long instead of being cut off silently.
    const QByteArray sourceBytes = file.read(kMaxImportBytes + 1);
    file.close();
    if (sourceBytes.size() > kMaxImportBytes) {
        setLastError(coreTranslate(QStringLiteral("Импортируемый PDF превышает 512 МБ.")));
        return false;
    }
    DocumentHolder source(
        api().FPDF_LoadMemDocument64(sourceBytes.constData(), size_t(sourceBytes.size()), nullptr));
    if (!source) {
        setLastError(pdfiumErrorString());
        return false;
    }
    const int sourceCount = api().FPDF_GetPageCount(source.get());
    if (sourceCount < 1 || sourceCount > kMaxImportPages) {
        setLastError(coreTranslate(QStringLiteral("В PDF нет страниц или их больше 2000.")));
        return false;
    }

    if (inPlace && doc) {
        const bool imported = api().FPDF_ImportPages(doc, source.get(), nullptr, index);
        // Counted from the document rather than taken from the result, because a failed import may
        // still have left some pages behind.
        const int added = std::max(0, api().FPDF_GetPageCount(doc)) - oldCount;
        if (!imported || added != sourceCount || cancelled()) {
            // Whatever came in goes out again: the page list is as it was.
            for (int i = added - 1; i >= 0; --i)
                api().FPDFPage_Delete(doc, index + i);
            // Pages came and went, so the change is still finished even though the list looks as
            // before. When nothing was added there is nothing to finish.
            if (added > 0)
                finishChangeUnlocked(-1);
            setLastError(cancelled()
                    ? coreTranslate(QStringLiteral("Импорт отменён."))
                    : coreTranslate(QStringLiteral("Не удалось импортировать страницы PDF. Документ не изменён.")));
            return false;
        }
        finishChangeUnlocked(-1);
        return true;
    }

    // The pages go into a complete copy; the open document changes only
    // when the copy holds every page.
    QByteArray targetBytes;
    // Declared after targetBytes on purpose: locals are destroyed in reverse order, so on each
    // early return the copy is closed before the bytes it reads from are freed.
    DocumentHolder target;
    if (doc && oldCount > 0) {
        bool written = false;
        target.reset(memoryCopy(doc, &targetBytes, &written));
    } else {
        // No document, or one without pages, leaves nothing to copy. The new document is not
        // loaded from memory, so targetBytes stays empty.
        target.reset(api().FPDF_CreateNewDocument());
    }
    if (!target) {
        setLastError(coreTranslate(QStringLiteral("Не удалось подготовить документ для вставки.")));
        return false;
    }
    // A null page range means every page of the source. The count is compared as well, so a
    // partial import is refused: 10 old pages and 3 new ones must give exactly 13.
    if (!api().FPDF_ImportPages(target.get(), source.get(), nullptr, index)
        || api().FPDF_GetPageCount(target.get()) != oldCount + sourceCount) {
        setLastError(coreTranslate(
            QStringLiteral("Не удалось импортировать страницы PDF. Документ не изменён.")));
        return false;
    }
    source.reset();
    // The last point where cancelling has an effect; until here only the copy has changed, and
    // dropping it undoes everything.
    if (cancelled()) {
        setLastError(coreTranslate(QStringLiteral("Импорт отменён.")));
        return false;
    }
    // release() ends the holder's ownership, so the document is not closed when this method
    // returns.
    adoptRebuiltUnlocked(reinterpret_cast<DocHandle>(target.release()), std::move(targetBytes), -1);
    return true;
}

// Empties the page in a full copy of the document, puts the picture over its whole area and then
// swaps the copy in. Each failure before the swap just drops the copy, and the open document keeps
// its old page.
bool PdfDocument::replacePageWithImage(int page, const QImage &image)
{
    QMutexLocker lock(&m_mutex);
    setLastError(QString());
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc || image.isNull() || page < 0 || page >= api().FPDF_GetPageCount(doc)) {
        setLastError(coreTranslate(QStringLiteral("Неверная страница или пустое изображение.")));
        return false;
    }
    QByteArray copyBytes;
    bool written = false;
    DocumentHolder copy(memoryCopy(doc, &copyBytes, &written));
    if (!written) {
        setLastError(coreTranslate(QStringLiteral("Не удалось подготовить копию документа.")));
        return false;
    }
    if (!copy) {
        setLastError(pdfiumErrorString());
        return false;
    }
    PageHolder pdfPage(api().FPDF_LoadPage(copy.get(), page));
    if (!pdfPage) {
        setLastError(coreTranslate(QStringLiteral("Не удалось открыть страницу для замены.")));
        return false;
    }
    // Read from the open document, which is still untouched, before the boxes and the rotation of
    // the copy are overwritten below.
    const QSizeF size = pageSizeUnlocked(page);
    // Sets the message and returns false, so the steps below can leave with `return failed()`.
    const auto failed = [this] {
        setLastError(coreTranslate(QStringLiteral("Не удалось заменить содержимое страницы.")));
        return false;
    };

    // Goes backwards because removing an object shifts the numbers of those behind it. A removed
    // object belongs to the caller, so it has to be destroyed here or it would leak.
    for (int i = api().FPDFPage_CountObjects(pdfPage.get()) - 1; i >= 0; --i) {
        FPDF_PAGEOBJECT obj = api().FPDFPage_GetObject(pdfPage.get(), i);
        if (!obj || !api().FPDFPage_RemoveObject(pdfPage.get(), obj))
            return failed();
        api().FPDFPageObj_Destroy(obj);
    }
    // Annotations are kept apart from the page objects and are drawn above them; left in place
    // they would still show over the picture. Backwards for the same reason as above.
    for (int i = api().FPDFPage_GetAnnotCount(pdfPage.get()) - 1; i >= 0; --i) {
        if (!api().FPDFPage_RemoveAnnot(pdfPage.get(), i))
            return failed();
    }

    const float w = float(size.width()), h = float(size.height());
    // The picture is placed from (0, 0) to (w, h) without any turn. An old rotation would turn it,
    // and an old crop box with another origin or a smaller size would cut part of it off, so all
    // of them are set to match.
    api().FPDFPage_SetRotation(pdfPage.get(), 0);
    api().FPDFPage_SetMediaBox(pdfPage.get(), 0, 0, w, h);
    api().FPDFPage_SetCropBox(pdfPage.get(), 0, 0, w, h);
    api().FPDFPage_SetBleedBox(pdfPage.get(), 0, 0, w, h);
    api().FPDFPage_SetTrimBox(pdfPage.get(), 0, 0, w, h);
    api().FPDFPage_SetArtBox(pdfPage.get(), 0, 0, w, h);

    if (!insertImageObject(
            copy.get(), pdfPage.get(), QRectF(0, 0, size.width(), size.height()), image, false)
        || !api().FPDFPage_GenerateContent(pdfPage.get()))
        return failed();
    pdfPage.reset();

    // The page count is unchanged, so the page number is passed instead of -1 and
    // adoptRebuiltUnlocked can carry the face knowledge over.
    adoptRebuiltUnlocked(reinterpret_cast<DocHandle>(copy.release()), std::move(copyBytes), page);
    setLastError(QString());
    return true;
}

// Draws the picture over the existing content of a page. `position` is its lower left corner in
// page units, with y growing upwards, and the picture is stretched to `size` without keeping its
// proportions.
bool PdfDocument::addImageToPage(int page, QPointF position, QSizeF size, const QImage &image)
{
    QMutexLocker lock(&m_mutex);
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc || image.isNull() || !validSize(size))
        return false;
    PageHolder pdfPage(api().FPDF_LoadPage(doc, page));
    if (!pdfPage)
        return false;
    restoreLostKerningUnlocked(pdfPage.get(), page);
    QImage pixels;
    BitmapHolder bitmap(bitmapForPicture(image, &pixels));
    if (!bitmap)
        return false;
    OwnedObject obj(api().FPDFPageObj_NewImageObj(doc));
    FPDF_PAGE pages[] = { pdfPage.get() };
    // An image object is one unit wide and high until its matrix scales it. A size of 200 by 100
    // at (50, 60) therefore covers x from 50 to 250 and y from 60 to 160.
    if (!obj || !api().FPDFImageObj_SetBitmap(pages, 1, obj.get(), bitmap.get())
        || !api().FPDFImageObj_SetMatrix(
            obj.get(), size.width(), 0, 0, size.height(), position.x(), position.y()))
        return false;
    // The page owns the object from here on; until this line the holder frees it on each early
    // return.
    api().FPDFPage_InsertObject(pdfPage.get(), obj.release());
    bitmap.reset();
    if (!regeneratePageContent(doc, pdfPage.get()))
        return false;
    m_modified = true;
    touchUnlocked(page);
    return true;
}

namespace {

// The colour a mark of a kind is drawn in: a highlight is see-through, a
// line nearly solid.
QColor markFill(const QColor &color, int kind)
{
    // An invalid colour falls back to a see-through yellow. The alpha is then forced into the
    // range of the kind: an opaque colour (255) is lowered to 120 for a highlight, while the
    // default 90 is raised to 120 for a line.
    QColor fill = color.isValid() ? color : QColor(255, 230, 0, 90);
    if (kind == Underline || kind == StrikeOut)
        fill.setAlpha(std::clamp(fill.alpha(), 120, 255));
    else
        fill.setAlpha(std::clamp(fill.alpha(), 20, 120));
    return fill;
}

// Adds one filled rectangle of a mark over the page's content.
bool insertMarkBand(FPDF_PAGE page, const QRectF &band, const QColor &fill, int kind)
{
    OwnedObject path(api().FPDFPageObj_CreateNewRect(
        float(band.x()), float(band.y()), float(band.width()), float(band.height())));
    if (!path)
        return false;
    api().FPDFPageObj_SetFillColor(
        path.get(), uint(fill.red()), uint(fill.green()), uint(fill.blue()), uint(fill.alpha()));
    // Filled without an outline; a stroke would make the band thicker than the rectangle asked
    // for.
    api().FPDFPath_SetDrawMode(path.get(), FILLMODE_WINDING, 0);
    // Drawn over the content so a full-page scan cannot hide it; a highlight
    // multiplies with what lies below and keeps the text readable.
    const bool blended = kind != Underline && kind != StrikeOut;
    if (blended)
        api().FPDFPageObj_SetBlendMode(path.get(), "Multiply");
    keepOwnStateCurrent(path.get(), blended);
    api().FPDFPage_InsertObject(page, path.release());
    return true;
}

// Lowercase letters without ascenders or descenders: their tops give the
// x-height a strike-out goes through.
bool isXHeightLetter(const QString &text)
{
    // Latin and Cyrillic letters, no interface text. i18n-ignore-begin
    static const QString letters
        = QStringLiteral("acemnorsuvwxz\u0430\u0432\u0433\u0435\u0436\u0437\u0438\u043A\u043B\u043C"
                         "\u043D\u043E\u043F\u0441\u0442\u0445\u0447\u0448\u044B\u044C\u044D\u044E"
                         "\u044F");
    // i18n-ignore-end
    return text.size() == 1 && letters.contains(text[0]);
}

// One character of the page taken into a mark.
struct MarkChar {
    QRectF ink; // the glyph's own box
    double baseline = 0;
    double ascent = 0; // above the baseline, from the font
    double descent = 0; // below the baseline, from the font
    // The font size from the engine or, where it gives none, the height of the glyph but at least
    // 4. The tolerances for joining characters into lines are fractions of it.
    double size = 0;
    bool xLetter = false;
};

} // namespace

// Turns selected areas into one box per line of text, in two passes: first the visible characters
// in the areas are collected with their metrics, then neighbours are joined into lines. The result
// is empty when the page does not load or no character is hit. `pageHasText` tells that last case
// from a page without text, such as a plain scan.
std::vector<PdfDocument::TextLineBox> PdfDocument::textLineBoxes(
    int page, const QList<QRectF> &areas, bool *pageHasText) const
{
    if (pageHasText)
        *pageHasText = false;
    QMutexLocker lock(&m_mutex);
    std::vector<TextLineBox> out;
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    TextPageLoad loaded = loadTextPage(doc, page);
    if (!loaded)
        return out;
    FPDF_TEXTPAGE text = loaded.text.get();
    const int count = api().FPDFText_CountChars(text);

    // The characters whose glyph centre lies in an area, in the page's order.
    std::vector<MarkChar> chars;
    for (int i = 0; i < count; ++i) {
        const unsigned int code = api().FPDFText_GetUnicode(text, i);
        double left = 0, right = 0, bottom = 0, top = 0;
        if (!api().FPDFText_GetCharBox(text, i, &left, &right, &bottom, &top))
            continue;
        const QRectF ink = QRectF(QPointF(left, bottom), QPointF(right, top)).normalized();
        // The engine reports a hyphen at a line end under a code of its own; it is put back to a
        // normal hyphen so it counts as a visible character.
        const char32_t unit = code == kEngineLineEndHyphen ? U'-' : char32_t(code);
        const QString letter
            = code == 0 || code > 0x10FFFF ? QString() : QString::fromUcs4(&unit, 1);
        // Spaces and characters without a real extent are left out, so they neither start nor
        // widen a line. The negated comparisons also reject NaN.
        if (letter.trimmed().isEmpty() || !(ink.width() > 0.01) || !(ink.height() > 0.01))
            continue;
        // Set before the areas are looked at, so it speaks for the whole page and not just for the
        // selection.
        if (pageHasText)
            *pageHasText = true;
        const QPointF centre = ink.center();
        // The centre decides, so a glyph merely brushed by an area stays out. A character lying in
        // several overlapping areas is still taken only once.
        if (!std::any_of(areas.begin(), areas.end(),
                [&centre](const QRectF &area) { return area.normalized().contains(centre); }))
            continue;
        MarkChar c;
        c.ink = ink;
        c.size = api().FPDFText_GetFontSize(text, i);
        if (!(c.size > 0))
            c.size = std::max(ink.height(), 4.0);
        double ox = 0, oy = 0;
        c.baseline = api().FPDFText_GetCharOrigin(text, i, &ox, &oy) ? oy : ink.bottom();
        FS_RECTF loose {};
        // The loose box comes from the font and not from the glyph's shape, so "a" and "g" of one
        // face reach equally high and low and the band gets even edges.
        if (api().FPDFText_GetLooseCharBox(text, i, &loose) && loose.top > loose.bottom) {
            c.ascent = loose.top - c.baseline;
            c.descent = c.baseline - loose.bottom;
        }
        // A font without usable metrics: the usual proportions of a face.
        if (!(c.ascent > 0.3 * c.size) || c.ascent > 1.5 * c.size)
            c.ascent = 0.8 * c.size;
        // At size 10 a descent over 0.5 and up to 6 is kept, and anything else becomes 2; by the
        // test above, an ascent over 3 and up to 15 is kept, and anything else becomes 8.
        if (!(c.descent > 0.05 * c.size) || c.descent > 0.6 * c.size)
            c.descent = 0.2 * c.size;
        c.xLetter = isXHeightLetter(letter);
        chars.push_back(c);
    }

    // Characters in a row on one baseline make a line; a smaller raised or
    // lowered mark right after them (an exponent, a footnote sign) stays in
    // it. A wide gap (a column gutter) or a step back starts another.
    struct Building {
        // While the line grows only the left edge of its box counts; `finish` builds the real box
        // from that edge and the three numbers below.
        TextLineBox line;
        double right = 0;
        double top = 0;
        double bottom = 0;
        std::vector<double> xTops;
    };
    std::vector<Building> lines;
    const auto finish = [&out](Building &b) {
        TextLineBox line = b.line;
        line.box = QRectF(QPointF(line.box.left(), b.bottom), QPointF(b.right, b.top));
        if (!b.xTops.empty()) {
            std::sort(b.xTops.begin(), b.xTops.end());
            line.xHeight = b.xTops[b.xTops.size() / 2] - line.baseline;
        }
        if (!(line.xHeight > 0.25 * line.fontSize) || line.xHeight > 0.8 * line.fontSize)
            line.xHeight = 0.45 * line.fontSize;
        out.push_back(line);
    };
    Building current;
    bool open = false;
    for (const MarkChar &c : chars) {
        if (open) {
            // The larger of the two sizes sets the tolerances, so a small character next to a
            // large one is not split off too easily. At size 12 the baselines may differ by 3, a
            // step back of up to 12 is allowed, and a gap over 18 starts a new line.
            const double size = std::max(current.line.fontSize, c.size);
            const bool sameBaseline = std::abs(c.baseline - current.line.baseline) <= 0.25 * size;
            // In a line of size 12 this takes characters smaller than 10.2 whose middle lies
            // within the height of the line so far. An exponent of size 7 fits; a smaller line of
            // text further down does not.
            const bool mark = c.size < 0.85 * current.line.fontSize
                && c.ink.center().y() > current.bottom && c.ink.center().y() < current.top;
            const bool stepsBack = c.ink.left() < current.right - size;
            const bool wideGap = c.ink.left() - current.right > 1.5 * size;
            if ((sameBaseline || mark) && !stepsBack && !wideGap) {
                current.right = std::max(current.right, c.ink.right());
                // A raised or lowered mark only lengthens the line to the right. If it also
                // changed top, bottom or size, one footnote sign would make the whole band taller.
                // The baseline stays that of the first character.
                if (sameBaseline) {
                    current.top = std::max(current.top, c.baseline + c.ascent);
                    current.bottom = std::min(current.bottom, c.baseline - c.descent);
                    current.line.fontSize = std::max(current.line.fontSize, c.size);
                    if (c.xLetter)
                        current.xTops.push_back(c.ink.top());
                }
                continue;
            }
            finish(current);
        }
        current = Building();
        current.line.box = QRectF(c.ink.left(), 0, 0, 0);
        current.line.baseline = c.baseline;
        current.line.fontSize = c.size;
        current.right = c.ink.right();
        current.top = c.baseline + c.ascent;
        current.bottom = c.baseline - c.descent;
        if (c.xLetter)
            current.xTops.push_back(c.ink.top());
        open = true;
    }
    // Inside the loop a line is finished only when the next one begins, so the last one is still
    // open here.
    if (open)
        finish(current);
    return out;
}

// Gives the rectangle to fill for one line: the whole box for a highlight, a thin strip for the
// other kinds. Page coordinates grow upwards while QRectF calls its smallest y the top, so
// line.box.top() is the lower edge of the text.
QRectF PdfDocument::markupBand(const TextLineBox &line, int kind)
{
    if (kind != Underline && kind != StrikeOut)
        return line.box;
    // Size 12 gives 0.72. The limits keep tiny print visible and headings from getting a bar: size
    // 6 would give 0.36 and gets 0.5, size 60 would give 3.6 and gets 2.5.
    const double thickness = std::clamp(0.06 * line.fontSize, 0.5, 2.5);
    double centre = 0;
    if (kind == Underline) {
        // In the descent, clear of the glyphs standing on the baseline.
        const double descent = std::max(line.baseline - line.box.top(), 0.0);
        // The lower of two places wins. With size 12, baseline 100 and descent 2.4 they are 98.92
        // and 99.28, so the strip is centred on 98.92 and ends at 99.28. With a very small descent
        // the second term keeps the strip off the baseline.
        centre = std::min(line.baseline - 0.45 * descent, line.baseline - thickness);
    } else {
        centre = line.baseline + 0.5 * line.xHeight;
    }
    return QRectF(line.box.left(), centre - thickness / 2, line.box.width(), thickness);
}

// Draws one band per line, placed by markupBand from the metrics that textLineBoxes measured. The
// marks become part of the page content, and the content is regenerated once after all bands are
// in.
bool PdfDocument::addTextMarkup(
    int page, const std::vector<TextLineBox> &lines, const QColor &color, int kind)
{
    QMutexLocker lock(&m_mutex);
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc || lines.empty())
        return false;
    PageHolder pdfPage(api().FPDF_LoadPage(doc, page));
    if (!pdfPage)
        return false;
    restoreLostKerningUnlocked(pdfPage.get(), page);
    const QColor fill = markFill(color, kind);
    for (const TextLineBox &line : lines) {
        if (!insertMarkBand(pdfPage.get(), markupBand(line, kind), fill, kind))
            return false;
    }
    if (!regeneratePageContent(doc, pdfPage.get()))
        return false;
    m_modified = true;
    touchUnlocked(page);
    return true;
}

// Marks a single rectangle when no text metrics are at hand. In spite of the name no PDF
// annotation is made: the band is drawn into the page content like those of addTextMarkup, but its
// place is estimated from the height of the rectangle.
bool PdfDocument::addMarkupAnnot(int page, const QRectF &rect, const QColor &color, int kind)
{
    QMutexLocker lock(&m_mutex);
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc)
        return false;
    PageHolder pdfPage(api().FPDF_LoadPage(doc, page));
    if (!pdfPage)
        return false;
    restoreLostKerningUnlocked(pdfPage.get(), page);

    // Normalized so that a rectangle dragged up or to the left, with a negative size, gives the
    // same band; y() is then the lower edge on the page.
    const QRectF box = rect.normalized();
    QRectF band = box;
    if (kind == Underline || kind == StrikeOut) {
        // A line across the selection: under the glyphs, or through the
        // middle of their x-height.
        const double thickness = std::clamp(box.height() * 0.08, 0.75, 3.0);
        const double y = kind == Underline ? box.y() + box.height() * 0.06
                                           : box.y() + box.height() * 0.45 - thickness / 2;
        band = QRectF(box.x(), y, box.width(), thickness);
    }
    if (!insertMarkBand(pdfPage.get(), band, markFill(color, kind), kind))
        return false;
    if (!regeneratePageContent(doc, pdfPage.get()))
        return false;
    m_modified = true;
    touchUnlocked(page);
    return true;
}

// The whole rectangle is filled, with the alpha held between 20 and 120 by markFill.
bool PdfDocument::addHighlightAnnot(int page, const QRectF &rect, const QColor &color)
{
    return addMarkupAnnot(page, rect, color, Highlight);
}

bool PdfDocument::addFreeText(
    int page, QRectF rect, const QString &text, const QString &family, float size, QColor color)
{
    return writeTextObject(page, rect, text, family, size, color, false, false, false);
}
