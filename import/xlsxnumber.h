#pragma once
// The display text of a numeric cell under its number format: dates
// (day first), percentages, up to two decimals and thousands grouping, with
// English separators whatever the interface language.

#include <QString>

QString xlsxFormatNumber(double value, int numFmtId, const QString &code);
// The code of a built-in number format id, or an empty string.
QString xlsxBuiltinNumberFormat(int numFmtId);
// True when `value` is a whole number that a 32-bit integer holds.
bool xlsxIsWhole32(double value);
