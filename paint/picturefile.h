#pragma once
// Reading picture files that come from outside the program (an outside
// editor's PNG, a file the user loads into the editor) within fixed limits,
// so a huge or hostile file is refused instead of exhausting memory.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace PictureFile {

// What a read accepts: the file size and the declared pixel count.
constexpr qint64 kMaxFileBytes = 134217728; // 128 MiB
constexpr qint64 kMaxPixels = 50000000;

// Reads and decodes a picture within the limits above. `format` names the
// decoder ("PNG"); null lets the contents decide. Any refusal gives a null
// picture. With `sha256`, the digest of the bytes decoded (empty on
// refusal). Runs on any thread.
QImage read(const QString &path, const char *format, QByteArray *sha256 = nullptr);

} // namespace PictureFile
