// Block editing commands: nativeblocks prints the editable blocks a page's
// own text layer gives (text, rectangle, style); blockcommit deletes some of
// them and commits the layer into the page as the window does before saving.
// Page numbers are 1-based; rectangles are [x, y, w, h] in PDF points, origin
// bottom-left.

#include "tools/devtool/devtool.h"

#include "pdf/pdfdocument.h"
#include "view/editing/nativetextlayer.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSet>

using namespace devtool;

namespace {

QJsonArray rectArray(const QRectF &r)
{
    return QJsonArray { r.x(), r.y(), r.width(), r.height() };
}

QJsonObject editableBlockJson(const TextBlock &b)
{
    QJsonArray lines;
    for (const TextBlock::Line &line : b.lines)
        lines.append(QJsonObject { { "text", line.text }, { "rect", rectArray(line.rect) } });
    return QJsonObject { { "text", b.text }, { "rect", rectArray(b.rect) },
        { "originalRect", rectArray(b.originalRect) }, { "image", b.isImage },
        { "inkLayer", b.inkLayer }, { "family", b.fontFamily }, { "size", double(b.fontSize) },
        { "bold", b.bold }, { "italic", b.italic }, { "fitToBox", b.fitToBox },
        { "lines", lines } };
}

// Opens FILE and checks the 1-based PAGE; the document, or null after the
// error was printed into *code.
std::shared_ptr<PdfDocument> openPageOrFail(
    const QString &file, const QString &pageText, int *page, int *code)
{
    auto doc = openOrFail(file, code);
    if (!doc)
        return nullptr;
    int number = 0;
    if (!parseInt(pageText, &number)) {
        *code = 1;
        return nullptr;
    }
    if (number < 1 || number > doc->pageCount()) {
        *code = fail(QStringLiteral("no page %1").arg(number));
        return nullptr;
    }
    *page = number - 1;
    return doc;
}

Registrar nativeBlocks("nativeblocks", "FILE PAGE", [](const QStringList &a) {
    if (a.size() != 2)
        return fail(QStringLiteral("usage: nativeblocks FILE PAGE"));
    int code = 0, page = 0;
    auto doc = openPageOrFail(a[0], a[1], &page, &code);
    if (!doc)
        return code;
    QElapsedTimer timer;
    timer.start();
    const std::vector<TextBlock> blocks = nativeTextBlocksForPage(*doc, page);
    const qint64 elapsed = timer.elapsed();
    QJsonArray out;
    for (const TextBlock &b : blocks)
        out.append(editableBlockJson(b));
    return ok({ { "blocks", out }, { "count", int(blocks.size()) }, { "ms", elapsed } });
});

// blockcommit FILE PAGE OUT [--delete I,J,…]: the page's native layer with
// the listed blocks (0-based, in the order nativeblocks prints them)
// deleted, committed into the page and saved to OUT (which may be FILE).
Registrar blockCommit(
    "blockcommit", "FILE PAGE OUT [--delete I,J,...]", [](const QStringList &args) {
        QStringList a = args;
        QSet<int> deleting;
        const qsizetype flag = a.indexOf(QStringLiteral("--delete"));
        if (flag >= 0) {
            if (flag + 1 >= a.size())
                return fail(QStringLiteral("--delete needs a list of block numbers"));
            for (const QString &part : a[flag + 1].split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                int index = 0;
                if (!parseInt(part, &index))
                    return 1;
                deleting.insert(index);
            }
            a.remove(flag, 2);
        }
        if (a.size() != 3)
            return fail(QStringLiteral("usage: blockcommit FILE PAGE OUT [--delete I,J,...]"));
        int code = 0, page = 0;
        auto doc = openPageOrFail(a[0], a[1], &page, &code);
        if (!doc)
            return code;
        const std::vector<TextBlock> blocks = nativeTextBlocksForPage(*doc, page);
        std::vector<TextBlock> kept, deleted;
        for (int i = 0; i < int(blocks.size()); ++i)
            (deleting.contains(i) ? deleted : kept).push_back(blocks[size_t(i)]);
        QElapsedTimer timer;
        timer.start();
        if (!doc->overlayOcrText(page, kept, false, deleted))
            return fail(
                doc->lastError().isEmpty() ? QStringLiteral("commit failed") : doc->lastError());
        const qint64 commitMs = timer.elapsed();
        if (!doc->save(a[2]))
            return fail(doc->lastError());
        return ok({ { "kept", int(kept.size()) }, { "deleted", int(deleted.size()) },
            { "commit_ms", commitMs }, { "total_ms", timer.elapsed() } });
    });

} // namespace
