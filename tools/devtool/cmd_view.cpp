// Page view commands: view-grab paints a document in the page view offscreen
// and saves what the viewport shows, so outside tools can judge it.

#include "tools/devtool/devtool.h"

#include "pdf/pdfdocument.h"
#include "view/pdfview.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>

using namespace devtool;

namespace {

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

        PdfView view;
        view.setFrameShape(QFrame::NoFrame);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.resize(size);
        view.show();
        view.setDocument(doc.get());
        view.setZoom(zoom);
        view.rotateCurrentPageView(rotation);
        // Paint until a paint starts no render: every page shown has its picture.
        QElapsedTimer waited;
        waited.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            view.viewport()->repaint();
        } while (view.rendersRunning() > 0 && waited.elapsed() < 60000);
        if (!view.viewport()->grab().save(a[1]))
            return fail(QStringLiteral("cannot write %1").arg(a[1]));
        const QPoint offset = view.pageOffset(0);
        const QSize shown = view.pageDisplaySize(0);
        return ok({ { "zoom", view.zoom },
            { "page_rect", QJsonArray { offset.x(), offset.y(), shown.width(), shown.height() } },
            { "renders", double(view.renderStats().started) },
            { "failed", double(view.renderStats().failed) } });
    });

} // namespace
