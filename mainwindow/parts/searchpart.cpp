/*
 * Ties one hit list to the view, the status line and the window's document events, and gives that
 * same list to every search window it opens.
 */
#include "mainwindow/parts/searchpart.h"

#include "app/dialogkit.h"
#include "mainwindow/commandtable.h"
#include "mainwindow/windowcontext.h"
#include "view/pdfview.h"
#include "view/searchdialog.h"
#include "view/searchhits.h"

SearchPart::SearchPart(WindowContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    m_hits = new SearchHits(&m_context.pdfView(), this);
    connect(m_hits, &SearchHits::statusChanged, this,
        [this](const QString &text) { m_context.showStatus(text); });
    // Hits of another document, or of content that is gone, lead nowhere.
    connect(&m_context.events(), &WindowEvents::currentDocumentChanged, m_hits, &SearchHits::reset);
    connect(&m_context.events(), &WindowEvents::documentContentReplaced, m_hits, &SearchHits::reset);
    m_context.commands().provide("search", "Найти", [this] { showSearchDialog(); });
}

SearchDialog *SearchPart::showSearchDialog()
{
    QWidget *frame = m_context.frameWidget();
    // The window gets a callback instead of a reference, so the prompts are looked up when they
    // are needed.
    auto *dialog = new SearchDialog(
        m_hits, [this]() -> Prompts & { return m_context.prompts(); }, frame);
    showCentredOver(dialog, frame);
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

// Passes the query to the same list the search windows use, so a step taken here moves their
// position too.
void SearchPart::onFindNext(
    const QString &text, bool caseSensitive, bool wholeWord, bool regex, bool backward)
{
    m_hits->onFindNext(text, caseSensitive, wholeWord, regex, backward);
}
