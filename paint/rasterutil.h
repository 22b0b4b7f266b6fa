#pragma once
// Small pixel helpers shared by the editor's commands, canvas and tools:
// finding what changed between two pictures, getting a picture ready for
// writing without losing it when memory runs out, and writing a patch back.

#include <QImage>
#include <QRect>

namespace RasterUtil {

// The bounding rectangle of the pixels whose stored values differ; the whole
// picture when the sizes or formats differ; empty when both are equal.
QRect changedRect(const QImage &a, const QImage &b);

// Makes `image` the sole owner of its pixels (the copy implicit sharing would
// make on the first write). False, with `image` unchanged, when the copy
// cannot be allocated.
bool makeWritable(QImage &image);

// The integer rectangle spanned by two points, both corners included
// (QRect(a, b).normalized() leaves out the corners when b lies before a).
QRect spannedRect(const QPoint &a, const QPoint &b);

// Writes `patch` into `target` at `topLeft`, replacing the pixels (no
// blending). False when `target` cannot be made writable.
bool writePatch(QImage &target, const QImage &patch, const QPoint &topLeft);

} // namespace RasterUtil
