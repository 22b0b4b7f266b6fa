// Taking the characters of written-back blocks off a page, and nothing else.
//
// A page's text objects do not follow the blocks a reader sees: one object
// may hold a code line and its comment, a table row, or the first words of a
// paragraph and a heading. Each block knows the characters it was read from,
// so a commit removes those characters only. An object that keeps some of its
// characters is rebuilt from them alone with the same font object of the page,
// size, matrix, colours and render mode, each character at the place it had,
// and checked against the page before the old object is let go. What cannot
// be rebuilt that way (a character in a form the page shares, a code the font
// cannot give back) keeps its object, and its ink is covered instead.

#include "pdf/pdfdocument_commit.h"
#include "pdf/pdffonts.h"
#include "pdf/pdfium_internal.h"
#include "pdf/richblock.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <tuple>

namespace pdfinternal {

namespace {

// The engine reads a hyphen that ends a line as code 2; the glyph drawn,
// and what a rebuilt object is written with, is the hyphen.
unsigned int drawnLetter(unsigned int u)
{
    return u == 0x02 ? 0x2D : u;
}

bool positive(const QRectF &r)
{
    return r.width() > 0 && r.height() > 0;
}

QRectF sourceArea(const TextBlock &b)
{
    return positive(b.originalRect) ? b.originalRect : b.rect;
}

QRectF charBox(FPDF_TEXTPAGE textPage, int index)
{
    double l = 0, r = 0, b = 0, t = 0;
    if (!api().FPDFText_GetCharBox(textPage, index, &l, &r, &b, &t))
        return {};
    return QRectF(std::min(l, r), std::min(b, t), std::abs(r - l), std::abs(t - b));
}

bool transparentFill(FPDF_PAGEOBJECT obj)
{
    unsigned r = 0, g = 0, b = 0, a = 0;
    return api().FPDFPageObj_GetFillColor(obj, &r, &g, &b, &a) && a <= 4;
}

bool invisibleText(FPDF_PAGEOBJECT obj)
{
    return api().FPDFTextObj_GetTextRenderMode(obj) == TEXTRENDER_INVISIBLE || transparentFill(obj);
}

int indexOfObject(FPDF_PAGE page, FPDF_PAGEOBJECT obj)
{
    const int count = api().FPDFPage_CountObjects(page);
    for (int i = 0; i < count; ++i)
        if (api().FPDFPage_GetObject(page, i) == obj)
            return i;
    return -1;
}

// The page's characters by text object, in page order.
QHash<FPDF_PAGEOBJECT, std::vector<int>> charsByObject(const std::vector<PageChar> &chars)
{
    QHash<FPDF_PAGEOBJECT, std::vector<int>> byObject;
    for (int i = 0; i < int(chars.size()); ++i)
        if (chars[size_t(i)].object)
            byObject[chars[size_t(i)].object].push_back(i);
    return byObject;
}

// A text object rebuilt from the characters it keeps, before it replaces the
// old one on the page.
struct Rebuild {
    FPDF_PAGEOBJECT old = nullptr;
    FPDF_PAGEOBJECT fresh = nullptr;
    std::vector<int> kept;    // page character indexes the new object must show
    std::vector<int> removed; // the characters it leaves out
    FPDF_FONT font = nullptr; // another font of the page to write them in
    bool spellOut = false;    // that font's encoding may not name the letters
};

// What each one-byte code of a font draws: its characters and its glyph's
// box relative to the glyph's origin, for the object's size and matrix.
struct CodeGlyph {
    QString letters;
    QRectF box;
    double advance = -1;
    bool blank = false;
};
using CodeTable = QHash<uint32_t, CodeGlyph>;

// A font may give several codes for one character (a hyphen and a soft
// hyphen, a letter and its small capital): the font is asked for every
// one-byte code once, by drawing them on the page out of the way of
// nothing, reading them back and taking them away again.
CodeTable codeTable(FPDF_DOCUMENT doc, FPDF_PAGE page, FPDF_PAGEOBJECT like, FPDF_FONT font)
{
    CodeTable table;
    FS_MATRIX m {};
    float size = 0;
    if (!font)
        font = api().FPDFTextObj_GetFont(like);
    if (!font || !api().FPDFPageObj_GetMatrix(like, &m) || !api().FPDFTextObj_GetFontSize(like, &size)
        || !(size > 0))
        return table;
    const double det = double(m.a) * m.d - double(m.b) * m.c;
    if (std::abs(det) < 1e-12)
        return table;
    constexpr int kPerRow = 16;
    const float gap = 3 * size;
    std::vector<FPDF_PAGEOBJECT> rows;
    for (int row = 0; row < 256 / kPerRow; ++row) {
        OwnedObject probe(api().FPDFPageObj_CreateTextObj(doc, font, size));
        if (!probe)
            break;
        uint32_t codes[kPerRow];
        float positions[kPerRow - 1];
        for (int k = 0; k < kPerRow; ++k) {
            codes[k] = uint32_t(row * kPerRow + k);
            if (k)
                positions[k - 1] = float(k) * gap;
        }
        // Rows go down the object's own vertical, one gap apart.
        const double down = double(row) * gap;
        const FS_MATRIX at { m.a, m.b, m.c, m.d, float(m.e - m.c * down), float(m.f - m.d * down) };
        if (!api().FPDFText_SetCharcodes(probe.get(), codes, kPerRow)
            || !api().FPDFText_SetPositions(probe.get(), positions, kPerRow - 1)
            || !api().FPDFPageObj_SetMatrix(probe.get(), &at))
            continue;
        FPDF_PAGEOBJECT raw = probe.release();
        api().FPDFPage_InsertObject(page, raw);
        rows.push_back(raw);
    }
    {
        TextPageHolder textPage(api().FPDFText_LoadPage(page));
        const int count = textPage ? api().FPDFText_CountChars(textPage.get()) : 0;
        for (int i = 0; i < count; ++i) {
            FPDF_PAGEOBJECT obj = api().FPDFText_GetTextObject(textPage.get(), i);
            const auto row = std::find(rows.begin(), rows.end(), obj);
            if (row == rows.end())
                continue;
            double ox = 0, oy = 0;
            if (!api().FPDFText_GetCharOrigin(textPage.get(), i, &ox, &oy))
                continue;
            FS_MATRIX rm {};
            api().FPDFPageObj_GetMatrix(obj, &rm);
            const double px = ox - rm.e, py = oy - rm.f;
            const int k = int(std::lround(((m.d * px - m.c * py) / det) / gap));
            if (k < 0 || k >= kPerRow)
                continue;
            const uint32_t code = uint32_t(int(row - rows.begin()) * kPerRow + k);
            const unsigned int u = drawnLetter(api().FPDFText_GetUnicode(textPage.get(), i));
            if (u == 0 || u > 0x10FFFF)
                continue;
            // The engine puts spaces of its own between glyphs this far
            // apart; those are no part of a code.
            CodeGlyph &glyph = table[code];
            if (isBlankCode(u)) {
                if (glyph.letters.isEmpty())
                    glyph.blank = true;
                continue;
            }
            glyph.letters += QString::fromUcs4(reinterpret_cast<const char32_t *>(&u), 1);
            glyph.box = charBox(textPage.get(), i).translated(-ox, -oy);
            glyph.advance = charAdvance(textPage.get(), i);
        }
    }
    for (FPDF_PAGEOBJECT obj : rows) {
        if (api().FPDFPage_RemoveObject(page, obj))
            api().FPDFPageObj_Destroy(obj);
    }
    return table;
}

bool sameAdvance(double a, double b)
{
    return a < 0 || b < 0 || std::abs(a - b) <= 0.05;
}

bool sameBox(const QRectF &a, const QRectF &b)
{
    constexpr double tolerance = 0.05;
    return std::abs(a.left() - b.left()) <= tolerance && std::abs(a.right() - b.right()) <= tolerance
        && std::abs(a.top() - b.top()) <= tolerance && std::abs(a.bottom() - b.bottom()) <= tolerance;
}

// The code of `table` that draws `letters` with the glyph box `box` (relative
// to its origin); false when none does.
bool codeFor(const CodeTable &table, const QString &letters, const QRectF &box, double advance,
    uint32_t *code)
{
    // A blank has no ink to tell codes apart: the space code when the font
    // draws one, else any code that draws nothing.
    const bool blank = letters.trimmed().isEmpty();
    if (blank && table.contains(0x20) && table.value(0x20).letters.isEmpty()) {
        *code = 0x20;
        return true;
    }
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (blank ? it->letters.isEmpty() && it->blank
                  : it->letters == letters && sameBox(it->box, box)
                        && sameAdvance(it->advance, advance)) {
            *code = it.key();
            return true;
        }
    }
    return false;
}

// The new object for `kept` (page character indexes of `old`, in order), or
// null when the characters cannot be written again exactly. With a code
// table the codes are taken from it, else the font is asked for the code
// of each character. With `font` the characters are written in that font of
// the page instead of their own.
FPDF_PAGEOBJECT rebuiltObject(FPDF_DOCUMENT doc, FPDF_PAGEOBJECT old,
    const std::vector<PageChar> &chars, const std::vector<int> &kept,
    const CodeTable *table = nullptr, FPDF_FONT font = nullptr)
{
    FS_MATRIX m {};
    float size = 0;
    if (!font)
        font = api().FPDFTextObj_GetFont(old);
    if (!font || !api().FPDFPageObj_GetMatrix(old, &m) || !api().FPDFTextObj_GetFontSize(old, &size))
        return nullptr;
    const double det = double(m.a) * m.d - double(m.b) * m.c;
    if (std::abs(det) < 1e-12)
        return nullptr;

    // Glyphs: a ligature is several characters at one origin.
    QList<ushort> units;
    std::vector<uint32_t> codes;
    std::vector<float> positions;
    double firstX = 0;
    size_t k = 0;
    while (k < kept.size()) {
        const PageChar &c = chars[size_t(kept[k])];
        if (!c.hasOrigin || c.unicode == 0)
            return nullptr;
        QString letters = QString::fromUcs4(reinterpret_cast<const char32_t *>(&c.unicode), 1);
        size_t next = k + 1;
        while (next < kept.size()) {
            const PageChar &d = chars[size_t(kept[next])];
            if (!d.hasOrigin || std::abs(d.origin.x() - c.origin.x()) > 1e-3
                || std::abs(d.origin.y() - c.origin.y()) > 1e-3 || d.box != c.box)
                break;
            letters += QString::fromUcs4(reinterpret_cast<const char32_t *>(&d.unicode), 1);
            ++next;
        }
        char16_t unit = 0;
        uint32_t code = 0;
        if (table ? !codeFor(*table, letters, c.box.translated(-c.origin), c.advance, &code)
                  : !glyphUnit(letters, &unit))
            return nullptr;
        // The glyph's origin in the object's own space: along its baseline.
        const double px = c.origin.x() - m.e, py = c.origin.y() - m.f;
        const double x = (m.d * px - m.c * py) / det;
        const double y = (-m.b * px + m.a * py) / det;
        if (std::abs(y) > 0.01 * std::max(1.0, double(size)))
            return nullptr;
        if (units.isEmpty())
            firstX = x;
        else
            positions.push_back(float(x - firstX));
        units.append(ushort(unit));
        codes.push_back(code);
        k = next;
    }
    if (units.isEmpty())
        return nullptr;
    units.append(0);

    OwnedObject fresh(api().FPDFPageObj_CreateTextObj(doc, font, size));
    if (!fresh)
        return nullptr;
    const bool set = table
        ? api().FPDFText_SetCharcodes(fresh.get(), codes.data(), codes.size())
        : api().FPDFText_SetText(fresh.get(), reinterpret_cast<FPDF_WIDESTRING>(units.constData()));
    if (!set)
        return nullptr;
    if (!positions.empty()
        && !api().FPDFText_SetPositions(fresh.get(), positions.data(), positions.size()))
        return nullptr;
    const FS_MATRIX placed { m.a, m.b, m.c, m.d, float(m.a * firstX + m.e),
        float(m.b * firstX + m.f) };
    if (!api().FPDFPageObj_SetMatrix(fresh.get(), &placed))
        return nullptr;
    unsigned r = 0, g = 0, b = 0, a = 255;
    if (api().FPDFPageObj_GetFillColor(old, &r, &g, &b, &a))
        api().FPDFPageObj_SetFillColor(fresh.get(), r, g, b, a);
    if (api().FPDFPageObj_GetStrokeColor(old, &r, &g, &b, &a))
        api().FPDFPageObj_SetStrokeColor(fresh.get(), r, g, b, a);
    keepOwnStateCurrent(fresh.get());
    float width = 0;
    if (api().FPDFPageObj_GetStrokeWidth(old, &width))
        api().FPDFPageObj_SetStrokeWidth(fresh.get(), width);
    const FPDF_TEXT_RENDERMODE mode = api().FPDFTextObj_GetTextRenderMode(old);
    if (mode >= 0)
        api().FPDFTextObj_SetTextRenderMode(fresh.get(), mode);
    return fresh.release();
}

// Whether the object places its glyphs with character or word spacing
// (Tc, Tw): the engine writes regenerated page content without those
// operators, so such an object would come back with its glyphs closer
// together. Kerning written into the text itself is kept by the engine; it
// shows as scattered differences from the glyph widths, spacing as a steady one.
bool spacedByState(FPDF_PAGEOBJECT obj, const std::vector<PageChar> &chars,
    const std::vector<int> &own)
{
    FS_MATRIX m {};
    float size = 0;
    FPDF_FONT font = api().FPDFTextObj_GetFont(obj);
    if (own.size() < 2 || !font || !api().FPDFPageObj_GetMatrix(obj, &m)
        || !api().FPDFTextObj_GetFontSize(obj, &size))
        return false;
    const double det = double(m.a) * m.d - double(m.b) * m.c;
    if (std::abs(det) < 1e-12)
        return false;
    const auto along = [&](const PageChar &c) {
        const double px = c.origin.x() - m.e, py = c.origin.y() - m.f;
        return (m.d * px - m.c * py) / det;
    };
    std::vector<double> letters, spaces;
    for (size_t k = 0; k + 1 < own.size(); ++k) {
        const PageChar &c = chars[size_t(own[k])];
        const PageChar &d = chars[size_t(own[k + 1])];
        if (!c.hasOrigin || !d.hasOrigin || c.unicode == 0 || c.unicode > 0xFFFF
            || (c.origin == d.origin))
            continue;
        float width = 0;
        if (!api().FPDFFont_GetGlyphWidth(font, c.unicode, size, &width))
            continue;
        const double residual = along(d) - along(c) - width;
        (c.unicode == 0x20 ? spaces : letters).push_back(residual);
    }
    const auto median = [](std::vector<double> &v) {
        std::nth_element(v.begin(), v.begin() + qsizetype(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    constexpr double tolerance = 0.01;
    const double charSpacing = letters.empty() ? 0.0 : median(letters);
    if (std::abs(charSpacing) > tolerance)
        return true;
    return !spaces.empty() && std::abs(median(spaces) - charSpacing) > tolerance;
}

// Text moved into another font draws the same glyphs, but a reader that maps
// codes to letters through the font's encoding alone (not its built-in one)
// may find none for a code the other font's encoding named: the object says
// its letters outright.
void spellOut(FPDF_DOCUMENT doc, FPDF_PAGEOBJECT obj, const std::vector<PageChar> &chars,
    const std::vector<int> &kept)
{
    QString letters;
    for (int i : kept)
        letters += QString::fromUcs4(reinterpret_cast<const char32_t *>(&chars[size_t(i)].unicode), 1);
    if (letters.isEmpty())
        return;
    QByteArray text("\xFE\xFF", 2);
    for (QChar c : std::as_const(letters)) {
        text.append(char(c.unicode() >> 8));
        text.append(char(c.unicode() & 0xFF));
    }
    FPDF_PAGEOBJECTMARK mark = api().FPDFPageObj_AddMark(obj, "Span");
    if (mark)
        api().FPDFPageObjMark_SetBlobParam(doc, obj, mark, "ActualText",
            reinterpret_cast<const unsigned char *>(text.constData()), static_cast<unsigned long>(text.size()));
}

// One text object to be written again with some of its characters (all of
// them, or those other blocks keep).
struct Job {
    FPDF_PAGEOBJECT object = nullptr;
    std::vector<int> kept;
    std::vector<int> removed;
    FPDF_FONT font = nullptr; // see Rebuild
    bool spellOut = false;
};

// Writes each job's object again from its kept characters and checks every
// rebuilt object against what the page showed: the same inked characters in
// the same boxes. One that differs gives way to its old object again, whose
// removed characters are then covered. Objects nested in forms keep their
// content and have their removed characters covered.
bool rebuildObjects(FPDF_DOCUMENT doc, FPDF_PAGE page, const std::vector<PageChar> &chars,
    const QSet<FPDF_PAGEOBJECT> &topLevel, std::vector<Job> &jobs, TextRemoval *out)
{
    const auto cover = [&](const std::vector<int> &indexes) {
        for (int i : indexes)
            if (positive(chars[size_t(i)].box))
                out->covered.append(chars[size_t(i)].box);
    };
    std::vector<FPDF_PAGEOBJECT> letGo;
    std::vector<Rebuild> rebuilds;
    for (Job &job : jobs) {
        FPDF_PAGEOBJECT obj = job.object;
        std::vector<int> &kept = job.kept;
        std::vector<int> &removed = job.removed;
        bool onlyBlanks = true;
        for (int i : kept)
            onlyBlanks = onlyBlanks && isBlankCode(chars[size_t(i)].unicode);
        if (removed.empty() && onlyBlanks)
            continue;
        if (!topLevel.contains(obj)) {
            // Drawn from a form other pages may share: its content stays.
            cover(removed);
            continue;
        }
        if (onlyBlanks) {
            if (!api().FPDFPage_RemoveObject(page, obj))
                return false;
            letGo.push_back(obj);
            out->changed = true;
            continue;
        }
        FPDF_PAGEOBJECT fresh = rebuiltObject(doc, obj, chars, kept, nullptr, job.font);
        if (!fresh) {
            cover(removed);
            out->kept.insert(obj);
            continue;
        }
        const int at = indexOfObject(page, obj);
        if (at < 0 || !api().FPDFPage_InsertObjectAtIndex(page, fresh, size_t(at))) {
            // The insert took the object over, even when it failed.
            cover(removed);
            out->kept.insert(obj);
            continue;
        }
        if (!api().FPDFPage_RemoveObject(page, obj))
            return false;
        rebuilds.push_back({ obj, fresh, std::move(kept), std::move(removed), job.font, job.spellOut });
        out->changed = true;
    }

    // 4. Check every rebuilt object against what the page showed: the same
    // inked characters in the same boxes. Blanks carry no ink, and the
    // engine folds runs of them differently once their neighbours are gone.
    const auto matches = [&](const std::vector<Rebuild *> &which) {
        std::vector<bool> result(which.size(), false);
        QHash<FPDF_PAGEOBJECT, std::vector<std::tuple<unsigned int, QRectF, double>>> shown;
        for (const Rebuild *r : which)
            shown.insert(r->fresh, {});
        {
            TextPageHolder textPage(api().FPDFText_LoadPage(page));
            const int now = textPage ? api().FPDFText_CountChars(textPage.get()) : 0;
            for (int i = 0; i < now; ++i) {
                FPDF_PAGEOBJECT obj = api().FPDFText_GetTextObject(textPage.get(), i);
                const auto it = obj ? shown.find(obj) : shown.end();
                if (it == shown.end())
                    continue;
                const unsigned int u = drawnLetter(api().FPDFText_GetUnicode(textPage.get(), i));
                if (!isBlankCode(u))
                    it->push_back({ u, charBox(textPage.get(), i), charAdvance(textPage.get(), i) });
            }
        }
        for (size_t w = 0; w < which.size(); ++w) {
            std::vector<int> want;
            for (int i : which[w]->kept)
                if (!isBlankCode(chars[size_t(i)].unicode))
                    want.push_back(i);
            const auto &got = shown.value(which[w]->fresh);
            bool same = got.size() == want.size();
            for (size_t k = 0; same && k < got.size(); ++k) {
                const PageChar &c = chars[size_t(want[k])];
                const auto &[unicode, box, advance] = got[k];
                // Written in another font, the last glyph may carry that
                // font's width: every glyph stands at its own place, so only
                // a following glyph of the object would show it.
                const bool lastMoved = which[w]->font && k + 1 == got.size();
                same = unicode == c.unicode && sameBox(box, c.box)
                    && (lastMoved || sameAdvance(advance, c.advance));
            }
            result[w] = same;
        }
        return result;
    };
    const auto replaceFresh = [&](Rebuild &r, FPDF_PAGEOBJECT with) {
        const int at = indexOfObject(page, r.fresh);
        if (at < 0 || !api().FPDFPage_RemoveObject(page, r.fresh))
            return false;
        api().FPDFPageObj_Destroy(r.fresh);
        r.fresh = with;
        return api().FPDFPage_InsertObjectAtIndex(page, with, size_t(at)) != 0;
    };
    std::vector<Rebuild *> pending;
    for (Rebuild &r : rebuilds)
        pending.push_back(&r);
    // A second try takes each glyph's code from what every code of the font
    // draws; what still differs gives way to its old object again, whose
    // removed characters are then covered.
    for (int round = 0; round < 2 && !pending.empty(); ++round) {
        const std::vector<bool> ok = matches(pending);
        std::vector<Rebuild *> failed;
        for (size_t w = 0; w < pending.size(); ++w)
            (ok[w] ? letGo.push_back(pending[w]->old) : failed.push_back(pending[w]));
        pending.clear();
        for (Rebuild *r : failed) {
            FPDF_PAGEOBJECT retry = nullptr;
            if (round == 0) {
                const CodeTable table = codeTable(doc, page, r->old, r->font);
                if (!table.isEmpty())
                    retry = rebuiltObject(doc, r->old, chars, r->kept, &table, r->font);
            }
            if (retry) {
                if (!replaceFresh(*r, retry))
                    return false;
                pending.push_back(r);
                continue;
            }
            if (!replaceFresh(*r, r->old))
                return false;
            r->fresh = nullptr;
            out->kept.insert(r->old);
            cover(r->removed);
        }
    }
    for (const Rebuild &r : rebuilds) {
        if (!r.fresh || std::find(letGo.begin(), letGo.end(), r.old) == letGo.end())
            continue;
        out->kept.insert(r.fresh);
        if (r.spellOut)
            spellOut(doc, r.fresh, chars, r.kept);
    }
    // The old objects go last: the rebuilt ones share their fonts.
    for (FPDF_PAGEOBJECT obj : letGo)
        api().FPDFPageObj_Destroy(obj);
    return true;
}

} // namespace

// Adds the object and, for a form, everything drawn from inside it.
void addWithFormContents(FPDF_PAGEOBJECT object, QSet<FPDF_PAGEOBJECT> &into)
{
    std::vector<FPDF_PAGEOBJECT> work { object };
    while (!work.empty()) {
        FPDF_PAGEOBJECT o = work.back();
        work.pop_back();
        if (!o || into.contains(o))
            continue;
        into.insert(o);
        if (api().FPDFPageObj_GetType(o) != PAGEOBJ_FORM)
            continue;
        const int n = api().FPDFFormObj_CountObjects(o);
        for (int i = 0; i < n; ++i)
            work.push_back(api().FPDFFormObj_GetObject(o, static_cast<unsigned long>(i)));
    }
}

double charAdvance(FPDF_TEXTPAGE textPage, int index)
{
    FS_RECTF r {};
    if (!api().FPDFText_GetLooseCharBox(textPage, index, &r))
        return -1;
    return std::abs(double(r.right) - double(r.left));
}

bool isBlankCode(unsigned int u)
{
    return u == 0 || (u <= 0xFFFF && QChar(char16_t(u)).isSpace());
}

bool readPageChars(FPDF_PAGE page, std::vector<PageChar> *chars, quint32 *stamp)
{
    TextPageHolder textPage(api().FPDFText_LoadPage(page));
    if (!textPage)
        return false;
    const int count = api().FPDFText_CountChars(textPage.get());
    chars->assign(size_t(std::max(count, 0)), PageChar());
    for (int i = 0; i < count; ++i) {
        PageChar &c = (*chars)[size_t(i)];
        c.object = api().FPDFText_GetTextObject(textPage.get(), i);
        if (!c.object)
            continue;
        c.unicode = drawnLetter(api().FPDFText_GetUnicode(textPage.get(), i));
        c.box = charBox(textPage.get(), i);
        c.advance = charAdvance(textPage.get(), i);
        double x = 0, y = 0;
        c.hasOrigin = api().FPDFText_GetCharOrigin(textPage.get(), i, &x, &y);
        c.origin = QPointF(x, y);
        c.invisible = invisibleText(c.object);
        c.generated = api().FPDFText_IsGenerated(textPage.get(), i) == 1;
    }
    if (stamp)
        *stamp = pageCharacterStamp(textPage.get());
    return true;
}

bool glyphUnit(const QString &letters, char16_t *unit)
{
    if (letters.size() == 1 && !letters[0].isSurrogate()) {
        *unit = letters[0].unicode();
        return true;
    }
    static const QHash<QString, char16_t> ligatures {
        { QStringLiteral("ff"), 0xFB00 }, { QStringLiteral("fi"), 0xFB01 },
        { QStringLiteral("fl"), 0xFB02 }, { QStringLiteral("ffi"), 0xFB03 },
        { QStringLiteral("ffl"), 0xFB04 }, { QStringLiteral("st"), 0xFB06 },
    };
    const auto it = ligatures.constFind(letters);
    if (it == ligatures.cend())
        return false;
    *unit = it.value();
    return true;
}

bool removeBlockCharacters(FPDF_DOCUMENT doc, FPDF_PAGE page, const std::vector<TextBlock> &blocks,
    const std::vector<bool> &writtenBack, TextRemoval *out,
    const std::pair<const std::vector<PageChar> *, quint32> &read)
{
    // 1. The page as it is: every character, its object and place. A page
    // whose text cannot be read would keep the old text under the new one.
    quint32 stamp = read.second;
    std::vector<PageChar> own;
    if (!read.first && !readPageChars(page, &own, &stamp))
        return false;
    const std::vector<PageChar> &chars = read.first ? *read.first : own;
    const int count = int(chars.size());

    QSet<FPDF_PAGEOBJECT> topLevel, stored;
    const int objects = api().FPDFPage_CountObjects(page);
    for (int i = 0; i < objects; ++i) {
        FPDF_PAGEOBJECT obj = api().FPDFPage_GetObject(page, i);
        topLevel.insert(obj);
        TextBlock ignored;
        if (storedRichBlock(obj, &ignored))
            addWithFormContents(obj, stored);
    }

    // 2. Who stands for which character. A character that a block staying on
    // the page was read from is never taken, whatever else claims it.
    std::vector<char> claimedByWritten(size_t(count), 0), claimedByKept(size_t(count), 0);
    std::vector<bool> owns(blocks.size(), false);
    for (size_t b = 0; b < blocks.size(); ++b) {
        const TextBlock &block = blocks[b];
        if (block.isImage)
            continue;
        for (const TextBlock::Line &line : block.lines) {
            if (line.sourceChars.empty() || line.sourcePageStamp != stamp)
                continue;
            owns[b] = true;
            for (int index : line.sourceChars) {
                if (index < 0 || index >= count || !chars[size_t(index)].object)
                    continue;
                (writtenBack[b] ? claimedByWritten : claimedByKept)[size_t(index)] = 1;
            }
        }
    }
    out->readFromPage = owns;
    std::vector<char> take(size_t(count), 0);
    for (int i = 0; i < count; ++i)
        take[size_t(i)] = claimedByWritten[size_t(i)] && !claimedByKept[size_t(i)];
    // Blocks that were not read from this page (recognised text, or a page
    // changed since) take the visible characters of their place that no
    // block was read from; invisible layers under them have a step of their own.
    for (size_t b = 0; b < blocks.size(); ++b) {
        if (!writtenBack[b] || owns[b] || blocks[b].isImage)
            continue;
        const QRectF area = sourceArea(blocks[b]);
        if (!positive(area))
            continue;
        for (int i = 0; i < count; ++i) {
            const PageChar &c = chars[size_t(i)];
            if (!c.object || c.invisible || claimedByKept[size_t(i)] || claimedByWritten[size_t(i)]
                || stored.contains(c.object) || !area.contains(c.box.center()))
                continue;
            take[size_t(i)] = 1;
        }
    }

    // 3. The objects that lose characters, each with all of its characters.
    QHash<FPDF_PAGEOBJECT, std::vector<int>> byObject;
    QList<FPDF_PAGEOBJECT> touched;
    for (int i = 0; i < count; ++i) {
        FPDF_PAGEOBJECT obj = chars[size_t(i)].object;
        if (!obj || stored.contains(obj))
            continue;
        auto it = byObject.find(obj);
        if (it == byObject.end())
            it = byObject.insert(obj, {});
        it->push_back(i);
        if (take[size_t(i)] && (touched.isEmpty() || touched.back() != obj) && !touched.contains(obj))
            touched.append(obj);
    }
    for (int i = 0; i < count; ++i)
        if (claimedByKept[size_t(i)] && chars[size_t(i)].object)
            out->kept.insert(chars[size_t(i)].object);

    std::vector<Job> jobs;
    for (FPDF_PAGEOBJECT obj : std::as_const(touched)) {
        Job job { obj, {}, {} };
        for (int i : byObject.value(obj))
            (take[size_t(i)] ? job.removed : job.kept).push_back(i);
        jobs.push_back(std::move(job));
    }
    return rebuildObjects(doc, page, chars, topLevel, jobs, out);
}

bool respellSpacedText(FPDF_DOCUMENT doc, FPDF_PAGE page, TextRemoval *out)
{
    std::vector<PageChar> chars;
    if (!readPageChars(page, &chars, nullptr))
        return true;
    QSet<FPDF_PAGEOBJECT> topLevel;
    const QHash<FPDF_PAGEOBJECT, std::vector<int>> byObject = charsByObject(chars);
    // The engine names the fonts of written content by their base name: of
    // two font objects with one name (one subset under two encodings, as
    // pdfTeX writes them) the first drawn would stand for both, and the
    // other's codes would be read through it. Text in the others is written
    // again in the one that draws most of the page's characters of that
    // name, where their glyphs are found in it; that font then comes first.
    struct Named {
        FPDF_PAGEOBJECT object;
        FPDF_FONT font;
        QByteArray name;
    };
    std::vector<Named> named;
    QHash<FPDF_FONT, size_t> charsOf;
    const int objects = api().FPDFPage_CountObjects(page);
    for (int i = 0; i < objects; ++i) {
        FPDF_PAGEOBJECT obj = api().FPDFPage_GetObject(page, i);
        topLevel.insert(obj);
        if (!obj || api().FPDFPageObj_GetType(obj) != PAGEOBJ_TEXT)
            continue;
        FPDF_FONT font = api().FPDFTextObj_GetFont(obj);
        const QByteArray name = font ? fontBaseName(font) : QByteArray();
        if (name.isEmpty())
            continue;
        named.push_back({ obj, font, name });
        charsOf[font] += byObject.value(obj).size();
    }
    QHash<QByteArray, FPDF_FONT> chosen;
    for (const Named &n : named) {
        auto it = chosen.find(n.name);
        if (it == chosen.end())
            chosen.insert(n.name, n.font);
        else if (charsOf.value(n.font) > charsOf.value(it.value()))
            it.value() = n.font;
    }
    QHash<FPDF_PAGEOBJECT, FPDF_FONT> moveTo;
    for (const Named &n : named)
        if (chosen.value(n.name) != n.font)
            moveTo.insert(n.object, chosen.value(n.name));
    std::vector<Job> jobs;
    for (auto it = byObject.cbegin(); it != byObject.cend(); ++it) {
        if (!topLevel.contains(it.key()))
            continue;
        FPDF_FONT font = moveTo.value(it.key(), nullptr);
        if (font || spacedByState(it.key(), chars, it.value()))
            jobs.push_back({ it.key(), it.value(), {}, font, font != nullptr });
    }
    return rebuildObjects(doc, page, chars, topLevel, jobs, out);
}

namespace {

// Every content stream the engine writes first sets a default graphics
// state of its own (an ExtGState the engine names when the page is loaded).
// At the next generation, in a later load of the page, the engine keeps that
// resource only while some object of the stream draws in that state as it
// is; a stream whose objects all set a state of their own (a lone
// highlight) keeps its reference to a resource the engine has just dropped,
// and other readers refuse the stream ("ExtGState unknown"). Objects drawn
// see-through are therefore written again at each generation, so their
// streams name the default state of the generation that wrote them.
constexpr char kOwnStateMark[] = "QORLOwnState";

bool hasOwnStateMark(FPDF_PAGEOBJECT object)
{
    const int marks = api().FPDFPageObj_CountMarks(object);
    for (int i = 0; i < marks; ++i) {
        FPDF_PAGEOBJECTMARK mark = api().FPDFPageObj_GetMark(object, static_cast<unsigned long>(i));
        FPDF_WCHAR name[32] = {};
        unsigned long length = 0;
        if (!mark || !api().FPDFPageObjMark_GetName(mark, name, sizeof(name), &length)
            || length > sizeof(name))
            continue;
        const QString read = QString::fromUtf16(
            reinterpret_cast<const char16_t *>(name), qsizetype(length / 2) - 1);
        if (read == QLatin1String(kOwnStateMark))
            return true;
    }
    return false;
}

} // namespace

void keepOwnStateCurrent(FPDF_PAGEOBJECT object, bool blended)
{
    if (!object || hasOwnStateMark(object))
        return;
    unsigned r = 0, g = 0, b = 0, fill = 255, stroke = 255;
    if (!api().FPDFPageObj_GetFillColor(object, &r, &g, &b, &fill))
        fill = 255;
    if (!api().FPDFPageObj_GetStrokeColor(object, &r, &g, &b, &stroke))
        stroke = 255;
    if (blended || fill < 255 || stroke < 255)
        api().FPDFPageObj_AddMark(object, kOwnStateMark);
}

bool regeneratePageContent(FPDF_DOCUMENT doc, FPDF_PAGE page)
{
    TextRemoval spacing;
    if (!respellSpacedText(doc, page, &spacing))
        return false;
    const int objects = api().FPDFPage_CountObjects(page);
    for (int i = 0; i < objects; ++i) {
        FPDF_PAGEOBJECT obj = api().FPDFPage_GetObject(page, i);
        // An identity transform changes nothing but has the object written again.
        if (obj && hasOwnStateMark(obj))
            api().FPDFPageObj_Transform(obj, 1, 0, 0, 1, 0, 0);
    }
    return api().FPDFPage_GenerateContent(page);
}

} // namespace pdfinternal
