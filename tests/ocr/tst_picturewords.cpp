// Words read on a picture with too little confidence to be edited as text:
// the picture block keeps them as invisible lines, and the saved page has
// them as invisible text over the picture, once however often it is saved.

#include "ocr/ocrpictures.h"
#include "pdf/pdfdocument.h"
#include "tests/support/testsupport.h"

#include <QtTest>

using namespace OcrPipeline;

namespace {

TextBlock picture(const QRectF &rect)
{
    TextBlock block;
    block.isImage = true;
    block.rect = block.originalRect = rect;
    return block;
}

OcrWord word(const QString &text, const QRectF &rect)
{
    return { text, rect, 20 };
}

} // namespace

class TestPictureWords : public QObject
{
    Q_OBJECT

private slots:
    void wordsGoToThePictureHoldingThem()
    {
        // Page points, y up: a code picture above a diagram.
        std::vector<TextBlock> pictures { picture(QRectF(50, 500, 300, 100)),
            picture(QRectF(50, 200, 300, 200)) };
        const std::vector<OcrWord> words {
            word("putchar", QRectF(200, 560, 60, 12)),
            word("sizeof", QRectF(60, 561, 50, 11)), // same line, further left
            word("return", QRectF(60, 520, 50, 12)), // the next line down
            word("axis", QRectF(100, 250, 30, 10)), // on the diagram
            word("half", QRectF(330, 300, 50, 10)), // two fifths on the diagram
            word("outside", QRectF(400, 100, 50, 10)),
        };
        keepWordsOnPictures(pictures, words);

        const TextBlock &code = pictures[0];
        QCOMPARE(code.lines.size(), size_t(2));
        QCOMPARE(code.lines[0].text, QStringLiteral("sizeof putchar"));
        QCOMPARE(code.lines[0].words.size(), size_t(2));
        QCOMPARE(code.lines[0].rect, QRectF(60, 560, 200, 12));
        QCOMPARE(code.lines[1].text, QStringLiteral("return"));
        for (const TextBlock::Line &line : code.lines)
            QVERIFY(line.invisible && !line.matchFonts);
        QVERIFY(code.text.isEmpty());
        QCOMPARE(pictures[1].lines.size(), size_t(1));
        QCOMPARE(pictures[1].lines[0].text, QStringLiteral("axis"));
    }

    void savedPageFindsThePicturesWords()
    {
        PdfDocument document;
        QVERIFY(document.open(testsupport::fixture("dococr-scan.pdf")));
        const QSizeF page = document.pageSize(0);
        TextBlock pictureBlock = picture(QRectF(20, 20, page.width() / 2, page.height() / 2));
        pictureBlock.image = document.renderPageRegion(0, 2, QRectF(20, 20, 100, 60));
        std::vector<TextBlock> pictures { pictureBlock };
        keepWordsOnPictures(pictures,
            { word("sizeof", QRectF(30, 60, 40, 12)), word("putchar", QRectF(80, 60, 50, 12)) });
        const QImage before = document.renderPage(0, 1, 0);

        QVERIFY(document.overlayOcrText(0, pictures, false));
        QCOMPARE(document.extractAllText(0).count(QStringLiteral("sizeof putchar")), 1);
        // Invisible: the page looks as it did.
        QCOMPARE(document.renderPage(0, 1, 0), before);
        // Written again, the earlier words under the picture give way.
        QVERIFY(document.overlayOcrText(0, pictures, false));
        QCOMPARE(document.extractAllText(0).count(QStringLiteral("sizeof")), 1);
        // Moved, the words go with the picture.
        pictures[0].rect.translate(0, 40);
        QVERIFY(document.overlayOcrText(0, pictures, false));
        QCOMPARE(document.extractAllText(0).count(QStringLiteral("sizeof")), 1);
        QVERIFY(!document.findText(0, QStringLiteral("putchar")).isEmpty());
    }
};

QTEST_MAIN(TestPictureWords)
#include "tst_picturewords.moc"
