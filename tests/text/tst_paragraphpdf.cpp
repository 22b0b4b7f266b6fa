// Paragraph layout of a page's own text: a justified paragraph written by
// reportlab is read through the engine, joined into one block and laid out;
// pdftotext's line box judges where the first laid-out line falls.

#include "tests/support/testsupport.h"

#include <QJsonArray>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

struct Box {
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

// The page height and the first line box of `pdftotext -bbox-layout`
// (top-left origin).
bool firstLineBox(const QString &pdf, double *pageHeight, Box *box)
{
    const testsupport::ToolResult t
        = testsupport::run("pdftotext", { "-bbox-layout", "-f", "1", "-l", "1", pdf, "-" });
    QXmlStreamReader xml(t.out);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == QLatin1String("page"))
            *pageHeight = a.value("height").toDouble();
        if (xml.name() == QLatin1String("line")) {
            *box = { a.value("xMin").toDouble(), a.value("yMin").toDouble(),
                a.value("xMax").toDouble(), a.value("yMax").toDouble() };
            return true;
        }
    }
    return false;
}

} // namespace

class TestParagraphPdf : public QObject
{
    Q_OBJECT

private slots:
    void justifiedParagraph()
    {
        const QString pdf = testsupport::fixture("layout-justified.pdf");
        int code = -1;
        const QJsonObject r = testsupport::devtool({ "prepare", pdf, "1" }, &code);
        QCOMPARE(code, 0);
        const QJsonArray blocks = r.value("blocks").toArray();
        QCOMPARE(blocks.size(), 1);
        const QJsonObject b = blocks.first().toObject();
        QCOMPARE(b.value("alignment").toString(), QStringLiteral("justify"));
        QVERIFY(b.value("paragraph").toBool());
        QVERIFY(b.value("softBreaks").toBool());
        QCOMPARE(b.value("sourceLines").toArray().size(), 5);
        const QJsonArray lines = b.value("lines").toArray();
        QCOMPARE(lines.size(), 5); // the page's line breaks are found again

        double pageHeight = 0;
        Box expected;
        QVERIFY(firstLineBox(pdf, &pageHeight, &expected));
        QVERIFY(pageHeight > 800);
        const QJsonArray first = lines.first().toArray();
        const double x = first[0].toDouble(), y = first[1].toDouble();
        const double w = first[2].toDouble(), h = first[3].toDouble();
        const Box got { x, pageHeight - (y + h), x + w, pageHeight - y };
        const QString where = QStringLiteral("laid out %1 %2 %3 %4, pdftotext %5 %6 %7 %8")
                                  .arg(got.xMin)
                                  .arg(got.yMin)
                                  .arg(got.xMax)
                                  .arg(got.yMax)
                                  .arg(expected.xMin)
                                  .arg(expected.yMin)
                                  .arg(expected.xMax)
                                  .arg(expected.yMax);
        QVERIFY2(qAbs(got.xMin - expected.xMin) < 0.5, qPrintable(where));
        QVERIFY2(qAbs(got.yMin - expected.yMin) < 0.5, qPrintable(where));
        QVERIFY2(qAbs(got.yMax - expected.yMax) < 0.5, qPrintable(where));
        // The layout is as wide as the block's ink, so a justified line ends
        // short of its advance box by the side bearings at its two ends.
        QVERIFY2(
            got.xMax <= expected.xMax + 0.5 && got.xMax > expected.xMax - 1.0, qPrintable(where));

        // Every later line keeps the page's pitch of 14 points.
        for (int i = 1; i < lines.size(); ++i) {
            const double pitch
                = lines[i - 1].toArray()[1].toDouble() - lines[i].toArray()[1].toDouble();
            QVERIFY2(qAbs(pitch - 14) < 0.07, qPrintable(QString::number(pitch)));
        }
    }
};

QTEST_MAIN(TestParagraphPdf)
#include "tst_paragraphpdf.moc"
