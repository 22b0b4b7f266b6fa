/*
 * Reads and writes one settings record per picture: a kind, a width and a height in millimetres.
 * Loading picks the kind first, takes that kind's default size, then lays the stored size over it.
 * Saving runs the same kind and size checks before its first write, so a refused record leaves the
 * store untouched. Both sides build their keys through the same function and must keep doing so.
 */
#include "stamps/facsimileplacement.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSettings>

#include <cmath>

namespace {

const char kLastTypeKey[] = "facsimile/lastPlacementType";

bool usableSize(double widthMm, double heightMm)
{
    // Both ends count as valid. Stored text that isn't a number reads as 0 and so fails here.
    const auto inRange = [](double v) { return std::isfinite(v) && v >= 2.0 && v <= 300.0; };
    return inRange(widthMm) && inRange(heightMm);
}

} // namespace

bool isFacsimilePlacementType(const QString &type)
{
    return type == QLatin1String("signature") || type == QLatin1String("stamp")
        || type == QLatin1String("label") || type == QLatin1String("custom");
}

FacsimilePlacement defaultFacsimilePlacement(const QString &type)
{
    // Signature, custom and unknown kinds keep the struct's initial size; the kind is copied
    // unchecked.
    FacsimilePlacement placement;
    placement.type = type;
    if (type == QLatin1String("stamp")) {
        placement.widthMm = 40;
        placement.heightMm = 40;
    } else if (type == QLatin1String("label")) {
        placement.widthMm = 60;
        placement.heightMm = 12;
    }
    return placement;
}

QString facsimilePlacementKey(const QString &picturePath)
{
    const QString folded = QFileInfo(picturePath).absoluteFilePath().toCaseFolded();
    // Hex digits contain no slash, so the path's own separators can't open nested settings groups.
    // Changing the folding or the hash orphans the records already stored.
    const QByteArray digest
        = QCryptographicHash::hash(folded.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("facsimile/placements/") + QString::fromLatin1(digest)
        + QLatin1Char('/');
}

FacsimilePlacement facsimilePlacement(const QString &picturePath)
{
    QSettings settings;
    const QString key = facsimilePlacementKey(picturePath);
    const QString last
        = settings.value(QLatin1String(kLastTypeKey), QStringLiteral("signature")).toString();
    QString type = settings.value(key + QLatin1String("type"), last).toString();
    // Covers the stored kind and the remembered one alike, since either may have supplied the
    // value.
    if (!isFacsimilePlacementType(type))
        type = QStringLiteral("signature");
    FacsimilePlacement placement = defaultFacsimilePlacement(type);
    const double height
        = settings.value(key + QLatin1String("heightMm"), placement.heightMm).toDouble();
    const double width = settings.value(key + QLatin1String("widthMm"), placement.widthMm).toDouble();
    // Width and height are taken together or not at all: for a signature, a stored 50 × 500 gives
    // 45 × 18, while 50 with no stored height gives 50 × 18.
    if (usableSize(width, height)) {
        placement.widthMm = width;
        placement.heightMm = height;
    }
    return placement;
}

void saveFacsimilePlacement(const QString &picturePath, const FacsimilePlacement &placement)
{
    if (picturePath.isEmpty() || !isFacsimilePlacementType(placement.type))
        return;
    if (!usableSize(placement.widthMm, placement.heightMm))
        return;
    QSettings settings;
    const QString key = facsimilePlacementKey(picturePath);
    settings.setValue(key + QLatin1String("type"), placement.type);
    settings.setValue(key + QLatin1String("widthMm"), placement.widthMm);
    settings.setValue(key + QLatin1String("heightMm"), placement.heightMm);
    settings.setValue(QLatin1String(kLastTypeKey), placement.type);
}
