#pragma once
// Printing the open document: the stored print settings read leniently,
// the pages a print range covers, the hand-over of the saved file itself to
// a CUPS queue when the queue can be told every choice, and otherwise the
// run that draws each page as a picture at the printer's resolution, in
// bands when a whole page picture would take too much memory.

#include <QList>
#include <QPageRanges>
#include <QPageSize>
#include <QString>

#include <functional>

#include "platform/printqueue/printqueue.h"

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
    bool started = false; // the printer accepted a painter, or the queue the file
    bool cancelled = false;
    bool handedOver = false; // the queue took the saved file itself
    int printed = 0; // pages drawn, or sent in the handed-over file
    QList<int> failedPages; // 0-based pages whose picture could not be made
    QString error; // the queue's words when it refused the file
};

// A job the CUPS queue can print from the saved file: the queue, the file
// and the options that say every choice of the job.
struct QueueHandOver {
    QString queue; // empty: the pages are drawn here
    QString file;
    QList<printqueue::Option> options;
    bool isEmpty() const { return queue.isEmpty(); }
};

// The hand-over of `savedFile` (empty when the document differs from its
// file) for the job set up on `printer`: only for a CUPS queue (not a file
// printer), in colour, with comments printed, and when the pages, copies, collation,
// duplex, paper and scale can all be said as the queue's options (upright
// paper of a known size, "fit" or "100"); options the system dialog added
// go along. Empty when the pages must be drawn here.
QueueHandOver queueHandOverFor(const QPrinter &printer, const PrintSettings &settings,
    const QList<int> &pages, const QString &savedFile);

// Hands the file over; `pages` is what the job prints, for the outcome.
PrintOutcome handOverToQueue(const QueueHandOver &job, int pages, const QString &title);

// The 1-based "page-ranges" text of ascending 0-based pages ("1-3,5").
QByteArray queuePageRanges(const QList<int> &pages);

// Draws `pages` of `document` on `printer`, one printer page each.
// `progress` hears each page index before it is drawn; returning false
// cancels the run. A page picture above `bandBytes` is rendered and drawn
// in horizontal bands. Bands stay below the size the C library hands out
// as fresh mappings: every new mapping is faulted in page by page, which at
// 600 dpi cost more than drawing the page.
PrintOutcome printPages(const PdfDocument &document, QPrinter &printer, const QList<int> &pages,
    const PrintSettings &settings, const std::function<bool(int page)> &progress,
    qint64 bandBytes = 16ll * 1024 * 1024);
