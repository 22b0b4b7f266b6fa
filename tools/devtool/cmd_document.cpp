// Document commands: info, render, save.

#include "tools/devtool/devtool.h"

#include "pdf/atomicfile.h"
#include "pdf/pdfdocument.h"

#include <QJsonArray>

using namespace devtool;

namespace {

// Sizes are listed in page order as [width, height], so element 0 belongs to page 1.
Registrar info("info", "FILE", [](const QStringList &a) {
    if (a.size() != 1)
        return fail(QStringLiteral("usage: info FILE"));
    int code = 0;
    auto doc = openOrFail(a[0], &code);
    if (!doc)
        return code;
    QJsonArray sizes;
    for (int i = 0; i < doc->pageCount(); ++i) {
        const QSizeF s = doc->pageSize(i);
        sizes.append(QJsonArray{s.width(), s.height()});
    }
    return ok({{"pages", doc->pageCount()}, {"sizes", sizes}});
});

Registrar render("render", "FILE PAGE DPI OUT.png [all|without-text|text-only] [rotation]",
                 [](const QStringList &a) {
    // Layer and rotation are positional: to give a rotation, the layer must be spelled out, as in
    // "in.pdf 1 144 out.png all 90".
    if (a.size() < 4 || a.size() > 6)
        return fail(QStringLiteral("usage: render FILE PAGE DPI OUT.png [layer] [rotation]"));
    int page = 0, rotation = 0;
    double dpi = 0;
    if (!parseInt(a[1], &page) || !parseDouble(a[2], &dpi))
        return 1;
    // Stays in force both when the layer is left out and when it is "all"; any other unknown word
    // is an error.
    PdfRenderLayer layer = PdfRenderLayer::AllContent;
    if (a.size() >= 5) {
        if (a[4] == QLatin1String("without-text"))
            layer = PdfRenderLayer::WithoutText;
        else if (a[4] == QLatin1String("text-only"))
            layer = PdfRenderLayer::TextOnly;
        else if (a[4] != QLatin1String("all"))
            return fail(QStringLiteral("unknown layer: %1").arg(a[4]));
    }
    if (a.size() == 6 && !parseInt(a[5], &rotation))
        return 1;
    int code = 0;
    auto doc = openOrFail(a[0], &code);
    if (!doc)
        return code;
    // Checked only now because the page count needs the open document.
    if (page < 1 || page > doc->pageCount())
        return fail(QStringLiteral("no page %1").arg(page));
    // The page becomes 0-based and the resolution a scale over 72 points per inch: 144 dpi gives
    // 2.0, so a page 612 points wide comes out about 1224 pixels wide. The last argument is true
    // for the text-only layer alone.
    const QImage image = doc->renderPageLayer(page - 1, dpi / 72.0, rotation, layer,
                                              layer == PdfRenderLayer::TextOnly);
    if (image.isNull())
        return fail(QStringLiteral("render failed"));
    // The format is named, so the output is PNG whatever extension the path has.
    if (!image.save(a[3], "PNG"))
        return fail(QStringLiteral("cannot write %1").arg(a[3]));
    return ok({{"width", image.width()}, {"height", image.height()}});
});

Registrar save("save", "FILE OUT [--named-sibling]", [](const QStringList &a) {
    if (a.size() != 2 && !(a.size() == 3 && a[2] == QLatin1String("--named-sibling")))
        return fail(QStringLiteral("usage: save FILE OUT [--named-sibling]"));
    if (a.size() == 3) {
        // As on a file system without unnamed files.
        AtomicFile::TestHooks hooks;
        // The hooks must be set before doc->save() below, or the save would run without them.
        hooks.namedSibling = true;
        AtomicFile::setTestHooks(hooks);
    }
    int code = 0;
    auto doc = openOrFail(a[0], &code);
    if (!doc)
        return code;
    if (!doc->save(a[1]))
        return fail(doc->lastError());
    // Path and revision are read after the save, so they show the document's state once it has
    // been written.
    return ok({{"path", doc->filePath()}, {"revision", qint64(doc->revision().document)}});
});

}  // namespace
