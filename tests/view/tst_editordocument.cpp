// The document operations of the block editor: scaling sizes between the
// stored points and the editor's pixels (and back without drift), fill-in
// blanks as underlined no-break spaces, and what writing a document back
// stores in its block.

#include "view/editing/editordocument.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>
#include <QtWidgets>

namespace {

QList<int> fragmentPixelSizes(const QTextDocument &document)
{
    QList<int> out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            out << it.fragment().charFormat().font().pixelSize();
    return out;
}

QTextCharFormat pixelFormat(int pixels)
{
    QTextCharFormat format;
    QFont font(QStringLiteral("Liberation Serif"));
    font.setPixelSize(pixels);
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    return format;
}

} // namespace

class TestEditorDocument : public QObject
{
    Q_OBJECT
private slots:
    void scaleFactors_data()
    {
        QTest::addColumn<int>("pixels");
        QTest::addColumn<double>("factor");
        QTest::addColumn<int>("expected");
        QTest::newRow("double") << 12 << 2.0 << 24;
        QTest::newRow("clamped high") << 700 << 2.0 << 1000;
        QTest::newRow("clamped low") << 3 << 0.1 << 1;
        QTest::newRow("near one unchanged") << 12 << 1.0005 << 12;
        QTest::newRow("zero factor unchanged") << 12 << 0.0 << 12;
    }
    void scaleFactors()
    {
        QFETCH(int, pixels);
        QFETCH(double, factor);
        QFETCH(int, expected);
        QTextDocument document;
        QTextCursor cursor(&document);
        cursor.insertText(QStringLiteral("Text"), pixelFormat(pixels));
        scaleDocumentFontPixels(&document, factor);
        QCOMPARE(fragmentPixelSizes(document), QList<int>({ expected }));
    }

    // Zooming out far and back in gives back the sizes it started with,
    // however the intermediate pixel sizes were rounded or clamped.
    void roundTripKeepsSizes()
    {
        QTextDocument document;
        QTextCursor cursor(&document);
        cursor.insertText(QStringLiteral("small "), pixelFormat(7));
        cursor.insertText(QStringLiteral("body "), pixelFormat(12));
        cursor.insertText(QStringLiteral("huge"), pixelFormat(700));
        const double ratios[] = { 0.1, 80, 0.125, 1.25, 1.25, 0.64 };
        for (double ratio : ratios)
            scaleDocumentFontPixels(&document, ratio);
        QCOMPARE(fragmentPixelSizes(document), QList<int>({ 7, 12, 700 }));
    }

    void placeholderBlanks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("blank");
        const QString nbsp(QChar::Nbsp);
        QTest::newRow("blank") << "Name: ____"
                               << "Name: " + nbsp.repeated(4) << true;
        QTest::newRow("single underscore kept") << "a_b"
                                                << "a_b" << false;
        QTest::newRow("two runs") << "__x___" << nbsp.repeated(2) + "x" + nbsp.repeated(3) << true;
        QTest::newRow("none") << "plain"
                              << "plain" << false;
    }
    void placeholderBlanks()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(bool, blank);
        QTextDocument document;
        QTextCursor cursor(&document);
        insertTextWithRaisedPlaceholderUnderlines(cursor, text, pixelFormat(12));
        QCOMPARE(document.toRawText(), shown);
        QCOMPARE(documentHasPlaceholderUnderline(document), blank);

        // Rich text loaded with its underscores shows the same blanks.
        QTextDocument loaded;
        QTextCursor(&loaded).insertText(text, pixelFormat(12));
        raisePlaceholderUnderlines(loaded);
        QCOMPARE(loaded.toRawText(), shown);
        QCOMPARE(documentHasPlaceholderUnderline(loaded), blank);

        // And the blanks go back to the underscores they were.
        lowerPlaceholderUnderlines(document);
        QCOMPARE(document.toRawText(), text);
        QVERIFY(!documentHasPlaceholderUnderline(document));
    }

    // A blank in rich text keeps each run's own format plus the underline;
    // on the way back the underscores lose the underline and typed words in
    // the blank stay.
    void richTextBlankRoundTrip()
    {
        QTextDocument document;
        QTextCursor cursor(&document);
        QTextCharFormat red = pixelFormat(20);
        red.setForeground(QColor(200, 0, 0));
        cursor.insertText(QStringLiteral("Name: "), pixelFormat(12));
        cursor.insertText(QStringLiteral("____"), red);
        cursor.insertText(QStringLiteral(" date"), pixelFormat(12));
        raisePlaceholderUnderlines(document);
        const QString nbsp(QChar::Nbsp);
        QCOMPARE(document.toRawText(), "Name: " + nbsp.repeated(4) + " date");
        QTextCursor at(&document);
        at.setPosition(8);
        QVERIFY(at.charFormat().fontUnderline());
        QCOMPARE(at.charFormat().font().pixelSize(), 20);
        QCOMPARE(at.charFormat().foreground().color(), QColor(200, 0, 0));
        at.setPosition(3);
        QVERIFY(!at.charFormat().fontUnderline());

        // A word typed inside the blank takes the blank's format.
        at.setPosition(8);
        at.insertText(QStringLiteral("Ivan"));
        lowerPlaceholderUnderlines(document);
        QCOMPARE(document.toRawText(), QStringLiteral("Name: __Ivan__ date"));
        at.setPosition(7);
        QVERIFY(!at.charFormat().fontUnderline());
        QCOMPARE(at.charFormat().font().pixelSize(), 20);
        at.setPosition(10);
        QVERIFY(at.charFormat().fontUnderline());
    }

    // What a commit hands the page: the stored HTML's blanks back as
    // underscores, the text with them; a block without blanks is untouched.
    void restoreUnderscoresForThePage()
    {
        QTextEdit editor;
        QTextCursor cursor(editor.document());
        insertTextWithRaisedPlaceholderUnderlines(
            cursor, QStringLiteral("Sign: ___ here"), pixelFormat(12));
        TextBlock block;
        block.text = QStringLiteral("old");
        applyEditedTextDocument(block, &editor, true, 1.0);
        QVERIFY(block.text.contains(QStringLiteral("Sign:")));
        QVERIFY(restorePlaceholderUnderscores(block));
        QCOMPARE(block.text, QStringLiteral("Sign: ___ here"));
        QTextDocument stored;
        stored.setHtml(block.html);
        QCOMPARE(stored.toRawText(), QStringLiteral("Sign: ___ here"));
        QVERIFY(!documentHasPlaceholderUnderline(stored));

        const TextBlock before = block;
        QVERIFY(!restorePlaceholderUnderscores(block));
        QCOMPARE(block.html, before.html);
        TextBlock plain;
        plain.text = QStringLiteral("a __ b");
        QVERIFY(!restorePlaceholderUnderscores(plain));
        QCOMPARE(plain.text, QStringLiteral("a __ b"));
    }

    // Plain edits store plain text only; a blank, a forced write or an
    // already rich block store HTML at zoom 1; an unchanged paragraph is
    // left alone.
    // Typing over the changed stretch only: every character outside it
    // keeps its own format, a second paragraph included.
    void typedTextKeepsTheFormatsAround_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("firstBold"); // expected bold characters [first, last)
        QTest::addColumn<int>("lastBold");
        QTest::addColumn<bool>("modified");
        QTest::newRow("word in the plain part") << "one two\nbold tail" << 8 << 12 << true;
        QTest::newRow("word in the bold part") << "one six\nbald tail" << 8 << 12 << true;
        QTest::newRow("longer word") << "one three\nbold tail" << 10 << 14 << true;
        QTest::newRow("repeated letters at the seam") << "one sixx\nbold tail" << 9 << 13 << true;
        QTest::newRow("unchanged") << "one six\nbold tail" << 8 << 12 << false;
    }
    void typedTextKeepsTheFormatsAround()
    {
        QFETCH(QString, typed);
        QFETCH(int, firstBold);
        QFETCH(int, lastBold);
        QFETCH(bool, modified);
        QTextEdit editor;
        QTextCursor cursor(editor.document());
        QTextCharFormat plain = pixelFormat(12);
        QTextCharFormat bold = plain;
        bold.setFontWeight(700);
        cursor.insertText(QStringLiteral("one six"), plain);
        cursor.insertBlock();
        cursor.insertText(QStringLiteral("bold"), bold);
        cursor.insertText(QStringLiteral(" tail"), plain);
        editor.document()->setModified(false);

        QVERIFY(typeEditorText(&editor, typed));
        QCOMPARE(editor.toPlainText(), typed);
        QCOMPARE(editor.document()->isModified(), modified);
        QCOMPARE(editor.document()->blockCount(), 2);
        QString boldMask, expected;
        for (int i = 0; i < typed.size(); ++i) {
            if (typed[i] == QLatin1Char('\n'))
                continue;
            QTextCursor at(editor.document());
            at.setPosition(i + 1);
            boldMask += at.charFormat().fontWeight() >= 700 ? QLatin1Char('B') : QLatin1Char('.');
            expected += i >= firstBold && i < lastBold ? QLatin1Char('B') : QLatin1Char('.');
        }
        QCOMPARE(boldMask, expected);
        QVERIFY(!typeEditorText(nullptr, typed));
    }

    void writeBack()
    {
        QTextEdit editor;
        TextBlock block;
        block.text = QStringLiteral("old");
        editor.setPlainText(QStringLiteral("new text"));
        editor.document()->setModified(true);
        applyEditedTextDocument(block, &editor, false, 2.0);
        QCOMPARE(block.text, QStringLiteral("new text"));
        QVERIFY(block.html.isEmpty());
        QVERIFY(!block.richEdited);

        editor.clear();
        QTextCursor cursor(editor.document());
        insertTextWithRaisedPlaceholderUnderlines(
            cursor, QStringLiteral("Sign: ___"), pixelFormat(24));
        editor.document()->setModified(false);
        applyEditedTextDocument(block, &editor, false, 2.0);
        QVERIFY(block.richEdited);
        QVERIFY(block.html.contains(QStringLiteral("underline")));
        // Stored at zoom 1: 24 px at zoom 2 is 12.
        QVERIFY2(block.html.contains(QStringLiteral("font-size:12px")), qPrintable(block.html));

        TextBlock paragraph;
        paragraph.paragraph = true;
        paragraph.text = QStringLiteral("kept");
        editor.document()->setModified(false);
        applyEditedTextDocument(paragraph, &editor, false, 1.0);
        QCOMPARE(paragraph.text, QStringLiteral("kept"));
        applyEditedTextDocument(paragraph, &editor, true, 1.0);
        QVERIFY(paragraph.richEdited);
        QVERIFY(!paragraph.html.isEmpty());
    }
};

QTEST_MAIN(TestEditorDocument)
#include "tst_editordocument.moc"
