#pragma once
// The filter behind "background to transparency": every pixel whose colour
// lies close to the background colour becomes fully transparent.

#include <QColor>
#include <QImage>

// A premultiplied ARGB32 copy of `picture` in which every pixel with some
// opacity whose unpremultiplied red, green and blue each differ from the
// colour's by at most `tolerance` is cleared; connected to the pick or not.
// Comparing unpremultiplied colours takes the half-transparent rim of the
// background too. Null when the copy cannot be allocated.
QImage removeBackground(const QImage &picture, const QColor &color, int tolerance);
