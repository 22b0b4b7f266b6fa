// The font matcher on a labelled set: lines drawn by ImageMagick at 300 dpi
// in Liberation Serif, Sans and Mono, regular, bold and italic, 28 to 60
// points, every other one with scanner blur and noise. Prints the accuracy
// (family and style right; size within 10 %) and lines per second, without a
// cache, and the cache as recognition uses it: one cache per page, given
// only for a text that occurs more than once on the page. The page here is
// the set with every line twice (a running head, a repeated label), matched
// once without a cache and once with it. No peer: no outside tool picks a
// font for a line of text, and reading the text (tesseract) is another task.
// Usage: qorl-bench-matcher [KEEP_DIR]

#include "text/fontmatcher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

const char *kFontDir = "/usr/share/fonts/truetype/liberation2";

struct Sample {
    QString path;
    QString text;
    QString family;
    bool bold = false;
    bool italic = false;
    int size = 0;
};

struct Score {
    int right = 0; // family, bold, italic and size
    int styleRight = 0; // family, bold and italic
    double seconds = 0;
};

const QStringList kTexts = {
    QStringLiteral("Quarterly revenue report"),
    QStringLiteral("Delivery note 4471"),
    QStringLiteral("Minutes of the meeting"),
    QStringLiteral("Signed by the director"),
    QStringLiteral("Terms of payment"),
    QStringLiteral("Invoice total due"),
};

bool draw(const Sample &s, const QString &fontFile, bool noisy)
{
    QStringList args = { "-density", "300", "-background", "white", "-fill", "black", "-font",
        fontFile, "-pointsize", QString::number(s.size), "label:" + s.text, "-bordercolor", "white",
        "-border", "16" };
    if (noisy)
        args << "-blur"
             << "0x0.8"
             << "-attenuate"
             << "0.35"
             << "+noise"
             << "Gaussian";
    args << "-colorspace"
         << "Gray"
         << "-depth"
         << "8"
         << "-units"
         << "PixelsPerInch"
         << "-density"
         << "300" << s.path;
    QProcess p;
    p.start(QStringLiteral("/usr/bin/convert"), args);
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

QList<Sample> makeSet(const QString &dir)
{
    struct Face {
        QString family;
        QString file;
        bool bold;
        bool italic;
    };
    const QList<Face> faces = {
        { "Liberation Serif", "LiberationSerif-Regular.ttf", false, false },
        { "Liberation Serif", "LiberationSerif-Bold.ttf", true, false },
        { "Liberation Serif", "LiberationSerif-Italic.ttf", false, true },
        { "Liberation Sans", "LiberationSans-Regular.ttf", false, false },
        { "Liberation Sans", "LiberationSans-Bold.ttf", true, false },
        { "Liberation Sans", "LiberationSans-Italic.ttf", false, true },
        { "Liberation Mono", "LiberationMono-Regular.ttf", false, false },
        { "Liberation Mono", "LiberationMono-Bold.ttf", true, false },
        { "Liberation Mono", "LiberationMono-Italic.ttf", false, true },
    };
    const int sizes[] = { 28, 36, 44, 52, 60 };
    QList<Sample> set;
    int n = 0;
    for (const Face &f : faces) {
        for (const int size : sizes) {
            Sample s;
            s.text = kTexts[n % kTexts.size()];
            s.family = f.family;
            s.bold = f.bold;
            s.italic = f.italic;
            s.size = size;
            s.path
                = QDir(dir).filePath(QStringLiteral("line-%1.png").arg(n, 3, 10, QLatin1Char('0')));
            if (!draw(s, QDir(QString::fromLatin1(kFontDir)).filePath(f.file), n % 2 == 1)) {
                std::fprintf(stderr, "convert failed for %s\n", qPrintable(s.path));
                return {};
            }
            set.append(s);
            ++n;
        }
    }
    return set;
}

Score run(const QList<Sample> &set, const QList<QImage> &pictures, FontMatcher::Cache *cache,
    bool verbose)
{
    Score score;
    QElapsedTimer t;
    t.start();
    for (qsizetype i = 0; i < set.size(); ++i) {
        const Sample &s = set[i];
        const QImage &img = pictures[i];
        const float heightPt = float(img.height() * 72.0 / 300.0);
        const FontMatcher::Result r = FontMatcher::match(img, s.text, heightPt, cache);
        const bool style = r.family == s.family && r.bold == s.bold && r.italic == s.italic;
        const bool size = qAbs(r.pointSize - s.size) <= 0.1 * s.size;
        score.styleRight += style;
        score.right += style && size;
        if (verbose && !(style && size))
            std::printf("  miss: %s %s%s %dpt -> %s%s%s %.1fpt (%s)\n", qPrintable(s.family),
                s.bold ? "bold" : "", s.italic ? "italic" : "", s.size, qPrintable(r.family),
                r.bold ? " bold" : "", r.italic ? " italic" : "", r.pointSize,
                qPrintable(QFileInfo(s.path).fileName()));
    }
    score.seconds = t.nsecsElapsed() / 1e9;
    return score;
}

void print(const char *label, const Score &s, int total)
{
    std::printf("  %-22s family+style %2d/%d (%.0f %%), with size %2d/%d (%.0f %%), "
                "%.2f s, %.2f lines/s\n",
        label, s.styleRight, total, 100.0 * s.styleRight / total, s.right, total,
        100.0 * s.right / total, s.seconds, total / s.seconds);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir temp;
    const QString dir = app.arguments().size() > 1 ? app.arguments()[1] : temp.path();
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(dir));
        return 1;
    }
    const QList<Sample> set = makeSet(dir);
    if (set.isEmpty())
        return 1;
    QList<QImage> pictures;
    for (const Sample &s : set)
        pictures.append(QImage(s.path));

    // Warm up the font database so the first line does not pay for it.
    FontMatcher::match(pictures.first(), set.first().text, 10);

    const int total = int(set.size());
    std::printf("font matcher, %d labelled lines (300 dpi, 28-60 pt, half with noise)\n", total);
    const Score plain = run(set, pictures, nullptr, true);
    print("no cache", plain, total);

    // The page with every line twice, as recognition runs it: without a
    // cache, and with one cache for the page (every text here repeats).
    QList<Sample> page;
    QList<QImage> pagePictures;
    for (int round = 0; round < 2; ++round) {
        page += set;
        pagePictures += pictures;
    }
    const Score twiceNoCache = run(page, pagePictures, nullptr, false);
    FontMatcher::Cache cache(8 * 1024 * 1024);
    const Score twiceCached = run(page, pagePictures, &cache, false);
    const int pageTotal = int(page.size());
    print("page, no cache", twiceNoCache, pageTotal);
    print("page, one 8 MiB cache", twiceCached, pageTotal);
    std::printf("  cache: %d hits, %d renders, %d bytes; cache speed-up %.2fx%s\n",
        cache.hitCount(), cache.renderCount(), cache.bytesUsed(),
        twiceNoCache.seconds / twiceCached.seconds,
        twiceCached.right == twiceNoCache.right ? "" : " (RESULTS DIFFER)");
    return 0;
}
