/*
 * Changes only the view, through the canvas, and leaves the document unused. Zooming is a single
 * press; panning runs from press to release, with each move shifting the offset by the step since
 * the last one.
 */
#include "paint/viewtools.h"

#include "app/translation.h"
#include "paint/canvaswidget.h"

#include <QMouseEvent>

QString ZoomTool::name() const
{
    return uiTranslate(QStringLiteral("Масштаб"));
}

QCursor ZoomTool::cursor() const
{
    return QCursor(Qt::SizeAllCursor);
}

void ZoomTool::mousePress(CanvasWidget *canvas, Document *, QMouseEvent *event, const QPoint &)
{
    // The factors are reciprocal: 1.5 × 2/3 = 1. Any button but the right one zooms in.
    const double factor = event->button() == Qt::RightButton ? 2.0 / 3.0 : 1.5;
    canvas->applyZoomAt(factor, event->position().toPoint());
}

QString HandTool::name() const
{
    return uiTranslate(QStringLiteral("Рука"));
}

QCursor HandTool::cursor() const
{
    return QCursor(Qt::OpenHandCursor);
}

void HandTool::mousePress(CanvasWidget *canvas, Document *, QMouseEvent *event, const QPoint &)
{
    active = true;
    lastWidgetPosition = event->position().toPoint();
    canvas->setCursor(Qt::ClosedHandCursor);
}

void HandTool::mouseMove(CanvasWidget *canvas, Document *, QMouseEvent *event, const QPoint &)
{
    if (!active)
        return;
    // Widget coordinates, because image coordinates shift as the picture is panned.
    const QPoint position = event->position().toPoint();
    canvas->adjustOffset(QPointF(position - lastWidgetPosition));
    lastWidgetPosition = position;
}

void HandTool::mouseRelease(CanvasWidget *canvas, Document *, QMouseEvent *, const QPoint &)
{
    active = false;
    canvas->setCursor(Qt::OpenHandCursor);
}
