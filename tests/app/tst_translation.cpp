// Text lookup: the fallback rules on small tables, the pieces of
// uiTranslateSmart, language codes, the language list, and the compiled-in
// table read once even when the first callers race on pool threads.

#include "app/translation.h"

#include <QtTest>

#include <QDir>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <thread>
#include <vector>

using namespace UiTranslationDetail;

namespace {

// A small table in the resource's own form: "de" has an entry equal to the
// English one ("%1 images"), a real translation and a name that is the same
// everywhere; "ru" lacks the non-Russian "Letter".
const QByteArray kTable = R"json({
 "meta": {"locales": {"ru": "Русский", "en": "English", "de": "Deutsch"},
          "sameAsEnglish": {"de": ["Режим"]}},
 "translations": {
  "ru": {"Открыть": "Открыть", "%1 изображений": "%1 изображений", "Быстро": "Быстро",
         "Режим": "Режим"},
  "en": {"Открыть": "Open", "%1 изображений": "%1 images", "A4": "A4", "Letter": "Letter (US)",
         "Быстро": "Fast", "Первая": "First", "Вторая": "Second", "Режим": "Mode"},
  "de": {"Открыть": "Öffnen", "%1 изображений": "%1 images", "A4": "A4", "Пусто": "",
         "Режим": "Mode", "Число": 5}
 },
 "review": {"ignored": true}
})json";

// Joins the area files of `areas` as the build does; gives the merged JSON
// and leaves the compact files in `compact`.
QString joinTable(const QString &areas, const QString &compact)
{
    // The merged file lies beside the compact output: for ".../c" it is ".../c.json".
    const QString merged = compact + QStringLiteral(".json");
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
        { QDir(qEnvironmentVariable("QORL_SOURCE_DIR")).filePath(QStringLiteral("tools/i18n/i18ntables.py")),
            QStringLiteral("--dir"), areas, QStringLiteral("--merged"), merged,
            QStringLiteral("--compact"), compact });
    // A failed run is reported with the script's own error text, and the path is returned all the
    // same; callers find out when they read the files.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        qWarning() << p.readAllStandardError();
    return merged;
}

// The folder is captured by value, so the reader may outlive the argument. A file that cannot be
// opened reads as empty bytes, the same as an empty file.
std::function<QByteArray(const QString &)> readerOf(const QString &folder)
{
    return [folder](const QString &name) {
        QFile f(QDir(folder).filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
}

} // namespace

// The rules are checked on the small table first as plain functions, then through the build
// script's compact files, and last through the global calls on the compiled-in table. Those global
// calls take their language from the "uiLanguage" property of qApp, which outlives a test, so a
// test that depends on it sets it first. Qt Test runs the slots in the order of declaration.
class TestTranslation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // These names decide which settings store a default QSettings opens;
        // emptyPropertyReadsSetting writes to it and expects the lookup to read the same one.
        QCoreApplication::setOrganizationName(QStringLiteral("qorl"));
        QCoreApplication::setApplicationName(QStringLiteral("qorl-quillop"));
    }

    // Runs first, so these calls are the table's first use in this process.
    void firstUseFromManyThreads()
    {
        // The property is set before any thread exists, because QObject properties may not be
        // written while other threads read them.
        qApp->setProperty("uiLanguage", QStringLiteral("de"));
        std::atomic<bool> go { false };
        // The vector has its full size from the start, so each thread writes its own element
        // without a lock and nothing is reallocated.
        std::vector<QString> results(8);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < results.size(); ++i) {
            threads.emplace_back([&go, &results, i] {
                // Threads wait for the flag so that their first calls fall close together;
                // otherwise an early thread could finish loading before the last one is created.
                while (!go.load())
                    std::this_thread::yield();
                results[i] = uiTranslate(QStringLiteral("Открыть")) + QLatin1Char('|')
                    + QString::number(uiLanguageList().size());
            });
        }
        go = true;
        // Joining comes before the comparisons: it makes the results visible here, and a failed
        // QCOMPARE returns, which would destroy threads that can still be joined and end the
        // process.
        for (std::thread &t : threads)
            t.join();
        for (const QString &r : results)
            QCOMPARE(r, QStringLiteral("Öffnen|16"));
        // Equal addresses show that both calls refer to one table rather than to a rebuilt copy.
        QCOMPARE(&uiTranslations(), &uiTranslations());
    }

    // These rows serve both translate and compactForm. Together they show the order of choice: a
    // usable entry of the language, then the English entry if the source is Latin, then the source
    // itself.
    void translate_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty source") << "de"
                                      << ""
                                      << "";
        QTest::newRow("en entry") << "en"
                                  << "Открыть"
                                  << "Open";
        QTest::newRow("en without entry") << "en"
                                          << "Нечто"
                                          << "Нечто";
        // The German entry "%1 images" equals the English one and is not listed under
        // sameAsEnglish, so it counts as untranslated and the source is shown.
        QTest::newRow("de same as English stays Russian") << "de"
                                                          << "%1 изображений"
                                                          << "%1 изображений";
        QTest::newRow("de real translation") << "de"
                                             << "Открыть"
                                             << "Öffnen";
        QTest::newRow("de name same everywhere") << "de"
                                                 << "A4"
                                                 << "A4";
        // "Mode" also equals the English text, but "Режим" is listed under sameAsEnglish for "de",
        // so the entry is kept.
        QTest::newRow("de checked same word") << "de"
                                              << "Режим"
                                              << "Mode";
        // English has "Fast" for this source, yet a Russian source without a German entry does not
        // pass through English.
        QTest::newRow("de Russian without entry") << "de"
                                                  << "Быстро"
                                                  << "Быстро";
        // An empty entry counts as missing; taken literally it would leave a blank label.
        QTest::newRow("de empty entry falls back") << "de"
                                                   << "Пусто"
                                                   << "Пусто";
        // The entry is the number 5, which is no text and is passed over like a missing one.
        QTest::newRow("de non-string entry") << "de"
                                             << "Число"
                                             << "Число";
        // The English value differs from the source, so the row can tell the English fallback from
        // a source returned unchanged.
        QTest::newRow("de Latin without entry takes English") << "de"
                                                              << "Letter"
                                                              << "Letter (US)";
        QTest::newRow("ru maps to itself") << "ru"
                                           << "Открыть"
                                           << "Открыть";
        QTest::newRow("ru Latin takes English") << "ru"
                                                << "Letter"
                                                << "Letter (US)";
        QTest::newRow("unknown code keeps Russian") << "xx"
                                                    << "Открыть"
                                                    << "Открыть";
        // Codes are matched exactly: if case were folded, "EN" would find the English table and
        // give "Open".
        QTest::newRow("capitals name no table") << "EN"
                                                << "Открыть"
                                                << "Открыть";
        // Cutting the region is the task of primaryLanguageCode; translate takes the code as it is
        // given.
        QTest::newRow("region part names no table") << "en-US"
                                                    << "Открыть"
                                                    << "Открыть";
        QTest::newRow("unknown code, Latin") << "xx"
                                             << "A4"
                                             << "A4";
    }
    // The program reads the compact form the build writes, not the JSON: the
    // same rules must hold on what the build script made of the table.
    void compactForm_data() { translate_data(); }
    void compactForm()
    {
        QFETCH(QString, language);
        QFETCH(QString, source);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile area(dir.filePath(QStringLiteral("common.json")));
        QVERIFY(area.open(QIODevice::WriteOnly));
        area.write(kTable);
        // Closing flushes the buffered text, so the script sees the complete file.
        area.close();
        const QString compact = dir.filePath(QStringLiteral("compact"));
        joinTable(dir.path(), compact);
        // This table is built for one language, so the fallbacks have to work from what the
        // compact files supply for it.
        const UiTranslationTable table = compactTableForLanguage(language, readerOf(compact));
        QCOMPARE(UiTranslationDetail::translate(table, source, language), expected);
        // The smart lookup has no column of its own here, so its result is compared with the one
        // from the directly parsed JSON.
        QCOMPARE(UiTranslationDetail::translateSmart(table, source, language),
            UiTranslationDetail::translateSmart(parseTable(kTable), source, language));
    }

    // Every text of the shipped table in every language shows what the
    // whole JSON table gives, although each language loads only its part.
    void shippedCompactFormMatchesWholeTable()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = qEnvironmentVariable("QORL_SOURCE_DIR");
        QVERIFY(!root.isEmpty());
        const QString merged = joinTable(
            QDir(root).filePath(QStringLiteral("resources/i18n")), dir.filePath(QStringLiteral("c")));
        QFile file(merged);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const UiTranslationTable whole = parseTable(file.readAll());
        // The two extra texts, one Russian and one Latin, are meant to have no entry and so
        // exercise both fallbacks. The set keeps a key found in several languages once.
        QSet<QString> sources { QStringLiteral("Нет такого текста"), QStringLiteral("Latin only") };
        for (const auto &locale : whole.locales) {
            for (auto it = locale.cbegin(); it != locale.cend(); ++it)
                sources.insert(it.key());
        }
        // The loop below walks the shipped list, so a language missing from it would go unchecked
        // without this comparison.
        QCOMPARE(uiLanguageList().size(), whole.locales.size());
        for (const auto &language : uiLanguageList()) {
            // uiTranslate takes no language argument; changing the property has to switch the
            // table it uses. The last language stays set when the test ends.
            qApp->setProperty("uiLanguage", language.first);
            for (const QString &source : sources) {
                QCOMPARE(uiTranslate(source),
                    UiTranslationDetail::translate(whole, source, language.first));
            }
        }
    }

    void translate()
    {
        QFETCH(QString, language);
        QFETCH(QString, source);
        QFETCH(QString, expected);
        // Here the rows go through the JSON parser alone, so a row that fails only in compactForm
        // points to the script or the compact reader.
        const UiTranslationTable table = parseTable(kTable);
        QCOMPARE(UiTranslationDetail::translate(table, source, language), expected);
    }

    void translateSmart_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The whole text has no entry, so the head "Быстро" is looked up alone, and " (108 dpi)"
        // is put back unchanged.
        QTest::newRow("parenthesised tail") << "en"
                                            << "Быстро (108 dpi)"
                                            << "Fast (108 dpi)";
        // The split is at the last parenthesis, so the head is "Быстро (a)", which has no entry,
        // and the whole text stays as it was.
        QTest::newRow("last parenthesis splits") << "en"
                                                 << "Быстро (a) (b)"
                                                 << "Быстро (a) (b)";
        // Nothing stands before the parenthesis, so there is no head to look up, and the text
        // inside it is not translated.
        QTest::newRow("parenthesis at start") << "en"
                                              << " (Быстро)"
                                              << " (Быстро)";
        QTest::newRow("untranslated head") << "en"
                                           << "Нечто (1)"
                                           << "Нечто (1)";
        // Lines are looked up one by one, and the empty one is kept, so the line breaks stay where
        // they were.
        QTest::newRow("lines with empty middle") << "en"
                                                 << "Первая\n\nВторая"
                                                 << "First\n\nSecond";
        // The rule for a parenthesised tail also holds within a single line.
        QTest::newRow("line with tail") << "en"
                                        << "Первая\nБыстро (x)"
                                        << "First\nFast (x)";
        QTest::newRow("no line changes") << "en"
                                         << "а\nб"
                                         << "а\nб";
        QTest::newRow("whole entry wins") << "en"
                                          << "Открыть"
                                          << "Open";
    }
    void translateSmart()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const UiTranslationTable table = parseTable(kTable);
        QCOMPARE(UiTranslationDetail::translateSmart(table, text, language), expected);
    }

    void languageCode_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("expected");
        QTest::newRow("region cut") << "pt_BR"
                                    << "ru_RU"
                                    << "pt";
        QTest::newRow("plain") << "de"
                               << "ru_RU"
                               << "de";
        // A separator in first place does not cut, since that would leave an empty code; lower
        // case still applies, so "-Ab" becomes "-ab".
        QTest::newRow("leading dash kept") << "-Ab"
                                           << "ru_RU"
                                           << "-ab";
        QTest::newRow("system locale") << ""
                                       << "ru_RU"
                                       << "ru";
        // A property of spaces counts as empty, so the system's "en_GB" decides and is cut to
        // "en".
        QTest::newRow("blank property") << "  "
                                        << "en_GB"
                                        << "en";
    }
    void languageCode()
    {
        QFETCH(QString, property);
        QFETCH(QString, system);
        QFETCH(QString, expected);
        QCOMPARE(primaryLanguageCode(property, system), expected);
    }

    void currentLanguageCodeReadsProperty()
    {
        qApp->setProperty("uiLanguage", QStringLiteral("pt_BR"));
        QCOMPARE(currentUiLanguageCode(), QStringLiteral("pt"));
    }

    void languageList()
    {
        const UiLanguageList fallback { { "ru", "Русский" }, { "en", "English" } };
        // Valid JSON without locales and text that is no JSON at all both end in the same
        // two-language list, so a language choice remains.
        QCOMPARE(parseLanguageList(QByteArray(R"({"meta": {}})")), fallback);
        QCOMPARE(parseLanguageList(QByteArray("{broken")), fallback);
        // Russian and English lead whatever their place in the input. "zz" has a number for a
        // name, so its code serves as the name.
        const UiLanguageList odd = parseLanguageList(
            R"({"meta": {"locales": {"zz": 3, "en": "English", "de": "Deutsch", "ru": "Русский"}}})");
        QCOMPARE(odd,
            (UiLanguageList {
                { "ru", "Русский" }, { "en", "English" }, { "de", "Deutsch" }, { "zz", "zz" } }));

        const UiLanguageList &shipped = uiLanguageList();
        QCOMPARE(shipped.size(), 16);
        QCOMPARE(shipped.at(0).first, QStringLiteral("ru"));
        QCOMPARE(shipped.at(1).first, QStringLiteral("en"));
        QStringList codes;
        for (const auto &entry : shipped)
            codes << entry.first;
        // Sorting leaves the order after the first two languages open; just the set of codes is
        // fixed here.
        codes.sort();
        QCOMPARE(codes,
            QStringList({ "ar", "be", "de", "en", "es", "fr", "it", "ja", "kk", "ko", "pl", "pt",
                "ru", "tr", "uk", "zh" }));
        QCOMPARE(&uiLanguageList(), &shipped);
    }

    void shippedTable()
    {
        qApp->setProperty("uiLanguage", QStringLiteral("en"));
        // This goes through the property, the compiled-in table and the tail rule together.
        QCOMPARE(
            uiTranslateSmart(QStringLiteral("Быстро (108 dpi)")), QStringLiteral("Fast (108 dpi)"));
        QCOMPARE(
            uiTranslate(QStringLiteral("Неизвестный текст")), QStringLiteral("Неизвестный текст"));
        qApp->setProperty("uiLanguage", QStringLiteral("es"));
        // A word that is the same in English and Spanish still shows.
        QCOMPARE(uiTranslate(QStringLiteral("Нет")), QStringLiteral("No"));
        qApp->setProperty("uiLanguage", QStringLiteral("ja"));
        QCOMPARE(uiTranslate(QStringLiteral("Сохранить")), QStringLiteral("保存"));
    }

    void emptyPropertyReadsSetting()
    {
        // A null string in the property counts as unset, so the lookup turns to the stored
        // "ui/language" value.
        qApp->setProperty("uiLanguage", QString());
        QSettings().setValue(QStringLiteral("ui/language"), QStringLiteral("de"));
        QCOMPARE(uiTranslate(QStringLiteral("Отмена")), QStringLiteral("Abbrechen"));
        QSettings().remove(QStringLiteral("ui/language"));
        // The same source gave German just before, so this shows that the setting is read again
        // after its removal and not remembered from the earlier call.
        QCOMPARE(uiTranslate(QStringLiteral("Отмена")), QStringLiteral("Отмена"));
    }
};

// This main creates a QCoreApplication, which supplies the qApp that the tests set properties on
// and needs no display.
QTEST_GUILESS_MAIN(TestTranslation)
#include "tst_translation.moc"
