#pragma once
// Moves the whole content of the active layer; what leaves the picture is
// cut off, what is uncovered becomes transparent.

#include "paint/tool.h"

#include <QImage>

class MoveTool : public Tool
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

    QPoint startPoint;
    QImage snapshot;
};
