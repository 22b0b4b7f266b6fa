// Per-cell OCR of a table picture: each anchor cell is cut out, recognised
// as one block of text, moved back onto the page and placed into its cell.
//
// A cell holds a word or two, too little for the engine to tell scripts
// apart: with "rus+eng" a Latin "Paper" comes back as the Cyrillic look-alike
// "Рарег", with "eng+rus" a Cyrillic "Срок" as "Cpok". With more than one
// language each cell is therefore read twice, with the configured order and
// with the order reversed, and the reading with the higher word confidence
// wins (the configured order on a tie).

#include "tables/cellrecognition.h"

#include "app/translation.h"
#include "ocr/ocrengine.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace TableRecognition {

namespace {

// Blocks of a cell picture (points from its bottom-left corner) onto the page.
void moveBlocks(std::vector<TextBlock> &blocks, double dx, double dy)
{
    for (TextBlock &block : blocks) {
        block.rect.translate(dx, dy);
        block.originalRect.translate(dx, dy);
        for (TextBlock::Line &line : block.lines) {
            line.rect.translate(dx, dy);
            for (TextBlock::Line::Word &word : line.words)
                word.rect.translate(dx, dy);
        }
    }
}

struct Confidence {
    double mean = 100; // a cell without words is certain to be empty
    int words = 0;
};

Confidence confidenceOf(const std::vector<TextBlock> &blocks)
{
    Confidence c;
    double sum = 0;
    for (const TextBlock &block : blocks) {
        for (const TextBlock::Line &line : block.lines) {
            for (const TextBlock::Line::Word &word : line.words) {
                sum += word.confidence;
                ++c.words;
            }
        }
    }
    if (c.words > 0)
        c.mean = sum / c.words;
    return c;
}

// True when `other` is the better reading of the same cell: it found words
// and reads them with more confidence (or found words where `first` did not).
bool better(const Confidence &other, const Confidence &first)
{
    if (other.words == 0)
        return false;
    return first.words == 0 || other.mean > first.mean;
}

QString reversedLanguages(const QString &languages)
{
    QStringList parts = languages.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return QString();
    std::reverse(parts.begin(), parts.end());
    return parts.join(QLatin1Char('+'));
}

} // namespace

QRect cellPixels(const QRectF &cell, const QRectF &area, double scale, const QSize &picture)
{
    // std::lround rounds halves away from zero, as the cut must.
    const QRect r(int(std::lround((cell.x() - area.x()) * scale)),
        int(std::lround((area.y() + area.height() - (cell.y() + cell.height())) * scale)),
        int(std::lround(cell.width() * scale)), int(std::lround(cell.height() * scale)));
    return r.intersected(QRect(QPoint(0, 0), picture));
}

Recognized recognizeCells(const QImage &picture, TableData table, const QString &languages,
    bool withFonts, const std::atomic<bool> *cancel)
{
    Recognized out;
    OcrEngine engine;
    if (!engine.init(languages)) {
        out.error = uiTranslate(QStringLiteral("Не удалось загрузить языки OCR: ")) + languages;
        out.table = std::move(table);
        return out;
    }
    // The same language data in the other order; cannot fail where the
    // first could not, but a failure only costs the second reading.
    const QString reversed = reversedLanguages(languages);
    OcrEngine otherOrder;
    const bool twoOrders = !reversed.isEmpty() && otherOrder.init(reversed);
    const double scale = table.area.width() > 0 ? picture.width() / table.area.width() : 0;
    for (int i = 0; i < table.cells.size() && !(cancel && cancel->load()); ++i) {
        if (!table.isAnchor(i))
            continue;
        TableCell &cell = table.cells[i];
        const QRect part = cellPixels(cell.rect, table.area, scale, picture.size());
        std::vector<TextBlock> blocks;
        Confidence confidence;
        if (!part.isEmpty() && scale > 0) {
            const QImage cellPicture = picture.copy(part);
            blocks = engine.recognizeCell(cellPicture, scale, withFonts);
            confidence = confidenceOf(blocks);
            if (twoOrders) {
                std::vector<TextBlock> other
                    = otherOrder.recognizeCell(cellPicture, scale, withFonts);
                const Confidence otherConfidence = confidenceOf(other);
                if (better(otherConfidence, confidence)) {
                    blocks = std::move(other);
                    confidence = otherConfidence;
                }
            }
            moveBlocks(blocks, cell.rect.x(),
                cell.rect.y() + cell.rect.height() - cellPicture.height() / scale);
        }
        TableData::assignCellText(cell, blocks);
        cell.confidence = float(confidence.mean);
    }
    out.table = std::move(table);
    return out;
}

} // namespace TableRecognition
