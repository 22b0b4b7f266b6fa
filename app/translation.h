#pragma once
// Interface translation: every user-visible text is written in the code as a
// Russian source string and looked up here, in a table compiled into the
// program, for the language in the application property `uiLanguage`.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

// The whole translation table: one table per locale code, each mapping a
// Russian source text to its text in that locale.
struct UiTranslationTable {
    QHash<QString, QHash<QString, QString>> locales;
    // Entries that were checked to be the same word as in English. An entry
    // equal to the English one normally means "not translated yet", in which
    // case a Russian source stays Russian; the ones listed here are real.
    QHash<QString, QSet<QString>> sameAsEnglish;
};

using UiLanguageList = QList<QPair<QString, QString>>; // (code, display name)

// The current-language text for a Russian source text (the source itself
// when there is none).
QString uiTranslate(const QString &source);

// As uiTranslate, but a text with an untranslatable tail in parentheses
// ("Быстро (108 dpi)") or of several lines is translated piece by piece.
QString uiTranslateSmart(const QString &text);

// The lower-case primary language code of the interface ("de" for "de_DE").
QString currentUiLanguageCode();

// The languages the settings offer: Russian, English, then the others by
// their display names.
const UiLanguageList &uiLanguageList();

// The table, read from the resource on first use. Safe to call from any
// thread: messages are also built on pool threads.
const UiTranslationTable &uiTranslations();

// The pieces of the above, free of process-wide state, for the caches and
// for checking the rules against small tables.
namespace UiTranslationDetail {
UiTranslationTable parseTable(const QByteArray &json);
UiLanguageList parseLanguageList(const QByteArray &json);
QString translate(const UiTranslationTable &table, const QString &source, const QString &language);
QString translateSmart(
    const UiTranslationTable &table, const QString &text, const QString &language);
QString primaryLanguageCode(const QString &uiLanguage, const QString &systemLocaleName);
} // namespace UiTranslationDetail
