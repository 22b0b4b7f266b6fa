/*
 * Fills a Host with callbacks into the window context and opens a new page tools dialog over the
 * frame on each call. The document is settled at opening, null when none is open, while the
 * current page is asked for at the moment the dialog needs it. The "page-tools" command takes the
 * same road with no files and no offer to open the result.
 */
#include "mainwindow/parts/pagetoolspart.h"

#include "mainwindow/commandtable.h"
#include "mainwindow/windowcontext.h"

#include "app/dialogkit.h"
#include "import/pagetoolsdialog.h"
#include "pdf/pdfdocument.h"
#include "view/pdfview.h"

#include <QWidget>

PageToolsPart::PageToolsPart(WindowContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    m_context.commands().provide("page-tools", "Операции со страницами",
        [this] { showPageToolsDialog({}, false); });
}

PageToolsDialog *PageToolsPart::showPageToolsDialog(const QStringList &files, bool openResultOption)
{
    QWidget *frame = m_context.frameWidget();
    PageToolsDialog::Host host;
    host.prompts = &m_context.prompts();
    host.document = m_context.hasDocument() ? &m_context.document() : nullptr;
    host.currentPage = [this] { return m_context.pdfView().currentPage; };
    // Without an inserter the callback stays empty. The lambda holds its own copy, so a later
    // setFileInserter does not reach a dialog already open.
    if (m_insert)
        host.insertFile = [insert = m_insert](const QString &path, int index) { insert({path}, index); };
    host.beforePagesChange = [this] { return m_context.commitBlockEdits(); };
    host.pagesDeleted = [this] {
        m_context.dropBlocksFromPage(0);
        m_context.refreshAfterDocumentReplaced();
        m_context.pdfView().setCurrentPage(0);
        m_context.pageListChanged();
    };
    host.openFile = [this](const QString &path) { return m_context.openFile(path); };
    host.showWindow = [frame] {
        frame->show();
        frame->raise();
        frame->activateWindow();
    };
    host.showStatus = [this](const QString &text) { m_context.showStatus(text); };
    host.converter = m_convert;
    auto *dialog = new PageToolsDialog(std::move(host), files, openResultOption, frame);
    showCentredOver(dialog, frame);
    return dialog;
}
