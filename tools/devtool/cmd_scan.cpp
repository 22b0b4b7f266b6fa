// Scan commands: scan-devices (the list the scan panel shows) and scan-image
// (one scan or preview from a device, optionally cleaned up, written as a
// picture), so scans can be judged beside scanimage. A plain PNM scan of a
// SANE device takes the streaming road (scanstream.cpp); the rest goes
// through the scan panel's back-end and a picture.

#include "tools/devtool/devtool.h"

#include "platform/scanner/pnmsink.h"
#include "scan/postprocess.h"
#include "scan/scanbackend.h"
#include "tools/devtool/scanstream.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QGuiApplication>
#include <QJsonArray>

using namespace devtool;

namespace {

// The picture probe (qorl-devtool-scan-pictures) starts without an
// application, which a scan through SANE never needs; the demonstration
// scanner draws its text with fonts, which do. The whole probe always has
// one.
void needGuiApplication(const ScanBackend &backend)
{
    if (!dynamic_cast<const StubBackend *>(&backend) || qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "qorl-devtool-scan";
    static char *argv[] = {name, nullptr};
    // Lives as long as the process: the scan commands end it with _Exit.
    new QGuiApplication(argc, argv);
}

// The commands end the process right after their answer. The back-end's
// device is closed first (a real scanner is released as after any scan);
// the SANE library itself is left loaded, as the process's end releases it:
// sane_exit unloads every back-end, and SANE's test back-end at times never
// returns from that.
void endWith(std::unique_ptr<ScanBackend> backend)
{
    backend->cleanup();
    (void)backend.release();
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
// lines, through the same file sink as the streaming road (a new file that
// takes the output's name only when complete): Qt's own writer goes through
// a 32-bit copy of the whole picture, which costs more than the scan of
// SANE's test device itself. Other pictures and other names go to Qt.
bool savePicture(const QImage &picture, const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    const bool grey = picture.format() == QImage::Format_Grayscale8;
    const bool pnm = suffix == QLatin1String("pnm") || suffix == QLatin1String(grey ? "pgm" : "ppm");
    if (!pnm || !(grey || picture.format() == QImage::Format_RGB888)) {
        QSaveFile file(path);
        return file.open(QIODevice::WriteOnly) && picture.save(&file, QFileInfo(path).suffix().toLatin1().constData())
            && file.commit();
    }
    scanner::PnmFileSink file(path);
    scanner::FrameLayout layout;
    layout.colour = !grey;
    layout.width = picture.width();
    layout.lines = picture.height();
    QString detail;
    if (!file.begin(layout, &detail))
        return false;
    // A picture whose lines have no padding goes in one write.
    const bool together = picture.bytesPerLine() == layout.lineBytes();
    for (int y = 0; y < picture.height(); y += together ? picture.height() : 1)
        if (!file.take(picture.constScanLine(y), together ? picture.height() : 1, &detail))
            return false;
    return file.finish(picture.height(), &detail);
}

Registrar devices("scan-devices", "(the devices of the scan panel, or its demonstration scanner)",
    [](const QStringList &) {
        std::unique_ptr<ScanBackend> backend = createScanBackend();
        QJsonArray list;
        for (const ScanDevice &d : backend->enumerateDevices())
            list.append(QJsonObject{{QStringLiteral("id"), d.id},
                                    {QStringLiteral("vendor"), d.vendor},
                                    {QStringLiteral("name"), d.name},
                                    {QStringLiteral("type"), d.type},
                                    {QStringLiteral("shown"), d.displayName()}});
        endWith(std::move(backend));
        return ok({{QStringLiteral("devices"), list}});
    },
    Ending::Quick);

Registrar image("scan-image",
    "ID OUT.png [--dpi N] [--mode 0|1|2] [--brightness N] [--page A4|A3|Letter|Legal] [--landscape] "
    "[--preview] [--adf] [--duplex] [--filters name,name…]",
    [](const QStringList &args) {
        ScanImageRequest request;
        if (!parseScanImage(args, &request))
            return 1;
        int code = 0;
        if (streamScanImage(request, &code))
            return code;
        std::unique_ptr<ScanBackend> backend = createScanBackend();
        needGuiApplication(*backend);
        if (!backend->openDevice(request.device)) {
            const QString error = backend->lastError();
            endWith(std::move(backend));
            return fail(error);
        }
        QImage picture = request.preview ? backend->doPreview(request.params) : backend->doScan(request.params);
        if (picture.isNull()) {
            const QString error = backend->lastError();
            endWith(std::move(backend));
            return fail(error);
        }
        endWith(std::move(backend));
        picture = applyPostProcess(picture, request.params);
        if (!savePicture(picture, request.output))
            return fail(QStringLiteral("cannot write %1").arg(request.output));
        return ok(describe(picture));
    },
    Ending::Quick);

}  // namespace
