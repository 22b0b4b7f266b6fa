// The block layers of edit mode on the blocks page, between the page picture
// and the overlays: the old places of moved and deleted pictures covered, the
// ink under edited, moved and deleted text erased, the blocks' pictures and
// outlines, and one rounded rectangle per group.

#include "text/textbackground.h"
#include "view/editing/blocklayer.h"
#include "view/editing/linefonts.h"
#include "view/pdfview.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QSet>
#include <cmath>

namespace {

QPen squarePen(const QColor &color, double width, Qt::PenStyle style = Qt::SolidLine)
{
    return QPen(color, width, style, Qt::SquareCap, Qt::BevelJoin);
}

bool positive(const QRectF &r)
{
    return r.width() > 0 && r.height() > 0;
}

bool turned(const TextBlock &block)
{
    return std::abs(block.rotation) > TextBlockRules::kRotationEpsilon;
}

// A picture block shown somewhere else than the page picture shows it.
bool pictureChanged(const TextBlock &block)
{
    return block.edited || blockMoved(block) || turned(block);
}

// Turns the painter about the centre of `rect`; nothing below a tenth of a
// degree.
void applyBlockRotation(QPainter &painter, const QRectF &rect, double degrees)
{
    if (std::abs(degrees) < TextBlockRules::kRotationEpsilon)
        return;
    const QPointF c = rect.center();
    painter.translate(c);
    painter.rotate(degrees);
    painter.translate(-c);
}

} // namespace

void PdfView::paintBlockLayers(
    QPainter &painter, int page, const QRect &pageRect, const QImage &pagePicture)
{
    const double pageHeight = pagePointSize(page).height();
    const auto onScreen = [&](const QRectF &r) {
        return QRectF(r.x() * zoom + pageRect.left(),
            (pageHeight - r.y() - r.height()) * zoom + pageRect.top(), r.width() * zoom,
            r.height() * zoom);
    };
    painter.save();
    painter.setFont(QFont(QStringLiteral("Arial"), 7));

    // Old places of pictures: moved or turned ones, and deleted ones, which
    // the page picture still shows until the commit.
    const auto coverPicture = [&](const TextBlock &b) {
        if (!b.isImage || b.image.isNull() || !positive(b.originalRect))
            return;
        const QRectF o = onScreen(b.originalRect);
        if (b.inkLayer)
            painter.drawImage(o, TextBackground::inkCoverMask(b.image));
        else
            painter.fillRect(o.adjusted(-1, -1, 1, 1), Qt::white);
    };
    for (const TextBlock &b : ocrBlocks)
        if (pictureChanged(b))
            coverPicture(b);
    for (const TextBlock &b : deletedOcrBlocks)
        coverPicture(b);

    // Ink erasers under text that is drawn elsewhere or no more.
    QList<QRectF> erasers;
    const auto eraseUnder = [&](const TextBlock &b) {
        if (b.isImage || !positive(b.originalRect))
            return;
        if (b.lines.empty()) {
            erasers.append(onScreen(b.originalRect));
            return;
        }
        const QPointF back = b.originalRect.topLeft() - b.rect.topLeft();
        for (const TextBlock::Line &line : b.lines)
            erasers.append(onScreen(line.rect.translated(back).adjusted(-1, -1, 1, 1)));
    };
    for (int k = 0; k < int(ocrBlocks.size()); ++k) {
        const TextBlock &b = ocrBlocks[size_t(k)];
        if (blockTextEdited(b) || blockMoved(b) || (k == activeOcrBlock && blockEditorFrame))
            eraseUnder(b);
    }
    for (const TextBlock &b : deletedOcrBlocks)
        eraseUnder(b);
    TextBackground::drawRasterTextErasers(painter, pagePicture, QRectF(pageRect), erasers);

    for (int k = 0; k < int(ocrBlocks.size()); ++k) {
        const TextBlock &b = ocrBlocks[size_t(k)];
        const QRectF bv = onScreen(b.rect);
        const QRect screen = ocrBlockScreenRect(k);
        const QRectF ov = screen.isValid() ? QRectF(screen) : bv;
        const bool selected = selectedOcrBlocks.contains(k);
        const bool grouped = k < int(ocrGroupIds.size()) && ocrGroupIds[size_t(k)] > 0;
        const bool active = k == activeOcrBlock;

        if (b.isImage) {
            if (!b.image.isNull() && (!positive(b.originalRect) || pictureChanged(b))) {
                painter.save();
                applyBlockRotation(painter, bv, b.rotation);
                painter.drawImage(bv, b.image);
                painter.restore();
            }
            if (active) {
                painter.save();
                applyBlockRotation(painter, ov, b.rotation);
                painter.setBrush(Qt::NoBrush);
                painter.setPen(squarePen(QColor(220, 60, 60, 210), 1, Qt::DashLine));
                painter.drawRect(ov);
                painter.restore();
                continue;
            }
        } else if (active && blockEditorFrame) {
            // The active text block is drawn by its editor frame's preview.
            continue;
        }
        // Edited and moved text blocks get their previews with the block
        // editor's line fonts; until then only their outlines show.

        if (grouped)
            continue;
        painter.save();
        applyBlockRotation(painter, ov, b.rotation);
        painter.setBrush(Qt::NoBrush);
        const double width = selected ? 2 : 1;
        if (b.isImage)
            painter.setPen(squarePen(QColor(200, 50, 50, 170), width, Qt::DashLine));
        else if (b.isTable)
            painter.setPen(squarePen(QColor(20, 160, 60, 190), width));
        else
            painter.setPen(squarePen(QColor(30, 120, 255, 205), width));
        painter.drawRect(ov);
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
