/*
 * Turns the font name written in a PDF, with its descriptor, into a class (serif, sans, mono,
 * symbol), bold and italic flags, and the name of a family to draw with. A name loses its subset
 * prefix, is compacted to lower case, and is tried against the TeX name patterns before the
 * general word lists. The family search goes from fixed tables through installed families to the
 * font configuration, and checks the class of what the configuration offers. Results are kept in
 * one shared memo behind a mutex that is not recursive, so the lock is released before a step that
 * may take it again. Without a GUI application the font database is left alone and the names alone
 * decide.
 */
#include "text/facechoice.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRawFont>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>

namespace FaceChoice {

namespace {

// Lower case without spaces, hyphens, underscores and commas: "Times New
// Roman,Bold" and "TimesNewRoman-Bold" read alike.
QString compactOf(const QString &name)
{
    // Digits and other signs stay, because the TeX patterns need the design size:
    // "LMRoman10-Italic" becomes "lmroman10italic".
    QString c = name.toLower();
    c.remove(QLatin1Char(' '))
        .remove(QLatin1Char('-'))
        .remove(QLatin1Char('_'))
        .remove(QLatin1Char(','));
    return c;
}

bool containsAny(const QString &text, std::initializer_list<const char *> words)
{
    // Plain substring search, case-sensitive: the words must be lower case and without separators,
    // like the compact names they are tested on.
    for (const char *w : words) {
        if (text.contains(QLatin1String(w)))
            return true;
    }
    return false;
}

// ---- TeX font names ---------------------------------------------------------

// What a TeX font name says: Computer Modern (CMR10), EC and cm-super (ECRM1000,
// SFRM1095), Latin Modern in its Type 1 names (LMRoman10-Italic) and its file
// names (lmr10).
struct TexName {
    // While this is false the other fields hold only defaults and say nothing about the font, so
    // callers test it first.
    bool tex = false;
    Kind kind = Kind::Serif;
    bool bold = false;
    bool italic = false;
    bool slanted = false; // a sloped roman rather than a true italic
};

TexName texName(const QString &compact)
{
    TexName t;
    // Style words may stand on either side of the size: "lmromanslant10regular" gives "slant"
    // before it and "regular" after it, so both captures are searched together.
    static const QRegularExpression lmNamed(
        QStringLiteral("^lm(roman|sans|mono)([a-z]*)\\d+([a-z]*)$"));
    const QRegularExpressionMatch named = lmNamed.match(compact);
    if (named.hasMatch()) {
        t.tex = true;
        const QString family = named.captured(1);
        const QString words = named.captured(2) + named.captured(3);
        t.kind = family == QLatin1String("sans") ? Kind::Sans
            : family == QLatin1String("mono")    ? Kind::Mono
                                                 : Kind::Serif;
        t.slanted = containsAny(words, { "slant", "oblique" });
        t.italic = t.slanted || words.contains(QLatin1String("italic"));
        t.bold = containsAny(words, { "bold", "demi" });
        return t;
    }

    // cm, ec, sf, lm (and tc for text companions) + shape letters + design size.
    static const QRegularExpression coded(
        QStringLiteral("^(cm|ec|sf|lm|tc)([a-z]{1,6})(\\d{1,4})$"));
    // "sfrm1095" splits into "sf", "rm" and "1095". The anchors and the six-letter limit keep
    // ordinary font names from passing as TeX ones.
    const QRegularExpressionMatch m = coded.match(compact);
    if (!m.hasMatch())
        return t;
    t.tex = true;
    const QString s = m.captured(2);
    // Compares the whole shape code, unlike containsAny: codes are so short that a substring test
    // would confuse one with another.
    const auto is = [&s](std::initializer_list<const char *> words) {
        for (const char *w : words) {
            if (s == QLatin1String(w))
                return true;
        }
        return false;
    };
    const auto starts = [&s](const char *w) { return s.startsWith(QLatin1String(w)); };
    // The ec and sf names share shape codes whose meaning differs from cm: "sfit1000" becomes Mono
    // below, while "it" after cm would stay Serif.
    const bool sf = m.captured(1) == QLatin1String("sf") || m.captured(1) == QLatin1String("ec");

    // The order counts: codes starting with "tt" are taken as Mono before the sans and symbol
    // tests. A code that no branch takes, such as "r" in "cmr10" or "mi" in "cmmi10", keeps the
    // default Serif.
    if (starts("tt") || is({ "itt", "sltt", "tcsc", "ttb" }) || (sf && is({ "it", "st", "tc" })))
        t.kind = Kind::Mono;
    else if (starts("ss") || is({ "sx", "si", "so", "sq", "sqi" }))
        t.kind = Kind::Sans;
    else if (is({ "sy", "bsy", "ex", "msam", "msbm" }))
        t.kind = Kind::Symbol;

    // "cmbx12" is bold by its first letter and "cmssbx10" by the "bx" inside. The listed codes are
    // bold too, though they neither start with "b" nor contain "bx".
    t.bold = s.contains(QLatin1String("bx")) || starts("b")
        || is({ "sx", "xc", "xi", "xs", "rb", "mib", "tb" });
    t.slanted = containsAny(s, { "sl", "so", "bl" }) || (sf && is({ "st" }));
    // Slanted implies italic, so callers that only need a slope can read this one field. "it"
    // counts only for Mono, where "sfit1000" is an italic typewriter face.
    t.italic = t.slanted || containsAny(s, { "ti", "mi", "bi", "si", "xi" })
        || (t.kind == Kind::Mono && s.contains(QLatin1String("it")));
    return t;
}

// ---- Name hints -------------------------------------------------------------

Kind kindFromCompact(const QString &c)
{
    // Monospaced names first: "DejaVu Sans Mono" and "Letter Gothic" are no
    // sans faces.
    if (containsAny(c,
            { "mono", "courier", "typewriter", "consol", "fixed", "menlo", "monaco", "cousine",
                "inconsolata", "cursor", "lettergothic", "andale" }))
        return Kind::Mono;
    // Tested before the sans and serif words, so that "latinmodernmath" or a name such as
    // "SansMath" is classed by its "math".
    if (containsAny(c, { "symbol", "dingbat", "wingding", "webding", "math" }))
        return Kind::Symbol;
    // "Sans Serif" is sans: sans words go before the serif ones.
    if (containsAny(c,
            { "sans", "helvetica", "arial", "gothic", "grotesk", "grotesque", "verdana", "tahoma",
                "calibri", "carlito", "segoe", "trebuchet", "futura", "frutiger", "univers",
                "myriad", "heros", "adventor", "avantgarde", "arimo", "roboto", "franklin", "gill",
                "optima", "lucidagrande", "candara", "corbel", "geneva", "bahnschrift" }))
        return Kind::Sans;
    if (containsAny(c,
            { "serif", "roman", "times", "century", "schoolbook", "schlbk", "garamond", "palatino",
                "palladio", "bookman", "georgia", "cambria", "caladea", "minion", "caslon",
                "baskerville", "bodoni", "didot", "utopia", "charter", "termes", "pagella",
                "schola", "bonum", "tinos", "antiqua", "constantia", "sabon", "janson", "plantin",
                "perpetua", "goudy", "lucidabright", "mincho", "c059", "p052", "nimbusrom",
                "gelasio", "cochin", "hoefler", "chancery", "chorus", "z003" }))
        return Kind::Serif;
    // Unknown means that the name gives no hint, which lets faceOf fall back on the descriptor
    // flags.
    return Kind::Unknown;
}

// The last part of a PostScript name ("Bold" of "Minion-Bold", "BoldIt" of
// "MinionPro-BoldIt"), lower case.
QString styleSuffix(const QString &stripped)
{
    // The later of the two separators wins. With neither present both searches give -1 and the
    // suffix is empty; "Minion-Bold" is cut at 6, which leaves "bold".
    const qsizetype cut
        = std::max(stripped.lastIndexOf(QLatin1Char('-')), stripped.lastIndexOf(QLatin1Char(',')));
    return cut >= 0 ? stripped.mid(cut + 1).toLower() : QString();
}

// ---- Installed families -----------------------------------------------------

// "C059 [urw]" → "C059": the database names the foundry when two of them
// ship a family, but the family is what is asked for and shown.
QString withoutFoundry(const QString &family)
{
    // Index 0 counts as no match, so a name that begins with the bracket is kept whole rather than
    // cut to nothing.
    const qsizetype bracket = family.indexOf(QLatin1String(" ["));
    return bracket > 0 ? family.left(bracket) : family;
}

bool haveFontDatabase()
{
    // QFontDatabase and QFontInfo need a QGuiApplication. The cast gives null both when there is
    // no application object and when it is a plain QCoreApplication.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

// The mutex guards all the fields below. It is not recursive, so a function that locks it must not
// call another one here that does.
struct Memo {
    QMutex mutex;
    QHash<QString, QString> families; // lower case → the database's spelling
    // A flag of its own, since an empty hash could also mean a system with no fonts, which would
    // then be read again at each lookup.
    bool familiesRead = false;
    QHash<QString, QString> chosen; // compact name + kind → family
    // Keyed by the family exactly as it was passed, not lowered as in the family table.
    QHash<QString, Kind> kinds; // installed family → its class
};

Memo &memo()
{
    // Built on first use; C++ makes that initialisation thread-safe, and the mutex covers the use
    // that follows.
    static Memo m;
    return m;
}

// The database's spelling of an installed family; empty when none is.
QString installedSpelling(const QString &family)
{
    Memo &m = memo();
    QMutexLocker lock(&m.mutex);
    // The list is read once, under the lock, so other threads wait until the table is full. Later
    // changes to the installed fonts show only after clearMemo.
    if (!m.familiesRead) {
        m.familiesRead = true;
        for (const QString &f : QFontDatabase::families(QFontDatabase::Any)) {
            const QString plain = withoutFoundry(f);
            // Families that differ only in their foundry fall on one key, so "C059 [urw]" is found
            // by asking for "c059".
            m.families.insert(plain.toLower(), plain);
        }
    }
    return m.families.value(family.toLower());
}

QFont::StyleHint hintFor(Kind kind)
{
    // Symbol and Unknown have no hint of their own here and leave the matcher free.
    switch (kind) {
    case Kind::Serif:
        return QFont::Serif;
    case Kind::Sans:
        return QFont::SansSerif;
    case Kind::Mono:
        return QFont::TypeWriter;
    default:
        return QFont::AnyStyle;
    }
}

// Whether an installed family can stand for a face of `kind`.
bool fits(const QString &family, Kind kind)
{
    if (kind == Kind::Unknown || kind == Kind::Symbol)
        return true;
    // This takes the memo's lock, so fits and its callers must run without holding it.
    const Kind got = installedKind(family);
    if (kind == Kind::Mono)
        return got == Kind::Mono;
    // A face whose class could not be found is accepted for Serif and Sans, but not for Mono
    // above, where the pitch would show at once in the layout.
    return got != Kind::Mono && got != Kind::Symbol && (got == kind || got == Kind::Unknown);
}

// The face the font configuration offers for a name and class, when it is
// of that class.
QString configured(const QString &name, Kind kind)
{
    // Qt substitutes another family when the requested one is missing. QFontInfo names the family
    // really used, and that one is tested, not the name asked for.
    QFont font(name);
    font.setStyleHint(hintFor(kind));
    const QString got = withoutFoundry(QFontInfo(font).family());
    if (!got.isEmpty() && fits(got, kind))
        return got;
    return {};
}

// Installed faces of each class, best first: the configuration's own choice
// for the generic name, then faces this system is known to ship.
QString anyOfKind(Kind kind)
{
    QStringList names;
    switch (kind) {
    case Kind::Serif:
        names = { QStringLiteral("serif"), QStringLiteral("Liberation Serif"),
            QStringLiteral("DejaVu Serif"), QStringLiteral("CMU Serif") };
        break;
    case Kind::Sans:
        names = { QStringLiteral("sans-serif"), QStringLiteral("Liberation Sans"),
            QStringLiteral("DejaVu Sans") };
        break;
    case Kind::Mono:
        names = { QStringLiteral("monospace"), QStringLiteral("Liberation Mono"),
            QStringLiteral("DejaVu Sans Mono") };
        break;
    default:
        return {};
    }
    for (const QString &n : std::as_const(names)) {
        // A generic name is no family: the configuration says which it is.
        const QString got = n.front().isLower() ? configured(n, kind) : installedSpelling(n);
        // The class is tested even for names in the list, since a generic name may be configured
        // to a face of another class.
        if (!got.isEmpty() && fits(got, kind))
            return got;
    }
    return {};
}

// Same design or same metrics, best first, for a family name that may not
// be installed.
QStringList likenessesOf(const QString &family)
{
    // Keys are lower case to suit the lookup below; a family without an entry gives an empty list.
    static const QHash<QString, QStringList> twins = {
        { QStringLiteral("times new roman"),
            { QStringLiteral("Liberation Serif"), QStringLiteral("Tinos"),
                QStringLiteral("Nimbus Roman"), QStringLiteral("TeX Gyre Termes") } },
        { QStringLiteral("arial"),
            { QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                QStringLiteral("Nimbus Sans"), QStringLiteral("TeX Gyre Heros") } },
        { QStringLiteral("courier new"),
            { QStringLiteral("Liberation Mono"), QStringLiteral("Cousine"),
                QStringLiteral("Nimbus Mono PS"), QStringLiteral("TeX Gyre Cursor") } },
        { QStringLiteral("calibri"), { QStringLiteral("Carlito") } },
        { QStringLiteral("cambria"), { QStringLiteral("Caladea") } },
        { QStringLiteral("georgia"), { QStringLiteral("Gelasio") } },
        { QStringLiteral("garamond"),
            { QStringLiteral("EB Garamond"), QStringLiteral("EB Garamond 12") } },
    };
    return twins.value(family.toLower());
}

// A family for `name` of class `kind`: the installed family itself, one of
// its likenesses, the configuration's face for it, any face of the class.
QString resolve(const QStringList &candidates, const QString &configName, Kind kind)
{
    // All likenesses of one candidate come before the next candidate. With "Arial" missing,
    // "Liberation Sans" is tried first, then "Arimo". An installed hit is returned without a class
    // test, because the caller chose it by name.
    for (const QString &c : candidates) {
        const QString exact = installedSpelling(c);
        if (!exact.isEmpty())
            return exact;
        for (const QString &twin : likenessesOf(c)) {
            const QString t = installedSpelling(twin);
            if (!t.isEmpty())
                return t;
        }
    }
    // From here on the class matters: the configuration's face is refused when it does not fit,
    // and then the generic faces are tried.
    const QString got = configured(configName, kind);
    if (!got.isEmpty())
        return got;
    const QString generic = anyOfKind(kind);
    if (!generic.isEmpty())
        return generic;
    // Last resort: whatever Qt would draw with, even of another class, so that the caller still
    // gets a usable name where the system has a font.
    return withoutFoundry(QFontInfo(QFont(configName)).family());
}

// ---- Tables -----------------------------------------------------------------

struct FamilyRow {
    // False tests the lower-case name with its spaces and hyphens kept, so "liberation serif"
    // needs the space there. Keys are lower case in both forms.
    bool compact; // tested against the name without spaces and hyphens
    const char *key;
    const char *family;
};

// First match wins: the monospaced rows come before their proportional
// namesakes, whose keys they contain.
const FamilyRow kFamilyRows[] = {
    { true, "liberationmono", "Liberation Mono" },
    { true, "dejavusansmono", "DejaVu Sans Mono" },
    { true, "liberationserif", "Liberation Serif" },
    { true, "dejavuserif", "DejaVu Serif" },
    { true, "liberationsans", "Liberation Sans" },
    { true, "dejavusans", "DejaVu Sans" },
    { false, "times", "Times New Roman" },
    { false, "liberation serif", "Liberation Serif" },
    { false, "dejavu serif", "DejaVu Serif" },
    { false, "nimbus roman", "Nimbus Roman" },
    { false, "courier", "Courier New" },
    { false, "helvetica", "Arial" },
    { false, "arial", "Arial" },
    { false, "liberation sans", "Liberation Sans" },
    { false, "dejavu sans", "DejaVu Sans" },
    { false, "georgia", "Georgia" },
    { false, "verdana", "Verdana" },
    { false, "calibri", "Calibri" },
    { false, "cambria", "Cambria" },
    { false, "garamond", "Garamond" },
    { false, "tahoma", "Tahoma" },
};

// Designs known by several names (the standard PostScript fonts, their free
// versions and their TeX Gyre remakes), by a key of the compact name.
struct DesignRow {
    // Searched anywhere inside the compact name. The family list must not be empty, because its
    // first entry is read without a check.
    const char *key;
    std::initializer_list<const char *> families;
};

// First match wins here too, so longer keys stand before those they contain: "nimbussansnarrow"
// before "nimbussan", or a narrow face would get the normal width.
const DesignRow kDesignRows[] = {
    { "nimbussansnarrow", { "Nimbus Sans Narrow", "Liberation Sans Narrow" } },
    { "nimbussanlnarrow", { "Nimbus Sans Narrow", "Liberation Sans Narrow" } },
    { "nimbusromno9l", { "Nimbus Roman", "Liberation Serif", "TeX Gyre Termes" } },
    { "nimbusrom", { "Nimbus Roman", "Liberation Serif", "TeX Gyre Termes" } },
    { "nimbussan", { "Nimbus Sans", "Liberation Sans", "TeX Gyre Heros" } },
    { "nimbusmon", { "Nimbus Mono PS", "Liberation Mono", "TeX Gyre Cursor" } },
    { "termes", { "TeX Gyre Termes", "Nimbus Roman", "Liberation Serif" } },
    { "heros", { "TeX Gyre Heros", "Nimbus Sans", "Liberation Sans" } },
    { "cursor", { "TeX Gyre Cursor", "Nimbus Mono PS", "Liberation Mono" } },
    { "tinos", { "Tinos", "Liberation Serif" } },
    { "arimo", { "Arimo", "Liberation Sans" } },
    { "cousine", { "Cousine", "Liberation Mono" } },
    { "centuryschl", { "C059", "TeX Gyre Schola" } },
    { "centuryschoolbook", { "C059", "TeX Gyre Schola" } },
    { "newcenturyschlbk", { "C059", "TeX Gyre Schola" } },
    { "schola", { "TeX Gyre Schola", "C059" } },
    { "c059", { "C059", "TeX Gyre Schola" } },
    { "palatino", { "P052", "TeX Gyre Pagella" } },
    { "palladio", { "P052", "TeX Gyre Pagella" } },
    { "bookantiqua", { "P052", "TeX Gyre Pagella" } },
    { "pagella", { "TeX Gyre Pagella", "P052" } },
    { "p052", { "P052", "TeX Gyre Pagella" } },
    { "bookman", { "URW Bookman", "TeX Gyre Bonum" } },
    { "bonum", { "TeX Gyre Bonum", "URW Bookman" } },
    { "avantgarde", { "URW Gothic", "TeX Gyre Adventor" } },
    { "urwgothic", { "URW Gothic", "TeX Gyre Adventor" } },
    { "adventor", { "TeX Gyre Adventor", "URW Gothic" } },
    { "zapfchancery", { "Z003", "TeX Gyre Chorus" } },
    { "chancery", { "Z003", "TeX Gyre Chorus" } },
    { "chorus", { "TeX Gyre Chorus", "Z003" } },
    { "dingbats", { "D050000L" } },
    { "standardsymbols", { "Standard Symbols PS" } },
    { "symbolmt", { "Standard Symbols PS" } },
    { "carlito", { "Carlito" } },
    { "caladea", { "Caladea" } },
};

// TeX faces: the TrueType Computer Modern first (it can be embedded), then
// Latin Modern.
QStringList texFamilies(const TexName &t)
{
    // The lists are never empty, which lets callers take the front entry as the preferred family.
    switch (t.kind) {
    case Kind::Sans:
        return { QStringLiteral("CMU Sans Serif"), QStringLiteral("Latin Modern Sans") };
    case Kind::Mono:
        return { QStringLiteral("CMU Typewriter Text"), QStringLiteral("Latin Modern Mono") };
    case Kind::Symbol:
        return { QStringLiteral("CMU Serif"), QStringLiteral("Latin Modern Math"),
            QStringLiteral("Latin Modern Roman") };
    default:
        // The sloped roman families come first, with the upright families behind them for systems
        // that lack those.
        if (t.slanted)
            return { QStringLiteral("CMU Serif Extra"),
                QStringLiteral("Latin Modern Roman Slanted"), QStringLiteral("CMU Serif"),
                QStringLiteral("Latin Modern Roman") };
        return { QStringLiteral("CMU Serif"), QStringLiteral("Latin Modern Roman") };
    }
}

// The installed family whose name the PDF name starts with, followed only by
// style words ("LiberationSerif-BoldItalic", "C059-Roman", "Carlito [Bold]").
QString familyByPrefix(const QString &stripped)
{
    // When there is no bracket indexOf gives -1, and left(-1) returns the whole text, so plain
    // names pass through unchanged.
    const auto key = [](const QString &text) {
        return compactOf(text.left(text.indexOf(QLatin1String(" ["))));
    };
    // The empty entry accepts a name that equals the family once both are compacted.
    static const QStringList styleWords = {
        QString(),
        QStringLiteral("regular"),
        QStringLiteral("book"),
        QStringLiteral("roman"),
        QStringLiteral("roma"),
        QStringLiteral("medium"),
        QStringLiteral("bold"),
        QStringLiteral("italic"),
        QStringLiteral("oblique"),
        QStringLiteral("bolditalic"),
        QStringLiteral("boldoblique"),
        QStringLiteral("mt"),
        QStringLiteral("psmt"),
        QStringLiteral("psboldmt"),
        QStringLiteral("psitalicmt"),
        QStringLiteral("psbolditalicmt"),
        QStringLiteral("boldmt"),
        QStringLiteral("italicmt"),
        QStringLiteral("bolditalicmt"),
    };
    // Here too the bracketed part is dropped first, so "Carlito [Bold]" compares as "carlito".
    const QString nameKey = key(stripped);
    if (nameKey.isEmpty())
        return {};
    const QStringList families = QFontDatabase::families(QFontDatabase::Any);
    for (const QString &family : families) {
        const QString familyKey = key(family);
        // An empty family key would be a prefix of any name, so it is skipped.
        if (familyKey.isEmpty() || !nameKey.startsWith(familyKey))
            continue;
        // The rest must be a style word as a whole. For "NotoSansMono-Regular", "Noto Sans" leaves
        // "monoregular" and is refused, while "Noto Sans Mono" leaves "regular" and is taken. The
        // first family in the database's order that passes wins.
        if (styleWords.contains(nameKey.mid(familyKey.size())))
            return withoutFoundry(family);
    }
    return {};
}

QString chooseFamily(const QString &stripped, Kind kind)
{
    const QString lower = stripped.toLower();
    const QString compact = compactOf(stripped);
    // A class given by the caller is kept; only an unknown one is read from the name.
    if (kind == Kind::Unknown)
        kind = kindFromName(stripped);

    // The fixed table of familiar names comes first.
    for (const FamilyRow &row : kFamilyRows) {
        // "Helvetica-Bold" meets the "helvetica" row, which asks for "Arial"; where that is
        // missing, resolve goes on to "Liberation Sans".
        if ((row.compact ? compact : lower).contains(QLatin1String(row.key))) {
            const QString family = QString::fromLatin1(row.family);
            // The class comes from the row's family, not from the PDF, so a wrong descriptor
            // cannot turn "Courier New" into a proportional face.
            const Kind rowKind = kindFromCompact(compactOf(family));
            return resolve({ family }, family, rowKind);
        }
    }
    // A nameless font gets a fixed sans face, so the later steps can count on a name with some
    // text in it.
    if (stripped.trimmed().isEmpty())
        return resolve({ QStringLiteral("Arial") }, QStringLiteral("Arial"), Kind::Sans);

    // TeX's own names go to the Computer Modern that can be embedded, even
    // where the Latin Modern of the name is installed too.
    const TexName tex = texName(compact);
    if (tex.tex)
        return resolve(texFamilies(tex), texFamilies(tex).front(), tex.kind);

    // An installed family of exactly this name goes before the prefix search and the design table,
    // which are looser matches.
    const QString exact = installedSpelling(stripped);
    if (!exact.isEmpty())
        return exact;
    const QString prefixed = familyByPrefix(stripped);
    if (!prefixed.isEmpty())
        return prefixed;

    // Reached only when the name itself is not installed, to find the same design under another
    // name: "URWPalladioL-Roma" contains "palladio" and asks for "P052".
    for (const DesignRow &row : kDesignRows) {
        if (!compact.contains(QLatin1String(row.key)))
            continue;
        QStringList families;
        for (const char *f : row.families)
            families << QString::fromLatin1(f);
        return resolve(families, families.front(), kindFromCompact(compact));
    }

    // Anything else: the configuration's face for the name's family part, of
    // the class the PDF says.
    QString familyPart = stripped;
    // Style words would disturb the configuration's match, so "Minion-Bold" is asked for as
    // "Minion". A separator at the very start is ignored, as cutting there would leave nothing.
    const qsizetype cut = familyPart.indexOf(QRegularExpression(QStringLiteral("[-,]")));
    if (cut > 0)
        familyPart.truncate(cut);
    // With no candidates, resolve starts directly at the configuration's face.
    return resolve({}, familyPart, kind);
}

// The first candidate, for processes without a font database.
QString uncheckedFamily(const QString &stripped, Kind kind)
{
    // Follows the table order of chooseFamily, but leaves out the steps that ask for installed
    // families. The result may therefore name a family that this machine does not have.
    const QString lower = stripped.toLower();
    const QString compact = compactOf(stripped);
    for (const FamilyRow &row : kFamilyRows) {
        if ((row.compact ? compact : lower).contains(QLatin1String(row.key)))
            return QString::fromLatin1(row.family);
    }
    if (stripped.trimmed().isEmpty())
        return QStringLiteral("Arial");
    const TexName tex = texName(compact);
    if (tex.tex)
        return texFamilies(tex).front();
    for (const DesignRow &row : kDesignRows) {
        if (compact.contains(QLatin1String(row.key)))
            return QString::fromLatin1(*row.families.begin());
    }
    Q_UNUSED(kind);
    return stripped;
}

} // namespace

QString strippedName(const QString &pdfName)
{
    // Subset fonts carry a tag before a plus sign: "ABCDEF+Minion-Bold" becomes "Minion-Bold". A
    // name without a plus is returned as it is.
    const qsizetype plus = pdfName.indexOf(QLatin1Char('+'));
    return plus >= 0 ? pdfName.mid(plus + 1) : pdfName;
}

Kind kindFromName(const QString &pdfName)
{
    // TeX names are decoded first because their codes hold no words for the general lists:
    // "cmss10" is Sans only by its shape letters.
    const QString compact = compactOf(strippedName(pdfName));
    const TexName tex = texName(compact);
    if (tex.tex)
        return tex.kind;
    return kindFromCompact(compact);
}

bool nameLooksBold(const QString &pdfName)
{
    const QString stripped = strippedName(pdfName);
    const QString compact = compactOf(stripped);
    const TexName tex = texName(compact);
    // A TeX name settles the question either way, and the word tests below are not tried on it.
    if (tex.tex)
        return tex.bold;
    if (containsAny(compact, { "bold", "black", "heavy", "semibd" }))
        return true;
    // "Demi" is a bold, "DemiLight" a light.
    const qsizetype demi = compact.indexOf(QLatin1String("demi"));
    // Skipping the four letters of "demi" shows what follows: "demibold" leaves "bold" and counts,
    // "demilight" leaves "light" and does not.
    if (demi >= 0 && !compact.mid(demi + 4).startsWith(QLatin1String("light")))
        return true;
    // These short forms are compared with the whole suffix, since two letters such as "sb" may
    // turn up by chance inside a family name.
    const QString suffix = styleSuffix(stripped);
    return suffix == QLatin1String("bd") || suffix == QLatin1String("bdit")
        || suffix == QLatin1String("sb") || suffix == QLatin1String("sbit");
}

bool nameLooksItalic(const QString &pdfName)
{
    const QString stripped = strippedName(pdfName);
    const QString compact = compactOf(stripped);
    const TexName tex = texName(compact);
    if (tex.tex)
        return tex.italic;
    if (containsAny(compact, { "italic", "oblique", "slant", "inclined", "kursiv" }))
        return true;
    // Adobe's short forms: "MinionPro-It", "MyriadPro-BoldIt".
    const QString suffix = styleSuffix(stripped);
    // Matching the end covers both "it" and "boldit". It looks at the suffix alone, so a family
    // name that merely ends in "it" is not taken for italic.
    return suffix.endsWith(QLatin1String("it")) || suffix == QLatin1String("obl")
        || suffix.endsWith(QLatin1String("ital"));
}

Face faceOf(const QString &pdfName, const Descriptor &d)
{
    Face face;
    face.kind = kindFromName(pdfName);
    // A negative value would have high bits set and could pass the flag tests below, so it counts
    // as no flags.
    const int flags = d.flags > 0 ? d.flags : 0;
    // The name outranks the flags. Fixed pitch is tested before serif, so a font with both flags
    // is Mono; with neither flag the class stays Unknown.
    if (face.kind == Kind::Unknown) {
        if (flags & FixedPitch)
            face.kind = Kind::Mono;
        else if (flags & SerifFlag)
            face.kind = Kind::Serif;
    }
    // Text that is both filled and stroked looks heavier, so it counts as bold even when the name
    // and flags do not say so.
    face.bold = nameLooksBold(pdfName) || (flags & ForceBold) || d.fillAndStroke;
    // The sign of the angle is ignored: -12 is italic, while 0.5 is too small to count.
    face.italic = nameLooksItalic(pdfName) || (flags & ItalicFlag) || std::abs(d.italicAngle) >= 1;
    return face;
}

QString family(const QString &pdfName, Kind kind)
{
    const QString stripped = strippedName(pdfName).trimmed();
    if (!haveFontDatabase())
        return uncheckedFamily(stripped, kind);
    // The class is part of the key because the same name may resolve differently for another
    // class. "Arial-Bold" and "Arial,Bold" share an entry.
    const QString key = compactOf(stripped) + QLatin1Char('|') + QString::number(int(kind));
    Memo &m = memo();
    {
        QMutexLocker lock(&m.mutex);
        const auto it = m.chosen.constFind(key);
        if (it != m.chosen.constEnd())
            return it.value();
    }
    // The lock is released here because chooseFamily takes it again through installedSpelling and
    // installedKind, and would deadlock. Two threads may work out the same name at once; the later
    // insert just replaces the earlier one.
    const QString chosen = chooseFamily(stripped, kind);
    QMutexLocker lock(&m.mutex);
    m.chosen.insert(key, chosen);
    return chosen;
}

Kind installedKind(const QString &family)
{
    if (!haveFontDatabase())
        return kindFromCompact(compactOf(family));
    Memo &m = memo();
    {
        QMutexLocker lock(&m.mutex);
        const auto it = m.kinds.constFind(family);
        if (it != m.kinds.constEnd())
            return it.value();
    }
    QFont font(family);
    // A fixed size keeps the lookup independent of the application's default font; the tables read
    // below do not change with it.
    font.setPixelSize(12);
    Kind kind = Kind::Unknown;
    const QRawFont raw = QRawFont::fromFont(font);
    const QByteArray os2 = raw.isValid() ? raw.fontTable("OS/2") : QByteArray();
    const QByteArray post = raw.isValid() ? raw.fontTable("post") : QByteArray();
    // Reading past the end gives 0, so a missing or short table makes no claim and the later tests
    // decide.
    const auto byte = [](const QByteArray &t, int i) { return i < t.size() ? quint8(t.at(i)) : 0; };
    // Bytes 12 to 15 of the "post" table form one fixed-pitch field; any bit set means fixed
    // pitch.
    const bool fixedPost = post.size() >= 16
        && (byte(post, 12) | byte(post, 13) | byte(post, 14) | byte(post, 15)) != 0;
    const quint8 panoseFamily = byte(os2, 32);
    const quint8 panoseSerif = byte(os2, 33);
    const quint8 panoseProportion = byte(os2, 35);
    const quint8 ibmClass = byte(os2, 30);
    // Pitch is tested first because a monospaced face also has a serif style: family 2, serif 11
    // and proportion 9 give Mono, while proportion 4 with no other sign of fixed pitch gives Sans.
    // Serif values 2 to 10 give Serif; 0 and 1 say nothing and leave the choice to the IBM class.
    if (fixedPost || QFontInfo(font).fixedPitch() || (panoseFamily == 2 && panoseProportion == 9))
        kind = Kind::Mono;
    else if (panoseFamily == 5 || ibmClass == 12)
        kind = Kind::Symbol;
    else if (panoseFamily == 2 && panoseSerif >= 11)
        kind = Kind::Sans;
    else if (panoseFamily == 2 && panoseSerif >= 2)
        kind = Kind::Serif;
    else if (ibmClass == 8)
        kind = Kind::Sans;
    else if ((ibmClass >= 1 && ibmClass <= 5) || ibmClass == 7)
        kind = Kind::Serif;
    // A face that does not describe itself is known by its name.
    if (kind == Kind::Unknown)
        kind = kindFromCompact(compactOf(raw.isValid() ? raw.familyName() : family));
    // The lock was not held while the font was loaded. An Unknown result is stored too, so the
    // tables are not read again for it.
    QMutexLocker lock(&m.mutex);
    m.kinds.insert(family, kind);
    return kind;
}

void clearMemo()
{
    Memo &m = memo();
    QMutexLocker lock(&m.mutex);
    // The three tables go together, since choices and classes rest on the installed families.
    // Resetting the flag makes the next lookup read the database again.
    m.families.clear();
    m.familiesRead = false;
    m.chosen.clear();
    m.kinds.clear();
}

} // namespace FaceChoice
