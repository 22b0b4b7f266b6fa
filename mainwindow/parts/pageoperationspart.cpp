// Inserting, deleting and moving pages of the current document. Deleting
// asks first, wherever it was started from. Each operation commits the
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

#include <algorithm>

namespace {

const QSizeF kA4Points(595, 842);

} // namespace

PageOperationsPart::PageOperationsPart(WindowContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    CommandTable &table = m_context.commands();
    table.provide("insert-page", "Вставить", [this] { onInsertBlankPage(); });
    table.provide("remove-page", "Удалить", [this] { onDeleteCurrentPage(); });
}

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

void PageOperationsPart::reportFailure()
{
    const QString reason = m_context.document().lastError().trimmed();
    QString text = uiTranslate(QStringLiteral("Не удалось изменить страницы документа."));
    if (!reason.isEmpty())
        text += QStringLiteral("\n\n") + reason;
    m_context.prompts().error(m_context.frameWidget(), QStringLiteral("Ошибка"), text);
}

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
    m_context.pdfView().setCurrentPage(std::min(index, m_context.document().pageCount() - 1));
    m_context.pageListChanged();
}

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

void PageOperationsPart::onInsertBlankPage()
{
    if (m_context.hasDocument())
        onInsertPageRequested(m_context.pdfView().currentPage);
}
