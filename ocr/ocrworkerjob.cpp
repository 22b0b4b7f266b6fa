// The child's job between start-up and exit: arguments, page image,
// recognition and the atomically written result.

#include "ocr/ocrprocessprotocol.h"

#include "pdf/atomicfile.h"

#include <QImage>
#include <QImageReader>
#include <cmath>

namespace OcrProcessProtocol {

namespace {

bool positiveFinite(const QString &text, double *value)
{
    bool ok = false;
    *value = text.toDouble(&ok);
    return ok && std::isfinite(*value) && *value > 0;
}

bool writeResult(const QString &path, const QByteArray &json)
{
    AtomicFile file(path);
    QString error;
    if (!file.open(&error))
        return false;
    if (file.device()->write(json) != json.size()) {
        file.discard();
        return false;
    }
    return file.commit(&error);
}

int runChecked(const QStringList &arguments, const WorkerEngine &engine, const WorkerOutput &output)
{
    bool ok = false;
    const int page = arguments.at(4).toInt(&ok, 10);
    double zoom = 0;
    double pageHeight = 0;
    if (!ok || page < 0 || !positiveFinite(arguments.at(5), &zoom)
        || !positiveFinite(arguments.at(6), &pageHeight))
        return ExitBadArguments;

    QImageReader reader(arguments.at(2));
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull())
        return ExitBadImage;

    if (!engine.init(arguments.at(7)))
        return ExitEngineInit;

    QString error;
    const std::vector<TextBlock> blocks = engine.recognize(
        image, page, zoom, pageHeight,
        [&output](int percent, const QString &stage) { output.out(progressLine(percent, stage)); },
        &error);
    if (!error.isEmpty()) {
        // UTF-8, as the parent reads it, and one line whatever the text holds.
        QString text = error;
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
        output.err(text.toUtf8() + '\n');
        return ExitRecognition;
    }

    const QByteArray json = resultJson(page, blocks);
    if (json.size() > kResultFileLimit || !writeResult(arguments.at(3), json))
        return ExitResultWrite;
    return ExitDone;
}

} // namespace

int runWorkerJob(
    const QStringList &arguments, const WorkerEngine &engine, const WorkerOutput &output)
{
    if (arguments.size() != kArgumentCount)
        return ExitBadArguments;
    // A worker ends with an exit code, whatever fails inside it.
    try {
        return runChecked(arguments, engine, output);
    } catch (...) {
        return ExitException;
    }
}

} // namespace OcrProcessProtocol
