// File sizes at the unit borders and the names of derived PDFs with their
// marking word in the interface language.

#include "app/filenames.h"

#include <QDateTime>
#include <QtTest>

// The functions under test read the interface language from the application's "uiLanguage"
// property. It outlives a single test, so each test whose result depends on it sets it first, and
// the order of the tests does not matter.
class TestFileNames : public QObject
{
    Q_OBJECT
private slots:
    // The unit is chosen from the byte count: bytes below 1024, kilobytes with one decimal below
    // 1048576, megabytes with two decimals from there on, without a larger unit.
    void fileSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << "0 Б";
        QTest::newRow("last byte count") << qint64(1023) << "1023 Б";
        QTest::newRow("one kilobyte") << qint64(1024) << "1.0 КБ";
        QTest::newRow("one and a half") << qint64(1536) << "1.5 КБ";
        // The unit is fixed before rounding: 1048575 / 1024 is 1023.999, which one decimal turns
        // into 1024.0, still in kilobytes.
        QTest::newRow("byte short of a megabyte") << qint64(1048575) << "1024.0 КБ";
        QTest::newRow("one megabyte") << qint64(1048576) << "1.00 МБ";
        // The cast comes first so that the product is computed in 64 bits; 5368709120 does not fit
        // an int. Divided by 1048576 it gives 5120.00.
        QTest::newRow("large") << qint64(5) * 1024 * 1024 * 1024 << "5120.00 МБ";
        // A negative count lies below 1024 and so takes the byte branch unscaled.
        QTest::newRow("negative") << qint64(-2000) << "-2000 Б";
    }
    // German writes a decimal comma, so setting it would expose a locale-dependent format. The
    // unit names do not follow the language either: the rows expect Cyrillic ones under "de".
    void fileSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, expected);
        // The decimal point does not follow the interface language.
        qApp->setProperty("uiLanguage", QStringLiteral("de"));
        QCOMPARE(formatFileSize(bytes), expected);
    }

    // Covers the two fallbacks. An unknown language gives the English word, and a kind other than
    // the exact "compressed" or "merged" gives the word for "scanned" in the chosen language, so
    // "signed" ends up there as well.
    void suffix_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Polish compressed") << "pl"
                                           << "compressed"
                                           << "skompresowany";
        QTest::newRow("unknown code") << "xx"
                                      << "compressed"
                                      << "compressed";
        QTest::newRow("unknown code merged") << "xx"
                                             << "merged"
                                             << "merged";
        QTest::newRow("Japanese merged") << "ja"
                                         << "merged"
                                         << "結合";
        QTest::newRow("English unknown kind") << "en"
                                              << "signed"
                                              << "scanned";
        // The region part does not get in the way: "ru_RU" finds the Russian words.
        QTest::newRow("Russian scanned") << "ru_RU"
                                         << "scanned"
                                         << "сканированный";
        QTest::newRow("Ukrainian apostrophe") << "uk"
                                              << "merged"
                                              << "об'єднаний";
        // The capital letter makes the kind unknown, hence the German word for "scanned" and not
        // the one for "compressed".
        QTest::newRow("kind is case-sensitive") << "de"
                                                << "Compressed"
                                                << "gescannt";
    }
    void suffix()
    {
        QFETCH(QString, language);
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        qApp->setProperty("uiLanguage", language);
        QCOMPARE(localizedExportSuffix(kind), expected);
    }

    // A result is the folder of the input, its name without the last extension, an underscore, the
    // Russian word and ".pdf". The rows walk through the inputs where one of these parts is
    // missing or already present.
    void derivedPaths_data()
    {
        // The expected paths for empty and relative input depend on who runs the test and from
        // where, so they are built from these two folders at run time.
        const QString home = QDir::homePath();
        const QString cwd = QDir::currentPath();
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("report") << "/data/docs/report.pdf"
                                << "compressed"
                                << "/data/docs/report_сжатый.pdf";
        // The word is recognised without regard to letter case and not added twice. The base name
        // keeps its capitals, while the extension is written anew as ".pdf".
        QTest::newRow("tag already there") << "/data/docs/report_СЖАТЫЙ.PDF"
                                           << "compressed"
                                           << "/data/docs/report_СЖАТЫЙ.pdf";
        // Only the last extension is cut off: "a.b.tiff" leaves "a.b".
        QTest::newRow("other extension") << "/data/a.b.tiff"
                                         << "merged"
                                         << "/data/a.b_объединённый.pdf";
        // With no path at all the home folder and the name "document" step in.
        QTest::newRow("empty path") << ""
                                    << "scanned" << home + "/document_сканированный.pdf";
        QTest::newRow("relative") << "sub/x.pdf"
                                  << "scanned" << cwd + "/sub/x_сканированный.pdf";
        QTest::newRow("empty base name") << "/data/.pdf"
                                         << "compressed"
                                         << "/data/document_сжатый.pdf";
        // A name made of spaces counts as empty, just like the missing name in the row above.
        QTest::newRow("blank base name") << "/data/  .pdf"
                                         << "compressed"
                                         << "/data/document_сжатый.pdf";
    }
    void derivedPaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        qApp->setProperty("uiLanguage", QStringLiteral("ru"));
        QCOMPARE(withLocalizedPdfSuffix(path, kind), expected);
    }

    // The second argument picks the marking word and the third is the base name to fall back on.
    // "scan" is usable, so the fallback stays unused in the first case; the blank name gives
    // "book"; an empty path gives the fallback in the home folder, hence "merged_merged.pdf".
    void siblingPaths()
    {
        qApp->setProperty("uiLanguage", QStringLiteral("en"));
        QCOMPARE(suggestedSiblingPdfPath(QStringLiteral("/data/scan.tiff"),
                     QStringLiteral("merged"), QStringLiteral("merged")),
            QStringLiteral("/data/scan_merged.pdf"));
        QCOMPARE(suggestedSiblingPdfPath(QStringLiteral("/data/   .pdf"),
                     QStringLiteral("compressed"), QStringLiteral("book")),
            QStringLiteral("/data/book_compressed.pdf"));
        QCOMPARE(
            suggestedSiblingPdfPath(QString(), QStringLiteral("merged"), QStringLiteral("merged")),
            QDir::homePath() + QStringLiteral("/merged_merged.pdf"));
    }

    // A free path next to a wanted one: the number goes before the last
    // extension; anything at a path takes it.
    void uniqueSibling_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QString>("result");
        QTest::newRow("free") << QStringList() << "report.pdf" << "report.pdf";
        QTest::newRow("taken") << QStringList{"report.pdf"} << "report.pdf" << "report (1).pdf";
        QTest::newRow("two taken") << QStringList{"report.pdf", "report (1).pdf"} << "report.pdf"
                                   << "report (2).pdf";
        QTest::newRow("folder takes it") << QStringList{"report.pdf/"} << "report.pdf"
                                         << "report (1).pdf";
        // QFileInfo::exists() follows links and calls this one missing, so an existence check
        // alone would hand out a path that is taken.
        QTest::newRow("dangling link takes it") << QStringList{"report.pdf@"} << "report.pdf"
                                                << "report (1).pdf";
        QTest::newRow("two extensions") << QStringList{"report.pdf.sig"} << "report.pdf.sig"
                                        << "report.pdf (1).sig";
        QTest::newRow("no extension") << QStringList{"README"} << "README" << "README (1)";
        // ".pdf" is treated as a base name without an extension of its own and gets ".pdf" added,
        // even though nothing is in the way. When that is taken too, the number goes between the
        // two.
        QTest::newRow("only an extension") << QStringList() << ".pdf" << ".pdf.pdf";
        QTest::newRow("only an extension, taken") << QStringList{".pdf.pdf"} << ".pdf"
                                                  << ".pdf (1).pdf";
    }
    // Fills a fresh folder as the row asks and compares full paths, so a result in another folder
    // would fail as well.
    void uniqueSibling()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, wanted);
        QFETCH(QString, result);
        QTemporaryDir dir;
        for (QString name : present) {
            if (name.endsWith('/')) {
                QVERIFY(QDir(dir.path()).mkdir(name.chopped(1)));
            } else if (name.endsWith('@')) {
                // "nowhere" is not created in any row, which keeps the link dangling.
                QVERIFY(QFile::link(dir.filePath("nowhere"), dir.filePath(name.chopped(1))));
            } else {
                QFile f(dir.filePath(name));
                QVERIFY(f.open(QIODevice::WriteOnly));
            }
        }
        QCOMPARE(uniqueSiblingPath(dir.filePath(wanted)), dir.filePath(result));
    }

    // A relative name is resolved against the current folder at the time of the call, and the
    // result is absolute.
    void uniqueSiblingRelative()
    {
        QTemporaryDir dir;
        const QString before = QDir::currentPath();
        QDir::setCurrent(dir.path());
        const QString path = uniqueSiblingPath(QStringLiteral("a.pdf"));
        // Put back before the comparison, because a failing QCOMPARE returns at once and the
        // temporary folder is removed with the test.
        QDir::setCurrent(before);
        QCOMPARE(path, QDir(dir.path()).absoluteFilePath("a.pdf"));
    }

    // With every numbered name and the time-numbered ones of the next
    // seconds present, the result is still a path where nothing exists.
    void uniqueSiblingExhausted()
    {
        QTemporaryDir dir;
        const auto touch = [&](const QString &name) {
            QFile f(dir.filePath(name));
            return f.open(QIODevice::WriteOnly);
        };
        QVERIFY(touch("report.pdf"));
        // Uses up the numbers 1 to 9999, so that the search by counting finds no free name.
        for (int n = 1; n <= 9999; ++n)
            QVERIFY(touch(QStringLiteral("report (%1).pdf").arg(n)));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Takes the names built from the last six digits of the millisecond clock for the next 20
        // seconds. The remainder wraps, 999999 being followed by 0, and may hit a name from the
        // loop above; opening that file again does no harm, so the result is not checked.
        for (qint64 t = now; t < now + 20000; ++t)
            touch(QStringLiteral("report (%1).pdf").arg(t % 1000000));
        const QString path = uniqueSiblingPath(dir.filePath("report.pdf"));
        // No particular name is expected here. What must hold is that the path is not empty, that
        // nothing exists there and that it lies in the same folder.
        QVERIFY(!path.isEmpty());
        QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
    }
};

QTEST_GUILESS_MAIN(TestFileNames)
#include "tst_filenames.moc"
