/*
 * Draws the two colour squares and the colour wheel, and turns mouse positions on them into clicks
 * or a new colour. Painting and hit testing share the same rectangle methods, so what is drawn is
 * also what reacts. The wheel picture is built on demand while painting and dropped on resize. A
 * press or drag turns a position into hue and saturation, and the indicator is placed by the
 * opposite calculation, so both must use the same angle direction and radius.
 */
#include "paint/colorwidgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Degrees of atan2(dy, dx) in 0 … 360 (360 itself only by rounding).
double angleOf(double dx, double dy)
{
    // Widget y grows downwards, so angles run clockwise: a point straight above the centre (0, -1)
    // gives -90, which becomes 270.
    double angle = std::atan2(dy, dx) * 180.0 / kPi;
    if (angle < 0)
        angle += 360.0;
    return angle;
}

} // namespace

QSize ColorSwatchPair::sizeHint() const
{
    return QSize(72, 62);
}

QSize ColorSwatchPair::minimumSizeHint() const
{
    return QSize(56, 48);
}

QRect ColorSwatchPair::primaryRect() const
{
    // Each square takes two thirds of both sides. At 72 by 62 that is 48 by 41, with the primary
    // at (0, 21) and the secondary at (24, 0), overlapping in 24 by 20 pixels.
    const int w = (2 * width()) / 3;
    const int h = (2 * height()) / 3;
    return QRect(0, height() - h, w, h);
}

QRect ColorSwatchPair::secondaryRect() const
{
    const int w = (2 * width()) / 3;
    const int h = (2 * height()) / 3;
    return QRect(width() - w, 0, w, h);
}

void ColorSwatchPair::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const auto square = [&](const QRect &r, const QColor &fill, bool active) {
        painter.fillRect(r, fill);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(active ? QPen(QColor(60, 120, 220), 2) : QPen(Qt::black, 1));
        // A one pixel pen draws the right and bottom edges just outside the given rectangle, so it
        // is shrunk by one to keep them inside.
        painter.drawRect(r.adjusted(0, 0, -1, -1));
    };
    // The order matters: the primary is painted last to cover the overlap, and the mouse handlers
    // test it first for the same reason.
    square(secondaryRect(), secondaryColor, !primaryActive);
    square(primaryRect(), primaryColor, primaryActive);
}

void ColorSwatchPair::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    if (primaryRect().contains(p))
        emit primaryClicked();
    else if (secondaryRect().contains(p))
        emit secondaryClicked();
}

void ColorSwatchPair::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    if (primaryRect().contains(p))
        emit primaryDoubleClicked();
    else if (secondaryRect().contains(p))
        emit secondaryDoubleClicked();
}

ColorWheelWidget::ColorWheelWidget(QWidget *parent)
    : QWidget(parent)
{
    setMinimumSize(100, 100);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QSize ColorWheelWidget::sizeHint() const
{
    return QSize(180, 180);
}

void ColorWheelWidget::setColor(const QColor &newColor)
{
    if (newColor == color)
        return;
    color = newColor;
    update();
}

QRectF ColorWheelWidget::wheelRect() const
{
    // Leaves two pixels free on each side: a 180 pixel square widget gets a circle of 176 at (2,
    // 2).
    const double d = std::min(width(), height()) - 4;
    return QRectF((width() - d) / 2.0, (height() - d) / 2.0, d, d);
}

void ColorWheelWidget::rebuildWheel()
{
    const int n = std::max(1, int(wheelRect().width()));
    wheelImage = QImage(n, n, QImage::Format_ARGB32);
    if (wheelImage.isNull())
        return;
    wheelImage.fill(Qt::transparent);
    const double r = n / 2.0;
    for (int i = 0; i < n; ++i) {
        auto *row = reinterpret_cast<QRgb *>(wheelImage.scanLine(i));
        for (int j = 0; j < n; ++j) {
            // Measures from the pixel's centre, which keeps the disc symmetrical: with n = 176 the
            // offsets run from -87.5 to 87.5.
            const double dx = j - r + 0.5;
            const double dy = i - r + 0.5;
            const double dist = std::sqrt(dx * dx + dy * dy);
            if (dist > r)
                continue;
            row[j] = QColor::fromHsvF(float(angleOf(dx, dy) / 360.0), float(dist / r), 1.0f, 1.0f)
                         .rgba();
        }
    }
}

QPointF ColorWheelWidget::indicatorPos() const
{
    const QRectF rect = wheelRect();
    const QPointF c = rect.center();
    // Greys, black and white report hue -1 and have no saturation, so they sit at the centre.
    if (color.hsvHue() < 0)
        return c;
    const double a = color.hsvHueF() * 2.0 * kPi;
    const double s = color.hsvSaturationF();
    return c + QPointF(std::cos(a), std::sin(a)) * (s * rect.width() / 2.0);
}

void ColorWheelWidget::paintEvent(QPaintEvent *)
{
    const QRectF rect = wheelRect();
    if (wheelImage.isNull() || wheelImage.width() != int(rect.width()))
        rebuildWheel();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath circle;
    circle.addEllipse(rect);
    painter.setClipPath(circle);
    painter.drawImage(rect.topLeft(), wheelImage);
    painter.setClipping(false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawEllipse(rect);
    const QPointF at = indicatorPos();
    // White under a thinner black ring stays visible on light and dark hues alike.
    painter.setPen(QPen(Qt::white, 2.5));
    painter.drawEllipse(at, 5.5, 5.5);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawEllipse(at, 5.5, 5.5);
}

void ColorWheelWidget::resizeEvent(QResizeEvent *event)
{
    wheelImage = QImage();
    QWidget::resizeEvent(event);
}

void ColorWheelWidget::pickAt(const QPoint &point)
{
    const QRectF rect = wheelRect();
    const double dx = point.x() - rect.center().x();
    const double dy = point.y() - rect.center().y();
    const double dist = std::sqrt(dx * dx + dy * dy);
    // Beyond the rim saturation stays at 1, so a drag may leave the circle and still change the
    // hue.
    const double s = std::min(1.0, dist / (rect.width() / 2.0));
    // The wheel cannot show brightness, so the old value is kept. Starting from plain black that
    // would make every pick black again, hence 255.
    int value = color.value();
    if (color.hsvHue() < 0 && value == 0)
        value = 255;
    // The remainder turns a rounded 360 into 0. Halfway straight down gives hue 90 and saturation
    // 127; the result is opaque whatever the old alpha was.
    color = QColor::fromHsv(int(angleOf(dx, dy)) % 360, int(s * 255), value, 255);
    update();
    emit colorChanged(color);
}

void ColorWheelWidget::mousePressEvent(QMouseEvent *event)
{
    dragging = true;
    pickAt(event->position().toPoint());
}

void ColorWheelWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (dragging)
        pickAt(event->position().toPoint());
}

void ColorWheelWidget::mouseReleaseEvent(QMouseEvent *)
{
    dragging = false;
}
