#pragma once
// Recognition of the whole current document into an invisible text layer:
// the "ocr" command, its progress dialog beside the window, the run through
// a working copy (one worker process per page) and the merge that brings the
// recognised pages into the open document. Owns the document under
// recognition; a run holds the window busy (WindowContext::Busy::DocumentOcr)
// while the window stays responsive.

#include "pdf/pdfdocument.h"

#include <QList>
#include <QMap>
#include <QObject>

#include <memory>
#include <vector>

class QListWidget;
class QProgressBar;
class QPushButton;
class WindowContext;
struct TextBlock;

class DocumentOcrPart : public QObject
{
    Q_OBJECT
public:
    DocumentOcrPart(WindowContext &context, QObject *parent = nullptr);

    // Opens the dialog and starts the run shortly after, or raises the
    // dialog already open (a finished run's too: a new run starts only after
    // it was closed). Nothing while a page is being recognised or when the
    // block edits cannot be committed.
    void showOcrProgressDialog();
    // The document of the run in progress; null without one.
    const std::shared_ptr<PdfDocument> &document() const { return m_document; }

private:
    // Recognises every page of document() that needs it, through a working
    // copy merged into the document at the end; the dialog's widgets (each
    // may be null) show progress and offer Pause and Cancel. Returns when
    // the run is over; document() and the busy flag are cleared on every
    // way out.
    void runOcrDocument(
        QProgressBar *bar, QListWidget *log, QPushButton *pauseButton, QPushButton *cancelButton);

    // What the merge of a run brought into the document.
    struct MergeOutcome {
        bool failed = false; // nothing adopted; counts as an error
        int addedPages = 0;
        QList<int> changedPages; // changed during the run, left out
    };
    // Merges and adopts, again until the document held still, the merge
    // was cancelled (`mergeCancelled` turns true meanwhile) or it failed.
    MergeOutcome mergeRecognisedPages(const std::shared_ptr<PdfDocument> &document,
        const std::shared_ptr<PdfDocument> &workingCopy,
        const QMap<int, std::vector<TextBlock>> &writtenPages, const PdfDocument::Revision &start,
        QProgressBar *bar, const bool &mergeCancelled);
    // The view after a recognised copy replaced the content on screen.
    void refreshAfterRecognisedCopy(int visiblePage, const std::vector<TextBlock> &pageBlocks);

    WindowContext &m_context;
    std::shared_ptr<PdfDocument> m_document;
};
