// Glyph-mask comparison with the population-count instruction against the
// portable bit count: the row counters alone, and whole shape scores of
// rendered letters as the font matcher runs them. Prints the popcount
// path's speed-up over the portable one after the benchmark table.
// Usage: qorl-bench-glyphmask [google benchmark flags]

#include "text/glyphmask.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

using namespace FontMatcherDetail;

namespace {

// Parallel arrays of 64 words that the counters read by index. Each word of a is a subset of the
// word at the same place in ad, and b relates to bd in the same way.
struct Rows {
    std::vector<quint64> a, ad, b, bd;
};

const Rows &randomRows()
{
    // Built on the first call and kept, so both counters work on identical words. The fixed seed
    // gives the same words in each process too.
    static const Rows rows = [] {
        Rows r;
        QRandomGenerator64 rng(42);
        for (int i = 0; i < 64; ++i) {
            // The AND of two random words leaves a bit set one time in four, about 16 of 64. The
            // OR with a third word raises that to five in eight, about 40 of 64.
            r.a.push_back(rng.generate() & rng.generate());
            r.ad.push_back(r.a.back() | rng.generate());
            r.b.push_back(rng.generate() & rng.generate());
            r.bd.push_back(r.b.back() | rng.generate());
        }
        return r;
    }();
    return rows;
}

QList<GlyphMask> letters(const QString &text, const QString &family)
{
    // One cell 40 wide and 64 high per character, so 15 letters make an image of 600 by 64.
    QImage img(40 * text.size(), 64, QImage::Format_Grayscale8);
    img.fill(255);
    QPainter p(&img);
    QFont f(family);
    f.setPixelSize(48);
    p.setFont(f);
    p.setPen(Qt::black);
    QList<QRect> rects;
    for (int i = 0; i < text.size(); ++i) {
        p.drawText(QRect(40 * i, 0, 40, 64), Qt::AlignCenter, QString(text[i]));
        rects << QRect(40 * i, 0, 40, 64);
    }
    p.end();
    return prepareGlyphs(img, rects);
}

void counterRows(benchmark::State &state, IntersectionCounter counter)
{
    const Rows &r = randomRows();
    for (auto _ : state) {
        for (int shift = -1; shift <= 1; ++shift) {
            // The three shifts make three calls over 64 rows in each iteration, which is why the
            // item count below multiplies by 3 * 64.
            InkIntersections x
                = counter(r.a.data(), r.ad.data(), r.b.data(), r.bd.data(), 64, shift);
            benchmark::DoNotOptimize(x);
        }
    }
    state.SetItemsProcessed(state.iterations() * 3 * 64);
}

void shapeScore(benchmark::State &state, IntersectionCounter counter)
{
    // Rendering happens once, before the timed loop, and both counters share the masks. Text
    // drawing needs the QGuiApplication that main creates before it runs the benchmarks.
    static const QList<GlyphMask> a
        = letters(QStringLiteral("Hamburgefonstiv"), QStringLiteral("Liberation Serif"));
    static const QList<GlyphMask> b
        = letters(QStringLiteral("Hamburgefonstiv"), QStringLiteral("DejaVu Serif"));
    for (auto _ : state)
        benchmark::DoNotOptimize(glyphShapeScore(a, b, counter));
    state.SetItemsProcessed(state.iterations() * a.size());
}

// Keeps each run's time per iteration so the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Keyed by full name, such as "counterRows/popcnt". A name reported again overwrites the
    // earlier time.
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

// The second argument becomes the part of the name after the slash. main looks the times up by
// these names, so a change here must be made there too.
BENCHMARK_CAPTURE(counterRows, popcnt, countIntersectionsPopcnt);
BENCHMARK_CAPTURE(counterRows, portable, countIntersectionsPortable);
BENCHMARK_CAPTURE(shapeScore, popcnt, countIntersectionsPopcnt);
BENCHMARK_CAPTURE(shapeScore, portable, countIntersectionsPortable);

int main(int argc, char **argv)
{
    // Must come before the QGuiApplication, which picks its platform while it is constructed. A
    // platform the user has set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("processor reports POPCNT: %s; counter in use: %s\n",
        processorHasPopcnt() ? "yes" : "no",
        intersectionCounter() == countIntersectionsPopcnt ? "popcnt" : "portable");
    for (const char *what : { "counterRows", "shapeScore" }) {
        // A benchmark filter on the command line can leave either entry out, and then no ratio is
        // printed. With 30 ns portable and 10 ns popcnt the line reads 3.00x.
        const auto fast = reporter.times.find(std::string(what) + "/popcnt");
        const auto slow = reporter.times.find(std::string(what) + "/portable");
        if (fast != reporter.times.end() && slow != reporter.times.end() && fast->second > 0)
            std::printf(
                "%s: popcnt is %.2fx the speed of portable\n", what, slow->second / fast->second);
    }
    benchmark::Shutdown();
    return 0;
}
