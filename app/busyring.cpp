/*
 * Draws a faint full circle with a blue arc of 115 degrees over it; each tick advances the shared
 * angle and queues the repaint that reads it.
 */
#include "app/busyring.h"

#include <QPainter>
#include <QPen>

BusyRing::BusyRing(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(54, 54);
    connect(&timer, &QTimer::timeout, this, [this] { tick(); });
}

void BusyRing::tick()
{
    angle = (angle + 30) % 360;
    update();
}

void BusyRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect ring = rect().adjusted(7, 7, -7, -7);
    QPen pen(QColor(203, 213, 225, 150), 5, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
    painter.setPen(pen);
    // Qt measures arcs in sixteenths of a degree.
    painter.drawArc(ring, 0, 360 * 16);
    pen.setColor(QColor(37, 99, 235));
    painter.setPen(pen);
    painter.drawArc(ring, angle * 16, 115 * 16);
}
