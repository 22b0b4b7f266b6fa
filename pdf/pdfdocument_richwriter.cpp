// The rich-text block writer: an edited block becomes one form object drawn
// by Qt's PDF writer, carrying a JSON copy of the block so it can be read
// back whole for editing.

#include "pdf/pdfcompact.h"
#include "pdf/pdfdocument_commit.h"

#include "pdf/richblock.h"
#include "text/scanfont.h"
#include "text/textblock.h"
#include "text/textparagraph.h"

#include <QBuffer>
#include <algorithm>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <cmath>

namespace pdfinternal {

FS_MATRIX blockPlacement(const TextBlock &block)
{
    const QRectF r = block.rect;
    FS_MATRIX m { 1, 0, 0, 1, float(r.x()), float(r.y()) };
    if (std::abs(block.rotation) <= TextBlockRules::kRotationEpsilon)
        return m;
    // Clockwise on screen is clockwise with y pointing up too, once the page
    // is shown upright: x' = x cos + y sin, y' = -x sin + y cos.
    const double a = block.rotation * M_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const double cx = r.width() / 2, cy = r.height() / 2;
    m.a = float(c);
    m.b = float(-s);
    m.c = float(s);
    m.d = float(c);
    m.e = float(r.x() + cx - (c * cx + s * cy));
    m.f = float(r.y() + cy - (-s * cx + c * cy));
    return m;
}

namespace {

// The block drawn into a one-page PDF of exactly its size.
bool drawBlockPdf(const TextBlock &block, QTextDocument &text, QByteArray *pdf)
{
    const double w = block.rect.width(), h = block.rect.height();
    if (!(w > 0 && h > 0))
        return false;
    QBuffer buffer(pdf);
    if (!buffer.open(QIODevice::WriteOnly))
        return false;
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageSize(
        QPageSize(QSizeF(w, h), QPageSize::Point, QStringLiteral("Text"), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));

    // Faces first: the HTML names them, and an uninstalled face would be
    // replaced by some other font at layout time.
    for (const TextBlock::ScanFace &face : block.scanFaces)
        ScanFont::install(face);
    text.setDocumentMargin(0);
    text.setHtml(block.html);
    double k = 1;
    if (block.paragraph) {
        TextParagraph::layoutForDrawing(block, text);
        k = TextParagraph::kLayoutScale;
    } else {
        text.setTextWidth(w);
    }

    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    painter.translate(block.offsetX, block.offsetY);
    painter.scale(1 / k, 1 / k);
    text.drawContents(&painter, QRectF(-block.offsetX * k, -block.offsetY * k, w * k, h * k));
    return painter.end();
}

// The block drawn as above, opened; `pdf` holds the bytes it reads from.
// For the page, its fonts (subsets all) get the tags subset names carry.
FPDF_DOCUMENT drawnBlock(const TextBlock &block, QTextDocument &text, QByteArray *pdf, bool forPage = false)
{
    if (!drawBlockPdf(block, text, pdf))
        return nullptr;
    if (forPage) {
        QByteArray tagged = pdfcompact::withSubsetTags(*pdf);
        if (!tagged.isEmpty())
            *pdf = std::move(tagged);
    }
    return api().FPDF_LoadMemDocument64(pdf->constData(), size_t(pdf->size()), nullptr);
}

bool markWithJson(FPDF_DOCUMENT doc, FPDF_PAGEOBJECT form, const QByteArray &json)
{
    if (json.size() > RichBlockFormat::kMaxJsonBytes)
        return false;
    FPDF_PAGEOBJECTMARK mark = api().FPDFPageObj_AddMark(form, RichBlockFormat::kMarkName);
    if (!mark)
        return false;
    const QList<QByteArray> parts = RichBlockFormat::chunks(json);
    for (int n = 0; n < parts.size(); ++n) {
        const QByteArray key = QByteArray(RichBlockFormat::kChunkPrefix) + QByteArray::number(n);
        if (!api().FPDFPageObjMark_SetBlobParam(doc, form, mark, key.constData(),
                reinterpret_cast<const unsigned char *>(parts[n].constData()),
                static_cast<unsigned long>(parts[n].size())))
            return false;
    }
    return true;
}

// Where the block's text lands when drawn into a box of its rect's size:
// the lowest baseline and the lowest, leftmost and rightmost glyph edges,
// in points from the box's top left; false when nothing could be drawn or
// read.
struct Reach {
    double lowestBaseline = 0;
    double highestBaseline = 0;
    double bottom = 0;
    double left = 0;
    double right = 0;
    int lines = 0; // distinct baselines
};
bool textReach(const TextBlock &block, Reach *reach)
{
    QByteArray pdf;
    QTextDocument text;
    DocumentHolder temp(drawnBlock(block, text, &pdf));
    if (!temp)
        return false;
    PageHolder page(api().FPDF_LoadPage(temp.get(), 0));
    if (!page)
        return false;
    TextPageHolder textPage(api().FPDFText_LoadPage(page.get()));
    if (!textPage)
        return false;
    const double height = api().FPDF_GetPageHeightF(page.get());
    const int count = api().FPDFText_CountChars(textPage.get());
    bool any = false;
    std::vector<double> baselines;
    for (int i = 0; i < count; ++i) {
        double x = 0, y = 0;
        FS_RECTF box {};
        if (api().FPDFText_IsGenerated(textPage.get(), i) == 1
            || !api().FPDFText_GetCharOrigin(textPage.get(), i, &x, &y)
            || !api().FPDFText_GetLooseCharBox(textPage.get(), i, &box))
            continue;
        const double baseline = height - y;
        if (std::none_of(baselines.begin(), baselines.end(),
                [&](double seen) { return std::abs(seen - baseline) <= 0.5; }))
            baselines.push_back(baseline);
        reach->lowestBaseline = any ? std::max(reach->lowestBaseline, baseline) : baseline;
        reach->highestBaseline = any ? std::min(reach->highestBaseline, baseline) : baseline;
        reach->bottom = std::max(reach->bottom, height - double(std::min(box.bottom, box.top)));
        const double glyphLeft = double(std::min(box.left, box.right));
        reach->left = any ? std::min(reach->left, glyphLeft) : glyphLeft;
        reach->right = std::max(reach->right, double(std::max(box.left, box.right)));
        any = true;
    }
    reach->lines = int(baselines.size());
    return any;
}

// The block as far as its text reaches: text that no longer fits the box it
// had (a longer word typed into a one-line block, more words in a
// paragraph) is never cut off at the box's edge. A block whose every
// paragraph was one line on the page (a heading, a label, a table cell's
// entries) keeps them one line each and widens the way its lines are
// aligned; any other grows downwards.
TextBlock fittedToText(const TextBlock &block)
{
    TextBlock out = block;
    const double w = block.rect.width(), h = block.rect.height();
    if (block.html.isEmpty() || !(w > 0 && h > 0)
        || std::abs(block.rotation) > TextBlockRules::kRotationEpsilon)
        return out;
    constexpr double kRoom = 4000;
    const int hardLines = int(block.text.count(QLatin1Char('\n'))) + 1;
    TextBlock tall = block;
    tall.rect.setHeight(h + kRoom);
    Reach reach;
    if (!textReach(tall, &reach))
        return out;
    // A block read from the page says how many lines it had; one the user
    // made has none, and only a single line of it is taken as a heading.
    const bool linesOfTheirOwn = hardLines == 1
        ? block.lines.size() <= 1
        : !block.lines.empty() && int(block.lines.size()) <= hardLines;
    if (reach.lowestBaseline <= h + 0.5 && !(linesOfTheirOwn && reach.lines > hardLines))
        return out;
    if (linesOfTheirOwn) {
        TextBlock wide = tall;
        wide.rect.setWidth(w + kRoom);
        Reach one;
        if (textReach(wide, &one) && one.lines == hardLines) {
            // Where the lines sit in the wide box tells their alignment:
            // flush left grows to the right, centred grows evenly on both
            // sides so the centre stays, flush right grows to the left.
            const double gapLeft = one.left;
            const double gapRight = wide.rect.width() - one.right;
            const double natural = one.right - one.left;
            // The lines are laid out in the box's width and then shifted by
            // the block's offset, and glyph edges sit inside their advances:
            // a point of slack keeps the longest line from wrapping again.
            if (gapLeft < kRoom / 4) {
                out.rect.setWidth(std::max(w, std::ceil(one.right - block.offsetX + 1.0)));
            } else if (gapRight < kRoom / 4) {
                const double needed = std::ceil(natural + gapRight + 1.0);
                if (needed > w)
                    out.rect.setLeft(out.rect.right() - needed);
            } else {
                const double needed = std::ceil(natural + 2.0);
                if (needed > w) {
                    const double centre = out.rect.center().x();
                    out.rect.setLeft(centre - needed / 2);
                    out.rect.setWidth(needed);
                }
            }
            // Lines the user added still take room below.
            const double grow = std::ceil(one.bottom + 0.5) - h;
            if (one.lowestBaseline > h + 0.5 && grow > 0)
                out.rect.setTop(out.rect.top() - grow);
            return out;
        }
    }
    const double grow = std::ceil(reach.bottom + 0.5) - h;
    if (grow > 0)
        out.rect.setTop(out.rect.top() - grow);
    return out;
}

} // namespace

bool insertRichTextBlockJson(
    FPDF_DOCUMENT doc, FPDF_PAGE page, const TextBlock &block, const QByteArray &json)
{
    if (!doc || !page || json.size() > RichBlockFormat::kMaxJsonBytes)
        return false;
    QByteArray pdf;
    QTextDocument text;
    DocumentHolder temp(drawnBlock(block, text, &pdf, true));
    if (!temp)
        return false;
    {
        PageHolder tempPage(api().FPDF_LoadPage(temp.get(), 0));
        if (!tempPage || !restoreScanTextMapping(temp.get(), tempPage.get(), text, block))
            return false;
    }

    OwnedObject form;
    {
        XObjectHolder xobject(api().FPDF_NewXObjectFromPage(doc, temp.get(), 0));
        if (!xobject)
            return false;
        form.reset(api().FPDF_NewFormObjectFromXObject(xobject.get()));
    }
    if (!form)
        return false;
    const FS_MATRIX m = blockPlacement(block);
    api().FPDFPageObj_Transform(form.get(), m.a, m.b, m.c, m.d, m.e, m.f);
    if (!markWithJson(doc, form.get(), json))
        return false;
    // The page owns the object from here on, whatever happens.
    api().FPDFPage_InsertObject(page, form.release());
    return true;
}

bool insertRichTextBlock(FPDF_DOCUMENT doc, FPDF_PAGE page, const TextBlock &edited)
{
    const TextBlock block = fittedToText(edited);
    QByteArray json = RichBlockFormat::toJson(block);
    // The turn is kept beside the stored keys so a reader that knows it can
    // give the block back turned; readers that do not simply ignore it.
    if (std::abs(block.rotation) > TextBlockRules::kRotationEpsilon) {
        QJsonObject o = QJsonDocument::fromJson(json).object();
        o.insert(QStringLiteral("rotation"), block.rotation);
        json = QJsonDocument(o).toJson(QJsonDocument::Compact);
    }
    return insertRichTextBlockJson(doc, page, block, json);
}

} // namespace pdfinternal
