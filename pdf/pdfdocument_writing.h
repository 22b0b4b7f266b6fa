#pragma once
// Styled and invisible text objects written straight into a page: the probe
// and the tests use it to exercise the text-object writer the way the text
// layer does, beside the document's own free-text operation.

#include <QColor>
#include <QRectF>
#include <QString>

class PdfDocument;

struct PdfDocumentWriting {
    // One text object in `rect` (points, origin bottom-left) of page `page`;
    // invisible text is fitted to the rectangle. Leaves the document modified.
    static bool addTextObject(PdfDocument &doc, int page, const QRectF &rect, const QString &text,
        const QString &family, float size, const QColor &color, bool bold, bool italic,
        bool invisible);
};
