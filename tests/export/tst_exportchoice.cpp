// The chooser's choice of form and file name, the print range and scale
// rules, and the pending block edits painted over a page picture.

#include "export/exportformats.h"
#include "export/pendingblocks.h"
#include "export/printing.h"

#include <QSettings>
#include <QtTest>

// Checks the rules between the export and print dialogs and the files or pages they lead to,
// calling the functions directly and without a printer. Table-driven tests cover the choice of
// format and file name, page ranges, and when a text block counts as moved; the others work
// through stored print settings, page scale and painting on a small picture. initTestCase() has to
// run first, because it points the settings at a temporary home before a test writes to them.
class TestExportChoice : public QObject
{
    Q_OBJECT
private:
    // Stands in for the user's home directory and is deleted together with the test object.
    QTemporaryDir m_home;

    // The filters in table order. exportFormatRow() gets this list and its result is used as an
    // index into exportFormats(), so both must keep the same order.
    static QStringList filters()
    {
        QStringList out;
        for (const ExportFormat &row : exportFormats())
            out << row.filter;
        return out;
    }

private slots:
    void initTestCase()
    {
        // Set before the first QSettings in these tests is created, so that the values written
        // below land in the temporary directory and not in the user's own configuration.
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toUtf8());
        // A QSettings made without arguments finds its store by these two names.
        QCoreApplication::setOrganizationName("qorl");
        QCoreApplication::setApplicationName("qorl-quillop-exportchoice");
    }

    void chooserRow_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("written");
        QTest::newRow("PDF keeps upper case") << "bericht.PDF" << "PDF документ (*.pdf)" << "pdf" << "bericht.PDF";
        QTest::newRow("PDF adds suffix") << "bericht" << "PDF документ (*.pdf)" << "pdf" << "bericht.pdf";
        // The chosen filter decides, and its suffix is added even after ".jpeg", giving
        // "bild.jpeg.jpg".
        QTest::newRow("JPEG filter") << "bild.jpeg" << "Изображение JPEG (*.jpg)" << "jpg" << "bild.jpeg.jpg";
        // Several formats end in .pdf, so the name alone cannot tell a scanned or compressed PDF
        // from a plain one; the filter has to.
        QTest::newRow("scanned filter") << "akte.pdf" << "Сканированный PDF (*.pdf)" << "scanned-pdf" << "akte.pdf";
        QTest::newRow("compressed filter") << "akte.pdf" << "Сжатый PDF (*.pdf)" << "compressed-pdf" << "akte.pdf";
        QTest::newRow("no filter png") << "seite.png" << "" << "png" << "seite.png";
        QTest::newRow("no filter txt") << "text.txt" << "" << "txt" << "text.txt";
        // Without a known filter the name's suffix picks the format. "htm" is not one of them, so
        // the choice falls back to PDF and ".pdf" is added to the whole name.
        QTest::newRow("no filter htm") << "x.htm" << "" << "pdf" << "x.htm.pdf";
        // A filter that is not in the list counts as none, and the suffix is matched regardless of
        // case.
        QTest::newRow("unknown filter xhtml") << "a.XHTML" << "Other (*)" << "xhtml" << "a.XHTML";
    }
    void chooserRow()
    {
        QFETCH(QString, path);
        QFETCH(QString, filter);
        QFETCH(QString, action);
        QFETCH(QString, written);
        const ExportFormat &row = exportFormats().at(exportFormatRow(path, filter, filters()));
        QCOMPARE(row.action, action);
        QCOMPARE(pathWithExportSuffix(path, row), written);
    }

    void numberedPictures()
    {
        QVERIFY(writesNumberedPictures("png") && writesNumberedPictures("jpeg"));
        // The format name is compared exactly here: "PNG" is refused although "png" is accepted.
        QVERIFY(!writesNumberedPictures("PNG") && !writesNumberedPictures("txt"));
        // A single page keeps the chosen name; from several pages on, a three-digit number
        // starting at 001 goes before the suffix.
        QCOMPARE(numberedPictureFiles("/d/scan.png", 1), QStringList { "/d/scan.png" });
        QCOMPARE(numberedPictureFiles("/d/scan.png", 3),
            (QStringList { "/d/scan_001.png", "/d/scan_002.png", "/d/scan_003.png" }));
    }

    void printRange_data()
    {
        QTest::addColumn<QString>("ranges");
        QTest::addColumn<QList<int>>("pages");
        // Ranges are written from page 1, results count from 0, and the document has 5 pages.
        // "3-99" is cut to pages 3 to 5 and gives 2, 3, 4; a range wholly past the end gives an
        // empty list, not an error.
        QTest::newRow("past the end") << "3-99" << QList<int> { 2, 3, 4 };
        QTest::newRow("wholly past") << "7-9" << QList<int> {};
        QTest::newRow("list") << "1-2,5" << QList<int> { 0, 1, 4 };
    }
    void printRange()
    {
        QFETCH(QString, ranges);
        QFETCH(QList<int>, pages);
        QCOMPARE(pagesInRanges(QPageRanges::fromString(ranges), 5), pages);
    }

    void printSettingsAreLenient()
    {
        QSettings s;
        // Stored values may be out of range or unknown and must still load. Copies are brought
        // into 1 to 99 (0 becomes 1, 250 becomes 99), 5000 dpi comes down to 1200, and "sideways"
        // reads as portrait.
        s.setValue("print/copies", 0);
        s.setValue("print/paper", "A3");
        s.setValue("print/scale", "По ширине");
        s.setValue("print/orientation", "sideways");
        s.setValue("print/dpi", 5000);
        PrintSettings p = loadPrintSettings();
        QCOMPARE(p.copies, 1);
        QCOMPARE(p.paper, QPageSize::A3);
        QCOMPARE(p.scale, PrintSettings::Scale::Width);
        QVERIFY(!p.landscape);
        QCOMPARE(p.dpi, 1200);
        s.setValue("print/copies", 250);
        // Paper names are taken as written: "A3" was accepted above, while "a5" falls back to A4.
        s.setValue("print/paper", "a5");
        QCOMPARE(loadPrintSettings().copies, 99);
        QCOMPARE(loadPrintSettings().paper, QPageSize::A4);
        // Removing the group clears the keys below "print/", so no later test starts from these
        // values.
        s.remove("print");
    }

    void printScale()
    {
        // The page is 595 x 842 points and the printable area 523 x 770. By width the scale is 523
        // / 595, about 0.879; by height it would be about 0.914. Fit takes the smaller of the two
        // so that both sides have room.
        const QSizeF a4(595, 842);
        const QSizeF paint(523, 770);
        QCOMPARE(printPageScale(PrintSettings::Scale::Natural, paint, a4), 1.0);
        QCOMPARE(printPageScale(PrintSettings::Scale::Width, paint, a4), 523.0 / 595);
        QCOMPARE(printPageScale(PrintSettings::Scale::Fit, paint, a4), std::min(523.0 / 595, 770.0 / 842));
        // 595 points at 300 dpi, natural size: 2479 device pixels.
        QCOMPARE(qRound(595 * 1.0 * 300 / 72), 2479);
    }

    void blockMoved_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<double>("rotation");
        QTest::addColumn<bool>("moved");
        // The original is 50 wide at x = 100, so its right edge is at 150. Half a point of shift
        // and a tenth of rotation still count as in place; 0.6 and 0.11 are over the tolerance.
        QTest::newRow("same") << QRectF(100, 100, 50, 20) << 0.0 << false;
        QTest::newRow("right 0.5") << QRectF(100, 100, 50.5, 20) << 0.0 << false;
        QTest::newRow("right 0.6") << QRectF(100, 100, 50.6, 20) << 0.0 << true;
        QTest::newRow("turn 0.1") << QRectF(100, 100, 50, 20) << 0.1 << false;
        QTest::newRow("turn 0.11") << QRectF(100, 100, 50, 20) << 0.11 << true;
    }
    void blockMoved()
    {
        QFETCH(QRectF, rect);
        QFETCH(double, rotation);
        QFETCH(bool, moved);
        TextBlock b;
        b.originalRect = QRectF(100, 100, 50, 20);
        b.rect = rect;
        b.rotation = rotation;
        QCOMPARE(scannedExportBlockMoved(b), moved);
        // A block without an original place was not moved from anywhere, so the answer is no even
        // in the rows that are over the tolerance.
        b.originalRect = QRectF();
        QVERIFY(!scannedExportBlockMoved(b));
    }

    // An unchanged block in its place leaves the picture alone; a changed
    // one is whitened where it came from (2 pixels larger) and drawn where
    // it is; an added picture block erases nothing.
    void pendingBlocks()
    {
        // Grey 200 differs both from the white of an erased place and from dark text, so each
        // effect can be told from the untouched page.
        QImage page(300, 400, QImage::Format_ARGB32_Premultiplied);
        page.fill(QColor(200, 200, 200));
        TextBlock same;
        same.text = "Hello";
        // Block rectangles count y from the bottom, picture rows from the top. With a page height
        // of 400 and scale 1, the top edge is at 400 - (300 + 20) = row 80.
        same.rect = same.originalRect = QRectF(10, 300, 100, 20);
        TextBlock::Line line;
        line.text = "Hello";
        line.rect = same.rect;
        same.lines = { line };
        // Painting on the copy detaches it from the shared pixels, so page stays as the reference.
        QImage untouched = page;
        paintPendingBlocks(untouched, { same }, 400, 1.0);
        QCOMPARE(untouched, page);

        TextBlock changed = same;
        changed.text = "Changed";
        changed.rect = QRectF(150, 50, 100, 20); // moved and retyped
        // The line has its own rectangle and must follow the block to the new place.
        changed.lines[0].rect = changed.rect;
        QImage painted = page;
        paintPendingBlocks(painted, { changed }, 400, 1.0);
        // The old place, top-left at (10, 80) in pixels, is white with its
        // 2-pixel rim; outside the rim the page is untouched.
        QCOMPARE(painted.pixel(9, 79), qRgb(255, 255, 255));
        // The rim starts at 10 - 2 = 8 and 80 - 2 = 78, so this is its corner pixel; (6, 76) lies
        // beyond it.
        QCOMPARE(painted.pixel(8, 78), qRgb(255, 255, 255));
        QCOMPARE(painted.pixel(6, 76), qRgb(200, 200, 200));
        // The new place got dark text.
        bool dark = false;
        // The new rectangle spans y 50 to 70 from the bottom, which is rows 330 to 350. The scan
        // stops at the first dark pixel, so no exact glyph shape or font is assumed.
        for (int y = 330; y < 350 && !dark; ++y)
            for (int x = 150; x < 250 && !dark; ++x)
                dark = qGray(painted.pixel(x, y)) < 100;
        QVERIFY(dark);

        TextBlock picture;
        picture.isImage = true;
        picture.image = QImage(10, 10, QImage::Format_ARGB32);
        picture.image.fill(Qt::red);
        // There is no original rectangle, hence nothing to whiten. The picture covers columns 50
        // to 60 and rows 340 to 350, so (55, 345) is inside and (45, 345) is five pixels to its
        // left.
        picture.rect = QRectF(50, 50, 10, 10);
        QImage withPicture = page;
        paintPendingBlocks(withPicture, { picture }, 400, 1.0);
        QCOMPARE(withPicture.pixel(55, 345), qRgb(255, 0, 0));
        QCOMPARE(withPicture.pixel(45, 345), qRgb(200, 200, 200));
    }
};

// Drawing text needs the fonts of a GUI application, which this macro creates.
QTEST_MAIN(TestExportChoice)
#include "tst_exportchoice.moc"
