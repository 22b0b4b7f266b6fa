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

constexpr qint64 kMaxImportBytes = 0x20000000; // 512 MiB
constexpr int kMaxImportPages = 2000;

enum MarkupKind { Highlight = 0, Underline = 1, StrikeOut = 2 };

// Only regular files are read: a pipe or device could block or never end.
bool isRegularFile(const QString &path, QString *error)
{
    struct stat st {
    };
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
    bytes->clear();
    *written = false;
    {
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
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() > 0
        && size.height() > 0;
}

} // namespace

void PdfDocument::adoptRebuiltUnlocked(DocHandle doc, QByteArray bytes, int touchedPage)
{
    // With the page list unchanged the new document holds what the old one
    // did; the face map need not look through its pages again.
    if (touchedPage >= 0)
        carryFaceKnowledge(reinterpret_cast<FPDF_DOCUMENT>(m_doc.load()), doc);
    dropDoc();
    m_bytes = std::move(bytes);
    m_doc = doc;
    finishChangeUnlocked(touchedPage);
}

bool PdfDocument::deletePage(int page)
{
    QMutexLocker lock(&m_mutex);
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc || page < 0 || page >= api().FPDF_GetPageCount(doc))
        return false;
    api().FPDFPage_Delete(doc, page);
    finishChangeUnlocked(-1);
    return true;
}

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
    const int current = std::max(0, api().FPDFPage_GetRotation(pdfPage.get()));
    api().FPDFPage_SetRotation(pdfPage.get(), (current + quarter) % 4);
    api().FPDFPage_GenerateContent(pdfPage.get());
    pdfPage.reset();
    finishChangeUnlocked(page);
    return true;
}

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

bool PdfDocument::appendRenderedPage(const QImage &image, QSizeF size)
{
    if (!isOpen() && !createEmpty())
        return false;
    const int n = pageCount();
    if (!insertBlankPage(n, size))
        return false;
    return addImageToPage(n, QPointF(0, 0), size, image);
}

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
    const QByteArray bytes = file.readAll();
    file.close();
    DocumentHolder source(
        api().FPDF_LoadMemDocument64(bytes.constData(), size_t(bytes.size()), nullptr));
    if (!source) {
        setLastError(pdfiumErrorString());
        return false;
    }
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

bool PdfDocument::importPdfPages(
    const QString &path, int index, const std::shared_ptr<std::atomic<bool>> &cancel)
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
    if (file.size() > kMaxImportBytes) {
        setLastError(coreTranslate(QStringLiteral("Импортируемый PDF превышает 512 МБ.")));
        return false;
    }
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

    // The pages go into a complete copy; the open document changes only
    // when the copy holds every page.
    QByteArray targetBytes;
    DocumentHolder target;
    if (doc && oldCount > 0) {
        bool written = false;
        target.reset(memoryCopy(doc, &targetBytes, &written));
    } else {
        target.reset(api().FPDF_CreateNewDocument());
    }
    if (!target) {
        setLastError(coreTranslate(QStringLiteral("Не удалось подготовить документ для вставки.")));
        return false;
    }
    if (!api().FPDF_ImportPages(target.get(), source.get(), nullptr, index)
        || api().FPDF_GetPageCount(target.get()) != oldCount + sourceCount) {
        setLastError(coreTranslate(
            QStringLiteral("Не удалось импортировать страницы PDF. Документ не изменён.")));
        return false;
    }
    source.reset();
    if (cancelled()) {
        setLastError(coreTranslate(QStringLiteral("Импорт отменён.")));
        return false;
    }
    adoptRebuiltUnlocked(reinterpret_cast<DocHandle>(target.release()), std::move(targetBytes), -1);
    return true;
}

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
    const QSizeF size = pageSizeUnlocked(page);
    const auto failed = [this] {
        setLastError(coreTranslate(QStringLiteral("Не удалось заменить содержимое страницы.")));
        return false;
    };

    for (int i = api().FPDFPage_CountObjects(pdfPage.get()) - 1; i >= 0; --i) {
        FPDF_PAGEOBJECT obj = api().FPDFPage_GetObject(pdfPage.get(), i);
        if (!obj || !api().FPDFPage_RemoveObject(pdfPage.get(), obj))
            return failed();
        api().FPDFPageObj_Destroy(obj);
    }
    for (int i = api().FPDFPage_GetAnnotCount(pdfPage.get()) - 1; i >= 0; --i) {
        if (!api().FPDFPage_RemoveAnnot(pdfPage.get(), i))
            return failed();
    }

    const float w = float(size.width()), h = float(size.height());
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

    adoptRebuiltUnlocked(reinterpret_cast<DocHandle>(copy.release()), std::move(copyBytes), page);
    setLastError(QString());
    return true;
}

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
    if (!obj || !api().FPDFImageObj_SetBitmap(pages, 1, obj.get(), bitmap.get())
        || !api().FPDFImageObj_SetMatrix(
            obj.get(), size.width(), 0, 0, size.height(), position.x(), position.y()))
        return false;
    api().FPDFPage_InsertObject(pdfPage.get(), obj.release());
    bitmap.reset();
    if (!regeneratePageContent(doc, pdfPage.get()))
        return false;
    m_modified = true;
    touchUnlocked(page);
    return true;
}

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

    QColor fill = color.isValid() ? color : QColor(255, 230, 0, 90);
    const QRectF box = rect.normalized();
    QRectF band = box;
    if (kind == Underline || kind == StrikeOut) {
        // A line across the selection: under the glyphs, or through the
        // middle of their x-height.
        const double thickness = std::clamp(box.height() * 0.08, 0.75, 3.0);
        const double y = kind == Underline ? box.y() + box.height() * 0.06
                                           : box.y() + box.height() * 0.45 - thickness / 2;
        band = QRectF(box.x(), y, box.width(), thickness);
        fill.setAlpha(std::clamp(fill.alpha(), 120, 255));
    } else {
        fill.setAlpha(std::clamp(fill.alpha(), 20, 120));
    }

    OwnedObject path(api().FPDFPageObj_CreateNewRect(
        float(band.x()), float(band.y()), float(band.width()), float(band.height())));
    if (!path)
        return false;
    api().FPDFPageObj_SetFillColor(
        path.get(), uint(fill.red()), uint(fill.green()), uint(fill.blue()), uint(fill.alpha()));
    api().FPDFPath_SetDrawMode(path.get(), FILLMODE_WINDING, 0);
    // Drawn over the content so a full-page scan cannot hide it; a highlight
    // multiplies with what lies below and keeps the text readable.
    const bool blended = kind != Underline && kind != StrikeOut;
    if (blended)
        api().FPDFPageObj_SetBlendMode(path.get(), "Multiply");
    keepOwnStateCurrent(path.get(), blended);
    api().FPDFPage_InsertObject(pdfPage.get(), path.release());
    if (!regeneratePageContent(doc, pdfPage.get()))
        return false;
    m_modified = true;
    touchUnlocked(page);
    return true;
}

bool PdfDocument::addHighlightAnnot(int page, const QRectF &rect, const QColor &color)
{
    return addMarkupAnnot(page, rect, color, Highlight);
}

bool PdfDocument::addFreeText(
    int page, QRectF rect, const QString &text, const QString &family, float size, QColor color)
{
    return writeTextObject(page, rect, text, family, size, color, false, false, false);
}
