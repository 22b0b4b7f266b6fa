// Text and picture objects: the writers every feature that adds content to a
// page goes through.

#include "pdf/pdfdocument_objects.h"

#include "pdf/pdfdocument.h"
#include "pdf/pdfdocument_commit.h"
#include "pdf/pdfdocument_writing.h"
#include "pdf/pdffonts.h"
#include "text/coretranslation.h"

#include <QMutexLocker>
#include <algorithm>
#include <vector>

namespace pdfinternal {

namespace {

// Sets the object's text the way its font takes it.
bool setObjectText(
    FPDF_PAGEOBJECT obj, FPDF_FONT font, bool unicode, const QString &text, uint *missing)
{
    // A Unicode font is given character codes looked up in that font, and the lookup fails when a
    // character has none. `missing` is filled on this path only, so the other path can fail
    // without naming a character.
    if (unicode) {
        std::vector<uint32_t> codes;
        if (!textCharcodes(font, text, &codes, missing))
            return false;
        return api().FPDFText_SetCharcodes(obj, codes.data(), codes.size()) != 0;
    }
    // Kept in a named local because the call below takes a raw pointer into the list's buffer.
    const QList<ushort> wide = toPdfWide(text);
    return api().FPDFText_SetText(obj, reinterpret_cast<FPDF_WIDESTRING>(wide.constData())) != 0;
}

QString missingCharacterError(uint c, const QString &family)
{
    return coreTranslate(
        QStringLiteral("Символ U+%1 отсутствует в шрифте «%2» и не может быть записан."))
        .arg(QString::number(c, 16).toUpper(), family);
}

} // namespace

// The object stays in an OwnedObject until the last step, so each early return destroys it and
// appends nothing. Coordinates are page points with y growing upwards: rect.y() is the bottom edge
// and y + h the top.
bool insertTextObject(FPDF_DOCUMENT doc, FPDF_PAGE page, const QString &text, const QRectF &rect,
    const QString &family, float size, const QColor &color, bool bold, bool italic, bool invisible,
    bool fitToRect, FPDF_FONT font, const QString *unicodeText, bool appendSpace,
    const QString &alignReference, QString *error)
{
    if (error)
        error->clear();
    if (!doc || !page || text.isEmpty())
        return false;
    // A size of zero or less becomes 1 point, which also keeps the lift below positive.
    const float fontSize = std::max(size, 1.0f);

    // Only whether the pointer is null counts here; the string behind it is never read. When no
    // font is given, loadBestFont overwrites the flag.
    bool unicode = unicodeText != nullptr;
    if (!font) {
        // The old text is set too, to measure where it stood: the font
        // needs its characters as well.
        font = loadBestFont(doc, family, bold, italic, text + alignReference, &unicode, page);
        if (!font)
            return false;
    }
    OwnedObject obj(api().FPDFPageObj_CreateTextObj(doc, font, fontSize));
    if (!obj)
        return false;

    // Stays 0 unless the lookup names a character, so a failure for another reason leaves `error`
    // empty.
    uint missing = 0;
    if (!setObjectText(obj.get(), font, unicode, text, &missing)) {
        if (error && missing)
            *error = missingCharacterError(missing, family);
        return false;
    }

    // Only an invalid colour turns black. The fully transparent colour callers pass for invisible
    // text is valid and keeps its alpha of 0.
    const QColor fill = color.isValid() ? color : QColor(Qt::black);
    api().FPDFPageObj_SetFillColor(
        obj.get(), uint(fill.red()), uint(fill.green()), uint(fill.blue()), uint(fill.alpha()));
    keepOwnStateCurrent(obj.get());

    // Raises the baseline above the bottom edge to leave room for descenders: 1.2 points at size
    // 10.
    const double lift = std::max(0.12 * double(fontSize), 0.0);
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    if (invisible) {
        api().FPDFTextObj_SetTextRenderMode(obj.get(), TEXTRENDER_INVISIBLE);
        float l = 0, b = 0, r = 0, t = 0;
        if (fitToRect && api().FPDFPageObj_GetBounds(obj.get(), &l, &b, &r, &t)) {
            // With a box 100 wide and glyph bounds from 2 to 42, sx is 2.5 and the shift is x - 5,
            // so the left glyph edge lands exactly on x. The 0.01 floor prevents division by zero,
            // and a factor cut off at 0.05 or 20 means the text no longer fills the box.
            const double sx = std::clamp(w / std::max(double(r - l), 0.01), 0.05, 20.0);
            const double sy = std::clamp(h / std::max(double(t - b), 0.01), 0.05, 20.0);
            api().FPDFPageObj_Transform(obj.get(), sx, 0, 0, sy, x - l * sx, y - b * sy);
        } else {
            api().FPDFPageObj_Transform(obj.get(), 1, 0, 0, 1, x, y + lift);
        }
    } else if (alignReference.isEmpty()) {
        api().FPDFPageObj_Transform(obj.get(), 1, 0, 0, 1, x, y + lift);
    } else {
        // The reference text's top-left glyph corner goes to the rectangle's
        // top-left corner, so rewritten text sits where the old text stood.
        float l = 0, b = 0, r = 0, t = 0;
        // The object briefly holds the reference text so its bounds can be read. With y 700, h 12
        // and a measured top of 9, the shift is 703, which puts that top at 712, the rectangle's
        // upper edge.
        const bool measured = setObjectText(obj.get(), font, unicode, alignReference, nullptr)
            && api().FPDFPageObj_GetBounds(obj.get(), &l, &b, &r, &t);
        // The real text must go back even when measuring failed, since the object may still hold
        // the reference.
        if (!setObjectText(obj.get(), font, unicode, text, nullptr))
            return false;
        if (measured)
            api().FPDFPageObj_Transform(obj.get(), 1, 0, 0, 1, x - l, y + h - t);
        else
            api().FPDFPageObj_Transform(obj.get(), 1, 0, 0, 1, x, y);
    }

    // Added only after measuring and scaling, so the space does not count towards the fitted
    // width.
    if (appendSpace && !setObjectText(obj.get(), font, unicode, text + QLatin1Char(' '), nullptr))
        return false;

    // The page owns the object from here on, whatever happens.
    api().FPDFPage_InsertObject(page, obj.release());
    return true;
}

// One pixel that is not fully opaque sends the whole picture down the alpha path.
FPDF_BITMAP bitmapForPicture(const QImage &image, QImage *pixels)
{
    *pixels = imageForPdfiumBitmap(image);
    if (pixels->isNull())
        return nullptr;
    bool opaque = true;
    for (int y = 0; opaque && y < pixels->height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(pixels->constScanLine(y));
        for (int x = 0; x < pixels->width(); ++x) {
            if (qAlpha(line[x]) != 255) {
                opaque = false;
                break;
            }
        }
    }
    if (!opaque) {
        // Fully transparent pixels carry white, the paper's colour, under
        // their alpha: readers that smooth a scaled picture mix the colour of
        // neighbouring pixels in, and black there draws a grey halo around
        // every erased or transparent area.
        for (int y = 0; y < pixels->height(); ++y) {
            // scanLine() detaches shared QImage data, so whitening here does not reach the
            // caller's picture.
            auto *line = reinterpret_cast<QRgb *>(pixels->scanLine(y));
            for (int x = 0; x < pixels->width(); ++x)
                if (qAlpha(line[x]) == 0)
                    line[x] = qRgba(255, 255, 255, 0);
        }
        return createBitmapFromQImage(*pixels);
    }
    // Same memory layout with the alpha byte ignored.
    return api().FPDFBitmap_CreateEx(pixels->width(), pixels->height(), BITMAP_BGRX, pixels->bits(),
        int(pixels->bytesPerLine()));
}

bool insertImageObject(FPDF_DOCUMENT doc, FPDF_PAGE page, const QRectF &rect, const QImage &image,
    bool backgroundPatch)
{
    // Negative sizes are refused too, so callers must pass a normalized rectangle.
    if (!doc || !page || image.isNull() || rect.width() <= 0.1 || rect.height() <= 0.1)
        return false;
    // Declared before the bitmap so that it is destroyed after it; the bitmap may point straight
    // into these pixels.
    QImage pixels;
    BitmapHolder bitmap(bitmapForPicture(image, &pixels));
    if (!bitmap)
        return false;
    OwnedObject obj(api().FPDFPageObj_NewImageObj(doc));
    if (!obj)
        return false;
    // The overlay's search for a picture block's own object skips anything carrying this key, so a
    // patch is never taken for the picture.
    if (backgroundPatch) {
        FPDF_PAGEOBJECTMARK mark = api().FPDFPageObj_AddMark(obj.get(), kBackgroundMark);
        if (!mark
            || !api().FPDFPageObjMark_SetIntParam(doc, obj.get(), mark, kBackgroundVersionKey, 1))
            return false;
    }
    FPDF_PAGE pages[] = { page };
    if (!api().FPDFImageObj_SetBitmap(pages, 1, obj.get(), bitmap.get()))
        return false;
    // An image object is drawn as a unit square: this matrix sends (0,0) to the rectangle's lower
    // left corner and (1,1) to its upper right.
    if (!api().FPDFImageObj_SetMatrix(
            obj.get(), rect.width(), 0, 0, rect.height(), rect.x(), rect.y()))
        return false;
    api().FPDFPage_InsertObject(page, obj.release());
    return true;
}

} // namespace pdfinternal

using namespace pdfinternal;

bool PdfDocument::writeTextObject(int page, const QRectF &rect, const QString &text,
    const QString &family, float size, const QColor &color, bool bold, bool italic, bool invisible)
{
    // Held until return, because insertTextObject expects its caller to hold the mutex.
    QMutexLocker lock(&m_mutex);
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc || text.isEmpty())
        return false;
    PageHolder pdfPage(api().FPDF_LoadPage(doc, page));
    if (!pdfPage)
        return false;
    restoreLostKerningUnlocked(pdfPage.get(), page);
    QString error;
    // `invisible` is passed twice: invisible text is also fitted to the rectangle, while visible
    // text keeps its size.
    if (!insertTextObject(doc, pdfPage.get(), text, rect.normalized(), family, size,
            invisible ? QColor(0, 0, 0, 0) : color, bold, italic, invisible, invisible, nullptr,
            nullptr, false, QString(), &error)) {
        // Without a reason from the writer, the previous last error stays as it was.
        if (!error.isEmpty())
            setLastError(error);
        return false;
    }
    // The new object reaches the page's content only here; the document is marked modified only
    // after this succeeds.
    if (!regeneratePageContent(doc, pdfPage.get()))
        return false;
    m_modified = true;
    touchUnlocked(page);
    return true;
}

bool PdfDocumentWriting::addTextObject(PdfDocument &doc, int page, const QRectF &rect,
    const QString &text, const QString &family, float size, const QColor &color, bool bold,
    bool italic, bool invisible)
{
    return doc.writeTextObject(page, rect, text, family, size, color, bold, italic, invisible);
}
