/*
 * Makes the decisions behind the compression window without widgets or stored state. A fixed table
 * turns a slider position into options, and stageForOptions reads it backwards. A limit in
 * megabytes becomes bytes, a search's JSON answer becomes a list of estimates, and the pick takes
 * the first that fits, so the order of that answer decides the result.
 */
#include "export/compressionchoice.h"

#include "export/compressionworkers.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>

namespace compression {

namespace {

struct StageValues {
    int dpi;
    int quality;
    bool mono;
};

constexpr StageValues kStages[kStageCount] = {
    {300, 85, false}, {200, 75, false}, {150, 55, false},
    {120, 42, false}, {72, 28, false},  {72, 35, true},
};

}  // namespace

bool sameOptions(const PdfDocument::CompressionOptions &a, const PdfDocument::CompressionOptions &b)
{
    return a.imageDpi == b.imageDpi && a.jpegQuality == b.jpegQuality
           && a.grayscale == b.grayscale && a.recompressSmallImages == b.recompressSmallImages
           && a.rasterizePages == b.rasterizePages && a.monochrome == b.monochrome;
}

PdfDocument::CompressionOptions stageOptions(int index)
{
    const StageValues &v = kStages[std::clamp(index, 0, kStageCount - 1)];
    // Grayscale, small images and rasterising keep the values of a fresh set, so an option set
    // that changes one of them matches no stage exactly.
    PdfDocument::CompressionOptions o;
    o.imageDpi = v.dpi;
    o.jpegQuality = v.quality;
    o.monochrome = v.mono;
    return o;
}

int stageForOptions(const PdfDocument::CompressionOptions &options)
{
    for (int i = 0; i < kStageCount; ++i) {
        if (sameOptions(stageOptions(i), options))
            return i;
    }
    if (!options.rasterizePages)
        return 0;
    if (options.monochrome)
        return 5;
    // The tests go from the harshest stage to the mildest and one low value is enough, so the
    // worse of the two decides: 300 dpi at quality 40 passes the first test by and returns 3
    // through q <= 45.
    const int d = options.imageDpi, q = options.jpegQuality;
    if (d <= 80 || q <= 32)
        return 4;
    if (q <= 45 || d <= 130)
        return 3;
    if (d <= 170 || q <= 62)
        return 2;
    if (d <= 240 || q <= 78)
        return 1;
    return 0;
}

QList<int> detailResolutions()
{
    QList<int> dpis = {72, 100, 120, 150, 200, 300};
    for (const Preset &p : presetLadder()) {
        if (!dpis.contains(p.options.imageDpi))
            dpis << p.options.imageDpi;
    }
    std::sort(dpis.begin(), dpis.end());
    return dpis;
}

qint64 targetBytes(double megabytes)
{
    const double bytes = std::round(megabytes * 1048576.0);  // halves away from zero
    // Written as a negation so that NaN, for which the comparison is false, also gives 1.
    if (!(bytes >= 1))
        return 1;
    // The largest qint64 is about 9.22e18, and converting a double beyond it is undefined.
    return bytes > 9e18 ? qint64(9e18) : qint64(bytes);
}

double defaultTargetMb(qint64 sourceBytes)
{
    if (sourceBytes <= 0)
        return 10;
    const double mb = double(sourceBytes) / 1048576.0;
    if (mb > 10)
        return 10;
    return std::max(1.0, std::ceil(mb));
}

QList<CachedEstimate> cachedEstimates(const QJsonObject &answer)
{
    QList<CachedEstimate> list;
    for (const QJsonValue &value : answer.value(QStringLiteral("estimates")).toArray()) {
        const QJsonObject object = value.toObject();
        CachedEstimate e;
        e.label = object.value(QStringLiteral("label")).toString();
        bool parsed = false;
        // The size is expected as a string; a JSON number would read as empty here, fail to parse
        // and drop the entry.
        e.bytes = object.value(QStringLiteral("bytes")).toString().toLongLong(&parsed, 10);
        if (!parsed)
            e.bytes = 0;
        e.sampled = object.value(QStringLiteral("sampled")).toBool();
        e.options = optionsFromJson(object.value(QStringLiteral("options")).toObject());
        if (!e.label.trimmed().isEmpty() && e.bytes > 0)
            list << e;
    }
    return list;
}

Pick pickEstimate(const QList<CachedEstimate> &estimates, qint64 limitBytes)
{
    Pick pick;
    int smallest = -1;
    for (int i = 0; i < estimates.size(); ++i) {
        const qint64 bytes = estimates.at(i).bytes;
        if (bytes <= 0)
            continue;
        if (bytes <= limitBytes) {
            pick.index = i;
            pick.matched = true;
            return pick;
        }
        if (smallest < 0 || bytes < estimates.at(smallest).bytes)
            smallest = i;
    }
    pick.index = smallest;
    return pick;
}

}  // namespace compression
