#pragma once
// One open PDF document and the only gateway to the PDF engine. Documents are
// shared between the interface and pool threads; every engine call of every
// document runs under one process-wide mutex, page metrics are cached under a
// per-document read-write lock so they answer while the engine is busy (a
// page size is read from the engine the first time it is asked for).

#include "text/textblock.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QPointF>
#include <QReadWriteLock>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct fpdf_document_t__;
struct fpdf_page_t__;
class QRegularExpression;
struct FPDF_FILEWRITE_;

enum class PdfRenderLayer : int {
    AllContent = 0,   // everything on the page
    WithoutText = 1,  // everything except text objects
    TextOnly = 2,     // text objects only
};

class PdfDocument : public std::enable_shared_from_this<PdfDocument>
{
public:
    struct Revision {
        quint64 document = 0;
        QList<quint64> pages;
    };

    struct FindOptions {
        bool caseSensitive = false;
        bool wholeWord = false;
        bool useRegex = false;
    };

    struct LinkTarget {
        int kind = 0;  // 0 nothing, 1 page of this document, 2 web address, 3 file
        int page = -1;
        QUrl url;
        QString filePath;
    };

    struct OutlineItem {
        QString title;
        int page = -1;
        QUrl url;
        QList<OutlineItem> children;
    };

    struct EmbeddedSignature {
        QByteArray contents;
        QList<int> byteRange;
        QString subFilter;
    };

    // reading: one link of a page with the area it covers.
    struct PageLink {
        QRectF rect;
        LinkTarget target;
        bool fromText = false;  // an address written in the page text, not a link annotation
    };

    struct CellReplacement {
        QRectF rect;
        QImage background;
        std::vector<TextBlock> blocks;
    };

    struct CompressionOptions {
        int imageDpi = 150;
        int jpegQuality = 55;
        bool grayscale = false;
        bool recompressSmallImages = true;
        bool rasterizePages = true;
        bool monochrome = false;
    };

    struct CompressionEstimate {
        qint64 bytes = -1;
        QString label;
        CompressionOptions options;
        bool sampled = false;
    };

    // One of several forecasts made at once: -1 bytes and the reason when it
    // failed.
    struct CompressionForecast {
        qint64 bytes = -1;
        bool sampled = false;
        QString error;
    };

    // What the file itself says: its PDF version and its protection. The
    // permissions are those in force for this session: all of them for an
    // unprotected file or one opened with its owner password.
    struct FileFacts {
        int version = 0;  // 14 for PDF 1.4; 0 when unknown (a new document)
        bool encrypted = false;
        int securityRevision = -1;  // of the standard security handler; -1 without one
        bool canPrint = true;
        bool canCopy = true;
        bool canModify = true;
    };

    PdfDocument();
    ~PdfDocument();
    PdfDocument(const PdfDocument &) = delete;
    PdfDocument &operator=(const PdfDocument &) = delete;

    // Lifecycle, revisions and page metrics.
    void close();
    Revision revision() const;
    int pageCount() const;
    // The first call for a page not read yet takes the engine lock briefly.
    QSizeF pageSize(int page) const;
    void markModified(int page);
    // The file was written from elsewhere (a copy with more in it): the
    // document is modified, its content and revisions unchanged, and the file
    // now at its path is the one its saves replace.
    void markDiffersFromFile();

    // Safe to call from any thread at any time.
    QString lastError() const;
    QString filePath() const;
    bool isModified() const { return m_modified.load(); }
    bool isOpen() const { return m_doc.load() != nullptr; }

    // Opening, saving, copies and working copies.
    bool open(const QString &path);
    // Opens a password-protected file with its user or owner password. The
    // password stays in this process's memory while the document is open (its
    // own saved copies keep the file's encryption and are read back with it)
    // and is never written anywhere.
    bool open(const QString &path, const QString &password);
    // The last open failed only for want of the right password.
    bool passwordRequired() const { return m_passwordRequired.load(); }
    FileFacts fileFacts() const;
    bool openBytes(const QByteArray &data);
    bool createEmpty();
    // Why the opened file looks damaged (no page found, or fewer pages than
    // another reader finds); empty when it does not. Such a document is never
    // saved over its own file unless the user agreed to it.
    QString damageWarning() const;
    void allowSavingOverDamagedFile();
    bool save(const QString &path);
    bool saveAs(const QString &path);
    bool saveCopy(const QString &path) const;
    std::shared_ptr<PdfDocument> workingCopy() const;
    bool adoptWorkingCopy(PdfDocument &copy, std::optional<quint64> expectedRevision);
    bool extractPageSubset(const QList<int> &pages, const QString &path);

    // Rendering.
    QImage renderPageLayer(int page, double scale, int rotation, PdfRenderLayer layer,
                           bool transparent) const;
    QImage renderPage(int page, double scale, int rotation) const;
    QImage renderPageRegion(int page, double scale, QRectF region) const;
    // The pixels `area` of the opaque picture renderPage(page, scale,
    // rotation) would give, drawn alone: a large zoom renders only the part
    // of a page on screen. Null when the area lies outside the picture.
    QImage renderPageArea(int page, double scale, int rotation, QRect area) const;
    // The same for printing: without `annotations` the page's annotations
    // (notes, highlights, stamps) are left out; text is drawn for paper,
    // without sub-pixel smoothing.
    QImage renderPageAreaForPrint(int page, double scale, QRect area, bool annotations) const;
    // The same drawn into `target`, whose size is the area's and whose
    // memory the caller keeps (RGB32 or ARGB32), the area starting at
    // `origin` of the page's picture: bands of many pages go through one
    // buffer. False when the page cannot be drawn or the area leaves its
    // picture.
    bool renderPageAreaForPrintInto(
        QImage &target, int page, double scale, QPoint origin, bool annotations) const;
    // The page in 8-bit grey on white, drawn into `reuse` when that picture
    // already has the size and is not shared, so a run over many pages
    // keeps one buffer instead of a fresh one per page.
    QImage renderPageGrey(int page, double scale, QImage reuse = {}) const;

    // Page operations and annotations.
    bool deletePage(int page);
    bool rotatePage(int page, int degrees);
    bool movePage(int from, int to);
    bool insertBlankPage(int index, QSizeF size);
    bool appendRenderedPage(const QImage &image, QSizeF size);
    bool appendPage(const QString &path, int sourcePage);
    // The pages of the PDF at `path` inserted at `index` (-1: at the end).
    // They go into a full copy that replaces the document only when it holds
    // every page; with `inPlace` (a document nobody shows yet, such as a
    // merge being built) they go straight in, and on failure the pages added
    // are taken out again, which saves a copy of the whole document per file.
    bool importPdfPages(const QString &path, int index,
                        const std::shared_ptr<std::atomic<bool>> &cancel, bool inPlace = false);
    bool replacePageWithImage(int page, const QImage &image);
    bool addImageToPage(int page, QPointF position, QSizeF size, const QImage &image);
    bool addMarkupAnnot(int page, const QRectF &rect, const QColor &color, int kind);
    // The printed lines of a page's text inside `areas` (PDF page space):
    // for each line, the box of its characters in the areas from the font's
    // descent to its ascent, its baseline and the height of its lowercase
    // letters. Lines side by side with a wide gap (columns) are apart.
    // `pageHasText` (when given) tells whether the page has any text at all.
    struct TextLineBox {
        QRectF box;
        double baseline = 0;
        double xHeight = 0;
        double fontSize = 0;
    };
    std::vector<TextLineBox> textLineBoxes(
        int page, const QList<QRectF> &areas, bool *pageHasText = nullptr) const;
    // Marks text lines, one mark each: a highlight over the line's box, an
    // underline just under the baseline (within the descent), a strike-out
    // through the middle of the lowercase letters.
    bool addTextMarkup(
        int page, const std::vector<TextLineBox> &lines, const QColor &color, int kind);
    // Where the mark of a kind lies for a line (PDF page space).
    static QRectF markupBand(const TextLineBox &line, int kind);
    bool addHighlightAnnot(int page, const QRectF &rect, const QColor &color);
    bool addFreeText(int page, QRectF rect, const QString &text, const QString &family,
                     float size, QColor color);
    bool addStickyNote(int page, QPointF position, const QString &text, const QString &author);

    // Reading page content.
    std::vector<TextBlock> extractText(int page) const;
    // The font programs a page embeds for its text, so the view can draw a
    // page's text with the very glyphs the page has.
    struct FontProgram {
        QString baseName;  // as the file names it, subset tag included
        QByteArray data;   // TrueType, OpenType, Type 1 or bare CFF
        // Advance in thousandths of an em of each character the page draws
        // with the font, as the file's widths give it.
        QHash<uint, double> advances;
    };
    struct PageFontPrograms {
        std::vector<FontProgram> programs;
        std::vector<int> charProgram;  // per page character: its program, -1 none
    };
    PageFontPrograms pageFontPrograms(int page) const;
    // Told of every document closed or destroyed (from the thread that does
    // it), for what other layers keep per document; one listener.
    static void setClosedListener(void (*listener)(const PdfDocument *));
    QString extractAllText(int page) const;
    QString extractAllTextAllPages() const;
    std::vector<TextBlock> extractImages(int page) const;
    // Pixels per point of the picture that is the whole page (a scan: one
    // image covering at least 90% of it), 0 when there is none. Rendering a
    // scan finer than this only invents pixels.
    double pagePictureZoom(int page) const;
    QList<QRectF> findText(int page, const QString &text) const;
    QList<QRectF> findTextWithOptions(int page, const QString &text,
                                      const FindOptions &options) const;
    // False only when the text this document keeps of the page from earlier
    // searches shows the query has no hit there; reads nothing new.
    bool mayFindText(int page, const QString &text, const FindOptions &options) const;
    LinkTarget linkAtPoint(int page, QPointF point) const;
    QList<OutlineItem> outline() const;
    QList<EmbeddedSignature> embeddedSignatures() const;
    QList<PageLink> pageLinks(int page) const;  // reading: link annotations, then text links

    // Writing edited and recognised text.
    bool overlayOcrText(int page, const std::vector<TextBlock> &blocks, bool allEdited);
    // Commits a page's edited block layer: writes `blocks` as above and
    // removes from the page what each of `deleted` stood for (its text
    // objects, stored rich block, invisible text and scanned ink, or its
    // picture), writing nothing for them. `blocks` may then be empty: a
    // layer whose every block the user deleted. Both empty is refused.
    bool overlayOcrText(int page, const std::vector<TextBlock> &blocks, bool allEdited,
                        const std::vector<TextBlock> &deleted);
    bool replaceTableCells(int page, const std::vector<CellReplacement> &cells);

    // Export, import and compression.
    // A set `cancel` stops the work between pages: nothing is written (a
    // file at `path` stays as it was) and lastError says it was cancelled.
    using CancelFlag = std::shared_ptr<std::atomic<bool>>;
    // Page pictures already written when an export of pictures is
    // cancelled stay; the page being drawn is not written. `progress`, when
    // given, hears each page before it is drawn (any thread).
    bool exportDocument(const QString &format, const QString &path, int dpi,
                        const CancelFlag &cancel = {},
                        const std::function<void(int page, int count)> &progress = {});
    bool importDocument(const QString &path);
    bool compressTo(const QString &path, const CompressionOptions &options,
                    const CancelFlag &cancel = {});
    qint64 estimateCompressedSize(const CompressionOptions &options, bool *sampled,
                                  const CancelFlag &cancel = {});
    CompressionEstimate estimateMinimumCompressedSize(const CancelFlag &cancel = {});
    // The forecasts of several option sets in one pass, each the figure
    // estimateCompressedSize gives for it alone: every page is drawn once
    // per resolution and that picture encoded for every set drawn at it.
    QList<CompressionForecast> estimateCompressedSizes(const QList<CompressionOptions> &options,
                                                       const CancelFlag &cancel = {});

private:
    using DocHandle = fpdf_document_t__ *;

    QImage renderAreaWithFlags(int page, double scale, int rotation, QRect area, int flags) const;

    // All called with m_mutex held.
    bool loadFromFileUnlocked(const QString &path, const QByteArray &password = {});
    // All pages (-1) or one page's size read again when next asked for.
    void refreshPageMetricsUnlocked(int page = -1);
    QSizeF pageSizeUnlocked(int page) const;
    // The size cached for a page; *known is false when it was not read yet.
    QSizeF cachedPageSize(int page, bool *known) const;
    void touchUnlocked(int page);
    // Before a page is written from the engine's objects: puts back text the
    // engine's reading placed off its content (see lostkerning.h), while the
    // page is still as the document's bytes hold it. `page` is the engine's.
    void restoreLostKerningUnlocked(fpdf_page_t__ *pdfPage, int page) const;
    // The engine document was just loaded from m_bytes (after its revision
    // step): a copy of m_bytes loads the same document.
    void noteSourceUnlocked();
    // Notes whether the file just opened looks damaged (damageWarning).
    void noteDamageUnlocked(const QByteArray &password);
    // After an edit: page metrics read again, modified, a revision step for
    // the page (-1 when the page list changed).
    void finishChangeUnlocked(int page);
    void clearPageMetrics();
    void dropDoc();
    void setLastError(const QString &text);
    QList<QRectF> regexSearch(int page, const QRegularExpression &re) const;
    void setFilePath(const QString &path);
    bool writeCopyUnlocked(const QString &path, unsigned long flags, bool *engineFailed) const;
    // Whether `path` names the document's own file, and noting the file now there.
    bool isOwnFile(const QString &path) const;
    void noteOwnFileUnlocked(const QString &path) const;

    // writing: text objects, page operations and export.
    friend struct PdfDocumentWriting;
    // Searches in child processes: reads the bytes the document loads from.
    friend class PdfSearchWorkers;
    bool writeTextObject(int page, const QRectF &rect, const QString &text, const QString &family,
                         float size, const QColor &color, bool bold, bool italic, bool invisible);
    // Replaces the engine document by a fully built one read from `bytes`.
    void adoptRebuiltUnlocked(DocHandle doc, QByteArray bytes, int touchedPage);

    static QMutex m_mutex;  // serialises every engine call of the process

    // Written under m_mutex; m_stateLock (a leaf lock) also guards the strings
    // so the accessors above may read them from any thread.
    mutable QMutex m_stateLock;
    QString m_lastError;
    std::atomic<DocHandle> m_doc{nullptr};
    QString m_filePath;
    QByteArray m_bytes;
    std::atomic<bool> m_modified{false};
    // The engine document m_bytes hold unchanged, and the revision at which
    // they did; any later change makes the two differ.
    DocHandle m_sourceDoc = nullptr;
    quint64 m_sourceRevision = 0;
    std::atomic<bool> m_passwordRequired{false};
    // The file the document was read from or last saved to (device and
    // inode): a save over it checks it is still that file.
    // Mutable: a const copy written over the file updates them.
    mutable bool m_fileKnown = false;
    mutable quint64 m_fileDevice = 0;
    mutable quint64 m_fileInode = 0;
    // Set at opening (under m_stateLock, like the strings above).
    QString m_damageWarning;
    bool m_damagedOverwriteAllowed = false;
    quint64 m_revision = 0;
    QList<quint64> m_pageRevisions;
    mutable QReadWriteLock m_metricsLock;
    int m_pageCount = 0;
    mutable QList<QSizeF> m_pageSizes;  // an invalid size: not read yet
};
