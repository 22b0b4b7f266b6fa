#pragma once
// The view tools: zoom by clicking and pan by dragging.

#include "paint/tool.h"

// Left click zooms in by 1.5, right click out by 2/3, about the pointer.
class ZoomTool : public Tool
{
public:
    QString name() const override;
    QCursor cursor() const override;
    void mousePress(CanvasWidget *canvas, Document *document, QMouseEvent *event,
        const QPoint &imagePosition) override;
};

class HandTool : public Tool
{
public:
    QString name() const override;
    QCursor cursor() const override;
    void mousePress(CanvasWidget *canvas, Document *document, QMouseEvent *event,
        const QPoint &imagePosition) override;
    void mouseMove(CanvasWidget *canvas, Document *document, QMouseEvent *event,
        const QPoint &imagePosition) override;
    void mouseRelease(CanvasWidget *canvas, Document *document, QMouseEvent *event,
        const QPoint &imagePosition) override;

    QPoint lastWidgetPosition;
};
