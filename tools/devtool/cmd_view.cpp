// Page view commands: view-grab paints a document in the page view offscreen
// and saves what the viewport shows, so outside tools can judge it;
// view-select prints what a drag between two points of a page selects;
// view-link prints the link under a point and what following it would do.

#include "tools/devtool/devtool.h"

#include "pdf/pdfdocument.h"
#include "view/linksafety.h"
#include "view/pdfview.h"
#include "view/rendercache.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>

using namespace devtool;

namespace {

// Three commands open a document and print, as JSON, what the viewer makes of it. The first shows
// a real PdfView, drives the event loop until rendering settles and saves the viewport as a
// picture. The second gives the view a document without showing it and asks for the selection
// between two points. The third needs no view: it takes the link from the document and passes it
// to the link safety check. All three parse their numbers before opening the file.
Registrar viewGrab(
    "view-grab", "FILE OUT.png ZOOM [ROTATION] [WIDTHxHEIGHT]", [](const QStringList &a) {
        if (a.size() < 3 || a.size() > 5)
            return fail(QStringLiteral("usage: view-grab FILE OUT.png ZOOM [ROTATION] [WxH]"));
        double zoom = 1;
        int rotation = 0;
        if (!parseDouble(a[2], &zoom) || (a.size() > 3 && !parseInt(a[3], &rotation)))
            return 1;
        QSize size(1000, 900);
        if (a.size() > 4) {
            // The separator is a lower-case x: 800x600 splits into 800 and 600, while 800X600
            // stays one part and is refused.
            const QStringList parts = a[4].split(QLatin1Char('x'));
            int w = 0, h = 0;
            if (parts.size() != 2 || !parseInt(parts[0], &w) || !parseInt(parts[1], &h))
                return 1;
            size = QSize(w, h);
        }
        int code = 0;
        auto doc = openOrFail(a[0], &code);
        if (!doc)
            return code;

        // The view gets a plain pointer to the document. It is declared after doc and so destroyed
        // before it, which keeps the pointer good for the view's whole life.
        PdfView view;
        // A frame or scroll bars would take room from the viewport, and the saved picture would be
        // smaller than the size asked for.
        view.setFrameShape(QFrame::NoFrame);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.resize(size);
        view.show();
        // The document goes in first, so that zoom and rotation act on a view that already has
        // pages.
        view.setDocument(doc.get());
        view.setZoom(zoom);
        view.rotateCurrentPageView(rotation);
        // Paint until a paint starts no render: every page shown has its picture.
        QElapsedTimer waited;
        waited.start();
        // processEvents lets finished renders reach the view, and repaint then paints at once and
        // may start more. The count is therefore tested after the paint, not before it. After 60
        // seconds the loop gives up without an error, and the viewport is saved as it stands.
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            view.viewport()->repaint();
        } while (view.rendersRunning() > 0 && waited.elapsed() < 60000);
        // save picks the image format from the suffix of the output name.
        if (!view.viewport()->grab().save(a[1]))
            return fail(QStringLiteral("cannot write %1").arg(a[1]));
        // The rectangle is that of the first page, whichever pages the viewport shows.
        const QPoint offset = view.pageOffset(0);
        const QSize shown = view.pageDisplaySize(0);
        // Failed renders do not fail the command; a caller has to look at the failed count.
        return ok({ { "zoom", view.zoom },
            { "page_rect", QJsonArray { offset.x(), offset.y(), shown.width(), shown.height() } },
            { "renders", double(view.renderStats().started) },
            { "failed", double(view.renderStats().failed) } });
    });

QJsonArray rectArray(const QRectF &r)
{
    return QJsonArray { r.x(), r.y(), r.width(), r.height() };
}

Registrar viewSelect("view-select", "FILE PAGE X1 Y1 X2 Y2   (PDF points, origin bottom-left)",
    [](const QStringList &a) {
        if (a.size() != 6)
            return fail(QStringLiteral("usage: view-select FILE PAGE X1 Y1 X2 Y2"));
        int page = 0;
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        if (!parseInt(a[1], &page) || !parseDouble(a[2], &x1) || !parseDouble(a[3], &y1)
            || !parseDouble(a[4], &x2) || !parseDouble(a[5], &y2))
            return 1;
        int code = 0;
        auto doc = openOrFail(a[0], &code);
        if (!doc)
            return code;
        PdfView view;
        view.setDocument(doc.get());
        QString text;
        // One call gives both results: the rectangles are returned and the selected text is
        // written through the last argument.
        const QList<QRectF> rects
            = view.collectTextSelectionHighlights(page, QPointF(x1, y1), QPointF(x2, y2), &text);
        QJsonArray highlights;
        for (const QRectF &r : rects)
            highlights.append(rectArray(r));
        return ok({ { "text", text }, { "highlights", highlights } });
    });

Registrar viewLink(
    "view-link", "FILE PAGE X Y   (PDF points, origin bottom-left)", [](const QStringList &a) {
        if (a.size() != 4)
            return fail(QStringLiteral("usage: view-link FILE PAGE X Y"));
        int page = 0;
        double x = 0, y = 0;
        if (!parseInt(a[1], &page) || !parseDouble(a[2], &x) || !parseDouble(a[3], &y))
            return 1;
        int code = 0;
        auto doc = openOrFail(a[0], &code);
        if (!doc)
            return code;
        const PdfDocument::LinkTarget target = doc->linkAtPoint(page, QPointF(x, y));
        // The target is judged as text together with the folder the document lies in. A point
        // without a link takes the same path and is also answered through ok.
        const ExternalLink link
            = assessExternalLink(linkTargetText(target), linkFolderOf(doc->filePath()));
        // The names are picked by the numeric value of link.safety, so they must keep the order of
        // that enum: value 2 prints ask. A new enum value needs a name here, or the index runs
        // past the array.
        static const char *const kActions[] = { "none", "open", "ask", "refuse" };
        return ok({ { "kind", target.kind }, { "page", target.page },
            { "url", target.url.toString() }, { "file", target.filePath },
            { "action", kActions[int(link.safety)] }, { "shown", link.shown } });
    });

} // namespace
