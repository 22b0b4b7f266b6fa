// The thumbnail panel: binding a document, the render loop (a few renders
// ahead on the thumbnail thread), the icons, and carrying thumbnails over
// when the page list changes.

#include "view/thumbnails.h"

#include "app/translation.h"
#include "pdf/pdfdocument.h"
#include "view/pagenumbers.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QMutex>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <utility>

namespace {

constexpr double kThumbnailScale = 0.18;
constexpr int kIconWidth = 120;
constexpr int kIconHeight = 160;
constexpr int kGridWidth = 136;
constexpr int kGridHeight = 190;
constexpr int kPagesQueuedAtBinding = 12;
// Renders handed to the runner ahead of the GUI thread taking their
// results: while the window is busy (its first paint, reading a page's
// text), the next pages still render.
constexpr int kRendersAhead = 3;

} // namespace

// One thread for every panel's thumbnails, in the order they were asked
// for: the document renders one page at a time anyway, and the shared pool
// stays free for the page view. It ends with the application, after its
// last render.
QThreadPool *PageThumbnailPanel::renderThread()
{
    static QThreadPool *runner = [] {
        auto *pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(1);
        return pool;
    }();
    return runner;
}

// The document a render reads. A render given up before it starts lets
// its share go at once: a closed document is not kept until the thread
// reaches the render.
struct PageThumbnailPanel::RenderJob {
    explicit RenderJob(std::shared_ptr<PdfDocument> doc)
        : document(std::move(doc))
    {
    }
    std::shared_ptr<PdfDocument> take()
    {
        const QMutexLocker locker(&lock);
        return document;
    }
    void release()
    {
        std::shared_ptr<PdfDocument> last;
        {
            const QMutexLocker locker(&lock);
            last.swap(document);
        }
        // The document, if this was its last share, closes outside the lock.
    }

    QMutex lock;
    std::shared_ptr<PdfDocument> document;
};

PageThumbnailPanel::PageThumbnailPanel(QWidget *parent)
    : QListWidget(parent)
{
    setViewMode(QListView::IconMode);
    setIconSize(QSize(kIconWidth, kIconHeight));
    setGridSize(QSize(kGridWidth, kGridHeight));
    setMovement(QListView::Snap);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSpacing(4);
    setResizeMode(QListView::Adjust);
    setWordWrap(true);

    connect(this, &QListWidget::itemActivated, this, &PageThumbnailPanel::onItemActivated);
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            emit pageSelected(row);
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
        [this] { enqueueVisibleThumbnails(); });
}

// Render watchers are children of the panel and go with it; a render still
// running finishes on its thread with its own share of the document, and
// those not started never do.
PageThumbnailPanel::~PageThumbnailPanel()
{
    ++generation;
    cancelEarlierRenders();
}

void PageThumbnailPanel::cancelEarlierRenders()
{
    for (const Render &render : std::as_const(renders)) {
        if (render.generation != generation) {
            render.job->release();
            render.watcher->cancel();
        }
    }
}

void PageThumbnailPanel::setDocument(PdfDocument *doc)
{
    ++generation;
    cancelEarlierRenders();
    // A document not held by a shared_ptr cannot be rendered safely on the
    // pool; the panel then shows nothing.
    document = doc ? doc->weak_from_this().lock() : nullptr;
    if (doc && !document)
        qWarning("PageThumbnailPanel: the document is not shared; no thumbnails");
    currentPage = -1;
    forgetThumbnails();
    queuedPages.clear();
    renderQueue.clear();
    {
        const QSignalBlocker blocker(this);
        clear();
    }
    if (!document || !document->isOpen())
        return;

    const int pages = document->pageCount();
    rebuildItems(pages);
    for (int i = 0; i < std::min(pages, kPagesQueuedAtBinding); ++i)
        enqueueThumbnail(i);
    setCurrentPage(0);

    QTimer::singleShot(0, this, [this] {
        if (!document || !document->isOpen() || count() == 0)
            return;
        setCurrentPage(std::clamp(currentPage, 0, count() - 1));
        enqueueVisibleThumbnails();
    });
}

void PageThumbnailPanel::rebuildItems(int pages)
{
    const QSignalBlocker blocker(this);
    while (count() > pages)
        delete takeItem(count() - 1);
    while (count() < pages) {
        auto *item = new QListWidgetItem;
        item->setData(Qt::SizeHintRole, QSize(kGridWidth, kGridHeight));
        item->setTextAlignment(Qt::AlignHCenter);
        addItem(item);
    }
    const QString label = uiTranslate(QStringLiteral("Стр. %1"));
    // Most rows of a long document have no picture yet: they share one icon.
    const QIcon blank = blankThumbnailIcon();
    for (int row = 0; row < pages; ++row) {
        QListWidgetItem *it = item(row);
        it->setText(label.arg(row + 1));
        it->setData(Qt::UserRole, row);
        const bool plain = row != currentPage && !thumbnails.contains(row);
        it->setData(Qt::DecorationRole, plain ? blank : thumbnailIcon(row));
    }
    if (currentPage >= 0 && currentPage < pages) {
        setCurrentRow(currentPage);
        item(currentPage)->setSelected(true);
    }
}

void PageThumbnailPanel::refresh()
{
    if (!document)
        return;
    if (document->pageCount() != count()) {
        setDocument(document.get());
        return;
    }
    // Only what the user can see renders now; an item on screen keeps its
    // old picture until the new one comes, one off screen shows none and
    // renders again when it scrolls into view.
    const QRect area = viewport()->rect().adjusted(0, -kGridHeight, 0, kGridHeight);
    for (const int page : std::as_const(recentThumbnails)) {
        if (page != currentPage && page < count()
            && !visualItemRect(item(page)).intersects(area))
            item(page)->setData(Qt::DecorationRole, blankThumbnailIcon());
    }
    forgetThumbnails();
    // Renders of an earlier numbering are dropped anyway.
    for (Render &render : renders) {
        if (render.generation == generation)
            render.stale = true;
    }
    enqueueThumbnail(currentPage);
    enqueueVisibleThumbnails();
}

void PageThumbnailPanel::refreshPage(int index)
{
    if (index < 0 || index >= count())
        return;
    dropThumbnail(index);
    for (Render &render : renders) {
        if (render.generation == generation && render.page == index)
            render.stale = true;
    }
    enqueueThumbnail(index);
}

void PageThumbnailPanel::pagesInserted(int at, int added)
{
    if (!document || added <= 0 || at < 0 || at > count())
        return;
    QList<int> fresh;
    for (int i = 0; i < added; ++i)
        fresh << at + i;
    renumberPages(
        count() + added,
        [at, added](int page) { return PageNumbers::afterInsertion(page, at, added); }, fresh);
}

void PageThumbnailPanel::pagesRemoved(int at, int removed)
{
    if (!document || removed <= 0 || at < 0 || at + removed > count())
        return;
    renumberPages(count() - removed,
        [at, removed](int page) { return PageNumbers::afterRemoval(page, at, removed); }, {});
}

void PageThumbnailPanel::pageMoved(int from, int to)
{
    if (!document || from < 0 || to < 0 || from >= count() || to >= count() || from == to)
        return;
    renumberPages(
        count(), [from, to](int page) { return PageNumbers::afterMove(page, from, to); }, {});
}

void PageThumbnailPanel::renumberPages(
    int newCount, const std::function<int(int)> &newIndex, const QList<int> &fresh)
{
    if (newCount != document->pageCount()) {
        // The document does not match what the caller described.
        setDocument(document.get());
        return;
    }
    // A render in flight belongs to the old numbering: it is dropped when
    // it arrives, and its page is asked for again if it is still wanted.
    ++generation;
    cancelEarlierRenders();
    QHash<int, QImage> kept;
    QList<int> recent;
    qint64 keptBytes = 0;
    for (const int old : std::as_const(recentThumbnails)) {
        const int page = newIndex(old);
        if (page >= 0 && page < newCount) {
            const QImage image = thumbnails.value(old);
            kept.insert(page, image);
            recent << page;
            keptBytes += thumbnailCost(image);
        }
    }
    thumbnails = kept;
    recentThumbnails = recent;
    thumbnailBytes = keptBytes;
    QList<int> queue;
    for (const int page : std::as_const(renderQueue)) {
        const int moved = newIndex(page);
        if (moved >= 0 && moved < newCount && !queue.contains(moved))
            queue << moved;
    }
    renderQueue = queue;
    queuedPages = QSet<int>(queue.cbegin(), queue.cend());
    if (currentPage >= 0) {
        const int moved = newIndex(currentPage);
        // A highlighted page that is gone leaves the highlight on its place.
        currentPage = moved >= 0 ? moved : std::min(currentPage, newCount - 1);
    }

    rebuildItems(newCount);
    for (const int page : fresh) {
        dropThumbnail(page);
        enqueueThumbnail(page);
    }
    enqueueThumbnail(currentPage);
    enqueueVisibleThumbnails();
    enqueueVisibleLater();
}

void PageThumbnailPanel::setCurrentPage(int index)
{
    if (index < 0 || index >= count())
        return;
    const int previous = currentPage;
    currentPage = index;
    {
        const QSignalBlocker blocker(this);
        setCurrentRow(index);
        item(index)->setSelected(true);
        scrollToItem(item(index));
        updateThumbnailIcon(previous);
        updateThumbnailIcon(index);
    }
    viewport()->update();
    enqueueThumbnail(index);
}

void PageThumbnailPanel::enqueueThumbnail(int index)
{
    if (!document || index < 0 || index >= count())
        return;
    if (thumbnails.contains(index) || queuedPages.contains(index))
        return;
    queuedPages.insert(index);
    renderQueue.append(index);
    renderNextThumbnail();
}

void PageThumbnailPanel::enqueueVisibleThumbnails()
{
    if (!document || count() == 0)
        return;
    const QRect area = viewport()->rect().adjusted(0, -kGridHeight, 0, kGridHeight);
    for (int row = 0; row < count(); ++row) {
        const QRect rect = visualItemRect(item(row));
        if (rect.isValid() && rect.intersects(area)) {
            touchThumbnail(row);
            enqueueThumbnail(row);
        }
    }
}

void PageThumbnailPanel::enqueueVisibleLater()
{
    QTimer::singleShot(0, this, [this] { enqueueVisibleThumbnails(); });
}

void PageThumbnailPanel::renderNextThumbnail()
{
    while (document && renders.size() < kRendersAhead && !renderQueue.isEmpty()) {
        const int page = renderQueue.takeFirst();
        startedRenders << page;

        auto *watcher = new QFutureWatcher<QImage>(this);
        const auto job = std::make_shared<RenderJob>(document);
        renders.append({ watcher, job, page, generation, false });
        connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher] {
            const auto it = std::find_if(renders.cbegin(), renders.cend(),
                [watcher](const Render &render) { return render.watcher == watcher; });
            if (it == renders.cend())
                return;
            const Render done = *it;
            renders.erase(it);
            if (done.generation == generation && done.stale) {
                // Rendered from content that has changed since: again.
                queuedPages.remove(done.page);
                enqueueThumbnail(done.page);
            } else if (done.generation == generation && !watcher->isCanceled()) {
                onThumbnailReady(done.page, watcher->result());
            }
            watcher->deleteLater();
            renderNextThumbnail();
        });
        watcher->setFuture(QtConcurrent::run(renderThread(), [job, page] {
            const std::shared_ptr<PdfDocument> doc = job->take();
            return doc ? doc->renderPage(page, kThumbnailScale, 0) : QImage();
        }));
    }
}

void PageThumbnailPanel::onThumbnailReady(int pageIndex, QImage image)
{
    if (pageIndex < 0 || pageIndex >= count())
        return;
    queuedPages.remove(pageIndex);
    // A failed render is kept as a null picture, so the page is not asked
    // for again until it is refreshed.
    keepThumbnail(pageIndex, image);
    if (pageIndex == currentPage) {
        const QSignalBlocker blocker(this);
        setCurrentRow(pageIndex);
        item(pageIndex)->setSelected(true);
    }
    updateThumbnailIcon(pageIndex);
}

QIcon PageThumbnailPanel::thumbnailIcon(int index) const
{
    const QImage source = thumbnails.value(index);
    const QImage scaled = source.isNull()
        ? QImage()
        : source.scaled(kIconWidth, kIconHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const bool current = index >= 0 && index == currentPage;

    QImage canvas(kIconWidth, kIconHeight, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    if (current) {
        painter.setPen(QPen(QColor(0x16, 0x83, 0xFF), 2));
        painter.setBrush(QColor(224, 243, 255, 190));
        painter.drawRoundedRect(QRectF(1, 1, 117, 157), 8, 8);
    }
    if (!scaled.isNull()) {
        const int dx = (kIconWidth - scaled.width()) / 2;
        const int dy = (kIconHeight - scaled.height()) / 2;
        painter.fillRect(QRect(dx + 2, dy + 2, scaled.width(), scaled.height()),
            QColor(20, 35, 55, current ? 45 : 25));
        painter.fillRect(QRect(dx, dy, scaled.width(), scaled.height()), Qt::white);
        painter.drawImage(dx, dy, scaled);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(current
                ? QPen(QColor(0x0B, 0x66, 0xD8), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin)
                : QPen(QColor(190, 201, 214), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawRect(QRect(dx, dy, scaled.width() - 1, scaled.height() - 1));
    }
    painter.end();
    return QIcon(QPixmap::fromImage(canvas));
}

void PageThumbnailPanel::updateThumbnailIcon(int index)
{
    if (index < 0 || index >= count())
        return;
    const bool plain = index != currentPage && thumbnails.value(index).isNull();
    item(index)->setData(Qt::DecorationRole, plain ? blankThumbnailIcon() : thumbnailIcon(index));
}

QIcon PageThumbnailPanel::blankThumbnailIcon()
{
    if (blankIcon.isNull())
        blankIcon = thumbnailIcon(-1);
    return blankIcon;
}

qint64 PageThumbnailPanel::thumbnailCost(const QImage &image)
{
    // The picture and the icon made from it; a failed render keeps a null
    // picture and the shared blank icon.
    return image.isNull() ? 0 : image.sizeInBytes() + qint64(kIconWidth) * kIconHeight * 4;
}

void PageThumbnailPanel::setByteBudget(qint64 bytes)
{
    byteBudget = std::max<qint64>(0, bytes);
    trimThumbnails();
}

void PageThumbnailPanel::keepThumbnail(int page, const QImage &image)
{
    dropThumbnail(page);
    thumbnails.insert(page, image);
    recentThumbnails.append(page);
    thumbnailBytes += thumbnailCost(image);
    trimThumbnails();
}

void PageThumbnailPanel::dropThumbnail(int page)
{
    const auto it = thumbnails.constFind(page);
    if (it == thumbnails.cend())
        return;
    thumbnailBytes -= thumbnailCost(*it);
    thumbnails.erase(it);
    recentThumbnails.removeOne(page);
}

void PageThumbnailPanel::forgetThumbnails()
{
    thumbnails.clear();
    recentThumbnails.clear();
    thumbnailBytes = 0;
}

void PageThumbnailPanel::touchThumbnail(int page)
{
    const qsizetype at = recentThumbnails.lastIndexOf(page);
    if (at >= 0 && at != recentThumbnails.size() - 1)
        recentThumbnails.move(at, recentThumbnails.size() - 1);
}

void PageThumbnailPanel::trimThumbnails()
{
    // Rows on screen were shown last, so they leave last; the highlighted
    // page never does, whatever it costs.
    for (qsizetype i = 0; thumbnailBytes > byteBudget && i < recentThumbnails.size();) {
        const int page = recentThumbnails.at(i);
        if (page == currentPage) {
            ++i;
            continue;
        }
        thumbnailBytes -= thumbnailCost(thumbnails.take(page));
        recentThumbnails.removeAt(i);
        if (page < count())
            item(page)->setData(Qt::DecorationRole, blankThumbnailIcon());
    }
}

void PageThumbnailPanel::onItemActivated(QListWidgetItem *item)
{
    if (item)
        emit pageSelected(item->data(Qt::UserRole).toInt());
}

void PageThumbnailPanel::resizeEvent(QResizeEvent *event)
{
    QListWidget::resizeEvent(event);
    enqueueVisibleLater();
}

void PageThumbnailPanel::showEvent(QShowEvent *event)
{
    QListWidget::showEvent(event);
    enqueueVisibleLater();
}
