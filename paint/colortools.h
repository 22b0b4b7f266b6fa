#pragma once
// The colour tools: flood fill, gradient and eyedropper.

#include "paint/tool.h"

#include <QImage>

// Fills the four-connected area of exactly the pressed pixel's value with
// the primary colour.
class FillTool : public Tool
{
public:
    QString name() const override;
    void mousePress(CanvasWidget *canvas, Document *document, QMouseEvent *event,
        const QPoint &imagePosition) override;
};

// Covers the whole layer with a linear gradient from the press to the
// pointer, primary to secondary.
class GradientTool : public Tool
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
    QImage snapshot;

private:
    void paintGradient(CanvasWidget *canvas, Document *document, const QPoint &end);
};

// Picks the merged picture's colour under the pointer (always opaque): the
// right button sets the secondary colour, any other reports a pick.
class EyedropperTool : public Tool
{
public:
    QString name() const override;
    void mousePress(CanvasWidget *canvas, Document *document, QMouseEvent *event,
        const QPoint &imagePosition) override;
};

// The four-connected area of pixels equal to `target` around `seed` becomes
// `replacement`; answers the bounding rectangle of what was filled.
QRect floodFill(QImage &image, const QPoint &seed, quint32 target, quint32 replacement);
