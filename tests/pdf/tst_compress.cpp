// Size-reduced copies: the picture file's bytes and its exact forecast, the
// encoders, the option bounds, and the re-encoded copy judged by qpdf,
// pdfimages, pdftotext and pdftoppm.

#include "pdf/atomicfile.h"
#include "pdf/pdfdocument.h"
#include "pdf/picturestretch.h"
#include "pdf/rasterpdfwriter.h"
#include "tests/support/testsupport.h"

#include <QBuffer>
#include <cerrno>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

using namespace testsupport;

namespace {

PdfDocument::CompressionOptions options(int dpi, int quality, bool mono = false,
                                        bool grey = false, bool raster = true)
{
    PdfDocument::CompressionOptions o;
    o.imageDpi = dpi;
    o.jpegQuality = quality;
    o.monochrome = mono;
    o.grayscale = grey;
    o.rasterizePages = raster;
    return o;
}

// "pdfimages -list" rows: one list of columns per picture.
QList<QStringList> imageRows(const QString &pdf)
{
    const ToolResult r = run("pdfimages", {"-list", pdf});
    QList<QStringList> rows;
    const QList<QByteArray> lines = r.out.split('\n');
    for (int i = 2; i < lines.size(); ++i) {
        const QStringList cols = QString::fromUtf8(lines.at(i)).split(' ', Qt::SkipEmptyParts);
        if (cols.size() >= 10)
            rows << cols;
    }
    return rows;
}

// The stored bytes of the pictures, as pdfimages counts them ("31.0K").
double storedBytes(const QStringList &row)
{
    QString size = row.value(14);
    double factor = 1;
    if (size.endsWith('K'))
        factor = 1024;
    else if (size.endsWith('M'))
        factor = 1024 * 1024;
    size.remove(QRegularExpression("[KMB]$"));
    return size.toDouble() * factor;
}

bool qpdfClean(const QString &pdf)
{
    const ToolResult r = run("qpdf", {"--check", pdf});
    return r.exitCode == 0 && !r.err.contains("WARNING");
}

QImage pdftoppmPage(const QString &pdf, const QString &prefix)
{
    run("pdftoppm", {"-r", "72", "-png", "-singlefile", pdf, prefix});
    return QImage(prefix + ".png");
}

}  // namespace

class TestCompress : public QObject
{
    Q_OBJECT
private slots:
    void numbers_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("whole") << 612.0 << QByteArray("612");
        QTest::newRow("two decimals") << 595.28 << QByteArray("595.28");
        QTest::newRow("half") << 0.5 << QByteArray("0.5");
        QTest::newRow("float widened") << double(841.89f) << QByteArray("841.89");
        QTest::newRow("rounded to three") << 1.00049 << QByteArray("1");
        QTest::newRow("zero") << 0.0 << QByteArray("0");
    }
    void numbers()
    {
        QFETCH(double, value);
        QFETCH(QByteArray, text);
        QCOMPARE(rasterpdf::pdfNumber(value), text);
    }

    // The one-page file with a 300-byte JPEG: every offset, the table and
    // the total, and the forecast agrees with it.
    void onePageFileBytes()
    {
        rasterpdf::PageImage image;
        image.widthPt = 200;
        image.heightPt = 100;
        image.widthPx = 200;
        image.heightPx = 100;
        image.data = QByteArray(300, 'J');
        const rasterpdf::PageObjects objects = rasterpdf::pageObjects(0, image);
        QCOMPARE(objects.page, QByteArray("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] "
                                          "/Resources << /XObject << /Im0 4 0 R >> >> "
                                          "/Contents 5 0 R >>"));

        QByteArray bytes;
        QBuffer file(&bytes);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(rasterpdf::header());
        qint64 position = 15;
        QList<qint64> offsets;
        QVERIFY(rasterpdf::writePdfObject(file, position, offsets, 1, rasterpdf::catalogBody()));
        QVERIFY(rasterpdf::writePdfObject(file, position, offsets, 2, rasterpdf::pageTreeBody(1)));
        QVERIFY(rasterpdf::writePdfObject(file, position, offsets, 3, objects.page));
        QVERIFY(rasterpdf::writePdfObject(file, position, offsets, 4, objects.image));
        QVERIFY(rasterpdf::writePdfObject(file, position, offsets, 5, objects.content));
        QCOMPARE(offsets.mid(1), (QList<qint64>{15, 64, 123, 253, 720}));
        QCOMPARE(position, qint64(800));
        QCOMPARE(file.pos(), position);
        file.write(rasterpdf::crossReference(6, offsets, position));
        QCOMPARE(bytes.size(), 983);
        QVERIFY(bytes.endsWith("startxref\n800\n%%EOF\n"));
        const qint64 pageBytes = rasterpdf::serializedPdfObjectSize(3, objects.page)
                                 + rasterpdf::serializedPdfObjectSize(4, objects.image)
                                 + rasterpdf::serializedPdfObjectSize(5, objects.content);
        QCOMPARE(rasterpdf::fileSize(1, pageBytes), qint64(983));
        QCOMPARE(rasterpdf::pageTreeBody(2),
                 QByteArray("<< /Type /Pages /Kids [ 3 0 R 6 0 R ] /Count 2 >>"));
    }

    // Rows of 9 pixels pack into 2 bytes, the first pixel in the high bit; a
    // grey of 205 is black and 206 white. A drawn page's pixel is as grey as
    // its luminance: saturated green is light, saturated red dark.
    void monoPacking_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<QByteArray>("rows");
        QImage grey(9, 2, QImage::Format_Grayscale8);
        grey.fill(255);
        grey.setPixel(0, 0, qRgb(205, 205, 205));
        grey.setPixel(8, 0, qRgb(206, 206, 206));
        grey.setPixel(8, 1, qRgb(0, 0, 0));
        QImage colour(9, 2, QImage::Format_RGB32);
        colour.fill(Qt::white);
        colour.setPixel(0, 0, qRgb(0, 255, 0));
        colour.setPixel(8, 0, qRgb(255, 0, 0));
        colour.setPixel(8, 1, qRgb(0, 0, 0));
        QTest::newRow("grey") << grey << QByteArray("\x7f\x80\xff\x00", 4);
        QTest::newRow("drawn grey") << grey.convertToFormat(QImage::Format_RGB32)
                                    << QByteArray("\x7f\x80\xff\x00", 4);
        QTest::newRow("drawn colour") << colour << QByteArray("\xff\x00\xff\x00", 4);
    }
    void monoPacking()
    {
        QFETCH(QImage, picture);
        QFETCH(QByteArray, rows);
        const QByteArray stream = rasterpdf::imageToMonoFlateBytes(picture);
        QVERIFY(!stream.isEmpty());
        QByteArray framed(4, '\0');
        framed[3] = 4;  // qUncompress wants the length in front
        QCOMPARE(qUncompress(framed + stream), rows);

        QImage black(100, 100, QImage::Format_RGB32);
        black.fill(Qt::black);
        QVERIFY(rasterpdf::imageToMonoFlateBytes(black).size() > 4);
        QVERIFY(rasterpdf::imageToMonoFlateBytes(QImage()).isEmpty());
    }

    void transparencyLiesOnWhite()
    {
        QImage clear(64, 64, QImage::Format_ARGB32);
        clear.fill(Qt::transparent);
        const QByteArray jpeg = rasterpdf::imageToJpegBytes(clear, 90, false);
        QImage decoded;
        QVERIFY(decoded.loadFromData(jpeg, "JPG"));
        QVERIFY(qGray(decoded.pixel(32, 32)) > 250);
        QVERIFY(rasterpdf::imageToJpegBytes(QImage(), 50, false).isEmpty());
    }

    // The forecast is the written file's size to the byte, and the file is
    // one picture per page that qpdf finds clean.
    void forecastEqualsFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("mono");
        QTest::addColumn<bool>("grey");
        QTest::addColumn<QString>("colour");
        QTest::newRow("mixed colour") << "compress-mixed.pdf" << false << false << "rgb";
        QTest::newRow("mixed mono") << "compress-mixed.pdf" << true << false << "gray";
        QTest::newRow("palette grey") << "compress-palette.pdf" << false << true << "gray";
        // Drawn in greys only: a grey JPEG without the option.
        QTest::newRow("fax page") << "compress-g4.pdf" << false << false << "gray";
    }

    // A drawn page goes grey only when every pixel is: one red point in the
    // middle of a row, or in the row's last pixel, keeps its page in colour.
    void drawnGreyOnlyWhenEveryPixelIs()
    {
        QTemporaryDir dir;
        PdfDocument doc;
        QVERIFY(doc.open(fixture("compress-colourdot.pdf")));
        const QString out = dir.filePath("out.pdf");
        QVERIFY2(doc.compressTo(out, options(72, 90)), qPrintable(doc.lastError()));
        const QList<QStringList> rows = imageRows(out);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0).at(3), QString("612"));
        QCOMPARE(rows.at(0).at(5), QString("rgb"));
        QCOMPARE(rows.at(1).at(5), QString("rgb"));
        QCOMPARE(rows.at(2).at(5), QString("gray"));
    }
    void forecastEqualsFile()
    {
        QFETCH(QString, name);
        QFETCH(bool, mono);
        QFETCH(bool, grey);
        QFETCH(QString, colour);
        QTemporaryDir dir;
        PdfDocument doc;
        QVERIFY(doc.open(fixture(name)));
        const auto o = options(150, 55, mono, grey);
        bool sampled = true;
        const qint64 forecast = doc.estimateCompressedSize(o, &sampled);
        QVERIFY(!sampled);
        const QString out = dir.filePath("out.pdf");
        QVERIFY2(doc.compressTo(out, o), qPrintable(doc.lastError()));
        QCOMPARE(QFileInfo(out).size(), forecast);
        QVERIFY(qpdfClean(out));
        const QList<QStringList> rows = imageRows(out);
        QCOMPARE(rows.size(), doc.pageCount());
        for (const QStringList &row : rows) {
            QCOMPARE(row.at(8), mono ? QString("image") : QString("jpeg"));
            QCOMPARE(row.at(7), mono ? QString("1") : QString("8"));
            QCOMPARE(row.at(5), colour);
        }
    }

    // Stretching keeps a picture of its own size pixel for pixel, spreads a
    // single pixel, stays between neighbours when enlarging and averages
    // when reducing, in grey and in colour alike.
    void stretching_data()
    {
        QTest::addColumn<QImage>("source");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("low");   // every pixel of the result lies in low..high
        QTest::addColumn<int>("high");
        QTest::addColumn<bool>("same");  // the result is the source itself
        QImage ramp(17, 5, QImage::Format_Grayscale8);
        for (int y = 0; y < ramp.height(); ++y)
            for (int x = 0; x < ramp.width(); ++x)
                ramp.scanLine(y)[x] = uchar(x * 15);
        QImage dot(1, 1, QImage::Format_Grayscale8);
        dot.fill(77);
        QImage checks(64, 48, QImage::Format_RGB32);
        for (int y = 0; y < checks.height(); ++y)
            for (int x = 0; x < checks.width(); ++x)
                checks.setPixel(x, y, (x + y) % 2 ? 0xffffffffu : 0xff000000u);
        QTest::newRow("own size") << ramp << ramp.size() << 0 << 240 << true;
        QTest::newRow("one pixel") << dot << QSize(9, 4) << 77 << 77 << false;
        QTest::newRow("enlarged 2.5 times") << ramp << QSize(43, 13) << 0 << 240 << false;
        QTest::newRow("colour checks reduced 4 times") << checks << QSize(16, 12) << 120 << 135 << false;
    }
    void stretching()
    {
        QFETCH(QImage, source);
        QFETCH(QSize, size);
        QFETCH(int, low);
        QFETCH(int, high);
        QFETCH(bool, same);
        const QImage out = rasterpdf::stretchedPicture(source, size);
        QCOMPARE(out.size(), size);
        QCOMPARE(out.format(), source.format());
        if (same)
            QCOMPARE(out, source);
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) {
                const QRgb c = out.pixel(x, y);
                QVERIFY2(qRed(c) >= low && qRed(c) <= high && qGreen(c) == qRed(c)
                             && qBlue(c) == qRed(c) && qAlpha(c) == 255,
                         qPrintable(QString("%1,%2: %3").arg(x).arg(y).arg(c, 8, 16)));
            }
        }
        if (source.width() == 17 && !same) {  // the ramp still rises left to right
            for (int x = 1; x < out.width(); ++x)
                QVERIFY(qRed(out.pixel(x, 6)) >= qRed(out.pixel(x - 1, 6)));
        }
        QVERIFY(rasterpdf::stretchedPicture(source, QSize()).isNull());
    }

    // A page that is one picture filling it is stretched from the picture's
    // own pixels rather than drawn where the picture is enlarged: the copy
    // must still look as the engine draws the page, also where the page ends
    // between pixels, whatever the picture's colours; a grey picture stays
    // grey.
    void picturePagesLookDrawn_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QPoint>("spot");  // a pixel at 150 dpi that must match too
        const QString pictures = "compress-pictures.pdf";
        const QPoint none(-1, -1);
        QTest::newRow("grey scan, enlarged") << pictures << 0 << "gray" << none;
        QTest::newRow("colour, page ends between pixels") << pictures << 1 << "rgb" << none;
        QTest::newRow("inverted CMYK") << pictures << 2 << "rgb" << none;
        QTest::newRow("1-bit, enlarged") << pictures << 3 << "gray" << none;
        // The engine hands out such a picture's pixels without the mask.
        QTest::newRow("soft mask") << "compress-maskedpage.pdf" << 0 << "rgb" << none;
        // Black but for one see-through pixel of 100: paper shows there.
        QTest::newRow("one see-through pixel") << "compress-pinhole.pdf" << 0 << "gray" << QPoint(210, 210);
    }
    void picturePagesLookDrawn()
    {
        QFETCH(QString, name);
        QFETCH(int, page);
        QFETCH(QString, colour);
        QFETCH(QPoint, spot);
        QTemporaryDir dir;
        PdfDocument doc;
        QVERIFY(doc.open(fixture(name)));
        const auto o = options(150, 100);
        const QString out = dir.filePath("out.pdf");
        QVERIFY2(doc.compressTo(out, o), qPrintable(doc.lastError()));
        QCOMPARE(QFileInfo(out).size(), doc.estimateCompressedSize(o, nullptr));
        QCOMPARE(imageRows(out).value(page).value(5), colour);

        PdfDocument copy;
        QVERIFY(copy.open(out));
        const double scale = 150 / 72.0;
        const QImage drawn = doc.renderPage(page, scale, 0).convertToFormat(QImage::Format_RGB32);
        const QImage written = copy.renderPage(page, scale, 0).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(written.size(), drawn.size());
        // Mean difference over the page, and over its last column and row,
        // where a picture stretched to the covered part only would show paper.
        const auto difference = [&](QRect area) {
            qint64 total = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QRgb a = drawn.pixel(x, y), b = written.pixel(x, y);
                    total += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b))
                             + qAbs(qBlue(a) - qBlue(b));
                }
            }
            return double(total) / (3.0 * area.width() * area.height());
        };
        const int w = drawn.width(), h = drawn.height();
        const double whole = difference(drawn.rect());
        const double lastColumn = difference(QRect(w - 1, 0, 1, h));
        const double lastRow = difference(QRect(0, h - 1, w, 1));
        qInfo("mean difference %.2f, last column %.2f, last row %.2f", whole, lastColumn, lastRow);
        QVERIFY2(whole < 2.5, qPrintable(QString::number(whole)));
        QVERIFY2(lastColumn < 8 && lastRow < 8,
                 qPrintable(QString("%1 %2").arg(lastColumn).arg(lastRow)));
        if (spot.x() >= 0) {
            const int want = qGray(drawn.pixel(spot)), got = qGray(written.pixel(spot));
            QVERIFY2(want > 128 && qAbs(want - got) < 40, qPrintable(QString("%1 %2").arg(want).arg(got)));
        }
    }

    // Forecasts made together, each page drawn once per resolution, are
    // the very figures of forecasts made alone and of the files written;
    // on a long document the sampled forecasts agree too. Drawing a page
    // again at another resolution must not change a pixel.
    void forecastsTogether_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("write");
        QTest::newRow("mixed, written") << "compress-mixed.pdf" << true;
        QTest::newRow("fax page, written") << "compress-g4.pdf" << true;
        QTest::newRow("scan, sampled") << "compress-scanned.pdf" << false;
    }
    void forecastsTogether()
    {
        QFETCH(QString, name);
        QFETCH(bool, write);
        QTemporaryDir dir;
        PdfDocument doc;
        QVERIFY(doc.open(fixture(name)));
        const QList<PdfDocument::CompressionOptions> sets
            = {options(200, 75), options(150, 55), options(150, 55, true), options(72, 28),
               options(72, 16), options(100, 40, false, true), options(72, 35, true),
               options(150, 60, false, false, false)};
        const QList<PdfDocument::CompressionForecast> together = doc.estimateCompressedSizes(sets);
        QCOMPARE(together.size(), sets.size());
        for (int i = 0; i < sets.size(); ++i) {
            const PdfDocument::CompressionForecast &f = together.at(i);
            QVERIFY2(f.bytes > 0 && f.error.isEmpty(), qPrintable(f.error));
            bool sampled = !f.sampled;
            QCOMPARE(f.bytes, doc.estimateCompressedSize(sets.at(i), &sampled));
            QCOMPARE(f.sampled, sampled);
            QCOMPARE(f.sampled, !write && sets.at(i).rasterizePages);
            if (write && sets.at(i).rasterizePages) {
                const QString out = dir.filePath(QString("out%1.pdf").arg(i));
                QVERIFY2(doc.compressTo(out, sets.at(i)), qPrintable(doc.lastError()));
                QCOMPARE(QFileInfo(out).size(), f.bytes);
            }
        }
        QCOMPARE(together.last().bytes, QFileInfo(fixture(name)).size());

        PdfDocument none;
        const QList<PdfDocument::CompressionForecast> failed = none.estimateCompressedSizes(sets);
        QCOMPARE(failed.size(), sets.size());
        for (const PdfDocument::CompressionForecast &f : failed)
            QVERIFY(f.bytes < 0 && !f.error.isEmpty());
    }

    // Resolution and quality are held to their bounds in both modes.
    void optionBounds_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("sameDpi");
        QTest::addColumn<int>("sameQuality");
        QTest::newRow("low") << 10 << 0 << 36 << 1;
        QTest::newRow("high") << 5000 << 150 << 600 << 100;
    }
    void optionBounds()
    {
        QFETCH(int, dpi);
        QFETCH(int, quality);
        QFETCH(int, sameDpi);
        QFETCH(int, sameQuality);
        QTemporaryDir dir;
        PdfDocument doc;
        QVERIFY(doc.open(fixture("compress-softmask.pdf")));  // 300 x 300 pt
        for (bool raster : {true, false}) {
            const QString a = dir.filePath("a.pdf"), b = dir.filePath("b.pdf");
            QVERIFY(doc.compressTo(a, options(dpi, quality, false, false, raster)));
            QVERIFY(doc.compressTo(b, options(sameDpi, sameQuality, false, false, raster)));
            if (raster) {
                QCOMPARE(imageRows(a).value(0).value(3).toInt(), 300 * sameDpi / 72);
                QCOMPARE(readAll(a), readAll(b));
            } else {
                // The engine stamps a re-encoded copy with the time it was made, and the
                // packed info compresses to a size that follows the clock's digits: the two
                // copies agree in their pictures, not always in their byte count.
                QVERIFY(!imageRows(a).isEmpty());
                QCOMPARE(imageRows(a), imageRows(b));
            }
        }
    }

    void longDocumentsAreSampled_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<bool>("sampled");
        QTest::newRow("20") << 20 << false;
        QTest::newRow("21") << 21 << true;
    }
    void longDocumentsAreSampled()
    {
        QFETCH(int, pages);
        QFETCH(bool, sampled);
        QTemporaryDir dir;
        PdfDocument doc;
        QVERIFY(doc.createEmpty());
        while (doc.pageCount() < pages)
            QVERIFY(doc.insertBlankPage(doc.pageCount(), QSizeF(200, 100)));
        bool wasSampled = !sampled;
        const qint64 forecast = doc.estimateCompressedSize(options(72, 55), &wasSampled);
        QCOMPARE(wasSampled, sampled);
        QVERIFY(doc.compressTo(dir.filePath("out.pdf"), options(72, 55)));
        const qint64 written = QFileInfo(dir.filePath("out.pdf")).size();
        if (sampled)
            QVERIFY2(qAbs(forecast - written) < written / 100, qPrintable(QString::number(forecast - written)));
        else
            QCOMPARE(forecast, written);
    }

    void noDocument()
    {
        PdfDocument doc;
        QTemporaryDir dir;
        QVERIFY(!doc.compressTo(dir.filePath("x.pdf"), {}));
        QCOMPARE(doc.lastError(), QString("Нет открытого документа."));
        QVERIFY(!QFileInfo::exists(dir.filePath("x.pdf")));
        const PdfDocument::CompressionEstimate best = doc.estimateMinimumCompressedSize();
        QCOMPARE(best.bytes, qint64(-1));
        QVERIFY(best.label.isEmpty());
        QCOMPARE(best.options.imageDpi, 150);
        QVERIFY(best.options.rasterizePages && !best.options.monochrome && !best.sampled);
    }

    // Re-encoding is not forecast: the file on disk stands for it, and a
    // document without a file has no figure.
    void reencodingForecastIsTheFileSize()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("compress-palette.pdf")));
        bool sampled = true;
        QCOMPARE(doc.estimateCompressedSize(options(150, 55, false, false, false), &sampled),
                 QFileInfo(fixture("compress-palette.pdf")).size());
        QVERIFY(!sampled);
        PdfDocument bytesOnly;
        QVERIFY(bytesOnly.openBytes(readAll(fixture("compress-palette.pdf"))));
        QCOMPARE(bytesOnly.estimateCompressedSize(options(150, 55, false, false, false), nullptr),
                 qint64(-1));
    }

    // A file that cannot be written leaves what was there as it was.
    void failedWriteKeepsTarget()
    {
        QTemporaryDir dir;
        PdfDocument doc;
        QVERIFY(doc.open(fixture("compress-softmask.pdf")));
        QVERIFY(!doc.compressTo(dir.filePath("missing/out.pdf"), {}));
        QVERIFY(!doc.lastError().isEmpty());
        // The new file cannot be made durable: the old one stays, and no
        // half-written sibling is left beside it.
        const QString target = dir.filePath("out.pdf");
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        AtomicFile::TestHooks hooks;
        hooks.sync = [](int) {
            errno = EIO;
            return -1;
        };
        AtomicFile::setTestHooks(hooks);
        const bool rasterOk = doc.compressTo(target, options(72, 55));
        const bool reencodeOk = doc.compressTo(target, options(72, 55, false, false, false));
        AtomicFile::setTestHooks({});
        QVERIFY(!rasterOk && !reencodeOk);
        QVERIFY(!doc.lastError().isEmpty());
        QCOMPARE(readAll(target), QByteArray("old"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.pdf"});
    }

    // A raised cancel stops both modes and the forecast: nothing is
    // written, a file that was there stays, the reason says so.
    void cancelLeavesTarget_data()
    {
        QTest::addColumn<bool>("rasterize");
        QTest::newRow("rasterised") << true;
        QTest::newRow("re-encoded") << false;
    }
    void cancelLeavesTarget()
    {
        QFETCH(bool, rasterize);
        QTemporaryDir dir;
        PdfDocument doc;
        QVERIFY(doc.open(fixture("compress-mixed.pdf")));
        const QString target = dir.filePath("out.pdf");
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        const auto cancel = std::make_shared<std::atomic<bool>>(true);
        QVERIFY(!doc.compressTo(target, options(72, 55, false, false, rasterize), cancel));
        QCOMPARE(doc.lastError(), QStringLiteral("Сжатие отменено."));
        QCOMPARE(readAll(target), QByteArray("old"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.pdf"});
        if (rasterize) {
            QCOMPARE(doc.estimateCompressedSize(options(72, 55), nullptr, cancel), qint64(-1));
            QCOMPARE(doc.estimateMinimumCompressedSize(cancel).bytes, qint64(-1));
        }
    }

    // Re-encoding keeps the text, shrinks the scan, leaves a palette picture
    // in colour, soft-masked ones (in a box, filling the page) see-through
    // and a fax page as stored.
    void reencoding()
    {
        QTemporaryDir dir;
        const auto o = options(150, 55, false, false, false);
        const auto compress = [&](const QString &name) {
            PdfDocument doc;
            const QString out = dir.filePath(name);
            if (!doc.open(fixture(name)) || !doc.compressTo(out, o))
                return QString();
            return out;
        };

        const QString mixed = compress("compress-mixed.pdf");
        QVERIFY(!mixed.isEmpty() && qpdfClean(mixed));
        QCOMPARE(pdftotext(mixed), pdftotext(fixture("compress-mixed.pdf")));
        QVERIFY(QFileInfo(mixed).size() < QFileInfo(fixture("compress-mixed.pdf")).size() / 2);

        const QString palette = compress("compress-palette.pdf");
        QVERIFY(!palette.isEmpty() && qpdfClean(palette));
        const QList<QStringList> paletteRows = imageRows(palette);
        QCOMPARE(paletteRows.size(), 1);
        QCOMPARE(paletteRows.at(0).at(5), QString("rgb"));
        QCOMPARE(paletteRows.at(0).at(8), QString("jpeg"));

        const QString masked = compress("compress-softmask.pdf");
        QVERIFY(!masked.isEmpty() && qpdfClean(masked));
        QCOMPARE(imageRows(masked).value(1).value(2), QString("smask"));
        const QImage page = pdftoppmPage(masked, dir.filePath("masked"));
        QVERIFY(!page.isNull());
        const QColor corner = page.pixelColor(55, 55);  // inside the box, outside the disc
        const QColor centre = page.pixelColor(150, 150);
        QVERIFY2(corner.blue() > 150 && corner.red() < 100, qPrintable(corner.name()));
        QVERIFY2(centre.red() > 150 && centre.blue() < 100, qPrintable(centre.name()));

        // A soft-masked picture filling its page keeps its mask too.
        const QString maskedPage = compress("compress-maskedpage.pdf");
        QVERIFY(!maskedPage.isEmpty() && qpdfClean(maskedPage));
        QCOMPARE(imageRows(maskedPage).value(1).value(2), QString("smask"));

        const QString fax = compress("compress-g4.pdf");
        QVERIFY(!fax.isEmpty() && qpdfClean(fax));
        QVERIFY(storedBytes(imageRows(fax).value(0))
                <= storedBytes(imageRows(fixture("compress-g4.pdf")).value(0)));
    }

    // Pictures are encoded while the engine reads the next ones: every new
    // picture must still go into its own object on its own page.
    void reencodedPicturesKeepTheirPlaces()
    {
        QTemporaryDir dir;
        PdfDocument doc;
        QVERIFY(doc.open(fixture("compress-collage.pdf")));
        const QString out = dir.filePath("collage.pdf");
        QVERIFY2(doc.compressTo(out, options(72, 55, false, false, false)), qPrintable(doc.lastError()));
        QVERIFY(qpdfClean(out));
        const QList<QStringList> rows = imageRows(out);
        QCOMPARE(rows.size(), 12);
        for (const QStringList &row : rows)
            QVERIFY2(row.at(3).toInt() < 400, qPrintable(row.join(' ')));  // every one reduced
        for (int page = 1; page <= 3; ++page) {
            const auto render = [&](const QString &pdf, const QString &name) {
                const QString prefix = dir.filePath(name + QString::number(page));
                run("pdftoppm", {"-r", "72", "-png", "-singlefile", "-f", QString::number(page),
                                 "-l", QString::number(page), pdf, prefix});
                return QImage(prefix + ".png");
            };
            const QImage before = render(fixture("compress-collage.pdf"), "before");
            const QImage after = render(out, "after");
            QVERIFY(!before.isNull() && before.size() == after.size());
            for (int k = 0; k < 4; ++k) {
                // The centre of picture k, counted from the page's top.
                const QPoint centre(105 + (k % 2) * 190, 300 - (80 + (k / 2) * 140));
                const QColor a = before.pixelColor(centre), b = after.pixelColor(centre);
                const int off = std::abs(a.red() - b.red()) + std::abs(a.green() - b.green())
                                + std::abs(a.blue() - b.blue());
                QVERIFY2(off < 40, qPrintable(QString("page %1 picture %2: %3 became %4")
                                                  .arg(page).arg(k).arg(a.name(), b.name())));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestCompress)
#include "tst_compress.moc"
