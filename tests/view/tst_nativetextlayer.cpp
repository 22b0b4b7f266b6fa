// The page's own text layer as editable blocks: decorative separators and
// padding, ink-picture noise, the thin-layer test, reading order, and the
// blocks real fixture pages give.

#include "pdf/pdfdocument.h"
#include "text/textparagraph.h"
#include "tests/support/testsupport.h"
#include "view/editing/nativetextlayer.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace testsupport;

namespace {

TextBlock textBlock(const QString &text, QRectF rect = QRectF(0, 0, 50, 10))
{
    TextBlock b;
    b.text = text;
    b.rect = b.originalRect = rect;
    return b;
}

TextBlock inkPicture(QRectF rect)
{
    TextBlock p;
    p.isImage = p.inkLayer = true;
    p.rect = p.originalRect = rect;
    return p;
}

QStringList texts(const std::vector<TextBlock> &blocks)
{
    QStringList out;
    for (const TextBlock &b : blocks)
        out << b.text;
    return out;
}

} // namespace

class TestNativeTextLayer : public QObject
{
    Q_OBJECT
private slots:
    void separators_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("separator");
        QTest::newRow("underscores") << "_____" << true;
        QTest::newRow("spaced hyphens") << "- - - -" << true;
        QTest::newRow("em dashes") << QString::fromUtf8("———") << true;
        QTest::newRow("mixed with tab") << QString::fromUtf8("_\t–\u00A0_") << true;
        QTest::newRow("two hyphens") << "--" << false;
        QTest::newRow("padded two hyphens") << "  --  " << false;
        QTest::newRow("full stops") << "......" << false;
        QTest::newRow("word and underscores") << "Name ____" << false;
    }
    void separators()
    {
        QFETCH(QString, text);
        QFETCH(bool, separator);
        QCOMPARE(isDecorativeNativeSeparator(textBlock(text)), separator);
    }

    void padding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stripped");
        QTest::newRow("leading underscores") << "_____ Ivanov"
                                             << "Ivanov";
        QTest::newRow("label and fill-in") << "Name: ________"
                                           << "Name:";
        QTest::newRow("framed word") << "____word____"
                                     << "word";
        QTest::newRow("two hyphens alone") << "--"
                                           << "--";
        QTest::newRow("letter and two hyphens") << "a--"
                                                << "a--";
        QTest::newRow("only decoration") << "  ___ --- "
                                         << "";
        QTest::newRow("short run kept") << "__x__"
                                        << "__x__";
    }
    void padding()
    {
        QFETCH(QString, text);
        QFETCH(QString, stripped);
        QCOMPARE(stripNativeDecorativePadding(text), stripped);
    }

    void expandedRects()
    {
        // A 10 pt line 6 pt high grows to 11.8 pt, 0.75 pt wider each side.
        const QRectF r = expandedNativeTextRect(QRectF(10, 100, 50, 6), 10);
        QVERIFY(qAbs(r.height() - 11.8) < 1e-9);
        QVERIFY(qAbs(r.y() - (100 - 2.9)) < 1e-9);
        QCOMPARE(r.x(), 9.25);
        QCOMPARE(r.width(), 51.5);
        // Already taller than the target: only the sides.
        QCOMPARE(expandedNativeTextRect(QRectF(0, 0, 10, 20), 10), QRectF(-0.75, 0, 11.5, 20));
        // A tiny font still gets 8 pt.
        QCOMPARE(expandedNativeTextRect(QRectF(0, 0, 10, 2), 3).height(), 8.0);
        QCOMPARE(expandedNativeTextRect(QRectF(0, 0, 0, 5), 10), QRectF(0, 0, 0, 5));
    }

    void inkArtifacts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("onPicture");
        QTest::addColumn<bool>("artifact");
        QTest::newRow("cyrillic word") << QString::fromUtf8("Москва") << true << false;
        QTest::newRow("latin letter") << QString::fromUtf8("Мoсква") << true << true;
        QTest::newRow("angle bracket") << QString::fromUtf8("дом>") << true << true;
        QTest::newRow("numero and digit") << QString::fromUtf8("№5") << true << true;
        QTest::newRow("two digits") << "12" << true << false;
        QTest::newRow("letters with digits, short") << QString::fromUtf8("ул12") << true << true;
        QTest::newRow("noise of others") << QString::fromUtf8("ж,;:!?") << true << true;
        QTest::newRow("latin off the picture") << "Hello" << false << false;
    }
    void inkArtifacts()
    {
        QFETCH(QString, text);
        QFETCH(bool, onPicture);
        QFETCH(bool, artifact);
        const std::vector<TextBlock> images { inkPicture(
            onPicture ? QRectF(0, 0, 100, 40) : QRectF(300, 300, 100, 40)) };
        QCOMPARE(looksLikeInkLayerTextArtifact(textBlock(text, QRectF(10, 10, 40, 10)), images),
            artifact);
        // A picture that is not an ink layer never makes text noise.
        std::vector<TextBlock> plain = images;
        plain[0].inkLayer = false;
        QVERIFY(!looksLikeInkLayerTextArtifact(textBlock(text, QRectF(10, 10, 40, 10)), plain));
    }

    void readingOrder_data()
    {
        QTest::addColumn<QList<QRectF>>("rects");
        QTest::addColumn<QStringList>("order");
        // Page 600 x 800: the top quarter lies above y = 600.
        QTest::newRow("headings: left column first although lower")
            << QList<QRectF> { QRectF(400, 760, 100, 20), QRectF(50, 740, 100, 20) }
            << QStringList { "1", "0" };
        QTest::newRow("lower on the page: higher first")
            << QList<QRectF> { QRectF(400, 300, 100, 20), QRectF(50, 200, 100, 20) }
            << QStringList { "0", "1" };
        QTest::newRow("sharing a line: left first") << QList<QRectF> { QRectF(400, 305, 100, 20),
            QRectF(50, 300, 100, 20) } << QStringList { "1", "0" };
        QTest::newRow("overlap of 35 % is not a line") << QList<QRectF> { QRectF(400, 313, 100, 20),
            QRectF(50, 300, 100, 20) } << QStringList { "0", "1" };
    }
    void readingOrder()
    {
        QFETCH(QList<QRectF>, rects);
        QFETCH(QStringList, order);
        std::vector<TextBlock> blocks;
        for (int i = 0; i < rects.size(); ++i)
            blocks.push_back(textBlock(QString::number(i), rects[i]));
        sortReadingOrder(blocks, 600, 800);
        QCOMPARE(texts(blocks), order);
    }

    // Columns and shared lines can rank blocks in a circle; the sort still
    // ends inside the vector and keeps every block.
    void readingOrderSurvivesAnyLayout()
    {
        QRandomGenerator random(7);
        std::vector<TextBlock> blocks;
        for (int i = 0; i < 2000; ++i) {
            const double h = random.bounded(1, 40);
            blocks.push_back(textBlock(QString::number(i),
                QRectF(random.bounded(600), random.bounded(800), random.bounded(1, 300), h)));
        }
        blocks[5].rect = QRectF(qQNaN(), qQNaN(), 10, 10);
        sortReadingOrder(blocks, 600, 800);
        QCOMPARE(blocks.size(), size_t(2000));
        QStringList sorted = texts(blocks);
        sorted.sort();
        QStringList expected;
        for (int i = 0; i < 2000; ++i)
            expected << QString::number(i);
        expected.sort();
        QCOMPARE(sorted, expected);
    }

    // The form: the label absorbs its fill-in line and the separator row is
    // no block of its own.
    void formFixture()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("edit-form.pdf")));
        const std::vector<TextBlock> blocks = nativeTextBlocksForPage(doc, 0);
        const QStringList found = texts(blocks);
        QVERIFY2(found.contains(QString::fromUtf8("Фамилия:")), qPrintable(found.join('|')));
        for (const TextBlock &b : blocks) {
            QVERIFY2(!isDecorativeNativeSeparator(b), qPrintable(b.text));
            QVERIFY(!b.text.contains("___"));
        }
        const TextBlock *label = nullptr;
        for (const TextBlock &b : blocks)
            if (b.text == QString::fromUtf8("Фамилия:"))
                label = &b;
        QVERIFY(label);
        // The underscores run from x = 130 for 24 characters of 12 pt.
        QVERIFY2(label->rect.right() > 230, qPrintable(QString::number(label->rect.right())));
        QVERIFY(label->originalRect.right() > 230);
        QVERIFY(!label->lines.empty() && label->lines[0].rect.right() > 230);
        QCOMPARE(found.first(), QString::fromUtf8("Анкета участника конференции"));
    }

    void paragraphsInReadingOrder()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("edit-paragraphs.pdf")));
        const std::vector<TextBlock> blocks = nativeTextBlocksForPage(doc, 0);
        QCOMPARE(texts(blocks),
            (QStringList { "Alpha paragraph opens the page with words\nand goes on for a second "
                           "line here",
                "Bravo paragraph stands in the middle\nwith another line of ordinary text",
                "Charlie paragraph follows below the rest\nkeeping its own two lines of text",
                "Delta paragraph closes the page quietly\non the last line of the fixture" }));
        for (const TextBlock &b : blocks) {
            QCOMPARE(b.lines.size(), size_t(2));
            QVERIFY(!b.isImage);
            QVERIFY(b.originalRect.contains(b.lines[0].rect.center()));
        }
    }

    // Paragraphs told apart by an indent alone and by a gap alone; a raised
    // footnote mark stays on its line; a code listing is one block of its
    // own lines, laid out left with hard breaks.
    void paragraphsAsAReaderSeesThem()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("edit-reader-paragraphs.pdf")));
        std::vector<TextBlock> blocks = nativeTextBlocksForPage(doc, 0);
        QStringList firstLines;
        std::vector<size_t> lineCounts;
        for (const TextBlock &b : blocks) {
            firstLines << b.lines.front().text;
            lineCounts.push_back(b.lines.size());
        }
        QCOMPARE(firstLines,
            (QStringList { "The first paragraph starts at the left margin of the page",
                "The second paragraph begins with an indented first line",
                "The third paragraph follows a gap and carries a mark2", "int main(void)" }));
        QCOMPARE(lineCounts, (std::vector<size_t> { 3, 3, 2, 4 }));

        TextBlock &code = blocks[3];
        QCOMPARE(code.text, QStringLiteral("int main(void)\n{\nreturn 0;\n}"));
        TextParagraph::prepare(code, doc.pageSize(0).width(), nullptr);
        QVERIFY(!code.softBreaks);
        QCOMPARE(TextParagraph::alignment(code, doc.pageSize(0).width()), Qt::AlignLeft);
        // The nested line keeps its indentation when the listing is laid out:
        // its box starts as far right of the box of "{" as on the page.
        const std::vector<QRectF> boxes = TextParagraph::lineBoxes(code);
        QVERIFY(boxes.size() >= 4);
        const QRectF nestedBox = boxes[boxes.size() - 2];
        const QRectF braceBox = boxes[boxes.size() - 3];
        const double nested = code.lines[2].rect.left() - code.lines[1].rect.left();
        QVERIFY2(std::abs((nestedBox.left() - braceBox.left()) - nested) < 2.0,
            qPrintable(QStringLiteral("%1 vs %2").arg(nestedBox.left() - braceBox.left()).arg(nested)));
        TextBlock &ragged = blocks[0];
        TextParagraph::prepare(ragged, doc.pageSize(0).width(), nullptr);
        QVERIFY(ragged.softBreaks);
        QCOMPARE(TextParagraph::alignment(ragged, doc.pageSize(0).width()), Qt::AlignLeft);
    }

    // Ten characters of text beside a picture: no text layer at all.
    void thinLayerIsNone()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("edit-thin.pdf")));
        QVERIFY(!doc.extractText(0).empty());
        QVERIFY(!doc.extractImages(0).empty());
        QVERIFY(nativeTextBlocksForPage(doc, 0).empty());
    }

    void pagesWithoutText()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("scan.pdf")));
        QVERIFY(nativeTextBlocksForPage(doc, 0).empty());
        QVERIFY(nativeTextBlocksForPage(doc, 7).empty());
    }

    // The probe prints the same blocks.
    void probe()
    {
        int code = -1;
        const QJsonObject out = devtool({ "nativeblocks", fixture("edit-form.pdf"), "1" }, &code);
        QCOMPARE(code, 0);
        const QJsonArray blocks = out.value("blocks").toArray();
        QVERIFY(!blocks.isEmpty());
        bool label = false;
        for (const QJsonValue &v : blocks) {
            const QJsonObject b = v.toObject();
            QCOMPARE(b.value("rect").toArray().size(), 4);
            label = label || b.value("text").toString() == QString::fromUtf8("Фамилия:");
        }
        QVERIFY(label);
        QVERIFY(devtool({ "nativeblocks", fixture("edit-form.pdf"), "9" }, &code)
                    .value("error")
                    .toString()
                    .contains("no page"));
        QCOMPARE(code, 1);
    }
};

QTEST_MAIN(TestNativeTextLayer)
#include "tst_nativetextlayer.moc"
