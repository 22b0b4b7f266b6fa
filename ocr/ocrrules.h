#pragma once
// Pixel tests the OCR pipeline bases its decisions on: ruling lines of
// tables, amounts split at a digit-group gap and ruled table pages.

#include <QImage>
#include <QRect>
#include <QString>

namespace OcrRules {

// True when the inclusive pixel box lies on a dark vertical line that runs
// on well above and below it (a table rule, not a letter).
bool verticalRule(const QImage &page, QRect box, double zoom);

// True when a vertical rule crosses the gap between two inclusive pixel
// boxes, the left one first: probed at the dark pixels of the middle row of
// the band both boxes span. False when there is no gap or the band leaves
// the picture.
bool ruleBetween(const QImage &page, const QRect &left, const QRect &right, double zoom);

// As ruleBetween for two boxes in either order: the box whose centre lies
// further left is the left one, `first` on a tie.
bool ruleSeparates(const QImage &page, const QRect &first, const QRect &second, double zoom);

// True when `leftText` (four or more digits) and `rightText` (like "45,00")
// are one number that recognition split: their boxes stand on one line, no
// rule runs between them, and the gap between them is no wider than the
// gaps between their own digits.
bool joinedDecimal(const QImage &picture, const QString &leftText, QRect leftBox,
    const QString &rightText, QRect rightBox, double zoom);

// True when the page picture has at least four long dark horizontal rules
// and two long dark vertical ones: its lines are grouped as table columns.
bool isTablePage(const QImage &picture);

} // namespace OcrRules
