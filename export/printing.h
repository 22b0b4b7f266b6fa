#pragma once
// Printing the open document: the stored print settings read leniently,
// the pages a print range covers, and the run that draws each page as a
// picture at the printer's resolution, in bands when a whole page picture
// would take too much memory.

#include <QList>
#include <QPageRanges>
#include <QPageSize>
#include <QString>

#include <functional>

class PdfDocument;
class QPrinter;

struct PrintSettings {
    enum class Scale { Fit, Natural, Large, Width };
    QPageSize::PageSizeId paper = QPageSize::A4;
    QString paperName = QStringLiteral("A4"); // as stored
    bool landscape = false;
    Scale scale = Scale::Fit;
    QString scaleName = QStringLiteral("fit"); // as stored, "fit", "100", "125" or "width"
    int copies = 1;
    int dpi = 300;
    bool collate = true;
    bool duplex = false;
    bool annotations = true;
};

// "print/…" of the settings store; unknown texts fall back to A4, portrait
// and fit, numbers are clamped.
PrintSettings loadPrintSettings();
void savePrintSettings(const PrintSettings &settings);
PrintSettings::Scale printScaleFromName(const QString &name);
QPageSize::PageSizeId printPaperFromName(const QString &name);

// Puts the settings on the printer: resolution, paper, orientation,
// copies, collation and duplex (the system dialog then shows them preset).
void applyPrintSettings(QPrinter &printer, const PrintSettings &settings);

// 0-based pages [from, to] of a 1-based range first..last of a document of
// `pageCount` pages; from > to when the range holds no page of it.
struct PageSpan {
    int from = 0;
    int to = -1;
    bool isEmpty() const { return from > to; }
    int count() const { return isEmpty() ? 0 : to - from + 1; }
};
PageSpan pageSpanOf(int first, int last, int pageCount);

// The 0-based pages of the document the 1-based ranges name, in order,
// each once; empty when none of them lies in the document.
QList<int> pagesInRanges(const QPageRanges &ranges, int pageCount);

// Points of page per point of paint rectangle for the scale choice.
double printPageScale(PrintSettings::Scale scale, const QSizeF &paint, const QSizeF &page);

struct PrintOutcome {
    bool started = false; // the printer accepted a painter
    bool cancelled = false;
    int printed = 0; // pages drawn
    QList<int> failedPages; // 0-based pages whose picture could not be made
};

// Draws `pages` of `document` on `printer`, one printer page each.
// `progress` hears each page index before it is drawn; returning false
// cancels the run. A page picture above `bandBytes` is rendered and drawn
// in horizontal bands. Bands stay below the size the C library hands out
// as fresh mappings: every new mapping is faulted in page by page, which at
// 600 dpi cost more than drawing the page.
PrintOutcome printPages(const PdfDocument &document, QPrinter &printer, const QList<int> &pages,
    const PrintSettings &settings, const std::function<bool(int page)> &progress,
    qint64 bandBytes = 16ll * 1024 * 1024);
