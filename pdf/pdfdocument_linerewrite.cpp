// A change confined to one line of a block read from the page is written as
// that line alone. The block's other lines keep their page objects untouched,
// and the changed line is set again with the page's own font object at the
// baseline and start it had: words before the change keep their glyph
// places, the changed words take the font's advances, and the words after
// them move by the difference. A change that no longer fits its line, or
// reaches over lines, of a paragraph the page broke at its width breaks the
// paragraph again from the changed line on, in the same fonts, sizes and
// line pitch: the lines before keep their objects, a ragged paragraph stays
// ragged and a justified one stays justified but for its last line. A block
// of a single line has no pitch to break at: its line grows to the right, in
// the same fonts, as far as no other ink of the page stands beside it and
// the page's text column reaches; a line set flush right or centred keeps
// its right end or its middle and grows (or shrinks) from the other side.
// The engine picks each character's code through the font itself; a subset that never used a letter cannot give it back, so
// the written line is read again and, when it differs, taken off so the
// caller can write it in a font of its own instead.

#include "pdf/pdfdocument_commit.h"
#include "pdf/pdfium_internal.h"
#include "text/textblock.h"
#include "text/textparagraph.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <algorithm>
#include <cmath>
#include <limits>

namespace pdfinternal {

namespace {

// How many words two word lists share at their start, and then at their end
// (never overlapping the start).
template<typename A, typename B>
std::pair<size_t, size_t> sameEnds(const std::vector<A> &old, const std::vector<B> &fresh)
{
    const size_t oldN = old.size(), newN = fresh.size();
    size_t prefix = 0;
    while (prefix < oldN && prefix < newN && old[prefix].text == fresh[prefix].text)
        ++prefix;
    size_t suffix = 0;
    while (suffix < oldN - prefix && suffix < newN - prefix
        && old[oldN - 1 - suffix].text == fresh[newN - 1 - suffix].text)
        ++suffix;
    return { prefix, suffix };
}

// Edges closer than this count as the block's own place.
constexpr double kPlaceTolerance = 0.5;
// How far the new line may reach past the block's right edge: further, the
// block needs a new layout, which the whole-block writers give it.
constexpr double kOverflow = 3.0;
// Lines a paragraph gains below its old end stay this far above the
// bottom of the page.
constexpr double kPageMargin = 36.0;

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

// The characters of the page a block was read from.
QSet<int> ownChars(const TextBlock &b)
{
    QSet<int> own;
    for (const TextBlock::Line &line : b.lines)
        for (int i : line.sourceChars)
            own.insert(i);
    return own;
}

// The page's visible area: its crop box, else its media box, else its size.
QRectF visibleArea(FPDF_PAGE page)
{
    float l = 0, bt = 0, r = 0, t = 0;
    if ((api().FPDFPage_GetCropBox(page, &l, &bt, &r, &t) && r > l && t != bt)
        || (api().FPDFPage_GetMediaBox(page, &l, &bt, &r, &t) && r > l && t != bt))
        return QRectF(QPointF(std::min(l, r), std::min(bt, t)), QPointF(std::max(l, r), std::max(bt, t)));
    return QRectF(0, 0, api().FPDF_GetPageWidthF(page), api().FPDF_GetPageHeightF(page));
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
// moves white space, empties the line or breaks it.
bool changedLine(const TextBlock &b, int *lineIndex, QString *newText)
{
    std::vector<Token> old;
    for (int i = 0; i < int(b.lines.size()); ++i) {
        const std::vector<Token> t = tokens(b.lines[size_t(i)].text, i);
        old.insert(old.end(), t.begin(), t.end());
    }
    const std::vector<Token> fresh = tokens(b.text, -1);
    const size_t oldN = old.size(), newN = fresh.size();
    auto [prefix, suffix] = sameEnds(old, fresh);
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
    // A break typed inside the line asks for lines of their own.
    if (line.trimmed().isEmpty() || line.contains(QLatin1Char('\n')))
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

QSet<FPDF_PAGEOBJECT> topLevelObjects(FPDF_PAGE page)
{
    QSet<FPDF_PAGEOBJECT> topLevel;
    const int objects = api().FPDFPage_CountObjects(page);
    for (int i = 0; i < objects; ++i)
        topLevel.insert(api().FPDFPage_GetObject(page, i));
    return topLevel;
}

// A line of the block as the page draws it: per character of its text the
// page character it was read from (none for a generated space) and the
// index of its style in a list shared by the block's lines.
struct LineRead {
    std::vector<const PageChar *> at;
    std::vector<int> styleOf;
    bool glyphSpaces = false; // the page draws the line's spaces as glyphs
    const PageChar *first = nullptr; // the first inked character
};

bool readLine(const std::vector<PageChar> &chars, const TextBlock::Line &line,
    const QSet<FPDF_PAGEOBJECT> &topLevel, std::vector<Style> &styles, LineRead *out)
{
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
                return false;
        }
    }

    // Every inked character's style; the line's spaces are glyphs when
    // the old ones were.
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
            return false;
        }
        // A form's objects are placed in the form's space, not the page's.
        if (!topLevel.contains(c->object))
            return false;
        if (!first && !was[i].isSpace())
            first = c;
        auto known = std::find_if(styles.begin(), styles.end(),
            [&](const Style &s) { return s.object == c->object; });
        if (known == styles.end()) {
            Style s;
            if (!readStyle(c->object, &s))
                return false;
            styles.push_back(s);
            known = styles.end() - 1;
        }
        styleOf[size_t(i)] = int(known - styles.begin());
    }
    if (!first)
        return false;
    out->at = std::move(at);
    out->styleOf = std::move(styleOf);
    out->glyphSpaces = glyphSpaces;
    out->first = first;
    return true;
}

// One glyph of the new line: its code unit, origin on the page, style and
// the characters it reads as.
struct Glyph {
    char16_t unit = 0;
    QPointF origin;
    int style = -1;
    QString letters;
};

// Page objects made for new lines, and what each must read back as.
struct Placement {
    std::vector<OwnedObject> objects;
    QStringList inked;
    bool fits = true;
    // Where the new line's ink may reach on the page: from the old line's
    // ink end to the new line's, over the height its glyphs may take.
    QRectF reach;
    // The new line's ink from its start to its end over that height, and
    // the old line's (horizontal lines only).
    QRectF ink;
    QRectF oldInk;
};

// Which edge of a one-line block stays where it is when its text changes.
enum class KeptEdge { Left, Right, Centre };

// The glyphs as page objects: one object a run of one style and baseline,
// each glyph at its place.
bool packRuns(FPDF_DOCUMENT doc, const std::vector<Style> &styles, const std::vector<Glyph> &glyphs,
    Placement *out)
{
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
            return false;
        if (!positions.empty()
            && !api().FPDFText_SetPositions(fresh.get(), positions.data(), positions.size()))
            return false;
        const FS_MATRIX placed { s.m.a, s.m.b, s.m.c, s.m.d, float(o.x()), float(o.y()) };
        if (!api().FPDFPageObj_SetMatrix(fresh.get(), &placed))
            return false;
        unsigned r = 0, g = 0, bl = 0, a = 255;
        if (api().FPDFPageObj_GetFillColor(s.object, &r, &g, &bl, &a))
            api().FPDFPageObj_SetFillColor(fresh.get(), r, g, bl, a);
        if (api().FPDFPageObj_GetStrokeColor(s.object, &r, &g, &bl, &a))
            api().FPDFPageObj_SetStrokeColor(fresh.get(), r, g, bl, a);
        keepOwnStateCurrent(fresh.get());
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
    out->objects = std::move(made);
    out->inked = inked;
    return true;
}

// The new line as glyphs of the page fonts its characters were in, placed
// along the old line's baseline: words before the change where they stood,
// the changed words with their fonts' advances in the style of the first
// word they replace, the words after moved by the difference. One object
// per run of one style and baseline. Nothing with `fits` false when the
// line would stand out past the block's right edge.
Placement placeInPageFont(FPDF_DOCUMENT doc, FPDF_PAGE page, const std::vector<PageChar> &chars,
    const TextBlock &b, const TextBlock::Line &line, const QString &newText, double rightLimit,
    KeptEdge kept = KeptEdge::Left)
{
    Placement out;
    const QString &was = line.text;
    QSet<FPDF_PAGEOBJECT> topLevel = topLevelObjects(page);
    std::vector<Style> styles;
    LineRead read;
    if (!readLine(chars, line, topLevel, styles, &read))
        return out;
    const std::vector<const PageChar *> &at = read.at;
    const std::vector<int> &styleOf = read.styleOf;
    const bool glyphSpaces = read.glyphSpaces;
    const PageChar *first = read.first;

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
    // A leader dot pushed right by a longer word onto the ink of another
    // block on the line (a contents line whose dots are set one by one) is
    // a dot too many: leaders fill the room that is left, so it goes.
    const QSet<int> own = ownChars(b);
    const auto onOtherInk = [&](const QPointF &origin, double width) {
        if (std::abs(dir.y()) > 1e-4 || dir.x() <= 0)
            return false;
        for (int i = 0; i < int(chars.size()); ++i) {
            const PageChar &c = chars[size_t(i)];
            if (own.contains(i) || !c.hasOrigin || c.invisible || c.generated
                || std::abs(c.origin.y() - origin.y()) > 1.0)
                continue;
            const QRectF box = c.box.normalized();
            if (box.left() < origin.x() + width && box.right() > origin.x())
                return true;
        }
        return false;
    };
    const auto isLeader = [](const QString &letters) {
        return letters.size() == 1
            && QStringLiteral(".\u00B7\u2024\u2025\u2026_").contains(letters.front());
    };
    const auto keep = [&](int from, int to, double shift) {
        for (int i = from; i < to; ++i) {
            const PageChar *c = at[size_t(i)];
            if (styleOf[size_t(i)] < 0)
                continue; // a space the engine makes from the gap
            const QPointF origin = c->origin + shift * dir;
            if (shift > 0 && !was[i].isSpace() && isLeader(was.mid(i, 1))) {
                double w = 0;
                if (advance(styles[size_t(styleOf[size_t(i)])], was[i].unicode(), &w)
                    && onOtherInk(origin, w))
                    continue;
            }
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
    const bool horizontal = std::abs(dir.y()) < 1e-4 && dir.x() > 0;
    // The old ink's end along the line, from the old glyphs.
    double oldInkEnd = 0;
    for (int i = 0; i < was.size(); ++i) {
        double w = 0;
        if (!was[i].isSpace() && styleOf[size_t(i)] >= 0
            && advance(styles[size_t(styleOf[size_t(i)])], was[i].unicode(), &w))
            oldInkEnd = std::max(oldInkEnd, along(at[size_t(i)]->origin) + w);
    }
    // A line set flush right keeps its end, a centred one its middle: the
    // whole line moves back by what it grew (or on by what it shrank).
    double moved = 0;
    if (horizontal && kept != KeptEdge::Left) {
        moved = kept == KeptEdge::Right ? oldInkEnd - end : (oldInkEnd - end) / 2;
        for (Glyph &g : glyphs)
            g.origin += moved * dir;
        end += moved;
    }
    const QPointF endPoint = first->origin + end * dir;
    const QRectF area = b.rect.normalized();
    if (horizontal) {
        const double em = lead.size * std::abs(lead.m.d);
        const double baseline = first->origin.y();
        out.reach = QRectF(QPointF(first->origin.x() + oldInkEnd, baseline - 0.35 * em),
            QPointF(endPoint.x(), baseline + 1.05 * em));
        out.ink = QRectF(QPointF(first->origin.x() + moved, baseline - 0.35 * em),
            QPointF(endPoint.x(), baseline + 1.05 * em));
        out.oldInk = QRectF(QPointF(first->origin.x(), baseline - 0.35 * em),
            QPointF(first->origin.x() + oldInkEnd, baseline + 1.05 * em));
    }
    if (endPoint.x() > rightLimit || endPoint.y() > area.bottom() + kOverflow
        || endPoint.y() < area.top() - kOverflow) {
        out.fits = false;
        return out;
    }

    packRuns(doc, styles, glyphs, &out);
    return out;
}

// How far right a one-line block's line may grow on the page: up to the
// nearest ink of anything else beside it (other text, paths, pictures) less
// a word space, inside a frame or box that holds the line, and never past
// the page's text column (the rightmost ink of the rest of the page) nor
// its visible area. Nothing when something already stands in `reach`.
double roomToTheRight(FPDF_PAGE page, const std::vector<PageChar> &chars, const TextBlock &b,
    const TextBlock::Line &changed, const QRectF &reach, double space)
{
    if (reach.isEmpty())
        return -1;
    const QSet<int> own = ownChars(b);
    const QRectF line = reach.united(changed.rect.normalized());
    const double oldRight = reach.left();
    double limit = visibleArea(page).right();
    double column = b.rect.normalized().right();
    const auto obstacle = [&](const QRectF &box) {
        if (box.width() <= 0 && box.height() <= 0)
            return true;
        column = std::max(column, box.right());
        const bool besideLine = box.bottom() > line.top() + 0.5 && box.top() < line.bottom() - 0.5;
        if (!besideLine)
            return true;
        if (box.left() <= line.left() + 0.5 && box.right() >= oldRight - 0.5) {
            // A frame or background that holds the line: stay inside it.
            if (box.top() <= line.top() && box.bottom() >= line.bottom()) {
                limit = std::min(limit, box.right() - space);
                return true;
            }
            return false; // crosses the line where it already stands
        }
        if (box.right() <= oldRight + 0.5)
            return true; // left of the new ink
        if (box.left() < oldRight + 0.5)
            return false; // reaches into the line's own end
        limit = std::min(limit, box.left() - space);
        return true;
    };
    for (size_t i = 0; i < chars.size(); ++i) {
        const PageChar &c = chars[i];
        if (own.contains(int(i)) || c.invisible || c.generated || isBlankCode(c.unicode))
            continue;
        if (!obstacle(c.box))
            return -1;
    }
    const int objects = api().FPDFPage_CountObjects(page);
    for (int i = 0; i < objects; ++i) {
        FPDF_PAGEOBJECT obj = api().FPDFPage_GetObject(page, i);
        const int type = api().FPDFPageObj_GetType(obj);
        if (type == PAGEOBJ_TEXT)
            continue; // its characters were seen above
        float ol = 0, ob = 0, orr = 0, ot = 0;
        if (!api().FPDFPageObj_GetBounds(obj, &ol, &ob, &orr, &ot))
            continue;
        if (!obstacle(QRectF(QPointF(std::min(ol, orr), std::min(ob, ot)),
                QPointF(std::max(ol, orr), std::max(ob, ot)))))
            return -1;
    }
    return std::min(limit, column);
}

// A rough width of the new line for a line the page font cannot carry: the
// old line's width scaled by its length.
bool roughlyFits(const TextBlock &b, const TextBlock::Line &line, const QString &newText)
{
    const double oldLength = std::max<qsizetype>(1, line.text.trimmed().size());
    const double width = line.rect.width() * newText.trimmed().size() / oldLength;
    return line.rect.left() + width <= b.rect.normalized().right() + kOverflow;
}

// Whether some line of the block ends short enough to have taken the first
// word of the line after it: the block's lines were broken by hand, not at
// its width.
bool linesBrokenByHand(const TextBlock &b)
{
    double right = 0;
    for (const TextBlock::Line &line : b.lines)
        right = std::max(right, line.rect.normalized().right());
    for (size_t i = 0; i + 1 < b.lines.size(); ++i)
        if (TextBlockRules::brokenShortOf(b.lines[i], b.lines[i + 1], right))
            return true;
    return false;
}

// The page's visible area and the extent of the ink of its text outside
// the block (its text column), left to right.
struct PageColumn {
    double pageLeft = 0, pageRight = 0;
    double left = std::numeric_limits<double>::max();
    double right = std::numeric_limits<double>::lowest();
};

PageColumn pageColumn(FPDF_PAGE page, const std::vector<PageChar> &chars, const QSet<int> &own)
{
    PageColumn c;
    const QRectF visible = visibleArea(page);
    c.pageLeft = visible.left();
    c.pageRight = visible.right();
    for (size_t i = 0; i < chars.size(); ++i) {
        const PageChar &ch = chars[i];
        if (own.contains(int(i)) || ch.invisible || ch.generated || isBlankCode(ch.unicode))
            continue;
        const QRectF box = ch.box.normalized();
        if (box.width() <= 0 && box.height() <= 0)
            continue;
        c.left = std::min(c.left, box.left());
        c.right = std::max(c.right, box.right());
    }
    return c;
}

// The edge a one-line block keeps: the one its editor shows it set to,
// else where it stands: its right end on the right edge of the page's text
// column, far from its left edge, is flush right; a short line about the
// middle of the page is centred.
KeptEdge keptEdge(FPDF_PAGE page, const std::vector<PageChar> &chars, const TextBlock &b)
{
    if (b.lines.size() != 1 || b.alignment == int(Qt::AlignLeft) || b.alignment == int(Qt::AlignJustify))
        return KeptEdge::Left;
    if (b.alignment == int(Qt::AlignRight))
        return KeptEdge::Right;
    if (b.alignment == int(Qt::AlignHCenter))
        return KeptEdge::Centre;
    const PageColumn column = pageColumn(page, chars, ownChars(b));
    const QRectF line = b.lines.front().rect.normalized();
    if (column.right > column.left && std::abs(line.right() - column.right) <= 1.5
        && line.left() - column.left > 0.4 * (column.right - column.left))
        return KeptEdge::Right;
    const double width = column.pageRight - column.pageLeft;
    TextBlock placed = b;
    placed.rect = placed.rect.translated(-column.pageLeft, 0);
    return width > 0 && TextParagraph::alignment(placed, width) == Qt::AlignHCenter ? KeptEdge::Centre
                                                                                  : KeptEdge::Left;
}

// Whether nothing of the page but the block's own characters stands in
// `area`: no other text, path or picture, except one that holds the whole
// area (a frame or a background) or whose part in it lies inside `ownInk`.
bool nothingElseIn(FPDF_PAGE page, const std::vector<PageChar> &chars, const QSet<int> &own,
    const QRectF &area, const QRectF &ownInk = QRectF())
{
    const QRectF ground = area.adjusted(0.5, 0.5, -0.5, -0.5);
    if (ground.isEmpty())
        return false;
    const auto inTheWay = [&](const QRectF &box) {
        const QRectF hit = box & ground;
        if (hit.isEmpty() || box.contains(ground))
            return false;
        return ownInk.isEmpty() || !ownInk.contains(hit);
    };
    for (size_t i = 0; i < chars.size(); ++i) {
        const PageChar &c = chars[i];
        if (own.contains(int(i)) || c.invisible || c.generated || isBlankCode(c.unicode))
            continue;
        if (inTheWay(c.box.normalized()))
            return false;
    }
    const int objects = api().FPDFPage_CountObjects(page);
    for (int i = 0; i < objects; ++i) {
        FPDF_PAGEOBJECT obj = api().FPDFPage_GetObject(page, i);
        if (api().FPDFPageObj_GetType(obj) == PAGEOBJ_TEXT)
            continue;
        float ol = 0, ob = 0, orr = 0, ot = 0;
        if (api().FPDFPageObj_GetBounds(obj, &ol, &ob, &orr, &ot)
            && inTheWay(QRectF(QPointF(std::min(ol, orr), std::min(ob, ot)),
                QPointF(std::max(ol, orr), std::max(ob, ot)))))
            return false;
    }
    return true;
}

// Whether the new ink of a one-line block that kept its right end or middle
// stays clear of everything else on the page and inside its text column.
bool inkStaysClear(FPDF_PAGE page, const std::vector<PageChar> &chars, const TextBlock &b,
    const Placement &placed)
{
    if (placed.ink.isEmpty())
        return false;
    const QSet<int> own = ownChars(b);
    const PageColumn column = pageColumn(page, chars, own);
    const double left = std::min(column.left, placed.oldInk.left());
    const double right = std::max(column.right, placed.oldInk.right());
    if (placed.ink.left() < std::max(left, column.pageLeft) - kOverflow
        || placed.ink.right() > std::min(right, column.pageRight) + kOverflow)
        return false;
    return nothingElseIn(page, chars, own, placed.ink, placed.oldInk);
}

// ---- Reflow from the changed line on ------------------------------------

// Lines closer than this to the block's measure count as reaching it.
constexpr double kMeasureTolerance = 0.6;

// A word of the old lines, by its place in the line texts. A word the page
// hyphenated at a line end is one word of two parts.
struct OldWord {
    QString text;
    struct Part {
        int line = 0;
        int from = 0;
        int to = 0;
    };
    std::vector<Part> parts;
};

std::vector<OldWord> oldWords(const TextBlock &b)
{
    std::vector<OldWord> out;
    bool continues = false;
    for (int i = 0; i < int(b.lines.size()); ++i) {
        const std::vector<Token> t = tokens(b.lines[size_t(i)].text, i);
        for (size_t j = 0; j < t.size(); ++j) {
            if (continues && j == 0) {
                out.back().text += t[j].text;
                out.back().parts.push_back({ i, t[j].start, t[j].end });
            } else {
                out.push_back({ t[j].text, { { i, t[j].start, t[j].end } } });
            }
        }
        continues = !t.empty() && t.back().end == b.lines[size_t(i)].text.size()
            && t.back().text.endsWith(QChar(0x00AD));
    }
    return out;
}

// A word as the reflow places it: its glyphs from its own start (x along
// the baseline, y above it). A hyphenated word of the page may break where
// its hyphen glyph stands: the part after it then starts the next line.
struct FlowWord {
    struct Piece {
        char16_t unit = 0;
        double x = 0;
        double y = 0;
        int style = -1;
        QString letters;
    };
    std::vector<Piece> glyphs;
    double width = 0; // unbroken, the hyphen left out
    int hyphen = -1;  // the hyphen glyph's index, or -1
    double hyphenEnd = 0; // where the hyphen ends, from the word's start
    QString text;     // as the page's text reads it, without the hyphen
};

// The old line geometry the reflow keeps: where each line starts, where its
// baseline runs and where its ink ends.
struct LineGeometry {
    double start = 0;
    double baseline = 0;
    double end = 0;
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + qsizetype(v.size() / 2), v.end());
    return v[v.size() / 2];
}

bool planReflow(FPDF_DOCUMENT doc, FPDF_PAGE page, const std::vector<PageChar> &chars,
    const TextBlock &b, LineRewrite *plan)
{
    const int n = int(b.lines.size());
    const std::vector<OldWord> old = oldWords(b);
    // The new text's words; a break after a soft hyphen joins, as it does
    // in the old text.
    QString typed = b.text;
    typed.replace(QStringLiteral("\u00AD\n"), QStringLiteral("\u00AD"));
    const std::vector<Token> fresh = tokens(typed, -1);
    const size_t oldN = old.size(), newN = fresh.size();
    if (oldN == 0 || newN == 0)
        return false;
    // A break typed inside the text asks for a line of its own.
    if (typed.count(QLatin1Char('\n')) > n - 1)
        return false;
    const auto [prefix, suffix] = sameEnds(old, fresh);
    if (prefix == oldN && prefix == newN)
        return false;
    const int k = prefix < oldN ? old[prefix].parts.front().line : old.back().parts.back().line;

    // Every line as the page draws it, in one list of styles.
    const QSet<FPDF_PAGEOBJECT> topLevel = topLevelObjects(page);
    std::vector<Style> styles;
    std::vector<LineRead> reads(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        if (!readLine(chars, b.lines[size_t(i)], topLevel, styles, &reads[size_t(i)]))
            return false;
    // Upright text only: the lines run along x with their baselines on y.
    for (const Style &s : styles)
        if (s.m.a <= 0 || s.m.d <= 0 || std::abs(s.m.b) > 1e-4 * s.m.a)
            return false;
    const auto advance = [&](int style, char16_t u, double *width) {
        const Style &s = styles[size_t(style)];
        float w = 0;
        if (!fontDraws(s.font, u, s.size, &w))
            return false;
        *width = w * s.m.a;
        return true;
    };
    std::vector<LineGeometry> geometry(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const LineRead &r = reads[size_t(i)];
        LineGeometry &g = geometry[size_t(i)];
        g.start = r.first->origin.x();
        g.baseline = r.first->origin.y();
        g.end = g.start;
        for (size_t c = 0; c < r.at.size(); ++c) {
            double w = 0;
            if (r.styleOf[c] >= 0 && !b.lines[size_t(i)].text[qsizetype(c)].isSpace()
                && advance(r.styleOf[c], b.lines[size_t(i)].text[qsizetype(c)].unicode(), &w))
                g.end = std::max(g.end, r.at[c]->origin.x() + w);
        }
    }
    double measure = 0;
    for (const LineGeometry &g : geometry)
        measure = std::max(measure, g.end);
    // Left-aligned lines (the first may be indented): a centred or
    // right-aligned block is set again whole.
    for (int i = 2; i < n; ++i)
        if (std::abs(geometry[size_t(i)].start - geometry[1].start) > 1.0)
            return false;
    if (b.alignment == int(Qt::AlignHCenter) || b.alignment == int(Qt::AlignRight))
        return false;
    if (n > 1 && geometry[0].start < geometry[1].start - 1.0) {
        // A hanging first line (a list item's mark) is kept when one of its
        // words starts where the lines below do.
        bool hangs = false;
        const LineRead &r = reads[0];
        const QString &text = b.lines[0].text;
        for (int i = 1; i < text.size() && !hangs; ++i)
            hangs = r.at[size_t(i)] && !text[i].isSpace() && text[i - 1].isSpace()
                && std::abs(r.at[size_t(i)]->origin.x() - geometry[1].start) <= 1.0;
        if (!hangs)
            return false;
    }
    std::vector<double> pitches;
    for (int i = 0; i + 1 < n; ++i)
        pitches.push_back(geometry[size_t(i)].baseline - geometry[size_t(i + 1)].baseline);
    const double pitch = median(pitches);
    if (n > 1 && pitch <= 0)
        return false;
    bool justified = b.alignment == int(Qt::AlignJustify);
    if (!justified && n >= 3) {
        justified = true;
        for (int i = 0; i + 1 < n && justified; ++i)
            justified = geometry[size_t(i)].end >= measure - 1.0;
    }

    // A word of the page, from its glyphs as they stand.
    const auto pageWord = [&](const OldWord &w, FlowWord *out) {
        double x0 = 0, base = 0, shift = 0;
        bool started = false;
        for (size_t p = 0; p < w.parts.size(); ++p) {
            const OldWord::Part &part = w.parts[p];
            const LineRead &r = reads[size_t(part.line)];
            const QString &text = b.lines[size_t(part.line)].text;
            if (p > 0) {
                // The part after a hyphen goes where the hyphen stood.
                if (out->hyphen < 0)
                    return false;
                shift = out->glyphs[size_t(out->hyphen)].x;
                started = false;
            }
            for (int i = part.from; i < part.to; ++i) {
                const PageChar *c = r.at[size_t(i)];
                if (r.styleOf[size_t(i)] < 0)
                    continue;
                int j = i + 1;
                while (j < part.to && r.at[size_t(j)] && r.at[size_t(j)]->origin == c->origin)
                    ++j;
                const QString letters = text.mid(i, j - i);
                char16_t u = 0;
                const bool isHyphen = letters == QStringLiteral("\u00AD");
                if (isHyphen)
                    u = u'-';
                else if (!glyphUnit(letters, &u))
                    return false;
                if (!started) {
                    x0 = c->origin.x() - shift;
                    base = geometry[size_t(part.line)].baseline;
                    started = true;
                }
                double adv = 0;
                if (!advance(r.styleOf[size_t(i)], u, &adv))
                    return false;
                const double x = c->origin.x() - x0;
                if (isHyphen && p + 1 < w.parts.size()) {
                    out->hyphen = int(out->glyphs.size());
                    out->hyphenEnd = x + adv;
                } else {
                    out->width = std::max(out->width, x + adv);
                    out->text += hyphenated(letters);
                }
                out->glyphs.push_back({ u, x, c->origin.y() - base, r.styleOf[size_t(i)],
                    isHyphen ? QStringLiteral("-") : hyphenated(letters) });
                i = j - 1;
            }
        }
        return !out->glyphs.empty();
    };

    // The words from the changed line on, and the style new words take:
    // that of the first word they replace, else of the word before them.
    const LineRead &changed = reads[size_t(k)];
    int newStyle = -1;
    if (prefix < oldN) {
        const OldWord::Part &part = old[prefix].parts.front();
        for (int i = part.from; i < part.to && newStyle < 0; ++i)
            newStyle = reads[size_t(part.line)].styleOf[size_t(i)];
    }
    if (newStyle < 0 && prefix > 0) {
        const OldWord::Part &part = old[prefix - 1].parts.back();
        for (int i = part.to - 1; i >= part.from && newStyle < 0; --i)
            newStyle = reads[size_t(part.line)].styleOf[size_t(i)];
    }
    if (newStyle < 0)
        return false;
    // The head of the changed line: the words before the change keep their
    // glyphs where they stand.
    // A justified line is spread again whole, so its spaces stay even.
    size_t firstFlowing = prefix;
    int headEnd = 0;
    if (justified) {
        while (firstFlowing > 0 && old[firstFlowing - 1].parts.front().line == k)
            --firstFlowing;
        // The rest of a word hyphenated on the line before stays put.
        if (firstFlowing > 0 && old[firstFlowing - 1].parts.back().line == k)
            headEnd = old[firstFlowing - 1].parts.back().to;
    } else if (prefix > 0 && old[prefix - 1].parts.back().line == k) {
        headEnd = old[prefix - 1].parts.back().to;
    }
    std::vector<Glyph> glyphs;
    double cursor = geometry[size_t(k)].start;
    bool lineHasWords = false;
    {
        const QString &text = b.lines[size_t(k)].text;
        for (int i = 0; i < headEnd; ++i) {
            const PageChar *c = changed.at[size_t(i)];
            if (changed.styleOf[size_t(i)] < 0 || text[i].isSpace())
                continue;
            int j = i + 1;
            while (j < headEnd && changed.at[size_t(j)] && changed.at[size_t(j)]->origin == c->origin)
                ++j;
            const QString letters = text.mid(i, j - i);
            char16_t u = 0;
            if (letters == QStringLiteral("\u00AD"))
                u = u'-';
            else if (!glyphUnit(letters, &u))
                return false;
            double adv = 0;
            if (!advance(changed.styleOf[size_t(i)], u, &adv))
                return false;
            glyphs.push_back({ u, c->origin, changed.styleOf[size_t(i)], hyphenated(letters) });
            cursor = std::max(cursor, c->origin.x() + adv);
            lineHasWords = true;
            i = j - 1;
        }
    }
    const size_t headGlyphs = glyphs.size();

    bool lacksGlyphs = false;
    // The mean advance of the letters the block sets in `style`.
    const auto averageAdvance = [&](int style) {
        double sum = 0;
        int count = 0;
        for (int li = 0; li < n; ++li) {
            const LineRead &r = reads[size_t(li)];
            const QString &was = b.lines[size_t(li)].text;
            for (int i = 0; i < was.size(); ++i) {
                double w = 0;
                if (r.styleOf[size_t(i)] == style && was[i].isLetter()
                    && advance(style, was[i].unicode(), &w) && w > 0) {
                    sum += w;
                    ++count;
                }
            }
        }
        return count > 0 ? sum / count : 0.5 * styles[size_t(style)].size * styles[size_t(style)].m.a;
    };
    std::vector<FlowWord> words;
    std::vector<int> oldIndex; // per flowing word, its old word, or -1
    for (size_t i = firstFlowing; i < newN; ++i) {
        FlowWord w;
        const bool kept = i < prefix || i >= newN - suffix;
        if (kept) {
            const size_t o = i < prefix ? i : oldN - (newN - i);
            if (!pageWord(old[o], &w))
                return false;
            oldIndex.push_back(int(o));
        } else {
            double x = 0;
            for (const QChar ch : fresh[i].text) {
                if (ch.isSurrogate())
                    return false;
                if (ch == QChar(0x00AD))
                    continue;
                double adv = 0;
                if (!advance(newStyle, ch.unicode(), &adv)) {
                    // A letter the page's subset never had: the lines are
                    // still broken here, with the letter taken as wide as
                    // the style's letters are on the average, and the caller
                    // writes them in a face of its own.
                    adv = averageAdvance(newStyle);
                    if (adv <= 0)
                        return false;
                    lacksGlyphs = true;
                }
                w.glyphs.push_back({ ch.unicode(), x, 0, newStyle, QString(ch) });
                x += adv;
            }
            w.width = x;
            w.text = fresh[i].text;
            w.text.remove(QChar(0x00AD));
            if (w.glyphs.empty())
                continue;
            oldIndex.push_back(-1);
        }
        words.push_back(std::move(w));
    }

    // The space between words as the page sets it; a justified block
    // stretches its lines, so its natural space is the font's.
    std::vector<double> gaps;
    for (int li = 0; li < n; ++li) {
        const LineRead &r = reads[size_t(li)];
        const QString &was = b.lines[size_t(li)].text;
        for (int i = 0; i + 1 < was.size(); ++i) {
            if (was[i].isSpace() || !was[i + 1].isSpace() || r.styleOf[size_t(i)] < 0)
                continue;
            int next = i + 1;
            while (next < was.size() && was[next].isSpace())
                ++next;
            double w = 0;
            if (next < was.size() && r.at[size_t(next)] && advance(r.styleOf[size_t(i)], was[i].unicode(), &w))
                gaps.push_back(r.at[size_t(next)]->origin.x() - r.at[size_t(i)]->origin.x() - w);
        }
    }
    double gap = gaps.empty() ? 0.25 * styles[size_t(newStyle)].size * styles[size_t(newStyle)].m.a
                              : median(gaps);
    double space = 0;
    if (justified && advance(newStyle, u' ', &space) && space > 0)
        gap = std::min(gap, space);
    if (gap <= 0)
        return false;

    // Only a paragraph the page broke at its width is broken again: in a
    // ragged block no line could have taken the next line's first word.
    if (!justified) {
        for (int i = k; i + 1 < n; ++i) {
            const OldWord *next = nullptr;
            for (const OldWord &w : old)
                if (w.parts.front().line == i + 1) {
                    next = &w;
                    break;
                }
            if (!next)
                continue; // the line starts with the rest of a hyphenated word
            FlowWord w;
            if (!pageWord(*next, &w))
                return false;
            const double width = w.hyphen >= 0 ? w.hyphenEnd : w.width;
            if (geometry[size_t(i)].end + gap + width <= measure + kMeasureTolerance)
                return false;
        }
    }

    // Break the words into lines at the measure. A line of the page that
    // starts with the same word at the same line keeps its place, and so do
    // the ones after it.
    struct Placed {
        size_t word;
        double x;
        int part; // 0 whole, 1 up to the hyphen, 2 after it
    };
    std::vector<std::vector<Placed>> lines(1);
    int stopAt = n; // the first old line kept as it is
    size_t w = 0;
    const auto startsOldLine = [&](size_t word, int line) {
        return oldIndex[word] >= 0 && old[size_t(oldIndex[word])].parts.front().line == line
            && old[size_t(oldIndex[word])].parts.front().from
            == tokens(b.lines[size_t(line)].text, line).front().start;
    };
    while (w < words.size()) {
        const FlowWord &word = words[w];
        const double x = lineHasWords ? cursor + gap : cursor;
        const int line = k + int(lines.size()) - 1;
        if (x + word.width <= measure + kMeasureTolerance) {
            lines.back().push_back({ w, x, 0 });
            cursor = x + word.width;
            lineHasWords = true;
            ++w;
            continue;
        }
        if (!lineHasWords)
            return false; // a word wider than the block
        if (word.hyphen >= 0 && x + word.hyphenEnd <= measure + kMeasureTolerance) {
            lines.back().push_back({ w, x, 1 });
            lines.emplace_back();
            const int next = line + 1;
            cursor = geometry[size_t(std::min(next, n - 1))].start;
            lines.back().push_back({ w, cursor, 2 });
            // The part after the hyphen is what the whole word has past it.
            cursor += word.width - word.glyphs[size_t(word.hyphen)].x;
            lineHasWords = true;
            ++w;
            continue;
        }
        const int next = line + 1;
        if (next < n && startsOldLine(w, next)) {
            stopAt = next;
            break;
        }
        if (next >= n && n < 2)
            return false; // no pitch to set a new line at
        lines.emplace_back();
        cursor = geometry[size_t(std::min(next, n - 1))].start;
        lineHasWords = false;
    }
    // Lines the new text no longer fills are simply gone; lines past the
    // old last one must stay inside the block.
    const int made = int(lines.size());
    const double size = styles[size_t(newStyle)].size * styles[size_t(newStyle)].m.d;
    const double lastBaseline = geometry[size_t(n - 1)].baseline - pitch * std::max(0, k + made - n);
    if (k + made > n && lastBaseline - 0.25 * size < b.rect.normalized().top() - kPlaceTolerance) {
        // The paragraph goes on below its old last line at its pitch where
        // nothing else of the page stands there, above the page's margin.
        const QRectF area = b.rect.normalized();
        const QRectF below(QPointF(area.left(), lastBaseline - 0.3 * size), QPointF(area.right(), area.top()));
        if (below.top() < visibleArea(page).top() + kPageMargin
            || !nothingElseIn(page, chars, ownChars(b), below))
            return false;
    }
    const auto baselineOf = [&](int line) {
        return line < n ? geometry[size_t(line)].baseline
                        : geometry[size_t(n - 1)].baseline - pitch * (line - n + 1);
    };

    // A justified block's lines reach the measure, its last line does not;
    // the head of the changed line keeps its places.
    const bool reachesEnd = stopAt == n;
    for (int li = 0; li < made; ++li) {
        std::vector<Placed> &row = lines[size_t(li)];
        if (row.empty())
            continue;
        const bool last = reachesEnd && li == made - 1;
        if (!justified || last)
            continue;
        const Placed &tail = row.back();
        const FlowWord &tw = words[tail.word];
        const double end = tail.x + (tail.part == 1 ? tw.hyphenEnd
                : tail.part == 2                    ? tw.width - tw.glyphs[size_t(tw.hyphen)].x
                                                    : tw.width);
        // Gaps that may stretch: between flowing words, and after the head.
        const int stretchable = int(row.size()) - (li == 0 && headGlyphs == 0 ? 1 : 0)
            - (li > 0 ? 1 : 0);
        if (stretchable <= 0)
            continue;
        const double extra = (measure - end) / stretchable;
        int seen = 0;
        for (size_t p = 0; p < row.size(); ++p) {
            if (p > 0 || (li == 0 && headGlyphs > 0))
                ++seen;
            row[p].x += extra * seen;
        }
    }

    // The glyphs and the lines' texts.
    std::vector<LineRewrite::NewLine> texts;
    for (int li = 0; li < made; ++li) {
        const int line = k + li;
        const double y = baselineOf(line);
        QStringList parts;
        if (li == 0 && headEnd > 0)
            parts.append(b.lines[size_t(k)].text.left(headEnd).trimmed());
        for (const Placed &p : lines[size_t(li)]) {
            const FlowWord &fw = words[p.word];
            QString said;
            for (size_t g = 0; g < fw.glyphs.size(); ++g) {
                const FlowWord::Piece &piece = fw.glyphs[g];
                const int hy = fw.hyphen;
                double x = 0;
                if (p.part == 0) {
                    if (int(g) == hy)
                        continue;
                    x = piece.x;
                } else if (p.part == 1) {
                    if (hy >= 0 && int(g) > hy)
                        break;
                    x = piece.x;
                } else {
                    if (int(g) <= hy)
                        continue;
                    x = piece.x - fw.glyphs[size_t(hy)].x;
                }
                glyphs.push_back({ piece.unit, QPointF(p.x + x, y + piece.y), piece.style, piece.letters });
                said += piece.letters;
            }
            parts.append(said);
        }
        const int like = std::min(line, n - 1);
        texts.push_back({ parts.join(QLatin1Char(' ')), like, y - geometry[size_t(like)].baseline });
    }
    if (glyphs.size() == headGlyphs)
        return false;
    Placement placed;
    if (!lacksGlyphs && !packRuns(doc, styles, glyphs, &placed))
        return false;
    plan->line = k;
    plan->count = stopAt - k;
    plan->lines = std::move(texts);
    plan->objects = std::move(placed.objects);
    plan->inked = placed.inked;
    return true;
}

// Whether the changed line `k` of a block whose lines were broken by hand
// can grow to the right, in `placed`: in the page's font, or (when that
// lacks a letter) in a face of its own about as wide as its length says.
bool growsToTheRight(FPDF_DOCUMENT doc, FPDF_PAGE page, const std::vector<PageChar> &chars,
    const TextBlock &block, int k, const QString &text, double right, Placement &placed)
{
    const TextBlock::Line &line = block.lines[size_t(k)];
    const QRectF was = line.rect.normalized();
    const double space = 0.5 * std::max(1.0, was.height() / 1.4);
    if (!placed.objects.empty() || !placed.reach.isEmpty()) {
        const double room = roomToTheRight(page, chars, block, line, placed.reach, space);
        if (room <= right || placed.reach.right() > room)
            return false;
        placed = placeInPageFont(doc, page, chars, block, line, text, room);
        return placed.fits && !placed.objects.empty();
    }
    // The page font lacks a letter: the line is written in a face of its
    // own, about as wide as its length says.
    const double oldLength = std::max<qsizetype>(1, line.text.trimmed().size());
    const double width = was.width() * text.trimmed().size() / oldLength;
    const QRectF reach(QPointF(was.right(), was.top()), QPointF(was.left() + width, was.bottom()));
    return was.left() + width <= roomToTheRight(page, chars, block, line, reach, space);
}

} // namespace

bool planLineRewrite(FPDF_DOCUMENT doc, FPDF_PAGE page, const std::vector<PageChar> &chars,
    quint32 stamp, const TextBlock &block, LineRewrite *out)
{
    if (!readyForLineRewrite(block, stamp) || !htmlKeepsLineStyles(block))
        return false;
    // A justified block is broken again even for a change inside one line,
    // so that line still reaches the block's edge.
    const auto reflow = [&] {
        LineRewrite reflowed;
        if (!planReflow(doc, page, chars, block, &reflowed))
            return false;
        *out = std::move(reflowed);
        return true;
    };
    int k = -1;
    QString text;
    if (block.alignment == int(Qt::AlignJustify) || !changedLine(block, &k, &text))
        return reflow();

    const TextBlock::Line &line = block.lines[size_t(k)];
    const double right = block.rect.normalized().right() + kOverflow;
    const KeptEdge kept = keptEdge(page, chars, block);
    Placement placed;
    if (kept != KeptEdge::Left) {
        // Flush right or centred: the line moves back from its kept edge,
        // where nothing else stands in the way.
        placed = placeInPageFont(doc, page, chars, block, line, text,
            std::numeric_limits<double>::max(), kept);
        if (placed.fits && !inkStaysClear(page, chars, block, placed)) {
            placed = Placement();
            placed.fits = false;
        }
    } else {
        placed = placeInPageFont(doc, page, chars, block, line, text, right);
    }
    // The changed line alone, as placed.
    const auto takeLine = [&] {
        out->line = k;
        out->count = 1;
        out->lines = { { text, k, 0 } };
        out->objects = std::move(placed.objects);
        out->inked = placed.inked;
        return true;
    };
    if (placed.fits && (!placed.objects.empty() || roughlyFits(block, line, text)))
        return takeLine();
    if (kept != KeptEdge::Left)
        return reflow();
    // A block of one line has no pitch to break at: its line grows to the
    // right in its own fonts where nothing else stands in the way.
    if (block.lines.size() == 1)
        return !placed.reach.isEmpty() && growsToTheRight(doc, page, chars, block, k, text, right, placed)
            ? takeLine()
            : reflow();
    // Lines broken by hand (entries, an address) keep their breaks: the
    // changed line grows to the right where nothing stands in the way, and
    // only where it cannot is the block broken again at its width. A
    // paragraph that cannot be broken again (no room below it for a line
    // more) lets its line grow to the right where there is room, rather than
    // be set again whole.
    const bool byHand = linesBrokenByHand(block);
    if (byHand && growsToTheRight(doc, page, chars, block, k, text, right, placed))
        return takeLine();
    if (reflow())
        return true;
    return !byHand && growsToTheRight(doc, page, chars, block, k, text, right, placed) && takeLine();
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
