#pragma once
// The tools that leave a pending shape: line, rectangle, ellipse and text.
// While dragging, the first three preview their shape in the layer itself;
// the release puts the layer back and hands the shape to the canvas.

#include "paint/tool.h"

#include <QImage>

#include <functional>

struct PendingShape;

// The end point of a line from `start` towards `point` with its direction
// snapped to 15 degrees and its length kept.
QPoint angleSnap(const QPoint &start, const QPoint &point);

// What line, rectangle and ellipse share: the press snapshot, the preview
// that is redrawn on every move, and the pending shape at the release.
class DragShapeTool : public Tool
{
public:
    void mousePress(CanvasWidget *canvas, Document *document, QMouseEvent *event,
        const QPoint &imagePosition) override;
    void mouseMove(CanvasWidget *canvas, Document *document, QMouseEvent *event,
        const QPoint &imagePosition) override;
    void mouseRelease(CanvasWidget *canvas, Document *document, QMouseEvent *event,
        const QPoint &imagePosition) override;

    QPoint startPoint;
    QImage snapshot;

protected:
    virtual QPoint endPoint(const QPoint &point, bool ctrl) const = 0;
    virtual void drawPreview(QPainter &painter, const QPoint &end) const = 0;
    // The pending shape for a release at `end`; kind None leaves nothing.
    virtual PendingShape shapeFor(const QPoint &end) const = 0;

private:
    QRect previewArea(const QPoint &end) const;
    void restorePreviewArea(CanvasWidget *canvas, Document *document);

    QRect lastPreview;
};

class LineTool : public DragShapeTool
{
public:
    QString name() const override;

protected:
    QPoint endPoint(const QPoint &point, bool ctrl) const override;
    void drawPreview(QPainter &painter, const QPoint &end) const override;
    PendingShape shapeFor(const QPoint &end) const override;
};

// Rectangle and ellipse differ only in the drawing and the shape kind.
class BoxShapeTool : public DragShapeTool
{
protected:
    QPoint endPoint(const QPoint &point, bool ctrl) const override;
    void drawPreview(QPainter &painter, const QPoint &end) const override;
    PendingShape shapeFor(const QPoint &end) const override;
    virtual int shapeKind() const = 0;
};

class RectTool : public BoxShapeTool
{
public:
    QString name() const override;

protected:
    int shapeKind() const override;
};

class EllipseTool : public BoxShapeTool
{
public:
    QString name() const override;

protected:
    int shapeKind() const override;
};

// Asks for a text and leaves it as a pending shape at the press point.
class TextTool : public Tool
{
public:
    TextTool();
    QString name() const override;
    QCursor cursor() const override;
    void mousePress(CanvasWidget *canvas, Document *document, QMouseEvent *event,
        const QPoint &imagePosition) override;

    QString fontFamily; // empty: the default font's family
    bool bold = false;
    bool italic = false;
    // The text prompt: true with a text, false on cancel. A modal input
    // dialog by default; tests answer it directly.
    std::function<bool(QWidget *parent, QString *text)> prompt;
};
