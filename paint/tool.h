#pragma once
// The base of the picture editor's tools. The canvas hands the current tool
// every mouse press, move and release with the position in image pixels
// (which may lie outside the picture); tools paint into the active layer and
// record each finished change through the canvas, leave a pending shape, or
// change the view or the selection.

#include <QColor>
#include <QCursor>
#include <QPoint>
#include <QString>

class CanvasWidget;
class Document;
class QMouseEvent;

class Tool
{
public:
    virtual ~Tool();

    virtual QString name() const = 0;
    virtual QCursor cursor() const;
    virtual void mousePress(
        CanvasWidget *canvas, Document *document, QMouseEvent *event, const QPoint &imagePosition);
    virtual void mouseMove(
        CanvasWidget *canvas, Document *document, QMouseEvent *event, const QPoint &imagePosition);
    virtual void mouseRelease(
        CanvasWidget *canvas, Document *document, QMouseEvent *event, const QPoint &imagePosition);
    virtual void setPrimaryColor(const QColor &color);
    virtual void setSecondaryColor(const QColor &color);
    virtual void setSize(int size);
    virtual bool wantsCropOnEnter() const;

    QColor primary = Qt::black;
    QColor secondary = Qt::white;
    int size = 8;
    bool active = false; // a drag of this tool is under way
};
