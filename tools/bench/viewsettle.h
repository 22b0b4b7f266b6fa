#pragma once
// Waiting for a view to finish drawing, as the window benchmarks do before
// they read a figure.

#include "view/pdfview.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace bench {

// Repaints the viewport until no page render runs and `othersBusy()` says
// nothing else (thumbnails, say) is rendering either, at most `limitMs`;
// false when the limit passed first.
template <typename Busy>
inline bool settleView(PdfView &view, Busy othersBusy, int limitMs = 60000)
{
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < limitMs) {
        QCoreApplication::processEvents();
        view.viewport()->repaint();
        if (view.rendersRunning() == 0 && !othersBusy())
            return true;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return false;
}

inline bool settleView(PdfView &view, int limitMs = 60000)
{
    return settleView(view, [] { return false; }, limitMs);
}

} // namespace bench
