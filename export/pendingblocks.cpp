/*
 * Paints changed blocks over a page picture in two steps per block: first white over the original
 * place, then the content at the present place. Blocks are stored in page points with y up, and
 * pixelRect turns their rectangles into picture pixels with y down before anything is drawn. Text
 * goes through paintTextBlock, which draws rich HTML, plain wrapped text or separately placed
 * lines. Blocks are handled in vector order on one painter, so each turn or shift is enclosed in
 * save and restore.
 */
#include "export/pendingblocks.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace {

bool hasArea(const QRectF &r)
{
    return r.width() > 0 && r.height() > 0;
}

// Page points (origin bottom-left, y up) to picture pixels.
QRectF pixelRect(const QRectF &r, double pageHeight, double s)
{
    // The top edge is the page height less the rectangle's upper edge: on a page 800 high at scale
    // 2, a block at (10, 700) of 100 by 20 lands at (20, 160) with 200 by 40 pixels.
    return QRectF(r.x() * s, (pageHeight - r.y() - r.height()) * s, r.width() * s, r.height() * s);
}

// The minimum keeps tiny text from reaching size 0, which QFont rejects; the upper bound limits
// glyph size at high scales.
int pixelSize(double points, double s, int minimum)
{
    return std::clamp(int(std::lround(points * s)), minimum, 1000);
}

// Moves the origin to the centre, turns, and moves it back, so the rectangle spins in place. The
// painter stays turned, so the caller must save before and restore after.
void turnAbout(QPainter &painter, const QRectF &d, double rotation)
{
    if (std::abs(rotation) < 0.1)
        return;
    const QPointF c = d.center();
    painter.translate(c);
    painter.rotate(rotation);
    painter.translate(-c);
}

// Whitens just the strokes of an ink picture, so the page between them survives. Each pixel with
// alpha above 8 marks itself and its neighbours, which also covers soft edges left in the
// rendering: a lone pixel at (0, 0) marks the 2 by 2 corner. The margin is counted in the ink
// image's pixels, before the mask is stretched to the target.
void whitenInk(QPainter &painter, const QImage &image, const QRectF &target)
{
    const QImage ink = image.convertToFormat(QImage::Format_ARGB32);
    QImage mask(ink.size(), QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    const int w = ink.width();
    const int h = ink.height();
    for (int y = 0; y < h; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(ink.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            if (qAlpha(row[x]) <= 8)
                continue;
            for (int yy = std::max(0, y - 1); yy <= std::min(h - 1, y + 1); ++yy) {
                auto *out = reinterpret_cast<QRgb *>(mask.scanLine(yy));
                for (int xx = std::max(0, x - 1); xx <= std::min(w - 1, x + 1); ++xx)
                    out[xx] = 0xffffffff;
            }
        }
    }
    painter.drawImage(target, mask);
}

// Scales sizes inside the document instead of the painter, so text is laid out at its final pixel
// size. Block margins and indents are scaled first, then the font of each text fragment.
void scaleDocument(QTextDocument &document, double s)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextCursor cursor(block);
        QTextBlockFormat format = block.blockFormat();
        format.setTopMargin(format.topMargin() * s);
        format.setBottomMargin(format.bottomMargin() * s);
        format.setLeftMargin(format.leftMargin() * s);
        format.setRightMargin(format.rightMargin() * s);
        format.setTextIndent(format.textIndent() * s);
        // Proportional line height is a percentage of the font, which is scaled below; scaling it
        // too would apply the factor twice.
        if (format.lineHeight() > 0 && format.lineHeightType() != QTextBlockFormat::ProportionalHeight)
            format.setLineHeight(format.lineHeight() * s, format.lineHeightType());
        cursor.setBlockFormat(format);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            QTextCharFormat charFormat = fragment.charFormat();
            QFont font = charFormat.font();
            // QFont reports a pixel size of -1 when the size was given in points. Both units are
            // taken as page points here, so 12 at scale 2 becomes 24 pixels, independent of the
            // picture's resolution setting.
            if (font.pixelSize() > 0) {
                font.setPixelSize(pixelSize(font.pixelSize(), s, 1));
            } else if (std::lround(font.pointSizeF()) >= 1) {
                font.setPixelSize(pixelSize(font.pointSizeF(), s, 1));
            } else {
                continue;
            }
            charFormat.setFont(font);
            QTextCursor run(&document);
            run.setPosition(fragment.position());
            run.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            run.setCharFormat(charFormat);
        }
    }
}

QFont blockFont(const QString &family, bool bold, bool italic, int pixels)
{
    QFont font(family.trimmed().isEmpty() ? QStringLiteral("Times New Roman") : family.trimmed());
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    font.setPixelSize(pixels);
    return font;
}

// Expects d to be the block's rectangle in pixels, hp the page height in points and s the pixels
// per point. The rich branch shifts the painter and leaves it shifted, relying on the caller's
// restore.
void paintTextBlock(QPainter &painter, const TextBlock &b, const QRectF &d, double hp, double s)
{
    if (b.richEdited && !b.html.trimmed().isEmpty()) {
        QTextDocument document;
        document.setUndoRedoEnabled(false);
        document.setDocumentMargin(0);
        document.setHtml(b.html);
        if (s > 0 && std::abs(s - 1) >= 0.001)
            scaleDocument(document, s);
        document.setTextWidth(d.width());
        document.setPageSize(d.size());
        painter.translate(d.topLeft());
        // The clip rectangle keeps text that outgrows the block from running over the page below
        // it.
        document.drawContents(&painter, QRectF(0, 0, d.width(), d.height()));
        return;
    }
    const QColor blockColour = b.color.isValid() ? b.color : QColor(Qt::black);
    if (b.lines.empty()) {
        painter.setFont(blockFont(b.fontFamily, b.bold, b.italic,
            pixelSize(std::max<double>(b.fontSize, 6), s, 4)));
        painter.setPen(blockColour);
        painter.drawText(QRectF(d.left() + 1, d.top(), d.width() - 2, d.height() - 1),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere | Qt::TextWordWrap, b.text);
        return;
    }
    QStringList texts = b.text.split(QLatin1Char('\n'));
    if (texts.size() != int(b.lines.size()) && !b.text.contains(QLatin1Char('\n'))) {
        texts.clear();
        for (const TextBlock::Line &line : b.lines)
            texts << line.text;
    }
    // The larger count lets rows the text has gained beyond the stored lines be drawn as well.
    const int n = std::max<int>(texts.size(), int(b.lines.size()));
    for (int i = 0; i < n; ++i) {
        // Works on a copy, so the values filled in below never reach the caller's block.
        TextBlock::Line line;
        bool own = i < int(b.lines.size());
        if (own)
            line = b.lines[size_t(i)];
        else
            line.rect = QRectF();
        if (!hasArea(line.rect)) {
            // Lines without a rectangle get bands from the top edge down, so
            // they keep their reading order.
            const double bandHeight = std::max(b.rect.height() / n, 6.0);
            // With three rows in a block at y 100 and 60 high, row index 2 has its top at 160 - 40
            // = 120 and fills 100 to 120. The 6 point floor can carry crowded rows below the
            // block.
            const double top = b.rect.y() + b.rect.height() - i * bandHeight;
            line.rect = QRectF(b.rect.x(), top - bandHeight, b.rect.width(), bandHeight);
            line.fontSize = b.fontSize;
            line.fontFamily = b.fontFamily;
            line.color = b.color;
            line.bold = b.bold;
            line.italic = b.italic;
        }
        if (i >= texts.size() || texts[i].isEmpty())
            continue;
        // Family, bold and italic are taken together from the line or from the block, so a line
        // without a family cannot mix its flags with the block's font.
        const bool ownFamily = !line.fontFamily.trimmed().isEmpty();
        const QString family = ownFamily ? line.fontFamily : b.fontFamily;
        // A size of 1 or less counts as unset. With neither line nor block giving one, it is
        // estimated from the line's height: 20 points high gives 16.4, and never less than 6.
        const double size = line.fontSize > 1
            ? line.fontSize
            : (b.fontSize > 1 ? b.fontSize : std::max(0.82 * line.rect.height(), 6.0));
        painter.setFont(blockFont(family, ownFamily ? line.bold : b.bold,
            ownFamily ? line.italic : b.italic, pixelSize(size, s, 4)));
        painter.setPen(line.color.isValid() ? line.color : blockColour);
        const QRectF lp = pixelRect(line.rect, hp, s);
        // Lines are placed by their own page rectangles, not by d, so code that moves a block must
        // move its lines too. The extra pixels leave room for slightly wider or taller glyphs,
        // since drawText clips to the rectangle.
        painter.drawText(QRectF(line.rect.left() * s, lp.top() - 1, line.rect.width() * s + 4,
                             line.rect.height() * s + 3),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, texts[i]);
    }
}

} // namespace

bool scannedExportBlockMoved(const TextBlock &b)
{
    const QRectF &o = b.originalRect;
    if (!hasArea(o))
        return false;
    const QRectF &r = b.rect;
    // Comparing all four edges catches resizing too: a block that keeps its corner but grows 0.6
    // wider has its right edge moved by 0.6, past the limit.
    const double edges[4] = { r.x() - o.x(), r.y() - o.y(),
        (r.x() + r.width()) - (o.x() + o.width()), (r.y() + r.height()) - (o.y() + o.height()) };
    for (double e : edges) {
        if (std::abs(e) > 0.5)
            return true;
    }
    return std::abs(b.rotation) > 0.1;
}

void paintPendingBlocks(
    QImage &picture, const std::vector<TextBlock> &blocks, double hp, double s)
{
    if (picture.isNull() || blocks.empty())
        return;
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const TextBlock &b : blocks) {
        const QRectF d = pixelRect(b.rect, hp, s);
        if (d.width() <= 1 || d.height() <= 1)
            continue;
        const bool added = !hasArea(b.originalRect);
        if (b.isImage) {
            if (b.image.isNull())
                continue;
            if (!added) {
                if (!scannedExportBlockMoved(b))
                    continue;
                // The original place is cleared before the painter is turned, because the
                // rendering shows the picture there without the pending rotation. The two extra
                // pixels cover blurred edges around it.
                const QRectF o = pixelRect(b.originalRect, hp, s);
                if (b.inkLayer)
                    whitenInk(painter, b.image, o);
                else
                    painter.fillRect(o.adjusted(-2, -2, 2, 2), Qt::white);
            }
            painter.save();
            turnAbout(painter, d, b.rotation);
            painter.drawImage(d, b.image);
            painter.restore();
            continue;
        }
        // Rich edits and turned blocks skip this comparison and are always repainted. For the
        // others, the trimmed non-empty line texts are joined and compared with the block's text,
        // so differences in outer spaces do not count as an edit.
        if (!b.richEdited && std::abs(b.rotation) <= 0.1) {
            QStringList parts;
            for (const TextBlock::Line &line : b.lines) {
                const QString t = line.text.trimmed();
                if (!t.isEmpty())
                    parts << t;
            }
            const QString joined = parts.join(QLatin1Char('\n')).trimmed();
            if ((joined.isEmpty() || joined == b.text.trimmed()) && !scannedExportBlockMoved(b))
                continue;
        }
        const QRectF e = added ? d : pixelRect(b.originalRect, hp, s);
        painter.fillRect(e.adjusted(-2, -2, 2, 2), Qt::white);
        painter.save();
        turnAbout(painter, d, b.rotation);
        paintTextBlock(painter, b, d, hp, s);
        painter.restore();
    }
}
