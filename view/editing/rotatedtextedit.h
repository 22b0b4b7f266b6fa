#pragma once
// The text editor inside the block editor frame: an ordinary rich-text
// editor that can paint its document inside a content rectangle, shifted by
// an offset and turned about the rectangle's centre, and maps mouse input
// back through the same shift and turn so clicks reach the characters under
// the pointer. Its painting can be switched off while the view paints the
// block's preview instead.

#include <QPointF>
#include <QRect>
#include <QTextEdit>

class QMouseEvent;

class RotatedTextEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit RotatedTextEdit(QWidget *parent = nullptr);
    ~RotatedTextEdit() override;

    // Degrees, brought into (-180, 180]; changes under 0.01 degree are ignored.
    void setRotationAngle(double degrees);
    double currentRotationAngle() const { return rotationAngle; }
    // Where the document is painted, in viewport coordinates; null: the
    // whole viewport. A valid rectangle also sets the wrap width (wrapping
    // at the widget's width turns into wrapping at the rectangle's until the
    // rectangle is cleared).
    void setPaintContentRect(const QRect &rect);
    QRect currentPaintContentRect() const { return paintContentRect; }
    void setPaintingSuppressed(bool suppressed);
    bool isPaintingSuppressed() const { return paintingSuppressed; }
    QRect effectiveContentRect() const;
    // A viewport point in document coordinates.
    QPointF mapFromRotatedViewport(const QPointF &viewportPoint) const;
    // Re-delivers a mouse event at its mapped position.
    void forwardMappedMouseEvent(QMouseEvent *event);

    // Shift of the document inside the content rectangle in pixels; the
    // view writes it directly.
    QPointF contentOffset { 0, 0 };

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool rotated() const;
    bool mapsMouse() const;

    double rotationAngle = 0;
    QRect paintContentRect;
    bool paintingSuppressed = false;
    bool wrapFollowsContentRect = false; // widget-width wrapping set aside
};

// Brings an angle into (-180, 180] by whole turns.
double normalizedBlockAngle(double degrees);
