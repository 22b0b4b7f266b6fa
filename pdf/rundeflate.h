#pragma once
// Deflate for drawn pictures, two to three times faster than zlib's fastest
// level on them: the only repeats it looks for are the pixel to the left and
// the pixel above, which is what flat fills, frames and the space between
// lines of text are made of; everything else goes out as literals. The
// codes are deflate's fixed ones, so any inflater reads the result; it is
// larger than zlib's where a picture has fine detail (a stamp about a third).

#include <QByteArray>
#include <QtGlobal>

namespace rundeflate {

// `size` bytes of `data` as raw deflate blocks (no zlib header or
// checksum). `pixelBytes` is the distance to the pixel on the left,
// `rowBytes` the distance to the one above (ignored past deflate's window).
// The output ends on a byte boundary: with the stream's last block when
// `final`, otherwise with an empty stored block, as a sync flush ends, so
// bands packed on their own join into one stream by concatenation.
QByteArray pack(const uchar *data, qsizetype size, int pixelBytes, qsizetype rowBytes, bool final);
// The same into `out` from its start, grown only when too small (so a
// buffer kept for the next picture is not allocated again); the length of
// the packed bytes.
qsizetype packInto(const uchar *data, qsizetype size, int pixelBytes, qsizetype rowBytes,
    bool final, QByteArray *out);
// The same for bytes that follow `history` bytes already in the stream
// (the `history` bytes before `data`, packed before these): their pixels
// serve as the left and upper neighbours of the first ones, so a band
// packed on its own after the band above it loses nothing at its top row.
qsizetype packAfter(const uchar *data, qsizetype history, qsizetype size, int pixelBytes,
    qsizetype rowBytes, bool final, QByteArray *out);

} // namespace rundeflate
