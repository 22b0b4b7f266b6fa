#pragma once
// Shared by the view tests: documents of blank pages of chosen sizes, and a
// view shown offscreen with an exact viewport size.

#include "pdf/pdfdocument.h"
#include "tests/support/testsupport.h"
#include "view/pdfview.h"
#include "view/thumbnails.h"

#include <QApplication>
#include <QDropEvent>
#include <QScrollBar>
#include <QtTest>
#include <memory>

namespace viewtest {

// A document of blank pages, held by a shared_ptr as the view requires.
inline std::shared_ptr<PdfDocument> blankDocument(const QList<QSizeF> &sizes)
{
    auto doc = std::make_shared<PdfDocument>();
    if (!doc->createEmpty())
        return {};
    for (int i = 0; i < sizes.size(); ++i)
        if (!doc->insertBlankPage(i, sizes[i]))
            return {};
    return doc;
}

inline std::shared_ptr<PdfDocument> blankDocument(int pages, QSizeF size = QSizeF(612, 792))
{
    return blankDocument(QList<QSizeF>(pages, size));
}

inline std::shared_ptr<PdfDocument> openFixture(const QString &name)
{
    auto doc = std::make_shared<PdfDocument>();
    return doc->open(testsupport::fixture(name)) ? doc : nullptr;
}

// Frameless, without visible scroll bars, so the viewport is exactly `size`.
inline void prepare(PdfView &view, QSize size)
{
    view.setFrameShape(QFrame::NoFrame);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(size);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.viewport()->size(), size);
}

inline void scrollTo(PdfView &view, int x, int y)
{
    view.horizontalScrollBar()->setValue(x);
    view.verticalScrollBar()->setValue(y);
}

// Waits until every page on screen has its picture and no render runs.
inline bool settle(PdfView &view, int timeoutMs = 30000)
{
    return QTest::qWaitFor(
        [&] {
            // A paint that starts no render found every page it shows
            // cached (or failed for good).
            view.viewport()->repaint();
            return view.rendersRunning() == 0;
        },
        timeoutMs);
}

// Waits until the thumbnail panel renders nothing more; pending events (the
// panel's deferred checks of what is on screen) run before each look.
inline bool thumbnailsIdle(const PageThumbnailPanel &panel, int timeoutMs = 20000)
{
    return QTest::qWaitFor(
        [&] {
            QCoreApplication::processEvents();
            return !panel.isRendering();
        },
        timeoutMs);
}

// Drags `data` onto a widget and drops it at `point`, as the desktop
// delivers a drag: a drop reaches only a widget that took the drag in.
inline void dragAndDrop(QWidget *target, const QMimeData *data, QPoint point)
{
    QDragEnterEvent enter(point, Qt::MoveAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(point, Qt::MoveAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &move);
    QDropEvent drop(point, Qt::MoveAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
}

} // namespace viewtest
