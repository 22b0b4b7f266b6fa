#pragma once
// The two worker modes of the program behind the size-reduced copy. The
// search forecasts all presets together: each page is drawn once per
// resolution and encoded for every preset of that resolution, so its cost
// is that of the nine resolutions, not of fifteen separate forecasts (each
// of which would also start a program and read the document again).
//
// Both print exactly one compact JSON line on standard output and report
// their outcome by the exit code too. Byte counts travel as decimal strings.

#include "pdf/pdfdocument.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace compression {

// One rung of the search's ladder.
struct Preset {
    QString label;
    PdfDocument::CompressionOptions options;
};

// The fifteen presets, best quality first; every one rasterises the pages.
const QList<Preset> &presetLadder();

// The options as the answers carry them.
QJsonObject optionsToJson(const PdfDocument::CompressionOptions &options);
// Reads what optionsToJson wrote; absent keys keep their defaults.
PdfDocument::CompressionOptions optionsFromJson(const QJsonObject &object);

// "--qorl-compression-estimate PDF INDEX DPI QUALITY MONO GREY": the
// forecast of the rasterised copy. Exit 0 answered, 2 usage, 3 the file
// does not open, 4 no forecast.
int runEstimateCli(const QStringList &arguments);

// What the forecast of one preset gave.
struct PresetForecast {
    bool ok = false;
    qint64 bytes = -1;
    bool sampled = false;
    QString error;
    bool counts() const { return ok && bytes >= 1; }
};

// The forecasts of the whole ladder for the file, in ladder order; every
// one carries the reason when the file cannot be read. With more than one
// process, helpers of this program ("--qorl-compression-fit PDF 1
// --presets 0,5,9", answering {"ok":true,"forecasts":[...]}) forecast parts
// of the ladder alongside; a helper that fails has its part forecast here.
QList<PresetForecast> forecastLadder(const QString &pdf, int processes = 1);

// The ladder's presets in `parts` groups of whole resolutions, each about
// the same work.
QList<QList<int>> splitLadder(int parts);

// How many processes the search draws in: one per processor, at most four.
// A process draws one page at a time and waits for that while its encoders
// idle, so even on two processors a second one keeps both busy.
int searchProcesses(int idealThreadCount);

// The search's answer for the ladder's forecasts and a limit in bytes: the
// first preset within the limit, else the smallest (with "matchedTarget"
// false), with every usable forecast; or the first failure. `code` gets
// the exit code: 0 chosen, 4 none.
QJsonObject fitAnswer(const QList<PresetForecast> &forecasts, qint64 limit, int *code);

// "--qorl-compression-fit PDF LIMIT": the answer above on standard output.
// Exit 0 chosen, 2 usage, 4 none.
int runFitCli(const QStringList &arguments);

// The application property a parent sets to choose the program it starts
// for the search (the running executable when unset).
inline constexpr char kWorkerProgramProperty[] = "qorlCompressionWorkerProgram";
// How long the search waits for a helper before doing its part itself.
inline constexpr int kHelperTimeoutMs = 10 * 60 * 1000;

}  // namespace compression
