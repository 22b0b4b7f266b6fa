// Workbook command: xlsx (the program's own reading of an XLSX workbook:
// sheets, cells, merges, sizes, styles and charts, with the 150-dpi page
// ranges of every sheet under its automatic breaks), so that the reading can
// be judged against another reader of the same file.

#include "tools/devtool/devtool.h"

#include "import/xlsxlayout.h"
#include "import/xlsxreader.h"

#include <QJsonArray>

using namespace devtool;

namespace {

// The command reads a workbook with the program's own reader and prints it as one JSON object,
// with the page layout worked out for each sheet. The small functions turn colours, borders,
// styles and charts into JSON; the handler walks the sheets, writes cells, merges and sizes, then
// runs the layout steps in order: used range, breaks, page ranges. Missing values are shown as
// such, for instance an unset colour as null, so they are not mistaken for real ones.
QJsonValue colorJson(const QColor &c, bool has = true)
{
    if (!has || !c.isValid())
        return QJsonValue();
    return QJsonArray{ c.red(), c.green(), c.blue() };
}

QJsonObject sideJson(const XlsxIBorderSide &s)
{
    return { { "present", s.present }, { "style", s.style }, { "color", colorJson(s.color) } };
}

// In XLSX, fontId, fillId and borderId are positions counted from 0 in the font, fill and border
// lists. The lists are therefore written in full and in the reader's order; skipping an entry
// would shift the ones after it.
QJsonObject stylesJson(const XlsxIStyles &st)
{
    QJsonObject numFmts;
    // JSON keys are strings, so the format numbers are converted and come out in text order: 164
    // before 20.
    for (auto it = st.numFmts.cbegin(); it != st.numFmts.cend(); ++it)
        numFmts.insert(QString::number(it.key()), *it);
    QJsonArray fonts, fills, borders, xfs;
    for (const XlsxIFont &f : st.fonts)
        fonts.append(QJsonObject{ { "bold", f.bold },
                                  { "italic", f.italic },
                                  { "underline", f.underline },
                                  { "size", f.size },
                                  { "color", colorJson(f.color, f.hasColor) } });
    for (const XlsxIFill &f : st.fills)
        fills.append(QJsonObject{ { "color", colorJson(f.color, f.hasColor) } });
    for (const XlsxIBorder &b : st.borders)
        borders.append(QJsonObject{ { "left", sideJson(b.left) },
                                    { "right", sideJson(b.right) },
                                    { "top", sideJson(b.top) },
                                    { "bottom", sideJson(b.bottom) } });
    for (const XlsxIXf &x : st.cellXfs)
        xfs.append(QJsonObject{ { "fontId", x.fontId },
                                { "fillId", x.fillId },
                                { "borderId", x.borderId },
                                { "numFmtId", x.numFmtId },
                                { "applyFont", x.applyFont },
                                { "applyFill", x.applyFill },
                                { "applyBorder", x.applyBorder },
                                { "horizontal", x.horizontal },
                                { "vertical", x.vertical },
                                { "wrapText", x.wrapText } });
    return { { "numFmts", numFmts }, { "fonts", fonts }, { "fills", fills }, { "borders", borders },
             { "cellXfs", xfs } };
}

QJsonObject chartJson(const XlsxIChart &c)
{
    // The name is picked by the numeric value of c.type, so the order must match that enum: value
    // 3 prints pie. A type added to the enum needs its name here too.
    static const char *const kinds[] = { "column", "bar", "line", "pie", "area", "unknown" };
    QJsonArray series;
    // Labels and values stay in separate arrays rather than pairs, so a series with fewer labels
    // than values shows up as it was read.
    for (const XlsxIChartSeries &s : c.series) {
        QJsonArray categories, values;
        for (const QString &label : s.categories)
            categories.append(label);
        for (const double v : s.values)
            values.append(v);
        series.append(QJsonObject{ { "categories", categories }, { "values", values } });
    }
    // Both corners are written row first, then column.
    return { { "type", kinds[int(c.type)] },
             { "title", c.title },
             { "series", series },
             { "from", QJsonArray{ c.fromRow, c.fromCol } },
             { "to", QJsonArray{ c.toRow, c.toCol } },
             { "oneCell", c.oneCell } };
}

Registrar xlsx("xlsx",
    "FILE.xlsx [--paper 0-3] [--landscape] [--no-fit] [--no-cells] (the workbook as read, with the "
    "150-dpi page ranges of each sheet under its automatic breaks)",
    [](const QStringList &args) {
        if (args.isEmpty())
            return fail(QStringLiteral("usage: xlsx FILE.xlsx [--paper N] [--landscape] [--no-fit] [--no-cells]"));
        int paper = 0;
        bool landscape = false, fit = true, cells = true;
        // As --paper needs a value, giving it last without one ends in the unknown option error.
        for (int i = 1; i < args.size(); ++i) {
            if (args[i] == QLatin1String("--paper") && i + 1 < args.size()) {
                if (!parseInt(args[++i], &paper))
                    return 1;
            } else if (args[i] == QLatin1String("--landscape")) {
                landscape = true;
            } else if (args[i] == QLatin1String("--no-fit")) {
                fit = false;
            } else if (args[i] == QLatin1String("--no-cells")) {
                cells = false;
            } else {
                return fail(QStringLiteral("unknown option %1").arg(args[i]));
            }
        }
        // A workbook that could not be opened does not end the command: the answer still goes
        // through ok, and the opened field and the notes tell what happened.
        const XlsxWorkbook book = readXlsxWorkbook(args[0]);
        // This size already has the orientation applied. It serves the page ranges and the pixel
        // size, but not the automatic breaks.
        const QSizeF pagePoints = XlsxLayout::orientedPaper(XlsxLayout::paperSize(paper), landscape);
        QJsonArray sheets;
        int pageCount = 0;
        for (const XlsxSheetInfo &sheet : book.sheets) {
            const XlsxISheetData &d = sheet.data;
            QJsonObject s{ { "name", sheet.name } };
            qint64 cellCount = 0;
            QJsonArray cellList;
            for (auto row = d.cells.cbegin(); row != d.cells.cend(); ++row) {
                for (auto c = row->cbegin(); c != row->cend(); ++c) {
                    // Counted before the skip, so cellCount is right with --no-cells as well.
                    ++cellCount;
                    if (!cells)
                        continue;
                    // The reference is put together from the two map keys: column C in row 7 gives
                    // C7.
                    QJsonObject cell{ { "ref", XlsxParts::columnName(c.key()) + QString::number(row.key()) },
                                      { "text", c->text },
                                      { "style", c->styleIndex } };
                    // The key is left out for cells that are not numbers, which keeps them apart
                    // from a cell holding 0.
                    if (c->isNumber)
                        cell.insert("number", c->number);
                    cellList.append(cell);
                }
            }
            s.insert("cellCount", cellCount);
            if (cells)
                s.insert("cells", cellList);
            QJsonArray merges;
            // Written the way a spreadsheet names a range, for example B2:D4.
            for (const XlsxIMerge &m : d.merges)
                merges.append(XlsxParts::columnName(m.firstCol) + QString::number(m.firstRow) + QLatin1Char(':')
                              + XlsxParts::columnName(m.lastCol) + QString::number(m.lastRow));
            s.insert("merges", merges);
            QJsonObject widths, heights;
            // With --no-cells at most 64 widths are listed, to keep the answer short. The size is
            // tested before the insert, so the 64th still goes in; colWidthCount below gives the
            // full number. The row heights have the same limit.
            for (auto it = d.colWidths.cbegin(); it != d.colWidths.cend(); ++it)
                if (cells || widths.size() < 64)
                    widths.insert(XlsxParts::columnName(it.key()), *it);
            for (auto it = d.rowHeights.cbegin(); it != d.rowHeights.cend(); ++it)
                if (cells || heights.size() < 64)
                    heights.insert(QString::number(it.key()), *it);
            s.insert("colWidths", widths);
            s.insert("colWidthCount", d.colWidths.size());
            s.insert("rowHeights", heights);
            QJsonArray charts;
            for (const XlsxIChart &c : sheet.charts)
                charts.append(chartJson(c));
            s.insert("charts", charts);
            const XlsxLayout::UsedRange range = XlsxLayout::usedRange(d);
            QJsonArray pages;
            // A sheet without a valid used range gets no range or breaks keys and an empty pages
            // array, so it adds nothing to the page count.
            if (range.valid) {
                s.insert("range", QJsonArray{ range.firstRow, range.firstCol, range.lastRow, range.lastCol });
                // The breaks are found on the preview edges, while the page ranges below use the
                // page edges; the two sets must not be swapped. autoBreaks takes the paper as
                // paperSize gives it plus the landscape flag, so handing it pagePoints would state
                // the orientation twice.
                const QList<int> breaks = XlsxLayout::autoBreaks(XlsxLayout::previewEdges(d, range), range,
                                                                 XlsxLayout::paperSize(paper), landscape);
                QJsonArray breakList;
                for (const int b : breaks)
                    breakList.append(b);
                s.insert("breaks", breakList);
                // The breaks found above are passed in, so they must be computed first. Each range
                // carries its own scale, and --no-fit reaches the layout through the last
                // argument.
                for (const auto &pr : XlsxLayout::pageRanges(XlsxLayout::pageEdges(d, range), range, breaks,
                                                             pagePoints, fit))
                    pages.append(QJsonObject{ { "first", pr.firstRow }, { "last", pr.lastRow }, { "scale", pr.scale } });
            }
            // Summed over all sheets: sheets of 2, 0 and 3 pages report 5.
            pageCount += pages.size();
            s.insert("pages", pages);
            sheets.append(s);
        }
        QJsonArray notes;
        for (const QString &n : book.notes)
            notes.append(n);
        // The pixel size is derived from the turned paper, so with --landscape both sizes in the
        // answer agree in orientation.
        const QSize pixels = XlsxLayout::pagePixels(pagePoints);
        return ok({ { "opened", book.opened },
                    { "notes", notes },
                    { "styles", stylesJson(book.styles) },
                    { "sheets", sheets },
                    { "pageSize", QJsonArray{ pagePoints.width(), pagePoints.height() } },
                    { "pagePixels", QJsonArray{ pixels.width(), pixels.height() } },
                    { "pageCount", pageCount } });
    });

}  // namespace
