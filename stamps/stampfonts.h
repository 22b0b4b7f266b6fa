#pragma once
// Stamp designs name the families of the platform they were made on. Where
// such a family is not installed the metric-compatible or look-alike family
// of this system draws it, so a monospaced hash stays monospaced and the
// pictures are the same on every machine of this kind.

#include <QFont>
#include <QString>

namespace SignatureStamps {

// A font of the family, with the local stand-in after it. A blank family is
// "Times New Roman".
QFont stampFont(const QString &family);

}  // namespace SignatureStamps
