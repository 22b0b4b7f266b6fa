/*
 * Gives tools their defaults: mouse handlers that do nothing, a cross cursor, no crop on Enter,
 * and setters that just store the value, so a tool overrides only what it reacts to.
 */
#include "paint/tool.h"

Tool::~Tool() = default;

QCursor Tool::cursor() const
{
    return QCursor(Qt::CrossCursor);
}

void Tool::mousePress(CanvasWidget *, Document *, QMouseEvent *, const QPoint &) { }

void Tool::mouseMove(CanvasWidget *, Document *, QMouseEvent *, const QPoint &) { }

void Tool::mouseRelease(CanvasWidget *, Document *, QMouseEvent *, const QPoint &) { }

void Tool::setPrimaryColor(const QColor &color)
{
    primary = color;
}

void Tool::setSecondaryColor(const QColor &color)
{
    secondary = color;
}

void Tool::setSize(int newSize)
{
    size = newSize;
}

bool Tool::wantsCropOnEnter() const
{
    return false;
}
