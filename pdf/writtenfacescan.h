#pragma once
// A quick look at a PDF file's bytes for the fonts this program embeds, so
// that a face is sought in the pages of a document only when its file may
// hold one. Our faces always come with a CIDToGIDMap stream, which most files
// have none of (they use /Identity or other kinds of fonts).

#include <QByteArray>

namespace pdfinternal {

// False only when the file surely holds no reference to a CIDToGIDMap
// stream: none in its plain objects nor in its compressed object streams.
// Anything it cannot read (an encrypted file's object streams, a filter
// other than Flate, damaged data) counts as "may hold".
bool fileMayHoldWrittenFaces(const QByteArray &bytes);

} // namespace pdfinternal
