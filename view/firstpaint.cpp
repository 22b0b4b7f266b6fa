#include "view/firstpaint.h"

#include "view/pdfview.h"
#include "view/rendercache.h"

#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace {

// Looks at the count after each paint of the canvas has run: the filter sees
// the paint event before the view handles it.
class PaintWatcher : public QObject
{
public:
    PaintWatcher(PdfView &view, quint64 paintedBefore, QEventLoop &loop)
        : m_view(&view)
        , m_before(paintedBefore)
        , m_loop(loop)
    {
    }

    bool painted() const { return m_view && m_view->renderStats().picturesPainted > m_before; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            QTimer::singleShot(0, this, [this] {
                if (painted() || !m_view || !m_view->isVisible())
                    m_loop.quit();
            });
        }
        return false;
    }

private:
    QPointer<PdfView> m_view;
    quint64 m_before;
    QEventLoop &m_loop;
};

} // namespace

bool waitForPagePicturePainted(PdfView &view, quint64 paintedBefore, int timeoutMs)
{
    if (!view.isVisible())
        return false;
    QEventLoop loop;
    PaintWatcher watcher(view, paintedBefore, loop);
    if (watcher.painted())
        return true;
    view.viewport()->installEventFilter(&watcher);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    const QPointer<PdfView> alive(&view);
    // Only what the page's paint needs: input waits until the document is
    // open.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (alive)
        view.viewport()->removeEventFilter(&watcher);
    return watcher.painted();
}
