// Every Russian text in the program's sources shows translated in every
// language of the compiled-in table. The sources are read by the maintainer
// script tools/i18n/check_translations.py, whose scanner is checked here too.

#include "app/translation.h"
#include "tests/support/testsupport.h"

#include <QtTest>

using testsupport::run;

namespace {

// An unset QORL_SOURCE_DIR gives an empty directory, so the path then counts from the working
// directory.
QString script()
{
    return QDir(qEnvironmentVariable("QORL_SOURCE_DIR"))
        .filePath(QStringLiteral("tools/i18n/check_translations.py"));
}

// Runs the scanner over root and returns one object for each text found, with its text, file and
// line. A failed run is only printed as a warning: output that is no JSON array becomes an empty
// list, which the callers' checks on expected texts then catch.
QJsonArray listTexts(const QString &root)
{
    const auto r = run(QStringLiteral("/usr/bin/python3"),
        { script(), QStringLiteral("--root"), root, QStringLiteral("--list"),
            QStringLiteral("--json") });
    if (r.exitCode != 0)
        qWarning().noquote() << r.err;
    return QJsonDocument::fromJson(r.out).array();
}

} // namespace

// First the scanner is checked on a small tree, then its list for the real sources is held against
// the compiled-in table, and last the script's own verdict is read.
class TestTranslationCoverage : public QObject
{
    Q_OBJECT
private slots:
    // The temporary tree holds one file whose texts must be listed and three decoys: a text file,
    // a file under tests/ and one under a build directory.
    void scannerReadsLiteralsAsTheCompilerDoes()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QDir(root.path()).mkpath(QStringLiteral("feature"));
        QDir(root.path()).mkpath(QStringLiteral("tests"));
        QDir(root.path()).mkpath(QStringLiteral("build-x"));
        // Literals in every form the scanner must read, and the exemption markers.
        QFile sampleFile(QDir(qEnvironmentVariable("QORL_SOURCE_DIR"))
                             .filePath(QStringLiteral("tests/data/i18n/scan_sample.cpp")));
        QVERIFY(sampleFile.open(QIODevice::ReadOnly));
        const QByteArray source = sampleFile.readAll();
        // Each file is closed when the lambda returns, so its bytes are on disk before the script
        // reads them in another process.
        const auto write = [&](const QString &name, const QByteArray &bytes) {
            QFile f(QDir(root.path()).filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        write(QStringLiteral("feature/widget.cpp"), source);
        write(QStringLiteral("feature/notes.txt"), "\"Не код\"");
        write(QStringLiteral("tests/tst_x.cpp"), "auto t = \"Тест\";");
        write(QStringLiteral("build-x/moc_x.cpp"), "auto t = \"Сборка\";");

        QStringList texts;
        QStringList places;
        for (const QJsonValue &v : listTexts(root.path())) {
            texts << v[QLatin1String("text")].toString();
            places << v[QLatin1String("file")].toString() + QLatin1Char(':')
                    + QString::number(v[QLatin1String("line")].toInt());
        }
        // The whole list is compared, so a missing, extra or reordered text fails. The quotes and
        // line breaks are the decoded characters, not the escapes.
        QCOMPARE(texts,
            QStringList(
                { "Первый", "Две части", "Кавычки \"внутри\"\nи строка", "после символа: Текст",
                    "Сырой \"текст\" ", "Перевод", "ДA", "строка\nдругая", "После" }));
        // Places are relative to the scanned root and tied to the sample's lines: a line added at
        // its top would turn 4 into 5.
        QCOMPARE(places.first(), QStringLiteral("feature/widget.cpp:4"));
        QCOMPARE(places.at(3), QStringLiteral("feature/widget.cpp:8"));
        QCOMPARE(places.last(), QStringLiteral("feature/widget.cpp:23"));
    }

    void everyRussianTextHasEveryTranslation()
    {
        const QString root = qEnvironmentVariable("QORL_SOURCE_DIR");
        QVERIFY2(!root.isEmpty(), "QORL_SOURCE_DIR names the source tree to scan");
        const QJsonArray found = listTexts(root);
        // A text used in several places keeps the first one for the report, and is checked once.
        QMap<QString, QString> firstPlace;
        for (const QJsonValue &v : found) {
            const QString text = v[QLatin1String("text")].toString();
            if (!firstPlace.contains(text))
                firstPlace.insert(text,
                    v[QLatin1String("file")].toString() + QLatin1Char(':')
                        + QString::number(v[QLatin1String("line")].toInt()));
        }
        // The scanner must see the texts this library itself shows.
        QVERIFY(firstPlace.contains(QStringLiteral("Сохранить изменения?")));
        // An empty scan would leave the loop below nothing to check, and the test would pass.
        QVERIFY(firstPlace.contains(QStringLiteral("Файл пуст или не удалось прочитать данные.")));

        const UiTranslationTable &table = uiTranslations();
        const UiLanguageList &languages = uiLanguageList();
        // A language added to the table needs this count raised too.
        QCOMPARE(languages.size(), 16);
        QStringList missing;
        for (auto it = firstPlace.cbegin(); it != firstPlace.cend(); ++it) {
            QStringList lacking;
            for (const auto &language : languages) {
                // The texts' own language keeps only the rows that differ
                // from their source; the area files hold every row.
                QString entry = table.locales.value(language.first).value(it.key());
                // For Russian a missing row means the source text is shown as it is. In the other
                // languages an empty entry counts as lacking.
                if (entry.isEmpty() && language.first == QLatin1String("ru"))
                    entry = it.key();
                // Set before each uiTranslate call, so the text is asked for in the language whose
                // entry was just read.
                qApp->setProperty("uiLanguage", language.first);
                // What the user sees must be this locale's own entry.
                if (entry.isEmpty() || uiTranslate(it.key()) != entry)
                    lacking << language.first;
            }
            // Texts are collected instead of failing at the first, so one run names them all. The
            // three values go in by one arg() call, so a %2 inside a text is not replaced.
            if (!lacking.isEmpty())
                missing << QStringLiteral("\"%1\" (%2): %3")
                               .arg(it.key(), it.value(), lacking.join(QLatin1Char(' ')));
        }
        if (!missing.isEmpty()) {
            QFAIL(qPrintable(QStringLiteral("Russian texts without a shown translation "
                                            "(run tools/i18n/check_translations.py):\n")
                + missing.join(QLatin1Char('\n'))));
        }
    }

    // Without --root the script picks its own tree. Output that is no JSON object reads as not ok
    // and is shown in the failure.
    void maintainerScriptAgrees()
    {
        const auto r
            = run(QStringLiteral("/usr/bin/python3"), { script(), QStringLiteral("--json") });
        const QJsonObject report = QJsonDocument::fromJson(r.out).object();
        QVERIFY2(report.value(QLatin1String("ok")).toBool(), r.out.constData());
        QCOMPARE(r.exitCode, 0);
    }
};

QTEST_GUILESS_MAIN(TestTranslationCoverage)
#include "tst_translationcoverage.moc"
