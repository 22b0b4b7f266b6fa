// The child's job between start-up and exit: arguments, page image,
// recognition and the atomically written result. Every failure leaves one
// line on standard error, which the parent shows with the exit code.

#include "ocr/ocrprocessprotocol.h"

#include "pdf/atomicfile.h"

#include <QImage>
#include <QImageReader>
#include <cmath>
#include <exception>

namespace OcrProcessProtocol {

namespace {

bool positiveFinite(const QString &text, double *value)
{
    bool ok = false;
    *value = text.toDouble(&ok);
    return ok && std::isfinite(*value) && *value > 0;
}

// One line, UTF-8 as the parent reads it, whatever the text holds.
void errorLine(const WorkerOutput &output, QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    output.err(text.toUtf8() + '\n');
}

// Returns the code it was given, so a caller can report and leave in one statement.
int fail(const WorkerOutput &output, int code, const QString &text)
{
    errorLine(output, text);
    return code;
}

bool writeResult(const QString &path, const QByteArray &json, QString *error)
{
    AtomicFile file(path);
    if (!file.open(error))
        return false;
    // A short write counts as a failure as well. The device's error text is fetched before the
    // file is discarded, and the result is put in place only by the commit.
    if (file.device()->write(json) != json.size()) {
        *error = file.device()->errorString();
        file.discard();
        return false;
    }
    return file.commit(error);
}

// Runs the job in order of cost: numbers, image, engine start, recognition, result. Each stage has
// its own exit code, and a bad argument or image ends the job before the engine is started. The
// fixed positions are valid because runWorkerJob has checked the argument count.
int runChecked(const QStringList &arguments, const WorkerEngine &engine, const WorkerOutput &output)
{
    bool ok = false;
    const int page = arguments.at(4).toInt(&ok, 10);
    double zoom = 0;
    double pageHeight = 0;
    if (!ok || page < 0 || !positiveFinite(arguments.at(5), &zoom)
        || !positiveFinite(arguments.at(6), &pageHeight))
        return fail(output, ExitBadArguments,
            QStringLiteral("the page must be a whole number from 0, the zoom and the page "
                           "height numbers above 0"));

    QImageReader reader(arguments.at(2));
    // The format is taken from the image's bytes, not the file name's extension; this must be set
    // before reading.
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull())
        return fail(output, ExitBadImage,
            QStringLiteral("cannot read the page image %1: %2")
                .arg(arguments.at(2), reader.errorString()));

    // The engine's own reason is preferred; the general message stands in when there is no
    // initError function or it returns nothing.
    if (!engine.init(arguments.at(7))) {
        const QString reason = engine.initError ? engine.initError() : QString();
        return fail(output, ExitEngineInit,
            !reason.isEmpty() ? reason
                              : QStringLiteral("cannot start recognition for the languages \"%1\"")
                                    .arg(arguments.at(7)));
    }

    QString error;
    // Progress lines go out while this call runs, so standard output may already hold some when a
    // later stage fails.
    const std::vector<TextBlock> blocks = engine.recognize(
        image, page, zoom, pageHeight,
        [&output](int percent, const QString &stage) { output.out(progressLine(percent, stage)); },
        &error);
    // An error discards any blocks returned with it. No blocks and no error is a success, and a
    // result is still written.
    if (!error.isEmpty())
        return fail(output, ExitRecognition, error);

    const QByteArray json = resultJson(page, blocks);
    // Checked before the file is opened, so an oversized result leaves nothing on disk. A size
    // equal to the limit is accepted.
    if (json.size() > kResultFileLimit)
        return fail(output, ExitResultWrite,
            QStringLiteral("the result of %1 bytes is larger than allowed").arg(json.size()));
    QString writeError;
    if (!writeResult(arguments.at(3), json, &writeError))
        return fail(output, ExitResultWrite,
            QStringLiteral("cannot write the result %1: %2").arg(arguments.at(3), writeError));
    return ExitDone;
}

} // namespace

int runWorkerJob(
    const QStringList &arguments, const WorkerEngine &engine, const WorkerOutput &output)
{
    // This must come before runChecked, which reads positions 2 to 7 without testing the length.
    if (arguments.size() != kArgumentCount)
        return fail(output, ExitBadArguments,
            QStringLiteral("usage: %1 IMAGE RESULT PAGE ZOOM PAGE-HEIGHT LANGUAGES")
                .arg(QLatin1String(kWorkerSwitch)));
    // A worker ends with an exit code, whatever fails inside it.
    try {
        // Covers the engine's callbacks too, since they are called inside runChecked.
        return runChecked(arguments, engine, output);
    } catch (const std::exception &e) {
        return fail(output, ExitException,
            QStringLiteral("recognition failed: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        return fail(output, ExitException, QStringLiteral("recognition failed"));
    }
}

} // namespace OcrProcessProtocol
