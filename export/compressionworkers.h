#pragma once
// The two worker modes of the program behind the size-reduced copy. The
// forecast of one preset holds the document core's process-wide lock for
// its whole run, so the search over all presets runs each forecast in a
// child process of its own, several at once.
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

// "--qorl-compression-fit PDF LIMIT": the first preset whose forecast stays
// within LIMIT bytes, or the smallest one. Exit 0 chosen, 2 usage, 4 none.
int runFitCli(const QStringList &arguments);

// The most forecasts run at once: one processor is left free, at most four.
int parallelEstimates(int idealThreadCount);

// Application properties a parent may set to steer the search: the program
// started for each forecast (the running executable when unset) and the
// time in milliseconds after which a forecast is given up as failed.
inline constexpr char kWorkerProgramProperty[] = "qorlCompressionWorkerProgram";
inline constexpr char kEstimateTimeoutProperty[] = "qorlCompressionEstimateTimeoutMs";
inline constexpr int kDefaultEstimateTimeoutMs = 10 * 60 * 1000;

}  // namespace compression
