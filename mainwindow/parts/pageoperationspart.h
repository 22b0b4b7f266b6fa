#pragma once
// Inserting, deleting, duplicating, clearing, rotating and moving pages of
// the current document, from the Page tab ("insert-page", "remove-page",
// "duplicate-page", "clear-page", "rotate-left", "rotate-right", which it
// provides) and from the thumbnail panel's menu and drags. Outside edit mode
// rotation turns only the view. Deleting asks first wherever it was
// started from. Each operation commits the view's pending block edits first
// and stops when that fails; afterwards the view and the thumbnails are told
// what moved, so only new and visible pages render again.

#include <QObject>
#include <QPointer>

class PageThumbnailPanel;
class WindowContext;

class PageOperationsPart : public QObject
{
    Q_OBJECT
public:
    PageOperationsPart(WindowContext &context, QObject *parent = nullptr);

    // The panel whose menu and drags ask for page operations here, and
    // whose thumbnails follow every operation; null to let go of it.
    void attachThumbnails(PageThumbnailPanel *panel);

    // The document's only page is never deleted.
    bool canDeletePage(int index) const;
    // Asks first, then deletes.
    void onDeletePageRequested(int index);
    // Deletes without asking, for callers that already have the answer.
    void deletePage(int index);
    // A blank A4 page before `beforeIndex` (the page count appends).
    void onInsertPageRequested(int beforeIndex);
    void onMovePageRequested(int from, int to);
    // The current page, asked like any other.
    void onDeleteCurrentPage();
    // A blank A4 page before the current one.
    void onInsertBlankPage();
    // A copy of the current page right after it.
    void onDuplicatePage();
    // Asks first, then puts an empty page of the same size in its place.
    void onClearPage();
    // A quarter turn of the current page: of the page itself in edit mode,
    // else of the view only.
    void onRotateCW() { rotateCurrentPage(90); }
    void onRotateCCW() { rotateCurrentPage(-90); }

private:
    // A page operation that failed in the core.
    void reportFailure();
    void rotateCurrentPage(int degrees);

    WindowContext &m_context;
    QPointer<PageThumbnailPanel> m_thumbnails;
};
