#pragma once
// Helpers shared by the PdfDocument source files. Everything here runs with
// PdfDocument's engine mutex already held by the caller.

#include "pdf/pdfium_api.h"

#include <QIODevice>
#include <QImage>
#include <QList>
#include <QString>

namespace pdfinternal {

using namespace pdfium;

inline const PdfiumApi &api() { return *g_pdfium; }

// Small owners that close engine handles on every path.
template <typename T, void (*PdfiumApi::*Close)(T)>
class Holder
{
public:
    Holder() = default;
    explicit Holder(T h) : m_h(h) {}
    ~Holder() { reset(); }
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;
    Holder(Holder &&o) noexcept : m_h(o.release()) {}
    Holder &operator=(Holder &&o) noexcept
    {
        if (this != &o) {
            reset();
            m_h = o.release();
        }
        return *this;
    }
    T get() const { return m_h; }
    explicit operator bool() const { return m_h != nullptr; }
    T release()
    {
        T h = m_h;
        m_h = nullptr;
        return h;
    }
    void reset(T h = nullptr)
    {
        if (m_h)
            (g_pdfium->*Close)(m_h);
        m_h = h;
    }

private:
    T m_h = nullptr;
};

using PageHolder = Holder<FPDF_PAGE, &PdfiumApi::FPDF_ClosePage>;
using TextPageHolder = Holder<FPDF_TEXTPAGE, &PdfiumApi::FPDFText_ClosePage>;
using BitmapHolder = Holder<FPDF_BITMAP, &PdfiumApi::FPDFBitmap_Destroy>;
using DocumentHolder = Holder<FPDF_DOCUMENT, &PdfiumApi::FPDF_CloseDocument>;
using FontHolder = Holder<FPDF_FONT, &PdfiumApi::FPDFFont_Close>;
using SearchHolder = Holder<FPDF_SCHHANDLE, &PdfiumApi::FPDFText_FindClose>;
using WebLinksHolder = Holder<FPDF_PAGELINK, &PdfiumApi::FPDFLink_CloseWebLinks>;
using XObjectHolder = Holder<FPDF_XOBJECT, &PdfiumApi::FPDF_CloseXObject>;
using AnnotHolder = Holder<FPDF_ANNOTATION, &PdfiumApi::FPDFPage_CloseAnnot>;

// A loaded page with its text layout; false when either could not be loaded.
struct TextPageLoad {
    PageHolder page;
    TextPageHolder text;  // declared last: closed before its page
    explicit operator bool() const { return page && text; }
};
inline TextPageLoad loadTextPage(FPDF_DOCUMENT doc, int index)
{
    TextPageLoad loaded;
    if (!doc)
        return loaded;
    loaded.page.reset(g_pdfium->FPDF_LoadPage(doc, index));
    if (loaded.page)
        loaded.text.reset(g_pdfium->FPDFText_LoadPage(loaded.page.get()));
    return loaded;
}

// A page object the caller still owns. Handing it to the page (insert) gives
// ownership away even when the insert fails, so release() must come first.
using OwnedObject = Holder<FPDF_PAGEOBJECT, &PdfiumApi::FPDFPageObj_Destroy>;

// The text as the zero-terminated UTF-16 string the engine takes.
QList<ushort> toPdfWide(const QString &text);

// The text for the engine's last error code.
QString pdfiumErrorString();
QString pdfiumErrorString(unsigned long code);

// The engine's file writer with our output device right behind it.
struct PdfWriter {
    FPDF_FILEWRITE base;
    QIODevice *device;
};
void initPdfWriter(PdfWriter &writer, QIODevice *device);
// Saves the whole document through the writer; true when every byte went out.
bool saveDocumentTo(FPDF_DOCUMENT doc, QIODevice *device, FPDF_DWORD flags);

// Bitmaps shared by rendering, picture extraction and the writers.
FPDF_BITMAP createBitmapFromQImage(QImage &image);
QImage renderLoadedPageImage(FPDF_PAGE page, double scale);
QImage qImageFromPdfiumBitmap(FPDF_BITMAP bitmap);
QImage imageForPdfiumBitmap(const QImage &image);

// Largest picture a render may allocate; larger requests fail cleanly.
constexpr int kMaxRenderSide = 32767;
constexpr qint64 kMaxRenderBytes = qint64(1) << 30;
bool renderSizeAllowed(qint64 width, qint64 height);

}  // namespace pdfinternal
