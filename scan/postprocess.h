#pragma once
// Clean-up of a scanned or captured picture: up to ten filters, each on the
// picture the previous one left, in a fixed order.

#include "scan/scanbackend.h"

#include <QImage>
#include <QList>

QImage applyPostProcess(QImage picture, const ScanParams &params);

namespace scanfilters {
// Each filter on its own, as applyPostProcess runs it (32-bit RGB in and out).
QImage removeSpecks(const QImage &image);
// The angle (degrees, a multiple of 0.5 within ±10) that best levels the rows.
double deskewAngle(const QImage &image);
QImage deskew(const QImage &image);
QImage contentRectangle(const QImage &image);
QImage cropBorders(const QImage &image);
QImage whiteBalance(const QImage &image);
QImage autoBrightness(const QImage &image);
QImage autoContrast(const QImage &image);
QImage blur(const QImage &image);
QImage sharpen(const QImage &image);
QImage toneCurve(const QImage &image);
// The S-curve table of toneCurve.
QList<int> toneTable();
int percentile(QList<int> values, int percent);
}  // namespace scanfilters
