// The stamped PDF copy: where the box lands, the placeholder values from a
// certificate, the copy's name and the short certificate names, and copies
// judged by pdfimages and qpdf: one picture on the chosen page only, the
// source unchanged, failures with their texts and no file left behind.

#include "pdf/pdfdocument.h"
#include "stamps/stampedcopy.h"
#include "tests/support/ordinaryuser.h"
#include "tests/support/testsupport.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QtTest>

namespace {

// A4 in points: 210 / 25.4 * 72 = 595.28 and 297 / 25.4 * 72 = 841.89. The MediaBoxes written out
// by hand below must agree with these, because the expected boxes are worked out from them.
constexpr double kA4Width = 595.28;
constexpr double kA4Height = 841.89;

// Each page goes in at index i, which is the end of the document at that moment. A failed step
// gives an empty string, so callers test isEmpty() before they go on.
QString blankPdf(const QString &path, int pages)
{
    PdfDocument doc;
    if (!doc.createEmpty())
        return {};
    for (int i = 0; i < pages; ++i) {
        if (!doc.insertBlankPage(i, QSizeF(kA4Width, kA4Height)))
            return {};
    }
    return doc.saveAs(path) ? path : QString();
}

// "pdfimages -list" rows: (page, width, height) of every picture (its
// transparency mask aside).
QList<QList<int>> imagesOf(const QString &pdf)
{
    const testsupport::ToolResult r = testsupport::run("pdfimages", {"-list", pdf});
    QList<QList<int>> rows;
    const QStringList lines = QString::fromUtf8(r.out).split('\n');
    // The first two lines are the column titles and a rule. If the tool prints nothing, mid(2) is
    // empty and so is the result.
    for (const QString &line : lines.mid(2)) {
        const QStringList f = line.simplified().split(' ');
        // The columns begin with page, number, type, width and height. A transparency mask has a
        // row of its own with another type, which this test drops.
        if (f.size() > 4 && f[2] == QLatin1String("image"))
            rows.append({f[0].toInt(), f[3].toInt(), f[4].toInt()});
    }
    return rows;
}

// The placement matrices ("a b c d e f cm") in the uncompressed content of a page.
QList<QList<double>> matricesOf(const QString &pdf, int page, const QString &folder)
{
    const QString qdf = folder + "/qdf.pdf";
    // The page is first pulled into an otherwise empty document, so the search below cannot meet
    // operators of other pages. --qdf unpacks the streams; in packed content the pattern would
    // find nothing.
    testsupport::run("qpdf", {"--qdf", "--object-streams=disable", "--empty", "--pages", pdf,
                                 QString::number(page), "--", qdf});
    // Latin-1 turns each byte into one character, so binary picture data in the file cannot upset
    // the decoding.
    const QString text = QString::fromLatin1(testsupport::readAll(qdf));
    static const QRegularExpression cm(QStringLiteral(
        "([-0-9.]+)\\s+([-0-9.]+)\\s+([-0-9.]+)\\s+([-0-9.]+)\\s+([-0-9.]+)\\s+([-0-9.]+)\\s+cm"));
    QList<QList<double>> out;
    auto it = cm.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        QList<double> row;
        for (int i = 1; i <= 6; ++i)
            row << m.captured(i).toDouble();
        out.append(row);
    }
    return out;
}

// A PDF written by hand, objects numbered from 1 with a classic
// cross-reference table; `tail` follows "%%EOF" (a line end or nothing).
QByteArray handMadePdf(const QList<QByteArray> &objects, const QByteArray &tail = "\n")
{
    // The trailer points to object 1, so the first entry of `objects` must be the catalog. The
    // fixed /ID keeps the bytes the same from run to run.
    return testsupport::handWrittenPdf(objects,
        "/Root 1 0 R /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]",
        "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", tail);
}

QByteArray contentStream(const QByteArray &data)
{
    // /Length counts the data alone; the line end before "endstream" is not part of it.
    return "<< /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Three A4 pages, each with a line drawn, resources on the page.
QByteArray threePages(const QByteArray &tail = "\n")
{
    // The place in the list is the object number: catalog 1, page tree 2, pages 3 to 5 and the
    // content they share 6. An object put in between would shift the numbers and break the
    // references written out here.
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"};
    for (int i = 0; i < 3; ++i)
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Resources << >> "
                   "/Contents 6 0 R >>";
    objects << contentStream("10 10 m 100 100 l S");
    return handMadePdf(objects, tail);
}

// Pages inheriting their resources (a picture of their own already named
// as the stamp would be), the second with its content in two streams, the
// first of which scales everything after it and never restores the state.
QByteArray inheritedResources()
{
    // The second page's streams run as one, so the scale of 2 also acts on the picture: its width
    // of 100 becomes 200 and its x of 50 becomes 100, the numbers sources() looks for. The first
    // page inherits the picture as well but does not draw it.
    return handMadePdf({"<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 595.28 841.89] "
        "/Resources << /XObject << /QorlStamp 7 0 R >> /ProcSet [/PDF /ImageB] >> >>",
        "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Contents [5 0 R 6 0 R] >>",
        contentStream("2 0 0 2 0 0 cm"),
        contentStream("q 100 0 0 100 50 600 cm /QorlStamp Do Q"),
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Length 2 >>\nstream\n@~\nendstream"});
}

// The transforms (device space, origin top left, points) of the pictures
// mutool draws on a page, the stamp's soft mask aside.
QList<QList<double>> drawnPictures(const QString &pdf, int page)
{
    const testsupport::ToolResult r
        = testsupport::run("mutool", {"trace", pdf, QString::number(page)});
    // Matches come in the order of drawing, which sources() relies on when it takes the first
    // picture for the page's own and the last for the stamp.
    static const QRegularExpression fill(QStringLiteral("<fill_image [^>]*transform=\"([^\"]+)\""));
    QList<QList<double>> out;
    auto it = fill.globalMatch(QString::fromUtf8(r.out));
    while (it.hasNext()) {
        QList<double> row;
        for (const QString &v : it.next().captured(1).split(' '))
            row << v.toDouble();
        out << row;
    }
    return out;
}

// The double space in the subject lets values() see that SUBJECT comes out with single spaces. The
// issuer starts with its country, so its short name has to come from the later O part.
StampCertificate certificate()
{
    StampCertificate c;
    c.subject = QStringLiteral("CN=Иванов Иван Иванович,  O=ООО Ромашка, C=RU");
    c.issuer = QStringLiteral("C=RU, O=Тестовый УЦ");
    c.serial = QStringLiteral("01:AB");
    c.thumbprint = QStringLiteral("AA:BB");
    c.publicKeyAlgorithm = QStringLiteral("RSA");
    c.validFrom = QDateTime(QDate(2025, 3, 1), QTime(10, 0));
    c.validTo = QDateTime(QDate(2027, 2, 28), QTime(10, 0));
    c.storeName = QStringLiteral("CurrentUser\\MY");
    return c;
}

}  // namespace

// Covers the stamp at three levels: plain calculations (box, names, placeholder values), whole
// copies judged by what outside tools and the engine read in them, and failures that must leave
// the disk as it was. The slots share m_dir, so each keeps to file names or a folder of its own. A
// copy case usually builds a source, keeps its bytes, stamps it, and then looks at both the output
// and the source.
class TestStampedCopy : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void box_data()
    {
        QTest::addColumn<QString>("position");
        QTest::addColumn<double>("widthMm");
        QTest::addColumn<QRectF>("box");
        // In points, 82 mm is 232.44, the default height of 34 mm is 96.38 and the margin of 12 mm
        // is 34.02. On the right x is 595.28 - 34.02 - 232.44 = 328.82; y is counted from the
        // bottom, so at the top it is 841.89 - 34.02 - 96.38 = 711.49.
        const double w = 232.44, h = 96.38, m = 34.02;
        QTest::newRow("defaults") << "bottom-right" << 82.0 << QRectF(328.82, m, w, h);
        QTest::newRow("bottom-left") << "bottom-left" << 82.0 << QRectF(m, m, w, h);
        QTest::newRow("top-left") << "top-left" << 82.0 << QRectF(m, 711.49, w, h);
        QTest::newRow("top-right") << "top-right" << 82.0 << QRectF(328.82, 711.49, w, h);
        // The margin plays no part here: (595.28 - 232.44) / 2 = 181.42 and (841.89 - 96.38) / 2 =
        // 372.75.
        QTest::newRow("center") << "center" << 82.0 << QRectF(181.42, 372.75, w, h);
        // Positions match only in exact lower case and with the hyphen. Anything else, as in this
        // row and the next, falls back to the bottom right.
        QTest::newRow("Center is not known") << "Center" << 82.0 << QRectF(328.82, m, w, h);
        QTest::newRow("blank inside") << "bottom right" << 82.0 << QRectF(328.82, m, w, h);
        // 400 mm is 1133.86 points, so the width is cut to the page's 595.28. Keeping the margin
        // would put x at -34.02; it is held at 0 instead. The height is not scaled along.
        QTest::newRow("wider than the page") << "bottom-right" << 400.0
                                             << QRectF(0, m, kA4Width, h);
        QTest::newRow("exactly the page less margins") << "top-left" << 185.0
                                                       << QRectF(m, 711.49, 524.41, h);
    }
    void box()
    {
        QFETCH(QString, position);
        QFETCH(double, widthMm);
        QFETCH(QRectF, box);
        SignatureStampOptions options;
        options.position = position;
        options.widthMm = widthMm;
        const QRectF got = stampBoxOnPage(QSizeF(kA4Width, kA4Height), options);
        // The expected numbers are rounded to two decimals, hence the tolerance instead of an
        // exact comparison.
        QVERIFY2(qAbs(got.x() - box.x()) < 0.01 && qAbs(got.y() - box.y()) < 0.01
                && qAbs(got.width() - box.width()) < 0.01
                && qAbs(got.height() - box.height()) < 0.01,
            qPrintable(QStringLiteral("%1 %2 %3 %4")
                           .arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())));
    }

    void compactNames_data()
    {
        QTest::addColumn<QString>("dn");
        QTest::addColumn<QString>("name");
        // The first part with a known prefix wins, in the order of the name itself. Here that is
        // O, while in certificate() CN stands before O and gives the signer.
        QTest::newRow("O before CN") << "O=X, CN=Y" << "X";
        QTest::newRow("SN then G") << "SN=A, G=B" << "A";
        // The prefix is matched in either case, and runs of spaces inside the value shrink to one.
        QTest::newRow("lower-case prefix") << "C=RU, cn=  Пётр  Петров " << "Пётр Петров";
        // C and L are not among the known prefixes, so the whole name is returned with only its
        // spacing tidied.
        QTest::newRow("no known part") << "C=RU,   L=Москва" << "C=RU, L=Москва";
        QTest::newRow("empty parts") << ",, OU=Отдел ,," << "Отдел";
        QTest::newRow("empty") << "" << "";
    }
    void compactNames()
    {
        QFETCH(QString, dn);
        QFETCH(QString, name);
        QCOMPARE(compactCertificateName(dn), name);
    }

    void values()
    {
        // The SHA-256 of "abc" is a widely published test value, so the digits expected below do
        // not come from the code under test.
        const QByteArray hash = QCryptographicHash::hash("abc", QCryptographicHash::Sha256);
        const QDateTime at(QDate(2026, 12, 18), QTime(9, 5, 7));
        QHash<QString, QString> v = stampPlaceholderValues(certificate(), hash, at);
        // The count also notices a placeholder that is added or dropped but not compared by name
        // below.
        QCOMPARE(v.size(), 16);
        QCOMPARE(v["SIGNER"], QStringLiteral("Иванов Иван Иванович"));
        QCOMPARE(v["SUBJECT"], QStringLiteral("CN=Иванов Иван Иванович, O=ООО Ромашка, C=RU"));
        QCOMPARE(v["ISSUER"], QStringLiteral("Тестовый УЦ"));
        QCOMPARE(v["VALID_FROM"], QStringLiteral("01.03.2025"));
        QCOMPARE(v["VALID_TO"], QStringLiteral("28.02.2027"));
        QCOMPARE(v["DATETIME"], QStringLiteral("18.12.2026 09:05:07"));
        QCOMPARE(v["TIME"], QStringLiteral("09:05:07"));
        // Upper-case hex in groups of 16 digits with one space between them; SHA256_SHORT is the
        // first group.
        QCOMPARE(v["SHA256"], QStringLiteral("BA7816BF8F01CFEA 414140DE5DAE2223 "
                                             "B00361A396177A9C B410FF61F20015AD"));
        QCOMPARE(v["SHA256_SHORT"], QStringLiteral("BA7816BF8F01CFEA"));

        // A certificate with only a subject: unset dates and an unset issuer must give empty text.
        // The two-byte hash makes 4 digits, less than one group, so the long and the short form
        // are the same.
        StampCertificate bare;
        bare.subject = QStringLiteral("  C=RU,  L=Тула ");
        v = stampPlaceholderValues(bare, QByteArray::fromHex("0a0b"), at);
        QCOMPARE(v["SIGNER"], QStringLiteral("C=RU, L=Тула"));
        QCOMPARE(v["ISSUER"], QString());
        QCOMPARE(v["VALID_FROM"], QString());
        QCOMPARE(v["VALID_TO"], QString());
        QCOMPARE(v["SHA256"], QStringLiteral("0A0B"));
        QCOMPARE(v["SHA256_SHORT"], QStringLiteral("0A0B"));
    }

    void copyName_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("result");
        // The folder comes from the reference file and the base name from the source, so
        // /a/report.pdf with a signature in /b gives a copy in /b.
        QTest::newRow("English") << "en" << "/a/report.pdf" << "/b/report.pdf.sig"
                                 << "/b/report_signed.pdf";
        QTest::newRow("Russian") << "ru" << "/a/report.pdf" << "/b/x.sig" << "/b/report_подписан.pdf";
        QTest::newRow("regional Russian") << "ru-RU" << "/a/r.pdf" << "/b/x" << "/b/r_подписан.pdf";
        QTest::newRow("German") << "de" << "/a/r.pdf" << "/b/x" << "/b/r_signed.pdf";
        // Without a reference the copy goes to the source's folder. The suffix is recognised in
        // any case and the name keeps its own spelling.
        QTest::newRow("not doubled") << "en" << "/a/report_Signed.pdf" << "" << "/a/report_Signed.pdf";
        QTest::newRow("not doubled in Russian") << "ru" << "/a/r_ПОДПИСАН.pdf" << "/c/s"
                                                << "/c/r_ПОДПИСАН.pdf";
        // Nothing stands before the extension, so "document" takes the place of the base name.
        QTest::newRow("no base name") << "en" << "/a/.pdf" << "" << "/a/document_signed.pdf";
    }
    void copyName()
    {
        QFETCH(QString, language);
        QFETCH(QString, source);
        QFETCH(QString, reference);
        QFETCH(QString, result);
        // The function has no language argument; the rows steer it through this application
        // property, which must be set before the call.
        qApp->setProperty("uiLanguage", language);
        QCOMPARE(stampedPdfPathForSignature(source, reference), result);
        // An invalid QVariant removes a dynamic property, so the slots after this one run as if no
        // language had been set.
        qApp->setProperty("uiLanguage", QVariant());
    }

    // Page 7 of three stamps the third page; -1 the first. One 1180 x 490
    // picture on that page only, at the default box, the source unchanged.
    void copy_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("stamped");
        // `page` counts from 0 and `stamped` from 1, as pdfimages and qpdf do. An index beyond
        // either end is moved to the nearest page.
        QTest::newRow("past the end") << 6 << 3;
        QTest::newRow("negative") << -1 << 1;
        QTest::newRow("middle") << 1 << 2;
    }
    void copy()
    {
        QFETCH(int, page);
        QFETCH(int, stamped);
        const QString source = blankPdf(m_dir.filePath("three.pdf"), 3);
        QVERIFY(!source.isEmpty());
        const QByteArray before = testsupport::readAll(source);
        const QString out = m_dir.filePath(QStringLiteral("three_подписан %1.pdf").arg(page));
        SignatureStampOptions options;
        options.page = page;
        // A marker text: a successful copy must leave the caller's error string alone, not clear
        // it.
        QString error = QStringLiteral("untouched");
        QVERIFY(createStampedPdfCopy(source, out, certificate(),
            QCryptographicHash::hash(before, QCryptographicHash::Sha256),
            QDateTime::currentDateTime(), options, &error));
        QCOMPARE(error, QStringLiteral("untouched"));
        QCOMPARE(testsupport::readAll(source), before);
        QCOMPARE(testsupport::run("qpdf", {"--check", out}).exitCode, 0);
        // Comparing the whole list checks the number of pictures, the page and the pixel size at
        // once.
        QCOMPARE(imagesOf(out), (QList<QList<int>>{{stamped, 1180, 490}}));
        // A blank page has no "cm" of its own, so the single matrix found must be the stamp's.
        const QList<QList<double>> matrices = matricesOf(out, stamped, m_dir.path());
        QCOMPARE(matrices.size(), 1);
        // In the order a b c d e f: width, two zeros for no turning, height, then x and y from the
        // bottom left corner.
        const QList<double> expected{232.44, 0, 0, 96.38, 328.82, 34.02};
        for (int i = 0; i < 6; ++i)
            QVERIFY2(qAbs(matrices[0][i] - expected[i]) <= 0.01, qPrintable(QString::number(matrices[0][i])));
    }

    // Sources of every kind: those that take an update get the stamp
    // appended to their untouched bytes, the rest a copy the engine writes
    // whole. Either way qpdf finds no fault, the stamped page (and no other)
    // gains one picture, and it is drawn in the default box whatever the
    // page's own content leaves behind.
    void sources_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("page");  // 1-based
        QTest::addColumn<bool>("appended");
        QTest::addColumn<int>("pictures");  // on the stamped page afterwards
        QTest::newRow("cross-reference table") << "table" << 2 << true << 1;
        QTest::newRow("cross-reference stream and object streams") << "streams" << 3 << true << 1;
        QTest::newRow("no line end after the last %%EOF") << "no line end" << 1 << true << 1;
        QTest::newRow("linearized") << "linearized" << 1 << true << 1;
        // Two pictures are expected on the page: its own, which already holds the name, and the
        // stamp.
        QTest::newRow("inherited resources, a name taken, state left changed")
            << "inherited" << 2 << true << 2;
        QTest::newRow("stamped twice") << "twice" << 3 << true << 2;
        QTest::newRow("encrypted") << "encrypted" << 2 << false << 1;
        QTest::newRow("cross-reference offsets wrong") << "repaired" << 2 << false << 1;
        QTest::newRow("bytes before the header") << "prefixed" << 2 << false << 1;
    }
    void sources()
    {
        QFETCH(QString, kind);
        QFETCH(int, page);
        QFETCH(bool, appended);
        QFETCH(int, pictures);
        const QString folder = m_dir.filePath(kind);
        QVERIFY(QDir().mkpath(folder));
        const QString source = folder + "/source.pdf";
        const QString plain = folder + "/plain.pdf";
        const auto write = [](const QString &path, const QByteArray &bytes) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        };
        SignatureStampOptions options;
        // The rows count pages from 1, the options from 0.
        options.page = page - 1;
        if (kind == "table") {
            QVERIFY(write(source, threePages()));
        } else if (kind == "no line end") {
            QVERIFY(write(source, threePages("")));
        } else if (kind == "inherited") {
            QVERIFY(write(source, inheritedResources()));
        } else if (kind == "streams" || kind == "encrypted" || kind == "twice"
                   || kind == "linearized") {
            QVERIFY(write(plain, threePages()));
            QStringList args{plain};
            if (kind == "encrypted")
                args << "--encrypt" << "" << "owner" << "256" << "--";
            else if (kind == "linearized")
                args << "--linearize";
            else
                args << "--object-streams=generate";
            QCOMPARE(testsupport::run("qpdf", args << source).exitCode, 0);
            if (kind == "twice") {
                const QString once = folder + "/once.pdf";
                // The stamped file takes the place of the source, so the rest of the test puts a
                // second stamp on it. The source is removed first because QFile::rename does not
                // overwrite. The same options put both stamps on one page, which gives the two
                // pictures expected.
                QVERIFY(createStampedPdfCopy(source, once, certificate(), {},
                    QDateTime::currentDateTime(), options));
                QVERIFY(QFile::remove(source) && QFile::rename(once, source));
            }
        } else if (kind == "repaired") {
            QByteArray bytes = threePages();
            // Every object one byte later than the table says.
            bytes.insert(bytes.indexOf("1 0 obj"), ' ');
            QVERIFY(write(source, bytes));
        } else if (kind == "prefixed") {
            QVERIFY(write(source, "junk\n" + threePages()));
        }
        const QByteArray before = testsupport::readAll(source);
        const QString out = folder + "/out.pdf";
        QString error;
        QVERIFY2(createStampedPdfCopy(source, out, certificate(),
                     QCryptographicHash::hash(before, QCryptographicHash::Sha256),
                     QDateTime::currentDateTime(), options, &error),
            qPrintable(error));
        QCOMPARE(testsupport::readAll(source), before);
        const QByteArray written = testsupport::readAll(out);
        // This is checked in both directions: a kind marked as not appended also fails if its copy
        // begins with the source's bytes.
        QCOMPARE(written.startsWith(before), appended);
        const testsupport::ToolResult check = testsupport::run("qpdf", {"--check", out});
        QVERIFY2(check.exitCode == 0, check.out.constData());

        int onPage = 0;
        for (const QList<int> &row : imagesOf(out)) {
            QVERIFY2(row[0] == page, "a picture on another page");
            onPage += row[1] == 1180 && row[2] == 490 ? 1 : 0;
        }
        // In the "inherited" case the page's own picture is 2 x 1 pixels and so is not counted by
        // size, which leaves one less than the number drawn.
        QCOMPARE(onPage, pictures - (kind == "inherited" ? 1 : 0));
        const QList<QList<double>> drawn = drawnPictures(out, page);
        QCOMPARE(drawn.size(), pictures);
        // mutool measures from the top of the page, so the expected y is 841.89 - 34.02 - 96.38 =
        // 711.49 instead of 34.02.
        const QList<double> expected{232.44, 0, 0, 96.38, 328.82, kA4Height - 34.02 - 96.38};
        // The stamp is drawn last, over the page's content. If the scale of 2 left behind in the
        // "inherited" case reached it, its width would be 464.88 here. Signs are ignored; only the
        // sizes and offsets count.
        for (int i = 0; i < 6; ++i)
            QVERIFY2(qAbs(qAbs(drawn.last()[i]) - expected[i]) <= 0.01,
                qPrintable(QStringLiteral("%1: %2").arg(i).arg(drawn.last()[i])));
        if (kind == "inherited") {
            // The page's own picture is still drawn where its content puts it.
            QVERIFY(qAbs(drawn.first()[0] - 200) <= 0.01 && qAbs(drawn.first()[4] - 100) <= 0.01);
        }

        // The engine, which shows the copy, reads it as whole and draws the
        // stamp's ink inside the box (here at one pixel a point).
        PdfDocument shown;
        QVERIFY(shown.open(out));
        QVERIFY(shown.damageWarning().isEmpty());
        const QImage picture = shown.renderPage(page - 1, 1.0, 0);
        QVERIFY(!picture.isNull());
        // The box in whole pixels: the left edge 328.82 becomes 329 and the top 711.49 becomes
        // 711.
        const QRect box(329, int(kA4Height - 34.02 - 96.38), 232, 96);
        int inked = 0;
        for (int y = box.top(); y < box.bottom(); ++y)
            for (int x = box.left(); x < box.right(); ++x)
                inked += qGray(picture.pixel(x, y)) < 128 ? 1 : 0;
        // About 21,900 pixels are looked at. The bound is far lower, so it tells a drawn stamp
        // from an empty box without depending on how the letters are smoothed.
        QVERIFY2(inked > 150, qPrintable(QString::number(inked)));
    }

    // A source that already carries a signature: the stamp goes on after
    // the signed bytes, so that signature still holds for what it signed.
    void earlierSignatureHolds()
    {
        const QString source = testsupport::copyFixture("signed-one.pdf", m_dir.filePath("signed.pdf"));
        QVERIFY(!source.isEmpty());
        const QString out = m_dir.filePath("signed_stamped.pdf");
        QVERIFY(createStampedPdfCopy(source, out, certificate(), {}, QDateTime::currentDateTime(), {}));
        // -nocert leaves out the check of the certificate itself, so the result depends on the
        // signed bytes and not on which issuers this machine knows.
        const testsupport::ToolResult r = testsupport::run("pdfsig", {"-nocert", out});
        QVERIFY2(r.out.contains("Signature is Valid."), r.out.constData());
        // A plain copy of the source would also have a valid signature. This line shows that bytes
        // were added beyond the signed range.
        QVERIFY(r.out.contains("Not total document signed"));
    }

    // The hash worked out while the copy is made is the one the stamp shows:
    // the copy equals one made with that hash given, and another hash gives
    // another copy.
    void hashWhileCopying()
    {
        const QString source = blankPdf(m_dir.filePath("hashed.pdf"), 2);
        QVERIFY(!source.isEmpty());
        const QByteArray before = testsupport::readAll(source);
        const QByteArray hash = QCryptographicHash::hash(before, QCryptographicHash::Sha256);
        // One time serves all the copies. The stamp's values include it, so a fresh time for each
        // call could change the bytes and spoil the comparisons.
        const QDateTime at = QDateTime::currentDateTime();
        const QString given = m_dir.filePath("hashed-given.pdf");
        const QString read = m_dir.filePath("hashed-read.pdf");
        const QString other = m_dir.filePath("hashed-other.pdf");
        QVERIFY(createStampedPdfCopy(source, given, certificate(), hash, at, {}));
        int calls = 0;
        QString error;
        QVERIFY2(createStampedPdfCopyHashingSource(source, read, certificate(),
                     [&](QString *) {
                         ++calls;
                         return QCryptographicHash::hash(
                             testsupport::readAll(source), QCryptographicHash::Sha256);
                     },
                     at, {}, &error),
            qPrintable(error));
        // The callback has to run exactly once: each call reads the whole source again.
        QCOMPARE(calls, 1);
        // Equal bytes also require that nothing in the output, such as a file identifier or a
        // creation time, varies between two calls with the same input.
        QCOMPARE(testsupport::readAll(read), testsupport::readAll(given));
        // 32 bytes is the length of a SHA-256, so this hash differs from the real one in value
        // only.
        QVERIFY(createStampedPdfCopy(source, other, certificate(), QByteArray(32, '\1'), at, {}));
        QVERIFY(testsupport::readAll(other) != testsupport::readAll(given));
        QCOMPARE(testsupport::run("qpdf", {"--check", other}).exitCode, 0);
        // Packed again after another stamp (some rows reused, some not): the
        // same bytes as the first time.
        const QString again = m_dir.filePath("hashed-again.pdf");
        QVERIFY(createStampedPdfCopy(source, again, certificate(), hash, at, {}));
        QCOMPARE(testsupport::readAll(again), testsupport::readAll(given));
        QCOMPARE(testsupport::readAll(source), before);
    }

    // A source the hash cannot read: its reason is the copy's error, and
    // the copy already under way is dropped, nothing left beside the source.
    void hashFailureLeavesNothing()
    {
        const QString folder = m_dir.filePath("hash-failure");
        QVERIFY(QDir().mkpath(folder));
        const QString source = blankPdf(folder + "/doc.pdf", 2);
        QVERIFY(!source.isEmpty());
        const QByteArray before = testsupport::readAll(source);
        QString error;
        // The callback reports failure by returning an empty hash and writing the reason through
        // its argument. That text must arrive in `error` as it is, with nothing put before it.
        QVERIFY(!createStampedPdfCopyHashingSource(source, folder + "/doc_подписан.pdf",
            certificate(),
            [](QString *why) {
                *why = QStringLiteral("cannot read it");
                return QByteArray();
            },
            QDateTime::currentDateTime(), {}, &error));
        QCOMPARE(error, QStringLiteral("cannot read it"));
        // Hidden entries are listed too, so a temporary file with a leading dot would show up.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"doc.pdf"});
        QCOMPARE(testsupport::readAll(source), before);
    }

    // Each failure gives its text and leaves no output file; the source stays.
    void failures()
    {
        const QString good = blankPdf(m_dir.filePath("good.pdf"), 1);
        QVERIFY(!good.isEmpty());
        QString error;
        const QString missingOut = m_dir.filePath("missing-out.pdf");
        QVERIFY(!createStampedPdfCopy(m_dir.filePath("nothing.pdf"), missingOut, certificate(), {},
            QDateTime::currentDateTime(), {}, &error));
        QVERIFY2(error.startsWith(QStringLiteral("Не удалось открыть PDF для нанесения штампа: ")),
            qPrintable(error));
        // The opening text is 45 characters long with its last space, so a longer message means
        // that a reason follows it.
        QVERIFY(error.size() > 45);
        QVERIFY(!QFileInfo::exists(missingOut));

        // A document whose page tree holds no page.
        const QString empty = m_dir.filePath("empty.pdf");
        {
            // The inner block closes the file, and so flushes it, before qpdf reads it.
            QFile f(m_dir.filePath("raw.pdf"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                    "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
                    "trailer << /Root 1 0 R >>\n%%EOF\n");
        }
        // The exit code is not looked at: the raw file has no cross-reference table, and qpdf
        // returns a nonzero code for warnings even when it rebuilds the file. The next line checks
        // that there is an output.
        testsupport::run("qpdf", {m_dir.filePath("raw.pdf"), empty});
        QVERIFY(QFileInfo::exists(empty));
        const QByteArray emptyBytes = testsupport::readAll(empty);
        const QString emptyOut = m_dir.filePath("empty-out.pdf");
        QVERIFY(!createStampedPdfCopy(empty, emptyOut, certificate(), {}, QDateTime::currentDateTime(),
            {}, &error));
        QCOMPARE(error, QStringLiteral("В PDF нет страниц для нанесения штампа."));
        QVERIFY(!QFileInfo::exists(emptyOut));
        QCOMPARE(testsupport::readAll(empty), emptyBytes);

        // A box of no width cannot be placed.
        SignatureStampOptions flat;
        // Only the height is set to zero; the width keeps its default, and the box still has no
        // area.
        flat.heightMm = 0;
        const QString flatOut = m_dir.filePath("flat-out.pdf");
        QVERIFY(!createStampedPdfCopy(good, flatOut, certificate(), {}, QDateTime::currentDateTime(),
            flat, &error));
        QCOMPARE(error, QStringLiteral("Не удалось добавить видимый штамп в PDF."));
        QVERIFY(!QFileInfo::exists(flatOut));

        // An output folder that refuses writes: no file, not even a half one.
        QFile::setPermissions(m_dir.path(), QFile::permissions(m_dir.path()) | QFile::ReadOther
                | QFile::ExeOther);
        const QString locked = m_dir.filePath("locked");
        QVERIFY(QDir().mkpath(locked));
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther
                | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
        // It starts as true so that only the result of the call can satisfy the check below.
        bool written = true;
        {
            // Root is not held back by permission bits, so the copy has to be tried as an ordinary
            // user. The guard lasts only for this block, and the rights are changed back after it
            // ends.
            testsupport::AsOrdinaryUser user;
            written = createStampedPdfCopy(good, locked + "/out.pdf", certificate(), {},
                QDateTime::currentDateTime(), {}, &error);
        }
        // The owner gets write access back before the checks, so a failed check cannot leave the
        // folder locked.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!written);
        QVERIFY2(error.startsWith(QStringLiteral("Не удалось сохранить PDF со штампом: ")),
            qPrintable(error));
        QVERIFY(QDir(locked).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

        // The source itself is never the output.
        const QByteArray goodBytes = testsupport::readAll(good);
        // The same path is given as source and output. The call must refuse before writing
        // anything, which the byte comparison confirms.
        QVERIFY(!createStampedPdfCopy(good, good, certificate(), {}, QDateTime::currentDateTime(),
            {}, &error));
        QCOMPARE(testsupport::readAll(good), goodBytes);
    }
};

// The class with Q_OBJECT is declared in this source file, so the moc output has to be included
// here, after the class.
QTEST_MAIN(TestStampedCopy)
#include "tst_stampedcopy.moc"
