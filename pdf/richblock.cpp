/*
 * Turns a text block into JSON and back, and finds that JSON again on a PDF form object. For
 * storing, the block is serialized and the result cut into pieces small enough for single mark
 * parameters. For reading, storedRichBlock walks the marks of a form object, rebuilds the JSON
 * from each mark's pieces or its legacy value, and takes the first one that passes validation. The
 * size limits are checked on both paths, and a block is filled only after its JSON has been
 * accepted.
 */
#include "pdf/richblock.h"

#include "pdf/pdfium_internal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace RichBlockFormat {

QByteArray toJson(const TextBlock &block)
{
    QJsonArray faces;
    for (const TextBlock::ScanFace &face : block.scanFaces) {
        // Font bytes are binary, so they travel as Base64; that is plain ASCII, which makes the
        // Latin-1 conversion lossless.
        faces.append(QJsonObject{
            {QStringLiteral("data"), QString::fromLatin1(face.data.toBase64())},
            {QStringLiteral("family"), face.family},
            {QStringLiteral("base"), face.base},
            {QStringLiteral("bold"), face.bold},
            {QStringLiteral("italic"), face.italic},
        });
    }
    const QJsonObject o{
        {QStringLiteral("x"), block.rect.x()},
        {QStringLiteral("y"), block.rect.y()},
        {QStringLiteral("w"), block.rect.width()},
        {QStringLiteral("h"), block.rect.height()},
        {QStringLiteral("html"), block.html},
        {QStringLiteral("text"), block.text},
        {QStringLiteral("font"), block.fontFamily},
        {QStringLiteral("size"), double(block.fontSize)},
        {QStringLiteral("paragraph"), block.paragraph},
        {QStringLiteral("softBreaks"), block.softBreaks},
        {QStringLiteral("offsetX"), block.offsetX},
        {QStringLiteral("offsetY"), block.offsetY},
        {QStringLiteral("scanFaces"), faces},
    };
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QList<QByteArray> chunks(const QByteArray &json)
{
    QList<QByteArray> out;
    // An empty list therefore means either too long or empty input. JSON of exactly 1048576 bytes
    // still passes and gives 35 chunks, 34 full ones and a last one of 28576 bytes, which fits
    // within kMaxChunks.
    if (json.size() > kMaxJsonBytes)
        return out;
    // mid() shortens the last piece: 65000 bytes become 30000, 30000 and 5000. A cut may fall
    // inside a UTF-8 character, so a chunk is only meaningful once joined with the others.
    for (qsizetype at = 0; at < json.size(); at += kChunkBytes)
        out.append(json.mid(at, kChunkBytes));
    return out;
}

namespace {

// Decides whether parsed JSON describes a usable block. A missing or non-numeric value reads as 0,
// so an absent width or height is rejected while an absent x or y counts as the origin.
bool qualifies(const QJsonObject &o)
{
    const double x = o.value(QStringLiteral("x")).toDouble();
    const double y = o.value(QStringLiteral("y")).toDouble();
    const double w = o.value(QStringLiteral("w")).toDouble();
    const double h = o.value(QStringLiteral("h")).toDouble();
    // Written as a negated range test so that a NaN side fails too.
    if (!(w > 0 && w <= kMaxSide && h > 0 && h <= kMaxSide))
        return false;
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    const QJsonValue html = o.value(QStringLiteral("html"));
    return html.isString() && !html.toString().isEmpty();
}

// Appends the usable faces to those the block already holds. A bad entry is skipped without
// rejecting the block, and it does not count towards the limit.
void readScanFaces(const QJsonArray &faces, TextBlock *block)
{
    int kept = 0;
    for (const QJsonValue &v : faces) {
        if (kept >= kMaxScanFaces)
            break;
        const QJsonObject f = v.toObject();
        // Strict decoding: a stray character fails the whole face instead of being dropped, which
        // would yield altered font bytes.
        const auto decoded = QByteArray::fromBase64Encoding(
            f.value(QStringLiteral("data")).toString().toLatin1(),
            QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.size() > kMaxScanFaceBytes)
            continue;
        TextBlock::ScanFace face;
        face.data = decoded.decoded;
        face.family = f.value(QStringLiteral("family")).toString();
        face.base = f.value(QStringLiteral("base")).toString();
        face.bold = f.value(QStringLiteral("bold")).toBool();
        face.italic = f.value(QStringLiteral("italic")).toBool();
        block->scanFaces.push_back(std::move(face));
        ++kept;
    }
}

}  // namespace

bool fromJson(const QByteArray &json, TextBlock *block)
{
    if (json.isEmpty() || json.size() > kMaxJsonBytes)
        return false;
    // Unparsable data, or a top level that is not an object, gives an empty object here; its width
    // reads as 0, so qualifies() turns it down.
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    if (!qualifies(o))
        return false;
    // Without a block the call is a pure validity check.
    if (!block)
        return true;
    const QRectF rect(o.value(QStringLiteral("x")).toDouble(), o.value(QStringLiteral("y")).toDouble(),
                      o.value(QStringLiteral("w")).toDouble(), o.value(QStringLiteral("h")).toDouble());
    block->rect = rect;
    // Both rectangles start equal, so the block reads as not yet moved or resized.
    block->originalRect = rect;
    block->html = o.value(QStringLiteral("html")).toString();
    block->text = o.value(QStringLiteral("text")).toString();
    block->fontFamily = o.value(QStringLiteral("font")).toString();
    // A missing or non-numeric size falls back to 10.
    block->fontSize = float(o.value(QStringLiteral("size")).toDouble(10));
    block->paragraph = o.value(QStringLiteral("paragraph")).toBool(false);
    block->softBreaks = o.value(QStringLiteral("softBreaks")).toBool(false);
    block->offsetX = o.value(QStringLiteral("offsetX")).toDouble(0);
    block->offsetY = o.value(QStringLiteral("offsetY")).toDouble(0);
    // Written only for turned blocks; a non-finite value counts as upright.
    const double rotation = o.value(QStringLiteral("rotation")).toDouble(0);
    block->rotation = std::isfinite(rotation) ? rotation : 0;
    readScanFaces(o.value(QStringLiteral("scanFaces")).toArray(), block);
    return true;
}

}  // namespace RichBlockFormat

namespace pdfinternal {

namespace {

// Missing is kept apart from Failed because it ends a chunk sequence normally, while Failed
// discards what was gathered.
enum class BlobRead { Missing, Failed, Read };

// One blob parameter of a mark; refuses values longer than maxBytes.
BlobRead readBlob(FPDF_PAGEOBJECTMARK mark, const QByteArray &key, qsizetype maxBytes,
                  QByteArray *out)
{
    unsigned long size = 0;
    // The first call passes no buffer and only asks for the length, so the limit is checked before
    // anything is allocated.
    if (!api().FPDFPageObjMark_GetParamBlobValue(mark, key.constData(), nullptr, 0, &size))
        return BlobRead::Missing;
    if (qsizetype(size) > maxBytes)
        return BlobRead::Failed;
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    unsigned long got = 0;
    // A zero-length value skips the second call and counts as read. Otherwise the length must
    // match the first answer, since the buffer is uninitialized and a short read would leave
    // garbage at its end.
    if (size > 0
        && (!api().FPDFPageObjMark_GetParamBlobValue(
                mark, key.constData(), reinterpret_cast<unsigned char *>(data.data()), size, &got)
            || got != size))
        return BlobRead::Failed;
    *out = data;
    return BlobRead::Read;
}

// The block JSON a mark carries: its chunks joined, else its legacy value.
QByteArray markJson(FPDF_PAGEOBJECTMARK mark)
{
    using namespace RichBlockFormat;
    QByteArray joined;
    // Chunks are numbered from 0 without gaps; the first absent number ends the sequence.
    for (int n = 0; n < kMaxChunks; ++n) {
        QByteArray chunk;
        const BlobRead r = readBlob(mark, QByteArray(kChunkPrefix) + QByteArray::number(n),
                                    kChunkBytes, &chunk);
        if (r == BlobRead::Missing)
            break;
        if (r == BlobRead::Failed) {
            // A partial join would be cut-off JSON, so it is dropped, and the empty result leads
            // to the legacy value below.
            joined.clear();
            break;
        }
        joined += chunk;
    }
    if (joined.isEmpty()) {
        QByteArray legacy;
        if (readBlob(mark, QByteArray(kLegacyKey), kMaxJsonBytes, &legacy) != BlobRead::Read)
            return {};
        return legacy;
    }
    return joined;
}

}  // namespace

bool storedRichBlock(FPDF_PAGEOBJECT object, TextBlock *block)
{
    if (!object || api().FPDFPageObj_GetType(object) != PAGEOBJ_FORM)
        return false;
    const int marks = api().FPDFPageObj_CountMarks(object);
    for (int i = 0; i < marks; ++i) {
        FPDF_PAGEOBJECTMARK mark = api().FPDFPageObj_GetMark(object, static_cast<unsigned long>(i));
        if (!mark)
            continue;
        const QByteArray json = markJson(mark);
        // Needed although each chunk is bounded: 36 full chunks make 1080000 bytes, more than the
        // JSON limit.
        if (json.isEmpty() || json.size() > RichBlockFormat::kMaxJsonBytes)
            continue;
        // Checked first without a block, so a mark that fails leaves the caller's block untouched
        // and the search goes on to the next mark.
        if (RichBlockFormat::fromJson(json, nullptr)) {
            if (block)
                RichBlockFormat::fromJson(json, block);
            return true;
        }
    }
    return false;
}

}  // namespace pdfinternal
