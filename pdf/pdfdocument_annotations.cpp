// Notes on pages: a sticky note is a PDF text annotation (the icon other
// readers show, its text opening in a pop-up), written into the page's
// annotations, not into its content.

#include "pdf/pdfdocument.h"

#include "pdf/pdfium_internal.h"
#include "text/coretranslation.h"

#include <QMutexLocker>
#include <QPointF>
#include <algorithm>

using namespace pdfinternal;

namespace {

// The note's icon: a square of this side in points, centred on the place.
constexpr float kNoteSide = 24.0f;

bool setString(FPDF_ANNOTATION annot, const char *key, const QString &value)
{
    const QList<ushort> wide = toPdfWide(value);
    return api().FPDFAnnot_SetStringValue(
               annot, key, reinterpret_cast<FPDF_WIDESTRING>(wide.constData()))
        != 0;
}

} // namespace

bool PdfDocument::addStickyNote(
    int page, QPointF position, const QString &text, const QString &author)
{
    QMutexLocker lock(&m_mutex);
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc)
        return false;
    if (text.trimmed().isEmpty()) {
        setLastError(coreTranslate(QStringLiteral("Текст заметки пуст.")));
        return false;
    }
    PageHolder pdfPage(api().FPDF_LoadPage(doc, page));
    if (!pdfPage) {
        setLastError(coreTranslate(QStringLiteral("Страница %1 не найдена.")).arg(page + 1));
        return false;
    }
    const float width = api().FPDF_GetPageWidthF(pdfPage.get());
    const float height = api().FPDF_GetPageHeightF(pdfPage.get());
    // The icon stays whole on the page whatever place is asked for.
    const float left
        = std::clamp(float(position.x()) - kNoteSide / 2, 0.0f, std::max(0.0f, width - kNoteSide));
    const float bottom
        = std::clamp(float(position.y()) - kNoteSide / 2, 0.0f, std::max(0.0f, height - kNoteSide));
    const FS_RECTF rect { left, bottom + kNoteSide, left + kNoteSide, bottom };

    AnnotHolder annot(api().FPDFPage_CreateAnnot(pdfPage.get(), ANNOT_TEXT));
    const bool written = annot && api().FPDFAnnot_SetRect(annot.get(), &rect)
        && setString(annot.get(), "Contents", text)
        && (author.isEmpty() || setString(annot.get(), "T", author))
        && api().FPDFAnnot_SetColor(annot.get(), ANNOT_COLOR, 255, 209, 0, 255)
        && api().FPDFAnnot_SetFlags(annot.get(), ANNOT_FLAG_PRINT);
    if (!written) {
        // A half-written note is taken off the page again.
        if (annot) {
            const int count = api().FPDFPage_GetAnnotCount(pdfPage.get());
            annot.reset();
            if (count > 0)
                api().FPDFPage_RemoveAnnot(pdfPage.get(), count - 1);
        }
        setLastError(coreTranslate(QStringLiteral("Не удалось добавить заметку.")));
        return false;
    }
    annot.reset();
    pdfPage.reset();
    m_modified = true;
    touchUnlocked(page);
    setLastError(QString());
    return true;
}
