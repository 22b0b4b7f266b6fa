// The OCR engine per page beside the tesseract command: ten generated A4
// pages at 300 dpi (Russian and English paragraphs under bold headings),
// each recognised by a fresh engine (picture read, init, conversion,
// recognition, layout) and by `tesseract PAGE - -l rus+eng --dpi 300 tsv`
// in the same run, both on one OpenMP thread. Prints per-page times, the
// totals, their ratio and the picture conversion time per page.
// With --colour the pictures are read as 32-bit ARGB, as pages rendered from
// a PDF come, instead of the 8-bit grey of the files.
// Usage: qorl-bench-ocr [--pages N] [--output editable|searchable] [--colour] [KEEP_DIR]

#include "ocr/engine/pixhandover.h"
#include "ocr/ocrengine.h"
#include "ocr/ocrhandover.h"
#include "tools/bench/peertiming.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <leptonica/allheaders.h>
#include <unistd.h>

namespace {

// Page text, not interface text. i18n-ignore-begin
const QStringList kRussian = {
    QStringLiteral("Настоящий отчёт описывает работу отдела за третий квартал текущего года."),
    QStringLiteral("Все договоры исполнены в срок, расходы не превысили утверждённую смету."),
    QStringLiteral("Новые сотрудники прошли обучение и приступили к самостоятельной работе."),
    QStringLiteral("Поставки бумаги и канцелярских товаров выполнялись по графику склада."),
    QStringLiteral("Итоговая сумма платежей за период составила 1 250 000 рублей 00 копеек."),
    QStringLiteral("Замечания комиссии устранены, повторная проверка назначена на весну."),
};
// i18n-ignore-end
const QStringList kEnglish = {
    QStringLiteral("The committee met twice and approved the annual budget without changes."),
    QStringLiteral("Most of the work was done on time and within the plan agreed in March."),
    QStringLiteral("The next review of the accounts is due in the spring of the coming year."),
    QStringLiteral("Deliveries of paper and office supplies followed the warehouse schedule."),
    QStringLiteral("Invoices were paid within five days of receipt, as the contract requires."),
};

// One A4 page at 300 dpi: headings and paragraphs, alternating languages.
QImage makePage(int index)
{
    QImage page(2480, 3508, QImage::Format_Grayscale8);
    page.fill(255);
    QPainter p(&page);
    p.setPen(Qt::black);
    QFont heading(QStringLiteral("Liberation Sans"));
    heading.setPixelSize(62);
    heading.setBold(true);
    QFont body(index % 2 ? QStringLiteral("Liberation Serif") : QStringLiteral("Liberation Sans"));
    body.setPixelSize(46);
    int y = 260;
    for (int section = 0; y < 3200; ++section) {
        const bool russian = (section + index) % 2 == 0;
        p.setFont(heading);
        p.drawText(200, y,
            russian ? QStringLiteral("Раздел %1").arg(section + 1) // i18n-ignore
                    : QStringLiteral("Section %1").arg(section + 1));
        y += 110;
        p.setFont(body);
        const QStringList &lines = russian ? kRussian : kEnglish;
        for (int i = 0; i < 6 && y < 3300; ++i, y += 66)
            p.drawText(200, y, lines[(i + section + index) % lines.size()]);
        y += 90;
    }
    return page;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// OpenMP reads its thread limit when the library loads, so the limit is
// put in place by running the program again with it set.
void ensureOneOpenMpThread(char **argv)
{
    if (qgetenv("OMP_THREAD_LIMIT") == "1")
        return;
    setenv("OMP_THREAD_LIMIT", "1", 1);
    execv("/proc/self/exe", argv);
    std::perror("cannot restart with OMP_THREAD_LIMIT=1");
    std::exit(2);
}

} // namespace

int main(int argc, char **argv)
{
    ensureOneOpenMpThread(argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int pages = 10;
    QString outputName = QStringLiteral("editable");
    QString keep;
    bool colour = false;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--pages") && i + 1 < args.size())
            pages = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--output") && i + 1 < args.size())
            outputName = args[++i];
        else if (args[i] == QLatin1String("--colour"))
            colour = true;
        else
            keep = args[i];
    }
    const OcrEngine::Output output = outputName == QLatin1String("searchable")
        ? OcrEngine::Output::Searchable
        : OcrEngine::Output::Editable;
    QTemporaryDir temp;
    const QString dir = keep.isEmpty() ? temp.path() : keep;
    QDir().mkpath(dir);
    QStringList files;
    for (int i = 0; i < pages; ++i) {
        files << QDir(dir).filePath(QStringLiteral("page%1.png").arg(i + 1));
        if (!makePage(i).save(files.last())) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(files.last()));
            return 1;
        }
    }

    std::printf(
        "OCR per A4 page at 300 dpi, %d pages, output %s, %s pictures, OMP_THREAD_LIMIT=1\n", pages,
        qPrintable(outputName), colour ? "32-bit colour" : "8-bit grey");
    std::printf(
        "  page   read   init   conv  recog layout  total(ms)   tesseract(ms)  ratio  words\n");
    std::vector<double> ours, peers, conversions;
    double oursSum = 0, peerSum = 0;
    for (int i = 0; i < pages; ++i) {
        QElapsedTimer t;
        t.start();
        const QImage image
            = colour ? QImage(files[i]).convertToFormat(QImage::Format_ARGB32) : QImage(files[i]);
        const qint64 readMs = t.elapsed();
        OcrEngine engine;
        if (!engine.init(QStringLiteral("rus+eng"))) {
            std::fprintf(stderr, "no language data for rus+eng\n");
            return 1;
        }
        const qint64 initMs = t.elapsed() - readMs;
        OcrEngine::Timings timings;
        const double zoom = 300.0 / 72.0;
        const std::vector<TextBlock> blocks = engine.recognizePage(
            image, 0, zoom, image.height() / zoom, output, nullptr, &timings);
        const double total = t.nsecsElapsed() / 1e6;
        int words = 0;
        for (const TextBlock &b : blocks)
            for (const TextBlock::Line &l : b.lines)
                words += int(l.words.size());

        // The hand-over once more on its own (not part of the total above).
        QElapsedTimer c;
        c.start();
        Pix *pix = OcrPixels::qImageToPix(image);
        const double conversion = c.nsecsElapsed() / 1e6;
        pixDestroy(&pix);

        const double peer
            = bench::timePeer(QStringLiteral("tesseract"),
                  { files[i], QStringLiteral("-"), QStringLiteral("-l"), QStringLiteral("rus+eng"),
                      QStringLiteral("--dpi"), QStringLiteral("300"), QStringLiteral("tsv") })
            * 1000.0;
        ours.push_back(total);
        conversions.push_back(conversion);
        oursSum += total;
        if (peer >= 0) {
            peers.push_back(peer);
            peerSum += peer;
        }
        std::printf("  %4d %6lld %6lld %6.1f %6lld %6lld %10.0f %15.0f %6.2f %6d\n", i + 1, readMs,
            initMs, conversion, timings.recognitionMs, timings.layoutMs, total, peer,
            peer > 0 ? total / peer : 0.0, words);
        std::fflush(stdout);
    }
    std::printf("  total: ours %.0f ms, tesseract %.0f ms; median per page ours %.0f ms, "
                "tesseract %.0f ms\n",
        oursSum, peerSum, median(ours), median(peers));
    if (peers.size() == ours.size() && peerSum > 0)
        std::printf("  ratio ours/tesseract per page = %.3f (goal <= 1.1)\n", oursSum / peerSum);
    else
        std::printf("  tesseract command missing or failed: no ratio\n");
    std::printf("  picture conversion: median %.1f ms, max %.1f ms per page (goal <= 150)\n",
        median(conversions), *std::max_element(conversions.begin(), conversions.end()));
    return 0;
}
