#pragma once
// Interface translation: every user-visible text is written in the code as a
// Russian source string and looked up here, in a table compiled into the
// program, for the language in the application property `uiLanguage`. The
// table is kept in a compact form per language, and a lookup loads only the
// tables its language reads (its own and the English one) on first use; the
// texts' own language keeps only the rare rows shown differently from their
// source, so a Russian interface reads next to nothing.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include <functional>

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

// The tables `language` reads (its own and, for any language but the texts'
// own, the English one), read on first use. Safe to call from any thread.
const UiTranslationTable &uiTranslationsFor(const QString &language);

// The tables of every language, read on first use. Safe to call from any
// thread: messages are also built on pool threads. The Russian table holds
// only the texts whose Russian form differs from the source.
const UiTranslationTable &uiTranslations();

// The pieces of the above, free of process-wide state, for the caches and
// for checking the rules against small tables.
namespace UiTranslationDetail {
UiTranslationTable parseTable(const QByteArray &json);
UiLanguageList parseLanguageList(const QByteArray &json);
// The compact form: UTF-8 strings each ending in NUL; the number of pairs,
// the pairs (source, text), then the sources that are the same as English.
void addCompactLocale(UiTranslationTable &table, const QString &code, const QByteArray &data);
// The table one language reads: its own rows and, for any language but the
// texts' own, the English ones. `read` gives a compact file by its name
// ("de.tab").
UiTranslationTable compactTableForLanguage(
    const QString &language, const std::function<QByteArray(const QString &)> &read);
// code, name, code, name … in the same form.
UiLanguageList parseCompactLanguageList(const QByteArray &data);
QString translate(const UiTranslationTable &table, const QString &source, const QString &language);
QString translateSmart(
    const UiTranslationTable &table, const QString &text, const QString &language);
QString primaryLanguageCode(const QString &uiLanguage, const QString &systemLocaleName);
} // namespace UiTranslationDetail
