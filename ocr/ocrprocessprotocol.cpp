/*
 * Turns one page's recognition job into text and back: the worker's argument list, its progress
 * lines and the JSON result file. Writing nests from `resultJson` down to single words, and
 * reading takes the same path from `decode` down, so a key or array order changed on one side must
 * change on the other. Reading is all or nothing: one bad field anywhere refuses the whole answer.
 * The functions keep no state between calls; only the item counters are passed down through one
 * `decode`.
 */
#include "ocr/ocrprocessprotocol.h"

#include <QJsonDocument>
#include <algorithm>
#include <cmath>

namespace OcrProcessProtocol {

namespace {

QString number17(double value)
{
    // 17 significant digits bring a double back bit for bit: 0.1 is sent as 0.10000000000000001
    // and parses to the same value.
    return QString::number(value, 'g', 17);
}

// A finite number no larger than the coordinate bound; anything else (or
// a value a float cannot hold) is refused before it is narrowed.
bool boundedNumber(const QJsonValue &value, double *out)
{
    if (!value.isDouble())
        return false;
    const double v = value.toDouble();
    // The finite test is needed beside the bound, as a comparison with NaN is false and would let
    // it pass.
    if (!std::isfinite(v) || std::abs(v) > kMaxCoordinate)
        return false;
    *out = v;
    return true;
}

// A font size must be above zero as well as bounded; `*size` stays untouched on refusal.
bool readSize(const QJsonValue &value, float *size)
{
    double v = 0;
    if (!boundedNumber(value, &v) || !(v > 0))
        return false;
    *size = float(v);
    return true;
}

// Limits of one result file.
struct Counters {
    // Running totals over the whole result, not per block, so many small blocks cannot add up past
    // the limit.
    int lines = 0;
    int words = 0;
};

bool decodeWord(const QJsonObject &o, Counters &counters, TextBlock::Line::Word &word)
{
    // Counted before the test: item number kMaxItems still passes, the next one refuses the
    // answer.
    if (++counters.words > kMaxItems)
        return false;
    const QJsonValue text = o.value(QLatin1String("text"));
    const QJsonValue confidence = o.value(QLatin1String("confidence"));
    if (!text.isString() || !confidence.isDouble())
        return false;
    if (!readRect(o.value(QLatin1String("rect")), &word.rect))
        return false;
    word.text = text.toString();
    // Confidences are 0..100; a value outside cannot be narrowed safely and
    // means nothing more than the bound it passes.
    const double c = confidence.toDouble();
    // `clamp` would hand NaN back, so it becomes 0 first; 130 becomes 100 and -5 becomes 0.
    word.confidence = std::isnan(c) ? 0.f : float(std::clamp(c, 0.0, 100.0));
    return true;
}

bool decodeLine(const QJsonObject &o, Counters &counters, TextBlock::Line &line)
{
    if (++counters.lines > kMaxItems)
        return false;
    const QJsonValue text = o.value(QLatin1String("text"));
    const QJsonValue font = o.value(QLatin1String("font"));
    const QJsonValue words = o.value(QLatin1String("words"));
    const QJsonValue matchFonts = o.value(QLatin1String("matchFonts"));
    if (!text.isString() || !font.isString() || !words.isArray() || !matchFonts.isBool())
        return false;
    if (!readRect(o.value(QLatin1String("rect")), &line.rect))
        return false;
    if (!readSize(o.value(QLatin1String("size")), &line.fontSize))
        return false;
    line.text = text.toString();
    line.fontFamily = font.toString();
    line.matchFonts = matchFonts.toBool();
    line.color = Qt::black;
    // Recognised text: the writer clears its area like native text.
    line.invisible = true;
    const QJsonArray wordArray = words.toArray();
    for (const QJsonValue &w : wordArray) {
        TextBlock::Line::Word word;
        // An entry that is no object turns into an empty one here and fails on its missing text.
        if (!decodeWord(w.toObject(), counters, word))
            return false;
        line.words.push_back(std::move(word));
    }
    return true;
}

bool decodeBlock(const QJsonObject &o, int page, Counters &counters, TextBlock &block)
{
    const QJsonValue text = o.value(QLatin1String("text"));
    const QJsonValue font = o.value(QLatin1String("font"));
    const QJsonValue lines = o.value(QLatin1String("lines"));
    if (!text.isString() || !font.isString() || !lines.isArray())
        return false;
    QRectF rect;
    if (!readRect(o.value(QLatin1String("rect")), &rect))
        return false;
    if (!readSize(o.value(QLatin1String("size")), &block.fontSize))
        return false;
    block.text = text.toString();
    block.fontFamily = font.toString();
    block.rect = rect;
    block.originalRect = rect;
    // The page comes from the caller; blocks in the file carry no page of their own.
    block.page = page;
    block.fitToBox = true;
    block.color = Qt::black;
    const QJsonArray lineArray = lines.toArray();
    for (const QJsonValue &l : lineArray) {
        TextBlock::Line line;
        if (!decodeLine(l.toObject(), counters, line))
            return false;
        block.lines.push_back(std::move(line));
    }
    return true;
}

QJsonObject wordJson(const TextBlock::Line::Word &word)
{
    return { { QStringLiteral("text"), word.text }, { QStringLiteral("rect"), rectJson(word.rect) },
        { QStringLiteral("confidence"), double(word.confidence) } };
}

QJsonObject lineJson(const TextBlock::Line &line)
{
    QJsonArray words;
    for (const TextBlock::Line::Word &word : line.words)
        words.append(wordJson(word));
    return { { QStringLiteral("text"), line.text }, { QStringLiteral("rect"), rectJson(line.rect) },
        { QStringLiteral("size"), double(line.fontSize) },
        { QStringLiteral("font"), line.fontFamily },
        { QStringLiteral("matchFonts"), line.matchFonts }, { QStringLiteral("words"), words } };
}

// Page, colour and fitToBox are not written, as `decodeBlock` sets them itself.
QJsonObject blockJson(const TextBlock &block)
{
    QJsonArray lines;
    for (const TextBlock::Line &line : block.lines)
        lines.append(lineJson(line));
    return { { QStringLiteral("text"), block.text },
        { QStringLiteral("rect"), rectJson(block.rect) },
        { QStringLiteral("size"), double(block.fontSize) },
        { QStringLiteral("font"), block.fontFamily }, { QStringLiteral("lines"), lines } };
}

} // namespace

QStringList workerArguments(const QString &imagePath, const QString &resultPath, int page,
    double zoom, double pageHeight, const QString &languages)
{
    return { QString::fromLatin1(kWorkerSwitch), imagePath, resultPath, QString::number(page),
        number17(zoom), number17(pageHeight), languages };
}

QByteArray progressLine(int percent, const QString &stage)
{
    const QJsonObject o { { QStringLiteral("percent"), percent },
        { QStringLiteral("stage"), stage } };
    // Compact JSON holds no raw line feed, and one inside `stage` is escaped, so the added one is
    // the only mark the parent splits on.
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

// False for anything but a progress object, with both outputs untouched; the parent then skips the
// line and reads on.
bool parseProgressLine(const QByteArray &line, int *percent, QString *stage)
{
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    const QJsonValue p = o.value(QLatin1String("percent"));
    const QJsonValue s = o.value(QLatin1String("stage"));
    if (!p.isDouble() || !s.isString())
        return false;
    const double v = p.toDouble();
    // A fraction such as 42.5 reports 0, while 150 is cut to 100; clamping before the cast keeps
    // huge values from overflowing int.
    const bool whole = std::isfinite(v) && v == std::floor(v);
    *percent = whole ? int(std::clamp(v, 0.0, 100.0)) : 0;
    *stage = s.toString();
    return true;
}

// Order is x, y, width, height, not two corners; `readRect` relies on it.
QJsonArray rectJson(const QRectF &rect)
{
    return { rect.x(), rect.y(), rect.width(), rect.height() };
}

bool readRect(const QJsonValue &value, QRectF *rect)
{
    if (!value.isArray())
        return false;
    const QJsonArray a = value.toArray();
    if (a.size() != 4)
        return false;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        if (!boundedNumber(a.at(i), &v[i]))
            return false;
    }
    // An empty or negative box is refused, and with it the whole answer, even if it belongs to a
    // single word.
    if (!(v[2] > 0) || !(v[3] > 0))
        return false;
    *rect = QRectF(v[0], v[1], v[2], v[3]);
    return true;
}

// A page without text still gives a full answer with an empty `blocks` array, which `decode`
// accepts.
QByteArray resultJson(int page, const std::vector<TextBlock> &blocks)
{
    QJsonArray blockArray;
    for (const TextBlock &block : blocks)
        blockArray.append(blockJson(block));
    const QJsonObject top { { QStringLiteral("schema"), 1 }, { QStringLiteral("page"), page },
        { QStringLiteral("blocks"), blockArray } };
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

bool decode(const QJsonObject &top, int page, std::vector<TextBlock> &out)
{
    // Unparsable bytes reach this point as an empty object; the default 0 then fails the test.
    if (top.value(QLatin1String("schema")).toInt(0) != 1)
        return false;
    if (top.value(QLatin1String("page")).toInt(-1) != page)
        return false;
    const QJsonValue blocks = top.value(QLatin1String("blocks"));
    if (!blocks.isArray())
        return false;
    const QJsonArray blockArray = blocks.toArray();
    // Tested before `reserve`, so the file cannot ask for unbounded memory.
    if (blockArray.size() > kMaxItems)
        return false;
    Counters counters;
    // Collected aside so that a bad third block does not leave the first two in `out`.
    std::vector<TextBlock> decoded;
    decoded.reserve(size_t(blockArray.size()));
    for (const QJsonValue &b : blockArray) {
        TextBlock block;
        if (!decodeBlock(b.toObject(), page, counters, block))
            return false;
        decoded.push_back(std::move(block));
    }
    for (TextBlock &block : decoded)
        out.push_back(std::move(block));
    return true;
}

int timeoutSeconds(int timeoutMs)
{
    // Whole seconds for the time-out message, rounded down but at least 1: 500 gives 1, 2500 gives
    // 2.
    return timeoutMs < 2000 ? 1 : timeoutMs / 1000;
}

} // namespace OcrProcessProtocol
