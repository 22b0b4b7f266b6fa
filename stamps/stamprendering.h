#pragma once
// Turns a stamp design and placeholder values into the finished picture.
// The stamped copy and the previews share these drawing rules, so a preview
// shows exactly what will be stamped apart from the values.

#include "stamps/stamptemplates.h"

#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace SignatureStamps {

// The picture at `size` (a side below 1 keeps the base picture's size). Fonts
// scale with the height only: stretching a stamp sideways never widens its
// letters. A placeholder without a value becomes empty text.
QImage renderSignatureStampTemplate(const SignatureStampTemplate &stampTemplate,
    const QHash<QString, QString> &values, QSize size);
// The same picture to the pixel, drawn where it can from one this process
// drew before with the same design and size: the variables whose text did
// not change are left as they are. For stamps made one after another (a
// batch differs in the time and the document's hash). Safe from any thread;
// a call that finds the kept pictures in use draws the whole picture.
// Where the picture differs from the one handed out before it: that
// picture's cache key (0 when this one was drawn whole) and the
// rectangles outside which the two are the same.
struct StampRedrawChange {
    qint64 previousKey = 0;
    QList<QRect> changed;
};
QImage redrawSignatureStampTemplate(const SignatureStampTemplate &stampTemplate,
    const QHash<QString, QString> &values, QSize size, StampRedrawChange *change = nullptr);

// The sixteen sample values previews are drawn with; dates from the clock now.
QHash<QString, QString> sampleStampValues();

// The text of a variable with its placeholders filled, as it is drawn.
QString fillStampPlaceholders(const QString &text, const QHash<QString, QString> &values);

}  // namespace SignatureStamps

// The template drawn with the sample values at its own size, scaled to fit
// inside `size`. With highlight >= 0 every variable's rectangle is outlined,
// the one at that index solid and the others dashed.
QPixmap stampTemplatePreviewPixmap(
    const SignatureStampTemplate &stampTemplate, const QSize &size, int highlight);
// The same picture before it becomes a pixmap, at the template's own size.
QImage stampTemplatePreviewImage(const SignatureStampTemplate &stampTemplate, int highlight);
