/*
 * Arranges a group of pictures on a sheet, keeps the arrangement as JSON and maps it onto a page.
 * Placements are fractions of the sheet, paired with `items` by index, so they do not depend on
 * the page they end up on. Loading checks the file and every picture, then either computes a fresh
 * grid (version 1) or takes the stored placements (version 2). isValid() is the common gate:
 * stored placements, saving and mapping all pass through it.
 */
#include "stamps/facsimilelayout.h"

#include "app/translation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMaxItems = 64;
constexpr qint64 kMaxFileBytes = 1048576;
// Fractions that should add up to exactly 1 can come out slightly above it in floating point, so a
// picture touching the right or bottom edge is still accepted.
constexpr double kEdgeTolerance = 1.000001;

bool usableSheet(double width, double height)
{
    const auto inRange = [](double v) { return std::isfinite(v) && v >= 40.0 && v <= 2000.0; };
    return inRange(width) && inRange(height);
}

// The empty layout returned has no items, so isValid() refuses it; callers can tell failure
// without a message.
FacsimileLayout fail(QString *message, const QString &text)
{
    if (message)
        *message = text;
    return FacsimileLayout();
}

// A missing key and a value that is not a number are treated alike. load() passes fallbacks of 0
// and -1, which isValid() then rejects.
double numberOr(const QJsonObject &object, const char *key, double fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isDouble() ? value.toDouble() : fallback;
}

} // namespace

bool FacsimileLayout::isValid() const
{
    if (!usableSheet(pageWidthMm, pageHeightMm))
        return false;
    if (items.isEmpty() || items.size() > kMaxItems || placements.size() != items.size())
        return false;
    for (const QString &item : items)
        if (item.isEmpty())
            return false;
    for (const QRectF &r : placements) {
        const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h))
            return false;
        // No upper limit is needed for x and y here, since the edge check below bounds them
        // together with the size.
        if (w < 0.0001 || w > 1 || h < 0.0001 || h > 1 || x < 0 || y < 0)
            return false;
        if (x + w > kEdgeTolerance || y + h > kEdgeTolerance)
            return false;
    }
    return true;
}

FacsimileLayout FacsimileLayout::initial(
    const QStringList &names, const QList<QImage> &images, const QSizeF &sheetMm)
{
    const int n = int(names.size());
    // Names and images are paired by index, so differing counts give an empty layout, as do no
    // pictures or too many.
    if (n != images.size() || n == 0 || n > kMaxItems)
        return FacsimileLayout();
    double W = sheetMm.width(), H = sheetMm.height();
    if (!usableSheet(W, H)) {
        W = 210;
        H = 297;
    }
    // The grid is as near to square as the count allows: 5 pictures give ceil(2.24) = 3 columns
    // and (5 + 2) / 3 = 2 rows.
    const int columns = int(std::ceil(std::sqrt(double(n))));
    const int rows = (n + columns - 1) / columns;
    // 10 mm stay free on each side. For 5 pictures on 210 x 297 a cell is about 63.3 x 138.5 mm.
    const double cw = (W - 20) / columns;
    const double ch = (H - 20) / rows;
    FacsimileLayout layout;
    layout.pageWidthMm = W;
    layout.pageHeightMm = H;
    layout.items = names;
    for (int i = 0; i < n; ++i) {
        const QImage &image = images.at(i);
        if (image.isNull())
            return FacsimileLayout();
        const QSizeF box(std::min(60.0, 0.8 * cw), std::min(40.0, 0.8 * ch));
        // Small pictures are enlarged to the box as well as large ones reduced, with proportions
        // kept.
        const QSizeF size = QSizeF(image.size()).scaled(box, Qt::KeepAspectRatio);
        const int column = i % columns;
        const int row = i / columns;
        // Centres the picture in its cell. One square picture on 210 x 297 becomes 40 x 40 mm,
        // with left 10 + (190 - 40) / 2 = 85 and top 10 + (277 - 40) / 2 = 128.5.
        const double left = 10 + column * cw + (cw - size.width()) / 2;
        const double top = 10 + row * ch + (ch - size.height()) / 2;
        layout.placements << QRectF(left / W, top / H, size.width() / W, size.height() / H);
    }
    return layout;
}

FacsimileLayout FacsimileLayout::load(
    const QString &libraryFolder, const QString &fileName, QString *message)
{
    if (message)
        message->clear();
    const QDir folder(libraryFolder);
    QFile file(QDir::isAbsolutePath(fileName) ? fileName : folder.filePath(fileName));
    const QString unreadable = uiTranslate(QStringLiteral("Не удалось прочитать шаблон группы."));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return fail(message, unreadable);
    // A file that grows while it is read is judged by what was read.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    // The one byte asked for beyond the limit is what makes an oversized file show here.
    if (bytes.size() > kMaxFileBytes)
        return fail(message, unreadable);

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return fail(message, uiTranslate(QStringLiteral("Повреждён файл группы.")));
    const QJsonObject root = document.object();

    // A missing, non-numeric or fractional version counts as 1. The range test comes before the
    // cast because converting a double that does not fit an int is undefined.
    int version = 1;
    const QJsonValue versionValue = root.value(QLatin1String("version"));
    if (versionValue.isDouble()) {
        const double v = versionValue.toDouble();
        if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e9)
            version = int(v);
    }
    if (version != 1 && version != 2)
        return fail(message, uiTranslate(QStringLiteral("Неизвестная версия шаблона группы.")));

    const QJsonArray itemArray = root.value(QLatin1String("items")).toArray();
    if (itemArray.isEmpty() || itemArray.size() > kMaxItems)
        return fail(message,
            uiTranslate(QStringLiteral("В группе должно быть от 1 до 64 элементов.")));

    // Every picture must resolve inside the library folder, through ".."
    // and links alike.
    const QString base = QFileInfo(libraryFolder).canonicalFilePath() + QLatin1Char('/');
    QStringList names;
    QList<QImage> images;
    for (const QJsonValue &value : itemArray) {
        const QString name = value.toString();
        const QString canonical
            = name.isEmpty() ? QString() : QFileInfo(folder.filePath(name)).canonicalFilePath();
        // The slash ending `base` keeps a sibling out: with the library at /a/lib, /a/lib2/x.png
        // does not match. A folder that does not exist has an empty canonical path, leaving `base`
        // as a lone slash, which the size test refuses.
        if (name.isEmpty() || !QDir::isRelativePath(name) || canonical.isEmpty()
            || base.size() < 2 || !canonical.startsWith(base, Qt::CaseSensitive))
            return fail(message, uiTranslate(QStringLiteral("Не найден файл группы: %1")).arg(name));
        QImageReader reader(canonical);
        // The format is taken from the file's content, so a picture with a misleading extension
        // still loads.
        reader.setDecideFormatFromContent(true);
        const QImage image = reader.read();
        if (image.isNull())
            return fail(message,
                uiTranslate(QStringLiteral("Не удалось прочитать картинку группы: %1")).arg(name));
        names << name;
        images << image;
    }

    // Placements in a version 1 file are not read; the grid is computed anew from the pictures.
    if (version == 1)
        return initial(names, images, QSizeF(210, 297));

    FacsimileLayout layout;
    layout.pageWidthMm = numberOr(root, "pageWidthMm", 0);
    layout.pageHeightMm = numberOr(root, "pageHeightMm", 0);
    layout.items = names;
    // A missing array or a count that differs from the items is not caught here but by isValid()
    // below.
    for (const QJsonValue &value : root.value(QLatin1String("placements")).toArray()) {
        const QJsonObject object = value.toObject();
        layout.placements << QRectF(numberOr(object, "x", -1), numberOr(object, "y", -1),
            numberOr(object, "width", -1), numberOr(object, "height", -1));
    }
    if (!layout.isValid())
        return fail(message,
            uiTranslate(QStringLiteral("Некорректные размеры или позиции в шаблоне группы.")));
    return layout;
}

// Writes version 2 in every case, so load() takes these placements back instead of computing a
// grid. It checks nothing itself; save() does that first.
QByteArray FacsimileLayout::toJson(const QString &displayName) const
{
    QJsonArray itemArray;
    for (const QString &item : items)
        itemArray.append(item);
    QJsonArray placementArray;
    for (const QRectF &r : placements) {
        QJsonObject object;
        object.insert(QLatin1String("x"), r.x());
        object.insert(QLatin1String("y"), r.y());
        object.insert(QLatin1String("width"), r.width());
        object.insert(QLatin1String("height"), r.height());
        placementArray.append(object);
    }
    QJsonObject root;
    root.insert(QLatin1String("version"), 2);
    root.insert(QLatin1String("name"), displayName);
    root.insert(QLatin1String("items"), itemArray);
    root.insert(QLatin1String("placements"), placementArray);
    root.insert(QLatin1String("pageWidthMm"), pageWidthMm);
    root.insert(QLatin1String("pageHeightMm"), pageHeightMm);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool FacsimileLayout::save(const QString &path, const QString &displayName, QString *message) const
{
    if (!isValid()) {
        if (message)
            *message = uiTranslate(QStringLiteral("Некорректная раскладка группы."));
        return false;
    }
    const QByteArray text = toJson(displayName);
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
    // short write leaves an earlier file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        if (message)
            *message = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

QList<QRectF> FacsimileLayout::mappedToPage(const QSizeF &pagePoints) const
{
    const double pw = pagePoints.width(), ph = pagePoints.height();
    const auto inRange = [](double v) { return std::isfinite(v) && v >= 1.0 && v <= 14400.0; };
    if (!isValid() || !inRange(pw) || !inRange(ph))
        return {};
    const double W = pageWidthMm, H = pageHeightMm;
    // One scale for both directions keeps proportions, and the spare space is split evenly. A 200
    // x 100 sheet on a 400 x 400 page gives s = min(2, 4) = 2 and offsets 0 and 100, so y = 0.5
    // lands at 100 + 0.5 * 100 * 2 = 200.
    const double s = std::min(pw / W, ph / H);
    const double offsetX = (pw - W * s) / 2;
    const double offsetY = (ph - H * s) / 2;
    QList<QRectF> out;
    out.reserve(placements.size());
    for (const QRectF &r : placements)
        out << QRectF(offsetX + r.x() * W * s, offsetY + r.y() * H * s, r.width() * W * s,
            r.height() * H * s);
    return out;
}
