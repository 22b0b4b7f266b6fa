// The rules of page and region recognition (which region is usable, the
// render zooms, which edited blocks touch a region and survive a run) and
// the page functions' failures that need no recognition: a missing copy, a
// region the page picture does not reach, a page that cannot be rendered.

#include "ocr/ocrengine.h"
#include "ocr/workflow/pageocrjob.h"
#include "pdf/pdfdocument.h"
#include "tests/support/testsupport.h"

#include <QtTest>
#include <optional>

// Test data columns are stored as QVariant, so addColumn and QFETCH need this type to be known to
// the meta-type system.
Q_DECLARE_METATYPE(std::optional<QRectF>)

namespace {

// A block at `rect` (PDF points, origin bottom-left).
TextBlock blockAt(const QRectF &rect, const QString &text = QStringLiteral("Текст"))
{
    TextBlock block;
    // originalRect is set as for a block that came from the page. insertedPicture() leaves it
    // unset, and isInsertedImageObject() tells the two apart by that.
    block.rect = block.originalRect = rect;
    block.text = text;
    return block;
}

TextBlock insertedPicture(const QRectF &rect)
{
    TextBlock block;
    block.rect = rect;
    block.isImage = true;
    block.image = QImage(8, 8, QImage::Format_ARGB32);
    block.image.fill(Qt::red);
    return block;
}

std::shared_ptr<PdfDocument> openFixture(const QString &name)
{
    auto document = std::make_shared<PdfDocument>();
    if (!document->open(testsupport::fixture(name)))
        return {};
    return document;
}

} // namespace

class TestPageOcrJob : public QObject
{
    Q_OBJECT

private slots:
    // The rows are all asked about page 0 of 595 by 842 points. A negative size is normalised, so
    // (250, 260, -150, -60) becomes 100 to 250 across and 200 to 260 down; the region is clipped
    // to the page, and a side under 4 points makes it unusable.
    void usableRegion_data()
    {
        QTest::addColumn<bool>("asked");
        QTest::addColumn<int>("regionPage");
        QTest::addColumn<QRectF>("region");
        QTest::addColumn<std::optional<QRectF>>("usable");
        const QRectF inside(100, 200, 150, 60);
        QTest::newRow("inside") << true << 0 << inside << std::optional<QRectF>(inside);
        QTest::newRow("not asked") << false << 0 << inside << std::optional<QRectF>();
        QTest::newRow("other page") << true << 1 << inside << std::optional<QRectF>();
        QTest::newRow("no page") << true << -1 << inside << std::optional<QRectF>();
        QTest::newRow("3 pt wide")
            << true << 0 << QRectF(100, 200, 3, 60) << std::optional<QRectF>();
        QTest::newRow("drawn upwards")
            << true << 0 << QRectF(250, 260, -150, -60) << std::optional<QRectF>(inside);
        QTest::newRow("partly outside, clipped") << true << 0 << QRectF(-20, 820, 100, 50)
                                                 << std::optional<QRectF>(QRectF(0, 820, 80, 22));
        // 842 - 839 leaves 3 points of height, so the size limit applies to what remains after
        // clipping, not to the 50 points drawn.
        QTest::newRow("clipped under 4 pt")
            << true << 0 << QRectF(400, 839, 50, 50) << std::optional<QRectF>();
    }

    void usableRegion()
    {
        QFETCH(bool, asked);
        QFETCH(int, regionPage);
        QFETCH(QRectF, region);
        QFETCH(std::optional<QRectF>, usable);
        const std::optional<QRectF> got
            = PageOcrRules::usableRegion(asked, regionPage, region, 0, QSizeF(595, 842));
        QCOMPARE(got.has_value(), usable.has_value());
        if (usable)
            QCOMPARE(*got, *usable);
    }

    // A region's zoom depends on its height, from up to 4 for 20 points down to 2 for 500, and
    // ignores the setting; a whole page uses the setting when it is positive. In both cases the
    // recommended zoom is the upper limit, so a setting of 10 gives the recommended value.
    void renderZoom_data()
    {
        const QSizeF a4(595, 842);
        const double recommended = OcrEngine::recommendedRenderZoom(a4);
        QTest::addColumn<QSizeF>("pageSize");
        QTest::addColumn<double>("regionHeight"); // 0: whole page
        QTest::addColumn<double>("setting");
        QTest::addColumn<double>("zoom");
        // Taking the minimum lets the row hold whether the recommended zoom for A4 is above or
        // below 4.
        QTest::newRow("region 20 pt") << a4 << 20.0 << 0.0 << std::min(4.0, recommended);
        QTest::newRow("region 100 pt") << a4 << 100.0 << 0.0 << 2.5;
        QTest::newRow("region 500 pt") << a4 << 500.0 << 0.0 << 2.0;
        QTest::newRow("region ignores the setting") << a4 << 100.0 << 1.0 << 2.5;
        // A page so large that the recommended zoom is below the region's.
        const QSizeF poster(2000, 3000);
        QTest::newRow("region on a poster")
            << poster << 20.0 << 0.0 << OcrEngine::recommendedRenderZoom(poster);
        QTest::newRow("page, setting 0") << a4 << 0.0 << 0.0 << recommended;
        QTest::newRow("page, negative setting") << a4 << 0.0 << -2.0 << recommended;
        QTest::newRow("page, setting 1.5") << a4 << 0.0 << 1.5 << 1.5;
        QTest::newRow("page, setting 10") << a4 << 0.0 << 10.0 << recommended;
    }

    void renderZoom()
    {
        QFETCH(QSizeF, pageSize);
        QFETCH(double, regionHeight);
        QFETCH(double, setting);
        QFETCH(double, zoom);
        const std::optional<QRectF> region = regionHeight > 0
            ? std::optional<QRectF>(QRectF(10, 10, 100, regionHeight))
            : std::nullopt;
        QCOMPARE(PageOcrRules::renderZoom(pageSize, region, setting), zoom);
    }

    // The font zoom follows the same rule as a whole page's. The picture values fit 300 divided by
    // the argument with a ceiling of 3: 300 / 5 = 60 is cut to 3, 300 / 200 is 1.5 and 300 / 600
    // is 0.5.
    void otherZooms()
    {
        const QSizeF a4(595, 842);
        const double recommended = OcrEngine::recommendedRenderZoom(a4);
        QCOMPARE(PageOcrRules::fontMatchingZoom(a4, 0), recommended);
        QCOMPARE(PageOcrRules::fontMatchingZoom(a4, 1.5), 1.5);
        QCOMPARE(PageOcrRules::fontMatchingZoom(a4, 10), recommended);
        QCOMPARE(PageOcrRules::pictureBlockZoom(5), 3.0);
        QCOMPARE(PageOcrRules::pictureBlockZoom(200), 1.5);
        QCOMPARE(PageOcrRules::pictureBlockZoom(600), 0.5);
    }

    void touchingTheRegion_data()
    {
        // Region (origin top-left) 100..200 across, 100..150 down, on a page
        // 842 pt high: in PDF points its bottom edge is y = 692.
        QTest::addColumn<QRectF>("block");
        QTest::addColumn<bool>("touches");
        QTest::newRow("inside") << QRectF(120, 700, 40, 10) << true;
        // The block's top is at 680 + 11.2 = 691.2, which is 0.8 below the region's edge at 692,
        // and it still touches; in the next row 690.8 leaves a gap of 1.2 and does not. The
        // tolerance lies between those two gaps.
        QTest::newRow("0.8 pt below") << QRectF(120, 680, 40, 11.2) << true;
        QTest::newRow("1.2 pt below") << QRectF(120, 680, 40, 10.8) << false;
        QTest::newRow("0.8 pt left") << QRectF(60, 700, 39.2, 10) << true;
        QTest::newRow("1.2 pt left") << QRectF(60, 700, 38.8, 10) << false;
        QTest::newRow("far away") << QRectF(300, 100, 40, 10) << false;
    }

    void touchingTheRegion()
    {
        QFETCH(QRectF, block);
        QFETCH(bool, touches);
        QCOMPARE(PageOcrRules::blockIntersectsTopOriginRect(
                     blockAt(block), QRectF(100, 100, 100, 50), 842),
            touches);
    }

    // An inserted picture is kept even when it lies inside the region. The extracted one counts as
    // page content, so recognising the whole page drops it, and a region keeps it only because it
    // lies elsewhere.
    void keptBlocks()
    {
        const TextBlock inRegion = blockAt(QRectF(120, 700, 40, 10), QStringLiteral("внутри"));
        const TextBlock outside = blockAt(QRectF(300, 100, 40, 10), QStringLiteral("снаружи"));
        const TextBlock picture = insertedPicture(QRectF(120, 700, 20, 20));
        TextBlock extracted = insertedPicture(QRectF(300, 300, 20, 20));
        extracted.originalRect = extracted.rect; // a picture of the page itself
        const std::vector<TextBlock> edited { inRegion, outside, picture, extracted };
        QVERIFY(PageOcrRules::isInsertedImageObject(picture));
        QVERIFY(!PageOcrRules::isInsertedImageObject(extracted));
        // Same rectangle and same unset originalRect as the inserted picture, so the null image
        // alone decides the answer.
        TextBlock noImage = picture;
        noImage.image = QImage();
        QVERIFY(!PageOcrRules::isInsertedImageObject(noImage));

        // The whole page keeps only the inserted picture; a region also the
        // blocks away from it, in their order.
        const auto texts = [](const std::vector<TextBlock> &blocks) {
            QStringList out;
            for (const TextBlock &b : blocks)
                out << (b.isImage ? QStringLiteral("picture") : b.text);
            return out;
        };
        QCOMPARE(
            texts(PageOcrRules::keptBlocks(edited, std::nullopt, 842)), QStringList { "picture" });
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments. The first picture is the inserted one inside the region, the second the
        // extracted one, kept for lying outside it.
        QCOMPARE(texts(PageOcrRules::keptBlocks(edited, QRectF(100, 100, 100, 50), 842)),
            (QStringList { "снаружи", "picture", "picture" }));
    }

    // The calls share one request that is altered between steps, so their order matters: a step
    // has to remove the previous cause of failure before it sets up its own.
    void pageFunctionFailures()
    {
        const std::atomic<bool> go(false);
        QList<int> percents;
        const PageProgressCallback progress
            = [&percents](int percent, const QString &) { percents << percent; };

        PageOcrRequest request;
        request.page = 0;
        request.pageSize = QSizeF(595, 842);
        request.zoom = 1;
        OcrPageResult result = recognizeEditablePage(request, go, progress);
        QCOMPARE(result.status, int(OcrPageResult::Error));
        QCOMPARE(result.message, QStringLiteral("Не удалось подготовить копию PDF"));

        request.document = openFixture(QStringLiteral("text.pdf"));
        QVERIFY(request.document);
        request.pageSize = request.document->pageSize(0);
        // A region the rendered page does not reach has nothing to show.
        request.region = QRectF(request.pageSize.width() + 10, 10, 50, 50);
        result = recognizeEditablePage(request, go, progress);
        QCOMPARE(result.status, int(OcrPageResult::Error));
        QCOMPARE(result.message, QStringLiteral("Не удалось подготовить изображение"));
        // A page that does not exist cannot be rendered either.
        request.region.reset();
        // Percents from the earlier calls would break the check below that one run reports in
        // ascending order.
        percents.clear();
        // Pages count from 0, so the page count is one past the last page. The region had to go
        // first, since it would give the same message and hide whether the missing page was
        // noticed.
        request.page = request.document->pageCount();
        result = recognizeEditablePage(request, go, progress);
        QCOMPARE(result.message, QStringLiteral("Не удалось подготовить изображение"));
        QVERIFY(!percents.isEmpty());
        QVERIFY(std::is_sorted(percents.begin(), percents.end()));

        // Cancelled before rendering: an error without a message.
        const std::atomic<bool> stop(true);
        // Back to an existing page without a region, so the cancel flag is the only cause left.
        // The empty message lets a caller tell a cancel from a real failure, and the empty
        // callback must be accepted as well.
        request.page = 0;
        result = recognizeEditablePage(request, stop, {});
        QCOMPARE(result.status, int(OcrPageResult::Error));
        QVERIFY(result.message.isEmpty());

        FontMatchRequest fonts;
        fonts.document = request.document;
        // Again one past the last page: font matching fails with the same message as recognition
        // and hands back no blocks.
        fonts.page = request.document->pageCount();
        fonts.pageSize = request.pageSize;
        fonts.zoom = 2;
        result = matchBlockFontsOnPage(fonts, go, {});
        QCOMPARE(result.status, int(OcrPageResult::Error));
        QCOMPARE(result.message, QStringLiteral("Не удалось подготовить изображение"));
        QVERIFY(result.blocks.empty());

        PictureBlockOcrRequest picture;
        picture.document = request.document;
        picture.page = 0;
        picture.rect = QRectF(request.pageSize.width() + 10, 10, 50, 50);
        picture.zoom = 2;
        result = recognizePictureBlock(picture, go, {});
        QCOMPARE(result.status, int(OcrPageResult::Error));
        QCOMPARE(result.message, QStringLiteral("Не удалось подготовить изображение"));
    }
};

QTEST_MAIN(TestPageOcrJob)
#include "tst_pageocrjob.moc"
