#pragma once
// The pictures of a document's pages at a zoom and rotation: rendered on the
// global thread pool, at most three at a time, and kept least recently used
// first. A generation, raised by every invalidation, drops renders started
// for an earlier zoom, rotation, document or page content. The view asks for
// pictures while it paints and repaints when one arrives.

#include "pdf/pdfdocument.h"

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <vector>

// What the cache has done since it was made; the benchmark and the tests
// read it. The view counts its paints here too.
struct RenderStats {
    quint64 started = 0;
    quint64 adopted = 0; // of those started, renders begun elsewhere and taken over
    quint64 failed = 0;
    QHash<int, int> startedPerPage;
    quint64 paints = 0; // paints that showed pages
    quint64 picturesPainted = 0; // page pictures those paints drew
};

class RenderCache : public QObject
{
    Q_OBJECT
public:
    // One finished page render.
    struct Picture {
        int page = -1;
        double zoom = 1.0;
        int rotation = 0;
        PdfRenderLayer layer = PdfRenderLayer::AllContent;
        bool transparent = false;
        QRect area; // a tile of the page's picture; null: the whole page
        QImage image;
    };

    using Stats = RenderStats;

    explicit RenderCache(QObject *parent = nullptr);

    // The cached picture, or a null picture (valid until the cache changes).
    // A found picture becomes the last to leave.
    // `area` picks one tile of a page too large to render whole.
    const QImage &picture(int page, double zoom, int rotation, PdfRenderLayer layer,
        bool transparent, const QRect &area = QRect());
    // Whether the picture is cached, without making it the last to leave.
    bool contains(int page, double zoom, int rotation, PdfRenderLayer layer, bool transparent,
        const QRect &area = QRect()) const;
    // Starts a render of a page of `document` unless one is running, this
    // generation's render of it failed, or three are running already (the
    // next paint asks again).
    // A tile (non-null `area`) is always opaque and of the whole content.
    void request(PdfDocument *document, int page, double zoom, int rotation, PdfRenderLayer layer,
        bool transparent, const QRect &area = QRect());
    // Takes over a render of a whole opaque page started elsewhere (the
    // start's first page, drawn while the window is built) as if this cache
    // had asked for it; false when the picture is cached or being rendered.
    bool adopt(int page, double zoom, int rotation, QFuture<QImage> render);
    // One render as the cache makes it, in the format the view paints.
    static QImage renderPicture(PdfDocument &document, int page, double zoom, int rotation,
        PdfRenderLayer layer, bool transparent, const QRect &area = QRect());
    // The key of one render in this generation.
    QString key(int page, double zoom, int rotation, PdfRenderLayer layer, bool transparent,
        const QRect &area = QRect()) const;
    // Every picture goes and renders in flight are dropped when they end.
    void invalidate();
    // The pages on screen: trimming keeps them and a few beyond.
    // `pictures` counts the pictures the paint drew, tiles one by one.
    void setPagesOnScreen(const QList<int> &pages, int pictures = 0)
    {
        onScreen = pages;
        picturesOnScreen = pictures;
    }

    Stats &stats() { return counters; }
    const Stats &stats() const { return counters; }
    int size() const { return int(pictures.size()); }
    qint64 bytes() const;
    int running() const { return inFlight; }

signals:
    // A render ended (with or without a picture): the view repaints.
    void renderEnded();

private:
    static Picture entry(int page, double zoom, int rotation, PdfRenderLayer layer,
        bool transparent, const QRect &area);
    void track(const QString &key, Picture entry, const QFuture<QImage> &render, int startedIn,
        bool failureCounts = true);
    void finished(int generation, const QString &key, const Picture &picture, bool failureCounts);
    void trim();

    std::vector<Picture> pictures; // least recently used first
    int generation = 0;
    int inFlight = 0;
    QSet<QString> pendingKeys;
    // Renders of this generation that gave no picture: not asked again until
    // the next invalidation, so a page that cannot render stays white instead
    // of being requested after every repaint.
    QSet<QString> failedKeys;
    QImage nullImage;
    QList<int> onScreen;
    int picturesOnScreen = 0;
    Stats counters;
};
