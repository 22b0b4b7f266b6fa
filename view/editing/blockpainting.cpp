// The block layers of edit mode on the blocks page, between the page picture
// and the overlays: the old places of moved and deleted pictures covered, the
// ink under edited, moved and deleted text erased, each block's content at
// its place (changed pictures, text previews, the active block from its
// editor) with its outline, and one rounded rectangle per group.

#include "view/editing/blockerasing.h"
#include "view/editing/blocklayer.h"
#include "view/editing/editedblocks.h"
#include "view/editing/linefonts.h"
#include "view/editing/previews.h"
#include "view/pdfview.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QSet>

namespace {

QPen squarePen(const QColor &color, double width, Qt::PenStyle style = Qt::SolidLine)
{
    return QPen(color, width, style, Qt::SquareCap, Qt::BevelJoin);
}

// A block's outline. A plain one-pixel line on an unturned painter is
// filled edge by edge, pixel for pixel what the stroke draws: stroking a
// translucent pen costs Qt a hundred times more than filling, which with a
// few hundred blocks on the page made every repaint slow.
void drawOutline(QPainter &painter, const QRectF &r, const QPen &pen)
{
    const bool plain = pen.style() == Qt::SolidLine && pen.widthF() == 1
        && painter.transform().type() <= QTransform::TxTranslate
        && !painter.testRenderHint(QPainter::Antialiasing);
    if (!plain) {
        painter.setPen(pen);
        painter.drawRect(r);
        return;
    }
    const QRectF outer = r.adjusted(-0.5, -0.5, 0.5, 0.5);
    const QRectF inner = r.adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor colour = pen.color();
    painter.fillRect(QRectF(outer.left(), outer.top(), outer.width(), 1), colour);
    painter.fillRect(QRectF(outer.left(), inner.bottom(), outer.width(), 1), colour);
    painter.fillRect(QRectF(outer.left(), inner.top(), 1, inner.height()), colour);
    painter.fillRect(QRectF(inner.right(), inner.top(), 1, inner.height()), colour);
}

} // namespace

void PdfView::paintBlockLayers(
    QPainter &painter, int page, const QRect &pageRect, const QImage &pagePicture)
{
    const double pageHeight = pagePointSize(page).height();
    painter.save();
    painter.setFont(QFont(QStringLiteral("Arial"), 7));

    // What the page picture shows of edited, moved and deleted blocks is
    // cleared; deleted ones stay on the page until the commit.
    std::vector<EditedBlockState> states;
    states.reserve(ocrBlocks.size());
    for (const TextBlock &b : ocrBlocks)
        states.push_back({ blockTextEdited(b), blockMoved(b) });
    const EditedBlockPage shown { { zoom, pageHeight, QPointF(pageRect.topLeft()) }, pagePicture,
        pageRect };
    clearEditedBlockPlaces(painter, ocrBlocks, states, activeOcrBlock, blockEditorFrame != nullptr,
        shown, *blockPaintMemo, deletedOcrBlocks);

    for (int k = 0; k < int(ocrBlocks.size()); ++k) {
        const TextBlock &b = ocrBlocks[size_t(k)];
        const QRectF bv = shown.mapping.toScreen(b.rect);
        const QRect screen = ocrBlockScreenRect(k);
        const QRectF ov = screen.isValid() ? QRectF(screen) : bv;
        const bool selected = selectedOcrBlocks.contains(k);
        const bool grouped = k < int(ocrGroupIds.size()) && ocrGroupIds[size_t(k)] > 0;
        if (!drawEditedBlockContent(
                painter, b, states[size_t(k)], bv, ov, zoom, k == activeOcrBlock, blockEditorFrame))
            continue;
        if (grouped)
            continue;
        painter.save();
        applyBlockRotation(painter, ov, b.rotation);
        painter.setBrush(Qt::NoBrush);
        const double width = selected ? 2 : 1;
        if (b.isImage)
            drawOutline(painter, ov, squarePen(QColor(200, 50, 50, 170), width, Qt::DashLine));
        else if (b.isTable)
            drawOutline(painter, ov, squarePen(QColor(20, 160, 60, 190), width));
        else
            drawOutline(painter, ov, squarePen(QColor(30, 120, 255, 205), width));
        if (b.isImage && ov.width() > 28 && ov.height() > 10) {
            painter.setPen(QColor(180, 40, 40, 160));
            painter.drawText(QRectF(ov.x() + 2, ov.y() + 1, ov.width() - 2, ov.height() - 1),
                Qt::AlignLeft | Qt::AlignTop, QStringLiteral("img"));
        }
        painter.restore();
        if (ocrDebugLabelsVisible)
            paintBlockDebugLabel(painter, b, ov);
    }

    QSet<int> visited;
    for (int id : ocrGroupIds) {
        if (id <= 0 || visited.contains(id))
            continue;
        visited.insert(id);
        const QRectF g = ocrGroupScreenRect(id);
        if (!(g.width() > 0) || !(g.height() > 0))
            continue;
        bool selected = false;
        for (int k : selectedOcrBlocks)
            if (k < int(ocrGroupIds.size()) && ocrGroupIds[size_t(k)] == id)
                selected = true;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(selected ? QColor(30, 120, 255, 22) : QColor(30, 120, 255, 8));
        painter.setPen(squarePen(selected ? QColor(30, 120, 255, 230) : QColor(30, 120, 255, 170),
            selected ? 2 : 1, Qt::DashLine));
        painter.drawRoundedRect(g.adjusted(-2, -2, 2, 2), 3, 3);
        painter.restore();
    }
    painter.restore();
}

void PdfView::paintBlockDebugLabel(QPainter &painter, const TextBlock &b, const QRectF &ov)
{
    QString label;
    if (b.isImage) {
        label = QStringLiteral("img");
    } else {
        QString family = b.fontFamily.trimmed();
        double size = b.fontSize;
        bool bold = b.bold;
        bool italic = b.italic;
        for (const TextBlock::Line &line : b.lines) {
            if (line.text.trimmed().isEmpty())
                continue;
            if (!line.fontFamily.trimmed().isEmpty())
                family = line.fontFamily.trimmed();
            if (line.fontSize > 1)
                size = line.fontSize;
            bold = line.bold;
            italic = effectiveLineItalic(line, b);
            break;
        }
        if (family.isEmpty())
            family = QStringLiteral("Times New Roman");
        label = QStringLiteral("%1 %2pt").arg(family).arg(size, 0, 'f', 1);
        if (bold)
            label += QStringLiteral(" B");
        if (italic)
            label += QStringLiteral(" I");
    }
    QFont font(QStringLiteral("Arial"), 7);
    font.setWeight(QFont::Bold);
    // The label font stays on the painter for the rest of the block layers.
    painter.setFont(font);
    const QRectF b0 = QFontMetricsF(font).boundingRect(label);
    const double w = b0.width() + 6, h = b0.height() + 4;
    double top = ov.y() - 2 - h;
    if (top < 0)
        top = ov.y() + 2;
    const QRectF box(ov.x(), top, w, h);
    painter.fillRect(box, QColor(255, 255, 210, 220));
    painter.setPen(squarePen(QColor(90, 90, 40, 190), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box);
    painter.setPen(QColor(40, 40, 20));
    painter.drawText(box.adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter, label);
}
