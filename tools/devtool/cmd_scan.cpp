// Scan commands: scan-devices (the list the scan panel shows) and scan-image
// (one scan or preview from a device, optionally cleaned up, written as a
// picture), so scans can be judged beside scanimage.

#include "tools/devtool/devtool.h"

#include "scan/postprocess.h"
#include "scan/scanbackend.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <cstring>

using namespace devtool;

namespace {

bool applyFilterNames(const QString &list, ScanParams *p)
{
    for (const QString &name : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool *flag = name == QLatin1String("geom_corr") ? &p->geom_corr
            : name == QLatin1String("persp_corr")       ? &p->persp_corr
            : name == QLatin1String("skew")             ? &p->skew
            : name == QLatin1String("structural")       ? &p->structural
            : name == QLatin1String("noise_remove")     ? &p->noise_remove
            : name == QLatin1String("auto_bright")      ? &p->auto_bright
            : name == QLatin1String("auto_contrast")    ? &p->auto_contrast
            : name == QLatin1String("white_balance")    ? &p->white_balance
            : name == QLatin1String("denoise")          ? &p->denoise
            : name == QLatin1String("sharpen")          ? &p->sharpen
            : name == QLatin1String("text_enhance")     ? &p->text_enhance
                                                        : nullptr;
        if (!flag) {
            fail(QStringLiteral("unknown filter %1").arg(name));
            return false;
        }
        *flag = true;
    }
    return true;
}

QJsonObject describe(const QImage &image)
{
    bool bilevel = image.format() == QImage::Format_Grayscale8;
    for (int y = 0; bilevel && y < image.height(); ++y)
        for (int x = 0; bilevel && x < image.width(); ++x)
            bilevel = image.constScanLine(y)[x] == 0 || image.constScanLine(y)[x] == 255;
    return QJsonObject{{QStringLiteral("width"), image.width()},
                       {QStringLiteral("height"), image.height()},
                       {QStringLiteral("grey"), image.format() == QImage::Format_Grayscale8},
                       {QStringLiteral("bilevel"), bilevel},
                       {QStringLiteral("dpi"), qRound(image.dotsPerMeterX() * 0.0254)}};
}

// Grey and colour scans as binary PGM and PPM straight from the picture's
// lines: Qt's own writer goes through a 32-bit copy of the whole picture,
// which costs more than the scan of SANE's test device itself. Other
// pictures and other names go to Qt.
bool savePicture(const QImage &picture, const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    const bool grey = picture.format() == QImage::Format_Grayscale8;
    const bool pnm = suffix == QLatin1String("pnm") || suffix == QLatin1String(grey ? "pgm" : "ppm");
    if (!pnm || !(grey || picture.format() == QImage::Format_RGB888))
        return picture.save(path);
    const qsizetype row = qsizetype(picture.width()) * (grey ? 1 : 3);
    const QByteArray header = QByteArray(grey ? "P5\n" : "P6\n") + QByteArray::number(picture.width()) + ' '
        + QByteArray::number(picture.height()) + "\n255\n";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(header) != header.size())
        return false;
    // Lines without padding go in one write; padded ones line by line.
    const auto *bits = reinterpret_cast<const char *>(picture.constBits());
    if (picture.bytesPerLine() == row)
        return file.write(bits, row * picture.height()) == row * picture.height() && file.flush();
    for (int y = 0; y < picture.height(); ++y)
        if (file.write(reinterpret_cast<const char *>(picture.constScanLine(y)), row) != row)
            return false;
    return file.flush();
}

Registrar devices("scan-devices", "(the devices of the scan panel, or its demonstration scanner)",
    [](const QStringList &) {
        const std::unique_ptr<ScanBackend> backend = createScanBackend();
        QJsonArray list;
        for (const ScanDevice &d : backend->enumerateDevices())
            list.append(QJsonObject{{QStringLiteral("id"), d.id},
                                    {QStringLiteral("vendor"), d.vendor},
                                    {QStringLiteral("name"), d.name},
                                    {QStringLiteral("type"), d.type},
                                    {QStringLiteral("shown"), d.displayName()}});
        backend->cleanup();
        return ok({{QStringLiteral("devices"), list}});
    },
    Ending::Quick);

Registrar image("scan-image",
    "ID OUT.png [--dpi N] [--mode 0|1|2] [--brightness N] [--page A4|A3|Letter|Legal] [--landscape] "
    "[--preview] [--adf] [--duplex] [--filters name,name…]",
    [](const QStringList &args) {
        if (args.size() < 2)
            return fail(QStringLiteral("usage: scan-image ID OUT.png [options]"));
        ScanParams params;
        bool preview = false;
        for (int i = 2; i < args.size(); ++i) {
            const QString &a = args[i];
            const bool hasValue = i + 1 < args.size();
            if (a == QLatin1String("--dpi") && hasValue) {
                if (!parseInt(args[++i], &params.dpi))
                    return 1;
            } else if (a == QLatin1String("--mode") && hasValue) {
                if (!parseInt(args[++i], &params.colorMode))
                    return 1;
            } else if (a == QLatin1String("--brightness") && hasValue) {
                if (!parseInt(args[++i], &params.brightness))
                    return 1;
            } else if (a == QLatin1String("--page") && hasValue) {
                params.pageSize = args[++i];
            } else if (a == QLatin1String("--filters") && hasValue) {
                if (!applyFilterNames(args[++i], &params))
                    return 1;
            } else if (a == QLatin1String("--landscape")) {
                params.landscape = true;
            } else if (a == QLatin1String("--preview")) {
                preview = true;
            } else if (a == QLatin1String("--adf")) {
                params.adf = true;
            } else if (a == QLatin1String("--duplex")) {
                params.duplex = true;
            } else {
                return fail(QStringLiteral("unknown argument %1").arg(a));
            }
        }
        const std::unique_ptr<ScanBackend> backend = createScanBackend();
        if (!backend->openDevice(args[0]))
            return fail(backend->lastError());
        QImage picture = preview ? backend->doPreview(params) : backend->doScan(params);
        if (picture.isNull()) {
            const QString error = backend->lastError();
            backend->cleanup();
            return fail(error);
        }
        picture = applyPostProcess(picture, params);
        backend->cleanup();
        if (!savePicture(picture, args[1]))
            return fail(QStringLiteral("cannot write %1").arg(args[1]));
        return ok(describe(picture));
    },
    Ending::Quick);

}  // namespace
