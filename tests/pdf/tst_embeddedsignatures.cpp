// Embedded signature records against qpdf's view of the signature
// dictionaries, with OpenSSL verifying each contents over its byte range.

#include "pdf/pdfdocument.h"
#include "tests/support/testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace testsupport;

namespace {

// One signature dictionary as qpdf reports it, cut down to the fields that are compared with
// PdfDocument's records: the name without its slash and the contents as raw bytes.
struct QpdfSignature {
    QList<int> byteRange;
    QString subFilter;
    QByteArray contents;
};

// Every dictionary with a /ByteRange, in object order.
QList<QpdfSignature> qpdfSignatures(const QString &path)
{
    const ToolResult r = run("qpdf", {"--json", "--json-key=qpdf", path});
    // The "qpdf" value is an array of two, a header and then the table of objects, hence at(1).
    const QJsonObject objects
        = QJsonDocument::fromJson(r.out).object().value("qpdf").toArray().at(1).toObject();
    QList<QPair<int, QpdfSignature>> found;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        // Streams have no "value" member, so they turn into an empty object here and are skipped
        // by the next test.
        const QJsonObject v = it.value().toObject().value("value").toObject();
        if (!v.contains("/ByteRange"))
            continue;
        QpdfSignature s;
        for (const QJsonValue &n : v.value("/ByteRange").toArray())
            s.byteRange << n.toInt();
        // Names keep their slash in the JSON: "/adbe.pkcs7.detached" loses its first character.
        s.subFilter = v.value("/SubFilter").toString().mid(1);
        // qpdf writes binary strings as "b:" followed by hex digits. The two marker characters go
        // before decoding.
        s.contents = QByteArray::fromHex(v.value("/Contents").toString().mid(2).toLatin1());
        // A key such as "obj:12 0 R" is cut at the space to "obj:12" and then at the colon to 12.
        const int number = it.key().section(' ', 0, 0).section(':', 1).toInt();
        found.append({number, s});
    }
    // JSON keys come in text order, which puts "obj:10 0 R" before "obj:9 0 R". Sorting by number
    // gives the order the records are compared in.
    std::sort(found.begin(), found.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<QpdfSignature> out;
    for (const auto &f : found)
        out << f.second;
    return out;
}

}  // namespace

// Signature records are checked twice over: field by field against qpdfSignatures(), then by
// handing the contents and the bytes they cover to openssl. The first check relies on both lists
// having the same order, as entries are paired by index.
class TestEmbeddedSignatures : public QObject
{
    Q_OBJECT
private slots:
    void matchQpdfAndVerify_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("count");
        QTest::newRow("one") << "signed-one.pdf" << 1;
        QTest::newRow("two") << "signed-two.pdf" << 2;
    }
    void matchQpdfAndVerify()
    {
        QFETCH(QString, name);
        QFETCH(int, count);
        PdfDocument doc;
        QVERIFY(doc.open(fixture(name)));
        const QList<PdfDocument::EmbeddedSignature> ours = doc.embeddedSignatures();
        const QList<QpdfSignature> theirs = qpdfSignatures(fixture(name));
        // Both sizes are settled before the loop, which indexes the two lists up to count.
        QCOMPARE(ours.size(), count);
        QCOMPARE(theirs.size(), count);
        const QByteArray file = readAll(fixture(name));
        QTemporaryDir dir;
        for (int i = 0; i < count; ++i) {
            QCOMPARE(ours[i].byteRange, theirs[i].byteRange);
            QCOMPARE(ours[i].subFilter, theirs[i].subFilter);
            QCOMPARE(ours[i].subFilter, QString("adbe.pkcs7.detached"));
            QCOMPARE(ours[i].contents, theirs[i].contents);

            const QString sig = dir.filePath(QString("sig%1.der").arg(i));
            const QString data = dir.filePath(QString("data%1.bin").arg(i));
            QFile s(sig), d(data);
            QVERIFY(s.open(QIODevice::WriteOnly) && d.open(QIODevice::WriteOnly));
            s.write(ours[i].contents);
            const QList<int> &range = ours[i].byteRange;
            QCOMPARE(range.size(), 4);
            // The range is offset and length, twice. For {0, 100, 300, 50} the data file gets
            // bytes 0 to 99 and 300 to 349, 150 in all, leaving out the gap between them.
            d.write(file.mid(range[0], range[1]));
            d.write(file.mid(range[2], range[3]));
            // QFile buffers its writes, so both files must be closed before openssl reads them.
            s.close();
            d.close();
            const ToolResult parsed = run("openssl", {"cms", "-cmsout", "-inform", "DER", "-print",
                                                      "-in", sig});
            QCOMPARE(parsed.exitCode, 0);
            QVERIFY(parsed.out.contains("pkcs7-signedData"));
            // The contents sign exactly the bytes the byte range names.
            const ToolResult verified = run(
                "openssl", {"cms", "-verify", "-inform", "DER", "-in", sig, "-binary", "-content",
                            data, "-noverify", "-out", dir.filePath("out.bin")});
            // -noverify skips only the certificate chain, so the signer needs no trusted root;
            // digest and signature are still checked. -binary keeps openssl from converting line
            // ends, which would change the digest.
            QVERIFY2(verified.exitCode == 0, verified.err.constData());
        }
    }

    void command()
    {
        const QJsonObject r = devtool({"sigs", fixture("signed-two.pdf")});
        QVERIFY2(r.value("ok").toBool(), qPrintable(r.value("error").toString()));
        QCOMPARE(r.value("count").toInt(), 2);
        const QJsonObject first = r.value("signatures").toArray().at(0).toObject();
        QCOMPARE(first.value("subFilter").toString(), QString("adbe.pkcs7.detached"));
        QCOMPARE(first.value("byteRange").toArray().size(), 4);
        QVERIFY(first.value("contentsLength").toInt() > 1000);
    }

    void unsignedAndEmpty()
    {
        PdfDocument doc;
        // Asking before anything is open is allowed and gives an empty list, the same answer as
        // for an unsigned file.
        QVERIFY(doc.embeddedSignatures().isEmpty());
        QVERIFY(doc.open(fixture("reading-text.pdf")));
        QVERIFY(doc.embeddedSignatures().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestEmbeddedSignatures)
#include "tst_embeddedsignatures.moc"
