#pragma once
// Recognition of the current page, a framed region or a picture block into
// editable blocks, the font matching a recognised block gets before its
// first edit, and the bar offered after a recognition. Owns the bar and its
// label and provides the "ocr-page" command; each run holds the window busy
// (WindowContext::Busy::Ocr) behind a modal progress dialog.

#include <QObject>
#include <QRectF>

#include <vector>

class PdfDocument;
class PdfView;
class QFrame;
class QLabel;
class WindowContext;
struct TextBlock;

class PageOcrPart : public QObject
{
    Q_OBJECT
public:
    // Connects to the view's requests and builds the bar hidden.
    PageOcrPart(WindowContext &context, QObject *parent = nullptr);

    // The bar offered after a recognition, and its summary line.
    QFrame *bar() const { return m_bar; }
    QLabel *barLabel() const { return m_barLabel; }

    // Recognises the current page into editable blocks, or with `region` the
    // remembered region when it lies on that page (otherwise the whole
    // page). Runs in process on a working copy behind a modal progress
    // dialog; the result joins the blocks being edited and the view shows it
    // in edit mode. Does nothing while another recognition runs.
    void runOcrPage(bool region);
    // The whole current page.
    void onRunOcr() { runOcrPage(false); }
    // A region framed on `page` (page points, origin top-left).
    void onRunOcrRegion(int page, QRectF rect);
    // Before text or a picture is inserted: a page with neither blocks nor
    // a text layer of its own offers recognition. False only without a
    // document; the caller inserts either way.
    bool ensureOcrReady();
    // The view's block preparer: matches the fonts of a recognised block
    // against the scan behind a progress dialog. True when `block` was
    // replaced by its matched version; false (block untouched) when busy,
    // cancelled or failed, and the view then leaves the block closed.
    bool matchOcrBlockFonts(TextBlock &block);
    // The text inside a picture block's rectangle (PDF points) into the
    // active block editor.
    void onImageBlockActivated(int page, QRectF rect);
    // The current page's own text to the clipboard.
    void onCopyOcrText();
    // The bar's buttons: write the blocks into the page, or drop them.
    void onOcrEmbed();
    void onOcrCancel();

private:
    PdfView *view() const;
    PdfDocument *document() const;
    void buildBar();
    // Shows recognised blocks of the block layer's page in the view.
    void showRecognisedBlocks(std::vector<TextBlock> blocks);

    WindowContext &m_context;
    QFrame *m_bar = nullptr;
    QLabel *m_barLabel = nullptr;
};
