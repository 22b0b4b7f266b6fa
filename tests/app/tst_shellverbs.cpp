// The file-manager verbs pick their files from a selection and refuse a
// selection that does not suit them with their notice.

#include "app/shellverbs.h"

#include <QtTest>

namespace {

// Does not create folders, so the target folder must already exist; m_dir does from construction
// on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// ShellVerbs::plan() turns a verb and the selected paths into an action with its files, or into a
// notice. The tests feed it files whose suffix and content disagree on purpose, because merge and
// compress go by the suffix and sign goes by the content.
class TestShellVerbs : public QObject
{
    Q_OBJECT
private:
    // One folder shared by all tests of the class. initTestCase() fills it once, so a test that
    // adds something has to take it away again.
    QTemporaryDir m_dir;
    QString p(const QString &name) const { return m_dir.filePath(name); }

private slots:
    // Runs once before the other tests. The names matter as much as the bytes: "fake.pdf" has the
    // suffix without the marker, "real-pdf.bin" and "noext" have the marker without the suffix.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QByteArray pdf = "%PDF-1.4\n1 0 obj<<>>endobj\n%%EOF\n";
        writeFile(p("a.pdf"), pdf);
        writeFile(p("b.PDF"), pdf);
        writeFile(p("scan.TIFF"), "II*\0");
        writeFile(p("letter.docx"), "PK");
        writeFile(p("sheet.xlsx"), "PK");
        writeFile(p("fake.pdf"), QByteArray(3000, 'x'));
        writeFile(p("real-pdf.bin"), pdf);
        writeFile(p("noext"), pdf);
        // "%PDF-" is five bytes long. After 2043 spaces it covers bytes 2043 to 2047 and just fits
        // into the first 2048 bytes; after 2044 it ends at byte 2048 and is cut off.
        QByteArray at2043(2043, ' ');
        writeFile(p("marker2043.pdf"), at2043 + "%PDF-" + QByteArray(100, ' '));
        QByteArray at2044(2044, ' ');
        writeFile(p("marker2044.pdf"), at2044 + "%PDF-" + QByteArray(100, ' '));
        // A folder with a PDF suffix, which a check of the name alone would let through.
        QDir(m_dir.path()).mkpath("folder.pdf");
    }

    // Names are relative to m_dir and are made absolute in plans(). The action travels as an int,
    // which a failed comparison can print. Rows that end in a notice expect both file lists to be
    // empty, even if some of the files were suitable.
    void plans_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("action");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("others");

        using P = ShellVerbs::Plan;
        QTest::newRow("merge two pdf")
            << "merge" << QStringList { "a.pdf", "b.PDF" } << int(P::PageTools)
            << QStringList { "a.pdf", "b.PDF" } << QStringList {};
        // The Word file is not among the types that can be merged. One file is left, and merging
        // needs two.
        QTest::newRow("merge pdf and docx") << "merge" << QStringList { "a.pdf", "letter.docx" }
                                            << int(P::Notice) << QStringList {} << QStringList {};
        QTest::newRow("merge capital suffixes")
            << "merge" << QStringList { "b.PDF", "scan.TIFF" } << int(P::PageTools)
            << QStringList { "b.PDF", "scan.TIFF" } << QStringList {};
        // The selection order decides the page order of the result, so the remaining files must
        // not be sorted.
        QTest::newRow("merge keeps order, drops unsupported")
            << "merge" << QStringList { "sheet.xlsx", "letter.docx", "a.pdf" } << int(P::PageTools)
            << QStringList { "sheet.xlsx", "a.pdf" } << QStringList {};
        // Duplicates are dropped before counting, which leaves one file.
        QTest::newRow("merge same path twice counts once")
            << "merge" << QStringList { "a.pdf", "a.pdf" } << int(P::Notice) << QStringList {}
            << QStringList {};
        QTest::newRow("merge folder and missing dropped")
            << "merge" << QStringList { "a.pdf", "folder.pdf", "gone.pdf" } << int(P::Notice)
            << QStringList {} << QStringList {};
        QTest::newRow("compress one capital PDF")
            << "compress" << QStringList { "b.PDF" } << int(P::CompressedPdf)
            << QStringList { "b.PDF" } << QStringList {};
        QTest::newRow("compress two pdf") << "compress" << QStringList { "a.pdf", "b.PDF" }
                                          << int(P::Notice) << QStringList {} << QStringList {};
        QTest::newRow("compress folder only") << "compress" << QStringList { "folder.pdf" }
                                              << int(P::Notice) << QStringList {} << QStringList {};
        // The folder is dropped before counting too, so exactly one PDF remains and the verb goes
        // ahead.
        QTest::newRow("compress pdf and folder")
            << "compress" << QStringList { "folder.pdf", "a.pdf" } << int(P::CompressedPdf)
            << QStringList { "a.pdf" } << QStringList {};
        // "noext" holds real PDF content, but compress looks at the suffix alone.
        QTest::newRow("compress by suffix, not content")
            << "compress" << QStringList { "noext" } << int(P::Notice) << QStringList {}
            << QStringList {};
        QTest::newRow("sign pdf-named text") << "sign" << QStringList { "fake.pdf" }
                                             << int(P::Notice) << QStringList {} << QStringList {};
        // Signing splits the selection instead of dropping files: PDFs by content go to `files`,
        // the remaining ones to `otherFiles`, both in selection order.
        QTest::newRow("sign by content")
            << "sign" << QStringList { "real-pdf.bin", "letter.docx", "a.pdf" } << int(P::Signature)
            << QStringList { "real-pdf.bin", "a.pdf" } << QStringList { "letter.docx" };
        QTest::newRow("sign marker ending at byte 2047")
            << "sign" << QStringList { "marker2043.pdf" } << int(P::Signature)
            << QStringList { "marker2043.pdf" } << QStringList {};
        QTest::newRow("sign marker past the window")
            << "sign" << QStringList { "marker2044.pdf" } << int(P::Notice) << QStringList {}
            << QStringList {};
        // With no existing file left every verb gives its notice; none of them passes a missing
        // path on.
        for (const char *verb : { "merge", "compress", "sign" }) {
            QTest::newRow(qPrintable(QStringLiteral("%1 only missing").arg(verb)))
                << verb << QStringList { "gone1.pdf", "gone2.pdf" } << int(P::Notice)
                << QStringList {} << QStringList {};
        }
        // An unknown verb yields Nothing rather than a notice.
        QTest::newRow("unknown verb") << "print" << QStringList { "a.pdf" } << int(P::Nothing)
                                      << QStringList {} << QStringList {};
    }

    void plans()
    {
        QFETCH(QString, verb);
        QFETCH(QStringList, names);
        QFETCH(int, action);
        QFETCH(QStringList, files);
        QFETCH(QStringList, others);
        QStringList paths;
        for (const QString &n : names)
            paths << p(n);
        // The expected names get the same folder prefix as the input, so whole paths are compared.
        const auto abs = [this](const QStringList &l) {
            QStringList out;
            for (const QString &n : l)
                out << p(n);
            return out;
        };
        const ShellVerbs::Plan plan = ShellVerbs::plan(verb, paths);
        QCOMPARE(int(plan.action), action);
        QCOMPARE(plan.files, abs(files));
        QCOMPARE(plan.otherFiles, abs(others));
    }

    void notices_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("merge") << "merge" << QStringLiteral("Объединение PDF")
                               << QStringLiteral(
                                      "Выберите минимум два поддерживаемых файла для объединения.");
        QTest::newRow("compress") << "compress" << QStringLiteral("Сжать PDF")
                                  << QStringLiteral("Для сжатия выберите один PDF-файл.");
        QTest::newRow("sign") << "sign" << QStringLiteral("Подписать PDF")
                              << QStringLiteral("Среди выбранных файлов нет PDF по содержимому.");
    }

    // An empty selection is too small for each of the three verbs, so it brings out the notice
    // without any files. The interface language is not set here, so the texts are those used when
    // the property is absent.
    void notices()
    {
        QFETCH(QString, verb);
        QFETCH(QString, title);
        QFETCH(QString, text);
        const ShellVerbs::Plan plan = ShellVerbs::plan(verb, {});
        QCOMPARE(int(plan.action), int(ShellVerbs::Plan::Notice));
        QCOMPARE(plan.title, title);
        QCOMPARE(plan.text, text);
    }

    void selectionIsAbsoluteAndCaseSensitive()
    {
        // Relative spellings become absolute; two spellings of one path that
        // differ in letter case are two strings and both stay.
        const QString old = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        // All three spellings mean the same file. Made absolute and with the "./" removed they are
        // equal strings, so one entry remains.
        const QStringList got = ShellVerbs::selectedFiles({ "a.pdf", p("a.pdf"), "./a.pdf" });
        QDir::setCurrent(old);
        QCOMPARE(got, QStringList { p("a.pdf") });

        const QString upper = p("A.pdf");
        // Fails where the file system ignores letter case, because "A.pdf" then exists already.
        // There the second half of the test has no subject and is skipped.
        if (!QFile::link(p("a.pdf"), upper))
            QSKIP("cannot make a second spelling");
        // The link leads to the same file, yet both entries stay: the paths are compared as
        // strings and links are not resolved.
        QCOMPARE(ShellVerbs::selectedFiles({ p("a.pdf"), upper }).size(), 2);
        QFile::remove(upper);
    }

    // A missing file and a folder both cannot be read as a file. The answer is a plain "no", so
    // callers need no separate check.
    void unreadableFileIsNotPdf()
    {
        QVERIFY(!ShellVerbs::isPdfByContent(p("gone.pdf")));
        QVERIFY(!ShellVerbs::isPdfByContent(p("folder.pdf")));
    }
};

QTEST_GUILESS_MAIN(TestShellVerbs)
#include "tst_shellverbs.moc"
