#include "view/editing/editordocument.h"

#include "text/textparagraph.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

void scaleFragments(QTextDocument &document, QTextCursor &cursor, double factor)
{
    struct Piece {
        int position;
        int length;
        QTextCharFormat format;
    };
    // Collected first: changing formats splits and joins fragments.
    std::vector<Piece> pieces;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            QTextCharFormat format = fragment.charFormat();
            const QFont font = format.font();
            double size = font.pixelSize() > 0 ? font.pixelSize() : 0;
            if (size <= 0 && format.fontPointSize() > 0)
                size = std::round(format.fontPointSize());
            if (size <= 0)
                continue;
            // A point size left beside the pixel size would win on output.
            format.clearProperty(QTextFormat::FontPointSize);
            format.setProperty(
                QTextFormat::FontPixelSize, std::clamp(int(std::lround(size * factor)), 1, 1000));
            pieces.push_back({ fragment.position(), fragment.length(), format });
        }
    }
    for (const Piece &piece : pieces) {
        cursor.setPosition(piece.position);
        cursor.setPosition(piece.position + piece.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(piece.format);
    }
}

} // namespace

void scaleDocumentFontPixels(QTextDocument *document, double factor)
{
    if (!document || factor <= 0 || std::abs(factor - 1) <= 0.001)
        return;
    if (document->documentLayout()->paintDevice() == TextParagraph::pointDevice()) {
        TextParagraph::scale(*document, factor);
        return;
    }
    TextParagraph::scaleBlockFormats(*document, factor);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    scaleFragments(*document, cursor, factor);
    cursor.endEditBlock();
}
