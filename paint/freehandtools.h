#pragma once
// The freehand tools: brush, eraser and pencil. Each mouse segment is painted
// into the active layer as it comes; the release records one undo step.

#include "paint/tool.h"

#include <QImage>

// What the three share: the snapshot taken at the press, the last point, and
// the recording at the release.
class StrokeTool : public Tool
{
public:
    void mousePress(CanvasWidget *canvas, Document *document, QMouseEvent *event,
        const QPoint &imagePosition) override;
    void mouseMove(CanvasWidget *canvas, Document *document, QMouseEvent *event,
        const QPoint &imagePosition) override;
    void mouseRelease(CanvasWidget *canvas, Document *document, QMouseEvent *event,
        const QPoint &imagePosition) override;

    QPoint lastPoint;
    QImage snapshot;

protected:
    // Paints the segment a–b (a dot when a = b) and answers the area it may
    // have touched.
    virtual QRect paintSegment(Document *document, const QPoint &a, const QPoint &b) = 0;
    virtual void strokeStarted(QMouseEvent *) { }
};

class BrushTool : public StrokeTool
{
public:
    QString name() const override;

protected:
    QRect paintSegment(Document *document, const QPoint &a, const QPoint &b) override;
};

class EraserTool : public StrokeTool
{
public:
    QString name() const override;

protected:
    QRect paintSegment(Document *document, const QPoint &a, const QPoint &b) override;
};

// One-pixel aliased lines whatever the size; the right button draws in the
// secondary colour.
class PencilTool : public StrokeTool
{
public:
    QString name() const override;

    QColor strokeColor;

protected:
    QRect paintSegment(Document *document, const QPoint &a, const QPoint &b) override;
    void strokeStarted(QMouseEvent *event) override;
};
