#pragma once
// The page's own text layer after a page change in reading mode, read on the
// pool: extracting a page's text and pictures (which renders the page) holds
// the engine for up to a few hundred milliseconds, and stepping through
// search hits or scrolling pays it on every page. Owns the reads: one runs at
// a time, of the page changes meanwhile only the newest waits, and an answer
// that is no longer the newest, or that would replace blocks something else
// loaded or edited meanwhile, is dropped.

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PdfDocument;
class WindowContext;
struct TextBlock;

class PageTextLayerPart : public QObject
{
    Q_OBJECT
public:
    PageTextLayerPart(WindowContext &context, QObject *parent = nullptr);

    // Asks for `page`'s layer; it is shown when it arrives unless the
    // document, the page, the page's content or the view's blocks changed
    // meanwhile. A newer request or a synchronous load supersedes it.
    void request(int page);
    // True while a read runs or waits to start.
    bool isPending() const;
    // Outdates every read asked for so far: its answer is dropped.
    void supersede();
    // The view's blocks are now `page`'s own text layer as it stands.
    void remember(int page);

    // Reads a page's text layer; runs on a pool thread. Tests replace it to
    // hold a read in progress; empty reads the layer as the view does.
    std::function<std::vector<TextBlock>(PdfDocument &, int)> reader;

signals:
    // A page change's text layer is shown for `page`: its blocks, or none
    // when the page has no usable layer.
    void loaded(int page);

private:
    struct Request {
        std::shared_ptr<PdfDocument> document; // alive until the answer is handled
        int page = -1;
        quint64 ticket = 0;
        quint64 blockGeneration = 0; // the view's layer when asked
    };
    struct Read {
        bool skipped = false; // superseded before it started
        quint64 revision = 0; // the page's, read before its text
        std::vector<TextBlock> blocks;
    };
    void start(Request request);
    // The waiting request, unless a read runs.
    void startQueued();
    void finish(const Request &request, Read read);
    // Without a layer of its own the page keeps only blocks recognised on it.
    void dropBlocksUnlessRecognised(int page);

    WindowContext &m_context;
    // Only the newest ticket's answer is shown; a read whose ticket is
    // already old when its turn comes does not read at all.
    std::shared_ptr<std::atomic<quint64>> m_ticket = std::make_shared<std::atomic<quint64>>(0);
    std::optional<Request> m_running; // one read at a time
    std::optional<Request> m_queued; // the newest one waiting
    struct {
        std::weak_ptr<PdfDocument> document;
        int page = -1;
        quint64 revision = 0;
        quint64 blockGeneration = 0;
    } m_shown; // what the view's blocks were read from
};
