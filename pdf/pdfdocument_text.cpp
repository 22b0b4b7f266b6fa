// Text extraction: the page's stored rich blocks followed by one block per
// line of native text with spans, words, style and sampled ink colour, and
// the plain text of a page or the whole document.

#include "pdf/pdfdocument.h"

#include "pdf/pdfdocument_commit.h"
#include "pdf/pdfium_internal.h"
#include "pdf/richblock.h"

#include <QHash>
#include <QMutexLocker>
#include <QSet>
#include <algorithm>
#include <cmath>

using namespace pdfinternal;

namespace {

// One character as the engine reports it.
struct CharInfo {
    int index = -1;  // in the page's character list; -1 for characters the engine made up
    double baseline = 0;  // the y of the glyph's origin
    bool hasBaseline = false;
    QString text;
    QRectF rect;
    QString fontFamily;
    QColor color = Qt::black;
    double fontSize = 10;
    bool bold = false;
    bool italic = false;
    bool invisible = false;
    FaceChoice::Kind fontKind = FaceChoice::Kind::Unknown;
    bool fontSlanted = false; // the face itself, not a made-up slant
};

// What the page's fonts say of themselves, read once per font of a page.
using FontFaces = QHash<FPDF_FONT, FaceChoice::Face>;

FaceChoice::Face faceOfFont(FPDF_FONT font, const QString &name, FontFaces *faces)
{
    if (!font)
        return FaceChoice::faceOf(name, {});
    const auto it = faces->constFind(font);
    if (it != faces->constEnd())
        return it.value();
    FaceChoice::Descriptor d;
    d.flags = api().FPDFFont_GetFlags(font);
    int angle = 0;
    if (api().FPDFFont_GetItalicAngle(font, &angle))
        d.italicAngle = angle;
    const FaceChoice::Face face = FaceChoice::faceOf(name, d);
    faces->insert(font, face);
    return face;
}

bool isBlank(const CharInfo &c) { return c.text.trimmed().isEmpty(); }

bool charHasVisibleInk(const CharInfo &c)
{
    return !isBlank(c) && c.rect.width() > 0.01 && c.rect.height() > 0.01;
}

double centreY(const QRectF &r) { return r.y() + r.height() / 2; }

constexpr unsigned int kSoftHyphen = 0x00AD;

QString codePointText(unsigned int u)
{
    if (u == 0)
        return {};
    if (u > 0x10FFFF)
        return QString(QChar::ReplacementCharacter);
    const char32_t c = char32_t(u);
    return QString::fromUcs4(&c, 1);
}

// A ligature or another presentation form (U+FB00..U+FB4F) as the letters it
// stands for, so that block text holds words that search and typing know:
// "\uFB01ve" reads "five". Other characters are left as they are.
QString lettersOf(unsigned int u)
{
    QString text = codePointText(u);
    if (u >= 0xFB00 && u <= 0xFB4F)
        text = text.normalized(QString::NormalizationForm_KC);
    return text;
}

// The font's name without a subset prefix, its hyphens as spaces.
QString cleanFontFamily(QByteArray name)
{
    const int zero = name.indexOf('\0');
    if (zero >= 0)
        name.truncate(zero);
    QString family = QString::fromUtf8(name);
    const qsizetype plus = family.indexOf(QLatin1Char('+'));
    if (plus >= 0 && plus + 1 < family.size())
        family = family.mid(plus + 1);
    family.replace(QLatin1Char('-'), QLatin1Char(' '));
    family = family.trimmed();
    if (family.isEmpty())
        family = QStringLiteral("Times New Roman");
    return family;
}

QString fontNameOf(FPDF_TEXTPAGE textPage, int index)
{
    const unsigned long size = api().FPDFText_GetFontInfo(textPage, index, nullptr, 0, nullptr);
    if (size == 0 || size > 65536)
        return cleanFontFamily({});
    QByteArray name(qsizetype(size), '\0');
    if (api().FPDFText_GetFontInfo(textPage, index, name.data(), size, nullptr) == 0)
        return cleanFontFamily({});
    return cleanFontFamily(name);
}

CharInfo readChar(FPDF_TEXTPAGE textPage, int index, unsigned int code, const QRectF &rect,
                  FPDF_PAGEOBJECT textObject, FontFaces *faces)
{
    CharInfo c;
    c.index = textObject ? index : -1;
    c.text = lettersOf(code);
    c.rect = rect;
    double ox = 0, oy = 0;
    c.hasBaseline = api().FPDFText_GetCharOrigin(textPage, index, &ox, &oy) != 0;
    c.baseline = oy;
    const double size = api().FPDFText_GetFontSize(textPage, index);
    c.fontSize = size > 0 ? size : std::max(rect.height(), 6.0);
    c.fontFamily = fontNameOf(textPage, index);
    // Style comes from the font (its name, its descriptor) and from a
    // stroked fill, never from stem widths: a sturdy book face is no bold.
    const FPDF_TEXT_RENDERMODE mode
        = textObject ? api().FPDFTextObj_GetTextRenderMode(textObject) : TEXTRENDER_FILL;
    const FaceChoice::Face face = faceOfFont(
        textObject ? api().FPDFTextObj_GetFont(textObject) : nullptr, c.fontFamily, faces);
    c.fontKind = face.kind;
    c.fontSlanted = face.italic;
    c.bold = face.bold || mode == TEXTRENDER_FILL_STROKE;
    c.italic = face.italic;
    unsigned int r = 0, g = 0, b = 0, a = 0;
    if (api().FPDFText_GetFillColor(textPage, index, &r, &g, &b, &a)) {
        if (r > 255 || g > 255 || b > 255 || a > 255)
            c.color = QColor();
        else
            c.color = QColor(int(r), int(g), int(b), int(a));
    }
    const bool transparentFill = c.color.isValid() && c.color.alpha() <= 8;
    const bool invisibleMode = mode == TEXTRENDER_INVISIBLE;
    c.invisible = transparentFill || invisibleMode;
    return c;
}

// The character whose style stands for character i: itself when inked, else
// the next inked one, else the nearest inked one before it.
CharInfo styleReferenceForChar(const QList<CharInfo> &chars, int i)
{
    if (chars.isEmpty())
        return CharInfo();
    if (charHasVisibleInk(chars[i]))
        return chars[i];
    for (int j = i + 1; j < chars.size(); ++j)
        if (charHasVisibleInk(chars[j]))
            return chars[j];
    for (int j = i - 1; j >= 0; --j)
        if (charHasVisibleInk(chars[j]))
            return chars[j];
    return chars[i];
}

// Removes blanks from both ends; a piece with no ink left is no segment.
void appendCleanSegment(const QList<CharInfo> &chars, int from, int to,
                        QList<QList<CharInfo>> *out)
{
    while (from < to && isBlank(chars[from]))
        ++from;
    while (to > from && isBlank(chars[to - 1]))
        --to;
    bool inked = false;
    for (int i = from; i < to && !inked; ++i)
        inked = charHasVisibleInk(chars[i]);
    if (inked)
        out->append(chars.mid(from, to - from));
}

// Cuts a collected line where the text steps back to the left on the same
// baseline or leaves a wide gap: both mean separate runs of text.
QList<QList<CharInfo>> splitNativePdfLineChars(const QList<CharInfo> &chars)
{
    std::vector<double> heights, widths;
    for (const CharInfo &c : chars) {
        if (!charHasVisibleInk(c))
            continue;
        heights.push_back(std::max(c.rect.height(), 1.0));
        widths.push_back(std::max(c.rect.width(), 0.1));
    }
    if (heights.size() < 2)
        return {chars};
    std::sort(heights.begin(), heights.end());
    std::sort(widths.begin(), widths.end());
    const double mh = heights[heights.size() / 2];
    const double mw = widths.empty() ? std::max(0.45 * mh, 2.0) : widths[widths.size() / 2];
    const double gapLimit = std::max({1.1 * mh, 4.5 * mw, 8.0});
    const double backStep = std::max(2 * mw, 4.0);

    QList<QList<CharInfo>> segments;
    int start = 0;
    int previous = -1;
    for (int i = 0; i < chars.size(); ++i) {
        const CharInfo &c = chars[i];
        if (!charHasVisibleInk(c))
            continue;
        if (previous >= 0 && chars[previous].rect != c.rect) {  // not a ligature's letter
            const QRectF &p = chars[previous].rect;
            const bool stepsBack = p.x() + p.width() > c.rect.x() + backStep
                                   && std::abs(centreY(c.rect) - centreY(p)) <= 0.55 * mh;
            const bool wideGap = c.rect.x() - (p.x() + p.width()) > gapLimit;
            if (stepsBack || wideGap) {
                appendCleanSegment(chars, start, i, &segments);
                start = i;
            }
        }
        previous = i;
    }
    appendCleanSegment(chars, start, int(chars.size()), &segments);
    if (segments.isEmpty())
        segments.append(chars);
    return segments;
}

// The engine keeps sizes in single precision (12.15 comes back as
// 12.1499996), so sizes are compared in thousandths of a point: a change of
// 0.15 pt starts a new span, 0.14 pt does not.
bool sameSize(double a, double b)
{
    return std::round(std::abs(a - b) * 1000) < 150;
}

bool sameStyle(const CharInfo &a, const CharInfo &b)
{
    return a.fontFamily == b.fontFamily && sameSize(a.fontSize, b.fontSize) && a.color == b.color
           && a.bold == b.bold && a.italic == b.italic && a.fontKind == b.fontKind;
}

TextBlock::Line::Span spanFrom(const CharInfo &style)
{
    TextBlock::Line::Span s;
    s.fontSize = float(style.fontSize);
    s.fontFamily = style.fontFamily;
    s.color = style.color.isValid() ? style.color : QColor(Qt::black);
    s.bold = style.bold;
    s.italic = style.italic;
    s.fontKind = style.fontKind;
    s.fontSlanted = style.fontSlanted;
    return s;
}

TextBlock::Line lineFromChars(const QList<CharInfo> &chars)
{
    TextBlock::Line line;
    if (chars.isEmpty())
        return line;
    QRectF rect = chars.first().rect;
    for (const CharInfo &c : chars) {
        line.text += c.text;
        rect = rect.united(c.rect);
        if (c.invisible)
            line.invisible = true;
        if (c.index >= 0)
            line.sourceChars.push_back(c.index);
    }
    line.rect = rect.normalized();
    line.matchFonts = line.invisible;
    line.fitToBox = line.invisible;

    const CharInfo ref = styleReferenceForChar(chars, 0);
    line.fontFamily = ref.fontFamily;
    line.fontSize = float(ref.fontSize);
    line.color = ref.color.isValid() ? ref.color : QColor(Qt::black);
    line.bold = ref.bold;
    line.italic = ref.italic;
    line.fontKind = ref.fontKind;
    line.fontSlanted = ref.fontSlanted;

    CharInfo current = ref;
    TextBlock::Line::Span span = spanFrom(ref);
    for (int i = 0; i < chars.size(); ++i) {
        const CharInfo style = styleReferenceForChar(chars, i);
        if (sameStyle(style, current)) {
            span.text += chars[i].text;
            continue;
        }
        if (!span.text.isEmpty())
            line.spans.push_back(span);
        current = style;
        span = spanFrom(style);
        span.text = chars[i].text;
    }
    if (!span.text.isEmpty())
        line.spans.push_back(span);

    TextBlock::Line::Word word;
    bool inWord = false;
    for (const CharInfo &c : chars) {
        if (c.text.trimmed().isEmpty()) {
            if (inWord)
                line.words.push_back(word);
            inWord = false;
            continue;
        }
        if (!inWord) {
            word = TextBlock::Line::Word();
            word.confidence = 100;
            word.rect = c.rect;
            inWord = true;
        } else {
            word.rect = word.rect.united(c.rect);
        }
        word.text += c.text;
        if (c.index >= 0)
            word.sourceChars.push_back(c.index);
    }
    if (inWord)
        line.words.push_back(word);
    return line;
}

// The page picture in which the ink under lines is sampled.
struct PagePicture {
    FPDF_PAGE page = nullptr;
    double scale = 2.5;
    double width = 0;
    double height = 0;
    QImage image;
    bool rendered = false;

    // Rendered on first use: a page without invisible text never pays for it.
    const QImage &get()
    {
        if (!rendered) {
            rendered = true;
            image = renderLoadedPageImage(page, scale);
        }
        return image;
    }
};

// The colour of the ink under a line: coloured ink when there is any (a
// stamp or coloured print under recognised text), else the dark ink.
QColor sampleInkColor(PagePicture &picture, const QRectF &lineRect)
{
    if (!(lineRect.width() > 0) || !(lineRect.height() > 0) || !(picture.scale > 0))
        return {};
    const QImage &image = picture.get();
    if (image.isNull())
        return {};
    const double scale = picture.scale;
    const double margin = std::max(1.25 / scale, 0.35);
    const QRectF area = lineRect.adjusted(-margin, -margin, margin, margin)
                            .intersected(QRectF(0, 0, picture.width, picture.height));
    if (!(area.width() > 0) || !(area.height() > 0))
        return {};
    QRect px(int(std::floor(area.x() * scale)),
             int(std::floor((picture.height - (area.y() + area.height())) * scale)),
             int(std::ceil(area.width() * scale)), int(std::ceil(area.height() * scale)));
    px = px.normalized().intersected(image.rect());
    if (!(px.right() > px.left()) || !(px.bottom() > px.top()))
        return {};

    qint64 cr = 0, cg = 0, cb = 0, cw = 0;
    qint64 dr = 0, dg = 0, db = 0, dw = 0;
    for (int y = px.top(); y <= px.bottom(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = px.left(); x <= px.right(); ++x) {
            const QRgb p = row[x];
            if (qAlpha(p) < 16)
                continue;
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            const int u = 16 * g + 11 * r + 5 * b;
            const int luma = u >> 5;
            const int mx = std::max({r, g, b});
            const int mn = std::min({r, g, b});
            if (u < 7520 && mx > 55 && mx - mn > 31) {
                const qint64 w = ((245 - luma) >> 1) + (mx - mn);
                cr += r * w;
                cg += g * w;
                cb += b * w;
                cw += w;
            } else if (luma <= 214) {
                const qint64 w = 245 - luma;
                dr += r * w;
                dg += g * w;
                db += b * w;
                dw += w;
            }
        }
    }
    if (cw > 0)
        return QColor(int(cr / cw), int(cg / cw), int(cb / cw), 255);
    if (dw >= 1)
        return QColor(int(dr / dw), int(dg / dw), int(db / dw), 255);
    return {};
}

void applyInkColor(TextBlock::Line &line, const QColor &ink)
{
    if (line.invisible && ink.isValid()) {
        line.color = ink;
        for (TextBlock::Line::Span &s : line.spans)
            s.color = ink;
        return;
    }
    if (line.color.alpha() <= 8) {
        line.color = Qt::black;
        for (TextBlock::Line::Span &s : line.spans)
            if (!s.color.isValid() || s.color.alpha() <= 8)
                s.color = Qt::black;
    }
}

// Reading order: rows from the top of the page, left to right within a row.
// A row holds the lines whose centres lie within 2 pt of its highest line, so
// the order is a proper ordering whatever the positions are.
void sortReadingOrder(std::vector<TextBlock::Line> &lines)
{
    std::stable_sort(lines.begin(), lines.end(),
                     [](const TextBlock::Line &a, const TextBlock::Line &b) {
                         return centreY(a.rect) > centreY(b.rect);
                     });
    size_t rowStart = 0;
    while (rowStart < lines.size()) {
        const double rowTop = centreY(lines[rowStart].rect);
        size_t rowEnd = rowStart + 1;
        while (rowEnd < lines.size() && rowTop - centreY(lines[rowEnd].rect) <= 2)
            ++rowEnd;
        std::stable_sort(lines.begin() + qsizetype(rowStart), lines.begin() + qsizetype(rowEnd),
                         [](const TextBlock::Line &a, const TextBlock::Line &b) {
                             return a.rect.x() < b.rect.x();
                         });
        rowStart = rowEnd;
    }
}

// Collects characters into lines while the page's characters are walked.
class LineCollector
{
public:
    explicit LineCollector(PagePicture &picture) : m_picture(picture) {}

    void add(const CharInfo &c)
    {
        const QRectF &r = c.rect;
        const double cy = centreY(r);
        const double hh = std::max(r.height(), 1.0);
        const bool inked = charHasVisibleInk(c);
        // The engine splits a ligature into its letters, each with the
        // ligature's whole box; the later letters continue the line.
        const bool ligaturePart = inked && r == m_previousInk;
        if (inked && !m_pending.isEmpty() && !ligaturePart) {
            const double dy = std::abs(cy - m_centre);
            // Glyphs on one baseline are one line however their ink sits: an
            // opening quote or a dash is no line of its own.
            const bool sameBaseline = c.hasBaseline && m_hasBaseline
                && std::abs(c.baseline - m_baseline) <= 0.2 * std::max(c.fontSize, 1.0);
            const bool stepsBack = m_previousRight > r.x() + 2 && dy > 1 && !sameBaseline;
            if (((dy > 0.65 * std::max(hh, m_height) && !sameBaseline) || stepsBack)
                && !raisedOrLoweredMark(c, dy))
                endLine();
        }
        if (m_pending.isEmpty()) {
            m_centre = cy;
            m_height = hh;
            m_size = inked ? c.fontSize : 0;
            if (inked)
                m_previousRight = r.x() + r.width();
        } else if (inked) {
            m_size = std::max(m_size, c.fontSize);
            m_height = std::max(hh, m_height);
            m_centre = 0.82 * m_centre + 0.18 * cy;
            m_previousRight = r.x() + r.width();
        }
        if (inked) {
            m_previousInk = r;
            m_hasBaseline = c.hasBaseline;
            m_baseline = c.baseline;
        }
        m_pending.append(c);
    }

    // A super- or subscript (a footnote mark, an exponent, a registered
    // sign) is set smaller, off the baseline, right after the text before
    // it: it stays on that line.
    bool raisedOrLoweredMark(const CharInfo &c, double dy) const
    {
        const QRectF &r = c.rect;
        return m_size > 0 && c.fontSize < 0.85 * m_size && dy <= 0.75 * m_size
            && r.x() >= m_previousRight - 1 && r.x() - m_previousRight <= 1.5 * m_size;
    }

    void endLine()
    {
        if (!m_pending.isEmpty()) {
            for (const QList<CharInfo> &segment : splitNativePdfLineChars(m_pending)) {
                TextBlock::Line line = lineFromChars(segment);
                if (line.text.trimmed().isEmpty())
                    continue;
                // Only invisible lines take the ink's colour; visible ones keep
                // their own, so the page is rendered only for pages with
                // invisible text.
                applyInkColor(line, line.invisible ? sampleInkColor(m_picture, line.rect)
                                                   : QColor());
                m_lines.push_back(std::move(line));
            }
        }
        m_pending.clear();
        m_centre = 0;
        m_height = 0;
        m_previousRight = -1e9;
        m_previousInk = QRectF();
        m_size = 0;
        m_hasBaseline = false;
    }

    std::vector<TextBlock::Line> takeLines() { return std::move(m_lines); }

private:
    PagePicture &m_picture;
    QList<CharInfo> m_pending;
    double m_centre = 0;
    double m_height = 0;
    double m_previousRight = -1e9;
    double m_size = 0;
    double m_baseline = 0;
    bool m_hasBaseline = false;
    QRectF m_previousInk;
    std::vector<TextBlock::Line> m_lines;
};

TextBlock blockFromLine(TextBlock::Line line, int page)
{
    TextBlock b;
    b.text = line.text;
    b.rect = line.rect;
    b.originalRect = line.rect;
    b.page = page;
    b.fontSize = line.fontSize;
    b.fontFamily = line.fontFamily;
    b.fontKind = line.fontKind;
    b.color = line.color;
    b.bold = line.bold;
    b.italic = line.italic;
    b.fitToBox = line.invisible;
    b.lines.push_back(std::move(line));
    return b;
}

}  // namespace

namespace pdfinternal {

namespace {

bool isLineBreakCode(unsigned int code) { return code == 13 || code == 10; }

QRectF charBox(FPDF_TEXTPAGE textPage, int index)
{
    double left = 0, right = 0, bottom = 0, top = 0;
    if (index < 0 || !api().FPDFText_GetCharBox(textPage, index, &left, &right, &bottom, &top))
        return {};
    return QRectF(std::min(left, right), std::min(bottom, top), std::abs(right - left),
                  std::abs(top - bottom));
}

// Whether the character after a line break of the engine goes on the line
// of the one before it, by the rule that builds the lines of blocks.
bool continuesLine(const QRectF &before, const QRectF &after)
{
    if (!(before.width() > 0.01 && before.height() > 0.01)
        || !(after.width() > 0.01 && after.height() > 0.01))
        return false;
    const double dy = std::abs(centreY(after) - centreY(before));
    if (dy > 0.65 * std::max({before.height(), after.height(), 1.0}))
        return false;
    return !(before.right() > after.x() + 2 && dy > 1);
}

}  // namespace

PageText pageText(FPDF_TEXTPAGE textPage, PageTextUse use)
{
    PageText out;
    const int count = api().FPDFText_CountChars(textPage);
    out.chars = std::max(0, count);
    out.text.reserve(std::max(0, count));
    out.charAt.reserve(size_t(std::max(0, count)));
    const auto append = [&out](const QString &unit, int index) {
        out.text += unit;
        for (qsizetype k = 0; k < unit.size(); ++k)
            out.charAt.push_back(index);
    };
    // Most characters are one UTF-16 unit: appended as it is, with no string
    // made for it (a page has thousands).
    const auto appendCode = [&out, &append](unsigned int code, int index) {
        if (code != 0 && code < 0xD800) {
            out.text.append(QChar(char16_t(code)));
            out.charAt.push_back(index);
            return;
        }
        append(codePointText(code), index);
    };
    int lastInked = -1;
    for (int i = 0; i < count; ++i) {
        const unsigned int code = api().FPDFText_GetUnicode(textPage, i);
        if (isLineBreakCode(code)) {
            int end = i + 1;
            while (end < count && isLineBreakCode(api().FPDFText_GetUnicode(textPage, end)))
                ++end;
            int next = end;
            while (next < count && isBlankCode(api().FPDFText_GetUnicode(textPage, next)))
                ++next;
            if (lastInked >= 0 && next < count
                && continuesLine(charBox(textPage, lastInked), charBox(textPage, next))) {
                if (!out.text.isEmpty() && !out.text.back().isSpace())
                    append(QStringLiteral(" "), i);
            } else {
                for (int k = i; k < end; ++k)
                    appendCode(api().FPDFText_GetUnicode(textPage, k), k);
            }
            i = end - 1;
            continue;
        }
        if (code == kEngineLineEndHyphen) {
            // The break the engine left out follows the hyphen.
            const bool breakFollows
                = i + 1 < count && isLineBreakCode(api().FPDFText_GetUnicode(textPage, i + 1));
            if (use == PageTextUse::Searching) {
                while (i + 1 < count && isLineBreakCode(api().FPDFText_GetUnicode(textPage, i + 1)))
                    ++i;
                out.joins.push_back(out.text.size());
            } else {
                append(QStringLiteral("-"), i);
                if (!breakFollows)
                    append(QStringLiteral("\r\n"), i);
            }
            lastInked = -1;
            continue;
        }
        appendCode(code, i);
        if (!isBlankCode(code))
            lastInked = i;
    }
    return out;
}

quint32 pageCharacterStamp(FPDF_TEXTPAGE textPage)
{
    const int count = api().FPDFText_CountChars(textPage);
    quint32 h = 2166136261u ^ quint32(count);
    for (int i = 0; i < count; ++i) {
        h ^= api().FPDFText_GetUnicode(textPage, i);
        h *= 16777619u;
    }
    // Zero stands for "not read from a page".
    return h ? h : 1u;
}

}  // namespace pdfinternal

std::vector<TextBlock> PdfDocument::extractText(int page) const
{
    QMutexLocker lock(&m_mutex);
    std::vector<TextBlock> result;
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc)
        return result;
    TextPageLoad loaded = loadTextPage(doc, page);
    if (!loaded)
        return result;

    PagePicture picture;
    picture.page = loaded.page.get();
    picture.width = api().FPDF_GetPageWidthF(loaded.page.get());
    picture.height = api().FPDF_GetPageHeightF(loaded.page.get());

    // Stored blocks come back whole; their drawn characters are not read.
    QSet<FPDF_PAGEOBJECT> skip;
    const int objects = api().FPDFPage_CountObjects(loaded.page.get());
    for (int i = 0; i < objects; ++i) {
        FPDF_PAGEOBJECT obj = api().FPDFPage_GetObject(loaded.page.get(), i);
        TextBlock block;
        if (!storedRichBlock(obj, &block))
            continue;
        block.page = page;
        result.push_back(std::move(block));
        addWithFormContents(obj, skip);
    }

    LineCollector lines(picture);
    FontFaces faces;
    const int count = api().FPDFText_CountChars(loaded.text.get());
    for (int i = 0; i < count; ++i) {
        FPDF_PAGEOBJECT textObject = api().FPDFText_GetTextObject(loaded.text.get(), i);
        if (!skip.isEmpty() && textObject && skip.contains(textObject)) {
            lines.endLine();
            continue;
        }
        unsigned int code = api().FPDFText_GetUnicode(loaded.text.get(), i);
        // Lines come from the characters' positions alone: the engine also
        // breaks where runs of one line are separate objects (an index entry
        // whose page numbers are links), which no reader sees as a new line.
        if (code == 13 || code == 10)
            continue;
        // A hyphen at a line end inside a word stays in its line as a soft
        // hyphen: shown at a line end, invisible when the editor joins lines.
        if (code == kEngineLineEndHyphen)
            code = kSoftHyphen;
        double left = 0, right = 0, bottom = 0, top = 0;
        if (!api().FPDFText_GetCharBox(loaded.text.get(), i, &left, &right, &bottom, &top))
            continue;
        const QRectF rect = QRectF(std::min(left, right), std::min(bottom, top),
                                   std::abs(right - left), std::abs(top - bottom))
                                .normalized();
        lines.add(readChar(loaded.text.get(), i, code, rect, textObject, &faces));
    }
    lines.endLine();

    std::vector<TextBlock::Line> finished = lines.takeLines();
    const quint32 stamp = pageCharacterStamp(loaded.text.get());
    for (TextBlock::Line &line : finished)
        line.sourcePageStamp = stamp;
    sortReadingOrder(finished);
    result.reserve(result.size() + finished.size());
    for (TextBlock::Line &line : finished)
        result.push_back(blockFromLine(std::move(line), page));
    return result;
}

QString PdfDocument::extractAllText(int page) const
{
    QMutexLocker lock(&m_mutex);
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc)
        return {};
    TextPageLoad loaded = loadTextPage(doc, page);
    if (!loaded)
        return {};
    return pageText(loaded.text.get(), PageTextUse::Reading).text;
}

QString PdfDocument::extractAllTextAllPages() const
{
    const int pages = pageCount();
    QString text;
    for (int i = 0; i < pages; ++i) {
        if (i)
            text += QLatin1Char('\n');
        text += extractAllText(i);
    }
    return text;
}
