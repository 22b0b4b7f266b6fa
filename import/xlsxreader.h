#pragma once
// Reads an XLSX workbook itself (no converter): shared strings, sheets in
// workbook order, styles with theme colours and the charts of each sheet's
// drawing. Forgiving: whatever is missing or malformed contributes nothing,
// and the workbook's notes say what was left out.

#include "import/xlsxmodel.h"

#include <QByteArray>
#include <QXmlStreamAttributes>

XlsxWorkbook readXlsxWorkbook(const QString &path);

// The pieces of the reader, open to the tests.
namespace XlsxParts {
QStringList parseSharedStrings(const QByteArray &xml);
XlsxISheetData parseSheet(const QByteArray &xml, const QStringList &sharedStrings);
// The twelve theme colours (dk1, lt1, dk2, lt2, accent1…6, hlink, folHlink).
QList<QColor> defaultThemeColors();
QList<QColor> parseTheme(const QByteArray &xml);
XlsxIStyles parseStyles(const QByteArray &xml, const QList<QColor> &theme);
QColor resolveColor(const QXmlStreamAttributes &attributes, const QList<QColor> &theme);
QColor indexedColor(int index);
XlsxIChart parseChart(const QByteArray &xml);
// "B12" → row 12, column 1. Dollar signs of absolute references are ignored.
// False for anything that is not letters (ASCII, at most "XFD") then digits
// inside the sheet's grid; `needRow` false accepts a reference without digits.
bool parseReference(QStringView text, int *row, int *col, bool needRow = true);
// Column index → letters (0 → "A", 26 → "AA").
QString columnName(int col);
// Leading letters of a cell reference as a column index, or -1.
int columnOfReference(QStringView text);
// `base` (a folder, may be empty) joined with a relationship target; a
// target beginning with "/" starts from the package root.
QString resolveTarget(const QString &base, const QString &target);
}
