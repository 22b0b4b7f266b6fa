// Outlines of the blocks of the other visible pages in edit mode, so the
// user sees where a page's blocks are before going there. A page's blocks
// are built in the background by the provider the window installs, one page
// at a time; only their rectangles and kinds are kept, in page points and
// with the page revision they came from. A zoom or a scroll therefore keeps
// them, and a page is built again only when its content changed.

#include "view/editing/previews.h"
#include "view/pdfview.h"

#include <QFutureWatcher>
#include <QPainter>
#include <QThreadPool>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Beyond this many pages, the outlines of pages off screen are let go.
constexpr int kMaxOutlinedPages = 200;

struct OutlineBuild {
    quint64 revision = 0;
    QList<PdfView::EditableOutline> outlines;
};

} // namespace

const QList<PdfView::EditableOutline> *PdfView::editableOutlinesOf(int page) const
{
    const auto it = editableOutlines.constFind(page);
    return it == editableOutlines.cend() ? nullptr : &it->outlines;
}

void PdfView::clearEditableOutlines()
{
    editableOutlines.clear();
    editableOutlinesUnchecked = false;
    // A build in flight belongs to the old pages: its result is dropped.
    ++editableOutlinesGeneration;
}

void PdfView::dropStaleEditableOutlines()
{
    ++editableOutlinesContentEpoch;
    editableOutlinesUnchecked = false;
    if (editableOutlines.isEmpty() || !document)
        return;
    const QList<quint64> revisions = document->revision().pages;
    for (auto it = editableOutlines.begin(); it != editableOutlines.end();) {
        if (it.key() >= revisions.size() || revisions.at(it.key()) != it->revision)
            it = editableOutlines.erase(it);
        else
            ++it;
    }
}

void PdfView::requestEditableOutlines(int page)
{
    if (!document || !editableOutlineProvider || editableOutlinesRunning)
        return;
    if (editableOutlinesUnchecked)
        dropStaleEditableOutlines();
    if (editableOutlines.contains(page))
        return;
    std::shared_ptr<PdfDocument> shared = document->weak_from_this().lock();
    if (!shared)
        return;
    if (editableOutlines.size() >= kMaxOutlinedPages) {
        for (auto it = editableOutlines.begin(); it != editableOutlines.end();) {
            if (lastPaintedPages.contains(it.key()))
                ++it;
            else
                it = editableOutlines.erase(it);
        }
    }

    editableOutlinesRunning = true;
    const auto provider = editableOutlineProvider;
    const quint64 generation = editableOutlinesGeneration;
    const quint64 epoch = editableOutlinesContentEpoch;
    auto *watcher = new QFutureWatcher<OutlineBuild>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, page, generation, epoch] {
        editableOutlinesRunning = false;
        if (generation == editableOutlinesGeneration) {
            const OutlineBuild built = watcher->result();
            editableOutlines.insert(page, PageOutlines { built.revision, built.outlines });
            // The page may have changed while it was built: its revision is
            // compared before the outlines are trusted.
            if (epoch != editableOutlinesContentEpoch)
                editableOutlinesUnchecked = true;
        }
        watcher->deleteLater();
        viewport()->update();
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [shared, provider, page] {
        OutlineBuild built;
        // Read before the blocks: a change meanwhile leaves an older
        // revision, and the page is built again.
        built.revision = shared->revision().pages.value(page, 0);
        for (const TextBlock &block : provider(*shared, page))
            built.outlines.append({ block.rect, block.rotation, block.isImage, block.isTable });
        return built;
    }));
}

void PdfView::paintEditableOutlines(QPainter &painter, int page)
{
    const QList<EditableOutline> *outlines = editableOutlinesOf(page);
    if (!outlines || outlines->isEmpty())
        return;
    painter.save();
    painter.setBrush(Qt::NoBrush);
    for (const EditableOutline &outline : *outlines) {
        const QRectF r = pdfRectToScreenRect(page, outline.rect);
        painter.save();
        applyBlockRotation(painter, r, outline.rotation);
        QPen pen;
        if (outline.isImage)
            pen = QPen(QColor(200, 50, 50, 170), 1, Qt::DashLine);
        else if (outline.isTable)
            pen = QPen(QColor(20, 160, 60, 190), 1, Qt::SolidLine);
        else
            pen = QPen(QColor(30, 120, 255, 205), 1, Qt::SolidLine);
        pen.setCapStyle(Qt::SquareCap);
        pen.setJoinStyle(Qt::BevelJoin);
        painter.setPen(pen);
        painter.drawRect(r);
        painter.restore();
    }
    painter.restore();
}
