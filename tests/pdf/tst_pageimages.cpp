// Picture blocks: image objects and pictures in forms with their size
// limits, background patches and stored blocks left out, and coloured ink
// areas of scanned pages.

#include "pdf/pdfdocument.h"
#include "tests/support/testsupport.h"

#include <QJsonArray>
#include <QtTest>

using namespace testsupport;

namespace {

bool near(const QRectF &a, const QRectF &b, double tolerance = 0.5)
{
    return qAbs(a.x() - b.x()) < tolerance && qAbs(a.y() - b.y()) < tolerance
           && qAbs(a.width() - b.width()) < tolerance && qAbs(a.height() - b.height()) < tolerance;
}

QString describe(const std::vector<TextBlock> &blocks)
{
    QStringList out;
    for (const TextBlock &b : blocks)
        out << QString("(%1 %2 %3 %4%5)")
                   .arg(b.rect.x())
                   .arg(b.rect.y())
                   .arg(b.rect.width())
                   .arg(b.rect.height())
                   .arg(b.inkLayer ? " ink" : "");
    return out.join(' ');
}

}  // namespace

class TestPageImages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_doc.open(fixture("reading-images.pdf"))); }

    void imageObjectsAndForms()
    {
        const std::vector<TextBlock> blocks = m_doc.extractImages(0);
        // The logo, the small grey picture and the form with its picture five
        // forms deep; not the 3.9 pt sliver, the 40:1 strip, the background
        // patch or the picture six forms deep. The logo is not found again as
        // an ink area.
        QCOMPARE(blocks.size(), size_t(3));
        QVERIFY2(near(blocks[0].rect, QRectF(300, 600, 120, 80)), qPrintable(describe(blocks)));
        QVERIFY(near(blocks[1].rect, QRectF(400, 400, 50, 50)));
        QVERIFY(near(blocks[2].rect, QRectF(72, 200, 60, 60)));
        for (const TextBlock &b : blocks) {
            QCOMPARE(b.text, QString("[image]"));
            QVERIFY(b.isImage && !b.inkLayer && b.lines.empty());
            QCOMPARE(b.page, 0);
            QCOMPARE(b.originalRect, b.rect);
            QCOMPARE(b.image.format(), QImage::Format_ARGB32_Premultiplied);
        }
        // The logo's own pixels: a gradient from (220, 40, 60) at its top left.
        const QImage logo = blocks[0].image;
        QCOMPARE(logo.size(), QSize(120, 80));
        const QColor c = logo.pixelColor(0, 0);
        QVERIFY2(qAbs(c.red() - 220) < 12 && qAbs(c.green() - 40) < 12 && qAbs(c.blue() - 60) < 12,
                 qPrintable(c.name()));
        // The form's picture is cut from the page at two pixels per point.
        QCOMPARE(blocks[2].image.size(), QSize(120, 120));
    }

    void inkAreasOfAScan()
    {
        const std::vector<TextBlock> blocks = m_doc.extractImages(1);
        // The page-sized scan is no block; its red mark and its two blue
        // strokes (within 6 pt of each other: one area) are, black text is not.
        QCOMPARE(blocks.size(), size_t(2));
        for (const TextBlock &b : blocks)
            QVERIFY2(b.inkLayer && b.isImage, qPrintable(describe(blocks)));
        // Scan pixels are 0.48 pt: the red ring spans 900..1050 px at 150 dpi.
        const QRectF ring = blocks[0].rect;
        QVERIFY2(qAbs(ring.x() - 900 * 0.48) < 3 && qAbs(ring.width() - 150 * 0.48) < 4,
                 qPrintable(describe(blocks)));
        const QRectF strokes = blocks[1].rect;
        QVERIFY2(qAbs(strokes.x() - 200 * 0.48) < 4 && qAbs(strokes.right() - 600 * 0.48) < 4,
                 qPrintable(describe(blocks)));

        // Only coloured pixels stay; the paper and black text are transparent.
        const QImage picture = blocks[1].image.convertToFormat(QImage::Format_ARGB32);
        qint64 opaque = 0, blue = 0, clear = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb p = picture.pixel(x, y);
                if (qAlpha(p) == 0) {
                    ++clear;
                    continue;
                }
                ++opaque;
                blue += qBlue(p) > qRed(p);
            }
        }
        QVERIFY(clear > opaque);
        QVERIFY(opaque > 200);
        QCOMPARE(blue, opaque);
    }

    // A large coloured area and red text set in a font: neither is a mark.
    void colouredAreaAndTextAreNoInk()
    {
        const std::vector<TextBlock> blocks = m_doc.extractImages(2);
        QVERIFY2(blocks.empty(), qPrintable(describe(blocks)));
        QVERIFY(m_doc.extractAllText(2).contains("dBlackPtComp"));
    }

    void storedBlocksAreSkipped()
    {
        PdfDocument rich;
        QVERIFY(rich.open(fixture("reading-rich.pdf")));
        QVERIFY(rich.extractImages(0).empty());
    }

    void command()
    {
        QTemporaryDir dir;
        const QJsonObject r = devtool({"images", fixture("reading-images.pdf"), "2", "--save",
                                       dir.path()});
        QVERIFY2(r.value("ok").toBool(), qPrintable(r.value("error").toString()));
        const QJsonArray images = r.value("images").toArray();
        QCOMPARE(images.size(), 2);
        const QJsonObject first = images[0].toObject();
        QVERIFY(first.value("inkLayer").toBool());
        QVERIFY(QImage(first.value("file").toString()).hasAlphaChannel());
        int code = 0;
        devtool({"images", fixture("reading-images.pdf"), "0"}, &code);
        QVERIFY(code != 0);
    }

    void nothingWithoutDocument()
    {
        PdfDocument none;
        QVERIFY(none.extractImages(0).empty());
        QVERIFY(m_doc.extractImages(42).empty());
    }

private:
    PdfDocument m_doc;
};

QTEST_GUILESS_MAIN(TestPageImages)
#include "tst_pageimages.moc"
