/*
 * Restates the engine's types, structs and constants by hand and keeps one macro list of its
 * functions. The list is expanded twice: here into the null function pointers of PdfiumApi, and in
 * the loader into one symbol lookup per entry, so a new entry gets both its member and its lookup.
 * One name the library lacks makes the whole load fail. The compiler cannot compare these
 * declarations with the library, so a wrong parameter type, field order or constant builds cleanly
 * and goes wrong only when called. Callers load the table first, then initialise the engine, then
 * use the rest.
 */
#pragma once
// Our declarations of the PDF engine's C interface and the table through
// which pdf/ calls it. The engine is opened at run time from the program's
// own folder; nothing outside pdf/ includes this header.

#include <cstddef>
#include <cstdint>
#include <QString>

extern "C" {
// The handles point to structs that are never defined, so the compiler keeps the kinds apart and
// code can only pass them back to the engine. A document from FPDF_LoadMemDocument64 reads from
// the caller's buffer, which must stay alive and unchanged until FPDF_CloseDocument.
typedef struct fpdf_document_t__ *FPDF_DOCUMENT;
// Closed with FPDF_ClosePage. Edits to its page objects reach the saved file only after
// FPDFPage_GenerateContent has rebuilt the content stream, which must happen before the page is
// closed.
typedef struct fpdf_page_t__ *FPDF_PAGE;
// The extracted text of one page, closed with FPDFText_ClosePage before its page is. Character
// indices run from 0 to FPDFText_CountChars - 1 and include characters the engine added itself,
// such as spaces between words, which FPDFText_IsGenerated tells apart.
typedef struct fpdf_textpage_t__ *FPDF_TEXTPAGE;
// Row y starts at buffer + y * stride; the stride can exceed the width times the bytes per pixel.
// FPDFBitmap_Destroy does not free a pixel buffer the caller supplied to FPDFBitmap_CreateEx.
typedef struct fpdf_bitmap_t__ *FPDF_BITMAP;
// A newly created object belongs to the caller until it is inserted into a page, which then owns
// it. FPDFPage_RemoveObject hands it back, so the caller must insert it again or call
// FPDFPageObj_Destroy.
typedef struct fpdf_pageobject_t__ *FPDF_PAGEOBJECT;
// A named tag with parameters on a page object. It belongs to that object, so there is no call to
// close it.
typedef struct fpdf_pageobjectmark_t__ *FPDF_PAGEOBJECTMARK;
// A font made by one of the FPDFText_Load calls is released with FPDFFont_Close; one from
// FPDFTextObj_GetFont stays owned by its text object and must not be closed.
typedef struct fpdf_font_t__ *FPDF_FONT;
// A running search. It starts before the first match, so FPDFText_FindNext must succeed once
// before the result index and count mean anything; FPDFText_FindClose ends it.
typedef struct fpdf_schhandle_t__ *FPDF_SCHHANDLE;
// Web addresses recognised in the text of a text page, which need no link annotation in the file.
// Closed with FPDFLink_CloseWebLinks.
typedef struct fpdf_pagelink_t__ *FPDF_PAGELINK;
// A link annotation of the page, unlike FPDF_PAGELINK. FPDFLink_Enumerate keeps its place in the
// int it is given, which must be 0 before the first call.
typedef struct fpdf_link_t__ *FPDF_LINK;
// FPDFDest_GetDestPageIndex turns it into a page index counted from zero, or -1 when the page
// cannot be found.
typedef struct fpdf_dest_t__ *FPDF_DEST;
// What a link or bookmark does when followed. FPDFAction_GetType comes first, since its answer
// decides which of the other getters applies.
typedef struct fpdf_action_t__ *FPDF_ACTION;
// A node of the outline tree. A null parent given to FPDFBookmark_GetFirstChild asks for the first
// top-level entry. A malformed file can link entries in a circle, so a walk must remember where it
// has been. FPDFBookmark_GetTitle counts bytes of UTF-16 with the final zero: the title "Ab" needs
// 6.
typedef struct fpdf_bookmark_t__ *FPDF_BOOKMARK;
// Both FPDFPage_GetAnnot and FPDFPage_CreateAnnot return a handle to be released with
// FPDFPage_CloseAnnot; that frees the handle and leaves the annotation on the page.
typedef struct fpdf_annotation_t__ *FPDF_ANNOTATION;
// A page of one document wrapped for drawing in another; FPDF_NewXObjectFromPage takes the
// destination document first and the source second. Several form objects can be made from one
// handle, which is released with FPDF_CloseXObject.
typedef struct fpdf_xobject_t__ *FPDF_XOBJECT;
// Read-only and owned by the document. FPDFSignatureObj_GetByteRange fills pairs of ints, an
// offset and a length, and its length argument and result count ints, not bytes.
typedef const struct fpdf_signature_t__ *FPDF_SIGNATURE;
// A glyph's outline, held by the font. A segment count of zero means nothing is drawn, as for a
// space.
typedef struct fpdf_glyphpath_t__ *FPDF_GLYPHPATH;
// Read in three steps: the number of paths, the number of segments of a path, then each segment by
// both indices. The counts are -1 on failure, so they need a signed type.
typedef struct fpdf_clippath_t__ *FPDF_CLIPPATH;
typedef struct fpdf_pathsegment_t *FPDF_PATHSEGMENT;
// Zero is failure or false and any other value is true, so test it as a condition rather than
// comparing it with 1.
typedef int FPDF_BOOL;
// As wide as the platform's unsigned long, 8 bytes on 64-bit Linux; a fixed 32-bit type would not
// match the engine's interface. FPDFBitmap_FillRect reads its colour from it as 0xAARRGGBB, so
// 0xFFFF0000 is opaque red.
typedef unsigned long FPDF_DWORD;
// One UTF-16 code unit, not a whole character: U+1F600 takes two, 0xD83D and 0xDE00.
typedef unsigned short FPDF_WCHAR;
// Ends at the first zero unit, as no length goes with it; text holding a null character would be
// cut there.
typedef const FPDF_WCHAR *FPDF_WIDESTRING;
// Zero-terminated bytes whose meaning depends on the function. FPDF_ImportPages takes a page range
// such as "1,3,5-7" counted from one, with null for all pages, whereas FPDF_ImportPagesByIndex
// counts from zero.
typedef const char *FPDF_BYTESTRING;
typedef int FPDF_TEXT_RENDERMODE;
typedef int FPDF_ANNOTATION_SUBTYPE;

// Maps (x, y) to (a*x + c*y + e, b*x + d*y + f). With a = d = 2, b = c = 0, e = 10 and f = 20, the
// point (3, 4) goes to (16, 28).
typedef struct {
    float a, b, c, d, e, f;
} FS_MATRIX;
// In page space y grows upwards, so top is normally the larger value and the height is top -
// bottom. Mind the order: the box getters that take separate pointers differ, with
// FPDFPageObj_GetBounds giving left, bottom, right, top and FPDFText_GetCharBox giving left,
// right, bottom, top.
typedef struct {
    float left, top, right, bottom;
} FS_RECTF;
// In points of 1/72 inch, so an A4 page is about 595 by 842. FPDF_GetPageSizeByIndexF fills it
// without the page having to be loaded.
typedef struct {
    float width, height;
} FS_SIZEF;
typedef struct {
    float x, y;
} FS_POINTF;
// Four corners, which need not form an upright rectangle. The upright box around them takes the
// smallest and largest of the x values and of the y values.
typedef struct {
    float x1, y1, x2, y2, x3, y3, x4, y4;
} FS_QUADPOINTSF;

// The receiver of a saved document. FPDF_SaveAsCopy passes the struct's own address back to the
// callback, so a caller can place it at the start of a larger struct and reach its own data from
// there.
typedef struct FPDF_FILEWRITE_ {
    // The engine expects 1 here.
    int version;
    // Called repeatedly with consecutive blocks, which are to be appended in order. Returning zero
    // reports a failure and makes the save fail. The data is only lent for the duration of the
    // call.
    int (*WriteBlock)(struct FPDF_FILEWRITE_ *self, const void *data, unsigned long size);
} FPDF_FILEWRITE;

// Lets the engine pull file bytes on demand. With FPDFImageObj_LoadJpegFileInline the content is
// copied during the call, so the source need not outlive it.
typedef struct {
    unsigned long m_FileLen;
    // Must fill the whole of buf from the given byte offset and return nonzero, or return zero on
    // error. The engine asks only for ranges within m_FileLen.
    int (*m_GetBlock)(void *param, unsigned long position, unsigned char *buf, unsigned long size);
    // Handed back unchanged as the callback's first argument; the engine does not look inside.
    void *m_Param;
} FPDF_FILEACCESS;

// Width and height are the stored pixels, while the resolutions depend on how large the image is
// drawn: 600 pixels across 144 points, which is 2 inches, give 300 dpi.
typedef struct {
    unsigned int width;
    unsigned int height;
    float horizontal_dpi;
    float vertical_dpi;
    // This and the colour space are found only when FPDFImageObj_GetImageMetadata is given the
    // page the image is on.
    unsigned int bits_per_pixel;
    int colorspace;
    // -1 when the image has no such id, since 0 is a valid one.
    int marked_content_id;
} FPDF_IMAGEOBJ_METADATA;

// Passed to FPDF_InitLibraryWithConfig before other engine calls.
typedef struct {
    // Tells the engine how many of the fields below it may read: 2 covers those up to
    // m_v8EmbedderSlot, 3 adds m_pPlatform and 4 adds m_RendererType. A field beyond the stated
    // version is ignored.
    int version;
    // An array of folder paths ended by a null pointer, searched in place of the default font
    // folders; a null array keeps the defaults.
    const char **m_pUserFontPaths;
    // This, the embedder slot and the platform matter only to an engine built with JavaScript
    // support.
    void *m_pIsolate;
    unsigned int m_v8EmbedderSlot;
    void *m_pPlatform;
    int m_RendererType;
} FPDF_LIBRARY_CONFIG;
}

namespace pdfium {
// These enums are unscoped, so their values pass to the C functions without a cast, and the
// namespace keeps the names from clashing. The numbers are the engine's own and cannot be
// renumbered. A form object holds further objects, so a walk over a page's content must descend
// with FPDFFormObj_GetObject to meet them all.
enum : int {
    PAGEOBJ_UNKNOWN = 0, PAGEOBJ_TEXT = 1, PAGEOBJ_PATH = 2, PAGEOBJ_IMAGE = 3,
    PAGEOBJ_SHADING = 4, PAGEOBJ_FORM = 5,
};
// The names give byte order in memory, blue first, with 1 byte per pixel for grey, 3 for BGR and 4
// for the others. In the premultiplied form the colours are already scaled by alpha:
// half-transparent red is 0, 0, 128, 128 instead of 0, 0, 255, 128.
enum : int {
    BITMAP_UNKNOWN = 0, BITMAP_GRAY = 1, BITMAP_BGR = 2, BITMAP_BGRX = 3, BITMAP_BGRA = 4,
    BITMAP_BGRA_PREMUL = 5,
};
// Single bits to be combined with OR. Without RENDER_ANNOT the page is drawn without its
// annotations.
enum : int {
    RENDER_ANNOT = 0x01, RENDER_LCD_TEXT = 0x02, RENDER_PRINTING = 0x800, RENDER_NO_SMOOTHIMAGE = 0x2000,
};
// Every render of the program draws annotations with LCD-optimised text.
constexpr int kRenderFlags = RENDER_ANNOT | RENDER_LCD_TEXT;
// Alternatives, not bits to combine. An incremental save keeps the original bytes and appends the
// changes, so the byte ranges covered by existing signatures stay as they were; a non-incremental
// one writes the file anew.
enum : FPDF_DWORD { SAVE_NONE = 0, SAVE_INCREMENTAL = 1, SAVE_NO_INCREMENTAL = 2 };
// With neither bit set a search ignores case and also matches inside words.
enum : unsigned long { MATCH_CASE = 0x1, MATCH_WHOLE_WORD = 0x2 };
// For the fill argument of FPDFPath_SetDrawMode; stroking is its separate last argument. For two
// nested rectangles drawn in the same direction, the alternate (even-odd) rule leaves the inner
// one as a hole, while winding fills both.
enum : int { FILLMODE_NONE = 0, FILLMODE_ALTERNATE = 1, FILLMODE_WINDING = 2 };
// The numbers are those of the PDF text rendering modes. Invisible text paints nothing but can
// still be searched and copied, as in a text layer over a scanned page. A file's text may also use
// modes not named here.
enum : int { TEXTRENDER_FILL = 0, TEXTRENDER_FILL_STROKE = 2, TEXTRENDER_INVISIBLE = 3 };
// For the type argument of FPDFText_LoadFont; whether the font is made a CID font is its separate
// last argument.
enum : int { FONT_TYPE1 = 1, FONT_TRUETYPE = 2 };
// FPDFAction_GetURIPath applies to the URI type alone and FPDFAction_GetFilePath to those that
// name a file. A destination from a remote go-to refers to pages of that other file, so its index
// must not be used on the open document.
enum : unsigned long {
    ACTION_UNSUPPORTED = 0, ACTION_GOTO = 1, ACTION_REMOTEGOTO = 2, ACTION_URI = 3,
    ACTION_LAUNCH = 4, ACTION_EMBEDDEDGOTO = 5,
};
// The gaps in the numbers are subtypes left out here, so FPDFAnnot_GetSubtype can return values
// with no name in this list and a switch over it needs a default.
enum : int {
    ANNOT_TEXT = 1, ANNOT_LINK = 2, ANNOT_FREETEXT = 3, ANNOT_SQUARE = 5, ANNOT_HIGHLIGHT = 9,
    ANNOT_UNDERLINE = 10, ANNOT_SQUIGGLY = 11, ANNOT_STRIKEOUT = 12, ANNOT_STAMP = 13,
    ANNOT_INK = 15, ANNOT_POPUP = 16, ANNOT_WIDGET = 20,
};
enum : int { OBJECT_NUMBER = 2, OBJECT_STRING = 3 };
// Chooses which colour FPDFAnnot_SetColor sets: the main one, or the interior of shapes such as
// squares. The call fails on an annotation that already has an appearance stream.
enum : int { ANNOT_COLOR = 0, ANNOT_INTERIOR_COLOR = 1 };
// The value is 4, the third bit. An annotation without it shows on screen but is left out of
// printed output.
enum : int { ANNOT_FLAG_PRINT = 1 << 2 };
// Bits of a document's permission word (PDF user access permissions).
enum : unsigned long {
    // A set bit grants the right. A word whose low bits are 0x14 (16 + 4) allows printing and
    // copying but not modifying. FPDF_GetDocPermissions returns all bits set for a document
    // without protection, so the same tests work there.
    PERMIT_PRINT = 1u << 2, PERMIT_MODIFY = 1u << 3, PERMIT_COPY = 1u << 4,
};
}  // namespace pdfium

// X(return type, name, parameter list) for every engine function pdf/ uses.
#define QORL_PDFIUM_FUNCTIONS(X)                                                                   \
    X(void, FPDF_InitLibraryWithConfig, (const FPDF_LIBRARY_CONFIG *))                             \
    X(unsigned long, FPDF_GetLastError, (void))                                                    \
    X(FPDF_DOCUMENT, FPDF_LoadMemDocument64, (const void *, size_t, FPDF_BYTESTRING))              \
    X(FPDF_DOCUMENT, FPDF_CreateNewDocument, (void))                                               \
    X(void, FPDF_CloseDocument, (FPDF_DOCUMENT))                                                   \
    X(int, FPDF_GetPageCount, (FPDF_DOCUMENT))                                                     \
    X(FPDF_BOOL, FPDF_DocumentHasValidCrossReferenceTable, (FPDF_DOCUMENT))                        \
    X(FPDF_BOOL, FPDF_GetPageSizeByIndexF, (FPDF_DOCUMENT, int, FS_SIZEF *))                       \
    X(FPDF_BOOL, FPDF_GetFileVersion, (FPDF_DOCUMENT, int *))                                      \
    X(unsigned long, FPDF_GetDocPermissions, (FPDF_DOCUMENT))                                      \
    X(int, FPDF_GetSecurityHandlerRevision, (FPDF_DOCUMENT))                                       \
    X(FPDF_PAGE, FPDF_LoadPage, (FPDF_DOCUMENT, int))                                              \
    X(void, FPDF_ClosePage, (FPDF_PAGE))                                                           \
    X(float, FPDF_GetPageWidthF, (FPDF_PAGE))                                                      \
    X(float, FPDF_GetPageHeightF, (FPDF_PAGE))                                                     \
    X(FPDF_BOOL, FPDF_SaveAsCopy, (FPDF_DOCUMENT, FPDF_FILEWRITE *, FPDF_DWORD))                   \
    X(FPDF_BOOL, FPDF_ImportPages, (FPDF_DOCUMENT, FPDF_DOCUMENT, FPDF_BYTESTRING, int))           \
    X(FPDF_BOOL, FPDF_ImportPagesByIndex,                                                          \
      (FPDF_DOCUMENT, FPDF_DOCUMENT, const int *, unsigned long, int))                             \
    X(FPDF_BITMAP, FPDFBitmap_CreateEx, (int, int, int, void *, int))                              \
    X(void, FPDFBitmap_Destroy, (FPDF_BITMAP))                                                     \
    X(FPDF_BOOL, FPDFBitmap_FillRect, (FPDF_BITMAP, int, int, int, int, FPDF_DWORD))               \
    X(void, FPDF_RenderPageBitmap, (FPDF_BITMAP, FPDF_PAGE, int, int, int, int, int, int))         \
    X(int, FPDFBitmap_GetWidth, (FPDF_BITMAP))                                                     \
    X(int, FPDFBitmap_GetHeight, (FPDF_BITMAP))                                                    \
    X(int, FPDFBitmap_GetStride, (FPDF_BITMAP))                                                    \
    X(void *, FPDFBitmap_GetBuffer, (FPDF_BITMAP))                                                 \
    X(int, FPDFBitmap_GetFormat, (FPDF_BITMAP))                                                    \
    X(FPDF_TEXTPAGE, FPDFText_LoadPage, (FPDF_PAGE))                                               \
    X(void, FPDFText_ClosePage, (FPDF_TEXTPAGE))                                                   \
    X(int, FPDFText_CountChars, (FPDF_TEXTPAGE))                                                   \
    X(unsigned int, FPDFText_GetUnicode, (FPDF_TEXTPAGE, int))                                     \
    X(FPDF_BOOL, FPDFText_GetCharBox, (FPDF_TEXTPAGE, int, double *, double *, double *, double *)) \
    X(double, FPDFText_GetFontSize, (FPDF_TEXTPAGE, int))                                          \
    X(unsigned long, FPDFText_GetFontInfo, (FPDF_TEXTPAGE, int, void *, unsigned long, int *))     \
    X(int, FPDFText_GetFontWeight, (FPDF_TEXTPAGE, int))                                           \
    X(FPDF_BOOL, FPDFText_GetFillColor,                                                            \
      (FPDF_TEXTPAGE, int, unsigned int *, unsigned int *, unsigned int *, unsigned int *))        \
    X(FPDF_PAGEOBJECT, FPDFText_GetTextObject, (FPDF_TEXTPAGE, int))                               \
    X(FPDF_BOOL, FPDFText_GetCharOrigin, (FPDF_TEXTPAGE, int, double *, double *))                 \
    X(FPDF_BOOL, FPDFText_GetLooseCharBox, (FPDF_TEXTPAGE, int, FS_RECTF *))                       \
    X(int, FPDFText_IsGenerated, (FPDF_TEXTPAGE, int))                                             \
    X(FPDF_BOOL, FPDFText_SetPositions, (FPDF_PAGEOBJECT, const float *, size_t))                  \
    X(FPDF_BOOL, FPDFTextObj_GetFontSize, (FPDF_PAGEOBJECT, float *))                              \
    X(FPDF_BOOL, FPDFPageObj_GetStrokeColor,                                                       \
      (FPDF_PAGEOBJECT, unsigned int *, unsigned int *, unsigned int *, unsigned int *))           \
    X(FPDF_BOOL, FPDFPageObj_SetStrokeColor,                                                       \
      (FPDF_PAGEOBJECT, unsigned int, unsigned int, unsigned int, unsigned int))                   \
    X(FPDF_BOOL, FPDFPageObj_GetStrokeWidth, (FPDF_PAGEOBJECT, float *))                           \
    X(FPDF_BOOL, FPDFPageObj_SetStrokeWidth, (FPDF_PAGEOBJECT, float))                             \
    X(FPDF_BOOL, FPDFFont_GetGlyphWidth, (FPDF_FONT, uint32_t, float, float *))                    \
    X(int, FPDFText_CountRects, (FPDF_TEXTPAGE, int, int))                                         \
    X(FPDF_BOOL, FPDFText_GetRect, (FPDF_TEXTPAGE, int, double *, double *, double *, double *))   \
    X(FPDF_SCHHANDLE, FPDFText_FindStart, (FPDF_TEXTPAGE, FPDF_WIDESTRING, unsigned long, int))    \
    X(FPDF_BOOL, FPDFText_FindNext, (FPDF_SCHHANDLE))                                              \
    X(int, FPDFText_GetSchResultIndex, (FPDF_SCHHANDLE))                                           \
    X(int, FPDFText_GetSchCount, (FPDF_SCHHANDLE))                                                 \
    X(void, FPDFText_FindClose, (FPDF_SCHHANDLE))                                                  \
    X(FPDF_PAGELINK, FPDFLink_LoadWebLinks, (FPDF_TEXTPAGE))                                       \
    X(int, FPDFLink_CountWebLinks, (FPDF_PAGELINK))                                                \
    X(int, FPDFLink_CountRects, (FPDF_PAGELINK, int))                                              \
    X(FPDF_BOOL, FPDFLink_GetRect,                                                                 \
      (FPDF_PAGELINK, int, int, double *, double *, double *, double *))                           \
    X(int, FPDFLink_GetURL, (FPDF_PAGELINK, int, unsigned short *, int))                           \
    X(void, FPDFLink_CloseWebLinks, (FPDF_PAGELINK))                                               \
    X(FPDF_LINK, FPDFLink_GetLinkAtPoint, (FPDF_PAGE, double, double))                             \
    X(FPDF_DEST, FPDFLink_GetDest, (FPDF_DOCUMENT, FPDF_LINK))                                     \
    X(FPDF_BOOL, FPDFLink_Enumerate, (FPDF_PAGE, int *, FPDF_LINK *))                              \
    X(FPDF_BOOL, FPDFLink_GetAnnotRect, (FPDF_LINK, FS_RECTF *))                                   \
    X(FPDF_ACTION, FPDFLink_GetAction, (FPDF_LINK))                                                \
    X(unsigned long, FPDFAction_GetType, (FPDF_ACTION))                                            \
    X(FPDF_DEST, FPDFAction_GetDest, (FPDF_DOCUMENT, FPDF_ACTION))                                 \
    X(unsigned long, FPDFAction_GetURIPath, (FPDF_DOCUMENT, FPDF_ACTION, void *, unsigned long))   \
    X(unsigned long, FPDFAction_GetFilePath, (FPDF_ACTION, void *, unsigned long))                 \
    X(int, FPDFDest_GetDestPageIndex, (FPDF_DOCUMENT, FPDF_DEST))                                  \
    X(FPDF_BOOKMARK, FPDFBookmark_GetFirstChild, (FPDF_DOCUMENT, FPDF_BOOKMARK))                   \
    X(FPDF_BOOKMARK, FPDFBookmark_GetNextSibling, (FPDF_DOCUMENT, FPDF_BOOKMARK))                  \
    X(unsigned long, FPDFBookmark_GetTitle, (FPDF_BOOKMARK, void *, unsigned long))                \
    X(FPDF_ACTION, FPDFBookmark_GetAction, (FPDF_BOOKMARK))                                        \
    X(FPDF_DEST, FPDFBookmark_GetDest, (FPDF_DOCUMENT, FPDF_BOOKMARK))                             \
    X(int, FPDF_GetSignatureCount, (FPDF_DOCUMENT))                                                \
    X(FPDF_SIGNATURE, FPDF_GetSignatureObject, (FPDF_DOCUMENT, int))                               \
    X(unsigned long, FPDFSignatureObj_GetContents, (FPDF_SIGNATURE, void *, unsigned long))        \
    X(unsigned long, FPDFSignatureObj_GetByteRange, (FPDF_SIGNATURE, int *, unsigned long))        \
    X(unsigned long, FPDFSignatureObj_GetSubFilter, (FPDF_SIGNATURE, char *, unsigned long))       \
    X(int, FPDFPage_CountObjects, (FPDF_PAGE))                                                     \
    X(FPDF_PAGEOBJECT, FPDFPage_GetObject, (FPDF_PAGE, int))                                       \
    X(int, FPDFPageObj_GetType, (FPDF_PAGEOBJECT))                                                 \
    X(FPDF_BOOL, FPDFPageObj_GetBounds, (FPDF_PAGEOBJECT, float *, float *, float *, float *))     \
    X(FPDF_BOOL, FPDFPageObj_GetRotatedBounds, (FPDF_PAGEOBJECT, FS_QUADPOINTSF *))                \
    X(FPDF_BOOL, FPDFPageObj_GetMatrix, (FPDF_PAGEOBJECT, FS_MATRIX *))                            \
    X(FPDF_BOOL, FPDFPageObj_SetMatrix, (FPDF_PAGEOBJECT, const FS_MATRIX *))                      \
    X(int, FPDFPageObj_CountMarks, (FPDF_PAGEOBJECT))                                              \
    X(FPDF_PAGEOBJECTMARK, FPDFPageObj_GetMark, (FPDF_PAGEOBJECT, unsigned long))                  \
    X(FPDF_BOOL, FPDFPageObjMark_GetParamIntValue, (FPDF_PAGEOBJECTMARK, FPDF_BYTESTRING, int *))  \
    X(int, FPDFFormObj_CountObjects, (FPDF_PAGEOBJECT))                                            \
    X(FPDF_PAGEOBJECT, FPDFFormObj_GetObject, (FPDF_PAGEOBJECT, unsigned long))                    \
    X(FPDF_BOOL, FPDFPage_GenerateContent, (FPDF_PAGE))                                            \
    X(FPDF_TEXT_RENDERMODE, FPDFTextObj_GetTextRenderMode, (FPDF_PAGEOBJECT))                      \
    X(FPDF_BITMAP, FPDFImageObj_GetBitmap, (FPDF_PAGEOBJECT))                                      \
    X(FPDF_BITMAP, FPDFImageObj_GetRenderedBitmap, (FPDF_DOCUMENT, FPDF_PAGE, FPDF_PAGEOBJECT))    \
    X(FPDF_BOOL, FPDFImageObj_GetImageMetadata,                                                    \
      (FPDF_PAGEOBJECT, FPDF_PAGE, FPDF_IMAGEOBJ_METADATA *))                                      \
    X(unsigned long, FPDFImageObj_GetImageDataRaw, (FPDF_PAGEOBJECT, void *, unsigned long))    \
    X(FPDF_BOOL, FPDFPageObj_HasTransparency, (FPDF_PAGEOBJECT))                                   \
    X(FPDF_CLIPPATH, FPDFPageObj_GetClipPath, (FPDF_PAGEOBJECT))                                   \
    X(int, FPDFClipPath_CountPaths, (FPDF_CLIPPATH))                                               \
    X(int, FPDFClipPath_CountPathSegments, (FPDF_CLIPPATH, int))                                   \
    X(FPDF_PATHSEGMENT, FPDFClipPath_GetPathSegment, (FPDF_CLIPPATH, int, int))                    \
    X(FPDF_BOOL, FPDFPathSegment_GetPoint, (FPDF_PATHSEGMENT, float *, float *))                   \
    X(FPDF_BOOL, FPDFImageObj_LoadJpegFileInline,                                                  \
      (FPDF_PAGE *, int, FPDF_PAGEOBJECT, FPDF_FILEACCESS *))                                      \
    X(FPDF_FONT, FPDFText_LoadStandardFont, (FPDF_DOCUMENT, FPDF_BYTESTRING))                      \
    X(FPDF_FONT, FPDFText_LoadFont, (FPDF_DOCUMENT, const uint8_t *, uint32_t, int, FPDF_BOOL))    \
    X(FPDF_FONT, FPDFText_LoadCidType2Font,                                                        \
      (FPDF_DOCUMENT, const uint8_t *, uint32_t, FPDF_BYTESTRING, const uint8_t *, uint32_t))      \
    X(void, FPDFFont_Close, (FPDF_FONT))                                                           \
    X(FPDF_BOOL, FPDFText_SetText, (FPDF_PAGEOBJECT, FPDF_WIDESTRING))                             \
    X(FPDF_BOOL, FPDFText_SetCharcodes, (FPDF_PAGEOBJECT, const uint32_t *, size_t))               \
    X(FPDF_PAGE, FPDFPage_New, (FPDF_DOCUMENT, int, double, double))                               \
    X(void, FPDFPage_Delete, (FPDF_DOCUMENT, int))                                                 \
    X(FPDF_BOOL, FPDF_MovePages, (FPDF_DOCUMENT, const int *, unsigned long, int))                 \
    X(int, FPDFPage_GetRotation, (FPDF_PAGE))                                                      \
    X(void, FPDFPage_SetRotation, (FPDF_PAGE, int))                                                \
    X(void, FPDFPage_SetMediaBox, (FPDF_PAGE, float, float, float, float))                         \
    X(void, FPDFPage_SetCropBox, (FPDF_PAGE, float, float, float, float))                          \
    X(void, FPDFPage_SetBleedBox, (FPDF_PAGE, float, float, float, float))                         \
    X(void, FPDFPage_SetTrimBox, (FPDF_PAGE, float, float, float, float))                          \
    X(void, FPDFPage_SetArtBox, (FPDF_PAGE, float, float, float, float))                           \
    X(FPDF_BOOL, FPDFPage_GetMediaBox, (FPDF_PAGE, float *, float *, float *, float *))            \
    X(FPDF_BOOL, FPDFPage_GetCropBox, (FPDF_PAGE, float *, float *, float *, float *))             \
    X(int, FPDFPage_GetAnnotCount, (FPDF_PAGE))                                                    \
    X(FPDF_ANNOTATION, FPDFPage_GetAnnot, (FPDF_PAGE, int))                                        \
    X(void, FPDFPage_CloseAnnot, (FPDF_ANNOTATION))                                                \
    X(FPDF_BOOL, FPDFPage_RemoveAnnot, (FPDF_PAGE, int))                                           \
    X(FPDF_ANNOTATION_SUBTYPE, FPDFAnnot_GetSubtype, (FPDF_ANNOTATION))                            \
    X(FPDF_BOOL, FPDFAnnot_GetRect, (FPDF_ANNOTATION, FS_RECTF *))                                 \
    X(FPDF_ANNOTATION, FPDFPage_CreateAnnot, (FPDF_PAGE, FPDF_ANNOTATION_SUBTYPE))                 \
    X(FPDF_BOOL, FPDFAnnot_SetRect, (FPDF_ANNOTATION, const FS_RECTF *))                           \
    X(FPDF_BOOL, FPDFAnnot_SetStringValue, (FPDF_ANNOTATION, FPDF_BYTESTRING, FPDF_WIDESTRING))    \
    X(FPDF_BOOL, FPDFAnnot_SetColor,                                                               \
      (FPDF_ANNOTATION, int, unsigned int, unsigned int, unsigned int, unsigned int))              \
    X(FPDF_BOOL, FPDFAnnot_SetFlags, (FPDF_ANNOTATION, int))                                       \
    X(void, FPDFPage_InsertObject, (FPDF_PAGE, FPDF_PAGEOBJECT))                                   \
    X(FPDF_BOOL, FPDFPage_InsertObjectAtIndex, (FPDF_PAGE, FPDF_PAGEOBJECT, size_t))               \
    X(FPDF_BOOL, FPDFPage_RemoveObject, (FPDF_PAGE, FPDF_PAGEOBJECT))                              \
    X(void, FPDFPageObj_Destroy, (FPDF_PAGEOBJECT))                                                \
    X(void, FPDFPageObj_Transform, (FPDF_PAGEOBJECT, double, double, double, double, double, double)) \
    X(FPDF_BOOL, FPDFPageObj_GetFillColor,                                                         \
      (FPDF_PAGEOBJECT, unsigned int *, unsigned int *, unsigned int *, unsigned int *))           \
    X(FPDF_BOOL, FPDFPageObj_SetFillColor,                                                         \
      (FPDF_PAGEOBJECT, unsigned int, unsigned int, unsigned int, unsigned int))                   \
    X(FPDF_PAGEOBJECT, FPDFPageObj_CreateNewRect, (float, float, float, float))                    \
    X(FPDF_PAGEOBJECT, FPDFPageObj_CreateNewPath, (float, float))                                  \
    X(FPDF_BOOL, FPDFPath_MoveTo, (FPDF_PAGEOBJECT, float, float))                                 \
    X(FPDF_BOOL, FPDFPath_LineTo, (FPDF_PAGEOBJECT, float, float))                                 \
    X(FPDF_BOOL, FPDFPath_BezierTo, (FPDF_PAGEOBJECT, float, float, float, float, float, float))   \
    X(FPDF_BOOL, FPDFPath_Close, (FPDF_PAGEOBJECT))                                                \
    X(FPDF_BOOL, FPDFPath_SetDrawMode, (FPDF_PAGEOBJECT, int, FPDF_BOOL))                          \
    X(FPDF_PAGEOBJECT, FPDFPageObj_NewImageObj, (FPDF_DOCUMENT))                                   \
    X(FPDF_BOOL, FPDFImageObj_SetBitmap, (FPDF_PAGE *, int, FPDF_PAGEOBJECT, FPDF_BITMAP))         \
    X(FPDF_BOOL, FPDFImageObj_SetMatrix,                                                           \
      (FPDF_PAGEOBJECT, double, double, double, double, double, double))                           \
    X(FPDF_PAGEOBJECT, FPDFPageObj_CreateTextObj, (FPDF_DOCUMENT, FPDF_FONT, float))               \
    X(FPDF_PAGEOBJECT, FPDFPageObj_NewTextObj, (FPDF_DOCUMENT, FPDF_BYTESTRING, float))            \
    X(FPDF_BOOL, FPDFTextObj_SetTextRenderMode, (FPDF_PAGEOBJECT, FPDF_TEXT_RENDERMODE))           \
    X(FPDF_FONT, FPDFTextObj_GetFont, (FPDF_PAGEOBJECT))                                           \
    X(size_t, FPDFFont_GetBaseFontName, (FPDF_FONT, char *, size_t))                               \
    X(FPDF_BOOL, FPDFFont_GetFontData, (FPDF_FONT, uint8_t *, size_t, size_t *))                   \
    X(int, FPDFFont_GetIsEmbedded, (FPDF_FONT))                                                    \
    X(FPDF_GLYPHPATH, FPDFFont_GetGlyphPath, (FPDF_FONT, uint32_t, float))                         \
    X(int, FPDFGlyphPath_CountGlyphSegments, (FPDF_GLYPHPATH))                                     \
    X(int, FPDFFont_GetFlags, (FPDF_FONT))                                                         \
    X(FPDF_BOOL, FPDFFont_GetItalicAngle, (FPDF_FONT, int *))                                      \
    X(FPDF_BOOL, FPDFPageObj_SetBlendMode, (FPDF_PAGEOBJECT, FPDF_BYTESTRING))                     \
    X(unsigned long, FPDFTextObj_GetText,                                                          \
      (FPDF_PAGEOBJECT, FPDF_TEXTPAGE, FPDF_WCHAR *, unsigned long))                               \
    X(FPDF_PAGEOBJECTMARK, FPDFPageObj_AddMark, (FPDF_PAGEOBJECT, FPDF_BYTESTRING))                \
    X(FPDF_BOOL, FPDFPageObjMark_GetName,                                                          \
      (FPDF_PAGEOBJECTMARK, FPDF_WCHAR *, unsigned long, unsigned long *))                         \
    X(FPDF_BOOL, FPDFPageObjMark_GetParamBlobValue,                                                \
      (FPDF_PAGEOBJECTMARK, FPDF_BYTESTRING, unsigned char *, unsigned long, unsigned long *))     \
    X(FPDF_BOOL, FPDFPageObjMark_SetIntParam,                                                      \
      (FPDF_DOCUMENT, FPDF_PAGEOBJECT, FPDF_PAGEOBJECTMARK, FPDF_BYTESTRING, int))                 \
    X(FPDF_BOOL, FPDFPageObjMark_SetBlobParam,                                                     \
      (FPDF_DOCUMENT, FPDF_PAGEOBJECT, FPDF_PAGEOBJECTMARK, FPDF_BYTESTRING, const unsigned char *, \
       unsigned long))                                                                             \
    X(FPDF_XOBJECT, FPDF_NewXObjectFromPage, (FPDF_DOCUMENT, FPDF_DOCUMENT, int))                  \
    X(FPDF_PAGEOBJECT, FPDF_NewFormObjectFromXObject, (FPDF_XOBJECT))                              \
    X(void, FPDF_CloseXObject, (FPDF_XOBJECT))

// Members carry the engine's own function names, so a call reads g_pdfium->FPDF_GetPageCount(doc).
// They start null, but a non-null table from loadPdfiumApi has every one set, so callers need no
// test per function.
struct PdfiumApi {
// The entry for FPDF_GetPageCount becomes int(*FPDF_GetPageCount) (FPDF_DOCUMENT) = nullptr. Each
// parameter list in the function list keeps its own parentheses, so that its commas do not split
// it into several macro arguments.
#define QORL_PDFIUM_MEMBER(ret, name, args) ret(*name) args = nullptr;
    QORL_PDFIUM_FUNCTIONS(QORL_PDFIUM_MEMBER)
#undef QORL_PDFIUM_MEMBER
};

// Opens the engine library once per process and fills the table. Returns
// null, with the reason in *error, when the library or a function is missing.
const PdfiumApi *loadPdfiumApi(QString *error);

// The folder the engine is loaded from: QORL_PDFIUM_DIR when set (tests of
// an installed tree), else the folder of the running executable.
QString pdfiumLibraryPath();

// The loaded table; only valid after a successful loadPdfiumApi.
extern const PdfiumApi *g_pdfium;
