// The page render cache: pictures of pages are rendered on the global thread
// pool, at most three at a time, and kept least recently used first. A
// generation counter, raised by every invalidation, drops renders started
// for an earlier zoom, rotation, document or page content.

#include "view/pdfview.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kMaxRendersInFlight = 3;
// The cache never holds fewer pictures than this, and always every page the
// last paint showed plus a few beyond, so a tall window at a small zoom does
// not push out pages it still shows and render them again and again.
constexpr size_t kMinCachedPictures = 10;
constexpr size_t kCacheMarginPages = 4;
// Beyond this, pictures of pages not on screen leave first whatever their count.
constexpr qint64 kCacheByteBudget = qint64(512) << 20;

} // namespace

QString PdfView::pageRenderKey(
    int page, double zoomValue, int rotationValue, PdfRenderLayer layer, bool transparent) const
{
    return QStringLiteral("%1:%2:%3:%4:%5:%6")
        .arg(renderGeneration)
        .arg(page)
        .arg(QString::number(zoomValue, 'f', 4))
        .arg(rotationValue)
        .arg(int(layer))
        .arg(transparent ? 1 : 0);
}

const QImage &PdfView::cachedPageLayer(int page, PdfRenderLayer layer, bool transparent)
{
    const int r = effectiveRotation(page);
    for (auto it = pageCache.begin(); it != pageCache.end(); ++it) {
        if (it->page == page && std::abs(it->zoom - zoom) < 1e-6 && it->rotation == r
            && it->layer == layer && it->transparent == transparent) {
            // Used now: it becomes the last to leave.
            std::rotate(it, it + 1, pageCache.end());
            return pageCache.back().image;
        }
    }
    requestPageRender(page, zoom, r, layer, transparent);
    return nullPageImage;
}

void PdfView::requestPageRender(
    int page, double zoomValue, int rotationValue, PdfRenderLayer layer, bool transparent)
{
    if (!document || page < 0 || page >= document->pageCount())
        return;
    const QString key = pageRenderKey(page, zoomValue, rotationValue, layer, transparent);
    if (pendingRenderKeys.contains(key) || failedRenderKeys.contains(key))
        return;
    if (rendersInFlight >= kMaxRendersInFlight)
        return; // the next paint asks again

    // The task keeps the document alive by its own share. A document that no
    // shared_ptr holds cannot give one: its pages stay white.
    std::shared_ptr<PdfDocument> shared = document->weak_from_this().lock();
    if (!shared) {
        failedRenderKeys.insert(key);
        ++stats.failed;
        qWarning("PdfView: the shown document is not shared; its pages are not rendered");
        return;
    }

    pendingRenderKeys.insert(key);
    ++rendersInFlight;
    ++stats.started;
    ++stats.startedPerPage[page];

    PageCache entry;
    entry.page = page;
    entry.zoom = zoomValue;
    entry.rotation = rotationValue;
    entry.layer = layer;
    entry.transparent = transparent;
    const int generation = renderGeneration;
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
        [this, watcher, generation, key, entry]() mutable {
            entry.image = watcher->result();
            watcher->deleteLater();
            renderFinished(generation, key, entry);
        });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(),
        [shared, page, zoomValue, rotationValue, layer, transparent] {
            QImage image
                = shared->renderPageLayer(page, zoomValue, rotationValue, layer, transparent);
            // Painting draws pictures many times: give them a format the
            // painter blits without converting each pixel every time. An
            // opaque render has full alpha everywhere, so it is already RGB32.
            if (!image.isNull()) {
                if (transparent)
                    image.convertTo(QImage::Format_ARGB32_Premultiplied);
                else
                    image.reinterpretAsFormat(QImage::Format_RGB32);
            }
            return image;
        }));
}

void PdfView::renderFinished(int generation, const QString &key, const PageCache &entry)
{
    pendingRenderKeys.remove(key);
    rendersInFlight = std::max(0, rendersInFlight - 1);
    if (generation == renderGeneration) {
        if (entry.image.isNull()) {
            // A page that cannot be drawn (broken, or too large a picture at
            // this zoom) is not asked for again until the next invalidation.
            failedRenderKeys.insert(key);
            ++stats.failed;
        } else {
            pageCache.push_back(entry);
            trimCache();
        }
    }
    viewport()->update();
}

void PdfView::trimCache()
{
    const size_t capacity
        = std::max(kMinCachedPictures, size_t(lastPaintedPages.size()) + kCacheMarginPages);
    qint64 bytes = 0;
    for (const PageCache &c : pageCache)
        bytes += c.image.sizeInBytes();
    for (auto it = pageCache.begin();
         it != pageCache.end() && (pageCache.size() > capacity || bytes > kCacheByteBudget);) {
        const bool onScreen = lastPaintedPages.contains(it->page);
        if (onScreen && pageCache.size() <= capacity) {
            ++it; // only the byte budget presses: keep what the window shows
            continue;
        }
        bytes -= it->image.sizeInBytes();
        it = pageCache.erase(it);
    }
}

void PdfView::invalidateCache()
{
    ++renderGeneration;
    pendingRenderKeys.clear();
    failedRenderKeys.clear();
    pageCache.clear();
}

void PdfView::invalidatePageCache()
{
    invalidateCache();
    dropStaleEditableOutlines();
    clearPageTextCache();
    viewport()->update();
}
