// Reading commands: text, blocks, images, find, links, outline, sigs.
// Page numbers given and printed are 1-based; rectangles are [x, y, w, h] in
// PDF points, origin bottom-left.

#include "tools/devtool/devtool.h"

#include "pdf/pdfdocument.h"
#include "pdf/pdfsearchworkers.h"

#include <QCoreApplication>
#include <QDir>
#include <QMap>
#include <QJsonArray>

using namespace devtool;

namespace {

// Each command here is a lambda handed to a static Registrar: it checks its argument count, opens
// its own document with openOrFail and returns the exit code given by ok or fail. Commands that
// take a page turn the 1-based argument into a 0-based index through pageIndexOrFail, and the JSON
// builders add 1 again on the way out. The builders nest: blockJson calls lineJson, both use
// rectJson and colorJson, targetJson serves the links and outlineJson calls itself for child
// items. The commands share no state with each other.
QJsonArray rectJson(const QRectF &r)
{
    return QJsonArray{r.x(), r.y(), r.width(), r.height()};
}

QString colorJson(const QColor &c)
{
    // An invalid QColor would still give the name of black, so it is turned into an empty string
    // to keep "no colour" apart from real black.
    if (!c.isValid())
        return QString();
    // Opaque red gives #ff0000; with alpha 128 it gives #80ff0000, the alpha pair coming first.
    return c.name(c.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
}

// Spans and words are two separate lists over the same line: spans carry the font and colour but
// no rectangle, words carry a rectangle and a confidence but no font. Neither refers to the other
// by index.
QJsonObject lineJson(const TextBlock::Line &line)
{
    QJsonArray spans;
    for (const TextBlock::Line::Span &s : line.spans)
        spans.append(QJsonObject{{"text", s.text}, {"family", s.fontFamily},
                                 {"size", double(s.fontSize)}, {"bold", s.bold},
                                 {"italic", s.italic}, {"color", colorJson(s.color)}});
    QJsonArray words;
    for (const TextBlock::Line::Word &w : line.words)
        words.append(QJsonObject{{"text", w.text}, {"rect", rectJson(w.rect)},
                                 {"confidence", double(w.confidence)}});
    return QJsonObject{{"text", line.text},
                       {"rect", rectJson(line.rect)},
                       {"family", line.fontFamily},
                       {"size", double(line.fontSize)},
                       {"bold", line.bold},
                       {"italic", line.italic},
                       {"color", colorJson(line.color)},
                       {"invisible", line.invisible},
                       {"matchFonts", line.matchFonts},
                       {"spans", spans},
                       {"words", words}};
}

QJsonObject blockJson(const TextBlock &b)
{
    QJsonArray lines;
    for (const TextBlock::Line &line : b.lines)
        lines.append(lineJson(line));
    QJsonObject o{{"text", b.text},
                  {"rect", rectJson(b.rect)},
                  {"page", b.page + 1},
                  {"family", b.fontFamily},
                  {"size", double(b.fontSize)},
                  {"bold", b.bold},
                  {"italic", b.italic},
                  {"color", colorJson(b.color)},
                  {"fitToBox", b.fitToBox},
                  {"isImage", b.isImage},
                  {"inkLayer", b.inkLayer},
                  {"lines", lines}};
    // These keys are written only for a block that has HTML, so a reader of the output must test
    // for their presence. Of the scan faces only the number is given, not the font data.
    if (!b.html.isEmpty()) {
        o.insert("html", b.html);
        o.insert("paragraph", b.paragraph);
        o.insert("softBreaks", b.softBreaks);
        o.insert("offsetX", b.offsetX);
        o.insert("offsetY", b.offsetY);
        o.insert("scanFaces", int(b.scanFaces.size()));
    }
    return o;
}

QJsonObject targetJson(const PdfDocument::LinkTarget &t)
{
    // Only the field that belongs to the kind is written. A kind other than 1, 2 or 3 becomes
    // "none", so a reader can always rely on the "kind" key.
    switch (t.kind) {
    case 1: return QJsonObject{{"kind", "page"}, {"page", t.page + 1}};
    case 2: return QJsonObject{{"kind", "url"}, {"url", t.url.toString()}};
    case 3: return QJsonObject{{"kind", "file"}, {"file", t.filePath}};
    default: return QJsonObject{{"kind", "none"}};
    }
}

QJsonArray outlineJson(const QList<PdfDocument::OutlineItem> &items)
{
    QJsonArray out;
    for (const PdfDocument::OutlineItem &item : items) {
        QJsonObject o{{"title", item.title}};
        // A negative page means the item leads to no page, and the key is left out; page 0 is a
        // real target and is printed as 1.
        if (item.page >= 0)
            o.insert("page", item.page + 1);
        // Tested apart from the page, so an item that has both a page and a valid URL shows both.
        if (item.url.isValid())
            o.insert("url", item.url.toString());
        // The recursion ends at items without children, which get no "children" key at all rather
        // than an empty array.
        if (!item.children.isEmpty())
            o.insert("children", outlineJson(item.children));
        out.append(o);
    }
    return out;
}

Registrar text("text", "FILE [PAGE|all] [--blocks]", [](const QStringList &args) {
    QStringList a = args;
    // The flag is taken out wherever it stands, so that the places left are fixed: "a.pdf --blocks
    // 3" becomes "a.pdf 3" and the page is a[1]. The count check below depends on this.
    const bool fromBlocks = a.removeAll(QStringLiteral("--blocks")) > 0;
    if (a.isEmpty() || a.size() > 2)
        return fail(QStringLiteral("usage: text FILE [PAGE|all] [--blocks]"));
    int code = 0;
    auto doc = openOrFail(a[0], &code);
    if (!doc)
        return code;
    QList<int> pages;
    if (a.size() == 1 || a[1] == QLatin1String("all")) {
        for (int i = 0; i < doc->pageCount(); ++i)
            pages << i;
    } else {
        int index = 0;
        if (!pageIndexOrFail(a[1], *doc, &index, &code))
            return code;
        pages << index;
    }
    if (!fromBlocks) {
        // This tests the number of pages, not the argument, so "all" on a one-page document also
        // takes the single-page call. It also keeps first() from being called on an empty list.
        if (pages.size() == 1)
            return ok({{"text", doc->extractAllText(pages.first())}});
        return ok({{"text", doc->extractAllTextAllPages()}});
    }
    // Blocks are joined by newlines within a page and pages by one newline between them. A page
    // without blocks still adds an empty part: pages "A", nothing and "B" give "A", a blank line
    // and "B".
    QStringList parts;
    for (int page : pages) {
        QStringList lines;
        for (const TextBlock &b : doc->extractText(page))
            lines << b.text;
        parts << lines.join(QLatin1Char('\n'));
    }
    return ok({{"text", parts.join(QLatin1Char('\n'))}});
});

Registrar blocks("blocks", "FILE PAGE", [](const QStringList &a) {
    if (a.size() != 2)
        return fail(QStringLiteral("usage: blocks FILE PAGE"));
    int code = 0, page = 0;
    auto doc = openOrFail(a[0], &code);
    // The order matters: the document is dereferenced for the page check only once it is known to
    // be there. Whichever step fails has put its exit code into code.
    if (!doc || !pageIndexOrFail(a[1], *doc, &page, &code))
        return code;
    QJsonArray out;
    for (const TextBlock &b : doc->extractText(page))
        out.append(blockJson(b));
    const QSizeF size = doc->pageSize(page);
    return ok({{"size", QJsonArray{size.width(), size.height()}}, {"blocks", out}});
});

Registrar images("images", "FILE PAGE [--save DIR]", [](const QStringList &a) {
    // Three arguments are refused, as --save needs its folder; the flag is accepted only as the
    // third argument.
    if (a.size() != 2 && !(a.size() == 4 && a[2] == QLatin1String("--save")))
        return fail(QStringLiteral("usage: images FILE PAGE [--save DIR]"));
    int code = 0, page = 0;
    auto doc = openOrFail(a[0], &code);
    if (!doc || !pageIndexOrFail(a[1], *doc, &page, &code))
        return code;
    QJsonArray out;
    int n = 0;
    for (const TextBlock &b : doc->extractImages(page)) {
        // The rectangle is the place on the page in points, while width and height are the
        // picture's own pixels, so the two together tell its resolution.
        QJsonObject o{{"rect", rectJson(b.rect)},
                      {"inkLayer", b.inkLayer},
                      {"width", b.image.width()},
                      {"height", b.image.height()}};
        // Four arguments can only mean --save here. Files are numbered from 1 in the order of
        // extraction. A write that fails ends the command without the JSON answer, and pictures
        // saved before it stay in the folder.
        if (a.size() == 4) {
            const QString path = QDir(a[3]).filePath(QStringLiteral("image-%1.png").arg(++n));
            if (!b.image.save(path, "PNG"))
                return fail(QStringLiteral("cannot write %1").arg(path));
            o.insert("file", path);
        }
        out.append(o);
    }
    return ok({{"images", out}});
});

Registrar find("find", "FILE TEXT [--case] [--whole] [--regex] [--helpers N]",
               [](const QStringList &args) {
    QStringList a = args;
    PdfDocument::FindOptions options;
    // The flags are removed first, so only --helpers with its number, the file and the text are
    // left for the steps below. A search text equal to one of the flags is therefore taken as the
    // flag.
    options.caseSensitive = a.removeAll(QStringLiteral("--case")) > 0;
    options.wholeWord = a.removeAll(QStringLiteral("--whole")) > 0;
    options.useRegex = a.removeAll(QStringLiteral("--regex")) > 0;
    // With --helpers N the pages are shared out among N page-search helpers
    // (the program beside this one), as the window does for long documents.
    int helpers = 0;
    const qsizetype at = a.indexOf(QStringLiteral("--helpers"));
    if (at >= 0) {
        // This local ok hides the function ok() until the end of the block; only fail may be
        // called in here.
        bool ok = false;
        // When --helpers is the last argument, value() gives an empty string, which toInt refuses.
        // Past the check below, the number is known to exist and two entries can be removed.
        helpers = a.value(at + 1).toInt(&ok);
        if (!ok || helpers < 2)
            return fail(QStringLiteral("--helpers needs a number of 2 or more"));
        a.remove(at, 2);
    }
    if (a.size() != 2)
        return fail(QStringLiteral("usage: find FILE TEXT [--case] [--whole] [--regex] [--helpers N]"));
    int code = 0;
    auto doc = openOrFail(a[0], &code);
    if (!doc)
        return code;
    // Keyed by 0-based page, so the hits come out in page order whatever order the helpers report
    // in. An entry with an empty list means the page was searched and had no hits.
    QMap<int, QList<QRectF>> found;
    int helped = 0;
    if (helpers > 0) {
        PdfSearchWorkers::Settings settings;
        settings.program = QDir(QCoreApplication::applicationDirPath())
                               .filePath(QStringLiteral("qorl-pagesearch"));
        settings.processes = helpers;
        settings.minPagesPerProcess = 1;
        QList<int> pages;
        for (int page = 0; page < doc->pageCount(); ++page)
            pages.append(page);
        // The callback stores each page reported by a helper, and the returned list holds the
        // pages still left. With 10 pages and 3 left, pagesByHelpers is 7.
        const QList<int> left = PdfSearchWorkers::search(
            *doc, pages, a[1], options, settings, {},
            [&found](int page, const QList<QRectF> &rects) { found.insert(page, rects); });
        helped = int(pages.size() - left.size());
    }
    // Without helpers this loop searches the whole document. With helpers it fills in just the
    // pages that have no entry, so the answer is complete even if no helper did any work.
    for (int page = 0; page < doc->pageCount(); ++page)
        if (!found.contains(page))
            found.insert(page, doc->findTextWithOptions(page, a[1], options));
    QJsonArray hits;
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        for (const QRectF &r : it.value())
            hits.append(QJsonObject{{"page", it.key() + 1}, {"rect", rectJson(r)}});
    // The count is of rectangles, one hit entry for each, and not of pages.
    QJsonObject out{{"count", hits.size()}, {"hits", hits}};
    if (helpers > 0)
        out.insert("pagesByHelpers", helped);
    return ok(out);
});

Registrar links("links", "FILE PAGE [X Y]", [](const QStringList &a) {
    if (a.size() != 2 && a.size() != 4)
        return fail(QStringLiteral("usage: links FILE PAGE [X Y]"));
    int code = 0, page = 0;
    auto doc = openOrFail(a[0], &code);
    if (!doc || !pageIndexOrFail(a[1], *doc, &page, &code))
        return code;
    // With a point, the answer is the one target at that place under "target"; without one, it is
    // the list of all links of the page under "links".
    if (a.size() == 4) {
        double x = 0, y = 0;
        if (!parseDouble(a[2], &x) || !parseDouble(a[3], &y))
            return 1;
        return ok({{"target", targetJson(doc->linkAtPoint(page, QPointF(x, y)))}});
    }
    QJsonArray out;
    for (const PdfDocument::PageLink &link : doc->pageLinks(page))
        out.append(QJsonObject{{"rect", rectJson(link.rect)},
                               {"source", link.fromText ? "text" : "annotation"},
                               {"target", targetJson(link.target)}});
    return ok({{"links", out}});
});

Registrar outline("outline", "FILE", [](const QStringList &a) {
    if (a.size() != 1)
        return fail(QStringLiteral("usage: outline FILE"));
    int code = 0;
    auto doc = openOrFail(a[0], &code);
    if (!doc)
        return code;
    return ok({{"outline", outlineJson(doc->outline())}});
});

Registrar sigs("sigs", "FILE [--dump DIR]", [](const QStringList &a) {
    // As with images --save, two arguments are refused, because --dump needs its folder.
    if (a.size() != 1 && !(a.size() == 3 && a[1] == QLatin1String("--dump")))
        return fail(QStringLiteral("usage: sigs FILE [--dump DIR]"));
    int code = 0;
    auto doc = openOrFail(a[0], &code);
    if (!doc)
        return code;
    QJsonArray out;
    int n = 0;
    for (const PdfDocument::EmbeddedSignature &s : doc->embeddedSignatures()) {
        // The numbers are passed on as the document gives them, without a check against the file's
        // size.
        QJsonArray range;
        for (int v : s.byteRange)
            range.append(v);
        QJsonObject o{{"subFilter", s.subFilter},
                      {"byteRange", range},
                      {"contentsLength", int(s.contents.size())}};
        if (a.size() == 3) {
            const QString path = QDir(a[2]).filePath(QStringLiteral("signature-%1.der").arg(++n));
            QFile f(path);
            // A short write counts as a failure, so a dump that is listed in the answer took all
            // its bytes. The file is closed at the end of each turn of the loop.
            if (!f.open(QIODevice::WriteOnly) || f.write(s.contents) != s.contents.size())
                return fail(QStringLiteral("cannot write %1").arg(path));
            o.insert("file", path);
        }
        out.append(o);
    }
    return ok({{"count", out.size()}, {"signatures", out}});
});

}  // namespace
