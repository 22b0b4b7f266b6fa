/*
 * Translates the whole "|"-separated list first, then picks one form from the result. The choice
 * needs the grammar of the language the text really came back in, which may differ from the
 * interface language, so that is worked out by comparing texts.
 */
#include "app/countedtext.h"

#include "app/translation.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <algorithm>

namespace UiCountDetail {

int formIndex(const QString &languageCode, qint64 count)
{
    // Negative counts take the form of their magnitude.
    const qint64 n = count < 0 ? -count : count;
    const qint64 last = n % 10;
    const qint64 lastTwo = n % 100;
    // The teens are excluded: 22 and 104 take the few form, 12 and 112 do not.
    const bool fewEnding = last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14);
    if (languageCode == QLatin1String("ru") || languageCode == QLatin1String("uk")
        || languageCode == QLatin1String("be")) {
        if (last == 1 && lastTwo != 11)
            return 0;
        return fewEnding ? 1 : 2;
    }
    if (languageCode == QLatin1String("pl")) {
        if (n == 1)
            return 0;
        return fewEnding ? 1 : 2;
    }
    if (languageCode == QLatin1String("zh") || languageCode == QLatin1String("ja")
        || languageCode == QLatin1String("ko"))
        return 0;
    if (languageCode == QLatin1String("ar")) {
        if (n <= 2)
            return int(n);
        // The last two digits decide: 103 gives 3, 111 gives 4, and 100 or 102 gives 5.
        if (lastTwo >= 3 && lastTwo <= 10)
            return 3;
        return lastTwo >= 11 ? 4 : 5;
    }
    // French and Brazilian Portuguese count zero with one.
    if (languageCode == QLatin1String("fr") || languageCode == QLatin1String("pt"))
        return n <= 1 ? 0 : 1;
    return n == 1 ? 0 : 1;
}

QString pick(const QString &forms, const QString &languageCode, qint64 count)
{
    const QStringList list = forms.split(QLatin1Char('|'));
    const int index = formIndex(languageCode, count);
    // Splitting yields at least one element even for an empty text, so the clamped index exists.
    return list.at(std::min<qsizetype>(index, list.size() - 1));
}

} // namespace UiCountDetail

QString uiCounted(const QString &forms, qint64 count)
{
    QString language = qApp ? qApp->property("uiLanguage").toString() : QString();
    if (language.isEmpty())
        language
            = QSettings().value(QStringLiteral("ui/language"), QStringLiteral("ru")).toString();
    const QString shown = uiTranslate(forms);
    // The lookup may fall back to the Russian source or the English entry;
    // the forms are then counted by that language's rules.
    const UiTranslationTable &table = uiTranslationsFor(language);
    // Looked up again only to learn whether the shown text is this language's own entry.
    const QString own = table.locales.value(language).value(forms);
    QString rules;
    if (!own.isEmpty() && shown == own)
        rules = UiTranslationDetail::primaryLanguageCode(language, QString());
    else if (shown == forms)
        rules = QStringLiteral("ru");
    else
        rules = QStringLiteral("en");
    return UiCountDetail::pick(shown, rules, count);
}
