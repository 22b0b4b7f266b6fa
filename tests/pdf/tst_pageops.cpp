// Page operations judged by poppler (page counts, rotations, which page is
// where), the import limits, replacing a page by a picture, and the marks.

#include "pdf/pdfdocument.h"
#include "tests/support/testsupport.h"

#include <QRegularExpression>
#include <QtTest>

using namespace testsupport;

namespace {

// The marker word of every page ("Alpha", "Bravo", "Charlie"; "" for a page
// without text), in page order.
QStringList pageMarkers(const QString &path)
{
    QStringList out;
    // The count is read from pdfinfo's text. If the tool prints no such line, toInt() gives 0 and
    // the list stays empty, so the caller's comparison fails instead of passing by chance.
    const auto info = run("pdfinfo", { path });
    const int pages = QRegularExpression("Pages:\\s+(\\d+)")
                          .match(QString::fromUtf8(info.out))
                          .captured(1)
                          .toInt();
    // Poppler counts pages from 1. Each page gets a pdftotext run of its own, because one run over
    // the whole file would not show which page a word came from or that a page had none.
    for (int p = 1; p <= pages; ++p) {
        const auto r
            = run("pdftotext", { "-f", QString::number(p), "-l", QString::number(p), path, "-" });
        // simplified() also strips the form feed pdftotext puts after a page. A page without text
        // still adds an empty string, which keeps list positions equal to page positions.
        out << QString::fromUtf8(r.out).simplified().section(' ', 0, 0);
    }
    return out;
}

// Reads the rotation of each page as pdfinfo reports it, in page order. The per-page lines appear
// only when a range is given; 9999 simply lies beyond the end of the documents used here.
QList<int> rotations(const QString &path)
{
    QList<int> out;
    const auto r = run("pdfinfo", { "-f", "1", "-l", "9999", path });
    const QRegularExpression rot("Page\\s+\\d+ rot:\\s+(\\d+)");
    for (auto it = rot.globalMatch(QString::fromUtf8(r.out)); it.hasNext();)
        out << it.next().captured(1).toInt();
    return out;
}

// One flat colour, so a pixel sampled well inside the drawn picture can be compared exactly. Other
// tests spell out the same 30, 120, 200; a change here has to be made there too.
QImage picture(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(QColor(30, 120, 200));
    return image;
}

} // namespace

// The class has no fields: the slots open their own documents and temporary directories, so they
// can be run alone or in any order.
class TestPageOps : public QObject
{
    Q_OBJECT
private slots:
    // "op" is the tail of a pageop command line with pages counted from 1. "markers" and
    // "rotation" describe the result with one entry per output page, so a row that changes the
    // page count must change both.
    void operationsGiveTheExpectedPages_data()
    {
        QTest::addColumn<QStringList>("op");
        QTest::addColumn<QStringList>("markers");
        QTest::addColumn<QList<int>>("rotation");
        const QString three = fixture("writing-three.pdf");
        const QList<int> upright { 0, 0, 0 };
        QTest::newRow("delete") << QStringList { "delete", "2" }
                                << QStringList { "Alpha", "Charlie" } << QList<int> { 0, 0 };
        // The second number is the place the page has after the move: taking Alpha from 1 to 3
        // gives Bravo, Charlie, Alpha.
        QTest::newRow("move first to last")
            << QStringList { "move", "1", "3" } << QStringList { "Bravo", "Charlie", "Alpha" }
            << upright;
        QTest::newRow("move last to first")
            << QStringList { "move", "3", "1" } << QStringList { "Charlie", "Alpha", "Bravo" }
            << upright;
        // The new page takes number 2 and pushes Bravo to 3; its marker is the empty string.
        QTest::newRow("insert blank")
            << QStringList { "insert-blank", "2" }
            << QStringList { "Alpha", "", "Bravo", "Charlie" } << QList<int> { 0, 0, 0, 0 };
        // Takes a file and one page of it: page 3, Charlie, is copied behind the existing Charlie.
        QTest::newRow("append") << QStringList { "append", three, "3" }
                                << QStringList { "Alpha", "Bravo", "Charlie", "Charlie" }
                                << QList<int> { 0, 0, 0, 0 };
        // All pages of the file go in as a block before the old page 2, in their own order.
        QTest::newRow("import before 2")
            << QStringList { "import", three, "2" }
            << QStringList { "Alpha", "Alpha", "Bravo", "Charlie", "Bravo", "Charlie" }
            << QList<int>(6, 0);
        QTest::newRow("import at end")
            << QStringList { "import", three }
            << QStringList { "Alpha", "Bravo", "Charlie", "Alpha", "Bravo", "Charlie" }
            << QList<int>(6, 0);
        QTest::newRow("rotate 90")
            << QStringList { "rotate", "2", "90" } << QStringList { "Alpha", "Bravo", "Charlie" }
            << QList<int> { 0, 90, 0 };
        // Turns add up modulo 360 and are stored as a non-negative value: -90 reads back as 270,
        // and 450 in the next row as 90.
        QTest::newRow("rotate -90")
            << QStringList { "rotate", "2", "-90" } << QStringList { "Alpha", "Bravo", "Charlie" }
            << QList<int> { 0, 270, 0 };
        QTest::newRow("rotate 450")
            << QStringList { "rotate", "3", "450" } << QStringList { "Alpha", "Bravo", "Charlie" }
            << QList<int> { 0, 0, 90 };
    }
    void operationsGiveTheExpectedPages()
    {
        QFETCH(QStringList, op);
        QFETCH(QStringList, markers);
        QFETCH(QList<int>, rotation);
        QTemporaryDir dir;
        const QString out = dir.filePath("out.pdf");
        const QJsonObject r
            = devtool(QStringList { "pageop", fixture("writing-three.pdf"), out } + op);
        QVERIFY2(r.value("ok").toBool(), qPrintable(r.value("error").toString()));
        // markers also has an entry for a blank page, so its length is the expected page count.
        QCOMPARE(r.value("pages").toInt(), markers.size());
        QCOMPARE(pageMarkers(out), markers);
        QCOMPARE(rotations(out), rotation);
        // qpdf exits with 0 only if it found neither errors nor warnings, so a file that poppler
        // merely tolerates still fails here.
        QCOMPARE(run("qpdf", { "--check", out }).exitCode, 0);
    }

    void rotationOnlyByQuarterTurns()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("writing-three.pdf")));
        // Snapshot of the document's number and the per-page numbers, compared below to see which
        // of them an edit moved.
        const auto before = doc.revision();
        QVERIFY(!doc.rotatePage(0, 45));
        QVERIFY(!doc.lastError().isEmpty());
        QVERIFY(!doc.isModified());
        QCOMPARE(doc.revision().document, before.document);
        // A whole turn keeps the page as it lies but counts as an edit of it.
        const QSizeF firstSize = doc.pageSize(0);
        for (const int whole : { 0, 360, -720 }) {
            // Read anew on each pass: the number has to rise for every whole turn, the turn by 0
            // included, not just once over the loop.
            const quint64 page0 = doc.revision().pages.at(0);
            QVERIFY(doc.rotatePage(0, whole));
            QVERIFY(doc.isModified());
            QVERIFY(doc.revision().pages.at(0) > page0);
            QCOMPARE(doc.pageSize(0), firstSize);
        }
        // The edits of page 0 must leave the number of page 1 alone.
        QCOMPARE(doc.revision().pages.at(1), before.pages.at(1));
        QCOMPARE(doc.pageSize(1), QSizeF(612, 792));
        QVERIFY(doc.rotatePage(1, -90));
        QVERIFY(doc.isModified());
        // pageSize() gives the size as seen after rotation, so a quarter turn swaps 612 x 792 into
        // 792 x 612.
        QCOMPARE(doc.pageSize(1), QSizeF(792, 612));
        QVERIFY(doc.revision().pages.at(1) > before.pages.at(1));
    }

    void importLimitsRefuseWithTheirTexts()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("writing-three.pdf")));
        // The refusals below all run on this one document, and its state is checked once after the
        // last of them, so none may leave a trace.
        const auto before = doc.revision();
        // Position -1 means behind the last page. The page limit is inclusive: this file is
        // refused, while the one with 2000 pages is accepted further down.
        QVERIFY(!doc.importPdfPages(fixture("writing-2001.pdf"), -1, nullptr));
        QCOMPARE(doc.lastError(), QStringLiteral("В PDF нет страниц или их больше 2000."));
        // Positions count from 0. In a document of three pages 5 lies past the end, and -2 below
        // is not accepted as another way to say -1.
        QVERIFY(!doc.importPdfPages(fixture("writing-three.pdf"), 5, nullptr));
        QCOMPARE(doc.lastError(), QStringLiteral("Недопустимая позиция вставки страниц."));
        QVERIFY(!doc.importPdfPages(fixture("writing-three.pdf"), -2, nullptr));
        // The flag is already set when the import starts, so the call has to notice it and return
        // without inserting pages.
        auto cancel = std::make_shared<std::atomic<bool>>(true);
        QVERIFY(!doc.importPdfPages(fixture("writing-three.pdf"), 0, cancel));
        QCOMPARE(doc.lastError(), QStringLiteral("Импорт отменён."));
        QVERIFY(!doc.importPdfPages(fixture("not-a-pdf.pdf"), 0, nullptr));
        QCOMPARE(doc.lastError(), QStringLiteral("Файл повреждён или не является документом PDF"));

        // The size is checked before anything is read: a sparse file will do.
        QTemporaryDir dir;
        QFile big(dir.filePath("big.pdf"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // 0x20000000 is 536870912 bytes, exactly 512 MB, and the file is one byte longer. It holds
        // no PDF data, so getting the size message rather than the one for a damaged file shows
        // which check comes first.
        QVERIFY(big.resize(qint64(0x20000000) + 1));
        big.close();
        QVERIFY(!doc.importPdfPages(big.fileName(), -1, nullptr));
        QCOMPARE(doc.lastError(), QStringLiteral("Импортируемый PDF превышает 512 МБ."));

        QCOMPARE(doc.pageCount(), 3);
        QVERIFY(!doc.isModified());
        QCOMPARE(doc.revision().document, before.document);

        // Inserting at 1 puts the 2000 pages behind Alpha: they take indexes 1 to 2000, Bravo
        // moves to 2001 and Charlie to 2002, 2003 pages in all.
        QVERIFY2(doc.importPdfPages(fixture("writing-2000.pdf"), 1, nullptr),
            qPrintable(doc.lastError()));
        QCOMPARE(doc.pageCount(), 2003);
        QCOMPARE(doc.pageSize(1), QSizeF(200, 200));
        QCOMPARE(doc.pageSize(2000), QSizeF(200, 200));
        QCOMPARE(doc.pageSize(2001), QSizeF(612, 792));
        QVERIFY(qAbs(doc.pageSize(2002).width() - 419.53) < 0.1); // Charlie, A5, still last
        QVERIFY(doc.isModified());
        // An import stamps all pages with the document's current number, also those that were
        // there before it.
        QCOMPARE(doc.revision().pages, QList<quint64>(2003, doc.revision().document));
    }

    void importIntoNoDocumentCreatesOne()
    {
        PdfDocument doc;
        QVERIFY(doc.importPdfPages(fixture("writing-three.pdf"), -1, nullptr));
        QCOMPARE(doc.pageCount(), 3);
        // The new document does not take over the path of the imported file, so saving needs an
        // explicit one.
        QVERIFY(doc.filePath().isEmpty());
        QTemporaryDir dir;
        QVERIFY(doc.save(dir.filePath("out.pdf")));
        QCOMPARE(
            pageMarkers(dir.filePath("out.pdf")), (QStringList { "Alpha", "Bravo", "Charlie" }));
        PdfDocument none;
        // With no pages yet, position 1 is already past the end and the import is refused.
        QVERIFY(!none.importPdfPages(fixture("writing-three.pdf"), 1, nullptr));
    }

    void replacingARotatedPageLeavesOnlyThePicture()
    {
        QTemporaryDir dir;
        const QString rotated = dir.filePath("rotated.pdf"), image = dir.filePath("pic.png");
        QVERIFY(devtool({ "pageop", fixture("writing-three.pdf"), rotated, "rotate", "2", "90" })
                    .value("ok")
                    .toBool());
        QVERIFY(picture(300, 200).save(image));
        const QString out = dir.filePath("out.pdf");
        const QJsonObject r = devtool({ "pageop", rotated, out, "replace-with-image", "2", image });
        QVERIFY2(r.value("ok").toBool(), qPrintable(r.value("error").toString()));
        QCOMPARE(pageMarkers(out), (QStringList { "Alpha", "", "Charlie" }));
        // The replacement drops the old 90 degree rotation; kept, it would turn the picture on its
        // side.
        QCOMPARE(rotations(out), (QList<int> { 0, 0, 0 }));
        const auto info = run("pdfinfo", { "-f", "2", "-l", "2", out });
        // The page looked 792 x 612 once rotated, and the new unrotated page has that as its real
        // size. simplified() folds the padding pdfinfo uses to line up its columns.
        QVERIFY2(QString::fromUtf8(info.out).simplified().contains("Page 2 size: 792 x 612"),
            info.out.constData());
        const auto images = run("pdfimages", { "-list", "-f", "2", "-l", "2", out });
        const QStringList rows = QString::fromUtf8(images.out).trimmed().split('\n');
        QCOMPARE(rows.size(), 3); // two header lines and one image
        // The columns are page, image number, type, width and height: the picture keeps its 300 x
        // 200 pixels and is not resampled to the page.
        QVERIFY(rows.last().simplified().startsWith("2 0 image 300 200"));
        QCOMPARE(run("qpdf", { "--check", out }).exitCode, 0);
    }

    void replaceChangesOnlyThatPage()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("writing-three.pdf")));
        const auto before = doc.revision();
        // Index 3 is one past the last page. The null image further down is refused as well, and
        // neither call may change the page numbers compared later.
        QVERIFY(!doc.replacePageWithImage(3, picture(10, 10)));
        QCOMPARE(doc.lastError(), QStringLiteral("Неверная страница или пустое изображение."));
        QVERIFY(!doc.replacePageWithImage(0, QImage()));
        QVERIFY(doc.replacePageWithImage(2, picture(10, 10)));
        // A successful call clears the text the refusals left behind.
        QVERIFY(doc.lastError().isEmpty());
        const auto after = doc.revision();
        QCOMPARE(after.pages.at(0), before.pages.at(0));
        QCOMPARE(after.pages.at(1), before.pages.at(1));
        QVERIFY(after.pages.at(2) > before.pages.at(2));
        QVERIFY(doc.isModified());
        // The page now renders as the picture.
        const QImage page = doc.renderPage(2, 0.5, 0);
        QCOMPARE(page.pixelColor(page.width() / 2, page.height() / 2), QColor(30, 120, 200));
    }

    void marksStayVisibleOverScans_data()
    {
        // "kind" is passed on to addMarkupAnnot. The two flags say whether colour is expected near
        // the lower edge of the rectangle and just below its middle.
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("bottomBand");
        QTest::addColumn<bool>("middleBand");
        QTest::newRow("highlight") << 0 << true << true;
        QTest::newRow("underline") << 1 << true << false;
        QTest::newRow("strike-out") << 2 << false << true;
    }
    void marksStayVisibleOverScans()
    {
        QFETCH(int, kind);
        QFETCH(bool, bottomBand);
        QFETCH(bool, middleBand);
        PdfDocument doc;
        QVERIFY(doc.open(fixture("scan.pdf"))); // one full-page picture
        const QRectF rect(300, 100, 200, 40); // a blank area of the scan
        QVERIFY(doc.addMarkupAnnot(0, rect, QColor(255, 255, 0), kind));
        const double scale = 2.0;
        const QImage image = doc.renderPage(0, scale, 0);
        // The rectangle has y growing upwards, the image downwards. QRectF::bottom() is y +
        // height, here 140, which is the upper edge on the page, so its distance from the top is
        // the page height minus 140.
        const double top = doc.pageSize(0).height() - rect.bottom();
        // Takes a height above the rectangle's lower edge. For 0.08 * 40 = 3.2 the sampled row
        // lies at page height - 103.2 points, times the scale of 2.
        auto marked = [&](double yFromBottomOfRect) {
            const QColor c = image.pixelColor(int((rect.x() + 100) * scale),
                int((top + rect.height() - yFromBottomOfRect) * scale));
            // Yellow over white lowers blue and keeps red high. The test on red keeps dark scan
            // pixels from counting as a mark.
            return c.blue() < 200 && c.red() > 200;
        };
        QCOMPARE(marked(rect.height() * 0.08), bottomBand);
        QCOMPARE(marked(rect.height() * 0.45), middleBand);
        // Near the upper edge an underline or strike-out must leave the scan as it was; for a
        // highlight this line asks nothing.
        QVERIFY(!marked(rect.height() * 0.9) || kind == 0);
        if (kind == 0) {
            // An opaque colour is drawn at alpha 120 and multiplied over white.
            const QColor c
                = image.pixelColor(int((rect.x() + 100) * scale), int((top + 20) * scale));
            // Yellow has no blue, so at alpha 120 white keeps 255 - 120 = 135 of it; 12 steps are
            // allowed for rounding and blending.
            QVERIFY2(qAbs(c.blue() - 255 * (1 - 120.0 / 255)) < 12,
                qPrintable(QString::number(c.blue())));
        }
    }

    // Every edit loads the page anew and has the engine write its content
    // again; a resource an earlier edit's content still names must survive
    // each later one, or other readers refuse that content.
    void repeatedEditsKeepEveryResourceTheContentNames_data()
    {
        // The first two edits are made in one session, the third after saving and opening again,
        // so both ways of following an earlier edit are covered.
        QTest::addColumn<QList<int>>("edits"); // markup kinds; -1: free text
        QTest::newRow("highlight, underline, highlight") << QList<int> { 0, 1, 0 };
        QTest::newRow("highlight, free text, strike-out") << QList<int> { 0, -1, 2 };
        QTest::newRow("free text, highlight, highlight") << QList<int> { -1, 0, 0 };
    }
    void repeatedEditsKeepEveryResourceTheContentNames()
    {
        QFETCH(QList<int>, edits);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString first = dir.filePath("first.pdf"), second = dir.filePath("second.pdf");
        auto edit = [](PdfDocument &doc, int kind, int step) {
            // Each step moves down by 30 points, with lower edges at 700, 670 and 640, so the 14
            // point high rectangles do not overlap.
            const QRectF rect(72, 700 - 30 * step, 200, 14);
            if (kind < 0)
                return doc.addFreeText(
                    0, rect, QStringLiteral("Note %1").arg(step), QString(), 11, QColor(200, 0, 0));
            return doc.addMarkupAnnot(0, rect, QColor(255, 255, 0), kind);
        };
        {
            // The inner scopes end one document before the next is opened: the second session
            // knows only what was written to the file.
            PdfDocument doc;
            QVERIFY(doc.open(fixture("writing-three.pdf")));
            QVERIFY(edit(doc, edits[0], 0));
            QVERIFY(edit(doc, edits[1], 1));
            QVERIFY(doc.saveAs(first));
        }
        {
            PdfDocument doc;
            QVERIFY(doc.open(first));
            QVERIFY(edit(doc, edits[2], 2));
            QVERIFY(doc.saveAs(second));
        }
        for (const QString &path : { first, second }) {
            const auto drawn = run("mutool", { "draw", "-o", dir.filePath("page%d.png"), "-r", "30", path });
            // mutool can report a broken resource on stderr and still exit with 0, so its messages
            // are searched too. Its warnings pass, while pdftoppm below has to stay silent
            // altogether.
            const QStringList errors = QString::fromUtf8(drawn.err)
                                           .split('\n')
                                           .filter(QRegularExpression("error"));
            QVERIFY2(drawn.exitCode == 0 && errors.isEmpty(), qPrintable(errors.join('\n')));
            const auto poppler = run("pdftoppm", { "-r", "30", path, dir.filePath("poppler") });
            QVERIFY2(poppler.exitCode == 0 && poppler.err.isEmpty(), poppler.err.constData());
        }
    }

    void picturesKeepTheirTransparency()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("writing-three.pdf")));
        QImage half(20, 20, QImage::Format_ARGB32);
        // Half-transparent blue over the white page leaves red at about 255 - 128 = 127. If the
        // alpha were lost, red would be 0 and the check below would fail.
        half.fill(QColor(0, 0, 255, 128));
        QVERIFY(doc.addImageToPage(0, QPointF(300, 300), QSizeF(100, 100), half));
        QVERIFY(doc.addImageToPage(0, QPointF(100, 300), QSizeF(100, 100), picture(20, 20)));
        const QImage page = doc.renderPage(0, 1.0, 0);
        const double h = doc.pageSize(0).height();
        // The picture covers 300 to 400 in both directions with y upwards, so its centre at height
        // 350 is row h - 350 at one pixel per point.
        const QColor blended = page.pixelColor(350, int(h - 350));
        QVERIFY2(blended.red() > 100 && blended.blue() > 200, qPrintable(blended.name()));
        QCOMPARE(page.pixelColor(150, int(h - 350)), QColor(30, 120, 200));
    }

    // Fully transparent pixels are stored white under their mask, not black:
    // readers smoothing the picture would otherwise draw a grey halo.
    void transparentPixelsAreStoredWhite()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        PdfDocument doc;
        QVERIFY(doc.open(fixture("writing-three.pdf")));
        QImage erased(20, 20, QImage::Format_ARGB32_Premultiplied);
        erased.fill(QColor(30, 120, 200));
        // The left half stays coloured and the right half is erased; columns 5 and 15 below sample
        // one half each.
        for (int y = 0; y < 20; ++y)
            for (int x = 10; x < 20; ++x)
                erased.setPixel(x, y, 0); // erased: premultiplied transparent black
        QVERIFY(doc.addImageToPage(0, QPointF(300, 300), QSizeF(100, 100), erased));
        const QString saved = dir.filePath("erased.pdf");
        QVERIFY(doc.saveAs(saved));
        const auto extracted = run("pdfimages", { "-png", saved, dir.filePath("img") });
        QCOMPARE(extracted.exitCode, 0);
        const QImage colours(dir.filePath("img-000.png")); // the picture; img-001 is its mask
        // The picture is stored with its own 20 x 20 pixels, although it is drawn 100 points wide.
        QCOMPARE(colours.size(), QSize(20, 20));
        QCOMPARE(colours.pixelColor(5, 10), QColor(30, 120, 200));
        QCOMPARE(colours.pixelColor(15, 10), QColor(Qt::white));
        const QImage mask(dir.filePath("img-001.png"));
        // In the mask 0 is fully transparent and 255 opaque, so the white stored in the erased
        // half does not show on the page.
        QCOMPARE(qGray(mask.pixel(15, 10)), 0);
        QCOMPARE(qGray(mask.pixel(5, 10)), 255);
    }

    void appendRenderedPageStartsANewDocument()
    {
        PdfDocument doc;
        QVERIFY(doc.appendRenderedPage(picture(40, 60), QSizeF(200, 300)));
        QCOMPARE(doc.pageCount(), 1);
        // The page size comes from the second argument, in points, not from the 40 x 60 pixels of
        // the picture.
        QCOMPARE(doc.pageSize(0), QSizeF(200, 300));
        QVERIFY(doc.isModified());
        QVERIFY(doc.filePath().isEmpty());
        // The last remaining page may be deleted, which leaves a document with no pages; a further
        // deletion has no page 0 to act on and is refused.
        QVERIFY(doc.deletePage(0));
        QCOMPARE(doc.pageCount(), 0);
        QVERIFY(!doc.deletePage(0));
    }
};

QTEST_MAIN(TestPageOps)
#include "tst_pageops.moc"
