#pragma once
// Paragraph layout: turns a block read from a page or from recognition into
// an editable rich-text document whose glyphs fall where the page's glyphs
// were, and lays that document out again, the same way, wherever the block
// is drawn. Layout happens on a metrics-only 72-dpi device at 16 times the
// point size, so one device pixel is one PDF point and positions have a
// sixteenth of a point of resolution without any screen dependency.

#include "text/textblock.h"

#include <QRectF>
#include <QString>
#include <Qt>
#include <functional>
#include <vector>

class QPaintDevice;
class QTextDocument;

class TextParagraph
{
public:
    // Turns a PDF font name into an installed family name.
    using FamilyMap = std::function<QString(const QString &)>;

    // Factor between the layout scale and PDF points.
    static constexpr double kLayoutScale = 16.0;

    // Builds the block's paragraph document and stores html, text, paragraph,
    // softBreaks, offsetX and offsetY in it. Pictures, tables, blocks without
    // lines, blocks that already have HTML and blocks whose text no longer
    // matches their lines are left as they are (their scan faces are still
    // installed).
    static void prepare(TextBlock &block, double pageWidth, const FamilyMap &mapFamily);

    // The plain text a paragraph document stores in its block: as
    // QTextDocument::toPlainText, but a forced line break (U+2028) is the
    // space between two of the page's lines, which a ragged paragraph keeps
    // as forced breaks so that only an edited line and the ones after it
    // flow again. Positions match the document's one for one.
    static QString storedText(const QTextDocument &doc);

    // One font size in points per line, calibrated against the width each
    // line really covers when the block's geometry comes from boxes.
    static std::vector<double> calibratedSizes(
        const TextBlock &block, Qt::Alignment alignment, const FamilyMap &mapFamily);

    // The block's alignment from its line geometry: Qt::AlignLeft, AlignRight,
    // AlignHCenter or AlignJustify.
    static Qt::Alignment alignment(const TextBlock &block, double pageWidth);

    // Multiplies every size in the document (margins, indents, absolute line
    // heights, font sizes and spacings) by `factor`.
    static void scale(QTextDocument &doc, double factor);

    // Multiplies the paragraph geometry alone (margins, indents, absolute
    // line heights) by `factor`, for documents whose fonts are sized apart.
    static void scaleBlockFormats(QTextDocument &doc, double factor);

    // Shrinks the fonts by `factor` and keeps the absolute line pitch.
    static void refineFlowSize(QTextDocument &doc, double factor);

    // The rectangle covered by glyph ink in document coordinates; only the
    // first line of the first text block when `firstLineOnly`.
    static QRectF inkBounds(QTextDocument &doc, bool firstLineOnly);

    // The process-wide metrics-only paint device (72 dpi) on which every
    // paragraph document is laid out.
    static QPaintDevice *pointDevice();

    // Gives a document the paragraph settings: the point device, no margin,
    // wrapping at word boundaries or anywhere, design metrics.
    static void configure(QTextDocument &doc);

    // Loads a paragraph block's HTML into `doc` laid out for drawing: the
    // paragraph settings, scaled by kLayoutScale, with a text width of
    // kLayoutScale times the block width. The caller draws it translated by
    // the block's offsets and scaled by 1 / kLayoutScale.
    static void layoutForDrawing(const TextBlock &block, QTextDocument &doc);

    // The boxes of a paragraph block's laid-out lines in page points (y up),
    // top to bottom: from the first glyph's origin to the last inked glyph's
    // advance, from the ascent above the baseline to the descent below it.
    static std::vector<QRectF> lineBoxes(const TextBlock &block);
};
