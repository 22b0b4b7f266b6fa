// The embedded signature's incremental update on raw PDF bytes: what it
// appends, which files it refuses, and where the reserved digits go.

#include "signing/pdfsignatureshell.h"
#include "tests/support/testsupport.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// A PDF with a classic cross-reference table over `objects` (numbered from
// 1), the trailer holding `trailer` after /Size; no final line feed unless
// asked.
QByteArray classicPdf(const QList<QByteArray> &objects, const QByteArray &trailer,
    bool finalLineFeed = true, qint64 size = -1)
{
    return testsupport::handWrittenPdf(objects, trailer, "%PDF-1.7\n", finalLineFeed ? "\n" : "", size);
}

QByteArray simplePdf(const QByteArray &catalog = "<< /Type /Catalog /Pages 2 0 R >>",
    const QByteArray &trailer = "/Root 1 0 R")
{
    return classicPdf({ catalog, "<< /Type /Pages /Kids [] /Count 0 >>" }, trailer);
}

// Appends an update redefining object `number` as `body` after `pdf`.
QByteArray withUpdate(const QByteArray &pdf, int number, const QByteArray &body, int size)
{
    const qint64 previous
        = pdf.mid(pdf.lastIndexOf("startxref") + 9).trimmed().split('\n').first().toLongLong();
    QByteArray out = pdf;
    const qint64 offset = out.size();
    out += QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n";
    const qint64 xref = out.size();
    out += "xref\n" + QByteArray::number(number) + " 1\n"
        + QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \ntrailer\n<< /Size "
        + QByteArray::number(size) + " /Root 1 0 R /Prev " + QByteArray::number(previous)
        + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

QByteArray signatureDictionary(const PdfSignatureShell &shell)
{
    const qint64 start = shell.pdf().lastIndexOf("<< /Type /Sig");
    return shell.pdf().mid(start, shell.pdf().indexOf("endobj", start) - start);
}

QString utf16Hex(const QString &text)
{
    QByteArray bytes = "\xFE\xFF";
    for (const QChar ch : text) {
        bytes.append(char(ch.unicode() >> 8));
        bytes.append(char(ch.unicode() & 0xFF));
    }
    return QString::fromLatin1('<' + bytes.toHex().toUpper() + '>');
}

} // namespace

class TestPdfSignatureShell : public QObject
{
    Q_OBJECT

private slots:
    // The update's objects, cross-reference section and trailer, with the
    // byte range covering everything but the bracketed digits.
    void updateLayout()
    {
        QList<QByteArray> objects {
            "<< /Type /Catalog /Pages 2 0 R /Extra << /Nested << /A 1 >> >> >>",
            "<< /Type /Pages /Kids [] /Count 0 >>"
        };
        for (int i = 3; i <= 11; ++i)
            objects.append("<< /Filler " + QByteArray::number(i) + " >>");
        const QByteArray input
            = classicPdf(objects, "/Root 1 0 R /Info 3 0 R /ID [<0A0B><0C0D>]", false);
        QCOMPARE(input.right(5), QByteArray("%%EOF"));
        PdfSignatureShell shell;
        QString error;
        QVERIFY2(PdfSignatureWriter::prepare(input, QStringLiteral("CN=Signer"),
                     QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)), &shell, &error),
            qPrintable(error));

        // The input stays the untouched prefix, with one line feed added.
        QVERIFY(shell.pdf().startsWith(input + '\n'));
        const QByteArray update = shell.pdf().mid(input.size() + 1);
        QVERIFY(update.startsWith("12 0 obj\n<< /Type /Sig\n"));
        QVERIFY(update.contains(
            "\nendobj\n13 0 obj\n<< /FT /Sig /T (QorlSignature12) /V 12 0 R /Ff 0 >>"));
        QVERIFY(
            update.contains("/AcroForm << /SigFlags 3 /Fields [13 0 R] >>\n>>\nendobj\nxref\n"));
        QVERIFY(update.contains("/Extra << /Nested << /A 1 >> >>"));
        QVERIFY(update.contains("/M (D:20260304050607)"));
        const QByteArray xref = update.mid(update.indexOf("xref\n"));
        QVERIFY(xref.startsWith("xref\n1 1\n"));
        QCOMPARE(xref.mid(29, 5), QByteArray("12 2\n"));
        // Each entry is the offset of its object's first digit.
        const QList<QByteArray> lines = xref.split('\n');
        QCOMPARE(shell.pdf().mid(lines.at(2).left(10).toLongLong(), 8), QByteArray("1 0 obj\n"));
        QCOMPARE(shell.pdf().mid(lines.at(4).left(10).toLongLong(), 9), QByteArray("12 0 obj\n"));
        QCOMPARE(shell.pdf().mid(lines.at(5).left(10).toLongLong(), 9), QByteArray("13 0 obj\n"));
        // The trailer keeps /Info and /ID, and its startxref leads to "xref".
        const QRegularExpression trailer(QStringLiteral(
            "trailer\n<< /Size 14 /Root 1 0 R /Prev (\\d+) /Info 3 0 R /ID \\[<0A0B><0C0D>\\] "
            ">>\nstartxref\n(\\d+)\n%%EOF\n$"));
        const QRegularExpressionMatch match = trailer.match(QString::fromLatin1(shell.pdf()));
        QVERIFY(match.hasMatch());
        QCOMPARE(match.captured(1).toLongLong(), qint64(input.indexOf("xref\n")));
        QCOMPARE(shell.pdf().mid(match.captured(2).toLongLong(), 5), QByteArray("xref\n"));

        const QRegularExpression range(
            QStringLiteral("/ByteRange \\[(\\d{20}) (\\d{20}) (\\d{20}) (\\d{20})\\]"));
        const QRegularExpressionMatch numbers = range.match(QString::fromLatin1(shell.pdf()));
        QVERIFY(numbers.hasMatch());
        const qint64 a = numbers.captured(2).toLongLong();
        const qint64 c = numbers.captured(3).toLongLong();
        const qint64 d = numbers.captured(4).toLongLong();
        QCOMPARE(numbers.captured(1).toLongLong(), 0);
        QCOMPARE(shell.pdf().at(a), '<');
        QCOMPARE(shell.pdf().at(c - 1), '>');
        QCOMPARE(c, a + 131074);
        QCOMPARE(a + d + 131074, qint64(shell.pdf().size()));
        QCOMPARE(shell.contentsOffset, a + 1);
        QCOMPARE(shell.signedBytes(), shell.pdf().left(a) + shell.pdf().mid(c));
    }

    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("written");
        QTest::newRow("cyrillic") << QStringLiteral("CN=Иванов Иван, O=Проверка")
                                  << QStringLiteral("CN=Иванов Иван, O=Проверка");
        QTest::newRow("brackets") << QStringLiteral("a(b)\\c") << QStringLiteral("a(b)\\c");
        QTest::newRow("line break") << QStringLiteral("one\r\ntwo") << QStringLiteral("one  two");
        QTest::newRow("empty") << QString() << QStringLiteral("Подписант");
    }

    // /Name and /Reason are text strings a reader decodes as written.
    void names()
    {
        QFETCH(QString, name);
        QFETCH(QString, written);
        PdfSignatureShell shell;
        QString error;
        QVERIFY(PdfSignatureWriter::prepare(
            simplePdf(), name, QDateTime::currentDateTime(), &shell, &error));
        const QString dictionary = QString::fromLatin1(signatureDictionary(shell));
        QVERIFY2(dictionary.contains(QStringLiteral("/Name ") + utf16Hex(written)),
            qPrintable(dictionary.right(300)));
        QVERIFY(dictionary.contains(QStringLiteral("/Reason ")
            + utf16Hex(QStringLiteral("Документ подписан в qorl PDF Reader"))));
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("error");
        const QString trailerText = QStringLiteral("В PDF не найден trailer.");
        const QString rootSize = QStringLiteral("В trailer PDF не найдены /Root или /Size.");
        QTest::newRow("no startxref") << QByteArray("%PDF-1.4\n1 0 obj\n<<>>\nendobj\n")
                                      << QStringLiteral("В PDF не найден startxref.");
        QTest::newRow("startxref without digits") << QByteArray(
            "%PDF-1.4\nstartxref\nabc\n%%EOF\n") << QStringLiteral("В PDF некорректный startxref.");
        QTest::newRow("startxref beyond the file")
            << QByteArray("%PDF-1.4\nstartxref\n99999\n%%EOF\n")
            << QStringLiteral("В PDF некорректный startxref.");
        // A cross-reference stream, with an older trailer keyword that would
        // hand out stale numbers.
        {
            QByteArray pdf = simplePdf();
            const qint64 at = pdf.size();
            pdf += "9 0 obj\n<< /Type /XRef /Size 10 /W [1 2 1] /Length 0 >>\nstream\n\nendstream\n"
                   "endobj\nstartxref\n"
                + QByteArray::number(at) + "\n%%EOF\n";
            QTest::newRow("cross-reference stream") << pdf << trailerText;
        }
        QTest::newRow("encrypted")
            << simplePdf("<< /Type /Catalog >>", "/Root 1 0 R /Encrypt << /Filter /Standard >>")
            << QStringLiteral("Зашифрованный PDF нельзя подписать встроенной подписью.");
        QTest::newRow("size zero")
            << classicPdf({ "<< /Type /Catalog >>" }, "/Root 1 0 R", true, 0) << rootSize;
        QTest::newRow("root beyond size")
            << classicPdf({ "<< /Type /Catalog >>" }, "/Root 7 0 R") << rootSize;
        QTest::newRow("no root") << classicPdf({ "<< /Type /Catalog >>" }, "") << rootSize;
        QTest::newRow("catalog free") << classicPdf({ "<< /Type /Catalog >>", "<< >>" },
            "/Root 2 1 R") << QStringLiteral("Не найден объект каталога PDF 2 1 obj.");
        QTest::newRow("acroform")
            << simplePdf("<< /Type /Catalog /AcroForm << /Fields [] >> /Pages 2 0 R >>")
            << QStringLiteral("PDF уже содержит AcroForm. Встроенная подпись для таких PDF будет "
                              "добавлена отдельным этапом.");
        QTest::newRow("catalog not a dictionary")
            << simplePdf("[1 2 3]") << QStringLiteral("Каталог PDF не является словарём.");
        QTest::newRow("catalog cut off")
            << simplePdf("<< /Type /Catalog /Pages 2 0 R")
            << QStringLiteral("Не удалось прочитать словарь каталога PDF.");
    }

    void refusals()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, error);
        PdfSignatureShell shell;
        QString text;
        QVERIFY(!PdfSignatureWriter::prepare(
            input, QStringLiteral("x"), QDateTime::currentDateTime(), &shell, &text));
        QCOMPARE(text, error);
    }

    // The catalog in force is the one the newest section leads to: neither
    // an older revision nor text inside a stream or a string.
    void catalogInForce()
    {
        // A stream and a string that mimic a catalog with an AcroForm.
        const QByteArray fake = "(1 0 obj << /AcroForm >> endobj)";
        QByteArray pdf = classicPdf(
            { "<< /Type /Catalog /Pages 2 0 R /Note " + fake + " >>",
                "<< /Type /Pages /Kids [] /Count 0 >>",
                "<< /Length 40 >>\nstream\n1 0 obj\n<< /AcroForm << >> >>\nendobj\nendstream" },
            "/Root 1 0 R");
        PdfSignatureShell shell;
        QString error;
        QVERIFY2(PdfSignatureWriter::prepare(
                     pdf, QString(), QDateTime::currentDateTime(), &shell, &error),
            qPrintable(error));
        QVERIFY(shell.pdf().contains("/Note " + fake + " \n/AcroForm"));

        // An older revision with an AcroForm, replaced by one without.
        QByteArray older = simplePdf("<< /Type /Catalog /Pages 2 0 R /AcroForm << >> >>");
        QByteArray newer = withUpdate(older, 1, "<< /Type /Catalog /Pages 2 0 R /Lang (ru) >>", 3);
        QVERIFY2(PdfSignatureWriter::prepare(
                     newer, QString(), QDateTime::currentDateTime(), &shell, &error),
            qPrintable(error));
        QVERIFY(shell.pdf().contains("/Lang (ru) \n/AcroForm"));
        // And the other way round; the catalog reached through /Prev when
        // the newest section does not list it.
        newer = withUpdate(simplePdf(), 1, "<< /Type /Catalog /AcroForm << >> >>", 3);
        QVERIFY(!PdfSignatureWriter::prepare(
            newer, QString(), QDateTime::currentDateTime(), &shell, &error));
        newer = withUpdate(simplePdf(), 2, "<< /Type /Pages /Kids [] /Count 0 /X 1 >>", 3);
        QVERIFY2(PdfSignatureWriter::prepare(
                     newer, QString(), QDateTime::currentDateTime(), &shell, &error),
            qPrintable(error));

        // A file signed once holds an AcroForm in force.
        PdfSignatureShell again;
        QVERIFY(!PdfSignatureWriter::prepare(
            shell.pdf(), QString(), QDateTime::currentDateTime(), &again, &error));
        QVERIFY(error.contains(QStringLiteral("AcroForm")));
    }

    // The reserved room takes 65536 bytes of CMS exactly, not one more.
    void fill()
    {
        PdfSignatureShell shell;
        QString error;
        QVERIFY(PdfSignatureWriter::prepare(
            simplePdf(), QString(), QDateTime::currentDateTime(), &shell, &error));
        const QByteArray before = shell.pdf();
        QVERIFY(!PdfSignatureWriter::fill(&shell, QByteArray(65537, '\x01'), &error));
        QCOMPARE(
            error, QStringLiteral("CMS-подпись слишком большая для зарезервированного поля PDF."));
        QCOMPARE(shell.pdf(), before);
        QVERIFY(PdfSignatureWriter::fill(&shell, QByteArray("\xAB\x01", 2), &error));
        QCOMPARE(shell.pdf().mid(shell.contentsOffset - 1, 7), QByteArray("<AB0100"));
        QCOMPARE(shell.pdf().size(), before.size());
        QVERIFY(PdfSignatureWriter::fill(&shell, QByteArray(65536, '\xEF'), &error));
        QCOMPARE(shell.pdf().mid(shell.contentsOffset + 131070, 3), QByteArray("EF>"));
    }
};

QTEST_GUILESS_MAIN(TestPdfSignatureShell)
#include "tst_pdfsignatureshell.moc"
