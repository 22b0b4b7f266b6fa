#include "export/printing.h"

#include "pdf/pdfdocument.h"

#include <QPainter>
#include <QPrinter>
#include <QSettings>

#include <algorithm>
#include <cmath>

PrintSettings::Scale printScaleFromName(const QString &name)
{
    if (name == QLatin1String("100") || name == QLatin1String("100%"))
        return PrintSettings::Scale::Natural;
    if (name == QLatin1String("125") || name == QLatin1String("125%"))
        return PrintSettings::Scale::Large;
    if (name == QLatin1String("width") || name == QStringLiteral("По ширине")) // i18n-ignore
        return PrintSettings::Scale::Width;
    return PrintSettings::Scale::Fit;
}

QPageSize::PageSizeId printPaperFromName(const QString &name)
{
    if (name == QLatin1String("A3"))
        return QPageSize::A3;
    if (name == QLatin1String("A5"))
        return QPageSize::A5;
    if (name == QLatin1String("Letter"))
        return QPageSize::Letter;
    if (name == QLatin1String("Legal"))
        return QPageSize::Legal;
    return QPageSize::A4;
}

PrintSettings loadPrintSettings()
{
    QSettings s;
    PrintSettings p;
    p.paperName = s.value(QStringLiteral("print/paper"), p.paperName).toString();
    p.paper = printPaperFromName(p.paperName);
    const QString orientation
        = s.value(QStringLiteral("print/orientation"), QStringLiteral("portrait")).toString();
    p.landscape = orientation == QLatin1String("landscape")
        || orientation == QStringLiteral("Альбомная"); // i18n-ignore
    p.scaleName = s.value(QStringLiteral("print/scale"), p.scaleName).toString();
    p.scale = printScaleFromName(p.scaleName);
    p.copies = std::clamp(s.value(QStringLiteral("print/copies"), 1).toInt(), 1, 99);
    p.dpi = std::clamp(s.value(QStringLiteral("print/dpi"), 300).toInt(), 72, 1200);
    p.collate = s.value(QStringLiteral("print/collate"), true).toBool();
    p.duplex = s.value(QStringLiteral("print/duplex"), false).toBool();
    p.annotations = s.value(QStringLiteral("print/annotations"), true).toBool();
    return p;
}

void savePrintSettings(const PrintSettings &p)
{
    QSettings s;
    s.setValue(QStringLiteral("print/paper"), p.paperName);
    s.setValue(QStringLiteral("print/orientation"),
        p.landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"));
    s.setValue(QStringLiteral("print/scale"), p.scaleName);
    s.setValue(QStringLiteral("print/copies"), p.copies);
    s.setValue(QStringLiteral("print/collate"), p.collate);
    s.setValue(QStringLiteral("print/duplex"), p.duplex);
    s.setValue(QStringLiteral("print/annotations"), p.annotations);
}

void applyPrintSettings(QPrinter &printer, const PrintSettings &p)
{
    printer.setResolution(p.dpi);
    printer.setPageSize(QPageSize(p.paper));
    printer.setPageOrientation(p.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setCopyCount(p.copies);
    printer.setCollateCopies(p.collate);
    printer.setDuplex(p.duplex ? QPrinter::DuplexAuto : QPrinter::DuplexNone);
}

PageSpan pageSpanOf(int first, int last, int pageCount)
{
    PageSpan span;
    span.from = std::max(first - 1, 0);
    span.to = std::min(last, pageCount) - 1;
    return span;
}

QList<int> pagesInRanges(const QPageRanges &ranges, int pageCount)
{
    QList<int> pages;
    for (const QPageRanges::Range &range : ranges.toRangeList()) {
        const PageSpan span = pageSpanOf(range.from, range.to, pageCount);
        for (int page = span.from; page <= span.to; ++page)
            pages << page;
    }
    return pages;
}

double printPageScale(PrintSettings::Scale scale, const QSizeF &paint, const QSizeF &page)
{
    const double byWidth = paint.width() / std::max(page.width(), 1.0);
    switch (scale) {
    case PrintSettings::Scale::Natural:
        return 1.0;
    case PrintSettings::Scale::Large:
        return 1.25;
    case PrintSettings::Scale::Width:
        return byWidth;
    case PrintSettings::Scale::Fit:
        break;
    }
    return std::min(byWidth, paint.height() / std::max(page.height(), 1.0));
}

PrintOutcome printPages(const PdfDocument &document, QPrinter &printer, const QList<int> &pages,
    const PrintSettings &settings, const std::function<bool(int page)> &progress,
    qint64 bandBytes)
{
    PrintOutcome outcome;
    if (pages.isEmpty())
        return outcome;
    QPainter painter;
    if (!painter.begin(&printer))
        return outcome;
    outcome.started = true;
    const int dpi = printer.resolution();
    bool first = true;
    for (int i : pages) {
        if (progress && !progress(i)) {
            outcome.cancelled = true;
            break;
        }
        if (!first && !printer.newPage()) {
            outcome.failedPages << i;
            break;
        }
        first = false;
        const QRectF paint = printer.pageLayout().paintRect(QPageLayout::Point);
        const QSizeF page = document.pageSize(i);
        const double s = printPageScale(settings.scale, paint.size(), page);
        const double zoom = s * dpi / 72.0;
        const int width = int(std::lround(page.width() * zoom));
        const int height = int(std::lround(page.height() * zoom));
        if (width <= 0 || height <= 0) {
            outcome.failedPages << i;
            continue;
        }
        // A whole A4 page at 1200 dpi is over half a gigabyte: large pages
        // go down in bands, one band in memory at a time.
        const qint64 rowBytes = qint64(width) * 4;
        const int bandRows = int(std::clamp<qint64>(bandBytes / std::max<qint64>(rowBytes, 1), 1,
            height));
        bool failed = false;
        for (int top = 0; top < height && !failed; top += bandRows) {
            const QRect area(0, top, width, std::min(bandRows, height - top));
            QImage band = document.renderPageAreaForPrint(i, zoom, area, settings.annotations);
            if (band.isNull()) {
                failed = true;
                break;
            }
            // The page is drawn on opaque white: marked opaque, the print
            // engine skips its per-pixel search for a transparency mask.
            band.reinterpretAsFormat(QImage::Format_RGB32);
            painter.drawImage(QRect(area.topLeft(), band.size()), band);
        }
        if (failed)
            outcome.failedPages << i;
        else
            ++outcome.printed;
    }
    painter.end();
    return outcome;
}
