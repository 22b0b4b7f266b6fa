// The translation table kept as one file per source area: the split script
// puts each text where the sources use it and takes back a one-file table
// brought by a merge, the maintainer script adds rows to the right file and
// reports a text two files hold, and the build's join refuses a text two
// files translate differently.

#include "tests/support/testsupport.h"

#include <QtTest>

using testsupport::run;

namespace {

QString script(const QString &name)
{
    return QDir(qEnvironmentVariable("QORL_SOURCE_DIR"))
        .filePath(QStringLiteral("tools/i18n/") + name);
}

testsupport::ToolResult python(const QString &name, const QStringList &args)
{
    return run(QStringLiteral("/usr/bin/python3"), QStringList { script(name) } + args);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QJsonObject readJson(const QString &path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

// The sources of each area file's texts, from their Russian entries.
QStringList textsOf(const QJsonObject &part)
{
    return part.value(QLatin1String("translations"))
        .toObject()
        .value(QLatin1String("ru"))
        .toObject()
        .keys();
}

QJsonObject row(const QString &ru, const QString &en, const QString &de)
{
    return QJsonObject { { "ru", ru }, { "en", en }, { "de", de } };
}

// A source tree of three areas and a one-file table of three locales:
// "Один" is used in alpha/ and alpha/inner/, "Общий" in alpha/ and beta/,
// "Старый" nowhere.
struct Tree {
    QTemporaryDir dir;
    QString path(const QString &relative) const { return QDir(dir.path()).filePath(relative); }
    QString i18n(const QString &name) const
    {
        return path(QStringLiteral("resources/i18n/") + name);
    }

    void writeSources(const QByteArray &extraInBeta = {})
    {
        writeFile(path("alpha/one.cpp"), "auto a = \"Один\"; auto b = \"Общий\";\n");
        writeFile(path("alpha/inner/two.cpp"), "auto a = \"Один\"; auto b = \"Два\";\n");
        writeFile(path("beta/three.cpp"), "auto a = \"Общий\";\n" + extraInBeta);
    }

    void writeOneFileTable(
        const QList<QJsonObject> &rows, const QJsonArray &sameInGerman, bool withLocales)
    {
        QJsonObject translations;
        for (const char *code : { "ru", "en", "de" }) {
            QJsonObject entries;
            for (const QJsonObject &r : rows)
                entries.insert(r.value("ru").toString(), r.value(QLatin1String(code)));
            translations.insert(QLatin1String(code), entries);
        }
        QJsonObject meta;
        if (withLocales)
            meta.insert("locales",
                QJsonObject { { "ru", "Русский" }, { "en", "English" }, { "de", "Deutsch" } });
        meta.insert("sameAsEnglish", QJsonObject { { "de", sameInGerman } });
        writeFile(i18n("qorl_ui_translations_multilang.json"),
            QJsonDocument(QJsonObject { { "meta", meta }, { "translations", translations } })
                .toJson());
    }

    void makeSplit()
    {
        writeSources();
        writeOneFileTable({ row("Один", "One", "Eins"), row("Два", "Two", "Two"),
                              row("Общий", "Shared", "Geteilt"), row("Старый", "Old", "Alt") },
            QJsonArray { "Два" }, true);
        const auto r = python("split_by_area.py", { "--root", dir.path() });
        QVERIFY2(r.exitCode == 0, r.err.constData());
    }
};

} // namespace

class TestTranslationAreas : public QObject
{
    Q_OBJECT
private slots:
    void splitPlacesTextsByTheirUsersAndTakesBackAOneFileTable()
    {
        Tree tree;
        QVERIFY(tree.dir.isValid());
        tree.makeSplit();
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(QDir(tree.path("resources/i18n")).entryList({ "*.json" }, QDir::Files, QDir::Name),
            QStringList({ "alpha-inner.json", "alpha.json", "common.json" }));
        QCOMPARE(textsOf(readJson(tree.i18n("alpha.json"))), QStringList { "Один" });
        QCOMPARE(textsOf(readJson(tree.i18n("alpha-inner.json"))), QStringList { "Два" });
        // Shared by two top folders, or used nowhere: nothing is lost.
        const QJsonObject common = readJson(tree.i18n("common.json"));
        QCOMPARE(textsOf(common), QStringList({ "Общий", "Старый" }));
        QCOMPARE(common["meta"]["locales"].toObject().keys(), QStringList({ "de", "en", "ru" }));
        // Every locale's entry and the same-as-English mark travel with the text.
        const QJsonObject inner = readJson(tree.i18n("alpha-inner.json"));
        QCOMPARE(inner["translations"]["de"]["Два"].toString(), QStringLiteral("Two"));
        QCOMPARE(inner["meta"]["sameAsEnglish"]["de"].toArray(), QJsonArray { "Два" });

        // Again: nothing changes.
        QMap<QString, QByteArray> before;
        for (const QString &name : QDir(tree.path("resources/i18n")).entryList({ "*.json" }))
            before.insert(name, readFile(tree.i18n(name)));
        auto again = python("split_by_area.py", { "--root", tree.dir.path() });
        QCOMPARE(again.exitCode, 0);
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QCOMPARE(readFile(tree.i18n(it.key())), it.value());

        // A merge brings back the one-file table with a new text and a
        // changed translation: both land in their areas, and the file goes.
        tree.writeSources("auto n = \"Новый\";\n");
        tree.writeOneFileTable(
            { row("Два", "Two!", "Zwei"), row("Новый", "New", "Neu") }, {}, false);
        // Until then the build's join and the check refuse to read the tables.
        const auto join = python("i18ntables.py",
            { "--dir", tree.path("resources/i18n"), "--merged", tree.path("build/table.json") });
        QCOMPARE(join.exitCode, 1);
        QVERIFY2(join.err.contains("split_by_area.py"), join.err.constData());
        QCOMPARE(python("check_translations.py", { "--root", tree.dir.path() }).exitCode, 1);
        again = python("split_by_area.py", { "--root", tree.dir.path() });
        QVERIFY2(again.exitCode == 0, again.err.constData());
        QVERIFY(!QFile::exists(tree.i18n("qorl_ui_translations_multilang.json")));
        QCOMPARE(textsOf(readJson(tree.i18n("beta.json"))), QStringList { "Новый" });
        const QJsonObject changed = readJson(tree.i18n("alpha-inner.json"));
        QCOMPARE(changed["translations"]["en"]["Два"].toString(), QStringLiteral("Two!"));
        QCOMPARE(changed["translations"]["de"]["Два"].toString(), QStringLiteral("Zwei"));
        QVERIFY(!changed["meta"].toObject().contains("sameAsEnglish"));
        QCOMPARE(readFile(tree.i18n("alpha.json")), before.value("alpha.json"));
        QCOMPARE(readJson(tree.i18n("common.json"))["meta"]["locales"].toObject().size(), 3);
    }

    void maintainerScriptWorksOnAreaFiles()
    {
        Tree tree;
        QVERIFY(tree.dir.isValid());
        tree.makeSplit();
        if (QTest::currentTestFailed())
            return;
        const QByteArray alphaBefore = readFile(tree.i18n("alpha.json"));
        const QByteArray commonBefore = readFile(tree.i18n("common.json"));

        // A new text in alpha/inner/ is missing, then merged into that area's file only.
        writeFile(tree.path("alpha/inner/two.cpp"),
            "auto a = \"Один\"; auto b = \"Два\"; auto c = \"Три\";\n");
        auto check = python("check_translations.py", { "--root", tree.dir.path(), "--json" });
        QCOMPARE(check.exitCode, 1);
        QCOMPARE(QJsonDocument::fromJson(check.out)["failing"][0]["text"].toString(),
            QStringLiteral("Три"));
        const QString rows = tree.path("rows.json");
        writeFile(rows, QJsonDocument(QJsonArray { row("Три", "Three", "Drei") }).toJson());
        auto merge
            = python("check_translations.py", { "--root", tree.dir.path(), "--merge", rows });
        QVERIFY2(merge.exitCode == 0, merge.err.constData());
        QCOMPARE(textsOf(readJson(tree.i18n("alpha-inner.json"))), QStringList({ "Два", "Три" }));
        QCOMPARE(readFile(tree.i18n("alpha.json")), alphaBefore);
        QCOMPARE(readFile(tree.i18n("common.json")), commonBefore);
        check = python("check_translations.py", { "--root", tree.dir.path(), "--json" });
        QVERIFY2(check.exitCode == 0, check.out.constData());

        // Two branches added the same text to two areas: reported, and joined
        // while the translations agree.
        QJsonObject beta = readJson(tree.i18n("alpha.json"));
        writeFile(tree.i18n("beta.json"), QJsonDocument(beta).toJson());
        check = python("check_translations.py", { "--root", tree.dir.path(), "--json" });
        QCOMPARE(check.exitCode, 1);
        const QJsonArray twice = QJsonDocument::fromJson(check.out)["inSeveralFiles"].toArray();
        QCOMPARE(twice.size(), 1);
        QCOMPARE(twice[0]["files"].toArray(), QJsonArray({ "alpha.json", "beta.json" }));
        const QString joined = tree.path("build/table.json");
        auto join
            = python("i18ntables.py", { "--dir", tree.path("resources/i18n"), "--merged", joined });
        QVERIFY2(join.exitCode == 0, join.err.constData());
        QCOMPARE(readJson(joined)["translations"]["en"]["Три"].toString(), QStringLiteral("Three"));

        // Translated differently: the join and the split refuse, naming both files.
        QJsonObject translations = beta["translations"].toObject();
        QJsonObject en = translations["en"].toObject();
        en["Один"] = "Uno";
        translations["en"] = en;
        beta["translations"] = translations;
        writeFile(tree.i18n("beta.json"), QJsonDocument(beta).toJson());
        const QByteArray joinedBefore = readFile(joined);
        join
            = python("i18ntables.py", { "--dir", tree.path("resources/i18n"), "--merged", joined });
        QCOMPARE(join.exitCode, 1);
        QVERIFY2(join.err.contains("alpha.json and beta.json"), join.err.constData());
        QCOMPARE(readFile(joined), joinedBefore);
        const auto split = python("split_by_area.py", { "--root", tree.dir.path() });
        QCOMPARE(split.exitCode, 1);
        QVERIFY(QFile::exists(tree.i18n("beta.json")));
    }
};

QTEST_GUILESS_MAIN(TestTranslationAreas)
#include "tst_translationareas.moc"
