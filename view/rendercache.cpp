// The page render cache, and the view's side of it: which picture a page
// needs at the view's zoom and rotation, and what page content changes drop.

#include "view/rendercache.h"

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

RenderCache::RenderCache(QObject *parent)
    : QObject(parent)
{
}

namespace {

bool samePicture(const RenderCache::Picture &p, int page, double zoomValue, int rotationValue,
    PdfRenderLayer layer, bool transparent, const QRect &area)
{
    return p.page == page && std::abs(p.zoom - zoomValue) < 1e-6 && p.rotation == rotationValue
        && p.layer == layer && p.transparent == transparent && p.area == area;
}

} // namespace

QString RenderCache::key(int page, double zoomValue, int rotationValue, PdfRenderLayer layer,
    bool transparent, const QRect &area) const
{
    QString text = QStringLiteral("%1:%2:%3:%4:%5:%6")
                       .arg(generation)
                       .arg(page)
                       .arg(QString::number(zoomValue, 'f', 4))
                       .arg(rotationValue)
                       .arg(int(layer))
                       .arg(transparent ? 1 : 0);
    if (!area.isNull())
        text += QStringLiteral(":%1,%2,%3x%4")
                    .arg(area.x())
                    .arg(area.y())
                    .arg(area.width())
                    .arg(area.height());
    return text;
}

const QImage &RenderCache::picture(int page, double zoomValue, int rotationValue,
    PdfRenderLayer layer, bool transparent, const QRect &area)
{
    for (auto it = pictures.begin(); it != pictures.end(); ++it) {
        if (samePicture(*it, page, zoomValue, rotationValue, layer, transparent, area)) {
            // Used now: it becomes the last to leave.
            std::rotate(it, it + 1, pictures.end());
            return pictures.back().image;
        }
    }
    return nullImage;
}

bool RenderCache::contains(int page, double zoomValue, int rotationValue, PdfRenderLayer layer,
    bool transparent, const QRect &area) const
{
    return std::any_of(pictures.cbegin(), pictures.cend(), [&](const Picture &p) {
        return samePicture(p, page, zoomValue, rotationValue, layer, transparent, area);
    });
}

void RenderCache::request(PdfDocument *document, int page, double zoomValue, int rotationValue,
    PdfRenderLayer layer, bool transparent, const QRect &area)
{
    if (!document || page < 0 || page >= document->pageCount())
        return;
    if (!area.isNull()) {
        layer = PdfRenderLayer::AllContent;
        transparent = false;
    }
    const QString renderKey = key(page, zoomValue, rotationValue, layer, transparent, area);
    if (pendingKeys.contains(renderKey) || failedKeys.contains(renderKey))
        return;
    if (inFlight >= kMaxRendersInFlight)
        return; // the next paint asks again

    // The task keeps the document alive by its own share. A document that no
    // shared_ptr holds cannot give one: its pages stay white.
    std::shared_ptr<PdfDocument> shared = document->weak_from_this().lock();
    if (!shared) {
        failedKeys.insert(renderKey);
        ++counters.failed;
        qWarning("PdfView: the shown document is not shared; its pages are not rendered");
        return;
    }

    const int startedIn = generation;
    track(renderKey, entry(page, zoomValue, rotationValue, layer, transparent, area),
        QtConcurrent::run(QThreadPool::globalInstance(),
            [shared, page, zoomValue, rotationValue, layer, transparent, area] {
                return renderPicture(
                    *shared, page, zoomValue, rotationValue, layer, transparent, area);
            }),
        startedIn);
}

QImage RenderCache::renderPicture(PdfDocument &document, int page, double zoomValue,
    int rotationValue, PdfRenderLayer layer, bool transparent, const QRect &area)
{
    QImage image = area.isNull()
        ? document.renderPageLayer(page, zoomValue, rotationValue, layer, transparent)
        : document.renderPageArea(page, zoomValue, rotationValue, area);
    // Painting draws pictures many times: give them a format the painter
    // blits without converting each pixel every time. An opaque render has
    // full alpha everywhere, so it is already RGB32.
    if (!image.isNull()) {
        if (transparent)
            image.convertTo(QImage::Format_ARGB32_Premultiplied);
        else
            image.reinterpretAsFormat(QImage::Format_RGB32);
    }
    return image;
}

bool RenderCache::adopt(int page, double zoomValue, int rotationValue, QFuture<QImage> render)
{
    const QString renderKey
        = key(page, zoomValue, rotationValue, PdfRenderLayer::AllContent, false);
    if (!render.isValid() || pendingKeys.contains(renderKey)
        || contains(page, zoomValue, rotationValue, PdfRenderLayer::AllContent, false))
        return false;
    // A render that gave nothing is not held against the page: the next
    // paint asks for it as usual.
    track(renderKey,
        entry(page, zoomValue, rotationValue, PdfRenderLayer::AllContent, false, QRect()), render,
        generation, false);
    ++counters.adopted;
    return true;
}

RenderCache::Picture RenderCache::entry(int page, double zoomValue, int rotationValue,
    PdfRenderLayer layer, bool transparent, const QRect &area)
{
    Picture entry;
    entry.page = page;
    entry.zoom = zoomValue;
    entry.rotation = rotationValue;
    entry.layer = layer;
    entry.transparent = transparent;
    entry.area = area;
    return entry;
}

void RenderCache::track(const QString &renderKey, Picture entry, const QFuture<QImage> &render,
    int startedIn, bool failureCounts)
{
    pendingKeys.insert(renderKey);
    ++inFlight;
    ++counters.started;
    ++counters.startedPerPage[entry.page];
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
        [this, watcher, startedIn, renderKey, entry, failureCounts]() mutable {
            // A render given from elsewhere may end without a picture.
            if (watcher->future().resultCount() > 0)
                entry.image = watcher->result();
            watcher->deleteLater();
            finished(startedIn, renderKey, entry, failureCounts);
        });
    watcher->setFuture(render);
}

void RenderCache::finished(
    int startedIn, const QString &renderKey, const Picture &entry, bool failureCounts)
{
    pendingKeys.remove(renderKey);
    inFlight = std::max(0, inFlight - 1);
    if (startedIn == generation) {
        if (!entry.image.isNull()) {
            pictures.push_back(entry);
            trim();
        } else if (failureCounts) {
            // A page that cannot be drawn (broken, or too large a picture at
            // this zoom) is not asked for again until the next invalidation.
            failedKeys.insert(renderKey);
            ++counters.failed;
        }
    }
    emit renderEnded();
}

void RenderCache::trim()
{
    const size_t shownPictures = size_t(std::max<qsizetype>(onScreen.size(), picturesOnScreen));
    const size_t capacity = std::max(kMinCachedPictures, shownPictures + kCacheMarginPages);
    qint64 bytes = 0;
    for (const Picture &c : pictures)
        bytes += c.image.sizeInBytes();
    for (auto it = pictures.begin();
         it != pictures.end() && (pictures.size() > capacity || bytes > kCacheByteBudget);) {
        const bool shown = onScreen.contains(it->page);
        if (shown && pictures.size() <= capacity) {
            ++it; // only the byte budget presses: keep what the window shows
            continue;
        }
        bytes -= it->image.sizeInBytes();
        it = pictures.erase(it);
    }
}

qint64 RenderCache::bytes() const
{
    qint64 total = 0;
    for (const Picture &p : pictures)
        total += p.image.sizeInBytes();
    return total;
}

void RenderCache::invalidate()
{
    ++generation;
    pendingKeys.clear();
    failedKeys.clear();
    pictures.clear();
}

QString PdfView::pageRenderKey(
    int page, double zoomValue, int rotationValue, PdfRenderLayer layer, bool transparent) const
{
    return renderCache->key(page, zoomValue, rotationValue, layer, transparent);
}

const QImage &PdfView::cachedPageLayer(int page, PdfRenderLayer layer, bool transparent)
{
    const int r = effectiveRotation(page);
    const QImage &picture = renderCache->picture(page, zoom, r, layer, transparent);
    if (picture.isNull())
        requestPageRender(page, zoom, r, layer, transparent);
    return picture;
}

void PdfView::requestPageRender(
    int page, double zoomValue, int rotationValue, PdfRenderLayer layer, bool transparent)
{
    renderCache->request(document, page, zoomValue, rotationValue, layer, transparent);
}

QImage PdfView::renderOpeningPicture(PdfDocument &document, int page)
{
    if (page < 0 || page >= document.pageCount())
        return {};
    // A page that fills the window's width opens at a zoom only the laid-out
    // window knows.
    const double width = document.pageSize(page).width();
    if (width <= 0 || width > kFitPagesWiderThan)
        return {};
    return RenderCache::renderPicture(
        document, page, kNaturalZoom, 0, PdfRenderLayer::AllContent, false);
}

bool PdfView::adoptOpeningRender(int page, QFuture<QImage> render)
{
    if (!render.isValid() || !document || page < 0 || page >= document->pageCount()
        || std::abs(zoom - kNaturalZoom) > 1e-9 || effectiveRotation(page) != 0
        || pageRendersInTiles(page))
        return false;
    return renderCache->adopt(page, kNaturalZoom, 0, std::move(render));
}

const RenderStats &PdfView::renderStats() const
{
    return renderCache->stats();
}

int PdfView::cachedPictureCount() const
{
    return renderCache->size();
}

qint64 PdfView::cachedPictureBytes() const
{
    return renderCache->bytes();
}

int PdfView::rendersRunning() const
{
    return renderCache->running();
}

void PdfView::invalidateCache()
{
    renderCache->invalidate();
}

void PdfView::invalidatePageCache()
{
    invalidateCache();
    dropStaleEditableOutlines();
    clearPageTextCache();
    viewport()->update();
}
