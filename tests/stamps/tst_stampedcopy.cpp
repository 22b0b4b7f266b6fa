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

constexpr double kA4Width = 595.28;
constexpr double kA4Height = 841.89;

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
    for (const QString &line : lines.mid(2)) {
        const QStringList f = line.simplified().split(' ');
        if (f.size() > 4 && f[2] == QLatin1String("image"))
            rows.append({f[0].toInt(), f[3].toInt(), f[4].toInt()});
    }
    return rows;
}

// The placement matrices ("a b c d e f cm") in the uncompressed content of a page.
QList<QList<double>> matricesOf(const QString &pdf, int page, const QString &folder)
{
    const QString qdf = folder + "/qdf.pdf";
    testsupport::run("qpdf", {"--qdf", "--object-streams=disable", "--empty", "--pages", pdf,
                                 QString::number(page), "--", qdf});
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
        const double w = 232.44, h = 96.38, m = 34.02;
        QTest::newRow("defaults") << "bottom-right" << 82.0 << QRectF(328.82, m, w, h);
        QTest::newRow("bottom-left") << "bottom-left" << 82.0 << QRectF(m, m, w, h);
        QTest::newRow("top-left") << "top-left" << 82.0 << QRectF(m, 711.49, w, h);
        QTest::newRow("top-right") << "top-right" << 82.0 << QRectF(328.82, 711.49, w, h);
        QTest::newRow("center") << "center" << 82.0 << QRectF(181.42, 372.75, w, h);
        QTest::newRow("Center is not known") << "Center" << 82.0 << QRectF(328.82, m, w, h);
        QTest::newRow("blank inside") << "bottom right" << 82.0 << QRectF(328.82, m, w, h);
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
        QTest::newRow("O before CN") << "O=X, CN=Y" << "X";
        QTest::newRow("SN then G") << "SN=A, G=B" << "A";
        QTest::newRow("lower-case prefix") << "C=RU, cn=  Пётр  Петров " << "Пётр Петров";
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
        const QByteArray hash = QCryptographicHash::hash("abc", QCryptographicHash::Sha256);
        const QDateTime at(QDate(2026, 12, 18), QTime(9, 5, 7));
        QHash<QString, QString> v = stampPlaceholderValues(certificate(), hash, at);
        QCOMPARE(v.size(), 16);
        QCOMPARE(v["SIGNER"], QStringLiteral("Иванов Иван Иванович"));
        QCOMPARE(v["SUBJECT"], QStringLiteral("CN=Иванов Иван Иванович, O=ООО Ромашка, C=RU"));
        QCOMPARE(v["ISSUER"], QStringLiteral("Тестовый УЦ"));
        QCOMPARE(v["VALID_FROM"], QStringLiteral("01.03.2025"));
        QCOMPARE(v["VALID_TO"], QStringLiteral("28.02.2027"));
        QCOMPARE(v["DATETIME"], QStringLiteral("18.12.2026 09:05:07"));
        QCOMPARE(v["TIME"], QStringLiteral("09:05:07"));
        QCOMPARE(v["SHA256"], QStringLiteral("BA7816BF8F01CFEA 414140DE5DAE2223 "
                                             "B00361A396177A9C B410FF61F20015AD"));
        QCOMPARE(v["SHA256_SHORT"], QStringLiteral("BA7816BF8F01CFEA"));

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
        QTest::newRow("English") << "en" << "/a/report.pdf" << "/b/report.pdf.sig"
                                 << "/b/report_signed.pdf";
        QTest::newRow("Russian") << "ru" << "/a/report.pdf" << "/b/x.sig" << "/b/report_подписан.pdf";
        QTest::newRow("regional Russian") << "ru-RU" << "/a/r.pdf" << "/b/x" << "/b/r_подписан.pdf";
        QTest::newRow("German") << "de" << "/a/r.pdf" << "/b/x" << "/b/r_signed.pdf";
        QTest::newRow("not doubled") << "en" << "/a/report_Signed.pdf" << "" << "/a/report_Signed.pdf";
        QTest::newRow("not doubled in Russian") << "ru" << "/a/r_ПОДПИСАН.pdf" << "/c/s"
                                                << "/c/r_ПОДПИСАН.pdf";
        QTest::newRow("no base name") << "en" << "/a/.pdf" << "" << "/a/document_signed.pdf";
    }
    void copyName()
    {
        QFETCH(QString, language);
        QFETCH(QString, source);
        QFETCH(QString, reference);
        QFETCH(QString, result);
        qApp->setProperty("uiLanguage", language);
        QCOMPARE(stampedPdfPathForSignature(source, reference), result);
        qApp->setProperty("uiLanguage", QVariant());
    }

    // Page 7 of three stamps the third page; -1 the first. One 1180 x 490
    // picture on that page only, at the default box, the source unchanged.
    void copy_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("stamped");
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
        QString error = QStringLiteral("untouched");
        QVERIFY(createStampedPdfCopy(source, out, certificate(),
            QCryptographicHash::hash(before, QCryptographicHash::Sha256),
            QDateTime::currentDateTime(), options, &error));
        QCOMPARE(error, QStringLiteral("untouched"));
        QCOMPARE(testsupport::readAll(source), before);
        QCOMPARE(testsupport::run("qpdf", {"--check", out}).exitCode, 0);
        QCOMPARE(imagesOf(out), (QList<QList<int>>{{stamped, 1180, 490}}));
        const QList<QList<double>> matrices = matricesOf(out, stamped, m_dir.path());
        QCOMPARE(matrices.size(), 1);
        const QList<double> expected{232.44, 0, 0, 96.38, 328.82, 34.02};
        for (int i = 0; i < 6; ++i)
            QVERIFY2(qAbs(matrices[0][i] - expected[i]) <= 0.01, qPrintable(QString::number(matrices[0][i])));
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
        QVERIFY(error.size() > 45);
        QVERIFY(!QFileInfo::exists(missingOut));

        // A document whose page tree holds no page.
        const QString empty = m_dir.filePath("empty.pdf");
        {
            QFile f(m_dir.filePath("raw.pdf"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                    "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
                    "trailer << /Root 1 0 R >>\n%%EOF\n");
        }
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
        bool written = true;
        {
            testsupport::AsOrdinaryUser user;
            written = createStampedPdfCopy(good, locked + "/out.pdf", certificate(), {},
                QDateTime::currentDateTime(), {}, &error);
        }
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!written);
        QVERIFY2(error.startsWith(QStringLiteral("Не удалось сохранить PDF со штампом: ")),
            qPrintable(error));
        QVERIFY(QDir(locked).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

        // The source itself is never the output.
        const QByteArray goodBytes = testsupport::readAll(good);
        QVERIFY(!createStampedPdfCopy(good, good, certificate(), {}, QDateTime::currentDateTime(),
            {}, &error));
        QCOMPARE(testsupport::readAll(good), goodBytes);
    }
};

QTEST_MAIN(TestStampedCopy)
#include "tst_stampedcopy.moc"
