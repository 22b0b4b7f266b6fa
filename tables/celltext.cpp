// Filling cells with text: each fragment goes to the cell holding its
// centre, a cell's fragments are put into lines and reading order, and the
// text's place in the cell decides the cell's alignment.

#include "tables/tabledata.h"

#include <algorithm>
#include <cmath>

namespace {

// Distributes text fragments over the cells and derives each cell's text, style and alignment.
// assignText clears earlier results, gives each fragment to one anchor cell at most, then builds
// lines cell by cell while contentRect grows. Alignment comes last because it compares the
// finished contentRect with the cell. assignCellText takes the same path through a temporary
// one-cell table.
constexpr int kLeftTop = Qt::AlignLeft | Qt::AlignTop;
// A centre this far outside a cell still belongs to it (text touching a rule).
constexpr double kCellSlack = 1.0;

double verticalCentre(const QRectF &r)
{
    return r.y() + r.height() / 2;
}

bool hasArea(const QRectF &r)
{
    return r.width() > 0 && r.height() > 0;
}

// Nearly equal margins mean centred. Margins of 10 and 12 differ by 2, within max(2, 3.3):
// centred. Left 30 and right 5 differ by 25, over 5.25, and 5 < 12: right. Left 10 and right 5
// pass neither test: left.
int horizontalAlignment(const QRectF &cell, const QRectF &content)
{
    const double lm = content.x() - cell.x();
    const double rm = (cell.x() + cell.width()) - (content.x() + content.width());
    if (std::abs(lm - rm) <= std::max(2.0, 0.15 * (lm + rm)))
        return Qt::AlignHCenter;
    if (rm < 0.4 * lm && lm > 3)
        return Qt::AlignRight;
    return Qt::AlignLeft;
}

int verticalAlignment(const QRectF &cell, const QRectF &content)
{
    // Page y grows upwards: a rectangle's y is its bottom edge.
    const double bm = content.y() - cell.y();
    const double tm = (cell.y() + cell.height()) - (content.y() + content.height());
    if (std::abs(tm - bm) <= std::max(2.0, 0.18 * (tm + bm)))
        return Qt::AlignVCenter;
    // With 10 points above and 3 below, the difference of 7 exceeds 2.34 and 3 < 4, so the text
    // counts as bottom-aligned.
    if (bm < 0.4 * tm && tm > 3)
        return Qt::AlignBottom;
    return Qt::AlignTop;
}

} // namespace

void TableData::assignText(const std::vector<TextBlock> &blocks)
{
    struct Word {
        QString text;
        QRectF rect;
        // Points into the caller's blocks, so it holds just for this call; null when a block came
        // without lines and has no style to offer.
        const TextBlock::Line *line = nullptr;
    };

    unplacedFragments = 0;
    // Font, size, weight, slant and colour are not reset: a cell that gets no styled fragment
    // keeps what it had.
    for (TableCell &c : cells) {
        c.text.clear();
        c.assignedText.clear();
        c.alignment = kLeftTop;
        c.contentRect = QRectF();
    }

    QList<QList<Word>> perCell(cells.size());
    const auto place = [&](const Word &w) {
        if (w.text.trimmed().isEmpty())
            return;
        const QPointF centre = w.rect.center();
        // The first match in row-major order wins, so a fragment is never placed twice. Cells of
        // an even grid lie 2 points apart, and the slack of 1 on each side closes that gap.
        for (int k = 0; k < cells.size(); ++k) {
            if (isAnchor(k)
                && cells[k]
                       .rect.adjusted(-kCellSlack, -kCellSlack, kCellSlack, kCellSlack)
                       .contains(centre)) {
                perCell[k].append(w);
                return;
            }
        }
        // Text outside the table is ignored; just fragments inside the area that no cell took are
        // counted.
        if (area.contains(centre))
            ++unplacedFragments;
    };
    for (const TextBlock &b : blocks) {
        if (b.isImage)
            continue;
        if (b.lines.empty()) {
            place({ b.text, b.rect, nullptr });
            continue;
        }
        for (const TextBlock::Line &line : b.lines) {
            if (line.words.empty()) {
                place({ line.text, line.rect, &line });
                continue;
            }
            for (const TextBlock::Line::Word &word : line.words)
                place({ word.text, word.rect, &line });
        }
    }

    for (int k = 0; k < cells.size(); ++k) {
        TableCell &cell = cells[k];
        QList<Word> rest = perCell[k];
        // Top of the page first, then left to right.
        std::stable_sort(rest.begin(), rest.end(), [](const Word &a, const Word &b) {
            const double ca = verticalCentre(a.rect);
            const double cb = verticalCentre(b.rect);
            if (ca != cb)
                return ca > cb;
            return a.rect.x() < b.rect.x();
        });
        bool firstLine = true;
        while (!rest.isEmpty()) {
            // The highest fragment left starts a line. Others are measured against this seed, not
            // the last one added, so a line cannot drift downwards step by step. Heights of 10 and
            // 6 allow centres 2.7 apart.
            const Word seed = rest.takeFirst();
            QList<Word> line { seed };
            const double seedCentre = verticalCentre(seed.rect);
            // n stays put after takeAt, because the next fragment has moved into its place.
            for (int n = 0; n < rest.size();) {
                const double tolerance
                    = std::max(1.0, 0.45 * std::min(rest[n].rect.height(), seed.rect.height()));
                if (std::abs(verticalCentre(rest[n].rect) - seedCentre) <= tolerance)
                    line.append(rest.takeAt(n));
                else
                    ++n;
            }
            // Slightly different centres can leave the words of one line out of order from left to
            // right.
            std::stable_sort(line.begin(), line.end(),
                [](const Word &a, const Word &b) { return a.rect.x() < b.rect.x(); });

            QStringList texts;
            for (const Word &w : line) {
                cell.contentRect
                    = hasArea(cell.contentRect) ? cell.contentRect.united(w.rect) : w.rect;
                texts << w.text;
            }
            if (!cell.text.isEmpty())
                cell.text += QLatin1Char('\n');
            cell.text += texts.join(QLatin1Char(' '));

            // The style comes from the topmost line's seed. If that has no line, later lines do
            // not supply one either.
            if (firstLine && seed.line) {
                cell.fontFamily = seed.line->fontFamily;
                cell.fontSize = seed.line->fontSize;
                cell.bold = seed.line->bold;
                cell.italic = seed.line->italic;
                cell.color = seed.line->color;
            }
            firstLine = false;
        }
    }

    for (TableCell &cell : cells) {
        cell.assignedText = cell.text;
        if (hasArea(cell.contentRect))
            cell.alignment = horizontalAlignment(cell.rect, cell.contentRect)
                | verticalAlignment(cell.rect, cell.contentRect);
    }
}

void TableData::assignCellText(TableCell &cell, const std::vector<TextBlock> &blocks)
{
    TableData single;
    single.area = cell.rect;
    single.rows = 1;
    single.columns = 1;
    single.cells.append(cell);
    // The copy still carries its index in the original table; isAnchor(0) needs 0 here, or no text
    // would be placed.
    single.cells[0].anchor = 0;
    single.assignText(blocks);

    // Field by field, so that the caller's rectangle, spans, anchor and background stay as they
    // were.
    const TableCell &filled = single.cells[0];
    cell.text = filled.text;
    cell.assignedText = filled.assignedText;
    cell.contentRect = filled.contentRect;
    cell.alignment = filled.alignment;
    cell.fontFamily = filled.fontFamily;
    cell.fontSize = filled.fontSize;
    cell.bold = filled.bold;
    cell.italic = filled.italic;
    cell.color = filled.color;
}
