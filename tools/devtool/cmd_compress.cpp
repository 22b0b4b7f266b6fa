// Size-reduced copies: compress, compress-estimate, compress-minimum.

#include "tools/devtool/devtool.h"

#include "pdf/pdfdocument.h"

#include <QFileInfo>

using namespace devtool;

namespace {

// Reads "--dpi N --quality N [--mono] [--gray] [--reencode] [--keep-small]"
// from `a` starting at `from`; false (with a printed error) on anything else.
bool parseOptions(const QStringList &a, int from, PdfDocument::CompressionOptions *o, int *code)
{
    // A flag with a value moves i on itself, and the loop step then passes the value. With from =
    // 2 and "--dpi 150 --mono", i is 2 at the flag, 3 at 150 and 4 at --mono.
    for (int i = from; i < a.size(); ++i) {
        // Bound to the list element, not to i, so it still names the flag after ++i below and can
        // choose between imageDpi and jpegQuality. A repeated flag overwrites the earlier value.
        const QString &flag = a.at(i);
        if (flag == QLatin1String("--dpi") || flag == QLatin1String("--quality")) {
            if (i + 1 >= a.size()) {
                *code = fail(QStringLiteral("%1 needs a value").arg(flag));
                return false;
            }
            int value = 0;
            // Code 1 is set directly here, whereas the other errors take their code from fail(),
            // which also gets the message.
            if (!parseInt(a.at(++i), &value)) {
                *code = 1;
                return false;
            }
            (flag == QLatin1String("--dpi") ? o->imageDpi : o->jpegQuality) = value;
        } else if (flag == QLatin1String("--mono")) {
            o->monochrome = true;
        } else if (flag == QLatin1String("--gray")) {
            o->grayscale = true;
        } else if (flag == QLatin1String("--reencode")) {
            // This flag and --keep-small clear a setting, while --mono and --gray set one.
            o->rasterizePages = false;
        } else if (flag == QLatin1String("--keep-small")) {
            o->recompressSmallImages = false;
        } else {
            *code = fail(QStringLiteral("unknown option: %1").arg(flag));
            return false;
        }
    }
    return true;
}

const char kOptionsUsage[] = "[--dpi N] [--quality N] [--mono] [--gray] [--reencode] [--keep-small]";

// Options are parsed before the document is opened, so a mistyped flag ends the command before IN
// is read or OUT written.
Registrar compress("compress", "IN OUT [options]", [](const QStringList &a) {
    if (a.size() < 2)
        return fail(QStringLiteral("usage: compress IN OUT %1").arg(QLatin1String(kOptionsUsage)));
    PdfDocument::CompressionOptions options;
    int code = 0;
    if (!parseOptions(a, 2, &options, &code))
        return code;
    auto doc = openOrFail(a[0], &code);
    if (!doc)
        return code;
    if (!doc->compressTo(a[1], options))
        return fail(doc->lastError());
    // The size is read from disk once compressTo() has succeeded, so it is the length of the
    // written file, not an estimate.
    return ok({{"bytes", QFileInfo(a[1]).size()}});
});

// Options start at index 1 because there is no OUT argument; nothing is written to a path given by
// the caller.
Registrar estimate("compress-estimate", "IN [options]", [](const QStringList &a) {
    if (a.isEmpty())
        return fail(QStringLiteral("usage: compress-estimate IN %1").arg(QLatin1String(kOptionsUsage)));
    PdfDocument::CompressionOptions options;
    int code = 0;
    if (!parseOptions(a, 1, &options, &code))
        return code;
    auto doc = openOrFail(a[0], &code);
    if (!doc)
        return code;
    bool sampled = false;
    const qint64 bytes = doc->estimateCompressedSize(options, &sampled);
    // A negative size signals failure; zero would still be printed as a result.
    if (bytes < 0)
        return fail(doc->lastError());
    return ok({{"bytes", bytes}, {"sampled", sampled}});
});

Registrar minimum("compress-minimum", "IN", [](const QStringList &a) {
    if (a.size() != 1)
        return fail(QStringLiteral("usage: compress-minimum IN"));
    int code = 0;
    auto doc = openOrFail(a[0], &code);
    if (!doc)
        return code;
    const PdfDocument::CompressionEstimate best = doc->estimateMinimumCompressedSize();
    // The chosen settings go out beside the size, so a caller can see which resolution, quality
    // and colour mode the figure belongs to.
    return ok({{"bytes", best.bytes},
               {"label", best.label},
               {"imageDpi", best.options.imageDpi},
               {"jpegQuality", best.options.jpegQuality},
               {"monochrome", best.options.monochrome},
               {"sampled", best.sampled}});
});

}  // namespace
