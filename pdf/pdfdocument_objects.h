#pragma once
// The writers of the page objects the program adds to pages: one text object
// (visible, or invisible and fitted to a box) and one picture object, which
// may be marked as a background patch. Both run with the engine mutex held,
// on the caller's document and page, and leave content regeneration to the
// caller, which regenerates once for all its objects.

#include "pdf/pdfium_internal.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

namespace pdfinternal {

// The content mark of a background patch and its version parameter.
constexpr const char *kBackgroundMark = "QORLTextBackground";
constexpr const char *kBackgroundVersionKey = "QorlBackgroundV1";

// Creates one text object and appends it to the page. With `font` null the
// font is chosen (and reused when the document already embeds it) from
// family, bold and italic; a given font is not closed here, and
// `unicodeText` is non-null exactly when that font takes Unicode character
// codes. `error`, when given, receives the reason of a refusal the user can
// act on (a character the font cannot carry); other failures leave it empty.
bool insertTextObject(FPDF_DOCUMENT doc, FPDF_PAGE page, const QString &text, const QRectF &rect,
    const QString &family, float size, const QColor &color, bool bold, bool italic, bool invisible,
    bool fitToRect, FPDF_FONT font, const QString *unicodeText, bool appendSpace,
    const QString &alignReference, QString *error = nullptr);

// Wraps a picture as an engine bitmap over `pixels`, which must outlive it.
// Opaque pictures go in without alpha so no soft mask is written for them.
FPDF_BITMAP bitmapForPicture(const QImage &image, QImage *pixels);

// Creates one picture object covering `rect` and appends it on top of the
// page; `backgroundPatch` marks it as a patch hiding scanned ink.
bool insertImageObject(FPDF_DOCUMENT doc, FPDF_PAGE page, const QRectF &rect, const QImage &image,
    bool backgroundPatch);

} // namespace pdfinternal
