// Per-cell OCR of a table picture: each anchor cell is cut out, recognised
// as one block of text, moved back onto the page and placed into its cell.
//
// A cell holds a word or two, too little for the engine to tell scripts
// apart: with "rus+eng" a Latin "Paper" comes back as the Cyrillic look-alike
// "Рарег", with "eng+rus" a Cyrillic "Срок" as "Cpok". A reading made only of
// such look-alike letters is therefore read again with the languages in the
// other order; the reading in the script the column's certain cells use
// wins (the table's, when the column has none), else the one with the higher
// word confidence (the configured order on a tie). Every other cell is read
// once. Cells are read
// side by side, each reader thread with engines of its own, and the look of
// the scan is matched once, on the reading that won.

#include "tables/cellrecognition.h"

#include "app/translation.h"
#include "ocr/ocrengine.h"
#include "ocr/ocrscannedstyle.h"

#include <QStringList>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <thread>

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

// Letters the engine takes for the other script's look-alike.
bool lookAlike(QChar c)
{
    // i18n-ignore-begin: letters, no text
    static const QString letters = QStringLiteral("AaBbCcEeHKkMmOoPpTtXxYyurn")
        + QStringLiteral("АаВвСсЕеНКкМмОоРрТтХхУуиьгп");
    // i18n-ignore-end
    return letters.contains(c);
}

// The look-alike letters of a reading written in one script: Latin or
// Cyrillic.
void inScript(std::vector<TextBlock> &blocks, bool latin)
{
    // i18n-ignore-begin: letters, no text
    static const QString cyrillic = QStringLiteral("АаВСсЕеНКкМОоРрТХхУугпиь");
    static const QString latinLetters = QStringLiteral("AaBCcEeHKkMOoPpTXxYyrnub");
    // i18n-ignore-end
    const QString &from = latin ? cyrillic : latinLetters;
    const QString &to = latin ? latinLetters : cyrillic;
    const auto convert = [&](QString &text) {
        for (QChar &c : text) {
            const qsizetype at = from.indexOf(c);
            if (at >= 0)
                c = to.at(at);
        }
    };
    for (TextBlock &block : blocks) {
        convert(block.text);
        for (TextBlock::Line &line : block.lines) {
            convert(line.text);
            for (TextBlock::Line::Word &word : line.words)
                convert(word.text);
        }
    }
}

// Whether a reading could as well be the other script's word: it has
// letters, and each of them has a look-alike there.
bool scriptInDoubt(const std::vector<TextBlock> &blocks)
{
    bool letters = false;
    for (const TextBlock &block : blocks) {
        for (const QChar c : block.text) {
            if (!c.isLetter())
                continue;
            if (!lookAlike(c))
                return false;
            letters = true;
        }
    }
    return letters;
}

// Both readings of a cell whose script was in doubt.
struct Doubt {
    bool open = false;
    QImage picture;
    std::vector<TextBlock> first, second;
    Confidence firstConfidence, secondConfidence;
};

struct ScriptTally {
    int latin = 0;
    int cyrillic = 0;
    int letters() const { return latin + cyrillic; }
    ScriptTally &operator+=(const ScriptTally &o)
    {
        latin += o.latin;
        cyrillic += o.cyrillic;
        return *this;
    }
    // 1 or 2: the reading whose script this tally leans to; 0 when it
    // leans to neither or both readings share a script.
    int leaning(const ScriptTally &first, const ScriptTally &second) const
    {
        if (latin == cyrillic)
            return 0;
        const auto side = [this](const ScriptTally &t) {
            return (latin > cyrillic) ? t.latin > t.cyrillic : t.cyrillic > t.latin;
        };
        if (side(first) == side(second))
            return 0;
        return side(first) ? 1 : 2;
    }
};

ScriptTally tally(const QString &text)
{
    ScriptTally t;
    for (const QChar c : text) {
        if (c.script() == QChar::Script_Latin)
            ++t.latin;
        else if (c.script() == QChar::Script_Cyrillic)
            ++t.cyrillic;
    }
    return t;
}

ScriptTally tally(const std::vector<TextBlock> &blocks)
{
    ScriptTally t;
    for (const TextBlock &block : blocks)
        t += tally(block.text);
    return t;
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
    auto engine = std::make_unique<OcrEngine>();
    if (!engine->init(languages)) {
        out.error = !engine->initError().isEmpty()
            ? engine->initError()
            : uiTranslate(QStringLiteral("Не удалось загрузить языки OCR: ")) + languages;
        out.table = std::move(table);
        return out;
    }
    const QString reversed = reversedLanguages(languages);
    const double scale = table.area.width() > 0 ? picture.width() / table.area.width() : 0;
    std::vector<int> anchors;
    for (int i = 0; i < table.cells.size(); ++i)
        if (table.isAnchor(i))
            anchors.push_back(i);
    // Each reader writes only the cells it took.
    TableCell *const cells = table.cells.data();
    std::atomic<size_t> next { 0 };
    std::atomic<int> readings { 0 };

    // A cell whose script stays in doubt keeps both readings until the
    // cells read with certainty have shown which script its column uses.
    std::vector<Doubt> doubts(anchors.size());
    const auto finish = [&](TableCell &cell, const QImage &cellPicture,
                            std::vector<TextBlock> blocks, const Confidence &confidence) {
        if (withFonts && !blocks.empty())
            OcrPipeline::applyScannedTextStyle(blocks, cellPicture, scale,
                cellPicture.height() / scale, cancel, nullptr, {}, false);
        moveBlocks(blocks, cell.rect.x(),
            cell.rect.y() + cell.rect.height() - cellPicture.height() / scale);
        TableData::assignCellText(cell, blocks);
        cell.confidence = float(confidence.mean);
    };
    const auto read = [&](std::unique_ptr<OcrEngine> first) {
        if (!first) {
            first = std::make_unique<OcrEngine>();
            if (!first->init(languages))
                return;
        }
        // The same language data in the other order, started when a cell
        // first needs it; a failure only costs the second reading.
        std::unique_ptr<OcrEngine> other;
        bool otherTried = false;
        for (size_t k; (k = next++) < anchors.size() && !(cancel && cancel->load());) {
            TableCell &cell = cells[anchors[k]];
            const QRect part = cellPixels(cell.rect, table.area, scale, picture.size());
            if (part.isEmpty() || !(scale > 0)) {
                finish(cell, QImage(), {}, Confidence());
                continue;
            }
            const QImage cellPicture = picture.copy(part);
            std::vector<TextBlock> blocks = first->recognizeCell(cellPicture, scale, false);
            ++readings;
            const Confidence confidence = confidenceOf(blocks);
            if (!reversed.isEmpty() && scriptInDoubt(blocks)) {
                if (!otherTried) {
                    otherTried = true;
                    other = std::make_unique<OcrEngine>();
                    if (!other->init(reversed))
                        other.reset();
                }
                if (other) {
                    Doubt &doubt = doubts[k];
                    doubt.picture = cellPicture;
                    doubt.first = std::move(blocks);
                    doubt.firstConfidence = confidence;
                    doubt.second = other->recognizeCell(cellPicture, scale, false);
                    doubt.secondConfidence = confidenceOf(doubt.second);
                    doubt.open = true;
                    ++readings;
                    continue;
                }
            }
            finish(cell, cellPicture, std::move(blocks), confidence);
        }
    };

    // One recognition per thread (the engine keeps to it), cells side by
    // side; a reader is worth its start-up only with a few cells to read.
    const int readers = int(
        std::clamp<size_t>(std::min<size_t>(size_t(std::max(1, QThread::idealThreadCount())), 4), 1,
            std::max<size_t>(1, anchors.size() / 4)));
    std::vector<std::thread> helpers;
    for (int r = 1; r < readers; ++r)
        helpers.emplace_back(read, nullptr);
    read(std::move(engine));
    for (std::thread &helper : helpers)
        helper.join();

    // The scripts the certain cells show, by column and for the table.
    const int columns = std::max(1, table.columns);
    std::vector<ScriptTally> byColumn { size_t(columns), ScriptTally() };
    ScriptTally overall;
    for (size_t k = 0; k < anchors.size(); ++k) {
        if (doubts[k].open)
            continue;
        const ScriptTally t = tally(cells[anchors[k]].text);
        byColumn[size_t(anchors[k] % columns)] += t;
        overall += t;
    }
    for (size_t k = 0; k < anchors.size() && !(cancel && cancel->load()); ++k) {
        Doubt &doubt = doubts[k];
        if (!doubt.open)
            continue;
        const ScriptTally &column = byColumn[size_t(anchors[k] % columns)];
        const ScriptTally &known = column.letters() > 0 ? column : overall;
        int pick = known.letters() > 0 ? known.leaning(tally(doubt.first), tally(doubt.second)) : 0;
        if (pick == 0 && known.letters() > 0) {
            // Both readings in the other script: the letters are the
            // column's own, drawn alike.
            const bool latin = known.latin > known.cyrillic;
            if (tally(doubt.first).letters() > 0 && (tally(doubt.first).latin > 0) != latin) {
                inScript(doubt.first, latin);
                pick = 1;
            }
        }
        if (pick == 0)
            pick = better(doubt.secondConfidence, doubt.firstConfidence) ? 2 : 1;
        if (pick == 2)
            finish(
                cells[anchors[k]], doubt.picture, std::move(doubt.second), doubt.secondConfidence);
        else
            finish(cells[anchors[k]], doubt.picture, std::move(doubt.first), doubt.firstConfidence);
    }
    out.readings = readings;
    out.table = std::move(table);
    return out;
}

} // namespace TableRecognition
