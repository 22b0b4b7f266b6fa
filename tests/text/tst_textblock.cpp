/*
 * Checks the defaults of TextBlock and its lines and spans, then the TextBlockRules functions that
 * choose a line's font family and decide whether a block is inserted or changed. Each test fills
 * in only the fields its rule depends on and leaves the others at the defaults that the first test
 * pins down.
 */
#include "text/textblock.h"

#include <QtTest>

class TestTextBlock : public QObject
{
    Q_OBJECT
private slots:
    void defaults()
    {
        const TextBlock b;
        QCOMPARE(b.fontSize, 10.0f);
        QCOMPARE(b.color, QColor(Qt::black));
        QVERIFY(b.fontFamily.isEmpty());
        QVERIFY(b.image.isNull());
        QCOMPARE(b.page, 0);
        QVERIFY(!b.paragraph && !b.softBreaks && !b.isTable && !b.isImage && !b.inkLayer);
        QVERIFY(!b.bold && !b.italic && !b.fitToBox && !b.richEdited && !b.edited);
        QVERIFY(b.rect.isNull() && b.originalRect.isNull());
        const TextBlock::Line l;
        QCOMPARE(l.fontSize, 10.0f);
        QVERIFY(!l.invisible && !l.matchFonts);
        // A span starts at size 0, unlike the 10 of blocks and lines. The paragraph tests show a
        // span with 0 taking the size of its line.
        QCOMPARE(TextBlock::Line::Span().fontSize, 0.0f);
    }

    void family()
    {
        TextBlock b;
        TextBlock::Line l;
        // With no family set anywhere the fallback applies. The next steps add the block's family
        // and then the line's, and each must win over the one before.
        QCOMPARE(TextBlockRules::effectiveFamily(b, l), QStringLiteral("Times New Roman"));
        b.fontFamily = QStringLiteral("Arial");
        QCOMPARE(TextBlockRules::effectiveFamily(b, l), QStringLiteral("Arial"));
        l.fontFamily = QStringLiteral("Courier New");
        QCOMPARE(TextBlockRules::effectiveFamily(b, l), QStringLiteral("Courier New"));
    }

    void inserted()
    {
        TextBlock b;
        // Only the width is zero, so the rectangle is not null in Qt's sense; a zero original
        // width alone marks the block as inserted.
        b.originalRect = QRectF(10, 10, 0, 20);
        QVERIFY(TextBlockRules::isInserted(b));
        b.originalRect = QRectF(10, 10, 30, 20);
        QVERIFY(!TextBlockRules::isInserted(b));
    }

    void changed_data()
    {
        QTest::addColumn<bool>("isImage");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<double>("rotation");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("softBreaks");
        QTest::addColumn<bool>("expected");
        // The block's lines are always "one" and "two". The text counts as unchanged when it
        // equals them joined by a newline, or by a space if softBreaks is set.
        QTest::newRow("unchanged") << false << false << 0.0 << "one\ntwo" << false << false;
        QTest::newRow("retyped") << false << false << 0.0 << "one\nthree" << false << true;
        QTest::newRow("soft joined") << false << false << 0.0 << "one two" << true << false;
        QTest::newRow("hard vs soft") << false << false << 0.0 << "one two" << false << true;
        QTest::newRow("edited flag") << false << true << 0.0 << "one\ntwo" << false << true;
        QTest::newRow("rotation 0.1") << false << false << 0.1 << "one\ntwo" << false << false;
        QTest::newRow("rotation -0.1") << false << false << -0.1 << "one\ntwo" << false << false;
        // The limit applies to either direction and includes 0.1 itself, so tiny angles do not
        // mark a block as changed.
        QTest::newRow("rotation 0.11") << false << false << 0.11 << "one\ntwo" << false << true;
        // The edited flag, the rotation and the text would each count as a change, yet isImage
        // overrules all three.
        QTest::newRow("picture edited") << true << true << 5.0 << "x" << false << false;
    }
    void changed()
    {
        QFETCH(bool, isImage);
        QFETCH(bool, edited);
        QFETCH(double, rotation);
        QFETCH(QString, text);
        QFETCH(bool, softBreaks);
        QFETCH(bool, expected);
        TextBlock b;
        b.isImage = isImage;
        b.edited = edited;
        b.rotation = rotation;
        b.softBreaks = softBreaks;
        b.text = text;
        TextBlock::Line one, two;
        one.text = QStringLiteral("one");
        two.text = QStringLiteral("two");
        b.lines = {one, two};
        QCOMPARE(TextBlockRules::isChanged(b), expected);
    }
};

QTEST_GUILESS_MAIN(TestTextBlock)
#include "tst_textblock.moc"
