// The stamp commands of the probe judged by outside tools: each built-in
// design against its golden picture (ImageMagick's compare), the text height
// of a one-variable design at other sizes (convert -trim), the stamped copy
// of a three-page A4 document (pdfimages) with a certificate made by openssl,
// and free sibling names.

#include "pdf/pdfdocument.h"
#include "tests/support/testsupport.h"

#include <QCryptographicHash>
#include <QtTest>

using testsupport::devtool;
using testsupport::run;

namespace {

// The golden pictures and values.json are read from the source tree. With QORL_SOURCE_DIR unset,
// the path is relative to the working directory.
QString dataFile(const QString &name)
{
    return QDir(qEnvironmentVariable("QORL_SOURCE_DIR")).filePath("tests/data/stamps/" + name);
}

// "convert -trim" of a picture: the height of what is not background.
int trimmedHeight(const QString &png)
{
    // The info: target makes convert print the %@ box as text and write no picture.
    const testsupport::ToolResult r = run("convert", {png, "-trim", "-format", "%@", "info:"});
    // WxH+X+Y
    const QString box = QString::fromLatin1(r.out).trimmed();
    // For "1010x75+60+200" the first section leaves "75+60+200" and the second "75". Output
    // without such a box gives 0, which textHeight() rejects with its lower limit.
    return box.section('x', 1).section('+', 0, 0).toInt();
}

}  // namespace

// Every test writes into the one temporary folder, so each uses file names of its own. Only
// stampedCopy() needs the certificate that initTestCase() puts there.
class TestStampProbe : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_cert;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_cert = m_dir.filePath("cert.pem");
        // Without -nodes openssl would ask for a passphrase for the key, and without -utf8 it
        // would not read the Cyrillic subject as UTF-8. stampedCopy() expects this CN as the
        // signer.
        const testsupport::ToolResult r = run("openssl",
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-utf8", "-subj", "/C=RU/O=ООО Ромашка/CN=Иванов Иван", "-days", "30", "-keyout",
                m_dir.filePath("key.pem"), "-out", m_cert});
        QVERIFY2(r.exitCode == 0, r.err.constData());
    }

    void builtInGoldens_data()
    {
        QTest::addColumn<QString>("id");
        // Each id is at once the row's name, the probe's argument and the base name of the golden
        // picture.
        for (const char *id : {"default", "builtin-classic", "builtin-mono", "builtin-modern",
                 "builtin-certificate", "builtin-technical"})
            QTest::newRow(id) << QString::fromLatin1(id);
    }
    void builtInGoldens()
    {
        QFETCH(QString, id);
        const QString out = m_dir.filePath(id + ".png");
        const QJsonObject answer
            = devtool({"stamp-render", id, out, "1180", "490", "--values", dataFile("values.json")});
        QVERIFY2(answer.value("ok").toBool(), QJsonDocument(answer).toJson().constData());
        QCOMPARE(answer.value("id").toString(), id);
        // The metric arrives on stderr, and compare also exits with 1 when pictures merely differ,
        // so the number is judged and not the exit code. The fuzz leaves small colour differences
        // uncounted.
        const testsupport::ToolResult r = run("compare",
            {"-metric", "AE", "-fuzz", "10%", out, dataFile(id + ".png"), "null:"});
        bool number = false;
        // An error message in place of the count fails the conversion and is then shown as the
        // reason.
        const qint64 differing = QString::fromLatin1(r.err).trimmed().toLongLong(&number);
        QVERIFY2(number, r.err.constData());
        // A few hundred edge pixels may move with the font rasteriser.
        QVERIFY2(differing <= 600, qPrintable(QString::number(differing)));
    }

    // One variable on a blank base: half the height halves the text, a
    // sideways stretch keeps it.
    void textHeight()
    {
        QImage base(1180, 490, QImage::Format_ARGB32);
        base.fill(Qt::white);
        QVERIFY(base.save(m_dir.filePath("blank.png")));
        QFile design(m_dir.filePath("one.json"));
        QVERIFY(design.open(QIODevice::WriteOnly));
        design.write(R"({"name": "One", "image": "blank.png", "variables": [{"text": "Hx {{SIGNER}}",
            "x": 0.05, "y": 0.2, "w": 0.9, "h": 0.6, "fontSizePx": 80, "font": "Times New Roman"}]})");
        // Closing flushes the buffered text, so the probe finds the whole design on disk.
        design.close();
        QHash<QString, int> heights;
        for (const QSize size : {QSize(1180, 490), QSize(590, 245), QSize(2360, 490)}) {
            const QString out = m_dir.filePath(QStringLiteral("one-%1.png").arg(size.width()));
            const QJsonObject answer = devtool({"stamp-render", design.fileName(), out,
                QString::number(size.width()), QString::number(size.height()), "--values",
                dataFile("values.json")});
            QVERIFY(answer.value("ok").toBool());
            QCOMPARE(QImage(out).size(), size);
            heights.insert(QString::number(size.width()), trimmedHeight(out));
        }
        // Without this limit three failed measurements of 0 would satisfy both comparisons below.
        QVERIFY(heights["1180"] > 40);
        // Doubling the half-size height also doubles its rounding: 37 against 75 gives a
        // difference of 1, 36 gives 3 and still passes.
        QVERIFY2(qAbs(heights["590"] * 2 - heights["1180"]) <= 3,
            qPrintable(QStringLiteral("%1 %2").arg(heights["590"]).arg(heights["1180"])));
        QVERIFY(qAbs(heights["2360"] - heights["1180"]) <= 1);
    }

    // The preview with an outlined variable, fitted into the asked size.
    void highlight()
    {
        const QString out = m_dir.filePath("highlight.png");
        const QJsonObject answer
            = devtool({"stamp-render", "default", out, "590", "590", "--highlight", "0"});
        QVERIFY(answer.value("ok").toBool());
        QCOMPARE(QImage(out).width(), 590);
        // The 1180 x 490 design is bound by the width: 590 / 1180 is 0.5, and 490 * 0.5 is 245.
        QVERIFY(qAbs(QImage(out).height() - 245) <= 1);
        // The unknown id falls back to the default design.
        QCOMPARE(devtool({"stamp-render", "no-such", m_dir.filePath("x.png")}).value("id").toString(),
            QStringLiteral("default"));
    }

    void stampedCopy()
    {
        const QString source = m_dir.filePath("three.pdf");
        {
            // The inner block destroys the document before its file is hashed and stamped.
            PdfDocument doc;
            QVERIFY(doc.createEmpty());
            for (int i = 0; i < 3; ++i)
                QVERIFY(doc.insertBlankPage(i, QSizeF(595.28, 841.89)));
            QVERIFY(doc.saveAs(source));
        }
        // The first 64 characters are the hash in hex; the file name follows them. The same hash
        // after stamping shows the source was left alone.
        const QByteArray before = run("sha256sum", {source}).out.left(64);
        const QString out = m_dir.filePath("three_подписан.pdf");
        // Page 7 of three is accepted, and the picture is expected on the last page.
        QJsonObject answer = devtool({"stamp-copy", source, out, m_cert, "--page", "7"});
        QVERIFY2(answer.value("ok").toBool(), QJsonDocument(answer).toJson().constData());
        QCOMPARE(answer.value("signer").toString(), QStringLiteral("Иванов Иван"));
        QCOMPARE(run("sha256sum", {source}).out.left(64), before);
        // One picture (its transparency mask aside), on the third page only.
        QStringList rows;
        // The first two lines of the listing are the column titles and a rule.
        for (const QString &line : QString::fromUtf8(run("pdfimages", {"-list", out}).out)
                                       .split('\n', Qt::SkipEmptyParts)
                                       .mid(2)) {
            // The third column is the type; a transparency mask is listed there as smask.
            if (line.simplified().section(' ', 2, 2) == QLatin1String("image"))
                rows << line;
        }
        QCOMPARE(rows.size(), 1);
        const QStringList f = rows.first().simplified().split(' ');
        // A row "3 0 image 1180 490 ..." yields fields 0, 3 and 4: page, width and height.
        QCOMPARE(f.mid(0, 1) + f.mid(3, 2), (QStringList{"3", "1180", "490"}));
        // The picture shows the certificate's name: it is not blank.
        const QString page = m_dir.filePath("page");
        // At 72 dpi a pixel is a point, so the box cut out below is in page points from the top
        // left. With -singlefile the name gets no page number.
        run("pdftoppm", {"-f", "3", "-l", "3", "-r", "72", "-png", "-singlefile", out, page});
        const QImage rendered(page + ".png");
        QVERIFY(!rendered.isNull());
        // One byte per pixel lets the loop compare scan line bytes directly.
        const QImage box = rendered.copy(340, 720, 200, 80).convertToFormat(QImage::Format_Grayscale8);
        int dark = 0;
        for (int y = 0; y < box.height(); ++y) {
            for (int x = 0; x < box.width(); ++x)
                dark += box.constScanLine(y)[x] < 128;
        }
        QVERIFY2(dark > 100, qPrintable(QString::number(dark)));

        // Another design and position by name, and the failures' answers.
        answer = devtool({"stamp-copy", source, m_dir.filePath("mono.pdf"), m_cert, "--template",
            "builtin-mono", "--position", "top-left", "--size", "400", "30"});
        QVERIFY(answer.value("ok").toBool());
        int code = 0;
        // The folder does not exist, so saving must fail with exit code 1 and leave nothing
        // behind.
        answer = devtool({"stamp-copy", source, m_dir.filePath("no/such/folder/x.pdf"), m_cert}, &code);
        QCOMPARE(code, 1);
        QVERIFY(answer.value("error").toString().startsWith(
            QStringLiteral("Не удалось сохранить PDF со штампом: ")));
        QVERIFY(!QFileInfo::exists(m_dir.filePath("no/such/folder/x.pdf")));
        answer = devtool({"stamp-copy", source, m_dir.filePath("y.pdf"), m_dir.filePath("none.pem")}, &code);
        QCOMPARE(code, 1);
        QVERIFY(!QFileInfo::exists(m_dir.filePath("y.pdf")));
    }

    void sibling()
    {
        // The temporary QFile closes at the end of the statement and leaves an empty report.pdf
        // that occupies the name.
        QFile(m_dir.filePath("report.pdf")).open(QIODevice::WriteOnly);
        QCOMPARE(devtool({"sibling", m_dir.filePath("report.pdf")}).value("path").toString(),
            m_dir.filePath("report (1).pdf"));
        // No file of this name exists in the folder, yet a name that is only a suffix gets another
        // one.
        QCOMPARE(devtool({"sibling", m_dir.filePath(".pdf")}).value("path").toString(),
            m_dir.filePath(".pdf.pdf"));
    }
};

QTEST_MAIN(TestStampProbe)
#include "tst_stampprobe.moc"
