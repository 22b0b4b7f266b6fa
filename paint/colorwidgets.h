#pragma once
// The two drawn widgets of the colour panel: the overlapping primary and
// secondary squares, and the hue and saturation wheel. Both only report
// clicks and picks; the panel owns the colours.

#include <QColor>
#include <QImage>
#include <QWidget>

class ColorSwatchPair : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Lower left and upper right; they overlap, the primary square on top.
    QRect primaryRect() const;
    QRect secondaryRect() const;

    QColor primaryColor = Qt::black;
    QColor secondaryColor = Qt::white;
    bool primaryActive = true;

signals:
    void primaryClicked();
    void secondaryClicked();
    void primaryDoubleClicked();
    void secondaryDoubleClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

// Hue around the circle (red at the right, clockwise on screen), saturation
// from the centre out, at full value.
class ColorWheelWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ColorWheelWidget(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    // Stores the colour without announcing it.
    void setColor(const QColor &color);

    QColor color = Qt::red;
    QImage wheelImage;
    bool dragging = false;

signals:
    // Only for the user's picks.
    void colorChanged(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRectF wheelRect() const;
    void rebuildWheel();
    void pickAt(const QPoint &point);
    QPointF indicatorPos() const;
};
