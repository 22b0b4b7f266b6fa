#pragma once
// The program's own stored rich-text blocks: a form object carrying a
// "QORLText" mark whose blob parameters hold a JSON copy of the block, so a
// block written as rich text can be read back whole for editing.

#include "pdf/pdfium_api.h"
#include "text/textblock.h"

#include <QByteArray>
#include <QList>

namespace RichBlockFormat {

inline constexpr char kMarkName[] = "QORLText";
inline constexpr char kChunkPrefix[] = "QorlTextV2_";  // followed by 0, 1, 2, ...
inline constexpr char kLegacyKey[] = "QorlTextV1";     // read only: the whole JSON
constexpr qsizetype kChunkBytes = 30000;
constexpr int kMaxChunks = 36;
constexpr qsizetype kMaxJsonBytes = 1048576;
constexpr double kMaxSide = 20000;
constexpr int kMaxScanFaces = 8;
constexpr qsizetype kMaxScanFaceBytes = 524288;

// The block's JSON as stored (compact, UTF-8, every key written).
QByteArray toJson(const TextBlock &block);

// The JSON cut into the chunks stored as "QorlTextV2_<n>"; empty when the
// JSON is longer than a stored block may be.
QList<QByteArray> chunks(const QByteArray &json);

// True when the data is a valid stored block; fills the block (when given)
// from it: rectangles, html, text, font, size, paragraph, soft breaks,
// offsets and scan faces. Nothing else of the block is touched.
bool fromJson(const QByteArray &json, TextBlock *block);

}  // namespace RichBlockFormat

namespace pdfinternal {

// True when the page object is one of the program's stored rich blocks; with
// a block given, fills it from the stored JSON. Runs with the engine mutex held.
bool storedRichBlock(FPDF_PAGEOBJECT object, TextBlock *block);

}  // namespace pdfinternal
