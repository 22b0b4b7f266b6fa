#pragma once
// What the compressed-copy window decides without showing anything: the
// six stages of its slider, which stage an option set belongs to, the size
// limit in bytes, the limit offered for a file, the resolutions the detail
// controls offer, and the pick among the variants a size search forecast.

#include "pdf/pdfdocument.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace compression {

bool sameOptions(const PdfDocument::CompressionOptions &a, const PdfDocument::CompressionOptions &b);

// The options of slider stage `index` (below 0: stage 0, above 5: stage 5),
// from almost lossless to the monochrome minimum.
inline constexpr int kStageCount = 6;
PdfDocument::CompressionOptions stageOptions(int index);
// The stage that describes an option set: the one with exactly these
// options, else the nearest by resolution and quality (pages kept as they
// are: 0; monochrome: 5).
int stageForOptions(const PdfDocument::CompressionOptions &options);

// The resolutions the detail controls offer, rising. Every stage's and every
// search preset's resolution is among them, so a variant the search chose is
// shown, and saved, exactly as it was forecast.
QList<int> detailResolutions();

// A limit in megabytes as bytes: rounded half away from zero, at least 1.
qint64 targetBytes(double megabytes);
// The limit offered for a file of `sourceBytes` (0 or less: unknown): its
// size rounded up to whole megabytes, at least 1 and at most 10.
double defaultTargetMb(qint64 sourceBytes);

// One forecast variant the search answered with.
struct CachedEstimate {
    QString label;
    PdfDocument::CompressionOptions options;
    qint64 bytes = -1;
    bool sampled = false;
};
// The usable variants of a search's answer, in its order: a label that is
// not blank and a size above 0.
QList<CachedEstimate> cachedEstimates(const QJsonObject &answer);

// The variant for a limit: the first that fits (matched), else the smallest
// (the first of equals); index -1 when none has a size.
struct Pick {
    int index = -1;
    bool matched = false;
};
Pick pickEstimate(const QList<CachedEstimate> &estimates, qint64 limitBytes);

}  // namespace compression
