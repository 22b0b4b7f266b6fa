/*
 * Turns an XLSX package into a workbook model in memory. readXlsxWorkbook opens the archive, reads
 * the shared strings, theme and styles, then follows each sheet reference through the relationship
 * map to its part and adds the charts of its drawing. Package returns whole parts as bytes and
 * counts them against size limits, so the parsers in XlsxParts work on bytes alone. A part that
 * cannot be read comes back empty, and the parsers answer empty input with empty or default
 * results. Package and readXlsxWorkbook report problems in the workbook's notes. The parsing loops
 * run on nextToken, and when it returns false they keep what they have gathered.
 */
#include "import/xlsxreader.h"

#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace {

// Reads the next token; a document type declaration ends the part, so
// entity definitions (and their expansion) never reach the parsers.
bool nextToken(QXmlStreamReader &xml)
{
    if (xml.atEnd())
        return false;
    const auto token = xml.readNext();
    // Invalid covers malformed and truncated XML. The predefined entities, such as the one for an
    // ampersand, arrive as ordinary characters and do not end the part.
    if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference
        || token == QXmlStreamReader::Invalid)
        return false;
    return true;
}

// Missing, malformed and overflowing text all give 0, so a caller cannot tell them from a written
// 0. parseSheet relies on this when it rejects column ranges that start below 1.
int toInt(QStringView text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

// Text such as "inf" or "nan" converts successfully, which is why the column width and the tint
// are tested with isfinite after this call.
double toDouble(QStringView text, bool *okOut = nullptr)
{
    bool ok = false;
    const double value = text.toDouble(&ok);  // C locale
    if (okOut)
        *okOut = ok;
    return ok ? value : 0.0;
}

// Eight digits carry alpha in front, which is dropped: "FF4472C4" becomes "#4472c4". Any other
// length, or digits that are not hexadecimal, give an invalid colour, which callers read as no
// colour.
QColor colorFromHex(QString text)
{
    if (text.size() == 8)
        text = text.mid(2);
    if (text.size() != 6)
        return QColor();
    return QColor::fromString(QLatin1Char('#') + text.toLower());
}

// One open package with the budget of bytes it may still bring in.
class Package {
public:
    // A failed open leaves the handle null. isOpen has to be checked before read, which uses the
    // handle without testing it.
    explicit Package(const QString &path, QStringList *notes) : m_notes(notes)
    {
        m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, nullptr);
    }
    ~Package()
    {
        if (m_zip)
            zip_close(m_zip);
    }
    // A copy would close the same archive handle a second time.
    Package(const Package &) = delete;
    Package &operator=(const Package &) = delete;
    bool isOpen() const { return m_zip != nullptr; }

    // Returns the complete part or nothing, never a partial one. Absent parts are passed over
    // without a note, since many are optional; a part that is too large or damaged leaves one.
    QByteArray read(const QString &name)
    {
        const QByteArray utf8 = name.toUtf8();
        // With flags 0 the name must match exactly, including its case and folder.
        const zip_int64_t index = zip_name_locate(m_zip, utf8.constData(), 0);
        if (index < 0)
            return {};
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(m_zip, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            return {};
        // The declared size is tested before anything is allocated, because the buffer is made
        // from it. This test also keeps the size small enough for the signed sum in the next one.
        if (st.size > zip_uint64_t(XlsxLimits::maxPartBytes)) {
            note(QStringLiteral("%1 declares %2 bytes, more than the %3 MiB a part may hold; it was skipped")
                     .arg(name)
                     .arg(qulonglong(st.size))
                     .arg(XlsxLimits::maxPartBytes >> 20));
            return {};
        }
        if (m_used + qint64(st.size) > XlsxLimits::maxPackageBytes) {
            note(QStringLiteral("%1 was skipped: the package's parts exceed %2 MiB in all")
                     .arg(name)
                     .arg(XlsxLimits::maxPackageBytes >> 20));
            return {};
        }
        zip_file_t *file = zip_fopen_index(m_zip, zip_uint64_t(index), 0);
        if (!file) {
            note(QStringLiteral("%1 cannot be unpacked; it was skipped").arg(name));
            return {};
        }
        QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
        qint64 got = 0;
        // A single call may deliver less than was asked for. Zero (end of data) and a negative
        // result (error) both stop the loop and leave the count short, which is reported below.
        // Data beyond the declared size is not read.
        while (got < bytes.size()) {
            const zip_int64_t n = zip_fread(file, bytes.data() + got, zip_uint64_t(bytes.size() - got));
            if (n <= 0)
                break;
            got += n;
        }
        zip_fclose(file);
        if (got != bytes.size()) {
            note(QStringLiteral("%1 is damaged (%2 of %3 bytes could be read); it was skipped")
                     .arg(name)
                     .arg(got)
                     .arg(bytes.size()));
            return {};
        }
        // Only parts read in full are charged. A part read twice is charged twice.
        m_used += got;
        return bytes;
    }

    void note(const QString &text)
    {
        if (m_notes)
            m_notes->append(text);
    }

private:
    zip_t *m_zip = nullptr;
    // Not owned and may be null, in which case notes are dropped.
    QStringList *m_notes;
    qint64 m_used = 0;
};

// Maps relationship ids to their targets exactly as written; resolveTarget turns them into package
// paths. When an id is repeated, the last one wins.
QMap<QString, QString> parseRelationships(const QByteArray &bytes)
{
    QMap<QString, QString> map;
    QXmlStreamReader xml(bytes);
    while (nextToken(xml)) {
        if (xml.isStartElement() && xml.name() == QLatin1String("Relationship")) {
            const auto a = xml.attributes();
            map.insert(a.value(QLatin1String("Id")).toString(), a.value(QLatin1String("Target")).toString());
        }
    }
    return map;
}

// Gives name and relationship id pairs in document order, which becomes the order of the
// workbook's sheets.
QList<QPair<QString, QString>> parseSheetRefs(const QByteArray &bytes)
{
    static const QString relNs =
        QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
    QList<QPair<QString, QString>> refs;
    QXmlStreamReader xml(bytes);
    while (nextToken(xml)) {
        if (xml.isStartElement() && xml.name() == QLatin1String("sheet")) {
            const auto a = xml.attributes();
            // The usual prefix is tried first. A package may bind another prefix to the same
            // namespace, so the namespace lookup follows.
            QString id = a.value(QLatin1String("r:id")).toString();
            if (id.isEmpty())
                id = a.value(relNs, QLatin1String("id")).toString();
            refs.append({ a.value(QLatin1String("name")).toString(), id });
        }
    }
    return refs;
}

// "xl/worksheets/sheet1.xml" gives "xl/worksheets"; a name without a slash gives an empty folder.
QString folderOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

// "xl/worksheets/sheet1.xml" gives "xl/worksheets/_rels/sheet1.xml.rels". Without a slash the
// index is -1, so the folder part is empty and the whole name is kept.
QString relsPathOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return path.left(slash + 1) + QLatin1String("_rels/") + path.mid(slash + 1) + QLatin1String(".rels");
}

// Returns the id of the first drawing element, or an empty string for a sheet without one.
QString drawingIdOf(const QByteArray &sheetXml)
{
    QXmlStreamReader xml(sheetXml);
    while (nextToken(xml)) {
        if (xml.isStartElement() && xml.name() == QLatin1String("drawing"))
            return xml.attributes().value(QLatin1String("r:id")).toString();
    }
    return {};
}

// Column widths arrive as ranges, later ones overriding earlier ones. They
// are applied last to first, each column taken once, so a flood of
// whole-row ranges costs no more than the grid's width.
class ColumnWidths {
public:
    // Columns are zero-based and inclusive. They must lie within the grid, because applyTo uses
    // them as indexes without checking; parseSheet clamps them before calling.
    void add(int first, int last, double width) { m_ranges.push_back({ first, last, width }); }
    void applyTo(QMap<int, double> &widths) const
    {
        // next[c] leads towards the first column at or after c that has no width yet; a column
        // pointing to itself is free. The extra entry past the last column is never taken, so a
        // search always ends there.
        std::vector<int> next(XlsxLimits::maxCol + 1);
        std::iota(next.begin(), next.end(), 0);
        auto find = [&next](int c) {
            while (next[c] != c) {
                // Shortens the chain while walking it, so later searches over the same taken
                // columns take fewer steps.
                next[c] = next[next[c]];
                c = next[c];
            }
            return c;
        };
        // With 0 to 4 at width 10 followed by 2 to 3 at width 20, the later range goes first and
        // takes 2 and 3. The earlier one then takes 0 and 1, is led from 2 straight to 4, and
        // stops at 5.
        for (auto it = m_ranges.rbegin(); it != m_ranges.rend(); ++it) {
            for (int c = find(it->first); c <= it->last; c = find(c)) {
                widths.insert(c, it->width);
                next[c] = c + 1;
            }
        }
    }

private:
    struct Range {
        int first, last;
        double width;
    };
    std::vector<Range> m_ranges;
};

// Appends one chart for each one-cell or two-cell anchor that refers to a chart part. Anchors
// holding pictures or shapes have no chart id and add nothing.
void readAnchors(Package &package, const QString &drawingPath, QList<XlsxIChart> &charts)
{
    const QByteArray bytes = package.read(drawingPath);
    if (bytes.isEmpty())
        return;
    const QMap<QString, QString> rels = parseRelationships(package.read(relsPathOf(drawingPath)));
    const QString folder = folderOf(drawingPath);
    QXmlStreamReader xml(bytes);
    // 0 is outside an anchor, 1 inside one, 2 inside its "from" corner and 3 inside its "to"
    // corner. The corners use the same row and col element names, so the state decides which
    // corner a number belongs to.
    int state = 0;
    QString chartId;
    int fromRow = 0, fromCol = 0, toRow = 0, toCol = 0;
    qint64 cx = 0, cy = 0;
    bool oneCell = false;
    // Consumes the token after the start tag. For an empty element that is the end tag, whose text
    // is empty, so the result is 0.
    auto readIntText = [&xml]() {
        if (!nextToken(xml))
            return 0;
        return toInt(xml.text().trimmed());
    };
    while (nextToken(xml)) {
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("twoCellAnchor") || name == QLatin1String("oneCellAnchor")) {
                // Everything gathered for the previous anchor is cleared here, so an anchor
                // without a chart or a "to" corner does not inherit them.
                state = 1;
                chartId.clear();
                fromRow = fromCol = toRow = toCol = 0;
                cx = cy = 0;
                oneCell = name == QLatin1String("oneCellAnchor");
            } else if (state == 1 && name == QLatin1String("from")) {
                state = 2;
            } else if (state == 1 && name == QLatin1String("to")) {
                state = 3;
            } else if (state == 1 && name == QLatin1String("ext") && oneCell) {
                const auto a = xml.attributes();
                cx = std::max<qint64>(0, a.value(QLatin1String("cx")).toLongLong());
                cy = std::max<qint64>(0, a.value(QLatin1String("cy")).toLongLong());
            } else if (state == 2 && name == QLatin1String("row")) {
                fromRow = readIntText();
            } else if (state == 2 && name == QLatin1String("col")) {
                fromCol = readIntText();
            } else if (state == 3 && name == QLatin1String("row")) {
                toRow = readIntText();
            } else if (state == 3 && name == QLatin1String("col")) {
                toCol = readIntText();
            } else if (state >= 1 && name == QLatin1String("chart")) {
                chartId = xml.attributes().value(QLatin1String("r:id")).toString();
            }
        } else if (xml.isEndElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("from") && state == 2) {
                state = 1;
            } else if (name == QLatin1String("to") && state == 3) {
                state = 1;
            } else if (name == QLatin1String("twoCellAnchor") || name == QLatin1String("oneCellAnchor")) {
                // The chart can be built only at the anchor's end, when both corners and the id
                // are known. An id without a relationship target is passed over.
                if (!chartId.isEmpty()) {
                    const QString target = rels.value(chartId);
                    if (!target.isEmpty()) {
                        // The target is relative to the drawing's folder, not the sheet's. If the
                        // part cannot be read, a default chart of unknown type still takes its
                        // place. Anchor rows count from 0, unlike the sheet's cell rows, which
                        // count from 1; hence the limit maxRow - 1.
                        XlsxIChart chart = XlsxParts::parseChart(
                            package.read(XlsxParts::resolveTarget(folder, target)));
                        // Anchors outside the grid are brought to its edge.
                        chart.fromRow = std::clamp(fromRow, 0, XlsxLimits::maxRow - 1);
                        chart.fromCol = std::clamp(fromCol, 0, XlsxLimits::maxCol - 1);
                        chart.toRow = std::clamp(toRow, 0, XlsxLimits::maxRow - 1);
                        chart.toCol = std::clamp(toCol, 0, XlsxLimits::maxCol - 1);
                        chart.oneCell = oneCell;
                        chart.extentCx = cx;
                        chart.extentCy = cy;
                        charts.append(chart);
                    }
                }
                state = 0;
            }
        }
    }
}

}  // namespace

namespace XlsxParts {

// Column letters have no zero digit, so 1 is subtracted before each division. Column 27 starts as
// 28: 27 % 26 gives B, then 27 / 26 leaves 1, which gives A, so "AB". Column 25 is "Z", 26 is
// "AA", and -1 gives an empty name.
QString columnName(int col)
{
    QString name;
    for (qint64 c = qint64(col) + 1; c > 0; c = (c - 1) / 26)
        name.prepend(QChar(char16_t('A' + (c - 1) % 26)));
    return name;
}

// Reads only the leading letters and returns a zero-based column: "$AB12" is 1 * 26 + 2 = 28, so
// 27. The result is -1 without letters, with more than three, or past the grid.
int columnOfReference(QStringView text)
{
    qint64 col = 0;
    int letters = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('$') && letters == 0)
            continue;
        const char16_t u = c.unicode();
        const bool upper = u >= 'A' && u <= 'Z';
        const bool lower = u >= 'a' && u <= 'z';
        if (!upper && !lower) {
            if (c.isLetter())
                return -1;  // letters outside ASCII name no column
            break;
        }
        if (++letters > 3)
            return -1;
        // Subtracting 32 turns a lower-case ASCII letter into its capital, and subtracting 64
        // makes A equal to 1.
        col = col * 26 + ((upper ? u : u - 32) - 64);
    }
    if (letters == 0 || col > XlsxLimits::maxCol)
        return -1;
    return int(col - 1);
}

// Gives a row counted from 1 and a column counted from 0: "$B$7" is row 7, column 1. With needRow
// false a bare column is accepted and its row is 0. The outputs are written only on success.
bool parseReference(QStringView text, int *row, int *col, bool needRow)
{
    int i = 0;
    if (i < text.size() && text[i] == QLatin1Char('$'))
        ++i;
    const int letterStart = i;
    while (i < text.size() && text[i].unicode() < 128 && text[i].isLetter())
        ++i;
    const int c = columnOfReference(text.mid(letterStart, i - letterStart));
    if (c < 0)
        return false;
    if (i < text.size() && text[i] == QLatin1Char('$'))
        ++i;
    qint64 r = 0;
    int digits = 0;
    for (; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < '0' || u > '9')
            return false;
        r = r * 10 + (u - '0');
        // Tested after each digit, so a long run of digits is refused before the number can
        // overflow.
        if (r > XlsxLimits::maxRow)
            return false;
        ++digits;
    }
    if (digits == 0 && needRow)
        return false;
    // Rejects a written row 0, as in "A0"; a reference with no digits at all passes here.
    if (digits > 0 && r < 1)
        return false;
    *row = int(r);
    *col = c;
    return true;
}

// Folder "xl/worksheets" and target "../drawings/drawing1.xml" give "xl/drawings/drawing1.xml". A
// target with a leading slash starts from the package root instead of the folder. A ".." at the
// root has nothing to remove and is ignored. The result has no leading slash, as archive names
// have none.
QString resolveTarget(const QString &base, const QString &target)
{
    const QString joined = target.startsWith(QLatin1Char('/')) ? target : base + QLatin1Char('/') + target;
    QStringList kept;
    for (const QString &part : joined.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..")) {
            if (!kept.isEmpty())
                kept.removeLast();
        } else if (part != QLatin1String(".")) {
            kept.append(part);
        }
    }
    return kept.join(QLatin1Char('/'));
}

// Cells refer to these strings by position, so an item without text is still appended; leaving it
// out would shift every later index. The text pieces of one item are joined into one string.
QStringList parseSharedStrings(const QByteArray &bytes)
{
    QStringList list;
    QXmlStreamReader xml(bytes);
    QString current;
    bool gathering = false;
    while (nextToken(xml)) {
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("si"))
                current.clear();
            else if (xml.name() == QLatin1String("t"))
                gathering = true;
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("t"))
                gathering = false;
            else if (xml.name() == QLatin1String("si"))
                list.append(current);
        } else if (xml.isCharacters() && gathering) {
            current.append(xml.text());
        }
    }
    return list;
}

// Reads widths, heights, cells and merges in a single pass. A cell takes its row from the
// enclosing row element and only its column from its own reference. Its value is gathered between
// the start and end tags and interpreted at the end tag.
XlsxISheetData parseSheet(const QByteArray &bytes, const QStringList &shared)
{
    XlsxISheetData sheet;
    // Widths are collected here and applied after the loop, because later ranges override earlier
    // ones.
    ColumnWidths widths;
    QXmlStreamReader xml(bytes);
    int row = 0;
    bool rowValid = true;
    QString ref, type, value, inlineText;
    int style = 0;
    bool inV = false, inIs = false, inT = false;
    while (nextToken(xml)) {
        if (xml.isStartElement()) {
            const auto name = xml.name();
            const auto a = xml.attributes();
            if (name == QLatin1String("col")) {
                // The element counts columns from 1. The upper end is cut to the grid, so a range
                // lying wholly outside has min above max and is dropped by the test below.
                const int min = toInt(a.value(QLatin1String("min")));
                const int max = std::min(toInt(a.value(QLatin1String("max"))), XlsxLimits::maxCol);
                double width = toDouble(a.value(QLatin1String("width")));
                // Written as a negation so that NaN fails it too. A missing, zero or negative
                // width also gets 8.43.
                if (!(width > 0) || !std::isfinite(width))
                    width = 8.43;
                if (min >= 1 && min <= max)
                    widths.add(min - 1, max - 1, width);
            } else if (name == QLatin1String("row")) {
                bool ok = false;
                const qlonglong r = a.value(QLatin1String("r")).toLongLong(&ok);
                // The number is capped one past the grid before it is narrowed to int. A huge row
                // therefore cannot wrap round to a valid one, and rowValid turns false for it.
                row = (!ok || r < 1) ? 1 : int(std::min<qlonglong>(r, XlsxLimits::maxRow + 1LL));
                // Rows past the grid's last row are not part of the sheet.
                rowValid = row <= XlsxLimits::maxRow;
                const auto ht = a.value(QLatin1String("ht"));
                if (rowValid && !ht.isEmpty())
                    sheet.rowHeights.insert(row, toDouble(ht));
            } else if (name == QLatin1String("c")) {
                ref = a.value(QLatin1String("r")).toString();
                type = a.value(QLatin1String("t")).toString();
                style = toInt(a.value(QLatin1String("s")));
                // A cell may have no value element, and without this it would show the previous
                // cell's text.
                value.clear();
                inlineText.clear();
                inV = inIs = false;
            } else if (name == QLatin1String("v")) {
                inV = true;
            } else if (name == QLatin1String("is")) {
                inIs = true;
            } else if (name == QLatin1String("t") && inIs) {
                inT = true;
            } else if (name == QLatin1String("mergeCell")) {
                const QString r = a.value(QLatin1String("ref")).toString();
                const int colon = r.indexOf(QLatin1Char(':'));
                XlsxIMerge m;
                // Both corners must parse, so a reference without a colon is no merge. The corners
                // may be written in either order: "C5:A1" is stored as rows 1 to 5 and columns 0
                // to 2.
                if (colon > 0 && parseReference(QStringView(r).left(colon), &m.firstRow, &m.firstCol)
                    && parseReference(QStringView(r).mid(colon + 1), &m.lastRow, &m.lastCol)) {
                    if (m.lastRow < m.firstRow)
                        std::swap(m.lastRow, m.firstRow);
                    if (m.lastCol < m.firstCol)
                        std::swap(m.lastCol, m.firstCol);
                    sheet.merges.append(m);
                }
            }
        } else if (xml.isEndElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("v")) {
                inV = false;
            } else if (name == QLatin1String("t") && inT) {
                inT = false;
            } else if (name == QLatin1String("is")) {
                // Inline text is moved into the common value, so the cell's end tag handles it
                // like any other. Several text runs have been joined by then.
                value = inlineText;
                inIs = false;
            } else if (name == QLatin1String("c")) {
                XlsxICell cell;
                cell.styleIndex = style;
                // The value is a position in the shared strings: "3" takes the fourth one. An
                // index that is malformed or out of range leaves the text empty, but the cell
                // keeps its style.
                if (type == QLatin1String("s")) {
                    bool ok = false;
                    const int index = value.toInt(&ok);
                    if (ok && index >= 0 && index < shared.size())
                        cell.text = shared.at(index);
                } else if (type == QLatin1String("b")) {
                    cell.text = value == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
                } else if (type == QLatin1String("e") || type == QLatin1String("str")
                           || type == QLatin1String("inlineStr")) {
                    cell.text = value;
                } else {
                    // Other types, and cells that give none, count as numbers when the text
                    // converts. The raw text is kept as well. An empty value does not convert, so
                    // a cell that only carries a style is stored with no number.
                    cell.text = value;
                    bool ok = false;
                    const double number = value.toDouble(&ok);
                    if (ok) {
                        cell.number = number;
                        cell.isNumber = true;
                    }
                }
                const int col = columnOfReference(ref);
                // Row 0 means that no row element has been met yet. Cells beyond the grid, or
                // whose reference names no column, are left out. If a position occurs twice, the
                // later cell replaces the earlier one.
                if (rowValid && row >= 1 && col >= 0)
                    sheet.cells[row].insert(col, cell);
            }
        } else if (xml.isCharacters()) {
            // The reader may deliver one text in several tokens, so pieces are appended rather
            // than assigned.
            if (inV)
                value.append(xml.text());
            else if (inT)
                inlineText.append(xml.text());
        }
    }
    widths.applyTo(sheet.colWidths);
    return sheet;
}

// parseTheme overwrites these entries by position, so their order and number must match its list
// of names.
QList<QColor> defaultThemeColors()
{
    static const char *const defaults[] = { "#000000", "#ffffff", "#44546a", "#e7e6e6",
                                            "#4472c4", "#ed7d31", "#a9d18e", "#ffc000",
                                            "#5b9bd5", "#70ad47", "#0563c1", "#954f72" };
    QList<QColor> colors;
    for (const char *hex : defaults)
        colors.append(QColor::fromString(QLatin1String(hex)));
    return colors;
}

// Starts from the default colours and replaces those the part defines, so the result has twelve
// entries even when the part is empty or broken off.
QList<QColor> parseTheme(const QByteArray &bytes)
{
    static const QStringList names = { "dk1",     "lt1",     "dk2",     "lt2",     "accent1", "accent2",
                                       "accent3", "accent4", "accent5", "accent6", "hlink",   "folHlink" };
    QList<QColor> colors = defaultThemeColors();
    if (bytes.isEmpty())
        return colors;
    QXmlStreamReader xml(bytes);
    while (nextToken(xml)) {
        if (!xml.isStartElement())
            continue;
        const int slot = names.indexOf(xml.name().toString());
        if (slot < 0)
            continue;
        // The colour is the slot's first child element.
        while (nextToken(xml) && !xml.isStartElement() && !xml.isEndElement()) {
        }
        // The skipping loop stopped at an end tag or at the end of the part, so this slot has no
        // child and keeps its default.
        if (!xml.isStartElement())
            continue;
        const auto a = xml.attributes();
        // A system colour's val is a name such as "windowText" and its hexadecimal digits stand in
        // lastClr, so that attribute is asked first. A plain RGB colour has only val.
        QString text = a.value(QLatin1String("lastClr")).toString();
        if (text.isEmpty())
            text = a.value(QLatin1String("val")).toString();
        if (text.size() == 6 || text.size() == 8)
            colors[slot] = colorFromHex(text);
    }
    return colors;
}

QColor indexedColor(int index)
{
    static const unsigned palette[64] = {
        0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
        0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
        0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
        0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
        0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
        0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
        0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
        0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
    };
    // An index outside the table, such as 64, gives black instead of reading past its end.
    if (index < 0 || index > 63)
        return QColor(Qt::black);
    // The table holds no alpha, and this constructor ignores it and makes the colour opaque.
    return QColor(QRgb(palette[index]));
}

// Takes the first attribute present, in the order rgb, indexed, theme. A malformed rgb value does
// not fall through to the others. An invalid colour means that none was given, and callers then
// keep their default.
QColor resolveColor(const QXmlStreamAttributes &a, const QList<QColor> &theme)
{
    const auto rgb = a.value(QLatin1String("rgb"));
    if (!rgb.isEmpty())
        return colorFromHex(rgb.toString());
    const auto indexed = a.value(QLatin1String("indexed"));
    if (!indexed.isEmpty())
        return indexedColor(toInt(indexed));
    const auto themeIndex = a.value(QLatin1String("theme"));
    if (themeIndex.isEmpty())
        return QColor();
    const int i = toInt(themeIndex);
    QColor color = (i < 0 || i >= theme.size()) ? QColor(Qt::black) : theme.at(i);
    const auto tintText = a.value(QLatin1String("tint"));
    if (!tintText.isEmpty() && color.isValid()) {
        const double t = toDouble(tintText);
        // Very small tints are ignored. NaN fails the first comparison and infinity the second.
        if (std::fabs(t) >= 0.001 && std::isfinite(t)) {
            float h, s, l, alpha;
            color.getHslF(&h, &s, &l, &alpha);
            // A negative tint moves the lightness towards black and a positive one towards white.
            // From 0.4, a tint of -0.5 gives 0.4 * 0.5 = 0.2, and 0.5 gives 0.4 + 0.6 * 0.5 = 0.7.
            double lightness = t < 0 ? l * (1.0 + t) : l + (1.0 - l) * t;
            lightness = std::clamp(lightness, 0.0, 1.0);
            // Greys report a hue of -1. Hue 0 can replace it because their saturation is 0.
            color = QColor::fromHslF(h < 0 ? 0.0f : h, s, float(lightness), alpha);
        }
    }
    return color;
}

// The lists are filled in document order, because cells refer to the xf entries, and those to the
// fonts, fills and borders, by position. Entries are therefore appended even when nothing in them
// was recognised.
XlsxIStyles parseStyles(const QByteArray &bytes, const QList<QColor> &theme)
{
    XlsxIStyles styles;
    if (bytes.isEmpty())
        return styles;
    // The same element names occur elsewhere in the part, for instance font and fill in
    // differential formats or xf in the named cell styles. Only those inside these sections count;
    // otherwise the positions would shift.
    enum Section { None, NumFmts, Fonts, Fills, Borders, CellXfs };
    Section section = None;
    XlsxIFont font;
    XlsxIFill fill;
    bool solid = false;
    XlsxIBorder border;
    // Points into the local border above, which is reused from one border to the next, so the
    // pointer stays valid while colours are read.
    XlsxIBorderSide *side = nullptr;
    XlsxIXf xf;
    auto flag = [](QStringView v) { return v == QLatin1String("1"); };
    QXmlStreamReader xml(bytes);
    while (nextToken(xml)) {
        const auto name = xml.name();
        if (xml.isStartElement()) {
            const auto a = xml.attributes();
            if (name == QLatin1String("numFmts")) {
                section = NumFmts;
            } else if (name == QLatin1String("fonts")) {
                section = Fonts;
            } else if (name == QLatin1String("fills")) {
                section = Fills;
            } else if (name == QLatin1String("borders")) {
                section = Borders;
            } else if (name == QLatin1String("cellXfs")) {
                section = CellXfs;
            } else if (section == NumFmts && name == QLatin1String("numFmt")) {
                styles.numFmts.insert(toInt(a.value(QLatin1String("numFmtId"))),
                                      a.value(QLatin1String("formatCode")).toString());
            } else if (section == Fonts) {
                if (name == QLatin1String("font")) {
                    font = XlsxIFont();
                } else if (name == QLatin1String("b")) {
                    // The bare element has no val attribute and means bold; "0" switches it off.
                    // Italic works the same way.
                    font.bold = a.value(QLatin1String("val")) != QLatin1String("0");
                } else if (name == QLatin1String("i")) {
                    font.italic = a.value(QLatin1String("val")) != QLatin1String("0");
                } else if (name == QLatin1String("u")) {
                    const auto v = a.value(QLatin1String("val"));
                    font.underline = v.isEmpty() || v == QLatin1String("single");
                } else if (name == QLatin1String("sz")) {
                    bool ok = false;
                    const double size = a.value(QLatin1String("val")).toDouble(&ok);
                    // A size that is missing, not positive or not finite leaves the font's
                    // default, and a larger one is cut to 409.
                    if (ok && size > 0 && std::isfinite(size))
                        font.size = std::min(size, 409.0);
                } else if (name == QLatin1String("color")) {
                    const QColor c = resolveColor(a, theme);
                    if (c.isValid()) {
                        font.color = c;
                        font.hasColor = true;
                    }
                }
            } else if (section == Fills) {
                if (name == QLatin1String("fill")) {
                    fill = XlsxIFill();
                    solid = false;
                } else if (name == QLatin1String("patternFill")) {
                    // In a solid fill the foreground colour is the one that covers the cell, so
                    // only that is taken. The type is known by then because fgColor is a child of
                    // patternFill.
                    solid = a.value(QLatin1String("patternType")) == QLatin1String("solid");
                } else if (name == QLatin1String("fgColor") && solid) {
                    const QColor c = resolveColor(a, theme);
                    if (c.isValid()) {
                        fill.color = c;
                        fill.hasColor = true;
                    }
                }
            } else if (section == Borders) {
                if (name == QLatin1String("border")) {
                    border = XlsxIBorder();
                    side = nullptr;
                } else if (name == QLatin1String("left") || name == QLatin1String("right")
                           || name == QLatin1String("top") || name == QLatin1String("bottom")) {
                    side = name == QLatin1String("left")    ? &border.left
                        : name == QLatin1String("right")    ? &border.right
                        : name == QLatin1String("top")      ? &border.top
                                                            : &border.bottom;
                    side->style = a.value(QLatin1String("style")).toString();
                    // A side written as an empty element has no style and counts as absent.
                    side->present = !side->style.isEmpty();
                } else if (name == QLatin1String("color") && side) {
                    const QColor c = resolveColor(a, theme);
                    if (c.isValid())
                        side->color = c;
                }
            } else if (section == CellXfs) {
                if (name == QLatin1String("xf")) {
                    xf = XlsxIXf();
                    // A missing id reads as 0. The ids are not compared with the lists here, so
                    // whoever uses them as indexes has to check their range.
                    xf.fontId = toInt(a.value(QLatin1String("fontId")));
                    xf.fillId = toInt(a.value(QLatin1String("fillId")));
                    xf.borderId = toInt(a.value(QLatin1String("borderId")));
                    xf.numFmtId = toInt(a.value(QLatin1String("numFmtId")));
                    xf.applyFont = flag(a.value(QLatin1String("applyFont")));
                    xf.applyFill = flag(a.value(QLatin1String("applyFill")));
                    xf.applyBorder = flag(a.value(QLatin1String("applyBorder")));
                    xf.applyAlignment = flag(a.value(QLatin1String("applyAlignment")));
                } else if (name == QLatin1String("alignment")) {
                    // Alignment is a child of xf, which is why the entry is appended at its end
                    // tag and not at its start.
                    xf.horizontal = a.value(QLatin1String("horizontal")).toString();
                    xf.vertical = a.value(QLatin1String("vertical")).toString();
                    xf.wrapText = flag(a.value(QLatin1String("wrapText")));
                    xf.indent = toInt(a.value(QLatin1String("indent")));
                }
            }
        } else if (xml.isEndElement()) {
            if (name == QLatin1String("numFmts") || name == QLatin1String("fonts") || name == QLatin1String("fills")
                || name == QLatin1String("borders") || name == QLatin1String("cellXfs")) {
                section = None;
            } else if (section == Fonts && name == QLatin1String("font")) {
                styles.fonts.append(font);
            } else if (section == Fills && name == QLatin1String("fill")) {
                styles.fills.append(fill);
                solid = false;
            } else if (section == Borders && (name == QLatin1String("left") || name == QLatin1String("right")
                                              || name == QLatin1String("top") || name == QLatin1String("bottom"))) {
                // After this, a colour belonging to another part of the border, such as its
                // diagonal, finds no side and is ignored.
                side = nullptr;
            } else if (section == Borders && name == QLatin1String("border")) {
                styles.borders.append(border);
                side = nullptr;
            } else if (section == CellXfs && name == QLatin1String("xf")) {
                styles.cellXfs.append(xf);
            }
        }
    }
    return styles;
}

// Reads the plot type, the title and the cached points of each series. An empty part gives a
// default chart without series.
XlsxIChart parseChart(const QByteArray &bytes)
{
    static const QHash<QString, XlsxIChart::Type> plots = {
        { QStringLiteral("barChart"), XlsxIChart::Column },   { QStringLiteral("bar3DChart"), XlsxIChart::Column },
        { QStringLiteral("lineChart"), XlsxIChart::Line },    { QStringLiteral("line3DChart"), XlsxIChart::Line },
        { QStringLiteral("scatterChart"), XlsxIChart::Line }, { QStringLiteral("pieChart"), XlsxIChart::Pie },
        { QStringLiteral("pie3DChart"), XlsxIChart::Pie },    { QStringLiteral("areaChart"), XlsxIChart::Area },
    };
    XlsxIChart chart;
    if (bytes.isEmpty())
        return chart;
    bool inTitle = false, inTitleText = false, inSeries = false, inCat = false, inVal = false, gathering = false;
    int pointIndex = 0;
    QString pointText;
    XlsxIChartSeries series;
    QXmlStreamReader xml(bytes);
    while (nextToken(xml)) {
        const auto name = xml.name();
        if (xml.isStartElement()) {
            // The first known plot element decides the type, so a chart that combines several
            // plots keeps the first one's.
            if (chart.type == XlsxIChart::Unknown) {
                const auto it = plots.constFind(name.toString());
                if (it != plots.cend())
                    chart.type = *it;
            }
            // Bar and column charts share one element, which the table maps to Column. The
            // direction follows inside it and changes the type when the bars lie flat.
            if (name == QLatin1String("barDir")) {
                if (xml.attributes().value(QLatin1String("val")) == QLatin1String("bar"))
                    chart.type = XlsxIChart::Bar;
            } else if (name == QLatin1String("title")) {
                inTitle = true;
            } else if (name == QLatin1String("tx") && inTitle) {
                inTitleText = true;
            } else if (name == QLatin1String("ser")) {
                series = XlsxIChartSeries();
                inSeries = true;
            } else if (name == QLatin1String("cat") && inSeries) {
                inCat = true;
            } else if (name == QLatin1String("val") && inSeries) {
                inVal = true;
            } else if (name == QLatin1String("pt")) {
                // Points carry their own position, because a cache may leave out blank ones. A
                // missing idx reads as 0.
                pointIndex = toInt(xml.attributes().value(QLatin1String("idx")));
                pointText.clear();
                gathering = true;
            }
        } else if (xml.isCharacters()) {
            if (inTitleText)
                chart.title.append(xml.text().trimmed());
            else if (gathering)
                pointText.append(xml.text());
        } else if (xml.isEndElement()) {
            if (name == QLatin1String("title")) {
                inTitle = false;
            } else if (name == QLatin1String("tx") && inTitle) {
                inTitleText = false;
            } else if (name == QLatin1String("cat")) {
                inCat = false;
            } else if (name == QLatin1String("val")) {
                inVal = false;
            } else if (name == QLatin1String("pt")) {
                gathering = false;
                // Points outside 0 … the cap have no place in the lists.
                if (inSeries && pointIndex >= 0 && pointIndex <= XlsxLimits::maxChartPoint) {
                    // Points that belong to neither list, such as those of a series name, are
                    // dropped here.
                    if (inCat) {
                        while (series.categories.size() <= pointIndex)
                            series.categories.append(QString());
                        series.categories[pointIndex] = pointText;
                    } else if (inVal) {
                        // Gaps are filled with zeros: points 0 and 3 alone give a list of four
                        // with zeros at 1 and 2. The cap tested above limits how long a single idx
                        // can make the list.
                        while (series.values.size() <= pointIndex)
                            series.values.append(0.0);
                        bool ok = false;
                        const double v = pointText.toDouble(&ok);
                        // Text that is not a finite number becomes 0, so the plot gets finite
                        // values only.
                        series.values[pointIndex] = ok && std::isfinite(v) ? v : 0.0;
                    }
                }
            } else if (name == QLatin1String("ser")) {
                if (inSeries)
                    chart.series.append(series);
                inSeries = false;
            }
        }
    }
    return chart;
}

}  // namespace XlsxParts

// Returns opened false only when the archive itself cannot be opened. Later problems leave a note
// and cost at most the part concerned, so a caller should look at the notes as well as the sheets.
XlsxWorkbook readXlsxWorkbook(const QString &path)
{
    XlsxWorkbook book;
    // Package writes to the notes through this pointer, so book must exist before it and stay in
    // place while parts are read.
    Package package(path, &book.notes);
    if (!package.isOpen()) {
        book.notes.append(QStringLiteral("%1 is not a readable XLSX package").arg(path));
        return book;
    }
    book.opened = true;
    const QStringList shared = XlsxParts::parseSharedStrings(package.read(QStringLiteral("xl/sharedStrings.xml")));
    const QByteArray workbookXml = package.read(QStringLiteral("xl/workbook.xml"));
    if (workbookXml.isEmpty())
        book.notes.append(QStringLiteral("the package has no workbook part (xl/workbook.xml)"));
    const auto refs = parseSheetRefs(workbookXml);
    const auto rels = parseRelationships(package.read(QStringLiteral("xl/_rels/workbook.xml.rels")));
    // The theme has to come before the styles, because parseStyles resolves theme references into
    // plain colours at once.
    const QList<QColor> theme = XlsxParts::parseTheme(package.read(QStringLiteral("xl/theme/theme1.xml")));
    book.styles = XlsxParts::parseStyles(package.read(QStringLiteral("xl/styles.xml")), theme);
    for (const auto &ref : refs) {
        const QString target = rels.value(ref.second);
        // A sheet that cannot be found is noted and skipped, so the list of sheets may be shorter
        // than the workbook's own.
        if (target.isEmpty()) {
            book.notes.append(QStringLiteral("sheet \"%1\" has no part in the package").arg(ref.first));
            continue;
        }
        // Targets are relative to the folder of the workbook part: "worksheets/sheet1.xml" becomes
        // "xl/worksheets/sheet1.xml".
        const QString sheetPath = XlsxParts::resolveTarget(QStringLiteral("xl"), target);
        const QByteArray bytes = package.read(sheetPath);
        if (bytes.isEmpty()) {
            book.notes.append(QStringLiteral("sheet \"%1\" (%2) is missing or empty").arg(ref.first, sheetPath));
            continue;
        }
        XlsxSheetInfo sheet;
        sheet.name = ref.first;
        sheet.data = XlsxParts::parseSheet(bytes, shared);
        // Scans the bytes already in memory a second time, which costs nothing from the package's
        // budget.
        const QString drawingId = drawingIdOf(bytes);
        if (!drawingId.isEmpty()) {
            // The chain runs from the sheet's relationships to the drawing, and readAnchors
            // continues from the drawing's own relationships to the charts. A missing link leaves
            // the sheet without charts and adds no note here.
            const auto sheetRels = parseRelationships(package.read(relsPathOf(sheetPath)));
            const QString drawingTarget = sheetRels.value(drawingId);
            if (!drawingTarget.isEmpty())
                readAnchors(package, XlsxParts::resolveTarget(folderOf(sheetPath), drawingTarget), sheet.charts);
        }
        book.sheets.append(std::move(sheet));
    }
    return book;
}
