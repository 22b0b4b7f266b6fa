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

QString numberText(double value, const QString &fullCode)
{
    const QString code = fullCode.toLower();
    if (!code.isEmpty() && code.contains(QLatin1Char('%'))) {
        const int decimals = code.contains(QLatin1String("0.00%")) ? 2
            : code.contains(QLatin1String("0.0%"))                 ? 1
                                                                    : 0;
        return QString::number(value * 100.0, 'f', decimals) + QLatin1Char('%');
    }
    const int decimals = code.contains(QLatin1String("0.00")) ? 2
        : code.contains(QLatin1String("0.0"))                 ? 1
                                                               : 0;
    const bool grouping = code.contains(QLatin1String("#,")) || code.contains(QLatin1String("0,"));
    if (decimals > 0) {
        if (grouping && std::isfinite(value))
            return QLocale(QLocale::English).toString(value, 'f', decimals);
        return QString::number(value, 'f', decimals);
    }
    if (!xlsxIsWhole32(value))
        return general(value);
    const qlonglong whole = qlonglong(std::llround(value));
    if (grouping)
        return QLocale(QLocale::English).toString(whole);
    return QString::number(whole);
}

}  // namespace

bool xlsxIsWhole32(double value)
{
    if (!std::isfinite(value))
        return false;
    const double f = std::floor(value);
    if (f < double(std::numeric_limits<qint32>::min()) || f > double(std::numeric_limits<qint32>::max()))
        return false;
    return value == double(qint32(f));
}

QString xlsxFormatNumber(double value, int numFmtId, const QString &code)
{
    if (isDateId(numFmtId) || isDateCode(code)) {
        // Day 0 is 30 December 1899; the time of day is dropped. Values whose
        // day count leaves QDate's range show as numbers.
        const double days = std::trunc(value);
        if (std::isfinite(days) && std::fabs(days) < 1e8) {
            const QDate date = QDate(1899, 12, 30).addDays(qint64(days));
            if (date.isValid())
                return date.toString(QStringLiteral("dd.MM.yyyy"));
        }
        return numberText(value, code);
    }
    return numberText(value, code);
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
    return table.value(numFmtId);
}
