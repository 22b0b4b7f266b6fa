#pragma once
// The frame laid over the active block in edit mode: it hosts the block's
// text editor, draws the block's chrome (a dashed outline, eight resize
// handles and a rotation knob on a stem above the top edge) and turns drags
// on that chrome into a new content rectangle or rotation, reported through
// signals. A companion overlay above the frame and its editor paints the
// chrome and lets the mouse through.

#include "view/editing/rotatedtextedit.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QWidget>

class BlockEditorFrame;

// Paints its frame's chrome above the frame and the editor.
class BlockEditorChromeOverlay : public QWidget
{
public:
    BlockEditorChromeOverlay(BlockEditorFrame *frame, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BlockEditorFrame *frame;
};

class BlockEditorFrame : public QWidget
{
    Q_OBJECT
public:
    // What lies under a point of the frame.
    enum class Hit {
        None = 0,
        Move = 1,
        Rotate = 2,
        Top = 3,
        Bottom = 4,
        Right = 5,
        Left = 6,
        TopRight = 7,
        TopLeft = 8,
        BottomRight = 9,
        BottomLeft = 10,
    };
    Q_ENUM(Hit)

    // The chrome colour.
    static const QColor kAccent;

    explicit BlockEditorFrame(QWidget *parent = nullptr);
    ~BlockEditorFrame() override;

    void setPlaceholderText(const QString &text);
    void setTextPaintingSuppressed(bool suppressed);
    // Degrees, brought into (-180, 180].
    void setRotationAngle(double degrees);
    // The content rectangle in frame coordinates; null restores the default.
    void setContentRectOverride(const QRect &rect);
    void setImageMode(bool on);

    bool isImageMode() const { return imageMode; }
    bool isTextPaintingSuppressed() const { return textPaintingSuppressed; }
    double currentRotationAngle() const { return rotationAngle; }

    // The content rectangle in frame coordinates, and in the parent's.
    QRect contentRect() const;
    QRect contentScreenRect() const;
    // The frame geometry that holds a content rectangle given in the
    // parent's coordinates: room for the handles and, above, the knob.
    QRect outerRectForContentRect(const QRect &content) const;
    void setContentScreenRect(const QRect &content);
    void raiseChromeOverlay();

    QRect handleRect(Hit hit) const;
    Hit hitTest(QPoint framePoint) const;
    double pointerAngleDegrees(const QPoint &globalPoint) const;
    void updateCursorForHit(Hit hit);
    void layoutEditor();
    void syncChromeOverlay();
    void paintChrome(QPainter &painter) const;

    bool beginInteraction(QPoint framePoint, QPoint globalPoint, bool allowMove);
    void updateInteraction(QPoint globalPoint, Qt::KeyboardModifiers modifiers);

    // For the view, which forwards presses on handles that lie outside the
    // frame's widget: viewport coordinates in, the same drag as our own.
    bool externalHandleAt(QPoint viewportPoint) const;
    bool beginExternalInteraction(QPoint viewportPoint, QPoint globalPoint);
    void updateExternalInteraction(QPoint globalPoint, Qt::KeyboardModifiers modifiers);
    void endExternalInteraction(QPoint viewportPoint);

    // p turned by `degrees` about `centre`, clockwise on screen for positive
    // angles; p itself below 0.1 degree.
    static QPointF rotatePoint(QPointF p, QPointF centre, double degrees);
    static Qt::CursorShape cursorForHit(Hit hit);

    RotatedTextEdit *editor = nullptr; // the view reaches it directly
    BlockEditorChromeOverlay *chromeOverlay = nullptr; // null once destroyed
    Hit interaction = Hit::None; // the part being dragged; the view reads it

signals:
    void rectChanged(QRect newRect);
    // The frame was dragged by its border: the content went from `from` to
    // `to`, both the same size (rectChanged follows). A move never resizes.
    void moved(QRect from, QRect to);
    void rotationChanged(double degrees);
    void interactionStarted();
    void interactionFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool rotated() const;
    QPoint contentCentre() const;
    void finishInteraction(QPoint framePoint);
    QRect resizedRect(QPoint delta, Qt::KeyboardModifiers modifiers) const;

    bool imageMode = false;
    bool textPaintingSuppressed = false;
    double rotationAngle = 0;
    QRect contentRectOverride;
    QPoint pressGlobalPos;
    QRect startContentScreenRect;
    double startRotationAngle = 0;
    double startPointerAngle = 0;
};
