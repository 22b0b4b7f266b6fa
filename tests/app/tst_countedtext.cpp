// Counted texts in each language's grammatical forms: the choice of form by
// count, the forms the table holds for every locale, and the fallbacks when a
// locale has no entry.

#include "app/countedtext.h"
#include "app/translation.h"

#include <QtTest>

namespace {

const QString kPages = QStringLiteral("%1 страница|%1 страницы|%1 страниц");

// How many forms a language's counted entry may list: its own number, or
// one neutral wording.
int formsOf(const QString &code)
{
    if (code == QLatin1String("ru") || code == QLatin1String("uk") || code == QLatin1String("be")
        || code == QLatin1String("pl"))
        return 3;
    if (code == QLatin1String("zh") || code == QLatin1String("ja") || code == QLatin1String("ko"))
        return 1;
    if (code == QLatin1String("ar"))
        return 6;
    return 2;
}

} // namespace

class TestCountedText : public QObject
{
    Q_OBJECT
private slots:
    void formByCount_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<int>("form");
        const auto add = [](const char *language, qint64 count, int form) {
            QTest::addRow("%s %lld", language, count)
                << QString::fromLatin1(language) << count << form;
        };
        for (qint64 n : { 1, 21, 101, 1001 })
            add("ru", n, 0);
        for (qint64 n : { 2, 3, 4, 22, 104 })
            add("ru", n, 1);
        for (qint64 n : { 0, 5, 11, 12, 14, 19, 111, 112, 1000 })
            add("ru", n, 2);
        add("uk", 21, 0);
        add("be", 13, 2);
        // Polish: only 1 itself takes the first form.
        add("pl", 1, 0);
        add("pl", 21, 2);
        add("pl", 22, 1);
        add("pl", 12, 2);
        add("en", 1, 0);
        add("en", 0, 1);
        add("en", 21, 1);
        add("fr", 0, 0);
        add("pt", 1, 0);
        add("de", 0, 1);
        add("ja", 1, 0);
        add("ja", 5, 0);
        add("ar", 0, 0);
        add("ar", 1, 1);
        add("ar", 2, 2);
        add("ar", 3, 3);
        add("ar", 110, 3);
        add("ar", 11, 4);
        add("ar", 100, 5);
        add("ru", -2, 1);
    }
    void formByCount()
    {
        QFETCH(QString, language);
        QFETCH(qint64, count);
        QFETCH(int, form);
        QCOMPARE(UiCountDetail::formIndex(language, count), form);
    }

    void shownInTheInterfaceLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("ru 1") << "ru" << qint64(1) << "1 страница";
        QTest::newRow("ru 4") << "ru" << qint64(4) << "4 страницы";
        QTest::newRow("ru 5") << "ru" << qint64(5) << "5 страниц";
        QTest::newRow("ru 0") << "ru" << qint64(0) << "0 страниц";
        QTest::newRow("ru 21") << "ru" << qint64(21) << "21 страница";
        QTest::newRow("en 1") << "en" << qint64(1) << "1 page";
        QTest::newRow("en 2") << "en" << qint64(2) << "2 pages";
        QTest::newRow("de 1") << "de" << qint64(1) << "1 Seite";
        QTest::newRow("pl 22") << "pl" << qint64(22) << "22 strony";
        QTest::newRow("pl 25") << "pl" << qint64(25) << "25 stron";
        QTest::newRow("uk 3") << "uk" << qint64(3) << "3 сторінки";
        QTest::newRow("ja 3") << "ja" << qint64(3) << "3 ページ";
        // A language without a table keeps the Russian text, in Russian forms.
        QTest::newRow("no table") << "xx" << qint64(2) << "2 страницы";
    }
    void shownInTheInterfaceLanguage()
    {
        QFETCH(QString, language);
        QFETCH(qint64, count);
        QFETCH(QString, text);
        qApp->setProperty("uiLanguage", language);
        QCOMPARE(uiCounted(kPages, count).arg(count), text);
    }

    void rulesOfTheLanguageTheTextFellBackTo()
    {
        // Russian forms read by Russian rules, English ones by English rules,
        // whatever the interface language.
        QCOMPARE(
            UiCountDetail::pick(kPages, QStringLiteral("ru"), 3), QStringLiteral("%1 страницы"));
        QCOMPARE(UiCountDetail::pick(QStringLiteral("%1 page|%1 pages"), QStringLiteral("en"), 3),
            QStringLiteral("%1 pages"));
        // A neutral single wording serves every count.
        QCOMPARE(UiCountDetail::pick(QStringLiteral("Seiten: %1"), QStringLiteral("de"), 1),
            QStringLiteral("Seiten: %1"));
        // Too few forms for the language: the last one.
        QCOMPARE(UiCountDetail::pick(QStringLiteral("a|b"), QStringLiteral("ru"), 5),
            QStringLiteral("b"));
    }

    void everyCountedEntryFitsItsLanguage()
    {
        const UiTranslationTable &table = uiTranslations();
        // Russian reads its forms from the source itself (its own table keeps
        // only rows shown differently); every other language has a row.
        QCOMPARE(int(kPages.count(QLatin1Char('|'))) + 1, formsOf(QStringLiteral("ru")));
        QVERIFY(table.locales.value(QStringLiteral("en")).contains(kPages));
        QStringList wrong;
        for (auto locale = table.locales.cbegin(); locale != table.locales.cend(); ++locale) {
            for (auto entry = locale->cbegin(); entry != locale->cend(); ++entry) {
                if (!entry.key().contains(QLatin1Char('|')))
                    continue;
                const int forms = int(entry.value().count(QLatin1Char('|'))) + 1;
                if (forms != 1 && forms != formsOf(locale.key()))
                    wrong << locale.key() + QStringLiteral(": ") + entry.value();
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestCountedText)
#include "tst_countedtext.moc"
