// Scanned-ink eraser: letters and their fringe give way to the paper around
// them, rules stay, nothing gets darker; judged on synthetic pictures and on
// a real scan crop with tesseract.

#include "tests/support/testsupport.h"
#include "text/textbackground.h"

#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QImage paper(int w, int h, QColor colour = Qt::white)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(colour);
    return img;
}

void fillRect(QImage &img, const QRect &r, QColor colour = Qt::black)
{
    QPainter p(&img);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(r, colour);
}

// The picture with one area erased, the target being the picture itself.
QImage erased(const QImage &img, const QRectF &area)
{
    QImage out = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    TextBackground::drawRasterTextEraser(p, img, QRectF(img.rect()), area);
    p.end();
    return out.convertToFormat(QImage::Format_ARGB32);
}

QImage erasedAll(const QImage &img, const QList<QRectF> &areas)
{
    QImage out = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    TextBackground::drawRasterTextErasers(p, img, QRectF(img.rect()), areas);
    p.end();
    return out.convertToFormat(QImage::Format_ARGB32);
}

int gray(const QImage &img, int x, int y)
{
    return qGray(img.pixel(x, y));
}

bool noPixelDarker(const QImage &before, const QImage &after)
{
    const QImage a = before.convertToFormat(QImage::Format_RGB32);
    const QImage b = after.convertToFormat(QImage::Format_RGB32);
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (qRed(q) < qRed(p) || qGreen(q) < qGreen(p) || qBlue(q) < qBlue(p))
                return false;
        }
    return true;
}

} // namespace

class TestTextBackground : public QObject
{
    Q_OBJECT

private slots:
    void nothingToDo()
    {
        QImage img = paper(100, 60);
        fillRect(img, QRect(96, 10, 4, 10));
        // After the 2-pixel margin and clipping this area is 1 pixel wide.
        QCOMPARE(erased(img, QRectF(101.5, 10, 5, 10)), img);
        QCOMPARE(erased(img, QRectF(40, 10, 0, 10)), img);
        QImage out = img;
        QPainter p(&out);
        TextBackground::drawRasterTextEraser(p, img, QRectF(0, 0, 0, 60), QRectF(96, 10, 4, 10));
        TextBackground::drawRasterTextEraser(
            p, QImage(), QRectF(img.rect()), QRectF(96, 10, 4, 10));
        TextBackground::drawRasterTextErasers(p, img, QRectF(img.rect()), {});
        p.end();
        QCOMPARE(out, img);
    }

    void paperOnlyStaysAsItIs()
    {
        QImage img = paper(80, 50, QColor(200, 190, 180));
        QCOMPARE(erased(img, QRectF(10, 10, 50, 30)), img);
    }

    void lettersGiveWayToPaper()
    {
        QImage img = paper(120, 60, QColor(235, 230, 220));
        fillRect(img, QRect(30, 20, 4, 20), QColor(20, 20, 20));
        fillRect(img, QRect(40, 20, 12, 3), QColor(20, 20, 20));
        const QImage out = erased(img, QRectF(25, 15, 40, 30));
        for (int y = 20; y < 40; ++y)
            QCOMPARE(out.pixel(31, y), qRgb(235, 230, 220));
        QCOMPARE(out.pixel(45, 21), qRgb(235, 230, 220));
        QVERIFY(noPixelDarker(img, out));
    }

    void horizontalRules()
    {
        QImage img = paper(200, 60);
        fillRect(img, QRect(0, 29, 200, 2)); // crosses the whole crop
        fillRect(img, QRect(60, 45, 30, 2)); // a dash inside the crop
        fillRect(img, QRect(100, 15, 3, 10)); // a letter stroke above the rule
        const QImage out = erased(img, QRectF(20, 10, 160, 40));
        for (int x = 18; x < 182; ++x) {
            QCOMPARE(gray(out, x, 29), 0);
            QCOMPARE(gray(out, x, 30), 0);
        }
        QCOMPARE(gray(out, 70, 45), 255);
        QCOMPARE(gray(out, 101, 20), 255);
    }

    void ruleLengthThreshold_data()
    {
        QTest::addColumn<int>("areaHeight");
        QTest::addColumn<int>("lineLength");
        QTest::addColumn<bool>("survives");
        // Crop height h = area + 4; a rule needs max(2h, 40) pixels.
        QTest::newRow("short crop, 40 pixels") << 10 << 40 << true;
        QTest::newRow("short crop, 39 pixels") << 10 << 39 << false;
        QTest::newRow("crop 30 high, 60 pixels") << 26 << 60 << true;
        QTest::newRow("crop 30 high, 59 pixels") << 26 << 59 << false;
    }

    void ruleLengthThreshold()
    {
        QFETCH(int, areaHeight);
        QFETCH(int, lineLength);
        QFETCH(bool, survives);
        QImage img = paper(200, 80);
        fillRect(img, QRect(50, 30, lineLength, 1));
        const QImage out = erased(img, QRectF(10, 25, 180, areaHeight));
        QCOMPARE(gray(out, 60, 30) == 0, survives);
    }

    void verticalRules_data()
    {
        QTest::addColumn<int>("areaHeight");
        QTest::addColumn<bool>("survives");
        QTest::newRow("crop 64 high") << 60 << true;
        QTest::newRow("crop 40 high") << 36 << true;
        QTest::newRow("crop 39 high") << 35 << false;
    }

    void verticalRules()
    {
        QFETCH(int, areaHeight);
        QFETCH(bool, survives);
        QImage img = paper(100, 100);
        fillRect(img, QRect(50, 0, 2, 100));
        const QImage out = erased(img, QRectF(20, 10, 60, areaHeight));
        QCOMPARE(gray(out, 50, 30) == 0, survives);
    }

    // A vertical stroke that does not run from the top to the bottom of the
    // crop is a letter, however tall.
    void tallLetterIsNoRule()
    {
        QImage img = paper(100, 100);
        fillRect(img, QRect(50, 14, 2, 70));
        const QImage out = erased(img, QRectF(20, 10, 60, 80));
        QCOMPARE(gray(out, 50, 40), 255);
    }

    void fringeWithoutPaperBecomesWhite()
    {
        QImage img = paper(100, 100, QColor(220, 220, 220));
        fillRect(img, QRect(35, 35, 30, 30));
        const QImage out = erased(img, QRectF(30, 30, 40, 40));
        QCOMPARE(out.pixel(50, 50), qRgb(255, 255, 255)); // ten pixels from any paper
        QCOMPARE(out.pixel(36, 50), qRgb(220, 220, 220)); // paper two pixels away
    }

    void neverDarker()
    {
        // Ink with a bright green channel over grey paper: the fill only lightens.
        QImage img = paper(80, 40, QColor(200, 200, 200));
        fillRect(img, QRect(20, 10, 20, 15), QColor(30, 250, 30));
        const QImage out = erased(img, QRectF(15, 5, 40, 25));
        QCOMPARE(out.pixel(25, 15), qRgb(200, 250, 200));
        QVERIFY(noPixelDarker(img, out));
    }

    void transparentPixelsAreNotInk()
    {
        QImage img = paper(80, 40);
        fillRect(img, QRect(20, 10, 20, 15), QColor(0, 0, 0, 23));
        // Painted on a clear canvas, the result shows exactly what was cleaned.
        QImage out(img.size(), QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter p(&out);
        TextBackground::drawRasterTextEraser(p, img, QRectF(img.rect()), QRectF(15, 5, 40, 25));
        p.end();
        QCOMPARE(out.convertToFormat(QImage::Format_ARGB32).pixel(25, 15), qRgba(0, 0, 0, 23));
    }

    // A later area sees what the earlier ones left: the left half of a big
    // blot goes first, then the rest is small enough to count as ink.
    void laterAreasSeeEarlierResults()
    {
        QImage img = paper(100, 100);
        fillRect(img, QRect(20, 20, 60, 60));
        const QRectF left(20, 10, 30, 80), whole(20, 20, 60, 60);
        const QImage alone = erasedAll(img, { whole });
        QCOMPARE(gray(alone, 65, 50), 0); // on its own the blot is the paper
        const QImage both = erasedAll(img, { left, whole });
        QCOMPARE(gray(both, 30, 50), 255);
        QCOMPARE(gray(both, 65, 50), 255);
    }

    void scaledTarget()
    {
        // A 200 x 100 picture shown at half size at (10, 20).
        QImage img = paper(200, 100);
        fillRect(img, QRect(100, 40, 10, 10));
        fillRect(img, QRect(160, 40, 10, 10));
        QImage canvas(300, 200, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::white);
        QPainter p(&canvas);
        const QRectF target(10, 20, 100, 50);
        p.drawImage(target, img);
        TextBackground::drawRasterTextErasers(p, img, target, { QRectF(58, 38, 9, 9) });
        p.end();
        QVERIFY(gray(canvas, 62, 42) > 240); // the first square is gone
        QVERIFY(gray(canvas, 92, 42) < 20); // the other one stays
    }

    // Word boxes from tesseract on a 300-dpi scan crop: afterwards tesseract
    // finds none of those words, the rule through the crop survives, and no
    // pixel is darker than before.
    void scanCropJudgedByTesseract()
    {
        const QString png = testsupport::fixture("layout-scan.png");
        const QString tsv = testsupport::fixture("layout-scan.tsv");
        QTemporaryDir dir;
        const QString out = dir.filePath("erased.png");
        int code = -1;
        const QJsonObject r = testsupport::devtool({ "erase", png, tsv, out }, &code);
        QCOMPARE(code, 0);
        QVERIFY(r.value("areas").toInt() >= 7);

        QStringList words;
        for (const QByteArray &row : testsupport::readAll(tsv).split('\n')) {
            const QList<QByteArray> cols = row.split('\t');
            if (cols.size() >= 12 && cols[0] == "5" && !cols[11].trimmed().isEmpty())
                words << QString::fromUtf8(cols[11].trimmed());
        }
        QCOMPARE(words.size(), 7);
        const auto ocr = [](const QString &path) {
            const testsupport::ToolResult t
                = testsupport::run("tesseract", { path, "-", "-l", "eng", "--dpi", "300" });
            return QString::fromUtf8(t.out);
        };
        const QString before = ocr(png);
        QVERIFY(before.contains("Temperature"));
        const QString after = ocr(out);
        for (const QString &w : words)
            QVERIFY2(!after.contains(w, Qt::CaseInsensitive), qPrintable(w + " in: " + after));

        // Plain channel copies: a conversion to grey would bring in the
        // pictures' colour spaces and blur the comparison.
        const QImage a = QImage(png).convertToFormat(QImage::Format_RGB32);
        const QImage b = QImage(out).convertToFormat(QImage::Format_RGB32);
        QVERIFY(noPixelDarker(a, b));
        const auto ruleColumns = [](const QImage &img) {
            int dark = 0;
            for (int x = 0; x < img.width(); ++x) {
                int darkest = 255;
                for (int y = 234; y <= 240; ++y)
                    darkest = std::min(darkest, qGreen(img.pixel(x, y)));
                dark += darkest < 100;
            }
            return dark;
        };
        QVERIFY(ruleColumns(a) >= a.width() - 4);
        QCOMPARE(ruleColumns(b), ruleColumns(a));
    }
};

QTEST_MAIN(TestTextBackground)
#include "tst_textbackground.moc"
