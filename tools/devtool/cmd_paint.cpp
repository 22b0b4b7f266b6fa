// Picture editor commands: paint-merge (layer pictures into the editor's
// merged picture), paint-fill (the fill tool's flood fill) and paint-unbg
// (the background-to-transparency filter), so their results can be judged
// by outside tools.

#include "tools/devtool/devtool.h"

#include "paint/backgroundremoval.h"
#include "paint/colortools.h"
#include "paint/document.h"

#include <QColor>
#include <QJsonArray>

using namespace devtool;

namespace {

// Runs the picture editor's merge, flood fill and background removal on files. Pictures are read
// through one helper that converts them to premultiplied 32-bit ARGB, and the fill and background
// commands rely on that format when they read pixels directly. Each command saves a PNG and prints
// a short measure of the result: the merged size, the filled rectangle or the number of changed
// pixels.
QImage readPremultiplied(const QString &path, QString *error)
{
    QImage image(path);
    if (image.isNull()) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return image;
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A layer argument: PATH[@OPACITY][:hidden].
bool parseLayer(QString spec, Layer *layer, QString *error)
{
    if (spec.endsWith(QLatin1String(":hidden"))) {
        layer->visible = false;
        spec.chop(7);
    }
    const int at = spec.lastIndexOf(QLatin1Char('@'));
    if (at > 0) {
        bool good = false;
        layer->opacity = spec.mid(at + 1).toDouble(&good);
        if (!good || layer->opacity < 0 || layer->opacity > 1) {
            *error = QStringLiteral("bad opacity in %1").arg(spec);
            return false;
        }
        spec.truncate(at);
    }
    layer->name = spec;
    layer->image = readPremultiplied(spec, error);
    return !layer->image.isNull();
}

Registrar merge("paint-merge", "OUT.png LAYER.png[@OPACITY][:hidden]… (bottom first)",
    [](const QStringList &a) {
        if (a.size() < 2)
            return fail(QStringLiteral("usage: paint-merge OUT.png LAYER.png…"));
        QList<std::shared_ptr<Layer>> layers;
        for (const QString &spec : a.mid(1)) {
            // Starts visible and fully opaque; parseLayer changes these only where the argument
            // has a suffix.
            auto layer = std::make_shared<Layer>(QString(), QImage(), true, 1.0);
            QString error;
            if (!parseLayer(spec, layer.get(), &error))
                return fail(error);
            // Every layer is held to the size of the first, which also becomes the document's size
            // below.
            if (!layers.isEmpty() && layer->image.size() != layers.first()->image.size())
                return fail(QStringLiteral("layers differ in size: %1").arg(layer->name));
            layers.append(layer);
        }
        // The argument count was checked above, so there is at least one layer and first() is
        // valid.
        Document doc(layers.first()->image.size());
        doc.layers = layers;
        const QImage merged = doc.mergedImage();
        if (merged.isNull() || !merged.save(a[0], "PNG"))
            return fail(QStringLiteral("cannot write %1").arg(a[0]));
        return ok({ { "width", merged.width() }, { "height", merged.height() },
            { "layers", int(layers.size()) } });
    });

Registrar fill("paint-fill", "IN.png X Y #RRGGBB OUT.png", [](const QStringList &a) {
    if (a.size() != 5)
        return fail(QStringLiteral("usage: paint-fill IN.png X Y #RRGGBB OUT.png"));
    int x = 0, y = 0;
    if (!parseInt(a[1], &x) || !parseInt(a[2], &y))
        return 1;
    const QColor color(a[3]);
    if (!color.isValid())
        return fail(QStringLiteral("not a colour: %1").arg(a[3]));
    QString error;
    QImage image = readPremultiplied(a[0], &error);
    if (image.isNull())
        return fail(error);
    // Must come before the pixel is read: constScanLine and the index x do not check their range.
    if (!image.rect().contains(x, y))
        return fail(QStringLiteral("point outside the picture"));
    // The colour to replace is the stored premultiplied value, so it compares directly with the
    // other pixels of the picture.
    const QRgb target = reinterpret_cast<const QRgb *>(image.constScanLine(y))[x];
    // The new colour is premultiplied to match the picture's format. An opaque #ff0000 stays the
    // same, while #80ff0000, at half opacity, is stored as 80800000.
    const QRect filled = floodFill(image, QPoint(x, y), target, qPremultiply(color.rgba()));
    if (!image.save(a[4], "PNG"))
        return fail(QStringLiteral("cannot write %1").arg(a[4]));
    return ok(
        { { "filled", QJsonArray { filled.x(), filled.y(), filled.width(), filled.height() } } });
});

Registrar unbg("paint-unbg", "IN.png #RRGGBB TOLERANCE OUT.png", [](const QStringList &a) {
    if (a.size() != 4)
        return fail(QStringLiteral("usage: paint-unbg IN.png #RRGGBB TOLERANCE OUT.png"));
    const QColor color(a[1]);
    if (!color.isValid())
        return fail(QStringLiteral("not a colour: %1").arg(a[1]));
    int tolerance = 0;
    if (!parseInt(a[2], &tolerance))
        return 1;
    QString error;
    const QImage image = readPremultiplied(a[0], &error);
    if (image.isNull())
        return fail(error);
    // The source picture is kept unchanged, because the count below compares it with the result.
    const QImage result = removeBackground(image, color, tolerance);
    if (result.isNull() || !result.save(a[3], "PNG"))
        return fail(QStringLiteral("cannot write %1").arg(a[3]));
    // Counts each pixel whose value differs at all, so one made partly transparent counts the same
    // as one fully cleared. The loops use the result's size for both pictures.
    int cleared = 0;
    for (int y = 0; y < result.height(); ++y) {
        const auto *before = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        const auto *after = reinterpret_cast<const QRgb *>(result.constScanLine(y));
        for (int x = 0; x < result.width(); ++x)
            cleared += before[x] != after[x] ? 1 : 0;
    }
    return ok({ { "cleared", cleared } });
});

} // namespace
