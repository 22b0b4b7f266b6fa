// Block previews and caret, and the clearing passes under them, painted into
// pictures: where a line's ink lands, extra lines at the line pitch, spans
// in their own sizes and colours, paragraph line breaks at every zoom, the
// caret and the selection, ink masks, the eraser memo, and a moved block
// whose old place is cleaned and whose text appears at the new place.

#include "tests/support/testsupport.h"
#include "text/textbackground.h"
#include "text/textparagraph.h"
#include "view/editing/blockerasing.h"
#include "view/editing/linefonts.h"
#include "view/editing/previews.h"

#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

namespace {

// A new QImage holds undefined pixels, so the fill is what makes later searches for ink or exact
// colours meaningful.
QImage canvas(QSize size = QSize(600, 400), QColor fill = Qt::white)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

// The limit is on weighted grey, so coloured text counts as ink too: QColor(220, 0, 0) comes to
// about 75. Qt::gray, at about 160, does not count, which lets it serve as a background.
bool dark(QRgb p)
{
    return qGray(p) < 150;
}

// A null rectangle means the whole image. Any other area is cut to the image first, so pixel() is
// not asked for a point outside it. The result is in image coordinates, and is empty when no pixel
// is dark.
QRect inkBox(const QImage &image, const QRect &within = QRect())
{
    const QRect area = within.isNull() ? image.rect() : within.intersected(image.rect());
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (dark(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

// Each channel must lie within the tolerance on its own, and alpha is ignored. A tolerance of 0
// asks for the exact colour, while a larger one also takes in some of the blended pixels at glyph
// edges.
int countColour(const QImage &image, const QColor &c, int tolerance = 40)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += std::abs(qRed(p) - c.red()) <= tolerance
                && std::abs(qGreen(p) - c.green()) <= tolerance
                && std::abs(qBlue(p) - c.blue()) <= tolerance;
        }
    return n;
}

// Tops of the horizontal bands of ink, top to bottom.
QList<int> inkBands(const QImage &image)
{
    QList<int> tops;
    bool inBand = false;
    for (int y = 0; y < image.height(); ++y) {
        bool any = false;
        for (int x = 0; x < image.width() && !any; ++x)
            any = dark(image.pixel(x, y));
        // Only the step from a clear row to an inked one is recorded. Ink in rows 5 to 9 and 14 to
        // 18 gives 5 and 14, so two lines of text count as two only if a fully clear row lies
        // between them.
        if (any && !inBand)
            tops.append(y);
        inBand = any;
    }
    return tops;
}

// The font size is taken from the box height, so a box 10 pt high gives a 10 pt line. Spans, words
// and font family keep their defaults.
TextBlock::Line recognisedLine(const QString &text, const QRectF &rect)
{
    TextBlock::Line line;
    line.text = text;
    line.rect = rect;
    line.fontSize = float(rect.height());
    return line;
}

// A block of recognised lines, 10 pt high with tops 14 pt apart.
TextBlock threeLineBlock()
{
    TextBlock block;
    block.fitToBox = true;
    block.fontSize = 10;
    block.rect = QRectF(72, 660, 300, 50);
    block.originalRect = block.rect;
    // Page coordinates grow upwards, so later lines have smaller y values: 690, 676 and 662. All
    // three boxes lie within the block's 660 to 710.
    for (int i = 0; i < 3; ++i)
        block.lines.push_back(recognisedLine(
            QStringLiteral("Line %1").arg(i + 1), QRectF(80, 690 - 14 * i, 120, 10)));
    block.text = QStringLiteral("Line 1\nLine 2\nLine 3");
    return block;
}

} // namespace

class TestBlockPreviews : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function, so every test starts with the line font memo
    // on, whatever ran before it.
    void init() { LineFontMemo::setEnabled(true); }

    // An angle of 0.05 must leave the painter untouched, while 0.1 must turn it about the middle
    // of the rectangle, here (70, 50). The second call can use the same painter because the first
    // left its transform at identity. Nothing is drawn, so the tiny image does not matter.
    void rotation()
    {
        QImage image = canvas(QSize(10, 10));
        const QRectF rect(20, 30, 100, 40);
        QPainter painter(&image);
        applyBlockRotation(painter, rect, 0.05);
        QVERIFY(painter.transform().isIdentity());
        applyBlockRotation(painter, rect, 0.1);
        QVERIFY(!painter.transform().isIdentity());
        QCOMPARE(painter.transform().map(rect.center()), rect.center());
    }

    // An edited line draws its ink from the line box's top-left corner.
    void lineInkAtItsBox()
    {
        TextBlock block = threeLineBlock();
        // Only the first line differs from its recognised text. The other two stay as they were
        // and must still be drawn.
        block.text = QStringLiteral("Line 1 edited\nLine 2\nLine 3");
        BlockPageMapping mapping { 2.0, 800, QPointF(10, 10) };
        const QRectF rect = mapping.toScreen(block.rect);
        QImage image = canvas();
        {
            // The inner scope ends the painter before the image is read. The other drawing tests
            // here use the same pattern.
            QPainter painter(&image);
            drawEditedTextPreview(painter, block, rect, 2.0);
        }
        const QRectF firstBox = mapping.toScreen(block.lines[0].rect);
        // The search reaches 200 pixels to the right because the edited text is longer than the
        // old line. Up and down it reaches only 4: at zoom 2 the lines are 20 pixels high and 28
        // apart, so the next box starts 8 pixels below and its ink stays out.
        const QRect ink = inkBox(image, firstBox.toAlignedRect().adjusted(-4, -4, 200, 4));
        QVERIFY(!ink.isEmpty());
        QVERIFY2(
            std::abs(ink.left() - firstBox.left()) <= 1.5, qPrintable(QString::number(ink.left())));
        QVERIFY2(
            std::abs(ink.top() - firstBox.top()) <= 1.5, qPrintable(QString::number(ink.top())));
        QCOMPARE(inkBands(image).size(), 3);
    }

    // Two lines more than the block had: drawn below the last line at the
    // median pitch, in the last line's font.
    void extraLinesAtThePitch()
    {
        TextBlock block = threeLineBlock();
        // A family of its own on the last line shows which line the extra ones copy their font
        // from.
        block.lines[2].fontFamily = QStringLiteral("Courier");
        block.text = QStringLiteral("Line 1\nLine 2\nLine 3\nLine 4\nLine 5");
        const TextBlock::Line fifth = visualLineForIndex(block, 4);
        // Index 4 lies two pitches below the last real line: 662 - 28 = 634. Its left edge and
        // width come from the block, not from the last line, and its height is that of the
        // recognised lines.
        QCOMPARE(fifth.rect, QRectF(block.rect.x(), 690 - 14 * 4, block.rect.width(), 10));
        QCOMPARE(fifth.fontFamily, QStringLiteral("Courier"));
        QVERIFY(fifth.text.isEmpty() && fifth.words.empty());
        QCOMPARE(visualLineForIndex(block, 1).text, QStringLiteral("Line 2"));
        // With no lines to continue from, the block's own rectangle is the answer, whatever the
        // index.
        QCOMPARE(visualLineForIndex(TextBlock(), 2).rect, TextBlock().rect);

        BlockPageMapping mapping { 1.0, 800, QPointF(0, 0) };
        QImage image = canvas();
        {
            QPainter painter(&image);
            drawEditedTextPreview(painter, block, mapping.toScreen(block.rect), 1.0);
        }
        // The fourth and fifth lines start at 648 and 634, below the block's bottom edge at 660,
        // so five bands also show that the preview is not clipped to the block's rectangle.
        const QList<int> bands = inkBands(image);
        QCOMPARE(bands.size(), 5);
        // At zoom 1 the 14 pt pitch is 14 pixels. One pixel either way allows for glyph tops
        // falling on different sides of a pixel edge.
        for (int i = 1; i < bands.size(); ++i)
            QVERIFY(std::abs(bands[i] - bands[i - 1] - 14) <= 1);
    }

    // A line still equal to its native text draws every span in its own size
    // and colour; one changed character and the line is one font again.
    void nativeSpans()
    {
        TextBlock block;
        block.rect = QRectF(50, 600, 300, 40);
        block.originalRect = block.rect;
        TextBlock::Line line;
        line.fitToBox = false;
        line.fontFamily = QStringLiteral("Helvetica");
        line.fontSize = 12;
        line.text = QStringLiteral("BIGsmall");
        line.rect = QRectF(60, 610, 120, 20);
        TextBlock::Line::Span big;
        big.text = QStringLiteral("BIG");
        big.fontSize = 24;
        big.color = QColor(220, 0, 0);
        big.fontFamily = line.fontFamily;
        // The copy keeps the font family, so the two spans differ just in text, size and colour.
        TextBlock::Line::Span small = big;
        small.text = QStringLiteral("small");
        small.fontSize = 12;
        small.color = Qt::black;
        line.spans = { big, small };
        block.lines.push_back(line);
        // The block text must equal the line's text exactly for the spans to be used. The block is
        // marked as edited all the same, so it is the comparison of text and not the flag that
        // decides.
        block.text = line.text;
        block.edited = true;

        const auto draw = [&](const TextBlock &b) {
            QImage image = canvas();
            QPainter painter(&image);
            drawEditedTextPreview(
                painter, b, BlockPageMapping { 2.0, 800, {} }.toScreen(b.rect), 2.0);
            return image;
        };
        const QImage spans = draw(block);
        QVERIFY(countColour(spans, QColor(220, 0, 0), 30) > 100);
        // Capitals at 48 px stand far taller than lower case at 24 px.
        QRect redInk;
        for (int y = 0; y < spans.height(); ++y)
            for (int x = 0; x < spans.width(); ++x) {
                const QRgb p = spans.pixel(x, y);
                // These limits are looser than those of the colour count, so softened red edges
                // add to the height. White fails on green and black fails on red.
                if (qRed(p) > 150 && qGreen(p) < 90)
                    redInk |= QRect(x, y, 1, 1);
            }
        // Capitals in a Helvetica-like face are roughly 0.7 of the font size, about 34 pixels at
        // 48 px but only 17 at 24 px. A limit of 30 therefore fails if the red span is drawn in
        // the line's own 12 pt size.
        QVERIFY2(redInk.height() >= 30, qPrintable(QString::number(redInk.height())));

        TextBlock changed = block;
        // The new text has the same length and differs only in the case of its last letter, so a
        // check of length alone would miss the change.
        changed.text = QStringLiteral("BIGsmalL");
        const QImage plain = draw(changed);
        // Not one red pixel may remain: the unchanged "BIG" loses its span colour together with
        // the rest of the line.
        QCOMPARE(countColour(plain, QColor(220, 0, 0), 30), 0);
        QVERIFY(!inkBox(plain).isEmpty());
    }

    // Laid out at sixteen units per point, a paragraph breaks its lines in
    // the same places at every zoom.
    void paragraphBreaksIndependentOfZoom()
    {
        TextBlock block;
        block.paragraph = true;
        block.rect = QRectF(40, 500, 180, 120);
        block.html = QStringLiteral(
            "<p style=\"font-family:'Liberation Serif'; font-size:11pt\">The quick brown fox jumps "
            "over the lazy dog while the committee reviews every clause of the agreement and "
            "the minutes of the last meeting.</p>");
        QList<double> lastTops;
        int count = -1;
        // The first zoom sets the expected number of bands and the others must match it. At 1.37
        // font sizes and widths fall between whole pixels, where a layout done in screen pixels
        // would be likely to break lines elsewhere.
        for (double zoom : { 1.0, 1.37, 2.5 }) {
            QImage image = canvas(QSize(700, 500));
            {
                QPainter painter(&image);
                drawEditedTextPreview(painter, block, QRectF(10, 10, 180 * zoom, 120 * zoom), zoom);
            }
            const QList<int> bands = inkBands(image);
            // Fewer than three bands would mean the text hardly wrapped, and equal counts would
            // then prove little.
            QVERIFY(bands.size() >= 3);
            if (count < 0)
                count = int(bands.size());
            QCOMPARE(int(bands.size()), count);
            QVERIFY(inkBox(image).right() <= 10 + 180 * zoom + 2);
            // Taking off the 10 pixel offset and dividing by the zoom turns the last line's top
            // back into points, so different zooms can be compared.
            lastTops.append((bands.last() - 10) / zoom);
        }
        QVERIFY(std::abs(lastTops[0] - lastTops[2]) < 2);
    }

    // With neither text nor lines nothing is painted, which is why the same image can be used
    // again for the second half. Text without recognised lines must still be drawn, inside the
    // rectangle it is given.
    void emptyBlockWithoutLines()
    {
        TextBlock block;
        block.rect = QRectF(10, 10, 100, 20);
        QImage image = canvas();
        {
            QPainter painter(&image);
            drawEditedTextPreview(painter, block, QRectF(0, 0, 100, 20), 1.0);
        }
        QVERIFY(inkBox(image).isEmpty());
        block.text = QStringLiteral("Plain words");
        {
            QPainter painter(&image);
            drawEditedTextPreview(painter, block, QRectF(0, 0, 200, 40), 1.0);
        }
        QVERIFY(!inkBox(image).isEmpty());
        QVERIFY(inkBox(image).left() >= 1);
    }

    // The caret of a line block stands after the characters before the
    // cursor; a selection hides it.
    void lineCaret()
    {
        TextBlock block = threeLineBlock();
        QTextEdit editor;
        editor.setPlainText(block.text);
        // Showing and activating a window takes effect only as events are handled, so the test
        // waits for exposure and then polls for the focus before it draws a caret.
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.activateWindow();
        editor.setFocus();
        QTRY_VERIFY(editor.hasFocus());
        QTextCursor cursor = editor.textCursor();
        cursor.setPosition(7 + 4); // second line, after "Line"
        editor.setTextCursor(cursor);

        const BlockPageMapping mapping { 2.0, 800, QPointF(0, 0) };
        const QRectF rect = mapping.toScreen(block.rect);
        QImage image = canvas();
        {
            QPainter painter(&image);
            drawPreviewEditorCaret(painter, &editor, block, rect, 2.0);
        }
        const QColor caret(15, 23, 42);
        QRect caretBox;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == caret)
                    caretBox |= QRect(x, y, 1, 1);
        QVERIFY(!caretBox.isEmpty());
        const QRectF lineBox = mapping.toScreen(block.lines[1].rect);
        // The caret starts one pixel above the line box.
        QCOMPARE(caretBox.top(), int(lineBox.top()) - 1);
        // After "Line": right of the box's left edge by about that word's width.
        const QFont font
            = lineRenderFont(block.lines[1], block, 2.0, QStringLiteral("Line 2"), true);
        // The ink, not the pen position, starts at the box's left edge. Taking off the left
        // bearing of the full text gives the pen's start, and the advance of "Line" then leads to
        // the caret. The font is fetched for the whole line's text, the text that line draws.
        const double expected = lineBox.left()
            - QFontMetricsF(font).tightBoundingRect(QStringLiteral("Line 2")).left()
            + QFontMetricsF(font).horizontalAdvance(QStringLiteral("Line"));
        QVERIFY2(std::abs(caretBox.center().x() - expected) <= 1.5,
            qPrintable(QString::number(caretBox.center().x())));

        // The anchor stays at 11 while the cursor goes back to 2, which selects nine characters
        // across the line break.
        cursor.setPosition(2, QTextCursor::KeepAnchor);
        editor.setTextCursor(cursor);
        QImage selected = canvas();
        {
            QPainter painter(&selected);
            drawPreviewEditorCaret(painter, &editor, block, rect, 2.0);
        }
        QCOMPARE(countColour(selected, caret, 0), 0);
        {
            QPainter painter(&selected);
            // A null editor is accepted and draws no caret. The image can be used again because
            // the check before found no caret pixel in it.
            drawPreviewEditorCaret(painter, nullptr, block, rect, 2.0);
        }
        QCOMPARE(countColour(selected, caret, 0), 0);
    }

    // A paragraph block's live text carries its selection in the palette's
    // highlight colours.
    void paragraphSelection()
    {
        // The block is given neither text nor HTML, so whatever is painted must come from the
        // editor's document.
        TextBlock block;
        block.paragraph = true;
        block.rect = QRectF(40, 500, 200, 60);
        QTextEdit editor;
        QPalette palette = editor.palette();
        // A green set by the test keeps the result independent of the desktop's own highlight
        // colour.
        palette.setColor(QPalette::Highlight, QColor(0, 200, 0));
        palette.setColor(QPalette::HighlightedText, Qt::white);
        editor.setPalette(palette);
        editor.setHtml(QStringLiteral("<p style=\"font-size:24px\">Selected words here</p>"));
        // This cursor is separate from the editor's own, so the selection of characters 0 to 8,
        // "Selected", has no effect on the editor until setTextCursor hands it over.
        QTextCursor cursor(editor.document());
        cursor.setPosition(0);
        cursor.setPosition(8, QTextCursor::KeepAnchor);
        editor.setTextCursor(cursor);
        QImage image = canvas();
        {
            QPainter painter(&image);
            drawPreviewEditorCaret(painter, &editor, block, QRectF(10, 10, 400, 120), 2.0);
        }
        QVERIFY(countColour(image, QColor(0, 200, 0), 20) > 50);
        QVERIFY(!inkBox(image).isEmpty());
    }

    void inkMasks()
    {
        QImage picture(6, 6, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        picture.setPixel(3, 3, qRgba(0, 0, 0, 255));
        // Alpha 9 is the faintest value here that counts as ink, and alpha 8 in the other corner
        // falls just below the limit.
        picture.setPixel(0, 0, qRgba(0, 0, 0, 9));
        picture.setPixel(5, 0, qRgba(0, 0, 0, 8)); // too faint to count
        const QImage mask = TextBackground::inkCoverMask(picture);
        int opaque = 0;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x)
                if (mask.pixel(x, y) == 0xFFFFFFFFu)
                    opaque++;
                else
                    QCOMPARE(qAlpha(mask.pixel(x, y)), 0);
        // Each ink pixel also covers its eight neighbours. The one at (3, 3) gives a full 3 by 3
        // square, the one in the corner only the 2 by 2 part inside the picture, and the two do
        // not overlap, so 9 + 4 = 13.
        QCOMPARE(opaque, 9 + 4);
        QCOMPARE(mask.pixel(4, 4), 0xFFFFFFFFu);
        // This pixel touches the faint corner but no counted ink, so it would be opaque if alpha 8
        // were taken as ink.
        QCOMPARE(qAlpha(mask.pixel(5, 1)), 0);

        // Asking twice for the same unchanged picture must build the mask once.
        BlockPaintMemo memo;
        memo.inkMask(picture);
        memo.inkMask(picture);
        QCOMPARE(memo.stats().maskBuilds, quint64(1));
    }

    void movedPictureClearing()
    {
        TextBlock block;
        block.isImage = true;
        // The picture has moved 200 points to the right at the same size, so the old and new
        // places do not overlap.
        block.originalRect = QRectF(100, 500, 50, 30);
        block.rect = QRectF(300, 500, 50, 30);
        block.image = QImage(50, 30, QImage::Format_RGB32);
        const BlockPageMapping mapping { 2.0, 800, QPointF(5, 5) };
        // On a dark grey ground each cleared pixel stands out as pure white.
        QImage image = canvas(QSize(800, 800), QColor(90, 90, 90));
        {
            QPainter painter(&image);
            clearMovedPicture(painter, block, mapping, nullptr);
        }
        const QRect white
            = mapping.toScreen(block.originalRect).toAlignedRect().adjusted(-1, -1, 1, 1);
        // The old place grows by one pixel on each side: 100 by 60 pixels at zoom 2 become 102 by
        // 62. The count together with the two opposite corners fixes the white area, and leaves no
        // white for the new place.
        QCOMPARE(countColour(image, Qt::white, 0), white.width() * white.height());
        QCOMPARE(image.pixelColor(white.topLeft()), QColor(Qt::white));
        QCOMPARE(image.pixelColor(white.bottomRight()), QColor(Qt::white));
    }

    // Eraser areas: line boxes at their original place, one point larger.
    void eraserRects()
    {
        TextBlock block = threeLineBlock();
        // Block and lines move together, so the line boxes no longer tell where the ink was. The
        // old place has to come from the difference between the block's rectangle and its original
        // one.
        block.rect.translate(40, -100);
        for (auto &line : block.lines)
            line.rect.translate(40, -100);
        const BlockPageMapping mapping { 1.0, 800, QPointF(0, 0) };
        const QList<QRectF> rects = blockInkEraserRects(block, mapping);
        QCOMPARE(rects.size(), 3);
        // The first line's original box is (80, 690, 120, 10). One point more on each side gives
        // (79, 689, 122, 12).
        QCOMPARE(rects[0], mapping.toScreen(QRectF(79, 689, 122, 12)));
        TextBlock lineless;
        lineless.originalRect = QRectF(10, 10, 20, 20);
        // Without lines the whole original rectangle is the single area, and it is not enlarged.
        QCOMPARE(blockInkEraserRects(lineless, mapping),
            QList<QRectF> { mapping.toScreen(lineless.originalRect) });
    }

    // The cleaned page picture is made once and drawn again while the
    // picture, the page size and the areas on the page stay, scrolling
    // included.
    void eraserMemo()
    {
        QImage page = canvas(QSize(300, 200)).convertToFormat(QImage::Format_RGB32);
        {
            QPainter p(&page);
            QFont font(mapPdfFont(QStringLiteral("Arial")));
            font.setPixelSize(16);
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(QPointF(40, 60), QStringLiteral("Scanned words"));
        }
        BlockPaintMemo memo;
        // This area is relative to the page picture. The baseline is at 60 and the letters are 16
        // pixels high, so rows 44 to 66 hold the words with their descenders. Each call shifts it
        // by the page's place on screen.
        const QList<QRectF> areas { QRectF(36, 44, 140, 22) };
        QImage first = canvas(QSize(400, 300), Qt::gray);
        {
            QPainter painter(&first);
            memo.drawInkErasers(
                painter, page, QRect(10, 10, 300, 200), { areas[0].translated(10, 10) });
        }
        QVERIFY(inkBox(first, QRect(46, 54, 140, 22)).isEmpty());
        QImage second = canvas(QSize(400, 300), Qt::gray);
        {
            QPainter painter(&second);
            // The page has scrolled to (17, -3), partly above the canvas, and the area has moved
            // with it. Relative to the page nothing has changed, so the memo must count a hit and
            // not a second build.
            memo.drawInkErasers(
                painter, page, QRect(17, -3, 300, 200), { areas[0].translated(17, -3) });
        }
        QCOMPARE(memo.stats().patchBuilds, quint64(1));
        QCOMPARE(memo.stats().patchHits, quint64(1));
        // The same page area lies at (46, 54) in the first image and at (53, 41) in the second,
        // and the pixels must be identical.
        QCOMPARE(second.copy(QRect(53, 41, 140, 22)), first.copy(QRect(46, 54, 140, 22)));
        // Another area is another picture.
        {
            QPainter painter(&second);
            memo.drawInkErasers(painter, page, QRect(17, -3, 300, 200), { QRectF(50, 50, 10, 10) });
        }
        QCOMPARE(memo.stats().patchBuilds, quint64(2));
    }

    // A moved block: the scanned line vanishes from its old place (only
    // paper left) and the same text appears at the new place.
    void movedBlockErasedAndDrawn()
    {
        const double zoom = 2.0;
        const double pageHeight = 300;
        const QRectF lineRect(40, 200, 150, 16);
        TextBlock block;
        block.fitToBox = true;
        block.fontSize = 16;
        block.rect = lineRect;
        block.originalRect = lineRect;
        block.lines.push_back(recognisedLine(QStringLiteral("Moved words"), lineRect));
        block.text = block.lines[0].text;
        const BlockPageMapping mapping { zoom, pageHeight, QPointF(0, 0) };

        // The page picture holds the line drawn where the block stood.
        QImage page(int(400 * zoom), int(pageHeight * zoom), QImage::Format_RGB32);
        // The paper is slightly off white, so an eraser that simply painted white would fail the
        // colour check at the old place.
        page.fill(QColor(250, 248, 240));
        {
            QPainter p(&page);
            // The page's ink comes from the same preview function that later draws the moved text,
            // so the two can be compared almost pixel by pixel.
            drawEditedTextPreview(p, block, mapping.toScreen(block.rect), zoom);
        }
        const QRect oldPlace = mapping.toScreen(lineRect).toAlignedRect();
        const QImage expectedInk = page.copy(oldPlace);
        QVERIFY(!inkBox(expectedInk).isEmpty());

        // Moved 120 points down the page.
        const QPointF shift(0, -120);
        block.rect.translate(shift);
        for (auto &line : block.lines)
            line.rect.translate(shift);
        QImage screen = page.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        {
            QPainter painter(&screen);
            BlockPaintMemo memo;
            // The erasers go first. After a short move the old and new places can overlap, and an
            // eraser painted later would wipe out part of the new text.
            memo.drawInkErasers(painter, page, page.rect(), blockInkEraserRects(block, mapping));
            drawEditedTextPreview(painter, block, mapping.toScreen(block.rect), zoom);
        }
        // Old place: the paper colour only.
        QVERIFY(inkBox(screen, oldPlace.adjusted(-2, -2, 2, 2)).isEmpty());
        // The centre of the old place must be exactly the paper colour, which the test for dark
        // pixels alone would not show.
        QCOMPARE(screen.pixelColor(oldPlace.center()), QColor(250, 248, 240));
        // New place: the same ink as the page had at the old one.
        const QRect newPlace = mapping.toScreen(block.rect).toAlignedRect();
        const QImage drawn = screen.copy(newPlace);
        int differing = 0, inked = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                // Both pictures are read at the same coordinates. That works because the move
                // leaves the size of the block unchanged.
                const bool a = dark(drawn.pixel(x, y)), b = dark(expectedInk.pixel(x, y));
                inked += b;
                differing += a != b;
            }
        // Enough ink must be present, or the comparison below would pass on nearly blank pictures.
        // It then allows one pixel in twenty to differ, so 1000 inked pixels permit 50.
        QVERIFY(inked > 100);
        QVERIFY2(differing <= inked / 20,
            qPrintable(QStringLiteral("%1 of %2").arg(differing).arg(inked)));
    }

    // A page's own lines redrawn as edited blocks look like the page as
    // pdftoppm renders it: each line's ink where the page has it.
    void pageRedrawnLikeThePage()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
            QSKIP("pdftoppm is not installed");
        QTemporaryDir dir;
        const QString preview = dir.filePath(QStringLiteral("preview.png"));
        const QJsonObject answer = testsupport::devtool({ QStringLiteral("block-preview"),
            testsupport::fixture(QStringLiteral("reading-text.pdf")), QStringLiteral("1"),
            QStringLiteral("2"), preview });
        QVERIFY2(answer.value(QStringLiteral("ok")).toBool(),
            qPrintable(QJsonDocument(answer).toJson()));
        // A point is 1/72 inch, so 144 dots per inch give two pixels per point and the rendering
        // has the scale of the preview. With -singlefile the output is page.png, without a page
        // number in its name.
        const testsupport::ToolResult r = testsupport::run(QStringLiteral("pdftoppm"),
            { QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-f"),
                QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                QStringLiteral("-png"), QStringLiteral("-singlefile"),
                testsupport::fixture(QStringLiteral("reading-text.pdf")),
                dir.filePath(QStringLiteral("page")) });
        QCOMPARE(r.exitCode, 0);
        const QImage page(dir.filePath(QStringLiteral("page.png")));
        const QImage drawn(preview);
        // QImage reports a failed load only by being null, so both are tested before any pixel is
        // used.
        QVERIFY(!page.isNull() && !drawn.isNull());

        const QStringList checked { QStringLiteral("Known geometry line"),
            QStringLiteral("Bold words here"), QStringLiteral("Italic words here"),
            QStringLiteral("Blue coloured line"), QStringLiteral("Alpha Beta"),
            QStringLiteral("Mono 42 items"), QStringLiteral("Left run") };
        int compared = 0;
        for (const QJsonValue &value : answer.value(QStringLiteral("lines")).toArray()) {
            const QJsonObject line = value.toObject();
            if (!checked.contains(line.value(QStringLiteral("text")).toString()))
                continue;
            const QJsonArray s = line.value(QStringLiteral("screen")).toArray();
            // Eight extra pixels on each side let misplaced ink show up as a measurable offset and
            // not be cut off at the edge of the box.
            const QRect area
                = QRectF(s[0].toDouble(), s[1].toDouble(), s[2].toDouble(), s[3].toDouble())
                      .toAlignedRect()
                      .adjusted(-8, -8, 8, 8);
            const QRect want = inkBox(page, area), got = inkBox(drawn, area);
            // The message is built before the checks because all three of them use it.
            const QString where = line.value(QStringLiteral("text")).toString()
                + QStringLiteral(": page ") + QString::number(want.x()) + QLatin1Char(',')
                + QString::number(want.y()) + QLatin1Char(' ') + QString::number(want.width())
                + QLatin1Char('x') + QString::number(want.height()) + QStringLiteral(" drawn ")
                + QString::number(got.x()) + QLatin1Char(',') + QString::number(got.y())
                + QLatin1Char(' ') + QString::number(got.width()) + QLatin1Char('x')
                + QString::number(got.height());
            QVERIFY2(!want.isEmpty() && !got.isEmpty(), qPrintable(where));
            QVERIFY2(
                std::abs(want.left() - got.left()) <= 2 && std::abs(want.top() - got.top()) <= 2,
                qPrintable(where));
            QVERIFY2(std::abs(want.right() - got.right()) <= 2 + want.width() / 50
                    && std::abs(want.bottom() - got.bottom()) <= 2,
                qPrintable(where));
            ++compared;
        }
        // Lines with other texts are skipped above, so this count is what notices when an expected
        // line is absent from the tool's answer.
        QCOMPARE(compared, checked.size());
        // The per-line checks look only at the listed texts. This one covers the whole page,
        // including anything drawn between or outside them.
        QVERIFY(testsupport::meanAbsoluteDifference(page, drawn) < 0.01);
    }
};

// The tests use QTextEdit, so the generated main has to create a full QApplication. The moc output
// is included below because the class with Q_OBJECT is declared in a source file and not in a
// header.
QTEST_MAIN(TestBlockPreviews)
#include "tst_blockpreviews.moc"
