#pragma once
// The selection tools: rectangle, crop (a rectangle that crops at once),
// lasso and magic wand. They change the canvas's selection, never pixels.

#include "paint/tool.h"

#include <QList>

class SelectTool : public Tool
{
public:
    QString name() const override;
    void mousePress(CanvasWidget *canvas, Document *document, QMouseEvent *event,
        const QPoint &imagePosition) override;
    void mouseMove(CanvasWidget *canvas, Document *document, QMouseEvent *event,
        const QPoint &imagePosition) override;
    void mouseRelease(CanvasWidget *canvas, Document *document, QMouseEvent *event,
        const QPoint &imagePosition) override;

    QPoint startPoint;
};

// Selects like SelectTool and crops to the selection on release (and on
// Return or Enter).
class CropTool : public SelectTool
{
public:
    QString name() const override;
    void mouseRelease(CanvasWidget *canvas, Document *document, QMouseEvent *event,
        const QPoint &imagePosition) override;
    bool wantsCropOnEnter() const override;
};

class LassoTool : public Tool
{
public:
    QString name() const override;
    void mousePress(CanvasWidget *canvas, Document *document, QMouseEvent *event,
        const QPoint &imagePosition) override;
    void mouseMove(CanvasWidget *canvas, Document *document, QMouseEvent *event,
        const QPoint &imagePosition) override;
    void mouseRelease(CanvasWidget *canvas, Document *document, QMouseEvent *event,
        const QPoint &imagePosition) override;

    QList<QPoint> points;
};

// Selects the bounding rectangle of the region around the pressed pixel
// whose channels each lie within 2 × size of it.
class WandTool : public Tool
{
public:
    QString name() const override;
    void mousePress(CanvasWidget *canvas, Document *document, QMouseEvent *event,
        const QPoint &imagePosition) override;
};

// The wand's region: the bounding rectangle of the pixels reachable from
// `seed` through four-neighbours whose channels each differ from the seed's
// by at most `tolerance` (straight alpha). Empty outside the picture.
QRect wandRegion(const QImage &image, const QPoint &seed, int tolerance);
