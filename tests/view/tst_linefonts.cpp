// Line fonts: PDF font names to installed families (fontconfig's own answer
// as the judge, since the families a PDF names are substituted on this
// system), the slant, colour and span rules, the render font of recognised
// and native lines, scanned spacing, and the memo returning what the
// searches return.

#include "tests/support/testsupport.h"
#include "view/editing/linefonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QtTest>

namespace {

// The family fontconfig picks for a name: the system's substitution, asked
// of the fontconfig tool rather than of the code under test.
QString fontconfigFamily(const QString &name)
{
    // The format asks for the first family name alone, because a font can carry several. A tool
    // that fails or cannot run gives an empty string, which the callers turn into a skipped test
    // rather than a failure.
    const testsupport::ToolResult r = testsupport::run(QStringLiteral("fc-match"),
        { QStringLiteral("-f"), QStringLiteral("%{family[0]}"), name }, 20000);
    return r.exitCode == 0 ? QString::fromUtf8(r.out).trimmed() : QString();
}

// Builds a line that passes isNativePdfLine: not fitted to its box, with a family, a real size and
// one span. The span repeats the line's text, family and size, so the line has no rich spans until
// a test changes one of them; a test that sets bold or italic on the line must set it on the span
// too.
TextBlock::Line nativeLine(const QString &family, float size, const QString &text)
{
    TextBlock::Line line;
    line.text = text;
    line.fontFamily = family;
    line.fontSize = size;
    line.fitToBox = false;
    TextBlock::Line::Span span;
    span.text = text;
    span.fontFamily = family;
    span.fontSize = size;
    span.color = Qt::black;
    line.spans.push_back(span);
    // The width is a fixed 200 whatever the text, so a test that depends on the box size has to
    // replace this rect, as nativeSizeFillsTheBox does.
    line.rect = QRectF(72, 700, 200, size);
    return line;
}

// A line box that is exactly the ink of `text` in `font` at zoom 1.
QRectF inkBox(const QFont &font, const QString &text)
{
    // The tight rectangle covers only the painted glyphs, not ascent, descent or side bearings, so
    // the box is lower than the font's pixel size and its width differs a little from the text's
    // advance.
    const QRectF ink = QFontMetricsF(font).tightBoundingRect(text);
    return QRectF(72, 700, ink.width(), ink.height());
}

} // namespace

class TestLineFonts : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every test function and every data row, so a test that switches the memo off
    // cannot leave it off for the next one.
    void init() { LineFontMemo::setEnabled(true); }

    void mapPdfFont_data()
    {
        QTest::addColumn<QString>("pdfName");
        QTest::addColumn<QString>("family"); // as the table names it
        QTest::newRow("subset bold italic Times") << "ABCDEF+TimesNewRomanPS-BoldItalicMT"
                                                  << "Times New Roman";
        QTest::newRow("Helvetica-Bold") << "Helvetica-Bold"
                                        << "Arial";
        // The name also contains "DejaVuSans", so a lookup that tried the sans entry first would
        // answer with the proportional family.
        QTest::newRow("mono before sans") << "DejaVuSansMono-Oblique"
                                          << "DejaVu Sans Mono";
        QTest::newRow("DejaVuSans") << "DejaVuSans"
                                    << "DejaVu Sans";
        QTest::newRow("DejaVuSansMono") << "DejaVuSansMono"
                                        << "DejaVu Sans Mono";
        QTest::newRow("spaced liberation") << "Liberation Serif"
                                           << "Liberation Serif";
        QTest::newRow("hyphenated liberation") << "Liberation-Sans-Bold"
                                               << "Liberation Sans";
        QTest::newRow("Courier") << "CourierNewPSMT"
                                 << "Courier New";
        QTest::newRow("Arial") << "QWERTY+Arial-BoldMT"
                               << "Arial";
        QTest::newRow("Calibri") << "Calibri-Light"
                                 << "Calibri";
        QTest::newRow("Cambria") << "Cambria-Math"
                                 << "Cambria";
        QTest::newRow("Nimbus") << "Nimbus Roman No9 L"
                                << "Nimbus Roman";
        // An empty name, and a subset tag with nothing after the plus sign, both leave no name to
        // look up and end at Arial.
        QTest::newRow("empty") << ""
                               << "Arial";
        QTest::newRow("tag only") << "ABC+"
                                  << "Arial";
    }
    void mapPdfFont()
    {
        QFETCH(QString, pdfName);
        QFETCH(QString, family);
        // The expected family goes through fontconfig as well. Where Arial is not installed, both
        // sides must name the same substitute, so the row holds on systems with different fonts.
        const QString expected = fontconfigFamily(family);
        if (expected.isEmpty())
            QSKIP("fc-match is not available");
        // The leading colons are needed: inside the class the plain name means this test slot,
        // which hides the free function.
        QCOMPARE(::mapPdfFont(pdfName), expected);
    }

    // A name the table does not list becomes an installed face of the class
    // the PDF gives it, never the bare name that draws whatever Qt picks.
    void unknownNamesBecomeInstalledFaces()
    {
        const QStringList installed = QFontDatabase::families();
        const auto isInstalled = [&installed](const QString &family) {
            // Qt appends the foundry in brackets when several foundries supply one family, as in
            // "Name [Foundry]". The part before " [" is compared, so such a family still counts as
            // installed.
            for (const QString &f : installed) {
                if (f.section(QLatin1String(" ["), 0, 0) == family)
                    return true;
            }
            return false;
        };
        for (const QString &name : { QStringLiteral("XYZ+MyriadPro-Regular"),
                 QStringLiteral("FooBar"), QStringLiteral("CMR10") }) {
            const QString family = ::mapPdfFont(name);
            QVERIFY2(isInstalled(family), qPrintable(name + " -> " + family));
        }
        // "F12" says nothing about the face, so the caller passes the class. The CMTT10 check
        // below passes none and has to get a fixed-pitch face from the name alone.
        const QString mono = ::mapPdfFont(QStringLiteral("F12"), FaceChoice::Kind::Mono);
        // QFontInfo describes the face that was actually matched, not the one requested, so this
        // fails if the returned family resolves to a proportional font.
        QVERIFY2(QFontInfo(QFont(mono)).fixedPitch(), qPrintable(mono));
        QVERIFY(QFontInfo(QFont(::mapPdfFont(QStringLiteral("CMTT10")))).fixedPitch());
    }

    // The font a native line is drawn in: family, weight and slant together.
    void nativeLineStyle_data()
    {
        QTest::addColumn<QString>("pdfName");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<float>("size");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("weight");
        QTest::addColumn<bool>("drawnItalic");
        QTest::newRow("bold italic Times") << "ABCDEF+TimesNewRomanPS-BoldItalicMT" << true << true
                                           << 12.f << "Times New Roman" << int(QFont::Bold) << true;
        // Text objects that claim italic in an upright face stay upright.
        QTest::newRow("italic claim, upright face")
            << "Arial-BoldMT" << false << true << 12.f << "Arial" << int(QFont::Normal) << false;
        // Together with the next two rows this brackets the size limit: italic text at 9 and 10.5
        // pt is thickened to demibold, while at 11 pt it keeps the normal weight.
        QTest::newRow("small italic is demibold") << "Helvetica-Oblique" << false << true << 9.f
                                                  << "Arial" << int(QFont::DemiBold) << true;
        QTest::newRow("10.5 pt italic too") << "Helvetica-Oblique" << false << true << 10.5f
                                            << "Arial" << int(QFont::DemiBold) << true;
        QTest::newRow("larger italic stays regular") << "Helvetica-Oblique" << false << true << 11.f
                                                     << "Arial" << int(QFont::Normal) << true;
        // TeX names say their style without style words.
        QTest::newRow("TeX italic") << "ABCDEF+CMTI10" << false << true << 12.f << "CMU Serif"
                                    << int(QFont::Normal) << true;
        QTest::newRow("TeX bold") << "CMBX12" << true << false << 12.f << "CMU Serif"
                                  << int(QFont::Bold) << false;
        QTest::newRow("TeX typewriter") << "CMTT10" << false << false << 12.f
                                        << "CMU Typewriter Text" << int(QFont::Normal) << false;
    }
    void nativeLineStyle()
    {
        QFETCH(QString, pdfName);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(float, size);
        QFETCH(QString, family);
        QFETCH(int, weight);
        QFETCH(bool, drawnItalic);
        // The PDF name serves as the family of both line and span, and the style flags are set on
        // both as well, so the line and its span never disagree about the style.
        TextBlock::Line line = nativeLine(pdfName, size, QStringLiteral("Sample line"));
        line.bold = bold;
        line.italic = italic;
        line.spans.front().bold = bold;
        line.spans.front().italic = italic;
        QVERIFY(isNativePdfLine(line));
        const QFont font = lineRenderFont(line, TextBlock(), 1.0, QString(), true);
        const QString expected = fontconfigFamily(family);
        // A substitute is accepted for the common families, but not here: a CMU row means
        // something only when that very family is installed, so any other answer from fontconfig
        // skips it.
        if (family.startsWith(QLatin1String("CMU")) && expected != family)
            QSKIP("the family is not installed here");
        if (expected.isEmpty())
            QSKIP("fc-match is not available");
        // The family is read from the matched face, since the requested name may be substituted.
        // Weight and slant are read from the font request itself, so they do not depend on which
        // styles are installed.
        QCOMPARE(QFontInfo(font).family(), expected);
        QCOMPARE(int(font.weight()), weight);
        QCOMPARE(font.italic(), drawnItalic);
    }

    void nativeLines_data()
    {
        QTest::addColumn<bool>("fitToBox");
        QTest::addColumn<QString>("family");
        QTest::addColumn<float>("size");
        QTest::addColumn<bool>("spans");
        QTest::addColumn<bool>("native");
        // The base row meets every condition; each row after it breaks exactly one, so a failure
        // points at the condition that was lost.
        QTest::newRow("native") << false << "Arial" << 10.f << true << true;
        QTest::newRow("fitted to the box") << true << "Arial" << 10.f << true << false;
        // The family is two spaces rather than an empty string, so testing for emptiness without
        // trimming would wrongly accept it.
        QTest::newRow("blank family") << false << "  " << 10.f << true << false;
        // A size of 1 already counts as no size; the test for a usable size cannot be just
        // "greater than zero".
        QTest::newRow("no size") << false << "Arial" << 1.f << true << false;
        QTest::newRow("no spans") << false << "Arial" << 10.f << false << false;
    }
    void nativeLines()
    {
        QFETCH(bool, fitToBox);
        QFETCH(QString, family);
        QFETCH(float, size);
        QFETCH(bool, spans);
        QFETCH(bool, native);
        TextBlock::Line line = nativeLine(family, size, QStringLiteral("x"));
        line.fitToBox = fitToBox;
        if (!spans)
            line.spans.clear();
        QCOMPARE(isNativePdfLine(line), native);
    }

    void richSpans_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("rich");
        QTest::newRow("same as the line") << 0 << false;
        // The size tolerance lies between these two rows: against a line of 12 pt, a span of 12.2
        // is rich and one of 12.1 is not.
        QTest::newRow("0.2 pt larger") << 1 << true;
        QTest::newRow("0.1 pt larger") << 2 << false;
        QTest::newRow("superscript") << 3 << true;
        QTest::newRow("other colour") << 4 << true;
        QTest::newRow("other family") << 5 << true;
        // The line is "ABC+Arial" and the span becomes "XYZ+Arial". The subset tags differ but the
        // face is the same, so the names must not be compared as raw strings.
        QTest::newRow("same family, other subset") << 6 << false;
        QTest::newRow("bold") << 7 << true;
        QTest::newRow("two spans") << 8 << true;
        // The flag alone does not make the span rich: nothing in the name "ABC+Arial" confirms a
        // slant, so it would be drawn upright like the line.
        QTest::newRow("italic claim in upright face") << 9 << false;
    }
    void richSpans()
    {
        QFETCH(int, change);
        QFETCH(bool, rich);
        TextBlock::Line line = nativeLine(QStringLiteral("ABC+Arial"), 12, QStringLiteral("Text"));
        TextBlock::Line::Span &span = line.spans.front();
        switch (change) {
        case 1:
            span.fontSize = 12.2f;
            break;
        case 2:
            span.fontSize = 12.1f;
            break;
        case 3:
            span.superscript = true;
            break;
        case 4:
            span.color = Qt::red;
            break;
        case 5:
            span.fontFamily = QStringLiteral("TimesNewRomanPSMT");
            break;
        case 6:
            span.fontFamily = QStringLiteral("XYZ+Arial");
            break;
        case 7:
            span.bold = true;
            break;
        case 8:
            // The second span is a copy of the first, so the number of spans alone makes the line
            // rich. The reference points into the container that grows here and must not be used
            // afterwards.
            line.spans.push_back(span);
            break;
        case 9:
            span.italic = true;
            break;
        default:
            break;
        }
        QCOMPARE(lineHasNativeRichSpans(line), rich);
    }

    void colours()
    {
        TextBlock block;
        TextBlock::Line line;
        // Alpha 9 is the lowest value tested that still counts as a colour; at 8 the line's colour
        // is passed over for the block's, and a block colour at 8 gives way to black.
        line.color = QColor(200, 0, 0, 9);
        block.color = QColor(0, 0, 200);
        QCOMPARE(lineTextColor(line, block), QColor(200, 0, 0, 9));
        line.color = QColor(200, 0, 0, 8);
        QCOMPARE(lineTextColor(line, block), QColor(0, 0, 200));
        block.color = QColor(0, 0, 200, 8);
        QCOMPARE(lineTextColor(line, block), QColor(Qt::black));
        // A default QColor is invalid yet reports full alpha, so the alpha limit alone would let
        // it through; validity has to count too.
        line.color = QColor();
        block.color = QColor();
        QCOMPARE(lineTextColor(line, block), QColor(Qt::black));
    }

    void slantNames()
    {
        QVERIFY(fontNameLooksItalic(QStringLiteral("Foo-ITALIC")));
        QVERIFY(fontNameLooksItalic(QStringLiteral("Helvetica-Oblique")));
        QVERIFY(fontNameLooksItalic(QStringLiteral("X-Slanted")));
        QVERIFY(fontNameLooksItalic(QStringLiteral("inclined")));
        QVERIFY(!fontNameLooksItalic(QStringLiteral("Arial-BoldMT")));
        // A line without a family of its own takes the block's flag unconfirmed.
        TextBlock block;
        block.italic = true;
        TextBlock::Line line;
        QVERIFY(effectiveLineItalic(line, block));
        line.fontFamily = QStringLiteral("Arial");
        // Once the line names a family, the block's flag needs support from that name, and "Arial"
        // gives none.
        QVERIFY(!effectiveLineItalic(line, block));
        // A native line whose PDF font is slanted by its descriptor alone
        // keeps its slant; TeX names are read too.
        TextBlock::Line native = nativeLine(QStringLiteral("F8"), 12.f, QStringLiteral("Slanted"));
        native.italic = true;
        // The line's own italic flag is not enough either: "F8" does not look slanted, and until
        // fontSlanted is set nothing else confirms the claim.
        QVERIFY(!effectiveLineItalic(native, TextBlock()));
        native.fontSlanted = true;
        QVERIFY(effectiveLineItalic(native, TextBlock()));
        QVERIFY(fontNameLooksItalic(QStringLiteral("ABCDEF+CMTI10")));
        QVERIFY(!fontNameLooksItalic(QStringLiteral("CMR10")));
    }

    void recognisedSizes_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("pixels");
        // The pixel size is the point size times the zoom, kept within 4 to 240: 12 × 2 is 24, 12
        // × 30 would be 360 and stops at 240, and 12 × 0.1 would be 1.2 and is raised to 4.
        QTest::newRow("zoom 2") << 2.0 << 24;
        QTest::newRow("zoom 30, clamped") << 30.0 << 240;
        QTest::newRow("zoom 0.1, clamped") << 0.1 << 4;
    }
    void recognisedSizes()
    {
        QFETCH(double, zoom);
        QFETCH(int, pixels);
        TextBlock block;
        block.fontSize = 12;
        // Fitting is set on the block while the line has neither family nor spans, so the line is
        // not native and takes the path for recognised text.
        block.fitToBox = true;
        TextBlock::Line line;
        line.text = QStringLiteral("recognised words here");
        line.fontSize = 12;
        line.rect = QRectF(72, 700, 150, 14);
        QCOMPARE(lineRenderFont(line, block, zoom, QString(), false).pixelSize(), pixels);
    }

    // The size search lands on the size whose ink fills the line box, and
    // the spacing makes the text exactly as wide as the box.
    void nativeSizeFillsTheBox_data()
    {
        QTest::addColumn<int>("pixels");
        QTest::addColumn<double>("zoom");
        QTest::newRow("14 px at zoom 1") << 14 << 1.0;
        QTest::newRow("28 px at zoom 1") << 28 << 1.0;
        // The box is measured at zoom 1, so at zoom 2 the search has to land near 28 pixels for a
        // box that holds 14-pixel ink.
        QTest::newRow("14 px at zoom 2") << 14 << 2.0;
    }
    void nativeSizeFillsTheBox()
    {
        QFETCH(int, pixels);
        QFETCH(double, zoom);
        const QString text = QStringLiteral("Quarterly report of the region");
        // The reference maps the same PDF name that the line carries. A different family here
        // would have other ink proportions, and the size found could not be compared.
        QFont reference(::mapPdfFont(QStringLiteral("Helvetica")));
        reference.setPixelSize(pixels);
        TextBlock::Line line = nativeLine(QStringLiteral("Helvetica"), pixels, text);
        line.rect = inkBox(reference, text);
        const QFont font = lineRenderFont(line, TextBlock(), zoom, QString(), true);
        // One pixel of slack is allowed because neighbouring whole pixel sizes can produce almost
        // the same ink.
        QVERIFY2(std::abs(font.pixelSize() - pixels * zoom) <= 1,
            qPrintable(QString::number(font.pixelSize())));
        const double width = QFontMetricsF(font).horizontalAdvance(text);
        // The box is as wide as the ink, while the advance also includes side bearings, so the
        // widths are compared within a tenth of the box width.
        QVERIFY2(std::abs(width - line.rect.width() * zoom) < 0.1 * line.rect.width() * zoom,
            qPrintable(QString::number(width)));
    }

    // A box wider than the text: a one-word line keeps its spacing, a
    // sentence spreads its words, and a too-narrow box tightens the letters.
    void scannedSpacing()
    {
        QFont font(::mapPdfFont(QStringLiteral("Arial")));
        font.setPixelSize(20);
        // The box width is the text's natural advance times the factor, so 1.2 leaves a fifth of
        // the width to fill and 0.95 is a twentieth short. The words carry empty rectangles, which
        // leaves the line box as the only measured width.
        const auto lineFor = [&](const QString &text, double widthFactor) {
            TextBlock::Line line;
            line.text = text;
            for (const QString &word : text.split(QLatin1Char(' ')))
                line.words.push_back({ word, QRectF(), 90 });
            line.rect = QRectF(0, 0, QFontMetricsF(font).horizontalAdvance(text) * widthFactor, 20);
            return line;
        };

        QFont oneWord = font;
        applyScannedOcrSpacing(oneWord, lineFor(QStringLiteral("Word"), 4), 1.0, QString());
        QCOMPARE(oneWord.wordSpacing(), 0.0);
        QCOMPARE(oneWord.letterSpacing(), 0.0);

        const QString sentence = QStringLiteral("one two three four five six");
        const TextBlock::Line wide = lineFor(sentence, 1.2);
        QFont spread = font;
        applyScannedOcrSpacing(spread, wide, 1.0, QString());
        QVERIFY(spread.wordSpacing() > 0);
        // The sentence has six words, so the extra fifth of the width is shared among five gaps
        // and must bring the advance to within two pixels of the box.
        QVERIFY(
            std::abs(QFontMetricsF(spread).horizontalAdvance(sentence) - wide.rect.width()) < 2);

        const TextBlock::Line narrow = lineFor(sentence, 0.95);
        QFont tight = font;
        applyScannedOcrSpacing(tight, narrow, 1.0, QString());
        // The type is checked first because the two checks below read the spacing as pixels; as a
        // percentage, its sign and limit would mean something else.
        QCOMPARE(tight.letterSpacingType(), QFont::AbsoluteSpacing);
        QVERIFY(tight.letterSpacing() < 0);
        // Tightening stops at 8 percent of the pixel size, here 0.08 × 20 = 1.6 pixels per letter.
        // The tiny extra term absorbs floating-point rounding at the limit.
        QVERIFY(tight.letterSpacing() >= -0.08 * 20 - 1e-9);
    }

    void fittedPixelSize()
    {
        QFont font(::mapPdfFont(QStringLiteral("Times")));
        font.setPixelSize(300);
        // No usable target: the font's own size within 120, never below the minimum.
        QCOMPARE(fittedFontPixelSize(font, QStringLiteral("Hx"), 0.5, 4), 120);
        // A target of 1 is unusable too, so the font's own 3 pixels are taken and then raised to
        // the minimum of 8.
        font.setPixelSize(3);
        QCOMPARE(fittedFontPixelSize(font, QStringLiteral("Hx"), 1.0, 8), 8);

        const QString sample = QStringLiteral("Mezrsky court of the region");
        QFont probe = font;
        probe.setPixelSize(37);
        // The target is the ink height at 37 pixels, so at least one whole size is known to match
        // it exactly.
        const double target = QFontMetricsF(probe).tightBoundingRect(sample).height();
        const int size = fittedFontPixelSize(font, sample, target, 4);
        probe.setPixelSize(size);
        QCOMPARE(QFontMetricsF(probe).tightBoundingRect(sample).height(), target);
        // Several pixel sizes can round to the same ink height. The search may return a smaller
        // one than 37 as long as the height is equal, but not a larger one.
        QVERIFY(size <= 37);
        // No size reaches this height, so the search ends at its upper limit of 120 instead of
        // growing with the target.
        QCOMPARE(fittedFontPixelSize(font, sample, 10000, 4), 120);
    }

    void samples()
    {
        TextBlock::Line line;
        line.text = QStringLiteral("  ") + QString(100, QLatin1Char('a')) + QStringLiteral("  ");
        // Trimming has to come before the cut to 80 characters: cutting first would keep the two
        // leading spaces and leave only 78 letters.
        QCOMPARE(representativeTextSample(line), QString(80, QLatin1Char('a')));
        line.text = QStringLiteral("   ");
        // A blank line still yields a sample of some length, so a measurement based on it has
        // glyphs to work with.
        QVERIFY(representativeTextSample(line).size() > 10);
    }

    // The memo answers repeated requests without measuring, and what it
    // answers equals what the searches give.
    void memoMatchesTheSearch()
    {
        std::vector<std::pair<TextBlock::Line, TextBlock>> cases;
        cases.push_back(
            { nativeLine(QStringLiteral("ABC+Arial"), 11, QStringLiteral("Native text line")),
                TextBlock() });
        TextBlock fitted;
        fitted.fitToBox = true;
        // Block and line both have size 0, so the size has to be worked out from the 180 by 13 box
        // and the text, which is the search the memo is meant to save.
        fitted.fontSize = 0;
        TextBlock::Line recognised;
        recognised.text = QStringLiteral("recognised line of words");
        recognised.fontSize = 0;
        recognised.rect = QRectF(50, 600, 180, 13);
        for (int i = 0; i < 4; ++i)
            recognised.words.push_back({ QStringLiteral("w"), QRectF(), 90 });
        cases.push_back({ recognised, fitted });

        std::vector<QFont> searched;
        // The reference fonts are computed with the memo off, so they come from the searches
        // themselves and not from entries left by earlier tests.
        LineFontMemo::setEnabled(false);
        for (const auto &c : cases)
            searched.push_back(lineRenderFont(c.first, c.second, 1.5, QString(), true));

        LineFontMemo::setEnabled(true);
        // Clearing makes the first round below compute both fonts anew and store them; the second
        // round then has to find them.
        LineFontMemo::clear();
        for (int round = 0; round < 2; ++round) {
            for (size_t i = 0; i < cases.size(); ++i)
                QCOMPARE(lineRenderFont(cases[i].first, cases[i].second, 1.5, QString(), true),
                    searched[i]);
        }
        const LineFontMemo::Stats afterRepeat = LineFontMemo::stats();
        // Two cases asked twice give at least two hits, all from the second round; equal fonts
        // alone would not show that the memo was used.
        QVERIFY(afterRepeat.hits >= cases.size());

        // Another zoom is another key.
        const quint64 misses = afterRepeat.misses;
        // This call also stores the entry for zoom 2 that the hit check below relies on, so the
        // two calls must stay in this order.
        lineRenderFont(cases[0].first, cases[0].second, 2.0, QString(), true);
        QVERIFY(LineFontMemo::stats().misses > misses);
        // The shown text counts only for a line without text of its own.
        const quint64 hits = LineFontMemo::stats().hits;
        lineRenderFont(cases[0].first, cases[0].second, 2.0, QStringLiteral("typed"), true);
        // The line has its own text, so "typed" must not become part of the key; the request finds
        // the entry stored just before and adds exactly one hit.
        QCOMPARE(LineFontMemo::stats().hits, hits + 1);
    }
};

// The macro creates the application object before the tests run, which the font classes need. The
// generated moc file is included after it because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_MAIN(TestLineFonts)
#include "tst_linefonts.moc"
