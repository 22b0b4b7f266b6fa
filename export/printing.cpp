#include "export/printing.h"

#include "pdf/pdfdocument.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPrintEngine>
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

QByteArray queuePageRanges(const QList<int> &pages)
{
    QByteArray text;
    for (qsizetype i = 0; i < pages.size();) {
        qsizetype end = i;
        while (end + 1 < pages.size() && pages[end + 1] == pages[end] + 1)
            ++end;
        if (!text.isEmpty())
            text += ',';
        text += QByteArray::number(pages[i] + 1);
        if (end > i)
            text += '-' + QByteArray::number(pages[end] + 1);
        i = end + 1;
    }
    return text;
}

namespace {

// The queue's media names of the papers the print window offers.
QByteArray queueMedia(QPageSize::PageSizeId id)
{
    switch (id) {
    case QPageSize::A3:
        return "A3";
    case QPageSize::A4:
        return "A4";
    case QPageSize::A5:
        return "A5";
    case QPageSize::Letter:
        return "Letter";
    case QPageSize::Legal:
        return "Legal";
    default:
        return {};
    }
}

// What Qt's CUPS support keeps of the system dialog's own choices (pages
// per sheet, page set, banners...): name and value in turn.
constexpr auto kCupsOptionsProperty = QPrintEngine::PrintEnginePropertyKey(0xfe00);

} // namespace

QueueHandOver queueHandOverFor(const QPrinter &printer, const PrintSettings &settings,
    const QList<int> &pages, const QString &savedFile)
{
    QueueHandOver job;
    if (savedFile.isEmpty() || pages.isEmpty() || !QFileInfo(savedFile).isFile())
        return job;
    // The queue's filters take the file by its content: a document made
    // from another kind of file keeps that file's name.
    QFile head(savedFile);
    if (!head.open(QIODevice::ReadOnly) || !head.read(1024).contains("%PDF-"))
        return job;
    if (printer.outputFormat() != QPrinter::NativeFormat || printer.printerName().isEmpty()
        || !printer.outputFileName().isEmpty())
        return job;
    // Comments left out, a scale the queue has no word for, or the page
    // turned on the paper by our own layout: only drawing here does that.
    if (!settings.annotations
        || (settings.scale != PrintSettings::Scale::Fit
            && settings.scale != PrintSettings::Scale::Natural))
        return job;
    const QPageLayout layout = printer.pageLayout();
    if (layout.orientation() != QPageLayout::Portrait)
        return job;
    // Grey is made by our own drawing; a queue may print the file in colour.
    if (printer.colorMode() == QPrinter::GrayScale)
        return job;
    const QByteArray media = queueMedia(layout.pageSize().id());
    if (media.isEmpty())
        return job;
    for (qsizetype i = 1; i < pages.size(); ++i)
        if (pages[i] <= pages[i - 1])
            return job; // the queue prints a range in the file's order, once
    if (!printqueue::available())
        return job;

    QList<printqueue::Option> &options = job.options;
    const auto add = [&options](const QByteArray &name, const QByteArray &value) {
        options.append(printqueue::Option(name, value));
    };
    add("page-ranges", queuePageRanges(pages));
    add("media", media);
    const int copies = std::max(printer.copyCount(), 1);
    add("copies", QByteArray::number(copies));
    add("multiple-document-handling",
        printer.collateCopies() ? "separate-documents-collated-copies"
                                : "separate-documents-uncollated-copies");
    switch (printer.duplex()) {
    case QPrinter::DuplexNone:
        add("sides", "one-sided");
        break;
    case QPrinter::DuplexShortSide:
        add("sides", "two-sided-short-edge");
        break;
    case QPrinter::DuplexAuto: // upright paper turns on its long edge
    case QPrinter::DuplexLongSide:
        add("sides", "two-sided-long-edge");
        break;
    }
    if (settings.scale == PrintSettings::Scale::Fit) {
        add("print-scaling", "fit");
        add("fit-to-page", "true");
    } else {
        add("print-scaling", "none");
    }
    // The system dialog's own choices go along; those said above win.
    const QStringList extra = printer.printEngine()->property(kCupsOptionsProperty).toStringList();
    for (qsizetype i = 0; i + 1 < extra.size(); i += 2) {
        const QByteArray name = extra[i].toUtf8();
        const bool said = std::any_of(options.begin(), options.end(),
            [&](const printqueue::Option &o) { return o.first == name; });
        if (!said && !name.isEmpty())
            add(name, extra[i + 1].toUtf8());
    }
    job.queue = printer.printerName();
    job.file = QFileInfo(savedFile).absoluteFilePath();
    return job;
}

PrintOutcome handOverToQueue(const QueueHandOver &job, int pages, const QString &title)
{
    PrintOutcome outcome;
    const printqueue::Submitted submitted
        = printqueue::submitFile(job.queue, job.file, title, job.options);
    if (!submitted.ok) {
        outcome.error = submitted.error;
        return outcome;
    }
    outcome.started = true;
    outcome.handedOver = true;
    outcome.printed = pages;
    return outcome;
}

PrintOutcome printPages(const PdfDocument &document, QPrinter &printer, const QList<int> &pages,
    const PrintSettings &settings, const std::function<bool(int page)> &progress, qint64 bandBytes)
{
    PrintOutcome outcome;
    if (pages.isEmpty())
        return outcome;
    QPainter painter;
    if (!painter.begin(&printer))
        return outcome;
    outcome.started = true;
    const int dpi = printer.resolution();
    QImage buffer;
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
        const int bandRows
            = int(std::clamp<qint64>(bandBytes / std::max<qint64>(rowBytes, 1), 1, height));
        // One buffer serves every band of every page of this size: a fresh
        // band each time left the freed one in the heap beside the next, two
        // bands resident at once.
        if (buffer.width() != width || buffer.height() != bandRows)
            buffer = QImage(width, bandRows, QImage::Format_RGB32);
        bool failed = buffer.isNull();
        for (int top = 0; top < height && !failed; top += bandRows) {
            const QRect area(0, top, width, std::min(bandRows, height - top));
            // A picture of its own for each band (the print engine keeps
            // pictures it has seen by their key) over the shared rows. The
            // page is drawn on opaque white: marked opaque, the print engine
            // skips its per-pixel search for a transparency mask.
            QImage band(buffer.bits(), area.width(), area.height(), buffer.bytesPerLine(),
                QImage::Format_RGB32);
            if (!document.renderPageAreaForPrintInto(
                    band, i, zoom, area.topLeft(), settings.annotations)) {
                failed = true;
                break;
            }
            painter.drawImage(area, band);
        }
        if (failed)
            outcome.failedPages << i;
        else
            ++outcome.printed;
    }
    painter.end();
    return outcome;
}
