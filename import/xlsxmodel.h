#pragma once
// The workbook as the sheet preview and the page renderer see it: cell
// values (cached, formulas are not evaluated), merges, sizes, styles and the
// cached data of charts. Plain value types.

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

struct XlsxICell {
    QString text;
    int styleIndex = 0;
    double number = 0;
    bool isNumber = false;
};

// Rows count from 1, columns from 0 (column A is 0).
struct XlsxIMerge {
    int firstRow = 0;
    int firstCol = 0;
    int lastRow = 0;
    int lastCol = 0;
    bool contains(int row, int col) const
    {
        return row >= firstRow && row <= lastRow && col >= firstCol && col <= lastCol;
    }
};

struct XlsxISheetData {
    QMap<int, QMap<int, XlsxICell>> cells;  // row (from 1) → column (from 0) → cell
    QList<XlsxIMerge> merges;
    QMap<int, double> colWidths;   // column → width in characters
    QMap<int, double> rowHeights;  // row → height in points
};

struct XlsxIFont {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    double size = 11;
    QColor color = Qt::black;
    bool hasColor = false;
};

struct XlsxIFill {
    QColor color;
    bool hasColor = false;
};

struct XlsxIBorderSide {
    bool present = false;
    QString style;
    QColor color = Qt::black;
};

struct XlsxIBorder {
    XlsxIBorderSide left, right, top, bottom;
};

struct XlsxIXf {
    int fontId = 0;
    int fillId = 0;
    int borderId = 0;
    int numFmtId = 0;
    bool applyFont = false;
    bool applyFill = false;
    bool applyBorder = false;
    bool applyAlignment = false;
    QString horizontal;
    QString vertical;
    bool wrapText = false;
    int indent = 0;
};

struct XlsxIStyles {
    QMap<int, QString> numFmts;
    QList<XlsxIFont> fonts;
    QList<XlsxIFill> fills;
    QList<XlsxIBorder> borders;
    QList<XlsxIXf> cellXfs;
};

struct XlsxIChartSeries {
    QString name;
    QList<QString> categories;
    QList<double> values;
};

struct XlsxIChart {
    enum Type { Column = 0, Bar = 1, Line = 2, Pie = 3, Area = 4, Unknown = 5 };
    Type type = Unknown;
    QString title;
    QList<XlsxIChartSeries> series;
    // The anchor as the drawing stores it: rows and columns both from 0.
    int fromRow = 0;
    int fromCol = 0;
    int toRow = 0;
    int toCol = 0;
    bool oneCell = false;
    // A one-cell anchor's stored extent in EMU (914400 a inch); 0 when absent.
    qint64 extentCx = 0;
    qint64 extentCy = 0;
};

struct XlsxSheetInfo {
    QString name;
    XlsxISheetData data;
    QList<XlsxIChart> charts;
};

// Everything one load produced. `opened` is false when the file is not a
// readable package; `notes` says in plain words what was skipped and why.
struct XlsxWorkbook {
    bool opened = false;
    QList<XlsxSheetInfo> sheets;
    XlsxIStyles styles;
    QStringList notes;
};

namespace XlsxLimits {
// The sheet's grid as the format bounds it.
constexpr int maxRow = 1048576;
constexpr int maxCol = 16384;  // column count; indexes 0 … 16383 ("XFD")
// What one package entry and the whole package may bring into memory.
constexpr qint64 maxPartBytes = 64LL * 1024 * 1024;
constexpr qint64 maxPackageBytes = 256LL * 1024 * 1024;
// Cached chart points beyond this index are not kept.
constexpr int maxChartPoint = 10000;
}
