#pragma once
// Helpers shared by the PdfDocument source files. Everything here runs with
// PdfDocument's engine mutex already held by the caller.

#include "pdf/pdfium_api.h"

#include <QIODevice>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <cmath>
#include <type_traits>
#include <memory>
#include <vector>

class PdfDocument;

namespace pdfinternal {

using namespace pdfium;

inline const PdfiumApi &api() { return *g_pdfium; }

// Closes an engine document together with what this program keeps for it
// (the fonts of its face map); every document is closed this way.
void closeDocument(FPDF_DOCUMENT doc);

// The password a protected document was opened with, remembered in memory
// while it is open; closeDocument forgets it. A copy of the document read
// from its own saved bytes (which keep the encryption) is opened with the
// same password and remembers it in turn.
void noteDocumentPassword(FPDF_DOCUMENT doc, const QByteArray &password);
FPDF_DOCUMENT loadCopyOf(FPDF_DOCUMENT source, const QByteArray &bytes);
// The password an engine document was opened with; empty when none.
QByteArray documentPassword(FPDF_DOCUMENT doc);

// What the face map of the text writers (pdffonts.h) learns of a document:
// the file its pages were read from (noted once, right after loading), the
// pages changed since, that its page list changed (pages from another file
// may bring faces the file did not hold), that it was read again from its own
// saved bytes (what was known of the old one holds for the new one), and its
// closing.
void noteDocumentSource(FPDF_DOCUMENT doc, const QByteArray &bytes);
void notePageWritten(FPDF_DOCUMENT doc, int page);
void notePagesChanged(FPDF_DOCUMENT doc, bool pagesFromElsewhere);
void carryFaceKnowledge(FPDF_DOCUMENT from, FPDF_DOCUMENT to);
void releaseDocumentFonts(FPDF_DOCUMENT doc);

// Small owners that close engine handles on every path. Close is an entry of
// the engine's table or a function of ours.
template <typename T, auto Close>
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
        if (m_h) {
            if constexpr (std::is_member_object_pointer_v<decltype(Close)>)
                (g_pdfium->*Close)(m_h);
            else
                Close(m_h);
        }
        m_h = h;
    }

private:
    T m_h = nullptr;
};

using PageHolder = Holder<FPDF_PAGE, &PdfiumApi::FPDF_ClosePage>;
using TextPageHolder = Holder<FPDF_TEXTPAGE, &PdfiumApi::FPDFText_ClosePage>;
using BitmapHolder = Holder<FPDF_BITMAP, &PdfiumApi::FPDFBitmap_Destroy>;
using DocumentHolder = Holder<FPDF_DOCUMENT, &closeDocument>;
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

// A loaded page kept open while the engine mutex is let go, so work done
// without the lock (an expression run over the page text) can locate its
// results without loading the page again. Like every handle it is touched,
// made and destroyed only with the mutex held; closing its document closes
// it first, after which text() is null.
class LentTextPage
{
public:
    LentTextPage(FPDF_DOCUMENT doc, TextPageLoad loaded);
    ~LentTextPage();
    LentTextPage(const LentTextPage &) = delete;
    LentTextPage &operator=(const LentTextPage &) = delete;
    FPDF_DOCUMENT document() const { return m_doc; }
    FPDF_TEXTPAGE text() const { return m_loaded.text.get(); }
    // Closes the lent pages of a document about to be closed.
    static void closeAllOf(FPDF_DOCUMENT doc);

private:
    FPDF_DOCUMENT m_doc = nullptr;
    TextPageLoad m_loaded;
};

// A page object the caller still owns. Handing it to the page (insert) gives
// ownership away even when the insert fails, so release() must come first.
using OwnedObject = Holder<FPDF_PAGEOBJECT, &PdfiumApi::FPDFPageObj_Destroy>;

// The text as the zero-terminated UTF-16 string the engine takes.
QList<ushort> toPdfWide(const QString &text);

// The engine reports a hyphen that ends a line inside a word as this
// control character, in place of the hyphen and with no line break after it.
constexpr unsigned int kEngineLineEndHyphen = 0x0002;

// The characters of a page as plain text, with the engine's character index
// of every UTF-16 unit. The engine's line breaks stay where the page really
// starts a new line; between runs of one line (drawn as separate objects)
// they become a space. A word the engine marks as hyphenated at a line end
// reads as printed ("argu-", line break, "ment") or, for searching, whole.
enum class PageTextUse { Reading, Searching };
struct PageText {
    QString text;
    std::vector<int> charAt;
    std::vector<qsizetype> joins;  // offsets in text where a hyphenated word was joined
    int chars = 0;  // the engine's characters on the page, which charAt indexes
};
PageText pageText(FPDF_TEXTPAGE textPage, PageTextUse use);

// The page texts a document's searches keep (pdfdocument_search.cpp) are
// dropped whenever its engine document is replaced or closed, and with it.
void forgetSearchTexts(const void *document);

// A page's text as searching reads it, kept for one engine document and
// page revision, so searching again asks the engine only about pages that
// may hold a hit, and an expression runs over the kept text.
struct SearchText {
    FPDF_DOCUMENT doc = nullptr;
    quint64 revision = 0;
    PageText text;
    QString folded;  // text in small letters, for queries of any case
};
// The kept text of `document`'s page when it still belongs to `doc` at that
// page revision; null otherwise.
std::shared_ptr<const SearchText> keptSearchText(const void *document, FPDF_DOCUMENT doc, int page,
                                                 quint64 revision);
// Keeps a page's text (within the document's budget) and gives it back.
std::shared_ptr<const SearchText> keepSearchText(const void *document, FPDF_DOCUMENT doc,
                                                 int page, quint64 revision, PageText text);

// Tells the closed-document listener, if any (pdfdocument_fontprograms.cpp).
void notifyDocumentClosed(const PdfDocument *document);

// A page object's box in page points; an image's turned corners are taken
// into account. Empty when the engine knows no box.
QRectF pageObjectBounds(FPDF_PAGEOBJECT object, int type);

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
// The engine's full copy packed (pdfcompact.h) where that works, else as the
// engine wrote it, written to `device`.
enum class PackedWrite { Written, EngineFailed, WriteFailed };
PackedWrite writePackedCopy(FPDF_DOCUMENT doc, QIODevice *device, FPDF_DWORD flags);

// Bitmaps shared by rendering, picture extraction and the writers.
FPDF_BITMAP createBitmapFromQImage(QImage &image);
QImage renderLoadedPageImage(FPDF_PAGE page, double scale);
QImage qImageFromPdfiumBitmap(FPDF_BITMAP bitmap);
// An opaque bitmap (grey, 24- or 32-bit colour without alpha) as 8-bit grey
// when it is grey or `grey` asks for it, else as 32-bit RGB; null for any
// other bitmap.
QImage opaquePictureFromPdfiumBitmap(FPDF_BITMAP bitmap, bool grey);
QImage imageForPdfiumBitmap(const QImage &image);

// Largest picture a render may allocate; larger requests fail cleanly.
constexpr int kMaxRenderSide = 32767;
constexpr qint64 kMaxRenderBytes = qint64(1) << 30;
bool renderSizeAllowed(qint64 width, qint64 height);

// Whole pixels a side of `points` covers at `scale`, rounded up; a product
// that passes a whole number only by floating error is that number (792 pt at
// 150 dpi is 1650.0000000000002, which is 1650 pixels, not 1651).
inline double pixelExtent(double points, double scale)
{
    return std::ceil(points * scale - 1e-6);
}

}  // namespace pdfinternal
