// The stored rich-block format: its JSON and limits, and reading stored
// blocks back whole from real pages.

#include "pdf/pdfdocument.h"
#include "pdf/richblock.h"
#include "tests/support/testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace testsupport;

namespace {

// A block fromJson accepts. The tests change a fresh copy of it, so a changed verdict comes from
// the changed key. It has no size, offsets or flags, which lets defaultsWhenMissing see the
// fallback values.
QJsonObject validJson()
{
    return QJsonObject{{"x", 10}, {"y", 20}, {"w", 100}, {"h", 30}, {"html", "<p>Hi</p>"},
                       {"text", "Hi"}};
}

QByteArray bytes(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The size counts raw bytes before base64 encoding, so the limits tested with it apply to the
// decoded data, not to the longer base64 text. Italic is true so that a value really read can be
// told from a default of false.
QJsonObject face(qsizetype size, const QString &family = "QORL Scan 00000000000000000000")
{
    return QJsonObject{{"data", QString::fromLatin1(QByteArray(size, 'f').toBase64())},
                       {"family", family},
                       {"base", "Liberation Serif"},
                       {"bold", false},
                       {"italic", true}};
}

}  // namespace

// Checks the format in two ways: most tests turn blocks into JSON and back in memory, while the
// last two read stored blocks from a fixture page through PdfDocument::extractText. Both rely on
// one rule: a block with html is a stored one, a block without it is a native line.
class TestRichBlock : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip()
    {
        TextBlock b;
        b.rect = QRectF(12.5, 700, 240, 36);
        b.html = "<p>Привет <b>мир</b></p>";
        b.text = "Привет мир";
        b.fontFamily = "Liberation Serif";
        b.fontSize = 13.5f;
        b.paragraph = true;
        b.softBreaks = true;
        b.offsetX = 1.25;
        b.offsetY = -2;
        // The explicit length of 7 keeps the zero bytes. Without it the array would end at the
        // first zero and be empty.
        b.scanFaces.push_back({QByteArray("\0\1\0\0ttf", 7), "QORL Scan 0123456789abcdef0123",
                               "Liberation Serif", true, false});
        b.color = Qt::red;  // not stored
        b.rotation = 12;    // not stored
        const QByteArray json = RichBlockFormat::toJson(b);
        const QJsonObject o = QJsonDocument::fromJson(json).object();
        // The keys are checked by name because a key renamed in both writer and reader would still
        // pass the round trip, yet blocks already stored in files would no longer be read.
        for (const char *key : {"x", "y", "w", "h", "html", "text", "font", "size", "paragraph",
                                "softBreaks", "offsetX", "offsetY", "scanFaces"})
            QVERIFY2(o.contains(key), key);

        TextBlock back;
        QVERIFY(RichBlockFormat::fromJson(json, &back));
        QCOMPARE(back.rect, b.rect);
        // The test never sets originalRect, so the reader must fill it from the stored rect.
        QCOMPARE(back.originalRect, b.rect);
        QCOMPARE(back.html, b.html);
        QCOMPARE(back.text, b.text);
        QCOMPARE(back.fontFamily, b.fontFamily);
        QCOMPARE(back.fontSize, b.fontSize);
        QVERIFY(back.paragraph && back.softBreaks);
        QCOMPARE(back.offsetX, 1.25);
        QCOMPARE(back.offsetY, -2.0);
        QCOMPARE(back.scanFaces.size(), size_t(1));
        QCOMPARE(back.scanFaces[0].data, b.scanFaces[0].data);
        QCOMPARE(back.scanFaces[0].family, b.scanFaces[0].family);
        QVERIFY(back.scanFaces[0].bold && !back.scanFaces[0].italic);
        // The red and the 12 degrees set above are gone, and the defaults of a new TextBlock are
        // back.
        QCOMPARE(back.color, QColor(Qt::black));
        QCOMPARE(back.rotation, 0.0);
        QVERIFY(back.lines.empty());
    }

    void validity_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        auto with = [](const char *key, const QJsonValue &v) {
            QJsonObject o = validJson();
            o.insert(key, v);
            return bytes(o);
        };
        auto without = [](const char *key) {
            QJsonObject o = validJson();
            o.remove(key);
            return bytes(o);
        };
        QTest::newRow("valid") << bytes(validJson()) << true;
        // The upper bound of the width is inclusive: 20000 passes and 20000.5 fails. The lower
        // bound is exclusive, as 0 fails.
        QTest::newRow("w 20000") << with("w", 20000) << true;
        QTest::newRow("w 20000.5") << with("w", 20000.5) << false;
        QTest::newRow("w 0") << with("w", 0) << false;
        QTest::newRow("h negative") << with("h", -3) << false;
        QTest::newRow("no html") << without("html") << false;
        QTest::newRow("empty html") << with("html", "") << false;
        QTest::newRow("html not text") << with("html", 5) << false;
        QTest::newRow("no x") << without("x") << true;  // missing numbers read as 0
        QTest::newRow("not json") << QByteArray("{\"x\":") << false;
        // This is well-formed JSON but not an object, so parsing alone is not enough to be
        // accepted.
        QTest::newRow("array") << QByteArray("[1,2]") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void validity()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        // A null target asks for the verdict only. It must agree with the call below that fills a
        // block.
        QCOMPARE(RichBlockFormat::fromJson(json, nullptr), valid);
        TextBlock b;
        QCOMPARE(RichBlockFormat::fromJson(json, &b), valid);
        // Rejected JSON leaves the target as it was, so a caller never sees a half-filled block.
        if (!valid)
            QVERIFY(b.html.isEmpty() && b.rect.isNull());
    }

    void defaultsWhenMissing()
    {
        TextBlock b;
        QVERIFY(RichBlockFormat::fromJson(bytes(validJson()), &b));
        QCOMPARE(b.fontSize, 10.0f);
        QVERIFY(!b.paragraph && !b.softBreaks);
        QCOMPARE(b.offsetX, 0.0);
        QCOMPARE(b.rotation, 0.0);
        QVERIFY(b.scanFaces.empty());

        // A turned block keeps its turn when read back.
        QJsonObject turned = validJson();
        // The key is put in by hand because toJson leaves it out, as roundTrip shows, while
        // fromJson still honours it.
        turned.insert("rotation", 30.5);
        TextBlock t;
        QVERIFY(RichBlockFormat::fromJson(bytes(turned), &t));
        QCOMPARE(t.rotation, 30.5);
    }

    void scanFaceLimits()
    {
        QJsonObject o = validJson();
        // A bad face is dropped on its own and does not make the block invalid: fromJson still
        // returns true with all three gone.
        o.insert("scanFaces", QJsonArray{face(0),  // empty
                                         face(RichBlockFormat::kMaxScanFaceBytes + 1),
                                         QJsonObject{{"data", "***not base64***"}}});
        TextBlock none;
        QVERIFY(RichBlockFormat::fromJson(bytes(o), &none));
        QVERIFY(none.scanFaces.empty());

        QJsonArray faces;
        // Nine faces in all: "largest", then "face 0" to "face 7". The first eight are kept in
        // order, so the last one kept is "face 6". A face of exactly the byte limit counts as
        // valid.
        faces.append(face(RichBlockFormat::kMaxScanFaceBytes, "largest"));
        for (int i = 0; i < 8; ++i)
            faces.append(face(100, QString("face %1").arg(i)));
        o.insert("scanFaces", faces);
        TextBlock b;
        QVERIFY(RichBlockFormat::fromJson(bytes(o), &b));
        QCOMPARE(b.scanFaces.size(), size_t(8));
        QCOMPARE(b.scanFaces.front().family, QString("largest"));
        QCOMPARE(b.scanFaces.back().family, QString("face 6"));  // a ninth is ignored
        QVERIFY(b.scanFaces.back().italic);
    }

    void chunksAndSizeLimit()
    {
        // Chunks are cut by length alone, so the bytes need not be JSON. 70000 bytes give 30000,
        // 30000 and 10000.
        const QByteArray json(70000, 'j');
        const QList<QByteArray> parts = RichBlockFormat::chunks(json);
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts[0].size(), 30000);
        QCOMPARE(parts[2].size(), 10000);
        QCOMPARE(parts.join(), json);
        // One byte too many gives no chunks at all instead of a shortened list.
        QVERIFY(RichBlockFormat::chunks(QByteArray(RichBlockFormat::kMaxJsonBytes + 1, 'j')).isEmpty());

        QJsonObject o = validJson();
        // The text alone fills the limit, so the keys and braces around it push the JSON over. The
        // reader enforces the same limit as the writer.
        o.insert("text", QString(RichBlockFormat::kMaxJsonBytes, 'a'));
        QVERIFY(!RichBlockFormat::fromJson(bytes(o), nullptr));
    }

    void storedBlockComesBackWhole()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("reading-rich.pdf")));
        const std::vector<TextBlock> blocks = doc.extractText(0);
        QCOMPARE(blocks.size(), size_t(2));
        const TextBlock &stored = blocks[0];
        QCOMPARE(stored.rect, QRectF(72, 600, 300, 40));
        QCOMPARE(stored.originalRect, stored.rect);
        QVERIFY(stored.html.startsWith("<p>Stored block text</p>"));
        QVERIFY(stored.html.size() > 30000);  // read from two chunks
        QCOMPARE(stored.text, QString("Stored block text"));
        QCOMPARE(stored.fontFamily, QString("Liberation Sans"));
        QCOMPARE(stored.fontSize, 12.0f);
        QVERIFY(stored.paragraph && stored.softBreaks);
        QCOMPARE(stored.offsetX, 1.5);
        QCOMPARE(stored.offsetY, 2.5);
        QCOMPARE(stored.scanFaces.size(), size_t(1));
        QCOMPARE(stored.scanFaces[0].data.size(), 64);
        QVERIFY(stored.scanFaces[0].bold);
        QVERIFY(stored.lines.empty());
        QCOMPARE(stored.page, 0);
        // Its drawn characters never come back as native lines.
        QCOMPARE(blocks[1].text, QString("Native line outside"));
        QVERIFY(blocks[1].html.isEmpty());
    }

    void readerLimitsOnAPage()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("reading-rich.pdf")));
        QStringList stored, native;
        for (const TextBlock &b : doc.extractText(1))
            (b.html.isEmpty() ? native : stored) << b.text;
        // Read: the legacy parameter, a width of exactly 20000, and the legacy
        // parameter behind an oversized chunk. Ordinary forms: the rest.
        QCOMPARE(stored, QStringList({"legacy", "wide-ok", "fallback"}));
        QCOMPARE(native, QStringList({"Form WideBad", "Form ZeroW", "Form NoHtml"}));
    }
};

QTEST_GUILESS_MAIN(TestRichBlock)
#include "tst_richblock.moc"
