/*
 * Turns a number and its format code into display text. xlsxFormatNumber reads the code's shape
 * through a cache, takes the date path when the id or the code asks for one, and otherwise lets
 * numberText choose between percent, fixed decimals, whole and general forms. Codes are searched
 * for known pieces rather than parsed. The cache is per thread, so calls need no lock.
 */
#include "import/xlsxnumber.h"

#include <QDate>
#include <QHash>
#include <QLocale>

#include <cmath>
#include <limits>

namespace {

bool isDateId(int id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47)
        || (id >= 50 && id <= 58);
}

// Quoted literals are dropped first so that their letters do not count. "mm" alone is not enough,
// as it also stands for minutes: d-mmm-yy is a date, h:mm is not.
bool isDateCode(const QString &code)
{
    QString bare;
    bool quoted = false;
    for (const QChar c : code) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            continue;
        }
        if (!quoted)
            bare.append(c);
    }
    bare = bare.toLower();
    return bare.contains(QLatin1String("yy"))
        || (bare.contains(QLatin1String("mm")) && bare.contains(QLatin1String("dd")));
}

QString general(double value)
{
    return QString::number(value, 'g', 10);
}

// What a format code asks of a number, read once per code: a sheet paints
// thousands of cells with the same few codes.
struct Shape {
    bool date = false;
    bool percent = false;
    int decimals = 0;
    bool grouping = false;
};

Shape shapeOf(const QString &fullCode)
{
    Shape shape;
    shape.date = isDateCode(fullCode);
    const QString code = fullCode.toLower();
    if (!code.isEmpty() && code.contains(QLatin1Char('%'))) {
        shape.percent = true;
        shape.decimals = code.contains(QLatin1String("0.00%")) ? 2
            : code.contains(QLatin1String("0.0%"))             ? 1
                                                                : 0;
        return shape;
    }
    // 0.00 is tested first because it contains 0.0. For #,##0.00 the result is two decimals with
    // grouping.
    shape.decimals = code.contains(QLatin1String("0.00")) ? 2
        : code.contains(QLatin1String("0.0"))             ? 1
                                                           : 0;
    shape.grouping = code.contains(QLatin1String("#,")) || code.contains(QLatin1String("0,"));
    return shape;
}

// The reference holds until the next call on this thread, which may clear or rehash the table.
const Shape &cachedShape(const QString &code)
{
    thread_local QHash<QString, Shape> shapes;
    const auto found = shapes.constFind(code);
    if (found != shapes.cend())
        return *found;
    // Workbooks hold a few hundred codes at most; anything beyond is not kept.
    if (shapes.size() > 4096)
        shapes.clear();
    return *shapes.insert(code, shapeOf(code));
}

const QLocale &english()
{
    static const QLocale locale(QLocale::English);
    return locale;
}

QString numberText(double value, const Shape &shape)
{
    if (shape.percent)
        return QString::number(value * 100.0, 'f', shape.decimals) + QLatin1Char('%');
    if (shape.decimals > 0) {
        if (shape.grouping && std::isfinite(value))
            return english().toString(value, 'f', shape.decimals);
        return QString::number(value, 'f', shape.decimals);
    }
    // Tested before llround, whose result is unspecified for infinity, NaN and values too large
    // for it.
    if (!xlsxIsWhole32(value))
        return general(value);
    const qlonglong whole = qlonglong(std::llround(value));
    if (shape.grouping)
        return english().toString(whole);
    return QString::number(whole);
}

}  // namespace

bool xlsxIsWhole32(double value)
{
    if (!std::isfinite(value))
        return false;
    const double f = std::floor(value);
    // The range is checked before the cast, which is undefined for a double outside qint32;
    // 2147483648 is refused here.
    if (f < double(std::numeric_limits<qint32>::min()) || f > double(std::numeric_limits<qint32>::max()))
        return false;
    return value == double(qint32(f));
}

QString xlsxFormatNumber(double value, int numFmtId, const QString &code)
{
    const Shape &shape = cachedShape(code);
    if (isDateId(numFmtId) || shape.date) {
        // Day 0 is 30 December 1899; the time of day is dropped. Values whose
        // day count leaves QDate's range show as numbers.
        const double days = std::trunc(value);
        // 45000.75 becomes day 45000, shown as 15.03.2023. The bound keeps the cast to qint64
        // defined.
        if (std::isfinite(days) && std::fabs(days) < 1e8) {
            const QDate date = QDate(1899, 12, 30).addDays(qint64(days));
            if (date.isValid())
                return date.toString(QStringLiteral("dd.MM.yyyy"));
        }
        return numberText(value, shape);
    }
    return numberText(value, shape);
}

QString xlsxBuiltinNumberFormat(int numFmtId)
{
    static const QHash<int, QString> table = {
        { 1, QStringLiteral("0") },
        { 2, QStringLiteral("0.00") },
        { 3, QStringLiteral("#,##0") },
        { 4, QStringLiteral("#,##0.00") },
        { 9, QStringLiteral("0%") },
        { 10, QStringLiteral("0.00%") },
        { 14, QStringLiteral("d/m/yyyy") },
        { 15, QStringLiteral("d-mmm-yy") },
        { 22, QStringLiteral("m/d/yy h:mm") },
    };
    // An id not in the table gives an empty string, on which displayText falls back to the value's
    // digits or the cell's own text.
    return table.value(numFmtId);
}
