#pragma once
// The picture editor's view: shows a Document's merged picture centred at a
// zoom over a checkerboard, hands mouse input to the current tool in image
// coordinates, keeps the selection, the pending shape and the undo history,
// and offers crop, delete, merge down and flatten.

#include "paint/mergecache.h"
#include "paint/painthistory.h"
#include "paint/pendingshape.h"

#include <QColor>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

class Document;
class MergeCommand;
class QAction;
class Tool;

class CanvasWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CanvasWidget(QWidget *parent = nullptr);
    ~CanvasWidget() override;

    // A new document starts a fresh history, selection and pending shape;
    // zoom and offset stay (the host fits the picture afterwards).
    void setDocument(Document *document);
    void setPrimaryColor(const QColor &color);
    void setSecondaryColor(const QColor &color);
    void setToolSize(int size);
    void setPendingTextFontFamily(const QString &family);
    void setPendingTextBold(bool bold);
    void setPendingTextItalic(bool italic);
    // Sizes the pending text's box to hold the text whole in its font.
    void fitPendingText();

    // Zooms by `factor` keeping the image pixel under `widgetPoint` in place.
    void applyZoomAt(double factor, const QPoint &widgetPoint);
    void adjustOffset(const QPointF &delta);
    void fitToView();

    // The selection is clipped to the picture; it never limits painting.
    void setSelection(const QRect &rect);
    void setSelectionPath(const QPainterPath &path);
    void clearSelection();

    void reportColorPicked(const QColor &color);
    // Records the finished change of the active layer since `before` as one
    // undo step; nothing when no pixel changed.
    void commitLayerSnapshot(const QImage &before, const QString &text);
    void undo();
    void redo();
    // The undo and redo actions, added to `host` (undo first).
    QList<QAction *> installHistoryActions(QWidget *host);

    void deleteSelection();
    void cropToSelection();
    void mergeDown();
    void flattenAll();

    // Pending shape (canvaspending.cpp).
    void setPendingShape(const PendingShape &shape);
    void commitPendingShape();
    void cancelPendingShape();
    QList<QPointF> pendingHandleWidgetPoints() const;
    int pendingHitTest(const QPoint &widgetPoint) const;
    void updatePendingDrag(const QPoint &widgetPoint);
    void drawPendingOverlay(QPainter &painter);

    // Geometry.
    QRect imageRectOnWidget() const;
    QPoint widgetToImage(const QPoint &point) const;
    QPointF widgetToImageF(const QPointF &point) const;
    QPoint imageToWidget(const QPoint &point) const;

    // Tool support. A tool that wrote `imageArea` of the active layer, and
    // nothing else, says so here: only that part is recomposed and repainted.
    // An empty area: the layer's picture was replaced by an equal one.
    void layerAreaChanged(const QRect &imageArea);
    // Takes the active layer's picture as `snapshot` and makes the layer
    // writable. When memory runs out the layer stays as it was, the failure
    // is reported and the tool must not start.
    bool beginLayerEdit(QImage *snapshot);
    // Tells the user that an editing operation could not get its memory.
    void reportFailure(const QString &message);
    // The same for the common case: the change was not made.
    void reportOutOfMemory();

    Document *document = nullptr;
    Tool *tool = nullptr; // set directly by the host
    double zoom = 1.0;
    QPointF offset;
    PaintHistory undoStack;
    QColor primaryColor = Qt::black;
    QColor secondaryColor = Qt::white;
    int toolSize = 8;
    QPainterPath selection;
    PendingShape pending;
    int dragHandle = 0;
    QPoint dragStart;
    PendingShape dragOrigin; // rect, p1, p2 and angle at the press
    bool overrideCursorSet = false;
    QString lastError; // text of the last reported failure
    MergedPictureCache mergedCache;

signals:
    void imagePositionChanged(const QPoint &imagePosition);
    void zoomChanged(double zoom);
    void colorPicked(const QColor &color);
    void historyChanged();
    // An operation could not get the memory it needed; the text says what
    // became of the change.
    void operationFailed(const QString &message);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void onHistoryIndexChanged();
    void updateHistoryActions();
    bool pushStep(QUndoCommand *command);
    // Commits the pending shape, then pushes the layer-list step `make`
    // builds (none when it does not apply).
    void pushLayerListStep(MergeCommand *(*make)(Document *, bool *));
    void resetPending();
    void restoreOverrideCursor();
    void pendingMousePress(const QPoint &widgetPoint);
    void pendingHover(const QPoint &widgetPoint);
    void paintPicture(QPainter &painter, const QRect &imageRect);

    QPointer<QAction> undoAction;
    QPointer<QAction> redoAction;
    Qt::MouseButtons heldButtons;
};
