#pragma once
// Texts with a count in them ("5 страниц"), in the grammatical form the
// count asks for in the interface language.
//
// The source text lists the Russian forms for one, few and many, split by
// "|": "%1 страница|%1 страницы|%1 страниц". Each locale's entry in the
// translation table lists that language's own forms in the order of its
// plural categories: one|other for English and most European languages,
// one|few|many for Polish, Ukrainian and Belarusian, a single form for
// Chinese, Japanese and Korean, and zero|one|two|few|many|other for Arabic.

#include <QString>

// The form of `forms` for `count`, translated; its placeholders are left for
// the caller to fill.
QString uiCounted(const QString &forms, qint64 count);

namespace UiCountDetail {
// Which of a language's forms a count takes (0-based), for a primary
// language code such as "ru" or "pl".
int formIndex(const QString &languageCode, qint64 count);
// The form for `count` out of "|"-separated `forms` written in `languageCode`;
// a list shorter than the language needs gives its last form.
QString pick(const QString &forms, const QString &languageCode, qint64 count);
} // namespace UiCountDetail
