// A change confined to one line of a block read from the page is written as
// that line alone. The block's other lines keep their page objects untouched,
// and the changed line is set again with the page's own font object at the
// baseline and start it had: words before the change keep their glyph
// places, the changed words take the font's advances, and the words after
// them move by the difference. The engine picks each character's code through
// the font itself; a subset that never used a letter cannot give it back, so
// the written line is read again and, when it differs, taken off so the
// caller can write it in a font of its own instead.

#include "pdf/pdfdocument_commit.h"
#include "pdf/pdfium_internal.h"
#include "text/textblock.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <algorithm>
#include <cmath>

namespace pdfinternal {

namespace {

// Edges closer than this count as the block's own place.
constexpr double kPlaceTolerance = 0.5;
// How far the new line may reach past the block's right edge: further, the
// block needs a new layout, which the whole-block writers give it.
constexpr double kOverflow = 3.0;

struct Token {
    int line = -1;
    int start = 0;
    int end = 0;
    QString text;
};

std::vector<Token> tokens(const QString &text, int line)
{
    static const QRegularExpression word(QStringLiteral("\\S+"));
    std::vector<Token> out;
    auto it = word.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out.push_back({ line, int(m.capturedStart()), int(m.capturedEnd()), m.captured() });
    }
    return out;
}

bool samePlace(const QRectF &a, const QRectF &b)
{
    return std::abs(a.left() - b.left()) <= kPlaceTolerance
        && std::abs(a.right() - b.right()) <= kPlaceTolerance
        && std::abs(a.top() - b.top()) <= kPlaceTolerance
        && std::abs(a.bottom() - b.bottom()) <= kPlaceTolerance;
}

bool readyForLineRewrite(const TextBlock &b, quint32 stamp)
{
    if (b.isImage || b.isTable || b.lines.empty() || !b.scanFaces.empty()
        || std::abs(b.rotation) > TextBlockRules::kRotationEpsilon
        || !samePlace(b.rect, b.originalRect))
        return false;
    for (const TextBlock::Line &line : b.lines)
        if (line.invisible || line.sourceChars.empty() || line.sourcePageStamp != stamp)
            return false;
    return true;
}

// The html the editor returned carries no bold, italic, underline, colour or
// size the block's own lines did not have. Anything unclear counts as new.
bool htmlKeepsLineStyles(const TextBlock &b)
{
    if (b.html.trimmed().isEmpty())
        return true;
    bool bold = false, italic = false;
    QList<QColor> colours;
    QList<double> sizes;
    const auto note = [&](bool isBold, bool isItalic, const QColor &colour, double size) {
        bold = bold || isBold;
        italic = italic || isItalic;
        if (colour.isValid())
            colours.append(colour);
        if (size > 0)
            sizes.append(size);
    };
    for (const TextBlock::Line &line : b.lines) {
        note(line.bold, line.italic, line.color, line.fontSize);
        for (const TextBlock::Line::Span &span : line.spans)
            note(span.bold, span.italic, span.color,
                span.fontSize > 0 ? double(span.fontSize) : double(line.fontSize));
    }
    QTextDocument document;
    document.setHtml(b.html);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || fragment.text().trimmed().isEmpty())
                continue;
            const QTextCharFormat f = fragment.charFormat();
            if ((f.fontWeight() > QFont::Medium && !bold) || (f.fontItalic() && !italic)
                || f.fontUnderline() || f.fontStrikeOut() || f.fontOverline()
                || f.verticalAlignment() != QTextCharFormat::AlignNormal)
                return false;
            if (f.hasProperty(QTextFormat::ForegroundBrush)) {
                const QColor c = f.foreground().color();
                const bool known = std::any_of(colours.cbegin(), colours.cend(), [&](const QColor &o) {
                    return std::abs(o.red() - c.red()) <= 8 && std::abs(o.green() - c.green()) <= 8
                        && std::abs(o.blue() - c.blue()) <= 8 && std::abs(o.alpha() - c.alpha()) <= 8;
                });
                if (!known)
                    return false;
            }
            double size = 0;
            if (f.hasProperty(QTextFormat::FontPointSize))
                size = f.fontPointSize();
            else if (f.hasProperty(QTextFormat::FontPixelSize))
                size = f.intProperty(QTextFormat::FontPixelSize);
            if (size > 0) {
                // Pixel sizes are whole numbers: a point either way is noise.
                const bool known = std::any_of(sizes.cbegin(), sizes.cend(),
                    [&](double o) { return std::abs(o - size) <= std::max(1.0, 0.1 * o); });
                if (!known)
                    return false;
            }
        }
    }
    return true;
}

// The one line the new text changes, and that line's new text: the words
// before and after the change are the block's own, and the words that
// differ all stood in one line. False when the change spans lines, only
// moves white space, or empties the line.
bool changedLine(const TextBlock &b, int *lineIndex, QString *newText)
{
    std::vector<Token> old;
    for (int i = 0; i < int(b.lines.size()); ++i) {
        const std::vector<Token> t = tokens(b.lines[size_t(i)].text, i);
        old.insert(old.end(), t.begin(), t.end());
    }
    const std::vector<Token> fresh = tokens(b.text, -1);
    const size_t oldN = old.size(), newN = fresh.size();
    size_t prefix = 0;
    while (prefix < oldN && prefix < newN && old[prefix].text == fresh[prefix].text)
        ++prefix;
    size_t suffix = 0;
    while (suffix < oldN - prefix && suffix < newN - prefix
        && old[oldN - 1 - suffix].text == fresh[newN - 1 - suffix].text)
        ++suffix;
    // An inserted or deleted word is taken with a neighbour, so both sides
    // name at least one word of the line.
    if (prefix + suffix == oldN || prefix + suffix == newN) {
        if (prefix > 0)
            --prefix;
        else if (suffix > 0)
            --suffix;
    }
    if (prefix + suffix >= oldN || prefix + suffix >= newN)
        return false;
    const Token &first = old[prefix];
    const Token &last = old[oldN - 1 - suffix];
    if (first.line != last.line)
        return false;
    const QString &was = b.lines[size_t(first.line)].text;
    const int from = fresh[prefix].start;
    const int to = fresh[newN - 1 - suffix].end;
    const QString line = was.left(first.start) + b.text.mid(from, to - from) + was.mid(last.end);
    if (line.trimmed().isEmpty())
        return false;
    // The rest of the new text must be the other lines exactly as they were,
    // breaks included.
    TextBlock check;
    check.softBreaks = b.softBreaks;
    check.lines = b.lines;
    check.lines[size_t(first.line)].text = line;
    // Breaks typed where the lines break anyway read the same.
    const QString hard = [&] {
        check.softBreaks = false;
        return TextBlockRules::joinedLineText(check);
    }();
    check.softBreaks = b.softBreaks;
    if (TextBlockRules::joinedLineText(check) != b.text && hard != b.text)
        return false;
    *lineIndex = first.line;
    *newText = line;
    return true;
}

// The engine reads a hyphen that ends a line as a soft hyphen (code 2), and
// the reader gives it as U+00AD: all of them are the hyphen drawn.
char32_t hyphenated(char32_t u)
{
    return u == 0x02 || u == 0xAD ? U'-' : u;
}

QString hyphenated(QString letters)
{
    for (QChar &c : letters)
        c = QChar(char16_t(hyphenated(char32_t(c.unicode()))));
    return letters;
}

bool sameLetter(unsigned int code, char16_t letter)
{
    return code == letter || (hyphenated(code) == hyphenated(letter) && hyphenated(letter) == U'-');
}

// Whether the font draws the character: the engine reaches a glyph with an
// outline and an advance for it.
bool fontDraws(FPDF_FONT font, char16_t u, float size, float *width)
{
    if (!api().FPDFFont_GetGlyphWidth(font, u, size, width))
        return false;
    if (QChar(u).isSpace())
        return true;
    FPDF_GLYPHPATH path = api().FPDFFont_GetGlyphPath(font, u, size);
    return *width > 0 && path && api().FPDFGlyphPath_CountGlyphSegments(path) > 0;
}

// How one glyph of the line is drawn: the page's text object it comes
// from gives the font, size and the turn and scale of its matrix.
struct Style {
    FPDF_PAGEOBJECT object = nullptr;
    FPDF_FONT font = nullptr;
    float size = 0;
    FS_MATRIX m {};
};

bool readStyle(FPDF_PAGEOBJECT obj, Style *style)
{
    style->object = obj;
    style->font = api().FPDFTextObj_GetFont(obj);
    return style->font && api().FPDFPageObj_GetMatrix(obj, &style->m)
        && api().FPDFTextObj_GetFontSize(obj, &style->size) && style->size > 0
        && std::abs(double(style->m.a) * style->m.d - double(style->m.b) * style->m.c) > 1e-12;
}

bool sameStyle(const Style &x, const Style &y)
{
    return x.font == y.font && std::abs(x.size - y.size) <= 1e-3 && std::abs(x.m.a - y.m.a) <= 1e-4
        && std::abs(x.m.b - y.m.b) <= 1e-4 && std::abs(x.m.c - y.m.c) <= 1e-4
        && std::abs(x.m.d - y.m.d) <= 1e-4;
}

// One glyph of the new line: its code unit, origin on the page, style and
// the characters it reads as.
struct Glyph {
    char16_t unit = 0;
    QPointF origin;
    int style = -1;
    QString letters;
};

// The new line as glyphs of the page fonts its characters were in, placed
// along the old line's baseline: words before the change where they stood,
// the changed words with their fonts' advances in the style of the first
// word they replace, the words after moved by the difference. One object
// per run of one style and baseline. Nothing with `fits` false when the
// line would stand out past the block's right edge.
struct Placement {
    std::vector<OwnedObject> objects;
    QStringList inked;
    bool fits = true;
};

Placement placeInPageFont(FPDF_DOCUMENT doc, FPDF_PAGE page, const std::vector<PageChar> &chars,
    const TextBlock &b, const TextBlock::Line &line, const QString &newText)
{
    Placement out;
    const QString &was = line.text;
    // The line's characters as its text reads them: a generated space has
    // no glyph, and a ligature's letters share one origin.
    std::vector<const PageChar *> at(size_t(was.size()), nullptr);
    {
        size_t j = 0;
        const std::vector<int> &src = line.sourceChars;
        const auto code = [&](size_t k) {
            return size_t(src[k]) < chars.size() ? chars[size_t(src[k])].unicode : 0u;
        };
        for (int i = 0; i < was.size(); ++i) {
            const QChar ch = was[i];
            while (j < src.size() && !sameLetter(code(j), ch.unicode()) && isBlankCode(code(j)))
                ++j;
            if (j < src.size() && sameLetter(code(j), ch.unicode())) {
                at[size_t(i)] = &chars[size_t(src[j])];
                ++j;
                continue;
            }
            if (!ch.isSpace())
                return out;
        }
    }

    // Every inked character's style; the line's spaces are glyphs when
    // the old ones were.
    QSet<FPDF_PAGEOBJECT> topLevel;
    const int objects = api().FPDFPage_CountObjects(page);
    for (int i = 0; i < objects; ++i)
        topLevel.insert(api().FPDFPage_GetObject(page, i));
    std::vector<Style> styles;
    std::vector<int> styleOf(size_t(was.size()), -1);
    bool glyphSpaces = false;
    const PageChar *first = nullptr;
    for (int i = 0; i < was.size(); ++i) {
        const PageChar *c = at[size_t(i)];
        const bool real = c && c->object && !c->generated && c->hasOrigin;
        if (was[i].isSpace()) {
            glyphSpaces = glyphSpaces || real;
            if (!real)
                continue;
        } else if (!real) {
            return out;
        }
        // A form's objects are placed in the form's space, not the page's.
        if (!topLevel.contains(c->object))
            return out;
        if (!first && !was[i].isSpace())
            first = c;
        auto known = std::find_if(styles.begin(), styles.end(),
            [&](const Style &s) { return s.object == c->object; });
        if (known == styles.end()) {
            Style s;
            if (!readStyle(c->object, &s))
                return out;
            styles.push_back(s);
            known = styles.end() - 1;
        }
        styleOf[size_t(i)] = int(known - styles.begin());
    }
    if (!first)
        return out;

    // The line's direction on the page and the length of one text-space
    // unit along it, from the first glyph's style.
    const Style &lead = styles[size_t(styleOf[size_t(std::find(at.begin(), at.end(), first) - at.begin())])];
    const double unit = std::hypot(lead.m.a, lead.m.b);
    const QPointF dir(lead.m.a / unit, lead.m.b / unit);
    const auto along = [&](const QPointF &p) {
        const QPointF d = p - first->origin;
        return d.x() * dir.x() + d.y() * dir.y();
    };
    const auto advance = [&](const Style &s, char16_t u, double *width) {
        float w = 0;
        if (!fontDraws(s.font, u, s.size, &w))
            return false;
        *width = w * std::hypot(s.m.a, s.m.b);
        return true;
    };

    // Where the change sits in the old and the new line, widened to word
    // bounds so kept words keep every glyph.
    int head = 0;
    while (head < was.size() && head < newText.size() && was[head] == newText[head])
        ++head;
    int tail = 0;
    while (tail < was.size() - head && tail < newText.size() - head
        && was[was.size() - 1 - tail] == newText[newText.size() - 1 - tail])
        ++tail;
    while (head > 0 && !was[head - 1].isSpace())
        --head;
    while (tail > 0 && !was[was.size() - tail].isSpace())
        --tail;
    const int oldEnd = int(was.size()) - tail;
    const int newEnd = int(newText.size()) - tail;

    // The gap between words, as the old line had it.
    std::vector<double> gaps;
    for (int i = 0; i + 1 < was.size(); ++i) {
        if (was[i].isSpace() || !was[i + 1].isSpace() || styleOf[size_t(i)] < 0)
            continue;
        int next = i + 1;
        while (next < was.size() && was[next].isSpace())
            ++next;
        double w = 0;
        if (next < was.size() && advance(styles[size_t(styleOf[size_t(i)])], was[i].unicode(), &w))
            gaps.push_back(along(at[size_t(next)]->origin) - along(at[size_t(i)]->origin) - w);
    }
    double gap = 0.25 * lead.size * unit;
    if (!gaps.empty()) {
        std::nth_element(gaps.begin(), gaps.begin() + qsizetype(gaps.size() / 2), gaps.end());
        gap = gaps[gaps.size() / 2];
    }

    std::vector<Glyph> glyphs;
    double lastEnd = 0; // along the line, where the last glyph placed ends
    const auto put = [&](char16_t u, const QPointF &origin, int style, const QString &letters) {
        double w = 0;
        if (!advance(styles[size_t(style)], u, &w))
            return false;
        glyphs.push_back({ u, origin, style, letters });
        lastEnd = along(origin) + w;
        return true;
    };
    const auto keep = [&](int from, int to, double shift) {
        for (int i = from; i < to; ++i) {
            const PageChar *c = at[size_t(i)];
            if (styleOf[size_t(i)] < 0)
                continue; // a space the engine makes from the gap
            const QPointF origin = c->origin + shift * dir;
            if (was[i].isSpace()) {
                if (glyphSpaces && !put(u' ', origin, styleOf[size_t(i)], QString()))
                    return false;
                continue;
            }
            // A ligature's letters stand at one origin: one glyph draws them.
            int j = i + 1;
            while (j < to && at[size_t(j)] && at[size_t(j)]->origin == c->origin)
                ++j;
            char16_t u = 0;
            const QString letters = was.mid(i, j - i);
            if (letters == QStringLiteral("\u00AD"))
                u = u'-';
            else if (!glyphUnit(letters, &u))
                return false;
            if (!put(u, origin, styleOf[size_t(i)], hyphenated(letters)))
                return false;
            i = j - 1;
        }
        return true;
    };
    if (!keep(0, head, 0))
        return out;

    // The new words start where the old changed ones did, in the style of
    // the first of them.
    int style = -1;
    QPointF base;
    for (int i = head; i < oldEnd && style < 0; ++i)
        if (!was[i].isSpace() && styleOf[size_t(i)] >= 0) {
            style = styleOf[size_t(i)];
            base = at[size_t(i)]->origin;
        }
    if (style < 0) {
        if (glyphs.empty())
            return out;
        style = glyphs.back().style;
        base = glyphs.back().origin + (lastEnd - along(glyphs.back().origin) + gap) * dir;
    }
    const double start = along(base);
    double oldChangeEnd = start;
    for (int i = head; i < oldEnd; ++i) {
        double w = 0;
        if (!was[i].isSpace() && styleOf[size_t(i)] >= 0
            && advance(styles[size_t(styleOf[size_t(i)])], was[i].unicode(), &w))
            oldChangeEnd = along(at[size_t(i)]->origin) + w;
    }
    double cursor = start;
    lastEnd = start;
    for (int i = head; i < newEnd; ++i) {
        const QChar ch = newText[i];
        if (ch.isSurrogate())
            return out;
        const QPointF origin = base + (cursor - start) * dir;
        if (ch.isSpace()) {
            // The next word starts one gap after the last one ended.
            const double wordEnd = lastEnd;
            if (glyphSpaces && !put(u' ', base + (wordEnd - start) * dir, style, QString()))
                return out;
            cursor = wordEnd + gap;
            continue;
        }
        if (!put(ch.unicode(), origin, style, QString(ch)))
            return out;
        cursor = lastEnd;
    }
    const double shift = (newEnd > head ? lastEnd : start) - oldChangeEnd;
    if (!keep(oldEnd, int(was.size()), shift))
        return out;
    if (glyphs.empty())
        return out;

    // The new line's right end on the page, against the block's edge.
    double end = lastEnd;
    for (const Glyph &g : glyphs) {
        double w = 0;
        if (advance(styles[size_t(g.style)], g.unit, &w))
            end = std::max(end, along(g.origin) + w);
    }
    const QPointF endPoint = first->origin + end * dir;
    const QRectF area = b.rect.normalized();
    if (endPoint.x() > area.right() + kOverflow || endPoint.y() > area.bottom() + kOverflow
        || endPoint.y() < area.top() - kOverflow) {
        out.fits = false;
        return out;
    }

    // Runs of one style and baseline, each one object.
    size_t k = 0;
    std::vector<OwnedObject> made;
    QStringList inked;
    while (k < glyphs.size()) {
        const Style &s = styles[size_t(glyphs[k].style)];
        const double det = double(s.m.a) * s.m.d - double(s.m.b) * s.m.c;
        const QPointF o = glyphs[k].origin;
        QList<ushort> units;
        std::vector<float> positions;
        QString letters;
        size_t next = k;
        while (next < glyphs.size()) {
            const Glyph &g = glyphs[next];
            const double px = g.origin.x() - o.x(), py = g.origin.y() - o.y();
            const double x = (s.m.d * px - s.m.c * py) / det;
            const double y = (-s.m.b * px + s.m.a * py) / det;
            if (next > k
                && (!sameStyle(styles[size_t(g.style)], s) || std::abs(y) > 0.01 * std::max(1.0f, s.size)))
                break;
            if (next > k)
                positions.push_back(float(x));
            units.append(g.unit);
            letters += g.letters;
            ++next;
        }
        units.append(0);
        OwnedObject fresh(api().FPDFPageObj_CreateTextObj(doc, s.font, s.size));
        if (!fresh
            || !api().FPDFText_SetText(fresh.get(), reinterpret_cast<FPDF_WIDESTRING>(units.constData())))
            return out;
        if (!positions.empty()
            && !api().FPDFText_SetPositions(fresh.get(), positions.data(), positions.size()))
            return out;
        const FS_MATRIX placed { s.m.a, s.m.b, s.m.c, s.m.d, float(o.x()), float(o.y()) };
        if (!api().FPDFPageObj_SetMatrix(fresh.get(), &placed))
            return out;
        unsigned r = 0, g = 0, bl = 0, a = 255;
        if (api().FPDFPageObj_GetFillColor(s.object, &r, &g, &bl, &a))
            api().FPDFPageObj_SetFillColor(fresh.get(), r, g, bl, a);
        if (api().FPDFPageObj_GetStrokeColor(s.object, &r, &g, &bl, &a))
            api().FPDFPageObj_SetStrokeColor(fresh.get(), r, g, bl, a);
        float stroke = 0;
        if (api().FPDFPageObj_GetStrokeWidth(s.object, &stroke))
            api().FPDFPageObj_SetStrokeWidth(fresh.get(), stroke);
        const FPDF_TEXT_RENDERMODE mode = api().FPDFTextObj_GetTextRenderMode(s.object);
        if (mode >= 0)
            api().FPDFTextObj_SetTextRenderMode(fresh.get(), mode);
        made.push_back(std::move(fresh));
        inked.append(letters);
        k = next;
    }
    out.objects = std::move(made);
    out.inked = inked;
    return out;
}

// A rough width of the new line for a line the page font cannot carry: the
// old line's width scaled by its length.
bool roughlyFits(const TextBlock &b, const TextBlock::Line &line, const QString &newText)
{
    const double oldLength = std::max<qsizetype>(1, line.text.trimmed().size());
    const double width = line.rect.width() * newText.trimmed().size() / oldLength;
    return line.rect.left() + width <= b.rect.normalized().right() + kOverflow;
}

} // namespace

bool planLineRewrite(FPDF_DOCUMENT doc, FPDF_PAGE page, const std::vector<PageChar> &chars,
    quint32 stamp, const TextBlock &block, LineRewrite *out)
{
    if (!readyForLineRewrite(block, stamp))
        return false;
    int k = -1;
    QString text;
    if (!changedLine(block, &k, &text) || !htmlKeepsLineStyles(block))
        return false;
    const TextBlock::Line &line = block.lines[size_t(k)];
    Placement placed = placeInPageFont(doc, page, chars, block, line, text);
    if (!placed.fits || (placed.objects.empty() && !roughlyFits(block, line, text)))
        return false;
    out->line = k;
    out->text = text;
    out->objects = std::move(placed.objects);
    out->inked = placed.inked;
    return true;
}

bool writeRewrittenLine(FPDF_PAGE page, LineRewrite &plan)
{
    if (plan.objects.empty())
        return false;
    std::vector<FPDF_PAGEOBJECT> placed;
    for (OwnedObject &o : plan.objects) {
        placed.push_back(o.release());
        api().FPDFPage_InsertObject(page, placed.back());
    }
    plan.objects.clear();
    QHash<FPDF_PAGEOBJECT, QString> shown;
    {
        TextPageHolder textPage(api().FPDFText_LoadPage(page));
        const int count = textPage ? api().FPDFText_CountChars(textPage.get()) : 0;
        for (int i = 0; i < count; ++i) {
            FPDF_PAGEOBJECT obj = api().FPDFText_GetTextObject(textPage.get(), i);
            if (std::find(placed.begin(), placed.end(), obj) == placed.end())
                continue;
            const unsigned int u = api().FPDFText_GetUnicode(textPage.get(), i);
            const char32_t letter = hyphenated(u);
            if (!isBlankCode(u))
                shown[obj] += QString::fromUcs4(&letter, 1);
        }
    }
    bool same = true;
    for (size_t i = 0; i < placed.size() && same; ++i)
        same = shown.value(placed[i]) == plan.inked.value(qsizetype(i));
    if (same)
        return true;
    for (FPDF_PAGEOBJECT obj : placed)
        if (api().FPDFPage_RemoveObject(page, obj))
            api().FPDFPageObj_Destroy(obj);
    return false;
}

} // namespace pdfinternal
