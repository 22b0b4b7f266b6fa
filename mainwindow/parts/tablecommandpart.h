#pragma once
// The table region command: a table framed on a page is rendered, its grid
// found (or set by hand for copying), its cells filled from the page's own
// text or by per-cell recognition, shown in the table editor and, when the
// user asked to edit, the changed cells are written into the page. Answers
// the view's table frames; holds the window busy
// (WindowContext::Busy::Operation) from the first step to the last.

#include <QObject>
#include <QRectF>

#include <optional>

class QImage;
class WindowContext;
struct TableData;

class TableCommandPart : public QObject
{
    Q_OBJECT
public:
    // Answers the view's tableRegionRequested from here on.
    TableCommandPart(WindowContext &context, QObject *parent = nullptr);

    // A table framed on `page` (page points, origin top-left); with `edit`
    // the changed cells are written into the page.
    void onTableRegion(int page, QRectF rect, bool edit);

private:
    // Per-cell recognition behind a progress dialog the user may cancel;
    // nothing when cancelled or when the languages cannot be loaded (after
    // a warning).
    std::optional<TableData> recognizeTableCells(
        const QImage &picture, const TableData &table, bool withFonts);

    WindowContext &m_context;
};
