#pragma once
// The real size on paper of each facsimile picture and its kind (a signature,
// a stamp impression, a narrow label or a size of the user's own), kept in
// the settings store under a hash of the picture's path. The kind saved last
// becomes the kind of every picture that has none stored yet.
//
// The record is keyed by the case-folded absolute path, so two pictures whose
// names differ only in letter case share one record, and a picture that is
// renamed or moved loses its own.

#include <QString>

struct FacsimilePlacement {
    QString type = QStringLiteral("signature"); // "signature", "stamp", "label", "custom"
    double widthMm = 45;
    double heightMm = 18;
};

// True for exactly the four kinds, letter case included.
bool isFacsimilePlacementType(const QString &type);
// The size a kind starts with: stamp 40 × 40, label 60 × 12, else 45 × 18.
FacsimilePlacement defaultFacsimilePlacement(const QString &type);
// The settings group of the picture's record ("facsimile/placements/H/").
QString facsimilePlacementKey(const QString &picturePath);

// The stored record of the picture, or the defaults of its kind where the
// stored values are missing or unusable. Never fails.
FacsimilePlacement facsimilePlacement(const QString &picturePath);
// Stores the record and remembers its kind as the last one used. An empty
// path, an unknown kind or a size outside 2 … 300 mm changes nothing.
void saveFacsimilePlacement(const QString &picturePath, const FacsimilePlacement &placement);
