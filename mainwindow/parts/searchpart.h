#pragma once
// Text search in the window: the "search" command (the Find buttons and the
// standard Find key) that opens a new "Поиск и замена" window each time, and
// the hit list those windows share, which it owns. The hits are forgotten
// when another document becomes current or its content is replaced.

#include <QObject>
#include <QString>

class SearchDialog;
class SearchHits;
class WindowContext;

class SearchPart : public QObject
{
    Q_OBJECT
public:
    SearchPart(WindowContext &context, QObject *parent = nullptr);

    // The current document's hit list (lastSearchQuery, searchResults,
    // searchSignature, searchIndex).
    SearchHits *hits() const { return m_hits; }
    // Opens a new search window over the frame (several may be open).
    SearchDialog *showSearchDialog();
    // Steps to the next (or previous) hit of a query.
    void onFindNext(
        const QString &text, bool caseSensitive, bool wholeWord, bool regex, bool backward);

private:
    WindowContext &m_context;
    SearchHits *m_hits = nullptr;
};
