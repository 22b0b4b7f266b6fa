// Page pictures: the page's image objects (also inside forms) and coloured
// ink areas of the rendered page that no image object covers, each as a
// picture block.

#include "pdf/pdfdocument.h"

#include "pdf/pdfium_internal.h"
#include "pdf/richblock.h"

#include <QMutexLocker>
#include <algorithm>
#include <cmath>

using namespace pdfinternal;

namespace {

// The page render, pointsFromPixels and cutFromRender all use this zoom and must agree on it. The
// pixel limits in inkAreas count in it too: its 12 pixel merge distance is 6 points on the page,
// so another zoom changes which marks are found.
constexpr double kRenderZoom = 2;  // one render pixel is half a point

// A picture found on the page, before it becomes a block. `rect` is in page points with y growing
// upwards, so rect.y() is the lower edge. A null `image` means the pixels are cut from the render
// later, as happens for forms and ink areas.
struct Candidate {
    QRectF rect;
    QImage image;
    bool inkLayer = false;
};

// Tiny, thread-like and page-filling pictures (a scanned page itself) are no
// blocks of their own.
bool isUsablePageImageRect(const QRectF &rect, const QSizeF &pageSize)
{
    const double w = rect.width(), h = rect.height();
    const double pw = pageSize.width(), ph = pageSize.height();
    // The negated tests also refuse a NaN size, which would slip through `w < 4`.
    if (!(w > 0) || !(h > 0) || w < 4 || h < 4)
        return false;
    if (w * h > 0.6 * std::max(pw * ph, 1.0))
        return false;
    if (w > 0.86 * pw && h > 0.86 * ph)
        return false;
    const double aspect = w / h;
    // A rule 200 by 5 points has aspect 40 and is refused; 140 by 4 gives exactly 35 and stays.
    return !(aspect > 35 || aspect < 1.0 / 35);
}

// A saturated colour, neither near black nor near white.
bool isColoredInkPixel(unsigned argb)
{
    const int r = qRed(argb), g = qGreen(argb), b = qBlue(argb);
    const int mx = std::max({r, g, b});
    const int mn = std::min({r, g, b});
    // The spread between the channels stands for saturation: (200, 190, 185) spreads 15 and counts
    // as grey, while the pale (255, 235, 235) spreads 20 and counts as ink.
    return mx > 34 && mn <= 248 && mx - mn >= 20;
}

// Searches depth first and stops at the first image. The caller starts at depth 0, so five levels
// of forms are looked into; an image nested deeper is not seen and the form counts as having none.
bool formContainsImageObject(FPDF_PAGEOBJECT form, int depth)
{
    if (depth >= 5)
        return false;
    const int n = api().FPDFFormObj_CountObjects(form);
    for (int i = 0; i < n; ++i) {
        FPDF_PAGEOBJECT child = api().FPDFFormObj_GetObject(form, static_cast<unsigned long>(i));
        if (!child)
            continue;
        const int type = api().FPDFPageObj_GetType(child);
        if (type == PAGEOBJ_IMAGE)
            return true;
        if (type == PAGEOBJ_FORM && formContainsImageObject(child, depth + 1))
            return true;
    }
    return false;
}

// A picture laid under written text to hide the scanned ink there.
bool isBackgroundPatch(FPDF_PAGEOBJECT object)
{
    const int marks = api().FPDFPageObj_CountMarks(object);
    for (int i = 0; i < marks; ++i) {
        FPDF_PAGEOBJECTMARK mark = api().FPDFPageObj_GetMark(object, static_cast<unsigned long>(i));
        int value = 0;
        if (mark && api().FPDFPageObjMark_GetParamIntValue(mark, "QorlBackgroundV1", &value)
            && value == 1)
            return true;
    }
    return false;
}

// Prefers the picture as the page shows it, with mask and transform applied, and takes the plain
// bitmap only when that rendering fails. If the result is null, extractImages cuts the place from
// the page render instead.
QImage imageObjectPicture(FPDF_DOCUMENT doc, FPDF_PAGE page, FPDF_PAGEOBJECT object)
{
    BitmapHolder bitmap(api().FPDFImageObj_GetRenderedBitmap(doc, page, object));
    if (!bitmap)
        bitmap.reset(api().FPDFImageObj_GetBitmap(object));
    return qImageFromPdfiumBitmap(bitmap.get());
}

// Coloured marks of the render, as pixel rectangles: connected components of
// coloured pixels large enough to be a stroke, merged when close together.
QList<QRect> inkAreas(const QImage &render)
{
    // The render must have 32 bits a pixel, because `ink` reads its scan lines as QRgb;
    // extractImages converts it first.
    const int width = render.width(), height = render.height();
    std::vector<uchar> visited(size_t(width) * size_t(height), 0);
    std::vector<QPoint> stack;
    stack.reserve(4096);
    QList<QRect> areas;
    const auto ink = [&render](int x, int y) {
        return isColoredInkPixel(reinterpret_cast<const QRgb *>(render.constScanLine(y))[x]);
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uchar &seen = visited[size_t(y) * size_t(width) + size_t(x)];
            if (seen || !ink(x, y))
                continue;
            // Pixels are marked when pushed, not when popped, so none enters the stack twice. The
            // explicit stack keeps a large area from exhausting the call stack.
            seen = 1;
            stack.push_back(QPoint(x, y));
            qint64 pixels = 0;
            int minX = x, maxX = x, minY = y, maxY = y;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                ++pixels;
                minX = std::min(minX, p.x());
                maxX = std::max(maxX, p.x());
                minY = std::min(minY, p.y());
                maxY = std::max(maxY, p.y());
                // All eight neighbours count, so a thin diagonal stroke stays in one piece.
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = p.x() + dx, ny = p.y() + dy;
                        if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width
                            || ny >= height)
                            continue;
                        uchar &n = visited[size_t(ny) * size_t(width) + size_t(nx)];
                        if (n || !ink(nx, ny))
                            continue;
                        n = 1;
                        stack.push_back(QPoint(nx, ny));
                    }
                }
            }
            // Both sides must reach 5 pixels as well as the count reaching 40: a coloured rule 100
            // pixels long but 3 high is dropped.
            if (pixels >= 40 && maxX - minX + 1 >= 5 && maxY - minY + 1 >= 5)
                areas.append(QRect(QPoint(minX, minY), QPoint(maxX + 1, maxY + 1)));
        }
    }

    // Strokes within 12 pixels of each other belong to one mark; the earlier
    // area absorbs the later one, until no two are that close.
    bool merged = true;
    while (merged) {
        merged = false;
        for (qsizetype i = 0; i < areas.size(); ++i) {
            for (qsizetype j = i + 1; j < areas.size();) {
                if (areas[i].adjusted(-12, -12, 12, 12).intersects(areas[j])) {
                    areas[i] = areas[i].united(areas[j]);
                    areas.removeAt(j);
                    merged = true;
                    // The grown area may now reach ones already passed over, so the comparison
                    // starts again right after it. The outer loop repeats for areas before `i`,
                    // which were compared with the smaller rectangle.
                    j = i + 1;
                } else {
                    ++j;
                }
            }
        }
    }
    return areas;
}

double area(const QRectF &r) { return r.width() * r.height(); }

// Measures the overlap against the smaller rectangle, so a mark inside a large picture and a small
// picture inside a large mark both count. A 20 by 10 mark with 120 of its 200 square points over a
// picture gives 0.6 and is covered. Objects are tested one at a time; their overlaps are not added
// up.
bool mostlyCovered(const QRectF &rect, const QList<QRectF> &objects)
{
    for (const QRectF &o : objects) {
        const QRectF i = rect.intersected(o);
        if (!(i.width() > 0) || !(i.height() > 0))
            continue;
        const double smaller = std::min(area(rect), area(o));
        // At one square point or less the overlap itself is compared, which avoids dividing by a
        // size near zero.
        const double ratio = smaller <= 1 ? area(i) : area(i) / smaller;
        if (ratio > 0.55)
            return true;
    }
    return false;
}

// Turns render pixels, counted from the top, into page points, counted from the bottom. On a page
// 800 points high, a rectangle at pixel (20, 40) of 60 by 30 becomes x 10, width 30, height 15 and
// y = 800 - 20 - 15 = 765.
QRectF pointsFromPixels(const QRect &px, double pageHeight)
{
    const double zoomInv = 1.0 / kRenderZoom;
    const double x = px.left() * zoomInv;
    // QRect::right() is the last pixel inside, hence the added one.
    const double w = std::max(px.right() - px.left() + 1, 1) * zoomInv;
    const double h = std::max(px.bottom() - px.top() + 1, 1) * zoomInv;
    const double y = pageHeight - px.top() * zoomInv - h;
    return QRectF(x, y, w, h).normalized();
}

// The way back from pointsFromPixels: the upper edge, y plus height, gives the first pixel row.
// With the same 800 point page, y 765 and height 15 give (800 - 780) * 2 = row 40.
QImage cutFromRender(const QImage &render, const QRectF &rect, double pageHeight)
{
    QRect px(int(std::floor(rect.x() * kRenderZoom)),
             int(std::floor((pageHeight - (rect.y() + rect.height())) * kRenderZoom)),
             int(std::ceil(rect.width() * kRenderZoom)), int(std::ceil(rect.height() * kRenderZoom)));
    px = px.normalized().intersected(render.rect());
    // A place off the page, or only one pixel wide or high after clipping, gives a null picture,
    // and extractImages then makes no block of it.
    if (!(px.right() > px.left()) || !(px.bottom() > px.top()))
        return {};
    return render.copy(px).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace


namespace pdfinternal {

// An image's four placed corners are reduced to the upright box around them, so a turned picture
// is held whole. Other types, and images whose corners cannot be read, use the plain bounds. On
// failure the rectangle is empty, which isUsablePageImageRect refuses.
QRectF pageObjectBounds(FPDF_PAGEOBJECT object, int type)
{
    if (type == PAGEOBJ_IMAGE) {
        FS_QUADPOINTSF q{};
        if (api().FPDFPageObj_GetRotatedBounds(object, &q)) {
            const double xs[] = {q.x1, q.x2, q.x3, q.x4};
            const double ys[] = {q.y1, q.y2, q.y3, q.y4};
            const auto [x0, x1] = std::minmax_element(std::begin(xs), std::end(xs));
            const auto [y0, y1] = std::minmax_element(std::begin(ys), std::end(ys));
            return QRectF(*x0, *y0, *x1 - *x0, *y1 - *y0).normalized();
        }
    }
    float left = 0, bottom = 0, right = 0, top = 0;
    if (!api().FPDFPageObj_GetBounds(object, &left, &bottom, &right, &top))
        return {};
    return QRectF(std::min(left, right), std::min(bottom, top), std::abs(right - left),
                  std::abs(top - bottom))
        .normalized();
}

}  // namespace pdfinternal

// Works in three steps: collect image objects and forms as candidates, add the ink areas no
// candidate covers, then give each candidate its pixels. Blocks come in page object order,
// followed by the ink areas.
std::vector<TextBlock> PdfDocument::extractImages(int page) const
{
    std::vector<Candidate> candidates;
    double pageWidth = 0, pageHeight = 0;
    {
        // The page holder is declared after the lock, so the page closes while the mutex is still
        // held. Later steps use only the candidates and the page size.
        QMutexLocker lock(&m_mutex);
        auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
        if (!doc)
            return {};
        PageHolder pdfPage(api().FPDF_LoadPage(doc, page));
        if (!pdfPage)
            return {};
        pageWidth = api().FPDF_GetPageWidthF(pdfPage.get());
        pageHeight = api().FPDF_GetPageHeightF(pdfPage.get());
        const QSizeF pageSize(pageWidth, pageHeight);
        const int objects = api().FPDFPage_CountObjects(pdfPage.get());
        for (int i = 0; i < objects; ++i) {
            FPDF_PAGEOBJECT obj = api().FPDFPage_GetObject(pdfPage.get(), i);
            if (!obj)
                continue;
            const int type = api().FPDFPageObj_GetType(obj);
            if (type != PAGEOBJ_IMAGE && type != PAGEOBJ_FORM)
                continue;
            if (isBackgroundPatch(obj) || storedRichBlock(obj, nullptr))
                continue;
            // A form of paths or text alone is not a picture block.
            if (type == PAGEOBJ_FORM && !formContainsImageObject(obj, 0))
                continue;
            const QRectF rect = pageObjectBounds(obj, type);
            if (!isUsablePageImageRect(rect, pageSize))
                continue;
            Candidate c;
            c.rect = rect;
            // A form has no single bitmap to take, so its image stays null and is cut from the
            // render.
            if (type == PAGEOBJ_IMAGE)
                c.image = imageObjectPicture(doc, pdfPage.get(), obj);
            candidates.push_back(std::move(c));
        }
    }

    // Taken before ink areas join the candidates, so ink is compared with objects only. Objects
    // refused above are absent too: coloured ink on a page-filling scan can still become a block.
    QList<QRectF> objectRects;
    for (const Candidate &c : candidates)
        objectRects.append(c.rect);
    // Ink areas are marks drawn on the page (a signature, a stamp), never
    // text: coloured text set in a font (a TeX manual's red option names)
    // stays text the reader edits, so text objects are left out of the
    // render the marks are looked for in.
    QImage render = renderPageLayer(page, kRenderZoom, 0, PdfRenderLayer::WithoutText, false);
    // Without a render no ink is found, and candidates without a picture of their own are dropped
    // below.
    if (!render.isNull()) {
        render = render.convertToFormat(QImage::Format_RGB32);
        const QSizeF pageSize(pageWidth, pageHeight);
        for (const QRect &px : inkAreas(render)) {
            // Two pixels on each side, one point, keep the soft edge of the strokes inside the
            // cut.
            const QRectF rect = pointsFromPixels(px.adjusted(-2, -2, 2, 2).normalized(), pageHeight);
            if (!isUsablePageImageRect(rect, pageSize))
                continue;
            // Stricter than the 0.6 share allowed for objects: coloured ink over more than a fifth
            // of the page is not taken as a mark.
            if (area(rect) > 0.2 * std::max(pageWidth * pageHeight, 1.0))
                continue;
            if (mostlyCovered(rect, objectRects))
                continue;
            candidates.push_back(Candidate{rect, QImage(), true});
        }
    }

    std::vector<TextBlock> blocks;
    for (Candidate &c : candidates) {
        QImage picture = c.image;
        if (picture.isNull() && !render.isNull())
            picture = cutFromRender(render, c.rect, pageHeight);
        if (picture.isNull())
            continue;
        if (c.inkLayer) {
            // Only the coloured strokes stay; the paper around them goes.
            picture = picture.convertToFormat(QImage::Format_ARGB32);
            // The cleared value is white with zero alpha, which is valid only while the format is
            // not premultiplied; the conversion for the block comes afterwards.
            for (int y = 0; y < picture.height(); ++y) {
                auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
                for (int x = 0; x < picture.width(); ++x)
                    if (!isColoredInkPixel(row[x]))
                        row[x] = 0x00FFFFFFu;
            }
        }
        TextBlock b;
        b.text = QStringLiteral("[image]");
        b.rect = c.rect;
        b.originalRect = c.rect;
        b.page = page;
        b.isImage = true;
        b.inkLayer = c.inkLayer;
        b.image = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        blocks.push_back(std::move(b));
    }
    return blocks;
}

// Gives the pixels per point of the largest image that covers at least nine tenths of the page's
// area, or 0 when there is none or the page cannot be read. A picture of 1700 by 2200 pixels
// filling 612 by 792 points gives about 2.78. Images inside forms are not considered.
double PdfDocument::pagePictureZoom(int page) const
{
    QMutexLocker lock(&m_mutex);
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc)
        return 0;
    PageHolder pdfPage(api().FPDF_LoadPage(doc, page));
    if (!pdfPage)
        return 0;
    const double pageArea = double(api().FPDF_GetPageWidthF(pdfPage.get()))
        * double(api().FPDF_GetPageHeightF(pdfPage.get()));
    if (!(pageArea > 0))
        return 0;
    double zoom = 0;
    double largest = 0;
    const int objects = api().FPDFPage_CountObjects(pdfPage.get());
    for (int i = 0; i < objects; ++i) {
        FPDF_PAGEOBJECT obj = api().FPDFPage_GetObject(pdfPage.get(), i);
        if (!obj || api().FPDFPageObj_GetType(obj) != PAGEOBJ_IMAGE)
            continue;
        float l = 0, b = 0, r = 0, t = 0;
        if (!api().FPDFPageObj_GetBounds(obj, &l, &b, &r, &t))
            continue;
        const double placed = (double(r) - l) * (double(t) - b);
        // On equal areas the earlier image stays.
        if (!(placed >= 0.9 * pageArea) || !(placed > largest))
            continue;
        // Without the page the metadata stays with the pixel size: the
        // picture is not decoded.
        FPDF_IMAGEOBJ_METADATA meta {};
        if (!api().FPDFImageObj_GetImageMetadata(obj, nullptr, &meta) || meta.width == 0
            || meta.height == 0)
            continue;
        // Set only once the pixel size is known, so an image with unreadable metadata does not
        // shut out a smaller one.
        largest = placed;
        // By area, so a picture placed turned a quarter gives the same.
        zoom = std::sqrt(double(meta.width) * double(meta.height) / placed);
    }
    return zoom;
}
