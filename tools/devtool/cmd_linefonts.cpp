// Line-font commands: map-font prints the installed family each PDF font
// name is drawn in; block-preview redraws a page's own text as edited
// blocks (ink erased, every line drawn again in its line font) so outside
// tools can compare it with the page as the engine renders it.

#include "tools/devtool/devtool.h"

#include "pdf/pdfdocument.h"
#include "view/editing/editedblocks.h"
#include "view/editing/linefonts.h"

#include <QFontInfo>
#include <QJsonArray>
#include <QPainter>

using namespace devtool;

namespace {

// Shows how PDF fonts and edited text come out on screen. One command maps font names to installed
// families. The other renders a page, keeps its visible text blocks, marks them as edited, erases
// them from the picture and draws them again, then saves the picture and lists each line's place
// and font size in pixels.
Registrar mapFont("map-font", "NAME...", [](const QStringList &a) {
    if (a.isEmpty())
        return fail(QStringLiteral("usage: map-font NAME..."));
    QJsonObject families;
    for (const QString &name : a) {
        const QString family = mapPdfFont(name);
        // QFontInfo gives the family Qt really resolves to, which can differ from the one asked
        // for when that is not installed. Names are the JSON keys, so a name given twice appears
        // once.
        families.insert(name,
            QJsonObject { { "family", family }, { "drawn", QFontInfo(QFont(family)).family() },
                { "italic", fontNameLooksItalic(name) } });
    }
    return ok({ { "families", families } });
});

Registrar blockPreview("block-preview", "FILE PAGE ZOOM OUT.png", [](const QStringList &a) {
    if (a.size() != 4)
        return fail(QStringLiteral("usage: block-preview FILE PAGE ZOOM OUT.png"));
    double zoom = 1;
    if (!parseDouble(a[2], &zoom))
        return 1;
    // Written as !(zoom > 0) so that a NaN, which fails every comparison, is refused as well.
    if (!(zoom > 0) || zoom > 8)
        return fail(QStringLiteral("zoom must be above 0 and at most 8"));
    int code = 0;
    int index = 0;
    auto doc = openOrFail(a[0], &code);
    // The document is tested first, so *doc is reached only when it opened. Either helper leaves
    // the exit code to return in code.
    if (!doc || !pageIndexOrFail(a[1], *doc, &index, &code))
        return code;
    const QImage picture = doc->renderPageLayer(index, zoom, 0, PdfRenderLayer::AllContent, false);
    if (picture.isNull())
        return fail(QStringLiteral("cannot render page %1").arg(index + 1));

    // Visible text only: an invisible layer has nothing on the page to redraw.
    std::vector<TextBlock> blocks;
    for (TextBlock &b : doc->extractText(index)) {
        // A single invisible line is enough to leave out the whole block.
        const bool hidden = std::any_of(
            b.lines.begin(), b.lines.end(), [](const TextBlock::Line &l) { return l.invisible; });
        if (!b.isImage && !hidden && !b.lines.empty()) {
            // The flag is set before the block is moved into the list; b must not be used after
            // the move.
            b.edited = true;
            blocks.push_back(std::move(b));
        }
    }
    QImage out = picture.convertToFormat(QImage::Format_RGB32);
    // Zoom, page height and a zero offset make up the mapping from page rectangles to pixels of
    // the picture. The untouched rendering goes along with it, while the painting is done on out.
    const EditedBlockPage shown { { zoom, doc->pageSize(index).height(), QPointF(0, 0) }, picture,
        out.rect() };
    {
        QPainter painter(&out);
        painter.setRenderHint(QPainter::Antialiasing, true);
        BlockPaintMemo memo;
        // One state for each block, all alike; states[k] belongs to blocks[k].
        const std::vector<EditedBlockState> states(blocks.size(), { true, false });
        // Every block is erased before the first one is drawn. Erasing and drawing block by block
        // could wipe text just drawn where neighbouring blocks overlap.
        clearEditedBlockPlaces(painter, blocks, states, -1, false, shown, memo);
        for (size_t k = 0; k < blocks.size(); ++k) {
            const QRectF rect = shown.mapping.toScreen(blocks[k].rect);
            drawEditedBlockContent(painter, blocks[k], states[k], rect, rect, zoom, false, nullptr);
        }
    }
    if (!out.save(a[3]))
        return fail(QStringLiteral("cannot write %1").arg(a[3]));
    QJsonArray lines;
    for (const TextBlock &b : blocks)
        for (const TextBlock::Line &l : b.lines) {
            // Uses the same mapping as the drawing, so the rectangles printed here match the saved
            // picture pixel for pixel.
            const QRectF r = shown.mapping.toScreen(l.rect);
            lines.append(QJsonObject { { "text", l.text },
                { "screen", QJsonArray { r.x(), r.y(), r.width(), r.height() } },
                { "pixel_size", lineRenderFont(l, b, zoom, QString(), true).pixelSize() } });
        }
    return ok({ { "blocks", int(blocks.size()) }, { "lines", lines } });
});

} // namespace
