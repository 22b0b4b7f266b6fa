// Writing commands: freetext, pageop, export.

#include "tools/devtool/devtool.h"

#include "pdf/pdfdocument.h"
#include "pdf/pdfdocument_writing.h"

#include <QImage>
#include <atomic>
#include <memory>

using namespace devtool;

namespace {

// These commands change or export a document from the command line. Each checks what it can of its
// arguments, opens the file through openDocument, which on failure reports the error and sets the
// exit code, and then calls one writing method. The two editing commands end in saveAndReport, so
// the result goes to the output path only after the edit succeeded; the export command writes its
// output through exportDocument instead. Page numbers of the opened file go through pageArgument
// where an existing page is meant.
std::shared_ptr<PdfDocument> openDocument(const QString &path, int *code)
{
    auto doc = std::make_shared<PdfDocument>();
    if (!doc->open(path)) {
        *code = fail(doc->lastError());
        return {};
    }
    return doc;
}

// Pages are counted from 1 on the command line.
bool pageArgument(const QString &text, int count, int *index)
{
    int page = 0;
    if (!parseInt(text, &page))
        return false;
    // With 5 pages, 1 to 5 pass and become 0 to 4, while 0 and 6 are refused. An empty document
    // refuses every number.
    if (page < 1 || page > count) {
        fail(QStringLiteral("no page %1").arg(page));
        // The code returned by fail is dropped, since callers return 1 themselves when they see
        // false. They must not call fail again for the same error.
        return false;
    }
    *index = page - 1;
    return true;
}

// The page count is read after the edit and the save, so deleting one of 5 pages reports 4.
int saveAndReport(PdfDocument &doc, const QString &out)
{
    if (!doc.save(out))
        return fail(doc.lastError());
    return ok({ { "pages", doc.pageCount() } });
}

Registrar freetext("freetext",
    "FILE PAGE X Y TEXT OUT [--family F] [--bold] [--italic] [--size S] [--invisible]",
    [](const QStringList &a) {
        if (a.size() < 6)
            return fail(QStringLiteral("usage: freetext FILE PAGE X Y TEXT OUT [options]"));
        QString family = QStringLiteral("Arial");
        bool bold = false, italic = false, invisible = false;
        double size = 12, x = 0, y = 0;
        // The first six arguments are taken by position, so TEXT may itself begin with dashes. An
        // option that needs a value steps i past it; given last, without its value, it falls
        // through to the unknown option error.
        for (int i = 6; i < a.size(); ++i) {
            if (a[i] == QLatin1String("--bold")) {
                bold = true;
            } else if (a[i] == QLatin1String("--italic")) {
                italic = true;
            } else if (a[i] == QLatin1String("--invisible")) {
                invisible = true;
            } else if (a[i] == QLatin1String("--family") && i + 1 < a.size()) {
                family = a[++i];
            } else if (a[i] == QLatin1String("--size") && i + 1 < a.size()) {
                if (!parseDouble(a[++i], &size))
                    return 1;
            } else {
                return fail(QStringLiteral("unknown option: %1").arg(a[i]));
            }
        }
        if (!parseDouble(a[2], &x) || !parseDouble(a[3], &y))
            return 1;
        int code = 0;
        auto doc = openDocument(a[0], &code);
        if (!doc)
            return code;
        int page = 0;
        if (!pageArgument(a[1], doc->pageCount(), &page))
            return 1;
        // The rectangle starts at (X, Y); visible text ignores its size,
        // invisible text is fitted into it.
        const QRectF rect(x, y, size * 0.6 * std::max<qsizetype>(1, a[4].size()), size);
        // The rectangle allows 0.6 of the font size per character: 5 characters at size 12 give 36
        // by 12, and empty text counts as one character so the width stays above zero. Any style
        // flag leads to addTextObject, since addFreeText is given no bold, italic or invisible
        // setting.
        const bool written = bold || italic || invisible
            ? PdfDocumentWriting::addTextObject(
                *doc, page, rect, a[4], family, float(size), Qt::black, bold, italic, invisible)
            : doc->addFreeText(page, rect, a[4], family, float(size), Qt::black);
        // A failed write may leave no error text, so a general message stands in for it.
        if (!written)
            return fail(
                doc->lastError().isEmpty() ? QStringLiteral("text not written") : doc->lastError());
        return saveAndReport(*doc, a[5]);
    });

Registrar pageop("pageop",
    "FILE OUT delete P | rotate P DEG | move FROM TO | insert-blank BEFORE [W H] | append SRC "
    "SRCPAGE | import SRC [BEFORE] | replace-with-image P IMAGE | markup P X Y W H KIND | "
    "image P X Y W H IMAGE | note P X Y TEXT [AUTHOR]",
    [](const QStringList &a) {
        if (a.size() < 3)
            return fail(QStringLiteral("usage: pageop FILE OUT OP ARGS…"));
        int code = 0;
        auto doc = openDocument(a[0], &code);
        if (!doc)
            return code;
        // From here the operation's own arguments are counted from 0: a[3] is args[0].
        const QString &op = a[2];
        const QStringList args = a.mid(3);
        // Taken before the edit, so page numbers are checked against the document as it was
        // opened.
        const int count = doc->pageCount();
        // Checks a minimum only; extra arguments are ignored. It has to stand first in each
        // condition below, because the args[n] after it are read only once it has returned true.
        auto need = [&](int n) {
            if (args.size() < n) {
                fail(QStringLiteral("%1: missing arguments").arg(op));
                return false;
            }
            return true;
        };
        bool done = false;
        int page = 0;
        if (op == QLatin1String("delete")) {
            if (!need(1) || !pageArgument(args[0], count, &page))
                return 1;
            done = doc->deletePage(page);
        } else if (op == QLatin1String("rotate")) {
            int degrees = 0;
            if (!need(2) || !pageArgument(args[0], count, &page) || !parseInt(args[1], &degrees))
                return 1;
            done = doc->rotatePage(page, degrees);
        } else if (op == QLatin1String("move")) {
            int to = 0;
            // Both numbers must name existing pages: move 1 3 calls movePage(0, 2).
            if (!need(2) || !pageArgument(args[0], count, &page)
                || !pageArgument(args[1], count, &to))
                return 1;
            done = doc->movePage(page, to);
        } else if (op == QLatin1String("insert-blank")) {
            int before = 0;
            double w = 595, h = 842;
            // BEFORE skips pageArgument, which would refuse the number one past the last page.
            // With 5 pages, 6 is passed on as index 5.
            if (!need(1) || !parseInt(args[0], &before))
                return 1;
            // Width and height count only as a pair; otherwise the page stays 595 by 842 points,
            // which is A4.
            if (args.size() >= 3 && (!parseDouble(args[1], &w) || !parseDouble(args[2], &h)))
                return 1;
            done = doc->insertBlankPage(before - 1, QSizeF(w, h));
        } else if (op == QLatin1String("append")) {
            int source = 0;
            // The number refers to a page of SRC, whose page count is not known here, so it is
            // made zero-based and left to appendPage to judge.
            if (!need(2) || !parseInt(args[1], &source))
                return 1;
            done = doc->appendPage(args[0], source - 1);
        } else if (op == QLatin1String("import")) {
            int before = 0; // 0: after the last page
            if (!need(1) || (args.size() >= 2 && !parseInt(args[1], &before)))
                return 1;
            // BEFORE 2 becomes index 1, and a missing, zero or negative value becomes -1, meaning
            // after the last page. The flag is made for this call alone and starts false; nothing
            // in this command keeps a hold on it to set it.
            done = doc->importPdfPages(
                args[0], before > 0 ? before - 1 : -1, std::make_shared<std::atomic<bool>>(false));
        } else if (op == QLatin1String("replace-with-image")) {
            if (!need(2) || !pageArgument(args[0], count, &page))
                return 1;
            const QImage image(args[1]);
            done = doc->replacePageWithImage(page, image);
        } else if (op == QLatin1String("markup") || op == QLatin1String("image")) {
            // Both operations take a page and a rectangle, so these five values are parsed once.
            // The sixth argument differs: a whole number for markup, a picture path for image.
            double x = 0, y = 0, w = 0, h = 0;
            if (!need(6) || !pageArgument(args[0], count, &page) || !parseDouble(args[1], &x)
                || !parseDouble(args[2], &y) || !parseDouble(args[3], &w)
                || !parseDouble(args[4], &h))
                return 1;
            if (op == QLatin1String("markup")) {
                int kind = 0;
                if (!parseInt(args[5], &kind))
                    return 1;
                done = doc->addMarkupAnnot(page, QRectF(x, y, w, h), QColor(255, 255, 0), kind);
            } else {
                done = doc->addImageToPage(page, QPointF(x, y), QSizeF(w, h), QImage(args[5]));
            }
        } else if (op == QLatin1String("note")) {
            double x = 0, y = 0;
            if (!need(4) || !pageArgument(args[0], count, &page) || !parseDouble(args[1], &x)
                || !parseDouble(args[2], &y))
                return 1;
            // value(4) gives an empty author when none was typed; need(4) vouches only for the
            // arguments up to TEXT.
            done = doc->addStickyNote(page, QPointF(x, y), args[3], args.value(4));
        } else {
            return fail(QStringLiteral("unknown page operation: %1").arg(op));
        }
        // All operations meet here, so a failed one returns before anything is saved.
        if (!done)
            return fail(doc->lastError().isEmpty() ? QStringLiteral("%1 failed").arg(op)
                                                   : doc->lastError());
        return saveAndReport(*doc, a[1]);
    });

// The argument count must be exactly 3, or 5 with --dpi in fourth place. The resolution is parsed
// before the file is opened, and stays 150 when not given.
Registrar exportCommand("export", "FILE FORMAT OUT [--dpi N]", [](const QStringList &a) {
    if (a.size() != 3 && !(a.size() == 5 && a[3] == QLatin1String("--dpi")))
        return fail(QStringLiteral("usage: export FILE FORMAT OUT [--dpi N]"));
    int dpi = 150;
    if (a.size() == 5 && !parseInt(a[4], &dpi))
        return 1;
    int code = 0;
    auto doc = openDocument(a[0], &code);
    if (!doc)
        return code;
    if (!doc->exportDocument(a[1], a[2], dpi))
        return fail(
            doc->lastError().isEmpty() ? QStringLiteral("export failed") : doc->lastError());
    return ok({ { "pages", doc->pageCount() } });
});

} // namespace
