#pragma once
// Text search over a whole document: the list of every hit of the current
// query in document order, stepping through it with wrap-around, and showing
// one hit in the view with every hit of its page highlighted.
//
// The pages are searched on a pool thread (the document's own share keeps
// it alive), so a long document never holds the window; pages report as they
// are done, with progress, and the walk can be stopped. A step looks for its
// first hit from the current page onwards and shows it as soon as it is
// found; the whole list, and so the count, is complete when the walk ends.
// Stepping through a finished list and showing a hit never search again.

#include "pdf/pdfdocument.h"

#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>

class PdfView;

class SearchHits : public QObject
{
    Q_OBJECT
public:
    // One hit: its page, its index among the page's hits, and its rectangle
    // (PDF points, origin bottom-left).
    struct SearchResult {
        int page = -1;
        int index = -1;
        QRectF rect;
    };

    explicit SearchHits(PdfView *view, QObject *parent = nullptr);
    ~SearchHits() override;

    // Steps to the next (or previous) hit of the query in the document the
    // view shows; the first step of a query starts at the current page.
    void onFindNext(
        const QString &text, bool caseSensitive, bool wholeWord, bool regex, bool backward);
    // Makes sure the list holds every hit of the query, searching the pages
    // again unless the list already belongs to this query and this state of
    // the document; `done` receives the number of hits, or -1 when the
    // search was stopped or the document changed meanwhile. It may run
    // before this returns.
    void rebuildSearchResults(const QString &text, const PdfDocument::FindOptions &options,
        const std::function<void(int)> &done);
    // Shows one hit of the list: its page becomes current, its page's hits
    // are highlighted with it emphasised. An index outside the list only
    // clears the highlights.
    void activateSearchResult(
        int index, const QString &text, const PdfDocument::FindOptions &options);
    // Where stepping starts from a page: the first hit on or after it
    // (backward: the last on or before it), wrapping around; -1 without hits.
    int firstSearchResultFromPage(int page, bool backward) const;
    // Forgets the list (another document, or its text changed) and stops a
    // search in progress.
    void reset();
    // Stops a search in progress; its callers learn it through -1.
    void cancel();
    bool isSearching() const { return bool(walk); }
    // The view shows a document with pages to search.
    bool hasLoadedDocument() const { return loadedDocument() != nullptr; }
    // Puts a search outcome a window worked out on the status line.
    void report(const QString &text) { emit statusChanged(text); }

    static QString searchSignatureFor(const QString &text, const PdfDocument::FindOptions &options);

    QString lastSearchQuery; // the last query stepped with onFindNext
    QList<SearchResult> searchResults; // every hit in document order
    QString searchSignature; // the query and options searchResults belongs to
    int searchIndex = -1; // the shown hit in searchResults, -1 none

signals:
    // The text for the window's status line.
    void statusChanged(const QString &text);
    void searchStarted();
    void searchProgress(int pagesDone, int pageCount);
    void searchFinished();
    // A hit was shown (searchIndex is set once the list is complete).
    void currentHitChanged(int index);

private:
    struct Walk;
    struct PageHits;

    PdfDocument *loadedDocument() const;
    bool listIsCurrent(const QString &signature) const;
    // Starts a walk over every page from `startPage` in the direction;
    // with `showFirst` the first hit met is shown at once.
    void startWalk(const QString &text, const PdfDocument::FindOptions &options, int startPage,
        bool backward, bool showFirst);
    void pageSearched(int page, const QList<QRectF> &rects);
    void walkEnded(bool cancelled);
    void step(bool backward);
    void showHit(
        const QString &query, int page, const QList<QRectF> &rects, int k, int n, int total);
    QList<QRectF> pageRects(int index, int *first) const;

    PdfView *view = nullptr;
    std::unique_ptr<Walk> walk;
    // The document state the list was built from.
    const PdfDocument *listDocument = nullptr;
    quint64 listRevision = 0;
    QString listText; // the query and options the list was built for
    PdfDocument::FindOptions listOptions;
};
