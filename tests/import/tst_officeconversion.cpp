// Real conversions through LibreOffice: documents made at test time with
// known marker words, judged with pdftotext, pdfinfo and pdfimages beside a
// direct LibreOffice run on the same files.

#include "import/officejob.h"
#include "import/pagetools.h"
#include "import/pageimport.h"
#include "import/officeselection.h"
#include "tests/support/testsupport.h"

#include <QImage>
#include <QStringEncoder>
#include <QTcpServer>
#include <QtConcurrent>
#include <QtTest>

using namespace PageImport;

namespace {

// Takes the number after the "Pages:" label, so a line such as "Pages:   2" gives 2. Returns -1
// when the output has no such line, for example because pdfinfo could not read the file.
int pdfPages(const QString &pdf)
{
    const auto info = testsupport::run(QStringLiteral("pdfinfo"), {pdf});
    for (const QByteArray &line : info.out.split('\n'))
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    return -1;
}

// Creates missing parent folders and replaces an existing file. It returns void because a failing
// QVERIFY leaves its function with a bare return; the failure is recorded, but the caller carries
// on after the call.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

// Qt Test runs the slots in the order of their declaration, with initTestCase() first. The others
// read the files it puts into m_src, and some add their own there, so a slot that needs a new
// shared source should have it made in initTestCase().
class OfficeConversionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void documents();
    void markdownPicture();
    void damagedDocument();
    void linkedRemotePictureIsNotFetched();
    void importAndMergeConvertThroughTheOfficeJob();

private:
    // Runs the job as the program would, with the converter left to the normal selection. The
    // limit of three minutes leaves room for a slow first start with a fresh profile.
    OfficeOutcome convert(const QString &source)
    {
        const QString folder = m_dir.filePath(QStringLiteral("job %1").arg(++m_jobs));
        QDir().mkpath(folder);
        OfficeJob job;
        job.timeoutMs = 180000;
        return officePdf(source, folder, job);
    }
    // LibreOffice run directly, one shared profile for the whole test run.
    void direct(const QStringList &arguments)
    {
        // The profile option takes a file URL, not a path, hence the detour through QUrl. A
        // profile inside m_dir keeps these runs apart from the user's own LibreOffice, which could
        // otherwise take over the request if it is already open.
        const auto run = testsupport::run(QStringLiteral("soffice"),
            QStringList{QStringLiteral("-env:UserInstallation=")
                        + QUrl::fromLocalFile(m_dir.filePath("direct-profile")).toString(),
                QStringLiteral("--headless"), QStringLiteral("--norestore")}
                + arguments,
            180000);
        QVERIFY2(run.exitCode == 0, run.err.constData());
    }

    // Deletes the folder and everything under it when the test object goes, including the sources,
    // the direct PDFs and the job folders.
    QTemporaryDir m_dir;
    QString m_src;
    int m_jobs = 0;
};

void OfficeConversionTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A skip in initTestCase() skips the remaining slots too, so a machine without LibreOffice
    // reports no failures.
    if (officeExecutable().isEmpty())
        QSKIP("LibreOffice is not installed");
    // The space and the Cyrillic letters are deliberate: the source paths below carry them through
    // the command lines and the conversion.
    m_src = m_dir.filePath(QStringLiteral("исходные файлы"));
    // Two pages with a marker on each, the second behind a page break.
    writeFile(m_src + "/words.html",
        "<html><body><p>ALPHAMARKER first page</p>"
        "<p style=\"page-break-before: always\">BRAVOMARKER second page</p></body></html>");
    // HTML opens as a Writer/Web document by default, which has no DOCX or ODT export. Naming this
    // import filter loads it as an ordinary Writer document.
    direct({"--infilter=HTML (StarWriter)", "--convert-to", "docx", "--outdir", m_src, m_src + "/words.html"});
    // The direct run further down names its PDFs after the sources. The capital letter keeps
    // Words.pdf apart from the words.pdf made from the ODT, which would otherwise overwrite it.
    QFile::rename(m_src + "/words.docx", m_src + "/Words.docx");
    direct({"--infilter=HTML (StarWriter)", "--convert-to", "odt", "--outdir", m_src, m_src + "/words.html"});
    // Cyrillic text in UTF-16LE with its byte-order mark.
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    // The byte-order mark is what tells a reader that this is UTF-16, so the text can come out
    // right only if the mark is honoured.
    writeFile(m_src + QStringLiteral("/письмо.txt"),
        QByteArray(utf16.encode(QStringLiteral("Съешь же ещё этих мягких булок\n"))));
    writeFile(m_src + "/table.csv", "name,value\nCHARLIEMARKER,1\nDELTAMARKER,2\n");
    // LibreOffice can end with exit code 0 without having written a file, so the results are
    // checked as well as the exit code.
    QVERIFY(QFileInfo(m_src + "/Words.docx").size() > 0);
    QVERIFY(QFileInfo(m_src + "/words.odt").size() > 0);
    // The same files straight through LibreOffice, for the page counts.
    direct({"--convert-to", "pdf", "--outdir", m_dir.filePath("direct"), m_src + "/Words.docx",
        m_src + "/words.odt", m_src + "/table.csv"});
}

void OfficeConversionTest::documents()
{
    // A file name inside m_src and the words that have to turn up in the text of its PDF.
    struct Case {
        QString file;
        QStringList markers;
    };
    const QList<Case> cases = {
        {"Words.docx", {"ALPHAMARKER", "BRAVOMARKER"}},
        {"words.odt", {"ALPHAMARKER", "BRAVOMARKER"}},
        {"table.csv", {"CHARLIEMARKER", "DELTAMARKER"}},
        {"письмо.txt", {QStringLiteral("Съешь же ещё этих мягких булок")}},
    };
    // Each conversion has its own profile, so they may run side by side.
    QList<QFuture<OfficeOutcome>> runs;
    for (const Case &c : cases) {
        const QString source = m_src + "/" + c.file;
        runs << QtConcurrent::run([this, source] { return convert(source); });
    }
    for (int i = 0; i < cases.size(); ++i) {
        // Waits for this run to finish. The results are taken in the order of the cases, whichever
        // conversion ends first.
        const OfficeOutcome outcome = runs[i].result();
        QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
        const QString text = testsupport::pdftotext(outcome.pdfPath);
        // For the two-page files the second marker stands behind the page break, so a PDF cut off
        // after the first page fails here.
        for (const QString &marker : cases[i].markers)
            QVERIFY2(text.contains(marker), qPrintable(cases[i].file + ": " + text));
        if (cases[i].file.endsWith(QLatin1String(".txt")))
            continue; // prepared as HTML first: no direct run to compare with
        // Matches the name LibreOffice gives its output: Words.docx becomes direct/Words.pdf.
        const QString directPdf = m_dir.filePath("direct/" + QFileInfo(cases[i].file).completeBaseName() + ".pdf");
        // The expected count comes from the direct run and not from a constant, as page breaks can
        // depend on the installed fonts and version.
        QCOMPARE(pdfPages(outcome.pdfPath), pdfPages(directPdf));
    }
}

void OfficeConversionTest::markdownPicture()
{
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QDir().mkpath(m_src + "/img");
    QVERIFY(picture.save(m_src + "/img/a.png"));
    // The picture link is relative to the note's own folder. The conversion works in a separate
    // job folder, so the link has to be resolved from where the source lies.
    writeFile(m_src + "/notes.md", "# ECHOMARKER\n\nТекст заметки.\n\n![picture](img/a.png)\n");
    const OfficeOutcome outcome = convert(m_src + "/notes.md");
    QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
    const QString text = testsupport::pdftotext(outcome.pdfPath);
    QVERIFY2(text.contains("ECHOMARKER"), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Текст заметки.")));
    // Text extraction cannot show whether the picture arrived, so the images embedded in the PDF
    // are counted instead.
    const auto images = testsupport::run("pdfimages", {"-list", outcome.pdfPath});
    // Two heading lines, then one line per picture.
    QCOMPARE(images.out.trimmed().split('\n').size() - 2, 1);
}

void OfficeConversionTest::damagedDocument()
{
    // A DOCX is a ZIP archive with its directory at the end, so the first half alone has lost the
    // list of its entries.
    const QByteArray whole = testsupport::readAll(m_src + "/Words.docx");
    writeFile(m_src + "/cut.docx", whole.left(whole.size() / 2));
    const OfficeOutcome outcome = convert(m_src + "/cut.docx");
    // Both sides are checked: no PDF path is handed out, and the user gets the general failure
    // message.
    QVERIFY(outcome.pdfPath.isEmpty());
    QVERIFY2(outcome.error.startsWith(QStringLiteral("Не удалось преобразовать документ.")),
        qPrintable(outcome.error));
}

void OfficeConversionTest::linkedRemotePictureIsNotFetched()
{
    // A peer that would see the converter's request for the linked picture.
    QTcpServer peer;
    // No port is given, so the system picks a free one. The URL can therefore be built only after
    // listen() has succeeded.
    QVERIFY(peer.listen(QHostAddress::LocalHost));
    const QString url = QStringLiteral("http://127.0.0.1:%1/remote.png").arg(peer.serverPort());
    // The script gets the output path, the picture URL and the marker word. It is looked up under
    // QORL_SOURCE_DIR, which has to be set in the test's environment.
    const auto made = testsupport::run("python3",
        {QString::fromUtf8(qgetenv("QORL_SOURCE_DIR")) + "/tests/import/remote_picture_docx.py",
            m_src + "/remote.docx", url, "FOXTROTMARKER"});
    QCOMPARE(made.exitCode, 0);
    const OfficeOutcome outcome = convert(m_src + "/remote.docx");
    QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
    // Shows that the document really was converted; otherwise a run that failed early would also
    // leave the peer without a connection.
    QVERIFY(testsupport::pdftotext(outcome.pdfPath).contains("FOXTROTMARKER"));
    // The system queues incoming connections while convert() blocks this thread, so a request made
    // during the conversion would still be found here. The wait therefore needs to be only short.
    QVERIFY(!peer.waitForNewConnection(200));
}

// These tests need no window system, so a QCoreApplication is enough; QImage works without a GUI
// application.
QTEST_GUILESS_MAIN(OfficeConversionTest)
#include "tst_officeconversion.moc"

// The page import and the merge reach the converter through the one
// conversion road, and keep its folder alive with their result.
void OfficeConversionTest::importAndMergeConvertThroughTheOfficeJob()
{
    PageImport::Options options;
    options.timeoutMs = 180000;
    // The namespace has to be spelled out: inside this class a plain convert() means the member
    // function, which hides the one in PageImport.
    const PageImport::Result imported = PageImport::convert(m_src + "/words.odt", options);
    QVERIFY2(imported.succeeded(), qPrintable(imported.error));
    // The marker from the second page shows that the whole document came through.
    QVERIFY(testsupport::pdftotext(imported.pdfPath).contains("BRAVOMARKER"));

    const PageTools::Converted merged = PageTools::convertForMerge(m_src + "/table.csv", nullptr);
    QVERIFY2(merged.error.isEmpty() && !merged.pdfPath.isEmpty(), qPrintable(merged.error));
    // The PDF lies in the conversion's own folder, so this holder must be set and must outlive the
    // last use of pdfPath, such as the read below.
    QVERIFY(merged.keep);
    QVERIFY(testsupport::pdftotext(merged.pdfPath).contains("DELTAMARKER"));
}
