/*
 * Turns Russian source strings into interface text with tables decoded from embedded resources.
 * uiTranslate() and uiTranslateSmart() read the interface language, fetch its table from
 * tableForLanguage() and pass both to UiTranslationDetail, whose rules choose between the
 * translation, the English text and the source. Loaded tables sit in a map behind a mutex, with a
 * per-thread shortcut to the last one used; entries are not removed, so returned references stay
 * valid. uiTranslations() keeps a separate table that merges all the listed languages.
 */
#include "app/translation.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMutex>
#include <QSettings>
#include <QVariant>

#include <algorithm>
#include <map>
#include <memory>

// The table lives in a resource of this static library; a program linking the
// library must register it explicitly or the linker drops it.
static void registerTranslationResource()
{
    // This macro declares a function with external linkage and must be used outside any namespace,
    // hence a static function at global scope.
    Q_INIT_RESOURCE(i18n);
}

namespace {

// One compact file per locale (see tools/i18n/i18ntables.py): a start reads
// only its own language and English, and parses no JSON.
QByteArray readCompactResource(const QString &name)
{
    registerTranslationResource();
    QFile file(QStringLiteral(":/resources/i18n/") + name);
    // A language without a file gives empty data, which addCompactLocale() takes as no rows, so
    // lookups fall back instead of failing.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QList<QByteArray> compactItems(const QByteArray &data)
{
    // Empty items in the middle are kept, because an item's meaning depends on its position.
    QList<QByteArray> items = data.split('\0');
    // Every item ends in a NUL, so the split leaves one empty tail.
    if (!items.isEmpty() && items.last().isEmpty())
        items.removeLast();
    return items;
}

void sortLanguageList(UiLanguageList &list)
{
    if (list.isEmpty()) {
        // i18n-ignore: a language's own name is never translated
        list.append({ QStringLiteral("ru"), QStringLiteral("Русский") });
        list.append({ QStringLiteral("en"), QStringLiteral("English") });
    }
    const QString ru = QStringLiteral("ru");
    const QString en = QStringLiteral("en");
    // Comparing "ru" or "en" with itself gives false, as the sort needs a strict ordering.
    std::stable_sort(list.begin(), list.end(), [&](const auto &a, const auto &b) {
        if (a.first == ru)
            return b.first != ru;
        if (b.first == ru)
            return false;
        if (a.first == en)
            return b.first != en;
        if (b.first == en)
            return false;
        return QString::localeAwareCompare(a.second, b.second) < 0;
    });
}

const UiTranslationTable &tableForLanguage(const QString &language)
{
    // The pieces of one thread's last lookup; the tables themselves are
    // loaded once per language and live as long as the process.
    thread_local QString lastLanguage;
    thread_local const UiTranslationTable *lastTable = nullptr;
    // This path takes no lock. The kept pointer stays good because the map owns each table through
    // a unique_ptr and nothing erases it.
    if (lastTable && lastLanguage == language)
        return *lastTable;
    static QMutex mutex;
    static std::map<QString, std::unique_ptr<UiTranslationTable>> loaded;
    // The lock is held during loading too, so two threads asking for one language read its files
    // once. A table that came out empty is cached as well and not read again.
    QMutexLocker lock(&mutex);
    std::unique_ptr<UiTranslationTable> &slot = loaded[language];
    if (!slot)
        slot = std::make_unique<UiTranslationTable>(
            UiTranslationDetail::compactTableForLanguage(language, &readCompactResource));
    lastLanguage = language;
    lastTable = slot.get();
    return *slot;
}

bool hasRussianLetter(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Ё and ё lie outside the continuous range А–я and need their own tests.
        if ((u >= 0x0410 && u <= 0x044F) || u == 0x0401 || u == 0x0451)
            return true;
    }
    return false;
}

// The value is used whole, region included, and must match a table's file name: "de" reads de.tab,
// while "de_DE" would ask for de_DE.tab.
QString interfaceLanguage()
{
    if (const QCoreApplication *app = QCoreApplication::instance()) {
        const QString value = app->property("uiLanguage").toString();
        if (!value.isEmpty())
            return value;
    }
    return QSettings().value(QStringLiteral("ui/language"), QStringLiteral("ru")).toString();
}

} // namespace

namespace UiTranslationDetail {

// Reads the JSON form. Broken JSON gives an empty root object and so an empty table; a value that
// is not a string becomes an empty text, which translate() treats as missing.
UiTranslationTable parseTable(const QByteArray &json)
{
    UiTranslationTable table;
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    const QJsonObject translations = root.value(QStringLiteral("translations")).toObject();
    for (auto locale = translations.begin(); locale != translations.end(); ++locale) {
        const QJsonObject entries = locale.value().toObject();
        QHash<QString, QString> &target = table.locales[locale.key()];
        target.reserve(entries.size());
        for (auto entry = entries.begin(); entry != entries.end(); ++entry)
            target.insert(entry.key(), entry.value().toString());
    }
    const QJsonObject same = root.value(QStringLiteral("meta"))
                                 .toObject()
                                 .value(QStringLiteral("sameAsEnglish"))
                                 .toObject();
    for (auto locale = same.begin(); locale != same.end(); ++locale) {
        const QJsonArray sources = locale.value().toArray();
        for (const QJsonValue &source : sources)
            table.sameAsEnglish[locale.key()].insert(source.toString());
    }
    return table;
}

UiLanguageList parseLanguageList(const QByteArray &json)
{
    UiLanguageList list;
    const QJsonObject locales = QJsonDocument::fromJson(json)
                                    .object()
                                    .value(QStringLiteral("meta"))
                                    .toObject()
                                    .value(QStringLiteral("locales"))
                                    .toObject();
    // A locale whose name is not a string is listed under its code.
    for (auto it = locales.begin(); it != locales.end(); ++it)
        list.append({ it.key(), it.value().isString() ? it.value().toString() : it.key() });
    sortLanguageList(list);
    return list;
}

void addCompactLocale(UiTranslationTable &table, const QString &code, const QByteArray &data)
{
    const QList<QByteArray> items = compactItems(data);
    if (items.isEmpty())
        return;
    bool ok = false;
    const qsizetype pairs = items.first().toLongLong(&ok);
    // The check comes before the first change to the table, so rejected data adds no locale.
    if (!ok || pairs < 0 || 1 + 2 * pairs > items.size())
        return;
    QHash<QString, QString> &target = table.locales[code];
    target.reserve(pairs);
    for (qsizetype i = 0; i < pairs; ++i)
        target.insert(QString::fromUtf8(items.at(1 + 2 * i)), QString::fromUtf8(items.at(2 + 2 * i)));
    // What follows the pairs is the same-as-English list. With the items 1, a, b, c there is one
    // pair, a → b, and the loop starts at index 3 with c.
    for (qsizetype i = 1 + 2 * pairs; i < items.size(); ++i)
        table.sameAsEnglish[code].insert(QString::fromUtf8(items.at(i)));
}

UiTranslationTable compactTableForLanguage(
    const QString &language, const std::function<QByteArray(const QString &)> &read)
{
    UiTranslationTable table;
    const QString ru = QStringLiteral("ru");
    const QString en = QStringLiteral("en");
    // English is skipped here since the second step loads it. So "de" reads de.tab and en.tab,
    // "en" only en.tab, and "ru" only ru.tab.
    if (language != en)
        addCompactLocale(table, language, read(language + QStringLiteral(".tab")));
    // The texts' own language never falls back to English: its file already
    // holds the English rows it shows.
    if (language != ru)
        addCompactLocale(table, en, read(QStringLiteral("en.tab")));
    return table;
}

UiLanguageList parseCompactLanguageList(const QByteArray &data)
{
    const QList<QByteArray> items = compactItems(data);
    UiLanguageList list;
    // An odd item at the end has no partner and is ignored.
    for (qsizetype i = 0; i + 1 < items.size(); i += 2)
        list.append({ QString::fromUtf8(items.at(i)), QString::fromUtf8(items.at(i + 1)) });
    sortLanguageList(list);
    return list;
}

QString translate(const UiTranslationTable &table, const QString &source, const QString &language)
{
    if (source.isEmpty())
        return source;
    const auto english = table.locales.constFind(QStringLiteral("en"));
    const bool haveEnglish = english != table.locales.constEnd();
    const QString englishText = haveEnglish ? english->value(source) : QString();

    const auto locale = table.locales.constFind(language);
    if (locale != table.locales.constEnd()) {
        // A missing row and an empty one both give an empty text here, and both go on to the
        // fallback below.
        const QString text = locale->value(source);
        if (!text.isEmpty()) {
            // These cases have no English wording to be compared with, so the row is taken as it
            // is.
            if (language == QLatin1String("en") || language == QLatin1String("ru") || !haveEnglish)
                return text;
            if (text != englishText)
                return text;
            // The English wording in another locale: either the same word in
            // both languages, or a row nobody translated yet, where Russian
            // is the better fallback for a Russian source.
            if (hasRussianLetter(source) && !table.sameAsEnglish.value(language).contains(source))
                return source;
            return text;
        }
    }
    // With no row of its own, a language shows a Russian source unchanged, but a source without
    // Russian letters in its English form.
    if (language != QLatin1String("en") && haveEnglish && !englishText.isEmpty())
        return hasRussianLetter(source) ? source : englishText;
    return source;
}

QString translateSmart(
    const UiTranslationTable &table, const QString &text, const QString &language)
{
    // A result equal to the input counts as not found, so the text is then tried in pieces.
    const QString whole = translate(table, text, language);
    if (whole != text)
        return whole;

    // For "Быстро (108 dpi)" the bracket is found at 6: "Быстро" is translated and " (108 dpi)" is
    // put back unchanged. A text that starts with the bracket has no head and is left out.
    const int open = text.lastIndexOf(QLatin1String(" ("));
    if (open > 0 && text.endsWith(QLatin1Char(')'))) {
        const QString head = text.left(open);
        const QString translatedHead = translate(table, head, language);
        if (translatedHead != head)
            return translatedHead + text.mid(open);
    }

    if (text.contains(QLatin1Char('\n'))) {
        QStringList parts = text.split(QLatin1Char('\n'));
        bool changed = false;
        for (QString &part : parts) {
            // The parts contain no line break, so the recursion goes one level deep, and each line
            // may have its own bracketed tail.
            const QString translated = translateSmart(table, part, language);
            changed = changed || translated != part;
            part = translated;
        }
        if (changed)
            return parts.join(QLatin1Char('\n'));
    }
    return text;
}

QString primaryLanguageCode(const QString &uiLanguage, const QString &systemLocaleName)
{
    // A blank interface language gives way to the system locale: "  " with "pt_BR" becomes "pt".
    QString code = uiLanguage.trimmed().isEmpty() ? systemLocaleName : uiLanguage;
    code.replace(QLatin1Char('_'), QLatin1Char('-'));
    const int dash = code.indexOf(QLatin1Char('-'));
    if (dash > 0)
        code.truncate(dash);
    return code.toLower();
}

} // namespace UiTranslationDetail

const UiTranslationTable &uiTranslationsFor(const QString &language)
{
    return tableForLanguage(language);
}

// Keeps its own copy of the rows, apart from the per-language cache, and reads every listed
// language's file on the first call.
const UiTranslationTable &uiTranslations()
{
    // A function-local static is built exactly once even when the first
    // callers race on several threads; a failed read is not repeated.
    static const UiTranslationTable table = [] {
        UiTranslationTable all;
        for (const auto &language : uiLanguageList()) {
            UiTranslationDetail::addCompactLocale(
                all, language.first, readCompactResource(language.first + QStringLiteral(".tab")));
        }
        return all;
    }();
    return table;
}

const UiLanguageList &uiLanguageList()
{
    static const UiLanguageList list = UiTranslationDetail::parseCompactLanguageList(
        readCompactResource(QStringLiteral("locales.tab")));
    return list;
}

QString uiTranslate(const QString &source)
{
    if (source.isEmpty())
        return source;
    // The language is read once, so the table and the rules applied to it agree even if the
    // property changes meanwhile.
    const QString language = interfaceLanguage();
    return UiTranslationDetail::translate(tableForLanguage(language), source, language);
}

QString uiTranslateSmart(const QString &text)
{
    const QString language = interfaceLanguage();
    return UiTranslationDetail::translateSmart(tableForLanguage(language), text, language);
}

// With no property set this falls back to the system locale, whereas the lookups use the stored
// setting and then Russian.
QString currentUiLanguageCode()
{
    const QCoreApplication *app = QCoreApplication::instance();
    const QString value = app ? app->property("uiLanguage").toString() : QString();
    return UiTranslationDetail::primaryLanguageCode(value, QLocale::system().name());
}
