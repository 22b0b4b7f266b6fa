// Saving, copies and page subsets: outside tools judge the files, and a
// failed write must leave every existing file as it was.

#include "pdf/atomicfile.h"
#include "pdf/pdfdocument.h"
#include "tests/support/testsupport.h"

#include <QtTest>

using namespace testsupport;

namespace {

QString copyFixture(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QFile::remove(path);
    QFile::copy(fixture(name), path);
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

bool qpdfCheck(const QString &path)
{
    return run("qpdf", {"--check", path}).exitCode == 0;
}

QStringList entries(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

}  // namespace

class TestSave : public QObject
{
    Q_OBJECT
private slots:
    void saveToAnotherPath()
    {
        QTemporaryDir dir;
        PdfDocument doc;
        QVERIFY(doc.open(fixture("text.pdf")));
        doc.markModified(1);
        const auto before = doc.revision();
        const QString out = dir.filePath("out.pdf");
        QVERIFY2(doc.save(out), qPrintable(doc.lastError()));
        const auto after = doc.revision();
        QCOMPARE(after.document, before.document + 1);
        QCOMPARE(after.pages, before.pages);
        QCOMPARE(doc.filePath(), out);
        QVERIFY(!doc.isModified());
        QVERIFY(doc.isOpen());
        QVERIFY(qpdfCheck(out));
        QCOMPARE(pdftotext(out), pdftotext(fixture("text.pdf")));
        QCOMPARE(entries(dir), QStringList{"out.pdf"});
    }

    void saveOverTheOpenFile()
    {
        QTemporaryDir dir;
        const QString path = copyFixture(dir, "text.pdf");
        PdfDocument doc;
        QVERIFY(doc.open(path));
        doc.markModified(0);
        const auto before = doc.revision();
        QVERIFY2(doc.save(path), qPrintable(doc.lastError()));
        QCOMPARE(doc.revision().document, before.document + 2);
        QCOMPARE(doc.revision().pages, before.pages);
        QCOMPARE(entries(dir), QStringList{"text.pdf"});  // no temporary sibling left
        QVERIFY(qpdfCheck(path));
        QCOMPARE(pdftotext(path), pdftotext(fixture("text.pdf")));
        QVERIFY(!doc.isModified());
        QCOMPARE(doc.pageCount(), 3);
        QVERIFY(!doc.renderPage(2, 0.25, 0).isNull());
    }

    void failedSaveLeavesOriginal_data()
    {
        QTest::addColumn<QString>("target");  // relative to the temp dir, or absolute
        QTest::newRow("target is a folder") << "folder";
        QTest::newRow("folder does not exist") << "missing/out.pdf";
        QTest::newRow("unwritable place") << "/proc/qorl-out.pdf";
    }
    void failedSaveLeavesOriginal()
    {
        QFETCH(QString, target);
        QTemporaryDir dir;
        const QString path = copyFixture(dir, "text.pdf");
        QDir(dir.path()).mkdir("folder");
        const QByteArray original = readAll(path);
        PdfDocument doc;
        QVERIFY(doc.open(path));
        doc.markModified(0);
        const auto before = doc.revision();
        const QString out = target.startsWith('/') ? target : dir.filePath(target);
        QVERIFY(!doc.save(out));
        QVERIFY(!doc.lastError().isEmpty());
        QCOMPARE(readAll(path), original);
        QCOMPARE(doc.revision().document, before.document);
        QCOMPARE(doc.filePath(), path);
        QVERIFY(doc.isModified());
        QVERIFY(QFileInfo(dir.filePath("folder")).isDir());
        QCOMPARE(entries(dir), (QStringList{"folder", "text.pdf"}));
    }

    void saveCopyOverItsOwnSource()
    {
        QTemporaryDir dir;
        const QString path = copyFixture(dir, "text.pdf");
        PdfDocument doc;
        QVERIFY(doc.open(path));
        // The source is written beside itself first, never truncated in place.
        QVERIFY(doc.saveCopy(path));
        QVERIFY(qpdfCheck(path));
        QCOMPARE(pdftotext(path), pdftotext(fixture("text.pdf")));
        QCOMPARE(entries(dir), QStringList{"text.pdf"});
        QVERIFY(!doc.renderPage(0, 0.25, 0).isNull());
    }

    void extractPageSubset()
    {
        QTemporaryDir dir;
        PdfDocument doc;
        QVERIFY(doc.open(fixture("text.pdf")));
        const QString out = dir.filePath("subset.pdf");
        QVERIFY(doc.extractPageSubset({2, 0}, out));
        QVERIFY(qpdfCheck(out));
        PdfDocument subset;
        QVERIFY(subset.open(out));
        QCOMPARE(subset.pageCount(), 2);
        QCOMPARE(subset.pageSize(0), doc.pageSize(2));
        QCOMPARE(subset.pageSize(1), doc.pageSize(0));

        // A failing subset never harms a file already at the target.
        const QByteArray existing = readAll(out);
        QVERIFY(!doc.extractPageSubset({}, out));
        QVERIFY(!doc.extractPageSubset({7}, out));
        QCOMPARE(readAll(out), existing);
        QCOMPARE(entries(dir), QStringList{"subset.pdf"});
    }

    void atomicFileKeepsTargetOnFailedRename()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("busy");
        QDir(dir.path()).mkpath("busy/inside");  // a non-empty folder cannot be replaced
        AtomicFile file(target, target + ".~tmp");
        QString error;
        // Opening refuses a folder target before anything is written.
        QVERIFY(!file.open(&error));
        QVERIFY(!error.isEmpty());
        QVERIFY(QFileInfo(dir.filePath("busy/inside")).isDir());
        QVERIFY(!QFileInfo::exists(target + ".~tmp"));

        const QString plain = dir.filePath("plain.txt");
        AtomicFile ok(plain);
        QVERIFY(ok.open(&error));
        ok.device()->write("complete");
        QVERIFY(ok.commit(&error));
        QCOMPARE(readAll(plain), QByteArray("complete"));
        AtomicFile dropped(plain);
        QVERIFY(dropped.open(&error));
        dropped.device()->write("partial");
        dropped.discard();
        QCOMPARE(readAll(plain), QByteArray("complete"));
        QCOMPARE(entries(dir), (QStringList{"busy", "plain.txt"}));
    }

    void devtoolSave()
    {
        QTemporaryDir dir;
        const QString path = copyFixture(dir, "ten-pages.pdf");
        const QJsonObject r = devtool({"save", path, path});
        QVERIFY(r.value("ok").toBool());
        QVERIFY(qpdfCheck(path));
        QCOMPARE(entries(dir), QStringList{"ten-pages.pdf"});
        int code = 0;
        const QJsonObject bad = devtool({"save", fixture("encrypted.pdf"), dir.filePath("x.pdf")}, &code);
        QVERIFY(code != 0);
        QCOMPARE(bad.value("error").toString(), QStringLiteral("Password protected PDF"));
    }
};

QTEST_GUILESS_MAIN(TestSave)
#include "tst_save.moc"
