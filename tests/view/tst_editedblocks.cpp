// The passes that show edited blocks over the page picture: which old places
// are cleared and which blocks are drawn again, by what the block layer says
// of each block; the active block drawn from its editor at the frame's
// place; the chrome the view adds around a turned active block.

#include "view/editing/editedblocks.h"
#include "view/editing/editorframe.h"
#include "view/editing/previews.h"

#include <QtTest>

namespace {

const QColor kPaper(250, 248, 240);
constexpr double kZoom = 2.0;
constexpr double kPageHeight = 300;

bool dark(QRgb p)
{
    return qGray(p) < 150;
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
        QTest::newRow("active, no frame yet") << false << true << false << false << false << false;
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
};

QTEST_MAIN(TestEditedBlocks)
#include "tst_editedblocks.moc"
