// The forecast worker and the search worker of the size-reduced copy.

#include "export/compressionworkers.h"

#include "platform/sysmemory/sysmemory.h"
#include "platform/workerlife/workerlife.h"
#include "text/coretranslation.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cstdio>

namespace compression {

namespace {

void printAnswer(const QJsonObject &answer)
{
    const QByteArray line = QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

int answer(QJsonObject object, int code)
{
    printAnswer(object);
    return code;
}

// A decimal integer in int range, else 0.
int intArgument(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

Preset preset(const char *label, int dpi, int quality, bool mono)
{
    Preset p;
    p.label = QString::fromUtf8(label);
    p.options.imageDpi = dpi;
    p.options.jpegQuality = quality;
    p.options.monochrome = mono;
    return p;
}

}  // namespace

const QList<Preset> &presetLadder()
{
    static const QList<Preset> ladder = {
        preset("Почти без потери качества", 300, 85, false),
        preset("Промежуточный бережный режим", 240, 80, false),
        preset("Бережное сжатие", 200, 75, false),
        preset("Умеренное сжатие", 180, 68, false),
        preset("Среднее сжатие", 150, 55, false),
        preset("Плотное среднее сжатие", 140, 50, false),
        preset("Сильное сжатие", 120, 42, false),
        preset("Сильное сжатие 100 dpi", 100, 35, false),
        preset("Экстремальное сжатие", 72, 28, false),
        preset("Экстремальное цветное сжатие", 72, 22, false),
        preset("Жёсткий минимум цветом", 72, 16, false),
        preset("Монохром 150 dpi", 150, 55, true),
        preset("Монохром 120 dpi", 120, 45, true),
        preset("Монохром 100 dpi", 100, 40, true),
        preset("Монохром 72 dpi", 72, 35, true),
    };
    return ladder;
}

QJsonObject optionsToJson(const PdfDocument::CompressionOptions &options)
{
    return {{QStringLiteral("imageDpi"), options.imageDpi},
            {QStringLiteral("jpegQuality"), options.jpegQuality},
            {QStringLiteral("grayscale"), options.grayscale},
            {QStringLiteral("recompressSmallImages"), options.recompressSmallImages},
            {QStringLiteral("rasterizePages"), options.rasterizePages},
            {QStringLiteral("monochrome"), options.monochrome}};
}

PdfDocument::CompressionOptions optionsFromJson(const QJsonObject &object)
{
    PdfDocument::CompressionOptions o;
    o.imageDpi = object.value(QStringLiteral("imageDpi")).toInt(o.imageDpi);
    o.jpegQuality = object.value(QStringLiteral("jpegQuality")).toInt(o.jpegQuality);
    o.grayscale = object.value(QStringLiteral("grayscale")).toBool(o.grayscale);
    o.recompressSmallImages
        = object.value(QStringLiteral("recompressSmallImages")).toBool(o.recompressSmallImages);
    o.rasterizePages = object.value(QStringLiteral("rasterizePages")).toBool(o.rasterizePages);
    o.monochrome = object.value(QStringLiteral("monochrome")).toBool(o.monochrome);
    return o;
}

int runEstimateCli(const QStringList &arguments)
{
    WorkerLife::endWithParent();
    SystemMemory::keepLargeBlocksForReuse();
    if (arguments.size() < 8) {
        return answer({{QStringLiteral("ok"), false},
                       {QStringLiteral("error"),
                        QStringLiteral("Usage: --qorl-compression-estimate <pdf> <index> <dpi> "
                                       "<quality> <mono> <gray>")}},
                      2);
    }
    const int index = intArgument(arguments.at(3));
    PdfDocument::CompressionOptions options;
    options.imageDpi = intArgument(arguments.at(4));
    options.jpegQuality = intArgument(arguments.at(5));
    options.monochrome = intArgument(arguments.at(6)) != 0;
    options.grayscale = intArgument(arguments.at(7)) != 0;
    options.recompressSmallImages = true;
    options.rasterizePages = true;

    QJsonObject result{{QStringLiteral("index"), index}};
    PdfDocument doc;
    if (!doc.open(arguments.at(2))) {
        result.insert(QStringLiteral("ok"), false);
        result.insert(QStringLiteral("error"), doc.lastError());
        return answer(result, 3);
    }
    bool sampled = false;
    const qint64 size = doc.estimateCompressedSize(options, &sampled);
    if (size <= 0) {
        const QString error = doc.lastError();
        result.insert(QStringLiteral("ok"), false);
        result.insert(QStringLiteral("error"), error.isEmpty()
                                                   ? QStringLiteral("Failed to estimate compressed size")
                                                   : error);
        return answer(result, 4);
    }
    result.insert(QStringLiteral("ok"), true);
    result.insert(QStringLiteral("bytes"), QString::number(size));
    result.insert(QStringLiteral("sampled"), sampled);
    return answer(result, 0);
}

QList<PresetForecast> forecastLadder(const QString &pdf)
{
    const QList<Preset> &ladder = presetLadder();
    QList<PresetForecast> results(ladder.size());
    PdfDocument doc;
    if (!doc.open(pdf)) {
        for (PresetForecast &r : results)
            r.error = doc.lastError();
        return results;
    }
    QList<PdfDocument::CompressionOptions> sets;
    for (const Preset &p : ladder)
        sets << p.options;
    const QList<PdfDocument::CompressionForecast> forecasts = doc.estimateCompressedSizes(sets);
    for (int i = 0; i < results.size() && i < forecasts.size(); ++i) {
        const PdfDocument::CompressionForecast &f = forecasts.at(i);
        PresetForecast &r = results[i];
        r.ok = f.bytes > 0;
        r.bytes = f.bytes;
        r.sampled = f.sampled;
        r.error = f.error;
    }
    return results;
}

QJsonObject fitAnswer(const QList<PresetForecast> &results, qint64 limit, int *code)
{
    const QList<Preset> &ladder = presetLadder();
    const int count = int(std::min(results.size(), ladder.size()));
    int smallest = -1, chosen = -1;
    QString firstError;
    for (int i = 0; i < count; ++i) {
        const PresetForecast &r = results.at(i);
        if (!r.counts()) {
            if (firstError.isEmpty())
                firstError = r.error;
            continue;
        }
        if (smallest < 0 || r.bytes < results.at(smallest).bytes)
            smallest = i;
        if (chosen < 0 && r.bytes <= limit)
            chosen = i;
    }
    const bool matched = chosen >= 0;
    if (!matched)
        chosen = smallest;
    if (chosen < 0) {
        *code = 4;
        return {{QStringLiteral("ok"), false},
                {QStringLiteral("error"),
                 !firstError.isEmpty()
                     ? firstError
                     : coreTranslate(QStringLiteral("Не удалось подобрать настройки."))}};
    }
    QJsonArray estimates;
    for (int i = 0; i < count; ++i) {
        const PresetForecast &r = results.at(i);
        if (!r.counts())
            continue;
        estimates.append(QJsonObject{{QStringLiteral("index"), i},
                                     {QStringLiteral("label"), coreTranslate(ladder.at(i).label)},
                                     {QStringLiteral("bytes"), QString::number(r.bytes)},
                                     {QStringLiteral("sampled"), r.sampled},
                                     {QStringLiteral("options"), optionsToJson(ladder.at(i).options)}});
    }
    const PresetForecast &c = results.at(chosen);
    *code = 0;
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("label"), coreTranslate(ladder.at(chosen).label)},
            {QStringLiteral("bytes"), QString::number(c.bytes)},
            {QStringLiteral("sampled"), c.sampled},
            {QStringLiteral("matchedTarget"), matched},
            {QStringLiteral("options"), optionsToJson(ladder.at(chosen).options)},
            {QStringLiteral("estimates"), estimates}};
}

int runFitCli(const QStringList &arguments)
{
    WorkerLife::endWithParent();
    SystemMemory::keepLargeBlocksForReuse();
    if (arguments.size() < 4) {
        return answer({{QStringLiteral("ok"), false},
                       {QStringLiteral("error"),
                        QStringLiteral("Usage: --qorl-compression-fit <pdf> <target-bytes>")}},
                      2);
    }
    bool parsed = false;
    qint64 limit = arguments.at(3).toLongLong(&parsed, 10);
    if (!parsed || limit <= 0)
        limit = 1;
    int code = 4;
    const QJsonObject result = fitAnswer(forecastLadder(arguments.at(2)), limit, &code);
    return answer(result, code);
}

}  // namespace compression
