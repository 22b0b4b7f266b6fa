// OCR command: ocr (a page picture through the engine's page pipeline),
// printing blocks, lines and words with their rectangles in points, the
// progress stages and the timings.

#include "tools/devtool/devtool.h"

#include "ocr/ocrengine.h"
#include "ocr/ocrrules.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>

using namespace devtool;

namespace {

// Runs text recognition on one picture and prints the result as nested JSON: blocks hold lines,
// and lines hold words. Options are checked first, then the picture is read, the language data
// located and the engine started, and only then is the page recognized. Stage and error signals
// are collected into arrays while it runs. The language data folder must be set before the engine
// starts, since it is passed through the environment.
QJsonArray rectJson(const QRectF &r)
{
    return QJsonArray { r.x(), r.y(), r.width(), r.height() };
}

// The "recognized" key carries the line's invisible flag. Confidence is given for each word, not
// for the line.
QJsonObject lineJson(const TextBlock::Line &line)
{
    QJsonArray words;
    for (const TextBlock::Line::Word &w : line.words)
        words.append(QJsonObject { { "text", w.text }, { "rect", rectJson(w.rect) },
            { "confidence", double(w.confidence) } });
    return QJsonObject { { "text", line.text }, { "rect", rectJson(line.rect) },
        { "fontSize", double(line.fontSize) }, { "fontFamily", line.fontFamily },
        { "bold", line.bold }, { "italic", line.italic }, { "color", line.color.name() },
        { "matchFonts", line.matchFonts }, { "recognized", line.invisible }, { "words", words } };
}

// Picture and text blocks share one shape, told apart by "isImage"; a block without a picture has
// an imageSize of 0 by 0.
QJsonObject blockJson(const TextBlock &block)
{
    QJsonArray lines;
    for (const TextBlock::Line &l : block.lines)
        lines.append(lineJson(l));
    return QJsonObject { { "text", block.text }, { "rect", rectJson(block.rect) },
        { "originalRect", rectJson(block.originalRect) }, { "page", block.page },
        { "isImage", block.isImage }, { "fitToBox", block.fitToBox },
        { "fontSize", double(block.fontSize) }, { "fontFamily", block.fontFamily },
        { "bold", block.bold }, { "italic", block.italic }, { "color", block.color.name() },
        { "imageSize", QJsonArray { block.image.width(), block.image.height() } },
        { "lines", lines } };
}

Registrar ocr("ocr", "IMAGE [--dpi N] [--output editable|searchable] [--langs rus+eng]",
    [](const QStringList &a) {
        // Shared by three failures: no picture, an option without a value, and an unknown option.
        const QString usage = QStringLiteral(
            "usage: ocr IMAGE [--dpi N] [--output editable|searchable] [--langs rus+eng]");
        if (a.isEmpty())
            return fail(usage);
        QString dpiText;
        QString output = QStringLiteral("editable");
        QString langs = QStringLiteral("rus+eng");
        // Options come in pairs, the name at i and its value at i + 1. For "p.png --dpi" the name
        // is at 1 and index 2 does not exist, so the usage is printed. An option given twice keeps
        // its last value.
        for (int i = 1; i < a.size(); i += 2) {
            if (i + 1 >= a.size())
                return fail(usage);
            if (a[i] == QLatin1String("--dpi")) {
                dpiText = a[i + 1];
            } else if (a[i] == QLatin1String("--output")) {
                output = a[i + 1];
            } else if (a[i] == QLatin1String("--langs")) {
                langs = a[i + 1];
            } else {
                return fail(usage);
            }
        }
        // Checked before any slow work. It also lets the call below treat everything that is not
        // "editable" as searchable.
        if (output != QLatin1String("editable") && output != QLatin1String("searchable"))
            return fail(QStringLiteral("unknown output: %1").arg(output));
        QImage image;
        double dpi = 0;
        if (!readPicture(a[0], dpiText, &image, &dpi))
            return 1;
        // Must come before init, which needs to find the language data.
        useTessdataBesideProgram();
        OcrEngine engine;
        // The engine's own message is preferred; the general one about missing language data is
        // used only when it gave none.
        if (!engine.init(langs))
            return fail(engine.initError().isEmpty()
                    ? QStringLiteral("no language data for %1").arg(langs)
                    : engine.initError());
        QJsonArray stages, errors;
        // Connected before recognizePage so that no stage is missed; each entry is a percent and
        // stage name pair, in the order reported.
        QObject::connect(
            &engine, &OcrEngine::stageProgress, [&stages](int percent, const QString &stage) {
                stages.append(QJsonArray { percent, stage });
            });
        // Errors reported during recognition do not fail the command. They are listed under
        // "errors" next to whatever blocks were found.
        QObject::connect(&engine, &OcrEngine::error,
            [&errors](const QString &message) { errors.append(message); });
        // Pixels per point: at 300 dpi zoom is 4.1667, and a picture 3508 pixels high is a page of
        // 841.92 points.
        const double zoom = dpi / 72.0;
        const double pageHeight = image.height() / zoom;
        OcrEngine::Timings timings;
        // The picture is passed as page 0. The timings are filled in through the last argument and
        // printed below.
        const std::vector<TextBlock> blocks = engine.recognizePage(image, 0, zoom, pageHeight,
            output == QLatin1String("editable") ? OcrEngine::Output::Editable
                                                : OcrEngine::Output::Searchable,
            nullptr, &timings);
        QJsonArray blockArray;
        int pictures = 0;
        for (const TextBlock &b : blocks) {
            blockArray.append(blockJson(b));
            // Counts the picture blocks, so the total can be read without walking the block list.
            pictures += b.isImage ? 1 : 0;
        }
        return ok({ { "width", image.width() }, { "height", image.height() }, { "zoom", zoom },
            { "pageHeight", pageHeight }, { "output", output }, { "languages", langs },
            { "tablePage", OcrRules::isTablePage(image) }, { "pictures", pictures },
            { "stages", stages }, { "errors", errors },
            { "timings",
                QJsonObject { { "recognitionMs", double(timings.recognitionMs) },
                    { "layoutMs", double(timings.layoutMs) },
                    { "fontMs", double(timings.fontMs) } } },
            { "blocks", blockArray } });
    });

} // namespace

// Points Tesseract at a tessdata folder next to the program by setting TESSDATA_PREFIX for the
// whole process.
void devtool::useTessdataBesideProgram()
{
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath("tessdata");
    // A value already set by the user wins, and an empty one counts as unset. Without the folder
    // nothing is changed, and Tesseract looks in its usual places.
    if (qEnvironmentVariableIsEmpty("TESSDATA_PREFIX") && QDir(beside).exists())
        qputenv("TESSDATA_PREFIX", QFile::encodeName(beside));
}
