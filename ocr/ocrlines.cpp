/*
 * Builds text lines from loose words in two stages. groupWordsIntoRows sorts the words by vertical
 * centre and gives each to the nearest fitting row, while addWordToRow keeps up the rectangle and
 * mean height that decide where later words go. buildLinesFromWords then walks each row from left
 * to right, cuts it into runs, and has makeLineFromWords turn each run into a line. Rectangles are
 * in page points; pixels are used only for the rule test.
 */
#include "ocr/ocrlines.h"

#include "ocr/ocrgeometry.h"
#include "ocr/ocrrules.h"

using namespace OcrGeometry;

namespace OcrPipeline {

void addWordToRow(WordRow &row, const OcrWord &word)
{
    row.words.push_back(word);
    // A rectangle with neither width nor height stands for a row that has no words yet, so the
    // first word sets it outright.
    row.rect
        = row.rect.width() == 0 && row.rect.height() == 0 ? word.rect : row.rect.united(word.rect);
    double sum = 0;
    for (const OcrWord &w : row.words)
        sum += w.rect.height();
    row.meanHeight = sum / double(std::max<size_t>(row.words.size(), 1));
}

std::vector<WordRow> groupWordsIntoRows(std::vector<OcrWord> words, double pageHeight)
{
    toleranceSort(words, [pageHeight](const OcrWord &a, const OcrWord &b) {
        // Heights of 10 and 12 give a tolerance of 4.5 points: centres 4 apart count as level and
        // x decides. Such an order is not transitive, hence toleranceSort.
        const double tolerance = std::max(0.45 * std::min(a.rect.height(), b.rect.height()), 2.0);
        const double ca = centreDistance(a.rect, pageHeight);
        const double cb = centreDistance(b.rect, pageHeight);
        if (std::abs(ca - cb) > tolerance)
            return ca < cb;
        return a.rect.x() < b.rect.x();
    });
    std::vector<WordRow> rows;
    for (const OcrWord &word : words) {
        const double centre = centreDistance(word.rect, pageHeight);
        WordRow *best = nullptr;
        double bestD = 1e9;
        for (WordRow &row : rows) {
            const double d = std::abs(centre - centreDistance(row.rect, pageHeight));
            // The reach is 0.58 of the larger height, at least 3 points: a word 10 high and a row
            // averaging 12 may lie 6.96 apart. On equal distances the earlier row keeps the word.
            if (d <= std::max(0.58 * std::max(word.rect.height(), row.meanHeight), 3.0)
                && d < bestD) {
                bestD = d;
                // The pointer stays valid because rows grows only when no row was found.
                best = &row;
            }
        }
        if (best) {
            addWordToRow(*best, word);
        } else {
            rows.emplace_back();
            addWordToRow(rows.back(), word);
        }
    }
    // Words entered their rows in the rough vertical order, so x order must be restored here; the
    // gaps measured later depend on it.
    for (WordRow &row : rows)
        toleranceSort(
            row.words, [](const OcrWord &a, const OcrWord &b) { return a.rect.x() < b.rect.x(); });
    // Row centres shift as words are added, so the order in which rows were created need not be
    // their final one.
    toleranceSort(rows, [pageHeight](const WordRow &a, const WordRow &b) {
        const double ca = centreDistance(a.rect, pageHeight);
        const double cb = centreDistance(b.rect, pageHeight);
        if (std::abs(ca - cb) > 2.0)
            return ca < cb;
        return a.rect.x() < b.rect.x();
    });
    return rows;
}

// For a mean height of 12, a row in the middle band may have gaps of 50.4 points if it spans over
// 46% of the page width, else 24; elsewhere the limit is 11.4. A page height that is not positive
// also gets the tight limit.
double lineGapLimit(const WordRow &row, double pageWidth, double pageHeight)
{
    const double t = row.meanHeight;
    if (pageHeight > 0) {
        const double f = topDistance(row.rect, pageHeight) / pageHeight;
        if (f > 0.24 && f < 0.74)
            return row.rect.width() > 0.46 * pageWidth ? std::max(4.2 * t, 44.0)
                                                       : std::max(2.0 * t, 18.0);
    }
    return std::max(0.95 * t, 7.5);
}

TextBlock::Line makeLineFromWords(const std::vector<OcrWord> &words)
{
    TextBlock::Line line;
    line.color = Qt::black;
    double sizeSum = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        const OcrWord &w = words[i];
        // The copy carries the correction into both the line text and the stored word, leaving the
        // input as it was.
        QString text = w.text;
        // A frequent misreading of a street address: the town abbreviation
        // loses its comma before the street name.
        if (text == QStringLiteral("г.") && i + 1 < words.size() // i18n-ignore
            && words[i + 1].text.startsWith(QStringLiteral("Мезрская"))) // i18n-ignore
            text = QStringLiteral("г.,"); // i18n-ignore
        if (!line.text.isEmpty())
            line.text += QLatin1Char(' ');
        line.text += text;
        line.rect
            = line.rect.width() == 0 && line.rect.height() == 0 ? w.rect : line.rect.united(w.rect);
        line.words.push_back({ text, w.rect, w.confidence });
        // The size is the mean of 72% of each word's height, each held within 6 to 48: heights of
        // 10 and 20 give 7.2 and 14.4, so 10.8.
        float estimate = float(w.rect.height()) * 0.72f;
        if (estimate > 48)
            estimate = 48;
        if (!(estimate > 6))
            estimate = 6;
        sizeSum += estimate;
    }
    if (!words.empty())
        line.fontSize = float(sizeSum / double(words.size()));
    return line;
}

namespace {

// The pixel box of a word for the rule test.
QRect wordPixelBox(const QRectF &r, double zoom, double pageHeight)
{
    // Edges are rounded outwards and then made inclusive: at zoom 2, x 10.2 with width 5 gives
    // columns 20 to 30. The box is not clipped to the picture.
    const int left = int(std::floor(zoom * r.x()));
    const int rightExclusive = int(std::ceil(zoom * (r.x() + r.width())));
    const int top = int(std::floor(zoom * (pageHeight - (r.y() + r.height()))));
    const int bottom = int(std::ceil(zoom * (pageHeight - r.y()))) - 1;
    return QRect(QPoint(left, top), QPoint(rightExclusive - 1, bottom));
}

} // namespace

std::vector<TextBlock::Line> buildLinesFromWords(std::vector<OcrWord> words, double pageWidth,
    double pageHeight, const QImage &pageImage, double zoom)
{
    std::vector<TextBlock::Line> lines;
    if (words.empty())
        return lines;
    // A run whose text is only blanks yields no line.
    auto flush = [&lines](const std::vector<OcrWord> &run) {
        TextBlock::Line line = makeLineFromWords(run);
        if (!line.text.trimmed().isEmpty())
            lines.push_back(std::move(line));
    };
    for (const WordRow &row : groupWordsIntoRows(std::move(words), pageHeight)) {
        if (row.words.empty())
            continue;
        const double limit = lineGapLimit(row, pageWidth, pageHeight);
        std::vector<OcrWord> run { row.words.front() };
        for (size_t i = 1; i < row.words.size(); ++i) {
            const OcrWord &prev = row.words[i - 1];
            const OcrWord &word = row.words[i];
            const double gap = word.rect.x() - (prev.rect.x() + prev.rect.width());
            bool cut = gap > limit;
            // The picture is consulted only for a positive gap within the limit; words that touch
            // or overlap stay together.
            if (!cut && gap > 0)
                cut = OcrRules::ruleSeparates(pageImage, wordPixelBox(prev.rect, zoom, pageHeight),
                    wordPixelBox(word.rect, zoom, pageHeight), zoom);
            if (cut) {
                flush(run);
                run.clear();
            }
            run.push_back(word);
        }
        // The last run has no cut after it, and it holds at least one word.
        flush(run);
    }
    return lines;
}

} // namespace OcrPipeline
