// The passes that show edited blocks over the page picture: which old places
// are cleared and which blocks are drawn again, by what the block layer says
// of each block; the active block drawn from its editor at the frame's
// place; the chrome the view adds around a turned active block. Then the
// same in the page view: a moved line and an active block in its frame as
// the viewport shows them, and the frame's handles dragged through the
// view's pointer handlers.

#include "tests/view/viewtestutil.h"
#include "view/editing/editedblocks.h"
#include "view/editing/editorframe.h"
#include "view/editing/previews.h"

#include <QSignalSpy>
#include <QtTest>

using Hit = BlockEditorFrame::Hit;

namespace {

const QColor kPaper(250, 248, 240);
constexpr double kZoom = 2.0;
constexpr double kPageHeight = 300;

// Dark and neutral: text ink, not the blue outlines of blocks.
bool dark(QRgb p)
{
    return qGray(p) < 150 && std::abs(qBlue(p) - qRed(p)) < 40;
}

int inkIn(const QImage &image, const QRect &area)
{
    int n = 0;
    const QRect box = area.intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            n += dark(image.pixel(x, y));
    return n;
}

// Blue well above red: the chrome's accent, also where antialiasing
// blended it with the paper.
int accentIn(const QImage &image, const QRect &area)
{
    int n = 0;
    const QRect box = area.intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            n += p.blue() > p.red() + 60;
        }
    return n;
}

int colourIn(const QImage &image, const QRect &area, const QColor &c, int tolerance = 30)
{
    int n = 0;
    const QRect box = area.intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            n += std::abs(p.red() - c.red()) <= tolerance
                && std::abs(p.green() - c.green()) <= tolerance
                && std::abs(p.blue() - c.blue()) <= tolerance;
        }
    return n;
}

BlockPageMapping mapping()
{
    return { kZoom, kPageHeight, QPointF(0, 0) };
}

// One recognised line, standing where the page picture shows it.
TextBlock lineBlock()
{
    const QRectF lineRect(40, 200, 150, 16);
    TextBlock block;
    block.fitToBox = true;
    block.fontSize = 16;
    block.rect = lineRect;
    block.originalRect = lineRect;
    TextBlock::Line line;
    line.text = QStringLiteral("Scanned words");
    line.rect = lineRect;
    line.fontSize = 16;
    block.lines.push_back(line);
    block.text = line.text;
    return block;
}

void moveBlock(TextBlock &block, const QPointF &shift)
{
    block.rect.translate(shift);
    for (TextBlock::Line &line : block.lines)
        line.rect.translate(shift);
}

// The page picture: paper, with the block's text at its original place.
QImage pagePicture(const TextBlock &block)
{
    QImage page(int(400 * kZoom), int(kPageHeight * kZoom), QImage::Format_RGB32);
    page.fill(kPaper);
    QPainter p(&page);
    drawEditedTextPreview(p, block, mapping().toScreen(block.originalRect), kZoom);
    return page;
}

struct Painted {
    QImage screen;
    bool outline = false;
};

// Both passes for one block over its page, as the view runs them.
Painted paintPasses(const TextBlock &block, const EditedBlockState &state, const QImage &page,
    bool active, const BlockEditorFrame *frame)
{
    Painted out;
    out.screen = page.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&out.screen);
    BlockPaintMemo memo;
    const EditedBlockPage shown { mapping(), page, page.rect() };
    clearEditedBlockPlaces(
        painter, { block }, { state }, active ? 0 : -1, frame != nullptr, shown, memo);
    const QRectF rect = mapping().toScreen(block.rect);
    out.outline = drawEditedBlockContent(painter, block, state, rect, rect, kZoom, active, frame);
    return out;
}

QRect onScreen(const QRectF &pdfRect)
{
    return mapping().toScreen(pdfRect).toAlignedRect();
}

QRect inkBoxIn(const QImage &image, const QRect &area)
{
    QRect box;
    const QRect within = area.intersected(image.rect());
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (dark(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

QImage shot(PdfView &view)
{
    view.viewport()->repaint();
    return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The view in edit mode on the first page of the paragraphs fixture, one
// block per line of the page.
std::vector<TextBlock> showParagraphs(PdfView &view, PdfDocument &doc)
{
    viewtest::prepare(view, QSize(700, 900));
    view.setDocument(&doc);
    view.setZoom(1);
    viewtest::scrollTo(view, 0, 0);
    view.setEditMode(true);
    return doc.extractText(0);
}

} // namespace

class TestEditedBlocks : public QObject
{
    Q_OBJECT
private slots:
    // A text block moved 120 points down the page: what the passes clear
    // and draw follows what the layer says of the block.
    void textBlocks_data()
    {
        QTest::addColumn<bool>("moved");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("frame");
        QTest::addColumn<bool>("oldErased");
        QTest::addColumn<bool>("newDrawn");
        QTest::addColumn<bool>("outline");
        QTest::newRow("moved") << true << false << false << true << true << true;
        QTest::newRow("active in its frame") << false << true << true << true << true << false;
        QTest::newRow("active, no frame yet") << false << true << false << false << false << true;
        QTest::newRow("nothing changed") << false << false << false << false << false << true;
    }
    void textBlocks()
    {
        QFETCH(bool, moved);
        QFETCH(bool, active);
        QFETCH(bool, frame);
        QFETCH(bool, oldErased);
        QFETCH(bool, newDrawn);
        QFETCH(bool, outline);
        TextBlock block = lineBlock();
        const QImage page = pagePicture(block);
        const QRect oldPlace = onScreen(block.originalRect);
        QVERIFY(inkIn(page, oldPlace) > 100);
        moveBlock(block, QPointF(0, -120));
        const QRect newPlace = onScreen(block.rect);
        QCOMPARE(inkIn(page, newPlace), 0);

        QWidget host;
        host.resize(page.size());
        auto *editorFrame = new BlockEditorFrame(&host);
        editorFrame->setContentScreenRect(newPlace);
        editorFrame->editor->setPlainText(block.text);
        const Painted painted
            = paintPasses(block, { false, moved }, page, active, frame ? editorFrame : nullptr);

        QCOMPARE(inkIn(painted.screen, oldPlace.adjusted(-2, -2, 2, 2)) == 0, oldErased);
        if (oldErased)
            QCOMPARE(painted.screen.pixelColor(oldPlace.center()), kPaper);
        QCOMPARE(inkIn(painted.screen, newPlace) > 100, newDrawn);
        QCOMPARE(painted.outline, outline);
    }

    // The active block shows what its editor holds, at the frame's content
    // rectangle rather than at the block's own.
    void activeBlockShowsItsEditor()
    {
        TextBlock block = lineBlock();
        const QImage page = pagePicture(block);
        QWidget host;
        host.resize(page.size());
        auto *frame = new BlockEditorFrame(&host);
        const QRect content = onScreen(block.rect).translated(30, 140);
        frame->setContentScreenRect(content);
        frame->editor->setPlainText(QStringLiteral("Typed instead"));

        const Painted painted = paintPasses(block, {}, page, true, frame);

        TextBlock typed = block;
        typed.text = QStringLiteral("Typed instead");
        QImage expected = page.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        {
            QPainter painter(&expected);
            BlockPaintMemo memo;
            memo.drawInkErasers(painter, page, page.rect(), blockInkEraserRects(block, mapping()));
            drawEditedTextPreview(painter, typed, QRectF(content), kZoom);
        }
        QVERIFY(inkIn(expected, content.adjusted(0, 0, 0, 10)) > 100);
        QCOMPARE(painted.screen, expected);
    }

    // Turned, the active block gets its chrome from the view too, turned
    // with it; upright, the frame's own overlay is the only chrome.
    void turnedActiveChrome()
    {
        TextBlock block = lineBlock();
        block.rect = block.originalRect = QRectF(60, 120, 160, 60);
        block.lines[0].rect = QRectF(64, 150, 150, 16);
        const QImage page = pagePicture(block);
        QWidget host;
        host.resize(page.size());
        auto *frame = new BlockEditorFrame(&host);
        const QRect content = onScreen(block.rect);
        frame->setContentScreenRect(content);
        frame->editor->setPlainText(block.text);

        const Painted upright = paintPasses(block, {}, page, true, frame);
        QCOMPARE(accentIn(upright.screen, upright.screen.rect()), 0);

        block.rotation = 30;
        const Painted turned = paintPasses(block, {}, page, true, frame);
        const QPointF centre = QRectF(content).center();
        const auto around
            = [](QPointF p) { return QRect(p.toPoint() - QPoint(6, 6), QSize(12, 12)); };
        const QPointF corner = QRectF(content).topLeft();
        const QPointF turnedCorner = BlockEditorFrame::rotatePoint(corner, centre, 30);
        QVERIFY(accentIn(turned.screen, around(turnedCorner)) >= 10);
        QCOMPARE(accentIn(turned.screen, around(corner)), 0);
        const QPointF knob(centre.x(), content.top() - 18);
        const QRect knobArea = around(BlockEditorFrame::rotatePoint(knob, centre, 30));
        QVERIFY(accentIn(turned.screen, knobArea) >= 8);
        QVERIFY(colourIn(turned.screen, knobArea, Qt::white, 5) >= 8);
    }

    // Pictures: an unchanged one is left to the page picture; a moved one
    // leaves white where it stood and is drawn at its new place; one the
    // user inserted clears nothing; the active one gets its dashed outline.
    void pictures_data()
    {
        QTest::addColumn<QPointF>("shift");
        QTest::addColumn<bool>("inserted");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("oldWhite");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("unchanged") << QPointF() << false << false << false << false;
        QTest::newRow("moved") << QPointF(150, 0) << false << false << true << true;
        QTest::newRow("inserted") << QPointF() << true << false << false << true;
        QTest::newRow("active, unchanged") << QPointF() << false << true << false << false;
    }
    void pictures()
    {
        QFETCH(QPointF, shift);
        QFETCH(bool, inserted);
        QFETCH(bool, active);
        QFETCH(bool, oldWhite);
        QFETCH(bool, drawn);
        TextBlock block;
        block.isImage = true;
        block.rect = block.originalRect = QRectF(40, 150, 60, 40);
        block.image = QImage(120, 80, QImage::Format_RGB32);
        block.image.fill(QColor(0, 160, 0));
        QImage page(int(400 * kZoom), int(kPageHeight * kZoom), QImage::Format_RGB32);
        page.fill(QColor(90, 90, 90));
        const QRect oldPlace = onScreen(block.originalRect);
        if (inserted)
            block.originalRect = QRectF();
        block.rect.translate(shift);
        const QRect newPlace = onScreen(block.rect);

        const EditedBlockState state { false, !shift.isNull() };
        const Painted painted = paintPasses(block, state, page, active, nullptr);
        const int area = oldPlace.width() * oldPlace.height();
        QCOMPARE(colourIn(painted.screen, oldPlace, Qt::white, 0) == area, oldWhite);
        QCOMPARE(colourIn(painted.screen, newPlace, QColor(0, 160, 0), 0)
                >= newPlace.width() * newPlace.height() * 9 / 10,
            drawn);
        QCOMPARE(painted.outline, !active);
        const QRect edge(newPlace.left(), newPlace.top(), newPlace.width(), 1);
        const int red = colourIn(painted.screen, edge, QColor(220, 60, 60), 40);
        QCOMPARE(red > 0, active);
        if (active)
            QVERIFY(red < edge.width()); // dashed
    }

    // In the view: a line moved down the page leaves only paper where it
    // stood, and its text appears at the new place as the page showed it.
    void viewDrawsAMovedLine()
    {
        auto doc = viewtest::openFixture(QStringLiteral("edit-paragraphs.pdf"));
        QVERIFY(doc);
        PdfView view;
        std::vector<TextBlock> blocks = showParagraphs(view, *doc);
        QVERIFY(!blocks.empty());
        view.setOcrBlocks(blocks, 0, false);
        QVERIFY(viewtest::settle(view));
        const QRect oldPlace = view.ocrBlockScreenRect(0);
        const QImage before = shot(view);
        const QRect oldInk = inkBoxIn(before, oldPlace);
        QVERIFY(oldInk.width() > 50);

        const QPointF shift(0, -400); // points, down the page
        TextBlock &moved = view.ocrBlocks[0];
        moved.rect.translate(shift);
        for (TextBlock::Line &line : moved.lines)
            line.rect.translate(shift);
        view.markOcrBlocksDirty();
        const QImage after = shot(view);

        QVERIFY(inkBoxIn(after, oldInk).isEmpty());
        const QRect newPlace = view.ocrBlockScreenRect(0);
        QCOMPARE(newPlace.top() - oldPlace.top(), 400);
        QCOMPARE(inkBoxIn(before, newPlace.adjusted(-4, -4, 4, 4)), QRect());
        const QRect newInk = inkBoxIn(after, newPlace.adjusted(-4, -4, 4, 4));
        const QRect expected = oldInk.translated(0, 400);
        QVERIFY2(std::abs(newInk.left() - expected.left()) <= 2
                && std::abs(newInk.top() - expected.top()) <= 2
                && std::abs(newInk.right() - expected.right()) <= 3
                && std::abs(newInk.bottom() - expected.bottom()) <= 2,
            qPrintable(QStringLiteral("%1,%2 %3x%4 for %5,%6 %7x%8")
                           .arg(newInk.x())
                           .arg(newInk.y())
                           .arg(newInk.width())
                           .arg(newInk.height())
                           .arg(expected.x())
                           .arg(expected.y())
                           .arg(expected.width())
                           .arg(expected.height())));
        const int inkBefore = inkIn(before, oldInk), inkAfter = inkIn(after, newInk);
        QVERIFY2(std::abs(inkAfter - inkBefore) <= inkBefore / 4,
            qPrintable(QStringLiteral("%1 dark pixels for %2").arg(inkAfter).arg(inkBefore)));
    }

    // An active block in its frame, as the viewport shows it: the dashed
    // accent outline, eight handles and the knob for text, whose preview
    // shows what the editor holds; the red chrome for a picture block.
    void viewShowsTheActiveFrame_data()
    {
        QTest::addColumn<bool>("picture");
        QTest::newRow("text block") << false;
        QTest::newRow("picture block") << true;
    }
    void viewShowsTheActiveFrame()
    {
        QFETCH(bool, picture);
        auto doc = viewtest::openFixture(QStringLiteral("edit-paragraphs.pdf"));
        QVERIFY(doc);
        PdfView view;
        std::vector<TextBlock> blocks = showParagraphs(view, *doc);
        QVERIFY(!blocks.empty());
        if (picture) {
            TextBlock image;
            image.isImage = true;
            image.rect = image.originalRect = QRectF(300, 300, 120, 80);
            image.image = QImage(120, 80, QImage::Format_RGB32);
            image.image.fill(QColor(0, 160, 0));
            blocks.push_back(image);
        }
        view.setOcrBlocks(blocks, 0, false);
        QVERIFY(viewtest::settle(view));
        const int k = picture ? int(blocks.size()) - 1 : 0;
        const QImage before = shot(view);
        const QRect lineInk = inkBoxIn(before, view.ocrBlockScreenRect(0));

        // Activation opens the one frame over the block; the test then sets it
        // up by hand so the drawing is checked apart from the editor's loading.
        view.activateOcrBlock(k);
        BlockEditorFrame *frame = view.ensureBlockEditorFrame();
        QCOMPARE(view.ensureBlockEditorFrame(), frame);
        frame->setImageMode(picture);
        frame->setRotationAngle(0);
        frame->setTextPaintingSuppressed(!picture);
        frame->setContentScreenRect(view.ocrBlockScreenRect(k));
        if (!picture)
            frame->editor->setPlainText(
                view.ocrBlocks[0].text + QStringLiteral(" and a good many words typed after it"));
        frame->show();
        QVERIFY(view.blockEditorFrameVisible());
        QTRY_VERIFY(frame->chromeOverlay && frame->chromeOverlay->isVisible());
        const QImage image = shot(view);

        const QColor edge = picture ? QColor(200, 50, 50) : BlockEditorFrame::kAccent;
        const Hit handles[] = { Hit::TopLeft, Hit::Top, Hit::TopRight, Hit::Left, Hit::Right,
            Hit::BottomLeft, Hit::Bottom, Hit::BottomRight };
        for (Hit h : handles) {
            const QRect square = frame->handleRect(h).translated(frame->pos());
            QVERIFY2(colourIn(image, square, edge, 12) >= 20, qPrintable(QString::number(int(h))));
        }
        const QRect c = frame->contentScreenRect();
        const QRect knob(c.center().x() - 7, c.top() - 25, 14, 14);
        QVERIFY(colourIn(image, knob, edge, 12) >= 12);
        const QRect topEdge(c.left() + 12, c.top(), c.width() / 2 - 20, 1);
        const int dashes = colourIn(image, topEdge, BlockEditorFrame::kAccent, 12);
        if (picture) {
            QCOMPARE(colourIn(image, frame->geometry(), BlockEditorFrame::kAccent, 12), 0);
            // An unchanged picture is left to the page picture: not drawn.
            QCOMPARE(colourIn(image, c, QColor(0, 160, 0), 0), 0);
        } else {
            QVERIFY(dashes >= topEdge.width() / 4 && dashes < topEdge.width());
            // The view draws the editor's longer text where the line stood:
            // running on to the right, or wrapped below within the block.
            const QRect drawn = inkBoxIn(image, c.adjusted(0, 0, 400, 200));
            // (The left handle hides the foot of the first letter.)
            QVERIFY(drawn.left() >= lineInk.left() - 2 && drawn.left() <= lineInk.left() + 4);
            QVERIFY2(drawn.right() > lineInk.right() + 100
                    || drawn.bottom() > lineInk.bottom() + lineInk.height(),
                qPrintable(QStringLiteral("%1,%2 for %3,%4")
                               .arg(drawn.right())
                               .arg(drawn.bottom())
                               .arg(lineInk.right())
                               .arg(lineInk.bottom())));
        }
    }

    // A press on a handle reaches the frame through the view's pointer
    // handlers and drags it; the view's hooks see the drag start and end.
    void viewHandsHandleDragsToTheFrame()
    {
        auto doc = viewtest::openFixture(QStringLiteral("edit-paragraphs.pdf"));
        QVERIFY(doc);
        PdfView view;
        view.setOcrBlocks(showParagraphs(view, *doc), 0, false);
        QVERIFY(viewtest::settle(view));
        view.activateOcrBlock(0);
        BlockEditorFrame *frame = view.ensureBlockEditorFrame();
        QVERIFY(!view.blockFrameHandleAt(QPoint(0, 0)));
        const QRect start = view.ocrBlockScreenRect(0);
        frame->setContentScreenRect(start);
        frame->show();
        const QPoint corner = frame->handleRect(Hit::BottomRight).center() + frame->pos();
        QVERIFY(view.blockFrameHandleAt(corner));
        QVERIFY(!view.blockFrameHandleAt(start.center()));

        QSignalSpy finished(frame, &BlockEditorFrame::interactionFinished);
        QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, corner);
        QVERIFY(view.blockEditorFrameInteracting());
        QTest::mouseMove(view.viewport(), corner + QPoint(40, 20));
        QTest::mouseRelease(
            view.viewport(), Qt::LeftButton, Qt::NoModifier, corner + QPoint(40, 20));
        QVERIFY(!view.blockEditorFrameInteracting());
        QCOMPARE(finished.count(), 1);
        // Wider by the drag; at least 52 pixels high, the frame's minimum.
        QCOMPARE(frame->contentScreenRect(),
            QRect(start.topLeft(),
                QPoint(start.right() + 40, std::max(start.bottom() + 20, start.top() + 51))));
    }

    // A block's one-pixel outline lies where a stroked rectangle would: on
    // the rectangle's left and top edges and one pixel past its width and
    // height, nothing outside.
    void outlineEdges()
    {
        auto doc = viewtest::openFixture(QStringLiteral("edit-paragraphs.pdf"));
        QVERIFY(doc);
        PdfView view;
        view.setOcrBlocks(showParagraphs(view, *doc), 0, false);
        QVERIFY(viewtest::settle(view));
        const QImage image = shot(view);
        const QRect r = view.ocrBlockScreenRect(3);
        const auto blue = [&](int x, int y) {
            const QColor c = image.pixelColor(x, y);
            return c.blue() > 200 && c.red() < 120;
        };
        const int cy = r.top() + r.height() / 2, cx = r.left() + r.width() / 2;
        QVERIFY(blue(r.left(), cy) && blue(r.left() + r.width(), cy));
        QVERIFY(!blue(r.left() - 1, cy) && !blue(r.left() + r.width() + 1, cy));
        QVERIFY(blue(cx, r.top()) && blue(cx, r.top() + r.height()));
        QVERIFY(!blue(cx, r.top() - 1) && !blue(cx, r.top() + r.height() + 1));
        QVERIFY(blue(r.left(), r.top()) && blue(r.left() + r.width(), r.top() + r.height()));
    }
};

QTEST_MAIN(TestEditedBlocks)
#include "tst_editedblocks.moc"
