/*
 * Turns mouse drags on a block's border, handles and knob into a new content rectangle or angle,
 * while keeping the text editor and the chrome overlay aligned with it. Presses come from the
 * frame's own events, from the filter on the editor or from the view's external calls, and meet in
 * beginInteraction, which snapshots the start state. updateInteraction computes from that snapshot
 * and finishInteraction clears it. Layout, hit testing and painting share contentRect and the
 * angle, so what is drawn and what can be grabbed follow the same geometry.
 */
#include "view/editing/editorframe.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPolygonF>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

const QColor BlockEditorFrame::kAccent(30, 114, 228);

namespace {

// Room around the content: handles on the sides and below, the knob above.
constexpr int kSide = 5;
// contentRect subtracts these margins and outerRectForContentRect adds them, so the two must use
// the same values. An upright 100 by 40 content gives a 110 by 76 frame.
constexpr int kAbove = 31;
// The smallest content a resize leaves, in pixels (inclusive corners).
constexpr int kMinWidthSpan = 49;
// With inclusive corners a span of 49 is 50 pixels wide and one of 51 is 52 pixels high, the same
// figures the proportional resize uses as its lower bounds.
constexpr int kMinHeightSpan = 51;

using Hit = BlockEditorFrame::Hit;

bool isResizeHandle(Hit hit)
{
    // Relies on the order of the enum: None, Move and Rotate come before Top, and the eight
    // handles follow it. A new value that is not a handle must go before Top.
    return int(hit) >= int(Hit::Top);
}

int roundAway(double v)
{
    // Halves round away from zero, so 124.5 becomes 125 and -124.5 becomes -125.
    return int(std::lround(v));
}

QPoint eventPoint(const QMouseEvent *event)
{
    return event->position().toPoint();
}

} // namespace

// ---- The overlay ----------------------------------------------------------

BlockEditorChromeOverlay::BlockEditorChromeOverlay(BlockEditorFrame *frame, QWidget *parent)
    : QWidget(parent)
    , frame(frame)
{
    // The overlay lies above the editor, so without this it would take the clicks and hovers meant
    // for the text and the handles.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAutoFillBackground(false);
    // An explicit hide keeps Qt from showing the overlay along with its parent; syncChromeOverlay
    // shows it once the frame is visible.
    hide();
}

void BlockEditorChromeOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The overlay has the same origin and size as the frame, so the frame's coordinates serve here
    // without a shift.
    frame->paintChrome(painter);
}

// ---- Construction ---------------------------------------------------------

BlockEditorFrame::BlockEditorFrame(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAutoFillBackground(false);
    // Hover moves with no button down are needed to change the cursor over the handles. The editor
    // and its viewport get the same setting below, since they cover much of the frame.
    setMouseTracking(true);

    editor = new RotatedTextEdit(this);
    editor->setObjectName(QStringLiteral("BlockTextEditor"));
    editor->viewport()->setObjectName(QStringLiteral("BlockTextEditorViewport"));
    editor->setFrameShape(QFrame::NoFrame);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setLineWrapMode(QTextEdit::WidgetWidth);
    editor->setMouseTracking(true);
    editor->viewport()->setMouseTracking(true);
    // Without a margin the text starts exactly at the content rectangle's corner.
    editor->document()->setDocumentMargin(0);
    QPalette palette = editor->palette();
    for (QPalette::ColorGroup group :
        { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        // The colours are set for the three groups alike, so the background stays see-through when
        // the editor loses focus or is disabled.
        palette.setColor(group, QPalette::Base, Qt::transparent);
        palette.setColor(group, QPalette::Window, Qt::transparent);
    }
    for (QWidget *w : { static_cast<QWidget *>(editor), editor->viewport() }) {
        w->setAttribute(Qt::WA_TranslucentBackground, true);
        w->setAttribute(Qt::WA_NoSystemBackground, true);
        w->setAutoFillBackground(false);
        w->setPalette(palette);
    }
    // A text edit receives its mouse events on the viewport but focus on the editor itself, so
    // both are watched.
    editor->installEventFilter(this);
    editor->viewport()->installEventFilter(this);

    // As a sibling of the frame the overlay can be raised above it; with no parent it becomes the
    // frame's own child. syncChromeOverlay handles both cases.
    chromeOverlay = new BlockEditorChromeOverlay(this, parent ? parent : this);
    // The shared parent may delete the overlay before the frame. Clearing the pointer then keeps
    // the destructor from deleting it a second time.
    connect(chromeOverlay, &QObject::destroyed, this, [this] { chromeOverlay = nullptr; });
}

BlockEditorFrame::~BlockEditorFrame()
{
    // The overlay belongs to our parent; it must not outlive the frame it
    // paints.
    if (chromeOverlay) {
        BlockEditorChromeOverlay *overlay = chromeOverlay;
        // The pointer is cleared and the destroyed handler disconnected before the delete, so
        // nothing calls back into a frame that is itself going away.
        chromeOverlay = nullptr;
        overlay->disconnect(this);
        delete overlay;
    }
}

// ---- Settings -------------------------------------------------------------

void BlockEditorFrame::setPlaceholderText(const QString &text)
{
    editor->setPlaceholderText(text);
}

void BlockEditorFrame::setTextPaintingSuppressed(bool suppressed)
{
    // Repeated calls with the same value cost no layout or repaint. While the text is turned,
    // layoutEditor suppresses the editor's painting whatever this flag says, and the flag counts
    // again once the angle is back near zero.
    if (suppressed == textPaintingSuppressed)
        return;
    textPaintingSuppressed = suppressed;
    layoutEditor();
    update();
}

void BlockEditorFrame::setRotationAngle(double degrees)
{
    // The frame's geometry is left alone here. A caller that wants the frame to fit the turned
    // chrome must follow with setContentScreenRect, as updateInteraction does.
    rotationAngle = normalizedBlockAngle(degrees);
    editor->setRotationAngle(imageMode ? 0 : rotationAngle);
    layoutEditor();
    syncChromeOverlay();
    update();
}

void BlockEditorFrame::setContentRectOverride(const QRect &rect)
{
    // An invalid rectangle, such as a null one, makes contentRect fall back to the fixed margins.
    contentRectOverride = rect;
    layoutEditor();
    syncChromeOverlay();
    update();
}

void BlockEditorFrame::setImageMode(bool on)
{
    // The angle is kept while the editor is told 0, so leaving image mode brings the text's
    // rotation back. With the editor hidden, presses on the content reach the frame and can drag
    // it.
    imageMode = on;
    editor->setVisible(!on);
    editor->setAttribute(Qt::WA_TransparentForMouseEvents, on);
    setAutoFillBackground(false);
    editor->setRotationAngle(imageMode ? 0 : rotationAngle);
    layoutEditor();
    syncChromeOverlay();
    update();
}

// ---- Geometry -------------------------------------------------------------

bool BlockEditorFrame::rotated() const
{
    return std::abs(rotationAngle) >= 0.1;
}

QRect BlockEditorFrame::contentRect() const
{
    // A valid override wins over the margins and does not follow later resizes of the frame.
    if (contentRectOverride.isValid())
        return contentRectOverride;
    // The floor of 1 keeps the rectangle valid when the frame is smaller than its margins.
    return QRect(
        kSide, kAbove, std::max(width() - 2 * kSide, 1), std::max(height() - kAbove - kSide, 1));
}

QRect BlockEditorFrame::contentScreenRect() const
{
    // Since pos() is relative to the parent, the result is in the parent's coordinates, not in
    // global ones.
    return contentRect().translated(pos());
}

QPoint BlockEditorFrame::contentCentre() const
{
    const QRect r = contentRect();
    // QRect's right and bottom are the last pixels inside, so left 5 and width 100 give right 104
    // and a centre of 54. Painting and hit testing both turn about this whole-pixel centre, which
    // keeps them in step.
    return QPoint((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2);
}

QPointF BlockEditorFrame::rotatePoint(QPointF p, QPointF centre, double degrees)
{
    if (std::abs(degrees) < 0.1)
        return p;
    // With y growing downwards this turns clockwise: (10, 0) about the origin by 90 degrees
    // becomes (0, 10), below the centre.
    const double a = degrees * M_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const double dx = p.x() - centre.x(), dy = p.y() - centre.y();
    return QPointF(centre.x() + c * dx - s * dy, centre.y() + s * dx + c * dy);
}

QRect BlockEditorFrame::outerRectForContentRect(const QRect &c) const
{
    if (!rotated()) {
        // Content at (20, 50) sized 100 by 40 gives a frame at (15, 19) sized 110 by 76, from
        // which contentRect gets back (5, 31) and 100 by 40.
        return QRectF(
            c.x() - kSide, c.y() - kAbove, c.width() + 2 * kSide, c.height() + kAbove + kSide)
            .toAlignedRect();
    }
    // The handles and the knob turn with the content: the frame is the box
    // around the turned chrome.
    const QPointF centre(c.x() + c.width() / 2.0, c.y() + c.height() / 2.0);
    // The corners enclose the handles at the sides and below, and the knob above, before turning.
    // For content at (20, 50) sized 100 by 40 they span x 12 to 128 and y 16 to 98. A quarter turn
    // about (70, 70) makes that x 42 to 124 and y 12 to 128, and the extra 3 pixels give about 39
    // to 127 and 9 to 131.
    const QPointF corners[]
        = { { c.x() - 8.0, c.y() - 34.0 }, { c.x() + c.width() + 8.0, c.y() - 34.0 },
              { c.x() + c.width() + 8.0, c.y() + c.height() + 8.0 },
              { c.x() - 8.0, c.y() + c.height() + 8.0 } };
    QPolygonF turned;
    for (const QPointF &p : corners)
        turned << rotatePoint(p, centre, rotationAngle);
    return turned.boundingRect().adjusted(-3, -3, 3, 3).toAlignedRect();
}

void BlockEditorFrame::setContentScreenRect(const QRect &content)
{
    const QRect outer = outerRectForContentRect(content);
    // Resizing can run layoutEditor at once with the old override, so the layout is repeated after
    // the new override is in place.
    setGeometry(outer);
    // Stored relative to the frame, so contentScreenRect gives back the rectangle passed in even
    // when a turned frame has uneven room around it.
    contentRectOverride = content.translated(-outer.topLeft());
    layoutEditor();
    syncChromeOverlay();
    update();
}

void BlockEditorFrame::raiseChromeOverlay()
{
    syncChromeOverlay();
}

QRect BlockEditorFrame::handleRect(Hit hit) const
{
    const QRect r = contentRect();
    const QPoint c = contentCentre();
    // The 8-pixel squares straddle the content's edge, four pixels inside and four outside. The
    // right and bottom offsets are 3 rather than 4 because right() and bottom() name the last
    // pixel inside.
    const int left = r.left() - 4, middle = c.x() - 4, right = r.right() - 3;
    const int top = r.top() - 4, centre = c.y() - 4, bottom = r.bottom() - 3;
    const auto square = [](int x, int y) { return QRect(x, y, 8, 8); };
    switch (hit) {
    case Hit::Top:
        return square(middle, top);
    case Hit::Bottom:
        return square(middle, bottom);
    case Hit::Right:
        return square(right, centre);
    case Hit::Left:
        return square(left, centre);
    case Hit::TopRight:
        return square(right, top);
    case Hit::TopLeft:
        return square(left, top);
    case Hit::BottomRight:
        return square(right, bottom);
    case Hit::BottomLeft:
        return square(left, bottom);
    default:
        // None, Move and Rotate have no square; the null rectangle contains no point.
        return QRect();
    }
}

BlockEditorFrame::Hit BlockEditorFrame::hitTest(QPoint framePoint) const
{
    const QRect r = contentRect();
    const QPoint c = contentCentre();
    QPoint p = framePoint;
    // The pointer is turned back by the angle instead of turning the targets, so the tests below
    // can use upright rectangles.
    if (rotated())
        p = rotatePoint(p, c, -rotationAngle).toPoint();
    // The target reaches 3 pixels beyond the painted knob on each side. It is tested before the
    // handles, so the knob wins where they overlap.
    if (QRect(QPoint(c.x() - 9, r.top() - 27), QPoint(c.x() + 8, r.top() - 10)).contains(p))
        return Hit::Rotate;
    for (Hit h : { Hit::TopLeft, Hit::Top, Hit::TopRight, Hit::Left, Hit::Right, Hit::BottomLeft,
             Hit::Bottom, Hit::BottomRight }) {
        // Each handle is grabbed within 12 by 12 pixels, two more on each side than it is drawn.
        // On small content, where the targets overlap, the earlier one in the list wins.
        if (handleRect(h).adjusted(-2, -2, 2, 2).contains(p))
            return h;
    }
    // Move covers the whole content and a 4-pixel band around it, text included, so callers that
    // must leave the text to the editor refuse it.
    return r.adjusted(-4, -4, 4, 4).contains(p) ? Hit::Move : Hit::None;
}

double BlockEditorFrame::pointerAngleDegrees(const QPoint &globalPoint) const
{
    const QPoint centre = mapToGlobal(contentCentre());
    // With y downwards, a pointer to the right gives 0, below 90 and above -90, the same clockwise
    // sense as the block's angle.
    return std::atan2(double(globalPoint.y() - centre.y()), double(globalPoint.x() - centre.x()))
        * 180.0 / M_PI;
}

Qt::CursorShape BlockEditorFrame::cursorForHit(Hit hit)
{
    switch (hit) {
    case Hit::Move:
        return Qt::SizeAllCursor;
    case Hit::Rotate:
        return Qt::CrossCursor;
    case Hit::Top:
    case Hit::Bottom:
        return Qt::SizeVerCursor;
    case Hit::Right:
    case Hit::Left:
        return Qt::SizeHorCursor;
    case Hit::TopRight:
    case Hit::BottomLeft:
        return Qt::SizeBDiagCursor;
    case Hit::TopLeft:
    case Hit::BottomRight:
        return Qt::SizeFDiagCursor;
    default:
        return Qt::ArrowCursor;
    }
}

void BlockEditorFrame::updateCursorForHit(Hit hit)
{
    // A child widget's own cursor hides its parent's, so a handle's cursor is also set on the
    // editor and its viewport, and must be taken off them again away from the handles.
    setCursor(cursorForHit(hit));
    if (hit == Hit::None || hit == Hit::Move) {
        // Over the text the editor's own text cursor shows.
        editor->unsetCursor();
        editor->viewport()->unsetCursor();
    } else {
        editor->setCursor(cursorForHit(hit));
        editor->viewport()->setCursor(cursorForHit(hit));
    }
}

void BlockEditorFrame::layoutEditor()
{
    const QRect content = contentRect();
    if (!content.isValid())
        return;
    // An angle at or under a tenth of a degree counts as upright here, and the editor then
    // occupies just the content.
    if (!imageMode && std::abs(rotationAngle) > 0.1) {
        // The view paints the turned text; the editor covers the whole frame
        // so that mapped clicks anywhere on the turned content reach it.
        editor->setGeometry(rect());
        editor->setPaintContentRect(content);
        editor->setPaintingSuppressed(true);
    } else {
        editor->setGeometry(content);
        // The null rectangle drops the paint area set by an earlier turned layout.
        editor->setPaintContentRect(QRect());
        editor->setPaintingSuppressed(textPaintingSuppressed);
    }
    editor->setRotationAngle(imageMode ? 0 : rotationAngle);
    // The editor is raised before the sync, which then puts the overlay back on top; the other way
    // round the text could cover the chrome.
    editor->raise();
    syncChromeOverlay();
}

void BlockEditorFrame::syncChromeOverlay()
{
    if (!chromeOverlay || !chromeOverlay->parentWidget())
        return;
    // A sibling overlay needs the frame's place in the parent, while a child one starts at the
    // frame's own origin.
    chromeOverlay->setGeometry(chromeOverlay->parentWidget() == this ? rect() : geometry());
    // A sibling does not follow the frame's visibility, position or stacking by itself, which is
    // why the move, resize and show handlers end up here.
    chromeOverlay->setVisible(isVisible());
    chromeOverlay->raise();
    chromeOverlay->update();
}

// ---- Chrome ---------------------------------------------------------------

void BlockEditorFrame::paintChrome(QPainter &painter) const
{
    const QRect r = contentRect();
    const QPoint c = contentCentre();
    const Hit handles[] = { Hit::TopLeft, Hit::Top, Hit::TopRight, Hit::Left, Hit::Right,
        Hit::BottomLeft, Hit::Bottom, Hit::BottomRight };
    const QRect knob(QPoint(c.x() - 6, r.top() - 24), QSize(11, 11));
    const auto drawHandles = [&] {
        // With a one-pixel pen drawRect covers one pixel more than the given size, so 7 fills the
        // 8 pixels of handleRect.
        for (Hit h : handles)
            painter.drawRect(QRect(handleRect(h).topLeft(), QSize(7, 7)));
    };
    // The stem runs from the knob's lower edge, 13 pixels above the content, down to the content's
    // top.
    const auto stem
        = [&] { painter.drawLine(QPoint(c.x(), r.top() - 13), QPoint(c.x(), r.top())); };

    painter.save();
    if (imageMode) {
        painter.setPen(QPen(QColor(200, 50, 50), 1, Qt::SolidLine));
        painter.setBrush(QColor(255, 220, 220));
        drawHandles();
        stem();
        painter.setBrush(QColor(255, 245, 245));
        painter.drawEllipse(knob);
        // This early return needs its own restore to balance the save above.
        painter.restore();
        return;
    }
    const bool turned = std::abs(rotationAngle) > 0.1;
    if (turned) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        // Read backwards: the centre is moved to the origin, turned, and moved back. The shapes
        // below can then be drawn with upright coordinates.
        painter.translate(c);
        painter.rotate(rotationAngle);
        painter.translate(-c);
    }
    painter.setPen(QPen(kAccent, 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    // One less on the right and bottom, since the pen adds a pixel: content from 5 to 104 gets its
    // outline on pixels 5 and 104.
    painter.drawRect(QRect(QPoint(r.left(), r.top()), QPoint(r.right() - 1, r.bottom() - 1)));
    painter.setPen(QPen(kAccent, 1, Qt::SolidLine));
    painter.setBrush(Qt::white);
    drawHandles();
    QColor stemColour = kAccent;
    if (turned)
        stemColour.setAlpha(120);
    painter.setPen(QPen(stemColour, 1, Qt::SolidLine));
    stem();
    painter.setPen(QPen(kAccent, 1, Qt::SolidLine));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knob);
    painter.restore();
}

// ---- Dragging -------------------------------------------------------------

bool BlockEditorFrame::beginInteraction(QPoint framePoint, QPoint globalPoint, bool allowMove)
{
    // A refused press returns before any state changes, so the caller can pass the event on.
    const Hit hit = hitTest(framePoint);
    if (hit == Hit::None || (hit == Hit::Move && !allowMove))
        return false;
    interaction = hit;
    // Global positions are used because the frame moves under the pointer during a drag, which
    // would shift local ones.
    pressGlobalPos = globalPoint;
    startContentScreenRect = contentScreenRect();
    startRotationAngle = rotationAngle;
    startPointerAngle = pointerAngleDegrees(globalPoint);
    updateCursorForHit(hit);
    raise();
    // Raising the frame puts it above a sibling overlay, so the overlay has to be raised again.
    syncChromeOverlay();
    emit interactionStarted();
    return true;
}

QRect BlockEditorFrame::resizedRect(QPoint delta, Qt::KeyboardModifiers modifiers) const
{
    // The result is computed from the rectangle at the press plus the whole pointer travel, not
    // from the previous step. Rounding and the minimum size therefore do not build up, and
    // dragging back restores the start.
    const QRect &s = startContentScreenRect;
    int x1 = s.left(), y1 = s.top(), x2 = s.right(), y2 = s.bottom();
    const int dx = delta.x(), dy = delta.y();
    const Hit h = interaction;
    const bool corner
        = h == Hit::TopLeft || h == Hit::TopRight || h == Hit::BottomLeft || h == Hit::BottomRight;
    if (h == Hit::Move) {
        x1 += dx;
        x2 += dx;
        y1 += dy;
        y2 += dy;
    } else if (corner && (modifiers & Qt::ShiftModifier)) {
        // The opposite corner stays; the dragged one keeps the start's
        // proportions, the wider side of the drag deciding the size.
        const bool left = h == Hit::TopLeft || h == Hit::BottomLeft;
        const bool top = h == Hit::TopLeft || h == Hit::TopRight;
        const QPoint anchor(left ? x2 : x1, top ? y2 : y1);
        const QPoint target(QPoint(left ? x1 : x2, top ? y1 : y2) + delta);
        // Dragging the bottom right corner of a 200 by 100 rectangle at the origin by (50, 10)
        // puts the target at (249, 109). The ratio is 2 and 249 / 109 is larger, so the width
        // decides: 249 / 2 rounds to 125 and the far corner lands at (249, 125). The floors also
        // rule out a division by zero.
        const double ratio = std::max(double(s.width()) / std::max(s.height(), 1), 0.05);
        int w = std::max(std::abs(target.x() - anchor.x()), 50);
        int hgt = std::max(std::abs(target.y() - anchor.y()), 52);
        if (double(w) / hgt > ratio)
            hgt = std::max(roundAway(w / ratio), 52);
        else
            w = std::max(roundAway(hgt * ratio), 50);
        // A corner dragged past the anchor flips the rectangle to the other side. Exactly level
        // with the anchor there is no direction, so the handle's own side is taken.
        const int sx = target.x() > anchor.x() ? 1 : target.x() < anchor.x() ? -1 : (left ? -1 : 1);
        const int sy = target.y() > anchor.y() ? 1 : target.y() < anchor.y() ? -1 : (top ? -1 : 1);
        const QPoint far(anchor.x() + sx * w, anchor.y() + sy * hgt);
        x1 = std::min(anchor.x(), far.x());
        x2 = std::max(anchor.x(), far.x());
        y1 = std::min(anchor.y(), far.y());
        y2 = std::max(anchor.y(), far.y());
    } else {
        if (h == Hit::Left || h == Hit::TopLeft || h == Hit::BottomLeft)
            x1 += dx;
        if (h == Hit::Right || h == Hit::TopRight || h == Hit::BottomRight)
            x2 += dx;
        if (h == Hit::Top || h == Hit::TopLeft || h == Hit::TopRight)
            y1 += dy;
        if (h == Hit::Bottom || h == Hit::BottomLeft || h == Hit::BottomRight)
            y2 += dy;
    }
    if (h == Hit::Move)
        return QRect(QPoint(x1, y1), QPoint(x2, y2));
    // The right and bottom edges give way, whichever edge was dragged.
    if (x2 - x1 < kMinWidthSpan)
        x2 = x1 + kMinWidthSpan;
    // The width works the same way: with the left edge of 100 to 199 dragged right by 80, x1 is
    // 180, and x2 moves from 199 to 229.
    if (y2 - y1 < kMinHeightSpan)
        y2 = y1 + kMinHeightSpan;
    return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

void BlockEditorFrame::updateInteraction(QPoint globalPoint, Qt::KeyboardModifiers modifiers)
{
    if (interaction == Hit::None)
        return;
    if (interaction == Hit::Rotate) {
        const QRect kept = contentScreenRect();
        // The pointer's turn since the press is added to the starting angle, so the block does not
        // jump to the pointer. From -90 at the knob to 0 at the right turns an upright block by
        // 90. A turn to 270 is normalized to -90.
        setRotationAngle(pointerAngleDegrees(globalPoint) - startPointerAngle + startRotationAngle);
        // Has to follow the new angle, because the frame's outer box is computed from it; the
        // content itself stays where it was.
        setContentScreenRect(kept);
        emit rotationChanged(rotationAngle);
        return;
    }
    // Taken at each step, so moved reports the shift since the last pointer event and not the
    // whole drag.
    const QRect before = contentScreenRect();
    const QRect next = resizedRect(globalPoint - pressGlobalPos, modifiers);
    setContentScreenRect(next);
    if (interaction == Hit::Move)
        emit moved(before, next);
    emit rectChanged(next);
}

void BlockEditorFrame::finishInteraction(QPoint framePoint)
{
    // Cleared before the signal, so a receiver that reads the field sees the drag as over.
    interaction = Hit::None;
    updateCursorForHit(hitTest(framePoint));
    emit interactionFinished();
}

bool BlockEditorFrame::externalHandleAt(QPoint viewportPoint) const
{
    const Hit hit = hitTest(viewportPoint - pos());
    // Move is left out, so a press on the border or content outside a handle stays with the view.
    return hit == Hit::Rotate || isResizeHandle(hit);
}

bool BlockEditorFrame::beginExternalInteraction(QPoint viewportPoint, QPoint globalPoint)
{
    return beginInteraction(viewportPoint - pos(), globalPoint, false);
}

void BlockEditorFrame::updateExternalInteraction(
    QPoint globalPoint, Qt::KeyboardModifiers modifiers)
{
    updateInteraction(globalPoint, modifiers);
}

void BlockEditorFrame::endExternalInteraction(QPoint viewportPoint)
{
    // Without a running drag nothing is emitted, so a repeated end does no harm.
    if (interaction == Hit::None)
        return;
    finishInteraction(viewportPoint - pos());
}

// ---- Events ---------------------------------------------------------------

void BlockEditorFrame::mousePressEvent(QMouseEvent *event)
{
    // Moving is allowed here because the visible editor takes presses on upright text first; what
    // reaches the frame is the band around it, or the content in image mode.
    if (event->button() == Qt::LeftButton
        && beginInteraction(eventPoint(event), event->globalPosition().toPoint(), true)) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void BlockEditorFrame::mouseMoveEvent(QMouseEvent *event)
{
    if (interaction == Hit::None) {
        updateCursorForHit(hitTest(eventPoint(event)));
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Qt keeps sending moves to the widget that took the press, so the drag continues outside the
    // frame.
    updateInteraction(event->globalPosition().toPoint(), event->modifiers());
    event->accept();
}

void BlockEditorFrame::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && interaction != Hit::None) {
        finishInteraction(eventPoint(event));
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

bool BlockEditorFrame::eventFilter(QObject *watched, QEvent *event)
{
    QWidget *source = qobject_cast<QWidget *>(watched);
    if (!editor || !source || (source != editor && source != editor->viewport()))
        return QWidget::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease
        && type != QEvent::MouseMove && type != QEvent::FocusIn)
        return QWidget::eventFilter(watched, event);
    // Done ahead of the event's own handling, so the overlay is back on top after a click or a
    // change of focus.
    syncChromeOverlay();
    if (type == QEvent::FocusIn)
        return QWidget::eventFilter(watched, event);

    // The cast holds because the filter above leaves just the three mouse types once focus has
    // returned.
    auto *mouse = static_cast<QMouseEvent *>(event);
    // Positions arrive relative to the editor or its viewport, while hitTest expects the frame's
    // coordinates.
    const QPoint framePoint = source->mapTo(this, eventPoint(mouse));
    const QPoint global = mouse->globalPosition().toPoint();
    // A drag begun on the editor gets its moves and release there too. Returning true keeps them
    // from the editor, which would otherwise place its cursor or select text.
    if (type == QEvent::MouseButtonRelease && interaction != Hit::None) {
        finishInteraction(framePoint);
        event->accept();
        return true;
    }
    if (type == QEvent::MouseMove) {
        if (interaction != Hit::None) {
            updateInteraction(global, mouse->modifiers());
            return true;
        }
        const Hit hit = hitTest(framePoint);
        if (hit == Hit::Rotate || isResizeHandle(hit)) {
            updateCursorForHit(hit);
            return true;
        }
        // A hit of Move counts as text here, so the handle cursor is removed and the event goes on
        // to the editor.
        updateCursorForHit(Hit::None);
        return false;
    }
    if (type == QEvent::MouseButtonPress) {
        // Handles that overlap the text win; a press on the text itself
        // always reaches the editor.
        const Hit hit = hitTest(framePoint);
        if ((hit == Hit::Rotate || isResizeHandle(hit))
            && beginInteraction(framePoint, global, false))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void BlockEditorFrame::paintEvent(QPaintEvent *)
{
    // The frame paints the chrome itself just when the overlay is gone; painting both would draw
    // it twice.
    if (chromeOverlay)
        return;
    QPainter painter(this);
    paintChrome(painter);
}

void BlockEditorFrame::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    syncChromeOverlay();
}

void BlockEditorFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Also syncs the overlay, so no separate call is needed.
    layoutEditor();
}

void BlockEditorFrame::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    syncChromeOverlay();
}

void BlockEditorFrame::hideEvent(QHideEvent *event)
{
    // A sibling overlay would otherwise stay on screen after the frame is hidden.
    if (chromeOverlay)
        chromeOverlay->hide();
    QWidget::hideEvent(event);
}
