// Scan-face glyphs in a drawn rich block. When Qt's PDF writer did not carry
// a face built from scanned letters into the page as a font, its glyphs came
// out as bare outlines and the characters are gone. The temporary page is
// then rebuilt: every glyph as a filled outline, each character once more as
// invisible text above it, so the block looks like the scan and still reads
// as text.

#include "pdf/pdfdocument_commit.h"

#include "pdf/pdffonts.h"

#include <QAbstractTextDocumentLayout>
#include <QGlyphRun>
#include <QHash>
#include <QPainterPath>
#include <QRawFont>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTransform>
#include <vector>

namespace pdfinternal {

namespace {

// Font names taken from the PDF and family names from Qt are compared with spaces removed on both
// sides, so "QORL Scan A" and "QORLScanA" count as the same face.
QString withoutSpaces(QString text)
{
    text.remove(QLatin1Char(' '));
    return text;
}

// Walks one page object and descends into form objects, so a font used only inside a nested form
// still counts as present. Objects that are not text, and text with no font or no base name, add
// nothing to the set.
void collectFontNames(FPDF_PAGEOBJECT obj, QSet<QString> *names)
{
    const int type = api().FPDFPageObj_GetType(obj);
    if (type == PAGEOBJ_FORM) {
        const int count = api().FPDFFormObj_CountObjects(obj);
        for (int i = 0; i < count; ++i)
            if (FPDF_PAGEOBJECT child
                = api().FPDFFormObj_GetObject(obj, static_cast<unsigned long>(i)))
                collectFontNames(child, names);
        return;
    }
    if (type != PAGEOBJ_TEXT)
        return;
    FPDF_FONT font = api().FPDFTextObj_GetFont(obj);
    if (!font)
        return;
    const QByteArray name = fontBaseName(font);
    if (name.isEmpty())
        return;
    names->insert(withoutSpaces(QString::fromLatin1(name)));
}

// A substring test, not equality: a PDF font name may carry extra parts, such as a subset prefix
// or a style suffix, around the family name. An empty set gives false.
bool containedInSome(const QSet<QString> &names, const QString &part)
{
    for (const QString &name : names)
        if (name.contains(part))
            return true;
    return false;
}

// Sixteen significant digits keep close glyph positions apart in the outline keys. With Qt's
// default of six, 1234.5678 would shrink to 1234.57 and could collide with a neighbour.
QString number(double v)
{
    return QString::number(v, 'g', 16);
}

// One filled outline path for the mapped glyph; false on any engine failure.
bool insertOutline(FPDF_PAGE page, const QPainterPath &path, const QColor &color)
{
    // A glyph without contours, such as a space, has nothing to paint and counts as success.
    const int count = path.elementCount();
    if (count == 0)
        return true;
    // The new path starts at the first element's point, so the loop below begins at element 1.
    const QPainterPath::Element first = path.elementAt(0);
    OwnedObject obj(api().FPDFPageObj_CreateNewPath(float(first.x), float(first.y)));
    if (!obj)
        return false;
    for (int i = 1; i < count; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        bool ok = true;
        switch (e.type) {
        case QPainterPath::MoveToElement:
            ok = api().FPDFPath_MoveTo(obj.get(), float(e.x), float(e.y));
            break;
        case QPainterPath::LineToElement:
            ok = api().FPDFPath_LineTo(obj.get(), float(e.x), float(e.y));
            break;
        case QPainterPath::CurveToElement: {
            if (i + 2 >= count)
                break; // a curve without its two data points is left out
            // QPainterPath stores a cubic curve as three elements: first control point, second
            // control point, end point. A curve at i = 4 therefore also reads 5 and 6, and the
            // extra step of 2 lets the loop go on at 7.
            const QPainterPath::Element c2 = path.elementAt(i + 1);
            const QPainterPath::Element end = path.elementAt(i + 2);
            ok = api().FPDFPath_BezierTo(obj.get(), float(e.x), float(e.y), float(c2.x),
                float(c2.y), float(end.x), float(end.y));
            i += 2;
            break;
        }
        case QPainterPath::CurveToDataElement:
            break;
        }
        if (!ok)
            return false;
    }
    if (!api().FPDFPageObj_SetFillColor(obj.get(), uint(color.red()), uint(color.green()),
            uint(color.blue()), uint(color.alpha()))
        || !api().FPDFPath_SetDrawMode(obj.get(), FILLMODE_WINDING, false))
        return false;
    // The page owns the object from here on. Until this release, every early return leaves it to
    // the holder.
    api().FPDFPage_InsertObject(page, obj.release());
    return true;
}

// A font handle with the way its text has to be written: by character codes when unicode is set,
// otherwise as a wide string. Dropping an entry does not close the font.
struct CachedFont {
    FPDF_FONT font = nullptr;
    bool unicode = false;
};

} // namespace

// Returns true when nothing had to be done or the rebuild succeeded. A false result can come after
// text objects were already removed, so the page is then neither the old one nor a complete new
// one.
bool restoreScanTextMapping(
    FPDF_DOCUMENT doc, FPDF_PAGE page, QTextDocument &text, const TextBlock &block)
{
    if (block.scanFaces.empty())
        return true;
    QSet<QString> fonts;
    const int objects = api().FPDFPage_CountObjects(page);
    for (int i = 0; i < objects; ++i)
        if (FPDF_PAGEOBJECT obj = api().FPDFPage_GetObject(page, i))
            collectFontNames(obj, &fonts);
    // One missing face is enough to rebuild the text of the whole block, not just the glyphs of
    // that face.
    bool allPresent = true;
    for (const TextBlock::ScanFace &face : block.scanFaces)
        allPresent = allPresent && containedInSome(fonts, withoutSpaces(face.family));
    if (allPresent)
        return true;

    // Layout units per page unit. In a paragraph block a glyph at layout x = 160 with offset 10
    // lands at 10 + 160 / 16 = 20.
    const double k = block.paragraph ? 16.0 : 1.0;
    const double height = block.rect.height();
    const double ox = block.offsetX, oy = block.offsetY;

    // Counts down because each removal shifts the indices of the objects behind it. Paths stay on
    // the page, among them the outlines Qt already drew for the scan faces.
    for (int i = api().FPDFPage_CountObjects(page) - 1; i >= 0; --i) {
        FPDF_PAGEOBJECT obj = api().FPDFPage_GetObject(page, i);
        if (!obj || api().FPDFPageObj_GetType(obj) != PAGEOBJ_TEXT)
            continue;
        if (!api().FPDFPage_RemoveObject(page, obj))
            return false;
        // Removing an object from the page hands its ownership to the caller.
        api().FPDFPageObj_Destroy(obj);
    }

    QHash<QString, CachedFont> cache; // fonts of the document's face map
    QSet<QString> outlined;

    text.size(); // lays the document out
    for (QTextBlock tb = text.begin(); tb.isValid(); tb = tb.next()) {
        QTextLayout *layout = tb.layout();
        if (!layout)
            continue;
        const QString blockText = tb.text();
        const QPointF origin = layout->position();
        for (int pos = 0; pos < blockText.size();) {
            // A surrogate pair is handled as one character of two units; a lone high surrogate at
            // the end of the block counts as one.
            const int units
                = blockText.at(pos).isHighSurrogate() && pos + 1 < blockText.size() ? 2 : 1;
            const QString c = blockText.mid(pos, units);
            QTextCursor cursor(tb);
            // A cursor reports the format of the character before it, so it is set just past the
            // current one.
            cursor.setPosition(tb.position() + pos + units);
            const QTextCharFormat format = cursor.charFormat();
            const QColor color = format.hasProperty(QTextFormat::ForegroundBrush)
                ? format.foreground().color()
                : QColor(Qt::black);
            bool textWritten = false;
            const QList<QGlyphRun> runs = layout->glyphRuns(pos, units);
            for (const QGlyphRun &run : runs) {
                const QRawFont raw = run.rawFont();
                const QString family = raw.familyName();
                const QString bare = withoutSpaces(family);
                const bool embedded = containedInSome(fonts, bare);
                // These glyphs are still on the page as paths and must not be painted twice. Those
                // of all other fonts were text objects, removed above, and need a new outline.
                const bool drawnAsOutline
                    = !embedded && family.startsWith(QLatin1String("QORL Scan "));
                const QList<quint32> glyphs = run.glyphIndexes();
                const QList<QPointF> positions = run.positions();
                for (int g = 0; g < glyphs.size() && g < positions.size(); ++g) {
                    const double x = ox + (positions[g].x() + origin.x()) / k;
                    const double y = oy + (positions[g].y() + origin.y()) / k;
                    if (!drawnAsOutline) {
                        const QString key = family + QLatin1Char('|') + QString::number(glyphs[g])
                            + QLatin1Char('|') + number(x) + QLatin1Char('|') + number(y);
                        // Characters that share a glyph, as in a ligature, may report it more than
                        // once at the same spot; it is painted once.
                        if (!outlined.contains(key)) {
                            outlined.insert(key);
                            // Scales layout units to page units and flips y, which grows downwards
                            // in Qt and upwards in PDF. With k = 16, a glyph point (32, -160) ends
                            // up 2 right of and 10 above the glyph's origin.
                            const QPainterPath path = QTransform(1 / k, 0, 0, -1 / k, x, height - y)
                                                          .map(raw.pathForGlyph(glyphs[g]));
                            if (!insertOutline(page, path, color))
                                return false;
                        }
                    }
                    if (textWritten)
                        continue;
                    // A character made of several glyphs is written as text once, at its first
                    // glyph, so extraction does not repeat it.
                    textWritten = true;
                    const QString fontKey = family + QLatin1Char('|')
                        + QString::number(raw.weight()) + QLatin1Char('|')
                        + QString::number(int(raw.style())) + QLatin1Char('|')
                        + QString::number(units);
                    auto it = cache.find(fontKey);
                    // A font is cut to the characters it was made for: one
                    // it lacks brings a larger one of the same face.
                    if (it == cache.end() || (it->unicode && !fontCovers(doc, it->font, c))) {
                        CachedFont loaded;
                        // Weights from 700 up ask for a bold face; 600 does not.
                        loaded.font = loadBestFont(doc, family, raw.weight() > 699,
                            raw.style() != QFont::StyleNormal, c, &loaded.unicode);
                        // Replaces an entry that lacked the character; text objects made earlier
                        // keep their own font.
                        it = cache.insert(fontKey, loaded);
                    }
                    if (!it->font)
                        return false;
                    OwnedObject obj(
                        api().FPDFPageObj_CreateTextObj(doc, it->font, float(raw.pixelSize() / k)));
                    if (!obj)
                        return false;
                    bool set = false;
                    if (it->unicode) {
                        std::vector<uint32_t> codes;
                        set = textCharcodes(it->font, c, &codes)
                            && api().FPDFText_SetCharcodes(obj.get(), codes.data(), codes.size());
                    } else {
                        const QList<ushort> wide = toPdfWide(c);
                        set = api().FPDFText_SetText(
                            obj.get(), reinterpret_cast<FPDF_WIDESTRING>(wide.constData()));
                    }
                    if (!set
                        || !api().FPDFTextObj_SetTextRenderMode(obj.get(), TEXTRENDER_INVISIBLE))
                        return false;
                    // Only a shift, with no flip: text space already has y upwards. It puts the
                    // invisible character on the origin of its outline.
                    api().FPDFPageObj_Transform(obj.get(), 1, 0, 0, 1, x, height - y);
                    api().FPDFPage_InsertObject(page, obj.release());
                }
            }
            pos += units;
        }
    }
    // Removed and inserted objects reach the page's content stream only through this call.
    return api().FPDFPage_GenerateContent(page) != 0;
}

} // namespace pdfinternal
