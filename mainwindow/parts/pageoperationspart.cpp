// Inserting, deleting, duplicating, clearing, rotating and moving pages of
// the current document. Deleting and clearing ask first, wherever they were
// started from. Each operation commits the
// view's pending block edits first and stops when that fails; afterwards
// the view and the thumbnails are told what moved, so only new and visible
// pages render again.

#include "mainwindow/parts/pageoperationspart.h"

#include "mainwindow/commandtable.h"
#include "mainwindow/windowcontext.h"

#include "app/prompts.h"
#include "app/translation.h"
#include "pdf/pdfdocument.h"
#include "view/pdfview.h"
#include "view/thumbnails.h"

#include <QTemporaryDir>

#include <algorithm>

namespace {

// A4 is 210 by 297 mm; at 72 points to the inch that is 595.28 by 841.89, rounded to whole points.
const QSizeF kA4Points(595, 842);

} // namespace

PageOperationsPart::PageOperationsPart(WindowContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    CommandTable &table = m_context.commands();
    table.provide("insert-page", "Вставить", [this] { onInsertBlankPage(); });
    table.provide("remove-page", "Удалить", [this] { onDeleteCurrentPage(); });
    table.provide("duplicate-page", "Дубль", [this] { onDuplicatePage(); });
    table.provide("clear-page", "Очистить", [this] { onClearPage(); });
    table.provide("rotate-left", "Влево", [this] { onRotateCCW(); });
    table.provide("rotate-right", "Вправо", [this] { onRotateCW(); });
}

// Letting go of the earlier panel first also covers attaching the same panel twice, which would
// otherwise run each request twice. The pointer empties itself when the panel is destroyed, hence
// the test before each use.
void PageOperationsPart::attachThumbnails(PageThumbnailPanel *panel)
{
    if (m_thumbnails)
        disconnect(m_thumbnails, nullptr, this, nullptr);
    m_thumbnails = panel;
    if (!panel)
        return;
    connect(panel, &PageThumbnailPanel::movePageRequested, this,
        &PageOperationsPart::onMovePageRequested);
    connect(panel, &PageThumbnailPanel::deletePageRequested, this,
        &PageOperationsPart::onDeletePageRequested);
    connect(panel, &PageThumbnailPanel::insertPageRequested, this,
        &PageOperationsPart::onInsertPageRequested);
}

// Takes the reason from the document's last error, so call it straight after the failed operation,
// before another document call can replace that text.
void PageOperationsPart::reportFailure()
{
    const QString reason = m_context.document().lastError().trimmed();
    QString text = uiTranslate(QStringLiteral("Не удалось изменить страницы документа."));
    if (!reason.isEmpty())
        text += QStringLiteral("\n\n") + reason;
    m_context.prompts().error(m_context.frameWidget(), QStringLiteral("Ошибка"), text);
}

// With three pages the indexes 0 to 2 pass; with a single page index 0 is refused as well.
bool PageOperationsPart::canDeletePage(int index) const
{
    if (!m_context.hasDocument())
        return false;
    const int count = m_context.document().pageCount();
    return index >= 0 && index < count && count > 1;
}

void PageOperationsPart::onDeletePageRequested(int index)
{
    // A deleted page has no way back (the undo history holds block edits
    // only), so a stray click in a menu must not be enough.
    if (!canDeletePage(index))
        return;
    if (!m_context.prompts().question(m_context.frameWidget(), QStringLiteral("Удаление страницы"),
            uiTranslate(QStringLiteral("Удалить страницу %1?")).arg(index + 1),
            QStringLiteral("Да"), QStringLiteral("Нет")))
        return;
    deletePage(index);
}

// Checks the index again, since callers may come here without going through the question. Edits
// are committed while page numbers still match the blocks; the view and thumbnails hear of the
// removal only after the document has carried it out.
void PageOperationsPart::deletePage(int index)
{
    if (!canDeletePage(index))
        return;
    if (!m_context.commitBlockEdits())
        return;
    if (!m_context.document().deletePage(index)) {
        reportFailure();
        return;
    }
    m_context.dropBlocksFromPage(index);
    if (m_thumbnails)
        m_thumbnails->pagesRemoved(index, 1);
    m_context.pdfView().pagesRemoved(index, 1);
    // Shows the page that followed the deleted one, or the new last page. Deleting index 4 of five
    // pages leaves four, and min(4, 3) selects 3; deleting index 1 stays at 1.
    m_context.pdfView().setCurrentPage(std::min(index, m_context.document().pageCount() - 1));
    m_context.pageListChanged();
}

// An index equal to the page count is valid here, unlike for deleting or moving, because it names
// the gap after the last page.
void PageOperationsPart::onInsertPageRequested(int beforeIndex)
{
    if (!m_context.hasDocument() || beforeIndex < 0
        || beforeIndex > m_context.document().pageCount())
        return;
    if (!m_context.commitBlockEdits())
        return;
    if (!m_context.document().insertBlankPage(beforeIndex, kA4Points)) {
        reportFailure();
        return;
    }
    m_context.dropBlocksFromPage(beforeIndex);
    if (m_thumbnails)
        m_thumbnails->pagesInserted(beforeIndex, 1);
    m_context.pdfView().pagesInserted(beforeIndex, 1);
    m_context.pdfView().setCurrentPage(beforeIndex);
    m_context.pageListChanged();
}

// `to` is the index the page has after the move, so it must be an existing one, and the view
// follows the page there.
void PageOperationsPart::onMovePageRequested(int from, int to)
{
    if (!m_context.hasDocument())
        return;
    const int count = m_context.document().pageCount();
    if (from < 0 || to < 0 || from >= count || to >= count || from == to)
        return;
    if (!m_context.commitBlockEdits())
        return;
    if (!m_context.document().movePage(from, to)) {
        reportFailure();
        return;
    }
    // The lowest page whose number changes. Moving 5 to 2 renumbers pages 2 to 5, and moving 2 to
    // 5 the same range, so both give 2.
    m_context.dropBlocksFromPage(std::min(from, to));
    if (m_thumbnails)
        m_thumbnails->pageMoved(from, to);
    m_context.pdfView().pageMoved(from, to);
    m_context.pdfView().setCurrentPage(to);
    m_context.pageListChanged();
}

void PageOperationsPart::onDeleteCurrentPage()
{
    if (m_context.hasDocument())
        onDeletePageRequested(m_context.pdfView().currentPage);
}

// The blank page takes the current index and becomes the current page; the page shown before moves
// one place further.
void PageOperationsPart::onInsertBlankPage()
{
    if (m_context.hasDocument())
        onInsertPageRequested(m_context.pdfView().currentPage);
}

// Copies by way of a one-page file: the page is exported, then imported behind itself. Pending
// edits are committed before the export so that the copy contains them too.
void PageOperationsPart::onDuplicatePage()
{
    if (!m_context.hasDocument())
        return;
    PdfDocument &document = m_context.document();
    const int page = m_context.pdfView().currentPage;
    if (page < 0 || page >= document.pageCount())
        return;
    if (!m_context.commitBlockEdits())
        return;
    // The one-page copy lives in a folder of its own, gone with this scope:
    // a fixed name in the shared temporary folder could be planted or
    // collide with another instance.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/qorl-duplicate-XXXXXX"));
    const QString copy = folder.filePath(QStringLiteral("page.pdf"));
    // The folder is tested first, so nothing is exported when it could not be created. Up to this
    // point the page list has not changed.
    if (!folder.isValid() || !document.extractPageSubset({ page }, copy)) {
        m_context.showStatus(uiTranslate(QStringLiteral("Ошибка дублирования страницы")));
        return;
    }
    // Inserting at page + 1 puts the copy right after its source: page index 2 gets its copy at
    // index 3, and the later pages move up by one.
    if (!document.importPdfPages(copy, page + 1, nullptr)) {
        m_context.showStatus(uiTranslate(QStringLiteral("Ошибка вставки дубля")));
        return;
    }
    m_context.dropBlocksFromPage(page + 1);
    if (m_thumbnails)
        m_thumbnails->pagesInserted(page + 1, 1);
    m_context.pdfView().pagesInserted(page + 1, 1);
    m_context.pdfView().setCurrentPage(page + 1);
    m_context.pageListChanged();
    m_context.showStatus(uiTranslate(QStringLiteral("Страница %1 дублирована")).arg(page + 1));
}

// Replaces the page by inserting a blank one behind it and deleting the original. For index 2 of
// five pages the blank goes to 3, making six; deleting 2 brings it back to 2 and the count to
// five. This also works for a single page, as two exist at the moment of deletion.
void PageOperationsPart::onClearPage()
{
    if (!m_context.hasDocument())
        return;
    PdfDocument &document = m_context.document();
    const int page = m_context.pdfView().currentPage;
    if (page < 0 || page >= document.pageCount())
        return;
    if (!m_context.prompts().yesNo(m_context.frameWidget(), QStringLiteral("Очистить страницу"),
            uiTranslate(QStringLiteral("Удалить содержимое страницы %1 и заменить пустой?"))
                .arg(page + 1)))
        return;
    if (!m_context.commitBlockEdits())
        return;
    // Read before the page is deleted, so that the blank page gets the same size.
    const QSizeF size = document.pageSize(page);
    // The blank page goes in first, so a failure at either step leaves the
    // page where it was.
    if (!document.insertBlankPage(page + 1, size)) {
        reportFailure();
        return;
    }
    if (!document.deletePage(page)) {
        // Saved before the rollback, whose own deletePage call could replace the error text. For
        // the same reason reportFailure is not used here.
        const QString reason = document.lastError();
        document.deletePage(page + 1);
        QString text = uiTranslate(QStringLiteral("Не удалось изменить страницы документа."));
        if (!reason.trimmed().isEmpty())
            text += QStringLiteral("\n\n") + reason.trimmed();
        m_context.prompts().error(m_context.frameWidget(), QStringLiteral("Ошибка"), text);
        m_context.pageListChanged();
        return;
    }
    m_context.dropBlocksFromPage(page);
    // The page count and the numbering end as they began, so the page is reported as replaced
    // content, not as one removed and one inserted.
    m_context.pageContentReplaced(page);
    m_context.pdfView().updateScrollBars();
    m_context.pdfView().viewport()->update();
    m_context.pdfView().setCurrentPage(page);
    m_context.pageListChanged();
    m_context.showStatus(uiTranslate(QStringLiteral("Страница %1 очищена")).arg(page + 1));
}

// A positive angle turns right, a negative one left. In edit mode the document itself is changed,
// so pending block edits are committed first, while the page still has the orientation they were
// made in.
void PageOperationsPart::rotateCurrentPage(int degrees)
{
    if (!m_context.hasDocument())
        return;
    PdfView &view = m_context.pdfView();
    // Reading a document is no reason to change it: outside edit mode only
    // the picture on screen turns.
    if (!m_context.isEditMode()) {
        view.rotateCurrentPageView(degrees);
        return;
    }
    const int page = view.currentPage;
    if (page < 0 || page >= m_context.document().pageCount())
        return;
    if (!m_context.commitBlockEdits())
        return;
    if (!m_context.document().rotatePage(page, degrees)) {
        reportFailure();
        return;
    }
    m_context.pageContentReplaced(page);
    view.updateScrollBars();
    view.viewport()->update();
    view.setCurrentPage(page);
    // Loads the text layer of the page again after the turn, so that editing goes on with blocks
    // read from the rotated page.
    m_context.loadNativeTextLayerForPage(page, false);
    m_context.pageListChanged();
}
