// The forecast worker and the search worker of the size-reduced copy.

#include "export/compressionworkers.h"

#include "platform/sysmemory/sysmemory.h"
#include "platform/workerlife/workerlife.h"
#include "text/coretranslation.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>
#include <cstdio>

namespace compression {

namespace {

// Writes the whole result of a worker run as one line on stdout, which is the channel the starting
// process reads.
void printAnswer(const QJsonObject &answer)
{
    // Compact JSON contains no line breaks, so the appended newline is the only one and marks the
    // end of the answer.
    const QByteArray line = QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    // A piped stdout is block-buffered, so the flush hands the answer over now instead of leaving
    // it in the buffer until the process exits.
    std::fflush(stdout);
}

// Passes the exit code through, so a caller can print its answer and leave in a single return
// statement.
int answer(QJsonObject object, int code)
{
    printAnswer(object);
    return code;
}

// A decimal integer in int range, else 0.
int intArgument(const QString &text)
{
    // Text that is not a number and a number outside int both yield 0, so "abc" and "99999999999"
    // cannot be told apart from "0" by the caller.
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

// Sets only the four values that differ along the ladder; the other options keep the defaults of
// CompressionOptions. The label stays in its source language here and is translated when an answer
// is built.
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

// The order is part of the behaviour: fitAnswer takes the first entry that fits the limit, so
// gentler settings must come before stronger ones, and the monochrome entries at 11 to 14 are
// reached only when no colour entry fits. Positions also serve as the preset numbers passed
// between the search and its helpers.
const QList<Preset> &presetLadder()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid until
    // the program ends.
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

// The keys must stay the same as those in optionsFromJson, since a renamed key would silently fall
// back to a default there.
QJsonObject optionsToJson(const PdfDocument::CompressionOptions &options)
{
    return {{QStringLiteral("imageDpi"), options.imageDpi},
            {QStringLiteral("jpegQuality"), options.jpegQuality},
            {QStringLiteral("grayscale"), options.grayscale},
            {QStringLiteral("recompressSmallImages"), options.recompressSmallImages},
            {QStringLiteral("rasterizePages"), options.rasterizePages},
            {QStringLiteral("monochrome"), options.monochrome}};
}

// Each read passes the default as its fallback, so a missing key or a value of the wrong type
// leaves that option at its default. Ranges are not checked: a stored quality of 500 comes back as
// 500.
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

// Forecasts one option set and reports it as JSON. The exit code tells the outcome: 0 for a
// forecast, 2 for too few arguments, 3 when the document does not open, 4 when no size could be
// found.
int runEstimateCli(const QStringList &arguments)
{
    WorkerLife::endWithParent();
    SystemMemory::keepLargeBlocksForReuse();
    // The program name and the switch occupy positions 0 and 1, so six values after them make
    // eight.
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
    // These two are not arguments: a forecast made here always assumes both are on.
    options.recompressSmallImages = true;
    options.rasterizePages = true;

    // The caller's index is echoed in failures too, so an answer can be matched to its request.
    QJsonObject result{{QStringLiteral("index"), index}};
    PdfDocument doc;
    if (!doc.open(arguments.at(2))) {
        result.insert(QStringLiteral("ok"), false);
        result.insert(QStringLiteral("error"), doc.lastError());
        return answer(result, 3);
    }
    bool sampled = false;
    const qint64 size = doc.estimateCompressedSize(options, &sampled);
    // Zero and negative sizes both mean failure. The document's own error text is preferred, with
    // a fixed sentence when it has none.
    if (size <= 0) {
        const QString error = doc.lastError();
        result.insert(QStringLiteral("ok"), false);
        result.insert(QStringLiteral("error"), error.isEmpty()
                                                   ? QStringLiteral("Failed to estimate compressed size")
                                                   : error);
        return answer(result, 4);
    }
    result.insert(QStringLiteral("ok"), true);
    // Sizes travel as text because JSON numbers are commonly read as doubles, which are exact only
    // up to 2^53.
    result.insert(QStringLiteral("bytes"), QString::number(size));
    result.insert(QStringLiteral("sampled"), sampled);
    return answer(result, 0);
}

namespace {

constexpr char kPresetsSwitch[] = "--presets";

// The forecasts of the ladder's presets at `indexes`, made in this process;
// the others stay untouched in `results`.
void forecastHere(const QString &pdf, const QList<int> &indexes, QList<PresetForecast> &results)
{
    const QList<Preset> &ladder = presetLadder();
    PdfDocument doc;
    // An unopenable document marks every requested preset with the same error and leaves the sizes
    // untouched.
    if (!doc.open(pdf)) {
        for (int i : indexes)
            results[i].error = doc.lastError();
        return;
    }
    QList<PdfDocument::CompressionOptions> sets;
    for (int i : indexes)
        sets << ladder.at(i).options;
    // All option sets go into one call instead of one call each, and the answers are matched to
    // them by position. With indexes {4, 11}, forecast 0 belongs to preset 4 and forecast 1 to
    // preset 11.
    const QList<PdfDocument::CompressionForecast> forecasts = doc.estimateCompressedSizes(sets);
    // The second bound covers a list shorter than the request; presets without an answer keep the
    // entry they had.
    for (int k = 0; k < indexes.size() && k < forecasts.size(); ++k) {
        const PdfDocument::CompressionForecast &f = forecasts.at(k);
        PresetForecast &r = results[indexes.at(k)];
        r.ok = f.bytes > 0;
        r.bytes = f.bytes;
        r.sampled = f.sampled;
        r.error = f.error;
    }
}

// "--presets 0,3,7": the indexes a helper of the search forecasts; empty
// when the list is absent or names no preset of the ladder.
QList<int> presetsArgument(const QStringList &arguments)
{
    QList<int> indexes;
    const int at = int(arguments.indexOf(QLatin1String(kPresetsSwitch)));
    if (at < 0 || at + 1 >= arguments.size())
        return indexes;
    for (const QString &part : arguments.at(at + 1).split(QLatin1Char(','))) {
        bool ok = false;
        const int i = part.toInt(&ok);
        // Anything unusable is skipped without rejecting the list: "0,3,x,3,99" gives {0, 3}. The
        // range check matters because the numbers are later used directly as positions in the
        // ladder and in the results.
        if (ok && i >= 0 && i < presetLadder().size() && !indexes.contains(i))
            indexes << i;
    }
    return indexes;
}

// A helper's answer: every forecast it made, failures with their reason.
QJsonObject helperAnswer(const QList<int> &indexes, const QList<PresetForecast> &results)
{
    QJsonArray forecasts;
    for (int i : indexes) {
        const PresetForecast &r = results.at(i);
        forecasts.append(QJsonObject{{QStringLiteral("index"), i},
                                     {QStringLiteral("ok"), r.ok},
                                     {QStringLiteral("bytes"), QString::number(r.bytes)},
                                     {QStringLiteral("sampled"), r.sampled},
                                     {QStringLiteral("error"), r.error}});
    }
    // The outer ok says only that the helper did its work. A preset that failed has its own ok set
    // to false, so the search accepts that failure instead of forecasting the preset again.
    return {{QStringLiteral("ok"), true}, {QStringLiteral("forecasts"), forecasts}};
}

// Takes a helper's forecasts into `results`; false when its answer is not
// one or misses a preset it was given.
bool readHelperAnswer(const QByteArray &output, const QList<int> &indexes,
                      QList<PresetForecast> &results)
{
    const QJsonDocument json = QJsonDocument::fromJson(output.trimmed());
    if (!json.isObject() || !json.object().value(QStringLiteral("ok")).toBool())
        return false;
    QList<int> seen;
    // Entries are filled in a copy, so an answer rejected halfway leaves the caller's results as
    // they were.
    QList<PresetForecast> read = results;
    for (const QJsonValue &v : json.object().value(QStringLiteral("forecasts")).toArray()) {
        const QJsonObject o = v.toObject();
        // A missing index becomes -1, which is never among the requested ones, so the next check
        // rejects it together with foreign and repeated indexes.
        const int i = o.value(QStringLiteral("index")).toInt(-1);
        if (!indexes.contains(i) || seen.contains(i))
            return false;
        seen << i;
        PresetForecast &r = read[i];
        r.ok = o.value(QStringLiteral("ok")).toBool();
        bool parsed = false;
        r.bytes = o.value(QStringLiteral("bytes")).toString().toLongLong(&parsed, 10);
        if (!parsed)
            r.bytes = -1;
        r.sampled = o.value(QStringLiteral("sampled")).toBool();
        r.error = o.value(QStringLiteral("error")).toString();
    }
    // Duplicates were refused above, so equal counts prove that each requested preset was
    // answered.
    if (seen.size() != indexes.size())
        return false;
    results = read;
    return true;
}

}  // namespace

// The count includes the calling process, so 16 threads give 4 processes, of which 3 are helpers;
// 0 or less still gives 1.
int searchProcesses(int idealThreadCount)
{
    return std::clamp(idealThreadCount, 1, 4);
}

// Shares the ladder out by resolution, heaviest first, each going to the part with the least work
// so far. Presets of one resolution stay together, because separating them would draw the same
// pages twice.
QList<QList<int>> splitLadder(int parts)
{
    const QList<Preset> &ladder = presetLadder();
    // A resolution's work: its picture drawn once and encoded once per
    // preset, in proportion to its pixels.
    std::map<int, QList<int>, std::greater<int>> byDpi;
    // The map sorts by descending resolution, which gives the loop below its heaviest-first order.
    for (int i = 0; i < ladder.size(); ++i)
        byDpi[ladder.at(i).options.imageDpi] << i;
    // There are never more parts than resolutions, so no part stays empty and no helper is started
    // without work.
    parts = std::clamp(parts, 1, int(byDpi.size()));
    QList<QList<int>> split(parts);
    QList<qint64> load(parts, 0);
    for (const auto &[dpi, members] : byDpi) {
        const int lightest = int(std::min_element(load.begin(), load.end()) - load.begin());
        split[lightest] << members;
        // The 1 stands for drawing, the member count for the encodings. At 300 dpi with one preset
        // this is 90000 * 2 = 180000; at 72 dpi with four it is 5184 * 5 = 25920. With two parts,
        // 300 goes to the first, then 240 and 200 to the second, whose 195200 sends 180 back to
        // the first.
        load[lightest] += qint64(dpi) * dpi * (1 + members.size());
    }
    for (QList<int> &part : split)
        std::sort(part.begin(), part.end());
    return split;
}

// Returns one entry per ladder preset, in ladder order, however the work was divided. The call
// blocks until every part is answered or redone.
QList<PresetForecast> forecastLadder(const QString &pdf, int processes)
{
    QList<PresetForecast> results(presetLadder().size());
    const QList<QList<int>> parts = splitLadder(processes);
    // The engine draws one page at a time in a process: on more processors
    // helpers of this program draw the other resolutions alongside.
    QString program = qApp ? qApp->property(kWorkerProgramProperty).toString() : QString();
    if (program.isEmpty())
        program = QCoreApplication::applicationFilePath();
    std::vector<std::unique_ptr<QProcess>> helpers;
    for (int k = 1; k < parts.size(); ++k) {
        QStringList indexes;
        for (int i : parts.at(k))
            indexes << QString::number(i);
        auto helper = std::make_unique<QProcess>();
        helper->setProgram(program);
        // The "1" only fills the place of the size limit, which the argument check demands; a run
        // given presets does not use it.
        helper->setArguments({QStringLiteral("--qorl-compression-fit"), pdf, QStringLiteral("1"),
                              QLatin1String(kPresetsSwitch), indexes.join(QLatin1Char(','))});
        helper->setProcessChannelMode(QProcess::SeparateChannels);
        // Nothing reads the helpers' error output, so it is discarded rather than collected in
        // memory.
        helper->setStandardErrorFile(QProcess::nullDevice());
        // A helper still starting when this process dies learns of it only
        // from the name of its parent.
        helper->setProcessEnvironment(WorkerLife::childEnvironment());
        helper->start(QIODevice::ReadOnly);
        helpers.push_back(std::move(helper));
    }
    // This process takes part 0 only after the helpers have been started, so that all parts run at
    // the same time.
    forecastHere(pdf, parts.value(0), results);
    for (size_t k = 0; k < helpers.size(); ++k) {
        QProcess &helper = *helpers[k];
        const QList<int> &indexes = parts.at(int(k) + 1);
        // The checks run left to right, so output is parsed only after a normal exit with code 0.
        // A helper that could not be started fails the first check and is handled like one that
        // hung.
        const bool answered = helper.waitForFinished(kHelperTimeoutMs)
                              && helper.exitStatus() == QProcess::NormalExit
                              && helper.exitCode() == 0
                              && readHelperAnswer(helper.readAllStandardOutput(), indexes, results);
        if (!answered) {
            // A helper that failed or hung costs time, not the forecasts.
            helper.kill();
            // Gives the killed process up to a second to go before its share is repeated here.
            helper.waitForFinished(1000);
            forecastHere(pdf, indexes, results);
        }
    }
    return results;
}

// Picks the first preset that fits the limit, or the smallest one when none fits. With forecasts
// of 9, 7, 5 and 6 MB, a limit of 8 MB picks the 7 MB entry although smaller ones exist; a limit
// of 4 MB picks the 5 MB entry and reports matchedTarget as false.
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
        // The strict comparison keeps the earlier, gentler preset when two sizes are equal.
        if (smallest < 0 || r.bytes < results.at(smallest).bytes)
            smallest = i;
        if (chosen < 0 && r.bytes <= limit)
            chosen = i;
    }
    const bool matched = chosen >= 0;
    if (!matched)
        chosen = smallest;
    // Reached only when not a single forecast counts; the first recorded reason then stands for
    // all of them.
    if (chosen < 0) {
        *code = 4;
        return {{QStringLiteral("ok"), false},
                {QStringLiteral("error"),
                 !firstError.isEmpty()
                     ? firstError
                     : coreTranslate(QStringLiteral("Не удалось подобрать настройки."))}};
    }
    // Every usable forecast is listed, not just the chosen one, so another limit can be answered
    // from the same list.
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
    // A limit that cannot be read or is not positive becomes 1 byte, which in practice leads to
    // the smallest forecast instead of an error.
    bool parsed = false;
    qint64 limit = arguments.at(3).toLongLong(&parsed, 10);
    if (!parsed || limit <= 0)
        limit = 1;
    // A helper answers for its own presets and leaves here, before forecastLadder, so helpers
    // never start helpers of their own.
    const QList<int> presets = presetsArgument(arguments);
    if (!presets.isEmpty()) {
        QList<PresetForecast> results(presetLadder().size());
        forecastHere(arguments.at(2), presets, results);
        return answer(helperAnswer(presets, results), 0);
    }
    int code = 4;
    const QJsonObject result = fitAnswer(
        forecastLadder(arguments.at(2), searchProcesses(QThread::idealThreadCount())), limit, &code);
    return answer(result, code);
}

}  // namespace compression
