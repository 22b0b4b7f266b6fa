#include "view/editing/pagefonts.h"

#include "pdf/pdfdocument.h"
#include "text/facechoice.h"

#include <QCryptographicHash>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QtEndian>
#include <cmath>

namespace {

// A program, loaded: the family it was added under and what it draws.
struct Program {
    int id = -1; // in the font database; -1: not usable
    QString family;
    QString pdfName;
    QSet<char16_t> covered; // the characters it has a glyph for
    bool trusted = false; // its characters are the page's characters
};

// Programs stay in the font database once added, for as long as the
// program runs: the database's faces are cached per thread and would be
// left pointing at the freed data of a program taken out. A document opened
// again finds its programs by their bytes, and all of them together are
// kept within a budget.
struct Registry {
    QMutex mutex;
    QHash<QByteArray, Program> loaded; // by the program's bytes and name
    QHash<const PdfDocument *, QSet<QByteArray>> documents;
    QHash<QString, QString> pdfNames; // family -> PDF name
    qint64 bytes = 0;
    int serial = 0;
};
constexpr qint64 kProgramBudget = 64ll << 20;

Registry &registry()
{
    static Registry r;
    return r;
}

void closed(const PdfDocument *document) { PageFonts::forget(document); }

// ---- Giving a program a family of its own ----------------------------------

bool isSfnt(const QByteArray &d)
{
    return d.size() >= 12
        && (d.startsWith(QByteArray("\x00\x01\x00\x00", 4)) || d.startsWith("true")
            || d.startsWith("OTTO"));
}

bool isType1(const QByteArray &d)
{
    return d.startsWith("%!") || (d.size() > 6 && uchar(d[0]) == 0x80 && uchar(d[1]) == 0x01);
}

void putBE16(QByteArray &out, quint16 v)
{
    out.append(char(v >> 8));
    out.append(char(v & 0xFF));
}

void putBE32(QByteArray &out, quint32 v)
{
    putBE16(out, quint16(v >> 16));
    putBE16(out, quint16(v & 0xFFFF));
}

QByteArray nameTable(const QString &family, const QString &psName)
{
    const QList<QPair<quint16, QString>> names { { 1, family }, { 2, QStringLiteral("Regular") },
        { 4, family }, { 6, psName } };
    QByteArray records;
    QByteArray strings;
    for (const auto &[id, text] : names) {
        QByteArray utf16;
        for (QChar c : text)
            putBE16(utf16, c.unicode());
        putBE16(records, 3); // Windows
        putBE16(records, 1); // Unicode BMP
        putBE16(records, 0x409);
        putBE16(records, id);
        putBE16(records, quint16(utf16.size()));
        putBE16(records, quint16(strings.size()));
        strings += utf16;
    }
    QByteArray table;
    putBE16(table, 0);
    putBE16(table, quint16(names.size()));
    putBE16(table, quint16(6 + records.size()));
    return table + records + strings;
}

quint32 tableChecksum(const QByteArray &t)
{
    quint32 sum = 0;
    for (qsizetype i = 0; i < t.size(); i += 4) {
        quint32 word = 0;
        for (int k = 0; k < 4; ++k)
            word = word << 8 | (i + k < t.size() ? uchar(t[i + k]) : 0);
        sum += word;
    }
    return sum;
}

// The face with its naming table replaced; empty when the table directory
// does not hold together.
QByteArray renamedSfnt(const QByteArray &d, const QString &family, const QString &psName)
{
    const auto *p = reinterpret_cast<const uchar *>(d.constData());
    const int count = qFromBigEndian<quint16>(p + 4);
    if (count <= 0 || 12 + 16 * qsizetype(count) > d.size())
        return {};
    QMap<QByteArray, QByteArray> tables;
    for (int i = 0; i < count; ++i) {
        const uchar *r = p + 12 + 16 * i;
        const quint32 offset = qFromBigEndian<quint32>(r + 8);
        const quint32 length = qFromBigEndian<quint32>(r + 12);
        if (qint64(offset) + length > d.size())
            return {};
        tables.insert(QByteArray(reinterpret_cast<const char *>(r), 4), d.mid(offset, length));
    }
    tables.insert("name", nameTable(family, psName));
    const int n = int(tables.size());
    int power = 1, log2 = 0;
    while (power * 2 <= n) {
        power *= 2;
        ++log2;
    }
    QByteArray out = d.left(4);
    putBE16(out, quint16(n));
    putBE16(out, quint16(power * 16));
    putBE16(out, quint16(log2));
    putBE16(out, quint16(n * 16 - power * 16));
    quint32 offset = quint32(12 + 16 * n);
    QByteArray body;
    for (auto it = tables.cbegin(); it != tables.cend(); ++it) {
        out += it.key();
        putBE32(out, tableChecksum(it.value()));
        putBE32(out, offset + quint32(body.size()));
        putBE32(out, quint32(it.value().size()));
        body += it.value();
        while (body.size() % 4)
            body.append('\0');
    }
    return out + body;
}

QByteArray psString(const QString &s)
{
    QByteArray out = s.toLatin1();
    out.replace('\\', "\\\\").replace('(', "\\(").replace(')', "\\)");
    return out;
}

// The Type 1 program with its clear-text names replaced (a PFB segment
// header, if any, follows the new length).
QByteArray renamedType1(QByteArray d, const QString &family, const QString &psName)
{
    const bool pfb = uchar(d[0]) == 0x80;
    const qsizetype start = pfb ? 6 : 0;
    const qsizetype eexec = d.indexOf("eexec", start);
    if (eexec < 0)
        return {};
    QByteArray clear = d.mid(start, eexec - start);
    const qsizetype oldLength = clear.size();
    static const QRegularExpression familyName(QStringLiteral("/(FamilyName|FullName)\\s*\\((?:[^()\\\\]|\\\\.)*\\)"));
    static const QRegularExpression fontName(QStringLiteral("/FontName\\s*/[^\\s/\\[\\]{}()<>]+"));
    QString text = QString::fromLatin1(clear);
    text.replace(familyName, QStringLiteral("/\\1 (") + QString::fromLatin1(psString(family)) + ')');
    text.replace(fontName, QStringLiteral("/FontName /") + psName);
    if (!text.contains(QStringLiteral("/FamilyName"))) {
        // Without one the face would be known by its PostScript name only.
        const qsizetype info = text.indexOf(QStringLiteral("/FontInfo"));
        const qsizetype begin = info < 0 ? -1 : text.indexOf(QStringLiteral("begin"), info);
        if (begin >= 0)
            text.insert(begin + 5,
                QStringLiteral("\n/FamilyName (") + QString::fromLatin1(psString(family))
                    + QStringLiteral(") readonly def"));
    }
    clear = text.toLatin1();
    d.replace(start, oldLength, clear);
    if (pfb) {
        const quint32 length = qFromLittleEndian<quint32>(d.constData() + 2) + quint32(clear.size() - oldLength);
        qToLittleEndian<quint32>(length, d.data() + 2);
    }
    return d;
}

// The family a program is added under: its PDF name and a serial number, so
// two subsets of one font (in one document or two) never stand for each
// other.
QString uniqueFamily(const QString &pdfName, int serial)
{
    QString base = pdfName;
    base.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9 _-]")));
    if (base.isEmpty())
        base = QStringLiteral("Page font");
    return base + QStringLiteral(" #") + QString::number(serial);
}

// Adds the program to the font database under a family of its own.
Program load(const PdfDocument::FontProgram &source, int serial)
{
    Program p;
    p.pdfName = FaceChoice::strippedName(source.baseName);
    const QString family = uniqueFamily(p.pdfName, serial);
    QString ps = family;
    ps.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("-"));
    QByteArray data;
    if (isSfnt(source.data))
        data = renamedSfnt(source.data, family, ps);
    else if (isType1(source.data))
        data = renamedType1(source.data, family, ps);
    // A bare CFF program keeps its own name, which other programs may share:
    // the matched face draws its text instead.
    if (data.isEmpty())
        return p;
    // At 1000 pixels the advances are thousandths of an em. The raw font
    // lives only here: faces belong to the thread that made them.
    QRawFont raw;
    raw.loadFromData(data, 1000, QFont::PreferNoHinting);
    if (!raw.isValid())
        return p;
    const int id = QFontDatabase::addApplicationFontFromData(data);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (id < 0 || !families.contains(family)) {
        if (id >= 0)
            QFontDatabase::removeApplicationFont(id);
        return p;
    }
    p.id = id;
    p.family = family;
    // The program must draw the page's characters as the page does: a face
    // whose character map disagrees with the file's (a subset of symbol
    // codes, a CID font without one) shows other glyphs or other widths.
    int agree = 0, total = 0;
    for (auto it = source.advances.cbegin(); it != source.advances.cend(); ++it) {
        const QChar c(char16_t(it.key()));
        if (c.isSpace())
            continue;
        ++total;
        const QList<quint32> glyphs = raw.glyphIndexesForString(QString(c));
        if (glyphs.size() != 1 || glyphs[0] == 0)
            continue;
        const QList<QPointF> advance = raw.advancesForGlyphIndexes(glyphs);
        if (!advance.isEmpty() && std::abs(advance[0].x() - it.value()) <= std::max(12.0, 0.03 * it.value()))
            ++agree;
    }
    p.trusted = total > 0 && agree * 10 >= total * 9;
    if (p.trusted)
        for (char32_t u = 0x20; u <= 0xFFFF; ++u)
            if (!QChar::isSurrogate(u) && raw.supportsCharacter(QChar(char16_t(u))))
                p.covered.insert(char16_t(u));
    return p;
}

// Whether the program draws every character of the text.
bool draws(const Program &p, const QString &text)
{
    if (!p.trusted)
        return false;
    bool any = false;
    for (QChar c : text) {
        if (c.isSpace())
            continue;
        if (c.isSurrogate() || !p.covered.contains(c.unicode()))
            return false;
        any = true;
    }
    return any;
}

} // namespace

namespace PageFonts {

void attach(const PdfDocument &document, int page, std::vector<TextBlock> &blocks)
{
    // The font database belongs to a GUI application.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    PdfDocument::PageFontPrograms found = document.pageFontPrograms(page);
    if (found.programs.empty())
        return;
    std::vector<Program> programs;
    {
        Registry &r = registry();
        QMutexLocker lock(&r.mutex);
        static const bool listening = [] {
            PdfDocument::setClosedListener(&closed);
            return true;
        }();
        Q_UNUSED(listening);
        QSet<QByteArray> &known = r.documents[&document];
        for (const PdfDocument::FontProgram &source : found.programs) {
            const QByteArray key = QCryptographicHash::hash(source.data, QCryptographicHash::Sha1)
                + source.baseName.toUtf8();
            known.insert(key);
            auto it = r.loaded.find(key);
            if (it == r.loaded.end()) {
                const bool room = r.bytes + source.data.size() <= kProgramBudget;
                it = r.loaded.insert(key, room ? load(source, ++r.serial) : Program());
                if (it->id >= 0)
                    r.bytes += source.data.size();
                if (!it->family.isEmpty())
                    r.pdfNames.insert(it->family, it->pdfName);
            }
            programs.push_back(it.value());
        }
    }
    // Spans name their font; a name two programs of the page share names
    // neither.
    QHash<QString, int> byName;
    for (int i = 0; i < int(programs.size()); ++i) {
        const QString name = programs[size_t(i)].pdfName;
        QString clean = name;
        clean.replace(QLatin1Char('-'), QLatin1Char(' '));
        byName.insert(clean.trimmed(), byName.contains(clean.trimmed()) ? -1 : i);
    }
    for (TextBlock &block : blocks) {
        for (TextBlock::Line &line : block.lines) {
            int program = -1;
            for (int c : line.sourceChars) {
                const int p = c >= 0 && size_t(c) < found.charProgram.size() ? found.charProgram[size_t(c)] : -1;
                if (p < 0 || (program >= 0 && p != program)) {
                    program = -2;
                    break;
                }
                program = p;
            }
            line.programFamily.clear();
            if (program >= 0 && draws(programs[size_t(program)], line.text))
                line.programFamily = programs[size_t(program)].family;
            for (TextBlock::Line::Span &span : line.spans) {
                span.programFamily.clear();
                const int p = span.fontFamily.isEmpty() ? program
                                                         : byName.value(span.fontFamily.trimmed(), -1);
                if (p >= 0 && draws(programs[size_t(p)], span.text))
                    span.programFamily = programs[size_t(p)].family;
            }
        }
    }
}

QString pdfNameOf(const QString &family)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    return r.pdfNames.value(family);
}

void namePdfFonts(QTextDocument &document)
{
    struct Change {
        int start, end;
        QStringList families;
    };
    QList<Change> changes;
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QStringList families = f.charFormat().fontFamilies().toStringList();
            QStringList named;
            bool changed = false;
            for (const QString &family : families) {
                QString pdf = pdfNameOf(family);
                if (pdf.isEmpty()) {
                    named.append(family);
                    continue;
                }
                changed = true;
                named.append(pdf.replace(QLatin1Char('-'), QLatin1Char(' ')));
            }
            if (changed)
                changes.append({ f.position(), f.position() + f.length(), named });
        }
    }
    for (const Change &c : std::as_const(changes)) {
        QTextCursor cursor(&document);
        cursor.setPosition(c.start);
        cursor.setPosition(c.end, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setFontFamilies(c.families);
        cursor.mergeCharFormat(format);
    }
}

void forget(const PdfDocument *document)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    r.documents.remove(document);
}

QStringList families(const PdfDocument *document)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    QStringList out;
    for (const QByteArray &key : r.documents.value(document)) {
        const Program p = r.loaded.value(key);
        if (p.id >= 0)
            out.append(p.family);
    }
    out.sort();
    return out;
}

} // namespace PageFonts
