// Page rendering against pdftoppm, layers, rotation, regions and the
// conversions of engine bitmaps.

#include "pdf/pdfdocument.h"
#include "pdf/pdfium_internal.h"
#include "tests/support/testsupport.h"

#include <QImageReader>
#include <QtTest>

using namespace testsupport;

// Checks page rendering from two sides: picture files are compared with what pdftoppm and mutool
// draw, and images from PdfDocument are checked in process for size, format and pixels. Qt Test
// runs a slot once per row of the function that bears its name with _data added, and QFETCH reads
// that row's columns by name. The class has no fields, and the tests open their own documents and
// temporary folders, so none depends on another having run.
class TestRender : public QObject
{
    Q_OBJECT
private slots:
    void matchesPdftoppm_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("page");
        // False makes the one percent limit final; true lets a page over it be measured against
        // mutool as well.
        QTest::addColumn<bool>("peerRelative");
        QTest::newRow("text p1") << "text.pdf" << 1 << false;
        QTest::newRow("text p3 landscape") << "text.pdf" << 3 << false;
        QTest::newRow("rotated p1") << "rotated.pdf" << 1 << false;
        QTest::newRow("rotated p3") << "rotated.pdf" << 3 << false;
        QTest::newRow("scan") << "scan.pdf" << 1 << false;
        QTest::newRow("manual p1") << "gs9-color.pdf" << 1 << true;
        QTest::newRow("manual p7") << "gs9-color.pdf" << 7 << true;
        QTest::newRow("manual p30") << "gs9-color.pdf" << 30 << true;
    }
    void matchesPdftoppm()
    {
        QFETCH(QString, name);
        QFETCH(int, page);
        QFETCH(bool, peerRelative);
        QTemporaryDir dir;
        const QString ours = dir.filePath("ours.png");
        // The page number goes to all three tools unchanged, so it counts from one here, while
        // renderPage() counts from zero.
        const QJsonObject r = devtool({"render", fixture(name), QString::number(page), "150", ours});
        QVERIFY2(r.value("ok").toBool(), qPrintable(r.value("error").toString()));
        // With -singlefile, pdftoppm adds no page number to the name, so the result is peer.png
        // whichever page was asked for.
        const auto peer = run("pdftoppm", {"-r", "150", "-f", QString::number(page), "-l",
                                           QString::number(page), "-png", "-singlefile",
                                           fixture(name), dir.filePath("peer")});
        QCOMPARE(peer.exitCode, 0);
        QImage a(ours), b(dir.filePath("peer.png"));
        QVERIFY(!a.isNull() && !b.isNull());
        QVERIFY2(qAbs(a.width() - b.width()) <= 1 && qAbs(a.height() - b.height()) <= 1,
                 qPrintable(QString("%1x%2 vs %3x%4").arg(a.width()).arg(a.height())
                                .arg(b.width()).arg(b.height())));
        // Compare the common area so a one-pixel rounding difference is not counted.
        const QRect common(0, 0, qMin(a.width(), b.width()), qMin(a.height(), b.height()));
        // Both crops are saved in one format without alpha, so only colour can make pixels differ.
        a.copy(common).convertToFormat(QImage::Format_RGB32).save(dir.filePath("a.png"));
        b.copy(common).convertToFormat(QImage::Format_RGB32).save(dir.filePath("b.png"));
        const qint64 diff = differingPixels(dir.filePath("a.png"), dir.filePath("b.png"));
        // A negative count must fail here, or its negative share would pass as below one percent.
        QVERIFY(diff >= 0);
        // A picture of 1240 by 1754 has 2,174,960 pixels, so up to 21,749 of them may differ.
        const double share = double(diff) / (common.width() * common.height());
        if (share < 0.01)
            return;
        // Dense text in embedded Type 1 fonts is anti-aliased differently by
        // every rasteriser; there the bound is how far two peers differ.
        QVERIFY2(peerRelative, qPrintable(QString("%1 % of pixels differ").arg(share * 100)));
        const auto mu = run("mutool", {"draw", "-q", "-r", "150", "-o", dir.filePath("mu.png"),
                                       fixture(name), QString::number(page)});
        QCOMPARE(mu.exitCode, 0);
        QImage m(dir.filePath("mu.png"));
        // copy() returns the full size of the rectangle asked for and fills what lies outside the
        // source, so m.png has the size of b.png even if mutool rounded a side down.
        m.copy(common).convertToFormat(QImage::Format_RGB32).save(dir.filePath("m.png"));
        const double peers = double(differingPixels(dir.filePath("m.png"), dir.filePath("b.png")))
                             / (common.width() * common.height());
        // If mutool and pdftoppm differ in 2 % of the pixels, ours must stay below 5 %. Peers that
        // agree fully leave no room, since the share is at least 1 % here.
        QVERIFY2(share < 2.5 * peers, qPrintable(QString("ours %1 %, mutool %2 %")
                                                     .arg(share * 100).arg(peers * 100)));
    }

    // A side is the page's size times the scale, rounded up, never one pixel
    // more through floating error (US-Letter at 150 dpi: 1650, not 1651):
    // the same in a render, in the picture export and in pdftoppm.
    void pixelSizesAgreeWithPdftoppm_data()
    {
        QTest::addColumn<int>("dpi");
        for (int dpi : {72, 96, 150, 200, 300})
            QTest::addRow("%d dpi", dpi) << dpi;
    }
    void pixelSizesAgreeWithPdftoppm()
    {
        QFETCH(int, dpi);
        const QString file = fixture("writing-three.pdf");  // A4, US-Letter, A5
        QTemporaryDir dir;
        // Without -singlefile the page number is added to the name; three pages need one digit,
        // hence peer-1.png to peer-3.png.
        QCOMPARE(run("pdftoppm", {"-r", QString::number(dpi), "-png", file, dir.filePath("peer")})
                     .exitCode,
                 0);
        PdfDocument doc;
        QVERIFY(doc.open(file));
        QVERIFY(doc.exportDocument("png", dir.filePath("ours.png"), dpi));
        for (int n = 1; n <= doc.pageCount(); ++n) {
            // QImageReader::size() can take the size from the PNG header, without decoding the
            // pixels.
            const QSize peer = QImageReader(dir.filePath(QString("peer-%1.png").arg(n))).size();
            QVERIFY(peer.isValid());
            // Scale 1 is 72 dpi, one pixel per point, so 150 dpi is 2.0833 and a Letter page 792
            // points high gives 1650 rows.
            QCOMPARE(doc.renderPage(n - 1, dpi / 72.0, 0).size(), peer);
            // The export pads its page numbers to three digits: page 1 is ours_001.png.
            QCOMPARE(QImageReader(dir.filePath(QString("ours_%1.png").arg(n, 3, 10, QChar('0'))))
                         .size(),
                     peer);
        }
    }

    // Angles are taken modulo a full turn, and one that is no quarter turn expects the unrotated
    // size. Only sizes are compared, so 0 and 180 look alike here; rotatedQuarterTurnsDiffer()
    // checks the direction.
    void rotation_data()
    {
        QTest::addColumn<int>("rotation");
        QTest::addColumn<bool>("swapped");
        QTest::newRow("0") << 0 << false;
        QTest::newRow("90") << 90 << true;
        QTest::newRow("-90 is 270") << -90 << true;
        QTest::newRow("450 is 90") << 450 << true;
        QTest::newRow("45 is 0") << 45 << false;
        QTest::newRow("180") << 180 << false;
    }
    void rotation()
    {
        QFETCH(int, rotation);
        QFETCH(bool, swapped);
        PdfDocument doc;
        QVERIFY(doc.open(fixture("text.pdf")));
        const QSizeF size = doc.pageSize(0);
        const QImage image = doc.renderPage(0, 1.0, rotation);
        // Part pixels round up: a page of 595.28 by 841.89 points becomes 596 by 842.
        QSize expected(int(std::ceil(size.width())), int(std::ceil(size.height())));
        if (swapped)
            expected.transpose();
        QCOMPARE(image.size(), expected);
        QCOMPARE(image.format(), QImage::Format_ARGB32);
    }

    void rotatedQuarterTurnsDiffer()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("text.pdf")));
        const QImage r90 = doc.renderPage(0, 0.5, 90);
        const QImage r270 = doc.renderPage(0, 0.5, -90);
        // Equal sizes make sure that the inequality below comes from the pixels.
        QCOMPARE(r90.size(), r270.size());
        QVERIFY(r90 != r270);
        // A quarter turn clockwise takes the page's left edge, where all the
        // content starts, to the top; the opposite turn takes it to the bottom.
        auto ink = [](const QImage &img, bool topHalf) {
            // Counts dark pixels in one half. Both halves have the same number of rows; with an
            // odd height the last row belongs to neither.
            int n = 0;
            const int y0 = topHalf ? 0 : img.height() / 2;
            for (int y = y0; y < y0 + img.height() / 2; ++y)
                for (int x = 0; x < img.width(); ++x)
                    n += qGray(img.pixel(x, y)) < 128;
            return n;
        };
        // The two turns are held to opposite halves, so a render that mixed up the directions
        // would fail.
        QVERIFY(ink(r90, true) > 2 * ink(r90, false));
        QVERIFY(ink(r270, false) > 2 * ink(r270, true));
    }

    void tinyAndHugeScales()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("text.pdf")));
        // An 842 point side would be 0.008 pixels long; rounding up keeps it at one.
        QCOMPARE(doc.renderPage(0, 0.00001, 0).size(), QSize(1, 1));
        QVERIFY(doc.renderPage(0, 1000.0, 0).isNull());  // far beyond the pixel cap
        QVERIFY(doc.renderPage(0, 0.0, 0).isNull());
        QVERIFY(doc.renderPage(0, -1.0, 0).isNull());
        // NaN compares false with every number, so a check for scale <= 0 alone would let it
        // through.
        QVERIFY(doc.renderPage(0, std::numeric_limits<double>::quiet_NaN(), 0).isNull());
        QVERIFY(doc.renderPage(0, std::numeric_limits<double>::infinity(), 0).isNull());
        QVERIFY(doc.renderPage(3, 1.0, 0).isNull());
        QVERIFY(doc.renderPage(-1, 1.0, 0).isNull());
        PdfDocument empty;
        QVERIFY(empty.renderPage(0, 1.0, 0).isNull());
    }

    void layersPutObjectsBack()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("text.pdf")));
        const auto revision = doc.revision();
        // The same page is drawn before and after the two layer renders; an object not put back
        // would show as a difference.
        const QImage before = doc.renderPage(0, 1.0, 0);
        const QImage noText = doc.renderPageLayer(0, 1.0, 0, PdfRenderLayer::WithoutText, false);
        const QImage textOnly = doc.renderPageLayer(0, 1.0, 0, PdfRenderLayer::TextOnly, true);
        const QImage after = doc.renderPage(0, 1.0, 0);
        QVERIFY(noText != before);
        QCOMPARE(after, before);
        QCOMPARE(doc.revision().document, revision.document);
        QVERIFY(!doc.isModified());

        // The red box (72,200 200x80 pt) is gone from the text layer and kept without text.
        const QSizeF page = doc.pageSize(0);
        // PDF heights count from the bottom edge and image rows from the top. The box spans 200 to
        // 280, so its middle at 240 is row 602 on a page 842 points high.
        const QPoint inBox(72 + 100, int(page.height() - 240));
        QCOMPARE(qAlpha(textOnly.pixel(inBox)), 0);
        QCOMPARE(qAlpha(textOnly.pixel(0, 0)), 0);
        QVERIFY(qRed(noText.pixel(inBox)) > 150 && qGreen(noText.pixel(inBox)) < 80);
        bool ink = false;
        // Without some nearly opaque pixel, an entirely empty text layer would pass the
        // transparency checks above.
        for (int y = 0; y < textOnly.height() && !ink; ++y)
            for (int x = 0; x < textOnly.width() && !ink; ++x)
                ink = qAlpha(textOnly.pixel(x, y)) > 200;
        QVERIFY(ink);
    }

    // The grey picture recognition reads: the colour picture's grey level
    // pixel for pixel (give or take the rounding of the two greys), drawn
    // into the buffer it is handed when that fits and is not shared.
    void greyRender()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("scan.pdf")));
        const QImage colour = doc.renderPage(0, 1.5, 0);
        const QImage grey = doc.renderPageGrey(0, 1.5);
        QCOMPARE(grey.format(), QImage::Format_Grayscale8);
        QCOMPARE(grey.size(), colour.size());
        qint64 off = 0, dark = 0;
        for (int y = 0; y < grey.height(); ++y)
            for (int x = 0; x < grey.width(); ++x) {
                const int g = grey.constScanLine(y)[x];
                off += qAbs(g - qGray(colour.pixel(x, y))) > 24;
                dark += g < 128;
            }
        // Fewer than one pixel in 200 may be off by more than 24 levels: at 893 by 1263 that is at
        // most 5,638.
        QVERIFY2(off < grey.width() * grey.height() / 200, qPrintable(QString::number(off)));
        // Two blank pictures would agree as well, so some dark pixels are required.
        QVERIFY(dark > 100);

        // Handed back unshared, the buffer is drawn into again.
        QImage buffer = grey;
        // constBits() does not detach, whereas bits() on a shared image would copy it and change
        // the address.
        const uchar *memory = buffer.constBits();
        buffer = doc.renderPageGrey(0, 1.5, QImage());
        const uchar *fresh = buffer.constBits();
        // Moving leaves the argument as the only owner of the pixels; passing a plain copy would
        // make them shared and rule out reuse.
        const QImage again = doc.renderPageGrey(0, 1.5, std::move(buffer));
        QCOMPARE(again.constBits(), fresh);
        QCOMPARE(again, grey);
        QVERIFY(memory == grey.constBits());  // the shared one was left alone
        // A buffer of another size is replaced; what cannot be drawn is null.
        QCOMPARE(doc.renderPageGrey(0, 0.5, QImage(7, 7, QImage::Format_Grayscale8)).size(),
                 doc.renderPage(0, 0.5, 0).size());
        QVERIFY(doc.renderPageGrey(3, 1.0).isNull());
        QVERIFY(doc.renderPageGrey(0, 1000.0).isNull());
        QVERIFY(doc.renderPageGrey(0, 0.0).isNull());
    }

    void regions()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("text.pdf")));
        const QSizeF page = doc.pageSize(0);
        const QImage full = doc.renderPage(0, 2.0, 0);
        // The rectangle is in points with y counted upwards from the page's bottom edge; at scale
        // 2 its 200 by 80 points make 400 by 160 pixels.
        const QImage box = doc.renderPageRegion(0, 2.0, QRectF(72, 200, 200, 80));
        QCOMPARE(box.size(), QSize(400, 160));
        // The crop starts at column 2 * 72 = 144 and at the row of the box's upper edge, 200 + 80
        // = 280 points above the bottom.
        QCOMPARE(box, full.copy(144, int(std::round(2.0 * (page.height() - 280))), 400, 160));
        QVERIFY(doc.renderPageRegion(0, 2.0, QRectF(2000, 2000, 50, 50)).isNull());
        // Only the quarter from 0 to 50 on both axes lies on the page, so the result shrinks to it
        // rather than being padded.
        const QImage clipped = doc.renderPageRegion(0, 1.0, QRectF(-50, -50, 100, 100));
        QCOMPARE(clipped.size(), QSize(50, 50));
    }

    void bitmapConversions_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("bytes");
        // Written as alpha, red, green, blue. Only the bgra row keeps its fourth byte as alpha;
        // the others come out opaque.
        QTest::addColumn<uint>("expected");
        QTest::newRow("gray") << int(pdfium::BITMAP_GRAY) << 1 << 0xFF404040u;
        QTest::newRow("bgr") << int(pdfium::BITMAP_BGR) << 3 << 0xFF302010u;
        QTest::newRow("bgrx") << int(pdfium::BITMAP_BGRX) << 4 << 0xFF302010u;
        QTest::newRow("bgra") << int(pdfium::BITMAP_BGRA) << 4 << 0x40302010u;
    }
    void bitmapConversions()
    {
        QFETCH(int, format);
        QFETCH(int, bytes);
        QFETCH(uint, expected);
        // Declared ahead of the g_pdfium calls and alive until the test returns; nothing else in
        // this test sets up g_pdfium.
        PdfDocument engineStarter;
        Q_UNUSED(engineStarter);
        // Five pixels take at most 20 bytes, so each row ends in padding that the conversion has
        // to skip.
        const int w = 5, h = 3, stride = 32;
        QByteArray buffer(stride * h, '\0');
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uchar *p = reinterpret_cast<uchar *>(buffer.data()) + y * stride + x * bytes;
                // Memory order is blue, green, red, then alpha or filler, so 10 20 30 reads back
                // as 0x302010.
                const uchar px[4] = {0x10, 0x20, 0x30, 0x40};
                for (int i = 0; i < bytes; ++i)
                    p[i] = bytes == 1 ? 0x40 : px[i];
            }
        // The bitmap draws on the caller's memory without copying it, so buffer has to outlive it.
        FPDF_BITMAP bitmap = g_pdfium->FPDFBitmap_CreateEx(w, h, format, buffer.data(), stride);
        QVERIFY(bitmap);
        const QImage image = pdfinternal::qImageFromPdfiumBitmap(bitmap);
        g_pdfium->FPDFBitmap_Destroy(bitmap);
        QCOMPARE(image.size(), QSize(w, h));
        // The last pixel exposes a wrong stride: for bgra it sits at 2 * 32 + 4 * 4 = 80, while
        // tightly packed rows would put it at 56, inside zero padding.
        QCOMPARE(image.pixel(w - 1, h - 1), QRgb(expected));
        QCOMPARE(pdfinternal::qImageFromPdfiumBitmap(nullptr), QImage());
    }
};

// QImage works without a GUI application, so these tests need no display.
QTEST_GUILESS_MAIN(TestRender)
#include "tst_render.moc"
