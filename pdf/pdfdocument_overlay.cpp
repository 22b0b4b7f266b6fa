// The text layer overlay: the blocks of one page, edited by the user or
// recognised from a scan, written back into that page. The page's own text
// that written-back blocks were read from is taken out character by
// character (pdfdocument_textremoval.cpp), so text of other blocks stays as
// it is; scanned ink under changed lines is covered by background patches,
// and each changed block becomes a rich-text object, visible text, invisible
// text fitted to its boxes, a picture or nothing. Blocks the user did not
// change are not written again. Blocks the user deleted go through the same
// removal steps and are written as nothing.
//
// Every change is made to the loaded page's objects first; the page content
// is regenerated only at the very end, so a call that fails part-way closes
// the page and the document shows nothing of the half-done work.

#include "pdf/pdfdocument.h"
#include "pdf/pdfdocument_commit.h"
#include "pdf/pdfdocument_objects.h"
#include "pdf/pdffonts.h"
#include "pdf/richblock.h"
#include "text/blocktext.h"
#include "text/coretranslation.h"
#include "text/textbackground.h"

#include <QHash>
#include <QMutexLocker>
#include <QPainter>
#include <algorithm>
#include <cmath>

using namespace pdfinternal;

namespace {

// A face of a line: its family and style.
struct LineFace {
    QString family;
    bool bold = false;
    bool italic = false;
};

// The face most of a line's characters are set in.
LineFace mainFace(const TextBlock::Line &line)
{
    LineFace best { line.fontFamily, line.bold, line.italic };
    QHash<QString, qsizetype> weight;
    qsizetype most = 0;
    for (const TextBlock::Line::Span &span : line.spans) {
        const QString family = span.fontFamily.isEmpty() ? line.fontFamily : span.fontFamily;
        const QString key = family + QChar(u'\x1f') + QChar(span.bold ? u'b' : u'-') + QChar(span.italic ? u'i' : u'-');
        const qsizetype w = weight[key] += span.text.trimmed().size();
        if (w > most) {
            most = w;
            best = { family, span.bold, span.italic };
        }
    }
    return best;
}

// The face of the run where `text` first differs from the line's own
// text; the face most of the line is set in when that cannot be told.
LineFace faceAtChange(const TextBlock::Line &line, const QString &text)
{
    qsizetype at = 0;
    while (at < line.text.size() && at < text.size() && line.text[at] == text[at])
        ++at;
    while (at > 0 && !line.text[at - 1].isSpace())
        --at; // the changed word's start
    while (at < line.text.size() && line.text[at].isSpace())
        ++at;
    QString joined;
    for (const TextBlock::Line::Span &span : line.spans)
        joined += span.text;
    if (line.spans.empty() || joined != line.text)
        return mainFace(line);
    qsizetype from = 0;
    for (const TextBlock::Line::Span &span : line.spans) {
        if (at < from + span.text.size() && !span.text.trimmed().isEmpty())
            return { span.fontFamily.isEmpty() ? line.fontFamily : span.fontFamily, span.bold,
                span.italic };
        from += span.text.size();
    }
    return mainFace(line);
}

constexpr double kScale = 3.0; // page picture pixels per point for the erasers

bool positive(const QRectF &r)
{
    return r.width() > 0 && r.height() > 0;
}

bool rotated(const TextBlock &b)
{
    return std::abs(b.rotation) > TextBlockRules::kRotationEpsilon;
}

QRectF sourceArea(const TextBlock &b)
{
    return positive(b.originalRect) ? b.originalRect : b.rect;
}

bool isMoved(const TextBlock &b)
{
    return positive(b.originalRect) && b.rect.toRect() != b.originalRect.toRect();
}

// Whether the block's content must be written back into the page. A turned
// block counts: its objects have to be replaced by turned ones.
bool writtenBack(const TextBlock &b, bool allEdited)
{
    if (b.isImage || !positive(b.originalRect))
        return false;
    return allEdited || b.edited || b.richEdited || blockPlainTextChanged(b)
        || b.rect != b.originalRect || rotated(b);
}

// A recognised picture that keeps the words read on it as invisible text.
bool holdsHiddenWords(const TextBlock &b)
{
    return b.isImage
        && std::any_of(b.lines.begin(), b.lines.end(),
            [](const TextBlock::Line &line) { return line.invisible && !line.text.isEmpty(); });
}

// Those words as a block of recognised text, where the picture now stands.
TextBlock hiddenWordsOf(const TextBlock &picture)
{
    TextBlock words;
    words.page = picture.page;
    words.fitToBox = true;
    const QPointF moved = positive(picture.originalRect)
        ? picture.rect.topLeft() - picture.originalRect.topLeft()
        : QPointF();
    for (const TextBlock::Line &line : picture.lines) {
        if (!line.invisible || line.text.isEmpty())
            continue;
        TextBlock::Line kept = line;
        kept.rect.translate(moved);
        for (TextBlock::Line::Word &word : kept.words)
            word.rect.translate(moved);
        words.lines.push_back(kept);
    }
    words.text = TextBlockRules::joinedLineText(words);
    return words;
}

// Text whose ink is not its own glyphs: recognised text over a scan, or a
// line known only by its box.
bool isRasterText(const TextBlock::Line &line)
{
    return line.invisible || (line.spans.empty() && line.sourceChars.empty());
}

bool readBox(FPDF_PAGEOBJECT obj, QRectF *box)
{
    float l = 0, b = 0, r = 0, t = 0;
    if (!api().FPDFPageObj_GetBounds(obj, &l, &b, &r, &t))
        return false;
    *box = QRectF(l, b, r - l, t - b);
    return true;
}

// Fill alpha of the object; -1 when it cannot be read.
int fillAlpha(FPDF_PAGEOBJECT obj)
{
    unsigned r = 0, g = 0, b = 0, a = 0;
    if (!api().FPDFPageObj_GetFillColor(obj, &r, &g, &b, &a))
        return -1;
    return int(a);
}

bool visibleFill(FPDF_PAGEOBJECT obj)
{
    const int alpha = fillAlpha(obj);
    return alpha < 0 || alpha > 4;
}

bool removeObject(FPDF_PAGE page, FPDF_PAGEOBJECT obj)
{
    if (!api().FPDFPage_RemoveObject(page, obj))
        return false;
    api().FPDFPageObj_Destroy(obj);
    return true;
}

// Turns the object last appended to the page by the block's rotation about
// the centre of the block's rectangle.
void turnLastObject(FPDF_PAGE page, const TextBlock &block)
{
    if (!rotated(block))
        return;
    const int count = api().FPDFPage_CountObjects(page);
    FPDF_PAGEOBJECT obj = count > 0 ? api().FPDFPage_GetObject(page, count - 1) : nullptr;
    if (!obj)
        return;
    const double a = block.rotation * M_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const QPointF m = block.rect.center();
    api().FPDFPageObj_Transform(
        obj, c, -s, s, c, m.x() - (c * m.x() + s * m.y()), m.y() - (-s * m.x() + c * m.y()));
}

// Removes the previous invisible layer under every text block that was not
// read from the page character by character (recognised text written again
// as a whole); objects that hold characters of blocks staying are kept.
bool removeTransparentInvisibleTextObjects(FPDF_PAGE page, const std::vector<TextBlock> &blocks,
    const TextRemoval &removal, bool *changed)
{
    for (int i = api().FPDFPage_CountObjects(page) - 1; i >= 0; --i) {
        FPDF_PAGEOBJECT obj = api().FPDFPage_GetObject(page, i);
        if (!obj || api().FPDFPageObj_GetType(obj) != PAGEOBJ_TEXT)
            continue;
        const int alpha = fillAlpha(obj);
        const bool transparent = alpha >= 0 && alpha <= 4;
        if (!transparent && api().FPDFTextObj_GetTextRenderMode(obj) != TEXTRENDER_INVISIBLE)
            continue;
        QRectF box;
        if (removal.kept.contains(obj) || !readBox(obj, &box))
            continue;
        for (size_t k = 0; k < blocks.size(); ++k) {
            const TextBlock &b = blocks[k];
            if ((b.isImage && !holdsHiddenWords(b)) || removal.readFromPage[k]
                || !sourceArea(b).adjusted(-2, -2, 2, 2).contains(box))
                continue;
            if (!removeObject(page, obj))
                return false;
            *changed = true;
            break;
        }
    }
    return true;
}

// A picture object of its own standing where a picture block came from: the
// block is that object, so moving or removing the block moves or removes it.
FPDF_PAGEOBJECT ownPictureObject(FPDF_PAGE page, const QRectF &area)
{
    for (int i = api().FPDFPage_CountObjects(page) - 1; i >= 0; --i) {
        FPDF_PAGEOBJECT obj = api().FPDFPage_GetObject(page, i);
        QRectF box;
        if (!obj || api().FPDFPageObj_GetType(obj) != PAGEOBJ_IMAGE || !readBox(obj, &box))
            continue;
        bool patch = false;
        const int marks = api().FPDFPageObj_CountMarks(obj);
        for (int m = 0; m < marks && !patch; ++m) {
            int version = 0;
            FPDF_PAGEOBJECTMARK mark
                = api().FPDFPageObj_GetMark(obj, static_cast<unsigned long>(m));
            patch = mark
                && api().FPDFPageObjMark_GetParamIntValue(mark, kBackgroundVersionKey, &version);
        }
        if (patch)
            continue;
        constexpr double tolerance = 2.0;
        if (std::abs(box.left() - area.left()) <= tolerance
            && std::abs(box.right() - area.right()) <= tolerance
            && std::abs(box.top() - area.top()) <= tolerance
            && std::abs(box.bottom() - area.bottom()) <= tolerance)
            return obj;
    }
    return nullptr;
}

bool appendWhiteRect(FPDF_PAGE page, const QRectF &area)
{
    OwnedObject rect(api().FPDFPageObj_CreateNewRect(
        float(area.x()), float(area.y()), float(area.width()), float(area.height())));
    if (!rect || !api().FPDFPageObj_SetFillColor(rect.get(), 255, 255, 255, 255)
        || !api().FPDFPath_SetDrawMode(rect.get(), FILLMODE_WINDING, false))
        return false;
    api().FPDFPage_InsertObject(page, rect.release());
    return true;
}

// The fonts one call writes with (they belong to the document's face map).
struct FontCache {
    QHash<QString, FPDF_FONT> fonts;
    QHash<QString, bool> unicode;
};

QString fontKey(const TextBlock::Line &line)
{
    return line.fontFamily + QLatin1Char('|') + QLatin1Char(line.bold ? '1' : '0')
        + QLatin1Char(line.italic ? '1' : '0') + QString::number(int(line.fontKind));
}

// Everything one call needs to write a block's text.
struct Writer {
    FPDF_DOCUMENT doc;
    FPDF_PAGE page;
    FontCache &cache;
    const QString &coverage;
    QString error; // the reason of the first failure the user can act on

    FPDF_FONT cachedFont(const TextBlock::Line &line, bool *unicode)
    {
        const QString key = fontKey(line);
        if (!cache.fonts.contains(key)) {
            bool flag = false;
            FPDF_FONT f = loadBestFont(doc, line.fontFamily, line.bold, line.italic, coverage,
                &flag, page, line.fontKind);
            cache.fonts.insert(key, f);
            cache.unicode.insert(key, flag);
        }
        *unicode = cache.unicode.value(key);
        return cache.fonts.value(key);
    }

    bool text(const TextBlock &block, const QString &t, const QRectF &rect, const QString &family,
        float size, const QColor &color, bool bold, bool italic, bool invisible, bool fit,
        FPDF_FONT font, bool unicode, bool appendSpace, const QString &alignReference)
    {
        QString why;
        const bool ok
            = insertTextObject(doc, page, t, rect, family, size, color, bold, italic, invisible,
                fit, font, font && unicode ? &t : nullptr, appendSpace, alignReference, &why);
        if (!ok) {
            if (error.isEmpty())
                error = why;
            return false;
        }
        turnLastObject(page, block);
        return true;
    }

    bool plainText(const TextBlock &block, bool invisible);
};

bool Writer::plainText(const TextBlock &block, bool invisible)
{
    const QColor clear(0, 0, 0, 0);
    if (block.lines.empty()) {
        if (block.text.trimmed().isEmpty())
            return true;
        return text(block, block.text, block.rect, block.fontFamily, block.fontSize,
            invisible ? clear : block.color, block.bold, block.italic, invisible, invisible,
            nullptr, false, false, QString());
    }
    const bool replaced = blockPlainTextChanged(block);
    QStringList texts;
    if (replaced) {
        texts = block.text.split(QLatin1Char('\n'));
    } else {
        for (const TextBlock::Line &line : block.lines)
            texts.append(line.text);
    }
    const int lineCount = int(block.lines.size());
    for (int i = 0; i < texts.size(); ++i) {
        TextBlock::Line line = block.lines[size_t(std::min(i, lineCount - 1))];
        const QString before = line.text;
        if (i >= lineCount) {
            const double step = std::max(1.25 * line.rect.height(), 6.0);
            line.rect.translate(0, -(i - lineCount + 1) * step);
        }
        if (texts[i] != line.text) {
            line.words.clear();
            line.spans.clear();
        }
        line.text = texts[i];
        if (line.text.trimmed().isEmpty())
            continue;
        if (!invisible) {
            if (!text(block, line.text, line.rect, line.fontFamily, line.fontSize, line.color,
                    line.bold, line.italic, false, false, nullptr, false, false, before))
                return false;
            continue;
        }
        bool unicode = false;
        FPDF_FONT font = cachedFont(line, &unicode);
        if (line.words.empty()) {
            if (!text(block, line.text, line.rect, line.fontFamily, line.fontSize, clear, line.bold,
                    line.italic, true, true, font, unicode, false, QString()))
                return false;
            continue;
        }
        for (size_t w = 0; w < line.words.size(); ++w) {
            const TextBlock::Line::Word &word = line.words[w];
            if (word.text.isEmpty())
                continue;
            if (!text(block, word.text, word.rect, line.fontFamily, line.fontSize, clear, line.bold,
                    line.italic, true, true, font, unicode, w + 1 < line.words.size(), QString()))
                return false;
        }
    }
    return true;
}

bool isVisibleText(FPDF_PAGEOBJECT obj)
{
    return api().FPDFPageObj_GetType(obj) == PAGEOBJ_TEXT
        && api().FPDFTextObj_GetTextRenderMode(obj) != TEXTRENDER_INVISIBLE && visibleFill(obj);
}

// True when the page already shows visible text inside the block's
// rectangle, or the block lies inside one shown text object: recognised text
// there needs no invisible copy.
bool pageShowsText(FPDF_PAGE page, const QRectF &rect)
{
    const QRectF area = rect.adjusted(-2, -2, 2, 2);
    const int count = api().FPDFPage_CountObjects(page);
    for (int i = 0; i < count; ++i) {
        FPDF_PAGEOBJECT obj = api().FPDFPage_GetObject(page, i);
        QRectF box;
        if (obj && isVisibleText(obj) && readBox(obj, &box)
            && (area.contains(box) || box.adjusted(-2, -2, 2, 2).contains(rect)))
            return true;
    }
    return false;
}

// The page picture in the page's own unturned space, where block rectangles
// live, and that space's height in points. A turned page is turned back for
// the render only.
QImage unrotatedPicture(FPDF_PAGE page, double scale, double *height)
{
    const int rotation = api().FPDFPage_GetRotation(page);
    if (rotation != 0)
        api().FPDFPage_SetRotation(page, 0);
    *height = api().FPDF_GetPageHeightF(page);
    QImage image = renderLoadedPageImage(page, scale);
    if (rotation != 0)
        api().FPDFPage_SetRotation(page, rotation);
    return image;
}

QString failedWriteText()
{
    return coreTranslate(
        QStringLiteral("Не удалось записать правку на страницу; изменения не применены."));
}

} // namespace

bool PdfDocument::overlayOcrText(int page, const std::vector<TextBlock> &blocks, bool allEdited)
{
    return overlayOcrText(page, blocks, allEdited, {});
}

bool PdfDocument::overlayOcrText(int page, const std::vector<TextBlock> &written, bool allEdited,
    const std::vector<TextBlock> &deleted)
{
    QMutexLocker lock(&m_mutex);
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc || (written.empty() && deleted.empty()) || page < 0)
        return false;
    // A deleted block takes part in every removal step as an edited block
    // of its own place; the writing steps see only the written blocks.
    std::vector<TextBlock> blocks = written;
    for (const TextBlock &d : deleted) {
        TextBlock gone = d;
        gone.edited = true;
        blocks.push_back(std::move(gone));
    }
    const size_t writtenCount = written.size();
    const auto isDeleted = [writtenCount, &blocks](const TextBlock &b) {
        return size_t(&b - blocks.data()) >= writtenCount;
    };
    PageHolder pdfPage(api().FPDF_LoadPage(doc, page));
    if (!pdfPage)
        return false;
    restoreLostKerningUnlocked(pdfPage.get(), page);
    FPDF_PAGE p = pdfPage.get();
    bool changed = false;

    // The program's own stored blocks under written-back blocks go whole:
    // each is one block of its own.
    std::vector<FPDF_PAGEOBJECT> replaced;
    const int objectCount = api().FPDFPage_CountObjects(p);
    for (int i = 0; i < objectCount; ++i) {
        FPDF_PAGEOBJECT obj = api().FPDFPage_GetObject(p, i);
        TextBlock stored;
        if (!obj || !storedRichBlock(obj, &stored) || !visibleFill(obj))
            continue;
        for (const TextBlock &b : blocks) {
            if (writtenBack(b, allEdited) && b.originalRect.adjusted(-2, -2, 2, 2).contains(stored.rect)) {
                replaced.push_back(obj);
                break;
            }
        }
    }
    // Blocks whose change lies inside their lines from one of them on give
    // only those lines back (planned on the page as it is, before anything
    // on it changes).
    std::vector<LineRewrite> lineRewrites(blocks.size());
    std::vector<PageChar> pageChars;
    quint32 stamp = 0;
    bool read = false;
    if (replaced.empty()) {
        for (size_t i = 0; i < writtenCount; ++i) {
            const TextBlock &b = blocks[i];
            if (!blockPlainTextChanged(b) || b.lines.empty() || b.lines.front().sourceChars.empty())
                continue;
            if (!read && !readPageChars(p, &pageChars, &stamp))
                break;
            read = true;
            planLineRewrite(doc, p, pageChars, stamp, b, &lineRewrites[i]);
        }
    }
    for (FPDF_PAGEOBJECT obj : replaced) {
        if (!removeObject(p, obj)) {
            setLastError(failedWriteText());
            return false;
        }
        changed = true;
    }

    // The page's own text under written-back blocks, character by character.
    std::vector<bool> goes(blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i)
        goes[i] = writtenBack(blocks[i], allEdited);
    // A block that gives back some lines only stands for those lines here;
    // its other lines stay as a block of their own.
    std::vector<TextBlock> removing = blocks;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const int k = lineRewrites[i].line;
        if (k < 0)
            continue;
        const auto from = blocks[i].lines.begin() + k;
        const auto to = from + lineRewrites[i].count;
        TextBlock others = blocks[i];
        others.lines.erase(others.lines.begin() + k, others.lines.begin() + k + lineRewrites[i].count);
        removing[i].lines.assign(from, to);
        removing.push_back(std::move(others));
        goes.push_back(false);
    }
    TextRemoval removal;
    // The characters read for the plans are the page's still: nothing has
    // changed it since.
    if (!removeBlockCharacters(
            doc, p, removing, goes, &removal, { read ? &pageChars : nullptr, stamp })) {
        setLastError(failedWriteText());
        return false;
    }
    removal.readFromPage.resize(blocks.size());
    changed = changed || removal.changed;
    if (!removeTransparentInvisibleTextObjects(p, blocks, removal, &changed)) {
        setLastError(failedWriteText());
        return false;
    }

    // Pictures that left their place (or were removed): a picture object of
    // its own goes away; ink that is part of a scanned picture is painted over.
    for (const TextBlock &b : blocks) {
        if (!b.isImage || !positive(b.originalRect))
            continue;
        const bool removed = (b.image.isNull() && b.edited) || isDeleted(b);
        if (b.image.isNull() && !removed)
            continue;
        if (!b.edited && !isMoved(b))
            continue;
        if (!b.inkLayer) {
            if (FPDF_PAGEOBJECT own = ownPictureObject(p, b.originalRect.normalized())) {
                if (!removeObject(p, own)) {
                    setLastError(failedWriteText());
                    return false;
                }
                changed = true;
                continue;
            }
            const QRectF grown = b.originalRect.normalized().adjusted(-1.5, -1.5, 1.5, 1.5);
            if (grown.width() > 0.1 && grown.height() > 0.1) {
                if (!appendWhiteRect(p, grown)) {
                    setLastError(failedWriteText());
                    return false;
                }
                // A moved picture is written again below; a removed one
                // leaves only this cover, which must reach the page.
                changed = changed || removed;
            }
        } else if (!b.image.isNull()) {
            if (!insertImageObject(
                    doc, p, b.originalRect, TextBackground::inkCoverMask(b.image), false)) {
                setLastError(failedWriteText());
                return false;
            }
            changed = true;
        }
    }

    // Scanned ink under changed lines is erased into background patches.
    bool needPicture = false;
    for (const TextBlock &b : blocks) {
        if (!writtenBack(b, allEdited))
            continue;
        bool raster = b.lines.empty() && b.html.isEmpty();
        for (const TextBlock::Line &line : b.lines)
            raster = raster || isRasterText(line);
        needPicture = needPicture || raster;
    }
    needPicture = needPicture || !removal.covered.isEmpty();
    double pageHeight = 0;
    QImage pagePicture = needPicture ? unrotatedPicture(p, kScale, &pageHeight) : QImage();
    QList<QRectF> erasers;
    if (!pagePicture.isNull()) {
        const QRect bounds = pagePicture.rect();
        const auto addEraser = [&](const QRectF &s) {
            const QRectF px(kScale * s.x() - 3, kScale * (pageHeight - s.y() - s.height()) - 3,
                kScale * s.width() + 6, kScale * s.height() + 6);
            const QRect clipped = px.normalized().toAlignedRect() & bounds;
            if (!clipped.isEmpty())
                erasers.append(QRectF(clipped));
        };
        for (const QRectF &s : std::as_const(removal.covered))
            addEraser(s);
        for (const TextBlock &b : blocks) {
            if (!writtenBack(b, allEdited))
                continue;
            const QPointF d = b.originalRect.bottomLeft() - b.rect.bottomLeft();
            QList<QRectF> sources;
            for (const TextBlock::Line &line : b.lines)
                if (isRasterText(line))
                    sources.append(line.rect.translated(d));
            if (b.lines.empty() && b.html.isEmpty())
                sources.append(sourceArea(b));
            for (const QRectF &s : std::as_const(sources))
                addEraser(s);
        }
    }
    if (!erasers.isEmpty()) {
        QImage canvas = pagePicture.copy();
        {
            QPainter painter(&canvas);
            TextBackground::drawRasterTextErasers(painter, pagePicture,
                QRectF(0, 0, pagePicture.width(), pagePicture.height()), erasers);
        }
        for (const QRectF &area : erasers) {
            const QRect r = area.adjusted(-2, -2, 2, 2).toAlignedRect() & canvas.rect();
            if (r.isEmpty())
                continue;
            const QRectF at(r.left() / kScale, pageHeight - (r.top() + r.height()) / kScale,
                r.width() / kScale, r.height() / kScale);
            if (!insertImageObject(doc, p, at, canvas.copy(r), true)) {
                setLastError(failedWriteText());
                return false;
            }
            changed = true;
        }
    }

    // Only the written blocks are written.
    blocks.resize(writtenCount);
    QString coverage;
    for (const TextBlock &b : blocks) {
        if (b.isImage) {
            if (holdsHiddenWords(b))
                coverage += hiddenWordsOf(b).text;
            continue;
        }
        coverage += b.text;
        for (const TextBlock::Line &line : b.lines)
            coverage += line.text;
    }
    FontCache cache;
    Writer writer { doc, p, cache, coverage, QString() };
    const auto writeFailed = [&] {
        setLastError(writer.error.isEmpty() ? failedWriteText() : writer.error);
        return false;
    };

    for (const TextBlock &b : blocks) {
        if (b.isImage) {
            // The words read on a recognised picture go (again) over it as
            // invisible text; the earlier layer under it was removed above.
            if (holdsHiddenWords(b) && !removal.readFromPage[size_t(&b - blocks.data())]) {
                changed = true;
                if (!writer.plainText(hiddenWordsOf(b), true))
                    return writeFailed();
            }
            if (b.image.isNull())
                continue;
            if (positive(b.originalRect) && !b.edited && !isMoved(b))
                continue;
            if (!insertImageObject(doc, p, b.rect, b.image, false))
                return writeFailed();
            turnLastObject(p, b);
            changed = true;
            continue;
        }
        const bool edited = allEdited || b.edited;
        const bool blockChanged
            = blockPlainTextChanged(b) || b.richEdited || isMoved(b) || rotated(b);
        const bool hasHtml = !b.html.isEmpty();
        // An unchanged block keeps what the page has: its own text when it
        // was read from the page, and recognised text is written (again)
        // only as the invisible layer over the scan it stands for.
        const bool fromPage = removal.readFromPage[size_t(&b - blocks.data())];
        enum { Nothing, Rich, Visible, Invisible } action = Nothing;
        if (edited || blockChanged)
            action = hasHtml ? Rich : Visible;
        else if (!fromPage && (!hasHtml || !b.lines.empty()))
            action = b.fitToBox || !pageShowsText(p, b.rect) ? Invisible : Nothing;
        if (action == Nothing)
            continue;
        LineRewrite &rewrite = lineRewrites[size_t(&b - blocks.data())];
        if (rewrite.line >= 0) {
            changed = true;
            if (writeRewrittenLine(p, rewrite))
                continue;
            for (const LineRewrite::NewLine &fresh : rewrite.lines) {
                const TextBlock::Line &line = b.lines[size_t(fresh.like)];
                if (fresh.text.trimmed().isEmpty())
                    continue;
                // One face for the whole line: that of the run where the
                // change begins, so the new words look like the ones they
                // replace (not like a bold option name at the line's start).
                const LineFace face = faceAtChange(line, fresh.text);
                if (!writer.text(b, fresh.text, line.rect.translated(0, fresh.lift),
                        face.family, line.fontSize, line.color, face.bold, face.italic, false,
                        false, nullptr, false, false, line.text))
                    return writeFailed();
            }
            continue;
        }
        if (action == Rich) {
            if (!insertRichTextBlock(doc, p, b)) {
                // The block stays as the user left it in the view; nothing of
                // this call reaches the page.
                return false;
            }
            changed = true;
            continue;
        }
        changed = true;
        if (!writer.plainText(b, action == Invisible))
            return writeFailed();
    }

    if (changed) {
        if (!regeneratePageContent(doc, p)) {
            setLastError(failedWriteText());
            return false;
        }
        m_modified = true;
        touchUnlocked(page);
    }
    return true;
}
