// The text forms of a table: tab-separated values, HTML that spreadsheet
// programs read as text cells, and the parser for pasted TSV.

#include "tables/tabledata.h"

#include <QRegularExpression>

namespace {

// A cell value that a spreadsheet would run as a formula is written with a
// leading apostrophe, which spreadsheets take as "this is text". Tab and
// carriage return lead formulas past some importers too, so they are guarded
// as well; plain signed numbers stay numbers.
QString clipboardValue(const QString &value)
{
    static const QRegularExpression number(
        QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+([.,][0-9]+)?")));
    const QString apostrophe = QStringLiteral("'");
    if (!value.isEmpty() && (value.at(0) == QLatin1Char('\t') || value.at(0) == QLatin1Char('\r')))
        return apostrophe + value;
    const QString trimmed = value.trimmed();
    if (!trimmed.isEmpty() && QStringLiteral("=+-@").contains(trimmed.at(0))
        && !number.match(trimmed).hasMatch())
        return apostrophe + value;
    return value;
}

QString tsvField(const QString &text)
{
    QString v = clipboardValue(text);
    if (v.contains(QLatin1Char('\t')) || v.contains(QLatin1Char('\n'))
        || v.contains(QLatin1Char('\r')) || v.contains(QLatin1Char('"'))) {
        v.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        v = QLatin1Char('"') + v + QLatin1Char('"');
    }
    return v;
}

} // namespace

QString TableData::tsv() const
{
    if (!valid())
        return {};
    QStringList lines;
    for (int i = 0; i < rows; ++i) {
        QStringList fields;
        for (int j = 0; j < columns; ++j) {
            const int k = i * columns + j;
            fields << (isAnchor(k) ? tsvField(cells[k].text) : QString());
        }
        lines << fields.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

QString TableData::html() const
{
    if (!valid())
        return {};
    // The x: namespace and mso-number-format keep values such as 007 as text.
    QString out = QStringLiteral("<html xmlns:x=\"urn:schemas-microsoft-com:office:excel\">"
                                 "<head><meta charset=\"utf-8\"></head><body><table>");
    const QString cellTemplate
        = QStringLiteral("<td rowspan=\"%1\" colspan=\"%2\" x:str "
                         "style='mso-number-format:\"\\@\";white-space:pre-wrap'>%3</td>");
    for (int i = 0; i < rows; ++i) {
        out += QStringLiteral("<tr>");
        for (int j = 0; j < columns; ++j) {
            const int k = i * columns + j;
            if (!isAnchor(k))
                continue;
            const TableCell &c = cells[k];
            QString value = clipboardValue(c.text).toHtmlEscaped();
            value.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
            out += cellTemplate.arg(c.rowSpan).arg(c.colSpan).arg(value);
        }
        out += QStringLiteral("</tr>");
    }
    out += QStringLiteral("</table></body></html>");
    return out;
}

QList<QList<QString>> TableData::parseTsv(const QString &text)
{
    QList<QList<QString>> rows;
    QList<QString> row;
    QString field;
    bool quoted = false;
    const auto endField = [&] {
        row.append(field);
        field.clear();
    };
    const auto endRow = [&] {
        endField();
        rows.append(row);
        row.clear();
    };
    for (qsizetype n = 0; n < text.size(); ++n) {
        const QChar ch = text.at(n);
        if (ch == QLatin1Char('"')) {
            if (quoted) {
                if (n + 1 < text.size() && text.at(n + 1) == QLatin1Char('"')) {
                    field += QLatin1Char('"');
                    ++n;
                } else {
                    quoted = false;
                }
            } else if (field.isEmpty()) {
                quoted = true;
            } else {
                field += ch;
            }
        } else if (quoted) {
            field += ch;
        } else if (ch == QLatin1Char('\t')) {
            endField();
        } else if (ch == QLatin1Char('\n')) {
            endRow();
        } else if (ch == QLatin1Char('\r')) {
            endRow();
            if (n + 1 < text.size() && text.at(n + 1) == QLatin1Char('\n'))
                ++n;
        } else {
            field += ch;
        }
    }
    if (!row.isEmpty() || !field.isEmpty() || rows.isEmpty())
        endRow();
    return rows;
}
