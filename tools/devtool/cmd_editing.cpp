// Block editing commands: nativeblocks prints the editable blocks a page's
// own text layer gives (text, rectangle, style, words); blockcommit deletes,
// retypes or drags blocks in the page view and commits the layer into the
// page as the window does before saving.
// Page numbers are 1-based; rectangles are [x, y, w, h] in PDF points, origin
// bottom-left.

#include "tools/devtool/devtool.h"

#include "ocr/workflow/pageocrjob.h"
#include "pdf/pdfdocument.h"
#include "view/editing/editordocument.h"
#include "view/editing/editorframe.h"
#include "view/editing/nativetextlayer.h"
#include "view/pdfview.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QMouseEvent>
#include <QSet>
#include <QTextEdit>
#include <algorithm>
#include <cmath>

using namespace devtool;

namespace {

QJsonArray rectArray(const QRectF &r)
{
    return QJsonArray { r.x(), r.y(), r.width(), r.height() };
}

QJsonObject editableBlockJson(const TextBlock &b)
{
    QJsonArray lines;
    for (const TextBlock::Line &line : b.lines) {
        QJsonArray words;
        for (const TextBlock::Line::Word &word : line.words)
            words.append(QJsonObject { { "text", word.text }, { "rect", rectArray(word.rect) } });
        lines.append(QJsonObject {
            { "text", line.text }, { "rect", rectArray(line.rect) }, { "words", words } });
    }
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
    for (int i = 0; i < int(blocks.size()); ++i) {
        QJsonObject block = editableBlockJson(blocks[size_t(i)]);
        block.insert("index", i);
        out.append(block);
    }
    return ok({ { "blocks", out }, { "count", int(blocks.size()) }, { "ms", elapsed } });
});

// How a block stands before and after the edit.
QJsonObject blockStateJson(const TextBlock &b)
{
    return QJsonObject { { "text", b.text }, { "rect", rectArray(b.rect) },
        { "originalRect", rectArray(b.originalRect) }, { "edited", b.edited },
        { "richEdited", b.richEdited }, { "hasHtml", !b.html.trimmed().isEmpty() },
        { "isChanged", TextBlockRules::isChanged(b) } };
}

struct BlockEdit {
    QSet<int> deleting;
    int replacing = -1;
    QString text;
    int moving = -1;
    double dx = 0, dy = 0;
};

// Reads the edit flags out of `a`, leaving FILE PAGE OUT; false after an
// error was printed.
bool takeBlockEdit(QStringList &a, BlockEdit *edit)
{
    for (qsizetype i = 0; i < a.size();) {
        const QString &flag = a[i];
        if (flag == QStringLiteral("--delete")) {
            if (i + 1 >= a.size()) {
                fail(QStringLiteral("--delete needs a list of block numbers"));
                return false;
            }
            for (const QString &part : a[i + 1].split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                int index = 0;
                if (!parseInt(part, &index))
                    return false;
                edit->deleting.insert(index);
            }
            a.remove(i, 2);
        } else if (flag == QStringLiteral("--replace")) {
            if (i + 2 >= a.size()) {
                fail(QStringLiteral("--replace needs a block number and its new text"));
                return false;
            }
            if (!parseInt(a[i + 1], &edit->replacing))
                return false;
            edit->text = a[i + 2];
            a.remove(i, 3);
        } else if (flag == QStringLiteral("--move")) {
            if (i + 3 >= a.size()) {
                fail(QStringLiteral("--move needs a block number, DX and DY"));
                return false;
            }
            if (!parseInt(a[i + 1], &edit->moving) || !parseDouble(a[i + 2], &edit->dx)
                || !parseDouble(a[i + 3], &edit->dy))
                return false;
            a.remove(i, 4);
        } else {
            ++i;
        }
    }
    return true;
}

// Drags the active block's frame by (dx, dy) pixels, as the pointer does:
// pressed on its border a quarter of the way along the top edge (clear of
// the handles and of the editor inside), moved and released.
void dragActiveFrame(PdfView &view, int dx, int dy)
{
    BlockEditorFrame *frame = view.ensureBlockEditorFrame();
    const QRect content = frame->contentRect();
    const QPointF press(content.left() + std::max(6, content.width() / 4), content.top() - 2);
    const QPointF to = press + QPointF(dx, dy);
    const auto send = [frame](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(
            type, at, frame->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(frame, &event);
    };
    send(QEvent::MouseButtonPress, press, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// blockcommit FILE PAGE OUT [--delete I,J,…] [--replace I TEXT] [--move I DX
// DY]: the page's native layer is loaded into the page view at zoom 1, the
// listed blocks (0-based, in the order nativeblocks prints them) are
// deleted, block I gets TEXT typed over what differs in its editor, or its
// frame is dragged DX points right and DY points down; the layer is then
// committed into the page as the window commits it and saved to OUT (which
// may be FILE). "written" is the rectangle the edited block's text takes on
// the saved page, read back from it.
Registrar blockCommit("blockcommit",
    "FILE PAGE OUT [--delete I,J,...] [--replace I TEXT] [--move I DX DY]",
    [](const QStringList &args) {
        QStringList a = args;
        BlockEdit edit;
        if (!takeBlockEdit(a, &edit))
            return 1;
        if (a.size() != 3)
            return fail(QStringLiteral("usage: blockcommit FILE PAGE OUT [--delete I,J,...] "
                                       "[--replace I TEXT] [--move I DX DY]"));
        int code = 0, page = 0;
        auto doc = openPageOrFail(a[0], a[1], &page, &code);
        if (!doc)
            return code;
        const std::vector<TextBlock> blocks = nativeTextBlocksForPage(*doc, page);
        const int count = int(blocks.size());
        for (int index : std::as_const(edit.deleting))
            if (index < 0 || index >= count)
                return fail(QStringLiteral("no block %1").arg(index));
        for (int index : { edit.replacing, edit.moving })
            if (index >= count)
                return fail(QStringLiteral("no block %1").arg(index));
        const int target = edit.replacing >= 0 ? edit.replacing : edit.moving;
        if (target >= 0 && blocks[size_t(target)].isImage && edit.replacing >= 0)
            return fail(QStringLiteral("block %1 is a picture").arg(target));

        PdfView view;
        view.resize(
            QSize(int(doc->pageSize(page).width()) + 200, int(doc->pageSize(page).height()) + 200));
        view.show();
        view.setDocument(doc.get());
        view.setZoom(1.0);
        view.setOcrBlocks(blocks, page, false);
        // Recognised lines get their fonts matched against the scan before
        // they open, as the window does (without its progress dialog).
        view.ocrBlockPreparer = [doc](TextBlock &block) {
            FontMatchRequest request;
            request.document = doc;
            request.page = block.page;
            request.pageSize = doc->pageSize(block.page);
            request.zoom = PageOcrRules::fontMatchingZoom(request.pageSize, 0);
            request.block = block;
            const std::atomic<bool> cancel { false };
            const OcrPageResult result
                = matchBlockFontsOnPage(request, cancel, [](int, const QString &) {});
            if (result.status != OcrPageResult::Done || result.blocks.size() != 1)
                return false;
            block = result.blocks.front();
            return true;
        };
        QJsonObject out;
        if (target >= 0)
            out.insert("before", blockStateJson(blocks[size_t(target)]));

        if (!edit.deleting.isEmpty()) {
            for (int index : std::as_const(edit.deleting))
                view.selectOcrBlock(index, true);
            view.deleteSelectedOcrBlocks();
        }
        if (target >= 0) {
            view.activateOcrBlock(target);
            if (view.activeOcrBlock != target)
                return fail(QStringLiteral("block %1 does not open in the editor").arg(target));
            if (edit.replacing >= 0 && !typeEditorText(view.activeTextEditor(), edit.text))
                return fail(QStringLiteral("block %1 has no text editor").arg(target));
            if (edit.moving >= 0)
                dragActiveFrame(view, int(std::lround(edit.dx * view.zoom)),
                    int(std::lround(edit.dy * view.zoom)));
            view.deactivateOcrBlock();
            out.insert("after", blockStateJson(view.ocrBlocks[size_t(target)]));
        }

        const std::vector<TextBlock> kept = view.ocrBlocksWithEdits();
        const std::vector<TextBlock> deleted = view.deletedPageBlocks();
        out.insert("kept", int(kept.size()));
        out.insert("deleted", int(deleted.size()));
        QElapsedTimer timer;
        timer.start();
        if (!doc->overlayOcrText(page, kept, false, deleted))
            return fail(
                doc->lastError().isEmpty() ? QStringLiteral("commit failed") : doc->lastError());
        out.insert("commit_ms", timer.elapsed());
        if (!doc->save(a[2]))
            return fail(doc->lastError());
        out.insert("total_ms", timer.elapsed());
        if (target >= 0) {
            // Where the edited block's text really stands once saved: the
            // saved page's blocks that read otherwise than any block before
            // and touch the block's old place.
            int savedCode = 0, savedPage = 0;
            auto saved = openPageOrFail(a[2], a[1], &savedPage, &savedCode);
            if (!saved)
                return savedCode;
            const QRectF old = blocks[size_t(target)].rect.normalized().adjusted(-1, -1, 1, 1);
            const auto near = [](const QRectF &x, const QRectF &y) {
                return std::abs(x.left() - y.left()) <= 0.5 && std::abs(x.top() - y.top()) <= 0.5
                    && std::abs(x.right() - y.right()) <= 0.5
                    && std::abs(x.bottom() - y.bottom()) <= 0.5;
            };
            QRectF written;
            for (const TextBlock &b : nativeTextBlocksForPage(*saved, savedPage)) {
                const QRectF r = b.rect.normalized();
                const bool unchanged
                    = std::any_of(blocks.cbegin(), blocks.cend(), [&](const TextBlock &o) {
                          return o.text == b.text && near(o.rect.normalized(), r);
                      });
                if (!unchanged && r.intersects(old))
                    written = written.isNull() ? r : written.united(r);
            }
            out.insert("written", rectArray(written));
        }
        return ok(out);
    });

} // namespace
