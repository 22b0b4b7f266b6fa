// Files becoming PDF pages: pictures sized by their own resolution, frames
// and animations, the size limits, damaged files, comic archives in natural
// order with their limits, cancellation, the file kinds and the one-call
// import into a document. The PDFs are judged by pdfinfo, qpdf and pdftoppm.

#include "import/pageimport.h"
#include "pdf/pdfdocument.h"
#include "tests/support/testsupport.h"

#include <QScopeGuard>
#include <QRegularExpression>
#include <QtConcurrent>
#include <QtTest>

using namespace testsupport;

namespace {

QString importFixture(const QString &name)
{
    return fixture(QStringLiteral("import/") + name);
}

// Page count and the first page's size in points, as pdfinfo reads them.
struct PdfFacts {
    // Stays -1 when pdfinfo printed no page count, which matches no expected value. The default
    // size is likewise invalid, with both sides -1.
    int pages = -1;
    QSizeF size;
};

// The exit code is not looked at. If pdfinfo fails, neither pattern matches and the defaults
// remain, so the caller's comparison fails. A line "Page size: 72 x 36 pts" gives 72 by 36.
PdfFacts pdfFacts(const QString &pdf)
{
    PdfFacts facts;
    const ToolResult info = run(QStringLiteral("pdfinfo"), { pdf });
    const QString text = QString::fromUtf8(info.out);
    const auto pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(text);
    if (pages.hasMatch())
        facts.pages = pages.captured(1).toInt();
    const auto size
        = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts")).match(text);
    if (size.hasMatch())
        facts.size = QSizeF(size.captured(1).toDouble(), size.captured(2).toDouble());
    return facts;
}

// qpdf exits with 3 for warnings and 2 for errors. Asking for 0 makes a file that is merely
// repairable count as a failure too.
bool qpdfClean(const QString &pdf)
{
    const ToolResult check = run(QStringLiteral("qpdf"), { QStringLiteral("--check"), pdf });
    return check.exitCode == 0;
}

} // namespace

class TestPageImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Runs before the first conversion because this function precedes all tests. If the
        // fixture check below fails, Qt Test skips the tests, so a missing fixture folder shows up
        // once instead of in dozens of rows.
        PageImport::allowLargePictures();
        QVERIFY(QFileInfo::exists(importFixture(QStringLiteral("natural.cbz"))));
    }

    // Page sizes as the PDF records them: the writer keeps whole points.
    void convertsFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QSizeF>("firstPage");

        // A point is 1/72 inch, so at 300 ppi a page of 72 by 36 points stands for 300 by 150
        // pixels.
        QTest::newRow("300 ppi picture") << "dpi300.png" << 1 << QSizeF(72, 36);
        // At 150 ppi the same 300 by 150 pixels cover twice the length: 300 * 72 / 150 = 144
        // points.
        QTest::newRow("no density: 150 ppi") << "nodpi.png" << 1 << QSizeF(144, 72);
        QTest::newRow("three-frame TIFF") << "three.tiff" << 3 << QSizeF(29, 19);
        QTest::newRow("animated GIF: first frame") << "anim.gif" << 1 << QSizeF(24, 24);
        // At 150 ppi, 6000 pixels make 6000 * 72 / 150 = 2880 points. With 36 million pixels the
        // picture is below the limit of 40 million.
        QTest::newRow("36 MP picture") << "big-6000.png" << 1 << QSizeF(2880, 2880);
        // 30000 * 72 / 150 = 14400, the largest side still accepted. The refused strip-30001.png
        // goes one pixel beyond it.
        QTest::newRow("widest side 14400 pt") << "strip-30000.png" << 1 << QSizeF(14400, 1);
        QTest::newRow("EXIF orientation applied") << "exif-rotated.jpg" << 1 << QSizeF(48, 96);
        // This row proves the count and the first page's size. The order of the pages is checked
        // by colour in naturalOrderOfArchivePictures().
        QTest::newRow("archive in natural order") << "natural.cbz" << 3 << QSizeF(19, 19);
        QTest::newRow("picture in a folder of the archive") << "nested.cbz" << 1 << QSizeF(19, 19);
        QTest::newRow("archive in a Cyrillic folder") << "Комиксы/том.cbz" << 3 << QSizeF(19, 19);
        // Size limits apply to picture entries: this text entry adds no page and causes no
        // refusal, while a picture entry of 100 MiB is refused below.
        QTest::newRow("70 MiB text entry ignored") << "big-text.cbz" << 2 << QSizeF(19, 19);
        QTest::newRow("../ name read in place") << "dotdot.cbz" << 1 << QSizeF(19, 19);
        QTest::newRow("JPEG beside PNG in an archive: drawn") << "mixed.cbz" << 2 << QSizeF(19, 19);
    }

    void convertsFiles()
    {
        QFETCH(QString, file);
        QFETCH(int, pages);
        QFETCH(QSizeF, firstPage);
        // The result owns the temporary folder that holds the PDF, so it has to stay in scope
        // while pdfinfo and qpdf read the file.
        const PageImport::Result result = PageImport::convert(importFixture(file), {});
        QVERIFY2(result.succeeded(), qPrintable(result.error));
        QVERIFY(result.tempDir);
        QVERIFY(result.pdfPath.startsWith(result.tempDir->path()));
        QVERIFY(qpdfClean(result.pdfPath));
        const PdfFacts facts = pdfFacts(result.pdfPath);
        QCOMPARE(facts.pages, pages);
        // The sizes come from decimal text, so they are compared with a small tolerance. It is far
        // below one point, so a page rounded to the wrong whole point still fails.
        QVERIFY2(qAbs(facts.size.width() - firstPage.width()) < 0.01
                && qAbs(facts.size.height() - firstPage.height()) < 0.01,
            qPrintable(QStringLiteral("%1 x %2").arg(facts.size.width()).arg(facts.size.height())));
    }

    void refusesFiles_data()
    {
        // The texts are compared whole. They also tell which check refused the file, so a row
        // fails if a different limit strikes first.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("error");

        QTest::newRow("42 MP") << "big-7000.png"
                               << "Изображение повреждено или превышает 40 мегапикселей.";
        // With no density recorded, one pixel measures 72 / 150 = 0.48 points, under the minimum
        // of 1.
        QTest::newRow("side below 1 pt") << "strip-1x1.png"
                                         << "Недопустимый физический размер изображения.";
        // 30001 * 72 / 150 = 14400.48 points, just over the maximum.
        QTest::newRow("side above 14400 pt") << "strip-30001.png"
                                             << "Недопустимый физический размер изображения.";
        QTest::newRow("empty file") << "empty.png" << "Файл пуст или превышает ограничение 512 МБ.";
        QTest::newRow("no picture decoder")
            << "noise.png"
            << "Формат не поддерживается или отсутствует декодер изображения. Экспортируйте "
               "исходный документ в PDF.";
        QTest::newRow("office document without a converter")
            << "notes.docx" << PageImport::missingOfficeMessage();
        // One picture more than the 2,000 allowed. The archive is refused by its entry count,
        // hence the archive's own message and not the one about pages.
        QTest::newRow("2,001 picture entries")
            << "many.cbz" << "CBZ-архив превышает ограничения размера или числа страниц.";
        // The 1,001 entries pass the entry limit, but two frames each make 2,002 pages. The page
        // limit must therefore be counted across entries while frames are added.
        QTest::newRow("1,001 two-frame TIFF entries")
            << "frames.cbz" << "Слишком много страниц (максимум 2000).";
        QTest::newRow("100 MiB picture entry")
            << "huge-entry.cbz" << "CBZ-архив превышает ограничения размера или числа страниц.";
        QTest::newRow("only text entries") << "textonly.cbz" << "В архиве нет поддерживаемых изображений.";
        QTest::newRow("entry that is no picture")
            << "notpicture.cbz" << "Изображение повреждено или превышает 40 мегапикселей.";
        QTest::newRow("entry shorter than declared") << "short.cbz" << "Повреждено изображение CBZ.";
        // A separate limit from the 2,000 pictures: it also counts entries that would never become
        // pages.
        QTest::newRow("10,001 entries of any kind") << "crowded.cbz" << "В архиве слишком много файлов.";
        QTest::newRow("pictures above 512 MiB together")
            << "heavy.cbz" << "CBZ-архив превышает ограничения размера или числа страниц.";
        // Files made below, in a scratch folder.
        QTest::newRow("not an archive") << "dpi300.png.cbz" << "Не удалось открыть CBZ-архив.";
        // The header starts at offset 1,025, outside the part of the file searched for it. The
        // file is then no PDF and falls through to the picture decoders, which explains the
        // message.
        QTest::newRow("PDF header after byte 1,024")
            << "late-header.pdf"
            << "Формат не поддерживается или отсутствует декодер изображения. Экспортируйте "
               "исходный документ в PDF.";
        // The contents are no picture, so the conversion fails either way. The decoder message
        // instead of the size message shows that exactly 512 MiB passed the size test.
        QTest::newRow("exactly 512 MiB passes the size test")
            << "exactly-512.png"
            << "Формат не поддерживается или отсутствует декодер изображения. Экспортируйте "
               "исходный документ в PDF.";
        QTest::newRow("one byte over 512 MiB")
            << "over-512.png" << "Файл пуст или превышает ограничение 512 МБ.";
    }

    void refusesFiles()
    {
        QFETCH(QString, file);
        QFETCH(QString, error);
        QString path = importFixture(file);
        // Declared at function level so that the files made in it outlive the branches and still
        // exist when convert() reads them.
        QTemporaryDir scratch;
        const qint64 limit = PageImport::kMaxFileBytes;
        // PNG bytes under a .cbz name: the suffix sends the file to the archive reader, which must
        // report that it cannot open it.
        if (file == QLatin1String("dpi300.png.cbz")) {
            path = scratch.filePath(file);
            QVERIFY(QFile::copy(importFixture(QStringLiteral("dpi300.png")), path));
        } else if (file == QLatin1String("late-header.pdf")) {
            path = scratch.filePath(file);
            // The file closes at the end of this branch, which writes out its buffered bytes
            // before the conversion starts.
            QFile late(path);
            QVERIFY(late.open(QIODevice::WriteOnly));
            late.write(QByteArray(1025, ' ') + "%PDF-1.4\n");
        } else if (file.endsWith(QLatin1String("-512.png"))) {
            // Sparse: the size test needs the length, not the bytes.
            path = scratch.filePath(file);
            QFile big(path);
            QVERIFY(big.open(QIODevice::WriteOnly));
            // The name "over-512.png" gets limit + 1 and "exactly-512.png" gets limit. Taking the
            // limit from the importer keeps both files at its edge if the constant changes.
            QVERIFY(big.resize(file.startsWith(QLatin1String("over")) ? limit + 1 : limit));
        }
        // A converter this machine may have is out of reach.
        qputenv("QORL_LIBREOFFICE", "/nonexistent/soffice");
        // Runs on every way out of the function, including the early return of a failed QVERIFY,
        // so the false path does not reach later tests.
        const auto converterBack = qScopeGuard([] { qunsetenv("QORL_LIBREOFFICE"); });
        const PageImport::Result result = PageImport::convert(path, {});
        QVERIFY(!result.succeeded());
        // A refusal carries no path and is not reported as a cancellation; callers can tell the
        // three outcomes apart by these fields.
        QVERIFY(result.pdfPath.isEmpty());
        QVERIFY(!result.cancelled);
        QCOMPARE(result.error, error);
    }

    // Whatever the reader says of a picture cut short, it is a failure with
    // a reason or a page; never a crash or a silent empty result.
    void truncatedPicture()
    {
        const PageImport::Result result
            = PageImport::convert(importFixture(QStringLiteral("truncated.jpg")), {});
        // Requires exactly one of success and an error text. Success with an empty error gives
        // true != false, failure with a text gives false != true; success with an error, or
        // failure without one, makes the sides equal and fails.
        QVERIFY(result.succeeded() != !result.error.isEmpty());
    }

    // A plain JPEG is embedded as it is: the PDF's only picture holds the
    // file's bytes unchanged, on a page sized by the recorded density (none
    // recorded: 150 ppi). Turned, cut-short and oversized JPEGs are drawn
    // (the rows above and below).
    void plainJpegKeptAsItIs_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSizeF>("page");
        // 192 by 144 points at 150 ppi are 400 by 300 pixels. The grey picture's 48 by 24 points
        // at 300 ppi are 200 by 100.
        QTest::newRow("no density") << "whole.jpg" << QSizeF(192, 144);
        QTest::newRow("300 ppi, grey") << "grey300.jpg" << QSizeF(48, 24);
    }

    void plainJpegKeptAsItIs()
    {
        QFETCH(QString, file);
        QFETCH(QSizeF, page);
        const QString source = importFixture(file);
        const PageImport::Result result = PageImport::convert(source, {});
        QVERIFY2(result.succeeded(), qPrintable(result.error));
        QVERIFY(qpdfClean(result.pdfPath));
        const PdfFacts facts = pdfFacts(result.pdfPath);
        QCOMPARE(facts.pages, 1);
        QVERIFY2(qAbs(facts.size.width() - page.width()) < 0.01
                && qAbs(facts.size.height() - page.height()) < 0.01,
            qPrintable(QStringLiteral("%1 x %2").arg(facts.size.width()).arg(facts.size.height())));
        QTemporaryDir out;
        // With -j, pdfimages writes a JPEG stream out as stored, numbered from im-000.jpg.
        // Comparing those bytes with the source thus detects any re-encoding, even one that looks
        // the same.
        QCOMPARE(run(QStringLiteral("pdfimages"), { QStringLiteral("-j"), result.pdfPath,
                                                      out.filePath(QStringLiteral("im")) })
                     .exitCode,
            0);
        QCOMPARE(readAll(out.filePath(QStringLiteral("im-000.jpg"))), readAll(source));
        // And it draws: poppler renders the page without complaint.
        const ToolResult drawn = run(QStringLiteral("pdftoppm"),
            { QStringLiteral("-r"), QStringLiteral("10"), result.pdfPath, out.filePath("p") });
        QCOMPARE(drawn.exitCode, 0);
        QVERIFY2(drawn.err.isEmpty(), drawn.err.constData());
    }

    // An archive of plain JPEGs keeps each as it is, in natural order.
    void archiveOfJpegsKeptAsTheyAre()
    {
        const PageImport::Result result
            = PageImport::convert(importFixture(QStringLiteral("jpegs.cbz")), {});
        QVERIFY2(result.succeeded(), qPrintable(result.error));
        QVERIFY(qpdfClean(result.pdfPath));
        QCOMPARE(pdfFacts(result.pdfPath).pages, 3);
        QTemporaryDir out;
        QCOMPARE(run(QStringLiteral("pdfimages"), { QStringLiteral("-j"), result.pdfPath,
                                                      out.filePath(QStringLiteral("im")) })
                     .exitCode,
            0);
        const QStringList order { "red.jpg", "green.jpg", "blue.jpg" }; // 1.JPG, 2.jpg, 10.jpg
        // The index is padded to three digits as pdfimages does: i = 1 reads im-001.jpg. Byte
        // equality proves the order and the unchanged embedding at once.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(readAll(out.filePath(QStringLiteral("im-%1.jpg").arg(i, 3, 10, QLatin1Char('0')))),
                readAll(importFixture(order[i])));
    }

    void naturalOrderOfArchivePictures()
    {
        const PageImport::Result result
            = PageImport::convert(importFixture(QStringLiteral("natural.cbz")), {});
        QVERIFY2(result.succeeded(), qPrintable(result.error));
        QTemporaryDir out;
        const QString prefix = out.filePath(QStringLiteral("p"));
        QCOMPARE(run(QStringLiteral("pdftoppm"),
                     { QStringLiteral("-r"), QStringLiteral("20"), QStringLiteral("-png"),
                         result.pdfPath, prefix })
                     .exitCode,
            0);
        // Plain string order would give 1.PNG, 10.png, 2.png and put blue on page 2. The numbers
        // have to be compared as numbers, whatever the case of the suffix.
        const QList<QColor> expected { Qt::red, Qt::green, Qt::blue }; // 1.PNG, 2.png, 10.png
        for (int page = 1; page <= 3; ++page) {
            // pdftoppm pads page numbers to the width of the last one. Three pages give p-1.png; a
            // fixture of ten or more would give p-01.png and need another pattern here.
            const QImage image(QStringLiteral("%1-%2.png").arg(prefix).arg(page));
            QVERIFY(!image.isNull());
            // The centre lies away from the page edges, where rendering blends colours. The
            // tolerance of 15 steps per channel still separates pure red, green and blue.
            const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
            const QColor want = expected[page - 1];
            QVERIFY2(qAbs(centre.red() - want.red()) < 16 && qAbs(centre.green() - want.green()) < 16
                    && qAbs(centre.blue() - want.blue()) < 16,
                qPrintable(QStringLiteral("page %1: %2").arg(page).arg(centre.name())));
        }
    }

    void pdfPassesThrough_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("PDF") << "two.pdf";
        // The contents decide and not the suffix, so this file needs no office converter.
        QTest::newRow("PDF under an office name") << "report.docx";
    }

    void pdfPassesThrough()
    {
        QFETCH(QString, file);
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        const QString path = importFixture(file);
        const PageImport::Result result = PageImport::convert(path, { cancel, {}, 120000 });
        // A PDF comes back under its own path without a temporary folder. Callers must therefore
        // not treat pdfPath as a file they may move or delete.
        QCOMPARE(result.pdfPath, path);
        QVERIFY(result.error.isEmpty());
        QVERIFY(!result.cancelled);
        QVERIFY(!result.tempDir);
    }

    void cancelledConversionLeavesNothing()
    {
        auto cancel = std::make_shared<std::atomic<bool>>(true);
        const QString slow = importFixture(QStringLiteral("slow.cbz"));
        // The flag is already raised at the call, so the conversion has to notice it without any
        // change while it runs.
        PageImport::Result atEntry = PageImport::convert(slow, { cancel, {}, 120000 });
        QVERIFY(atEntry.cancelled);
        QVERIFY(!atEntry.tempDir);

        // Raised while the archive is being drawn (or before it starts).
        cancel->store(false);
        // The lambda holds its own share of the flag, so worker and test use the same atomic. The
        // moment at which the flag is seen varies, but the result must not. The archive has to
        // take longer to draw than the next line takes to run, or the conversion would finish
        // first.
        QFuture<PageImport::Result> running = QtConcurrent::run(
            [slow, cancel] { return PageImport::convert(slow, { cancel, {}, 120000 }); });
        cancel->store(true);
        // Waits for the worker to end, so the checks see a finished result.
        const PageImport::Result result = running.result();
        QVERIFY(result.cancelled);
        QVERIFY(result.pdfPath.isEmpty());
        // Cancelling is not a failure: the error stays empty and callers must test the cancelled
        // field.
        QVERIFY(result.error.isEmpty());
    }

    void conversionFolderGoesWithTheResult()
    {
        QString folder;
        {
            const PageImport::Result result
                = PageImport::convert(importFixture(QStringLiteral("dpi300.png")), {});
            QVERIFY(result.succeeded());
            // Copied out because the result, and with it the folder, is gone after the inner
            // block. Callers who need the PDF longer have to keep the result or copy the file.
            folder = result.tempDir->path();
            QVERIFY(QFileInfo(folder).fileName().startsWith(QLatin1String("qorl-import-")));
            QVERIFY(QFileInfo::exists(result.pdfPath));
        }
        QVERIFY(!QFileInfo::exists(folder));
    }

    void requiresOffice_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("needed");
        QTest::newRow("pdf") << importFixture(QStringLiteral("two.pdf")) << false;
        QTest::newRow("picture") << importFixture(QStringLiteral("dpi300.png")) << false;
        // For an existing file the contents are consulted: both .docx rows share a suffix, yet the
        // one holding a PDF needs no office.
        QTest::newRow("real docx") << importFixture(QStringLiteral("notes.docx")) << true;
        QTest::newRow("PDF named docx") << importFixture(QStringLiteral("report.docx")) << false;
        // With no file to read, the suffix alone decides, and the next row shows that its case
        // does not matter.
        QTest::newRow("missing doc") << QStringLiteral("/nonexistent/letter.doc") << true;
        QTest::newRow("upper-case TXT") << QStringLiteral("/nonexistent/notes.TXT") << true;
    }

    void requiresOffice()
    {
        QFETCH(QString, file);
        QFETCH(bool, needed);
        QCOMPARE(PageImport::requiresOffice(file), needed);
    }

    void fileFilter()
    {
        // Qt separates file dialog filters with ";;". Callers see the groups in this order, with
        // the combined one first and the text group at index 4.
        const QStringList filters = PageImport::fileFilter().split(QStringLiteral(";;"));
        QCOMPARE(filters.size(), 7);
        QCOMPARE(filters[4],
            QStringLiteral("Текст — нужен LibreOffice (*.txt *.md *.markdown *.html *.htm *.xhtml)"));
        const QString all = filters[0];
        // Counts the PDF pattern once whether it stands inside the list, followed by a space, or
        // last, followed by the bracket.
        QCOMPARE(all.count(QStringLiteral("*.pdf ")) + all.endsWith(QLatin1String("*.pdf)")), 1);
        QCOMPARE(all.count(QStringLiteral("*.cbz")), 1);
        QCOMPARE(all.count(QStringLiteral("*.png ")), 1);
        const QStringList images = PageImport::imageExtensions();
        QVERIFY(images.contains(QStringLiteral("tiff")));
        QVERIFY(images.contains(QStringLiteral("webp")));
        // A copy without duplicates and in order equals the original only if the original was
        // already both.
        QStringList sorted = images;
        sorted.removeDuplicates();
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(images, sorted);
    }

    void importDocumentAppendsOrLeavesAlone()
    {
        PdfDocument document;
        QVERIFY(document.open(importFixture(QStringLiteral("two.pdf"))));
        QVERIFY(document.importDocument(importFixture(QStringLiteral("three.tiff"))));
        // Two pages plus three frames make five. Index 4 counts from zero, so it is the last
        // frame, which shows that the pages were appended and not put in front.
        QCOMPARE(document.pageCount(), 5);
        QCOMPARE(document.pageSize(4).toSize(), QSize(29, 19));

        QVERIFY(!document.importDocument(importFixture(QStringLiteral("big-7000.png"))));
        QCOMPARE(document.lastError(),
            QStringLiteral("Изображение повреждено или превышает 40 мегапикселей."));
        // The failed import must leave the pages of the earlier successful one in place.
        QCOMPARE(document.pageCount(), 5);
    }

    // Refused from the announced size, before anything is decoded: the
    // probe stays far below what one decoded 42 MP frame would take.
    void oversizedPictureRefusedBeforeDecoding()
    {
        // A separate process is measured because peak memory never falls: in this one it would
        // include the pictures decoded by earlier tests.
        const QString probe = binDir() + QStringLiteral("/qorl-devtool");
        const ToolResult timed = run(QStringLiteral("/usr/bin/time"),
            { QStringLiteral("-v"), probe, QStringLiteral("import"),
                importFixture(QStringLiteral("big-7000.png")) });
        // The tool may print the message as raw UTF-8 or with its Cyrillic letters escaped, and
        // either form counts.
        QVERIFY(timed.out.contains("40 мегапикселей") || timed.out.contains("40 \\u043c"));
        const auto rss = QRegularExpression(QStringLiteral("Maximum resident set size \\(kbytes\\): (\\d+)"))
                             .match(QString::fromUtf8(timed.err));
        QVERIFY(rss.hasMatch());
        // The bound is 153,600 kB. A frame of 42 million pixels at four bytes each would take
        // about 164,000 kB by itself, so decoding it would break the bound.
        QVERIFY2(rss.captured(1).toLongLong() < 150 * 1024, qPrintable(rss.captured(1)));
    }
};

QTEST_MAIN(TestPageImport)
#include "tst_pageimport.moc"
