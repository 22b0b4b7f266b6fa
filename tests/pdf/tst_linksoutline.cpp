// Links and the outline against what qpdf reads from the same files, the
// treatment of targets in other files and of untrusted addresses, and the
// bounds that keep damaged outlines finite.

#include "pdf/pdfdocument.h"
#include "tests/support/testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace testsupport;

namespace {

// The objects of a file as qpdf --json shows them, with just enough of a
// reader to follow references and destinations to page numbers.
class QpdfJson
{
public:
    // Runs qpdf once and keeps its output for all later lookups. A failed run or output that isn't
    // JSON parses to an empty object, which valid() then reports. The page index maps a page's
    // reference text, such as "12 0 R", to its position counted from 0.
    explicit QpdfJson(const QString &path)
    {
        const ToolResult r = run("qpdf", {"--json", "--json-key=pages", "--json-key=outlines",
                                          "--json-key=qpdf", path});
        m_root = QJsonDocument::fromJson(r.out).object();
        // In qpdf's JSON the "qpdf" entry is an array of two: a header first, then the map of
        // objects. When it is missing, at(1) gives an undefined value and the map stays empty.
        m_objects = m_root.value("qpdf").toArray().at(1).toObject();
        const QJsonArray pages = m_root.value("pages").toArray();
        for (qsizetype i = 0; i < pages.size(); ++i)
            m_pageIndex.insert(pages[i].toObject().value("object").toString(), int(i));
    }
    // Check this before comparing, because an empty object map makes every lookup come back empty
    // instead of failing.
    bool valid() const { return !m_objects.isEmpty(); }
    QJsonArray pages() const { return m_root.value("pages").toArray(); }
    QJsonArray outlines() const { return m_root.value("outlines").toArray(); }

    // References arrive as plain strings. "12 0 R" passes: it ends in " R" and holds exactly two
    // spaces.
    static bool isRef(const QJsonValue &v)
    {
        return v.isString() && v.toString().endsWith(" R") && v.toString().count(' ') == 2;
    }
    // Follows a chain of references, looking up "12 0 R" under the key "obj:12 0 R". A missing
    // object gives an undefined value, which ends the loop. References that point at each other
    // stop after 32 steps, and the last reference is returned unresolved.
    QJsonValue resolve(QJsonValue v, int depth = 0) const
    {
        while (isRef(v) && depth++ < 32)
            v = m_objects.value("obj:" + v.toString()).toObject().value("value");
        return v;
    }
    // Decodes a string by its prefix: "u:" is followed by readable text, "b:" by bytes in hex. A
    // value with neither prefix is returned as it stands, and one that isn't a string gives an
    // empty text.
    static QString text(const QJsonValue &v)
    {
        const QString s = v.toString();
        if (s.startsWith("u:"))
            return s.mid(2);
        if (s.startsWith("b:")) {
            const QByteArray bytes = QByteArray::fromHex(s.mid(2).toLatin1());
            // The bytes FE FF mark big-endian UTF-16. For "b:feff0041" the loop starts after the
            // mark and joins 00 and 41 into "A". The bound i + 1 drops an odd byte at the end.
            if (bytes.startsWith("\xfe\xff")) {
                QString out;
                for (qsizetype i = 2; i + 1 < bytes.size(); i += 2)
                    out += QChar(ushort((uchar(bytes[i]) << 8) | uchar(bytes[i + 1])));
                return out;
            }
            return QString::fromLatin1(bytes);
        }
        return s;
    }

    // The 0-based page a destination points to, -1 when it names none.
    int destPage(const QJsonValue &value, int depth = 0) const
    {
        // Named destinations can lead to one another, so a name that refers back to itself ends
        // here as -1.
        if (depth > 8)
            return -1;
        const QJsonValue v = resolve(value);
        // The first element is the page and must stay an unresolved reference, since the index is
        // keyed by reference text. Anything else there, such as a number, isn't found and gives
        // -1.
        if (v.isArray())
            return m_pageIndex.value(v.toArray().at(0).toString(), -1);
        // A destination may be wrapped in a dictionary that holds the real one under /D.
        if (v.isObject())
            return destPage(v.toObject().value("/D"), depth + 1);
        if (!v.isString())
            return -1;
        const QString s = v.toString();
        if (s.startsWith('/'))  // a name: the catalog's /Dests dictionary
            return destPage(resolve(catalog().value("/Dests")).toObject().value(s), depth + 1);
        // Any other string is looked up in the name tree. It keeps its "u:" or "b:" prefix, as do
        // the keys it is compared with, so both sides match without decoding.
        return destPage(lookupName(resolve(resolve(catalog().value("/Names")).toObject().value("/Dests")),
                                   s, 0),
                        depth + 1);
    }

    QJsonObject catalog() const
    {
        const QJsonObject trailer = m_objects.value("trailer").toObject().value("value").toObject();
        return resolve(trailer.value("/Root")).toObject();
    }

private:
    // Searches a name tree depth first, looking at this node's own names before its kids. It
    // doesn't depend on the order of the keys. The depth limit ends the search in a tree whose
    // kids lead back to a parent.
    QJsonValue lookupName(const QJsonValue &node, const QString &key, int depth) const
    {
        const QJsonObject n = resolve(node).toObject();
        if (depth > 32 || n.isEmpty())
            return {};
        // The array alternates key and value, so the step is 2, and a last key without a value is
        // ignored.
        const QJsonArray names = n.value("/Names").toArray();
        for (qsizetype i = 0; i + 1 < names.size(); i += 2)
            if (names[i].toString() == key)
                return names[i + 1];
        for (const QJsonValue &kid : n.value("/Kids").toArray()) {
            const QJsonValue found = lookupName(kid, key, depth + 1);
            // An unsuccessful search returns a default QJsonValue, which is null rather than
            // undefined. Both are tested so that the search moves on to the next kid.
            if (!found.isUndefined() && !found.isNull())
                return found;
        }
        return {};
    }

    QJsonObject m_root;
    QJsonObject m_objects;
    QHash<QString, int> m_pageIndex;
};

// What a link annotation should come back as, from its dictionary.
QJsonObject expectedTarget(const QpdfJson &q, const QJsonObject &annot)
{
    const QJsonObject action = q.resolve(annot.value("/A")).toObject();
    const QString type = action.value("/S").toString();
    // A /Dest on the annotation itself wins over the action's /D. Pages count from 1 in the
    // result, so index 2 becomes "page": 3, while an unresolved destination becomes "none".
    if (annot.contains("/Dest") || type == "/GoTo") {
        const int page = q.destPage(annot.contains("/Dest") ? annot.value("/Dest") : action.value("/D"));
        return page >= 0 ? QJsonObject{{"kind", "page"}, {"page", page + 1}}
                         : QJsonObject{{"kind", "none"}};
    }
    if (type == "/URI") {
        const QString address = QpdfJson::text(action.value("/URI")).trimmed();
        // Without a scheme: a file beside the document, unless a web host.
        if (QUrl(address).scheme().size() <= 1 && !address.contains('@')
            && !address.startsWith("www.", Qt::CaseInsensitive))
            return {{"kind", "file"}, {"file", address}};
        const QUrl url = QUrl::fromUserInput(address);
        // Only these three schemes make a web or mail target. Any other keeps its written text as
        // a file, except that a file: address is reduced to its local path.
        if (QStringList{"http", "https", "mailto"}.contains(url.scheme()))
            return {{"kind", "url"}, {"url", url.toString()}};
        return {{"kind", "file"}, {"file", url.isLocalFile() ? url.toLocalFile() : address}};
    }
    if (type == "/GoToR" || type == "/Launch") {
        // Only the file name is kept, not the place inside that file. If /F is a dictionary
        // instead of a string, text() gives an empty string and the target is "none".
        const QString file = QpdfJson::text(q.resolve(action.value("/F"))).trimmed();
        return file.isEmpty() ? QJsonObject{{"kind", "none"}}
                              : QJsonObject{{"kind", "file"}, {"file", file}};
    }
    return {{"kind", "none"}};
}

// Titles of one level only; children are left to the caller.
QStringList titles(const QList<PdfDocument::OutlineItem> &items)
{
    QStringList out;
    for (const auto &i : items)
        out << i.title;
    return out;
}

}  // namespace

// Some tests compare with qpdf's reading through QpdfJson, others check fixed points and titles in
// prepared files. In the checks below LinkTarget::kind is 0 for nothing, 1 for a page, 2 for an
// address in url and 3 for text in filePath.
class TestLinksOutline : public QObject
{
    Q_OBJECT
private slots:
    void linksMatchAnnotations_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("made links") << "reading-links.pdf";
        QTest::newRow("manual") << "gs9-color.pdf";
        QTest::newRow("libtasn1") << "third-libtasn1.pdf";
        QTest::newRow("mime document") << "third-shared-mime-info-spec.pdf";
    }
    // Collects the expected links of each page from qpdf's objects, then asks the devtool for the
    // same page. Both lists are compared by index, so the tool has to report links in the order of
    // /Annots.
    void linksMatchAnnotations()
    {
        QFETCH(QString, name);
        if (!QFile::exists(fixture(name)))
            QSKIP("document not available");
        const QpdfJson q(fixture(name));
        QVERIFY(q.valid());
        int compared = 0;
        const QJsonArray pages = q.pages();
        for (qsizetype p = 0; p < pages.size(); ++p) {
            const QJsonObject page = q.resolve(pages[p].toObject().value("object")).toObject();
            QList<QJsonObject> expected;
            QList<QRectF> rects;
            for (const QJsonValue &a : q.resolve(page.value("/Annots")).toArray()) {
                const QJsonObject annot = q.resolve(a).toObject();
                if (annot.value("/Subtype").toString() != "/Link")
                    continue;
                const QJsonObject t = expectedTarget(q, annot);
                // Links that lead nowhere are left out of the expected list, so the tool must
                // leave them out too or the sizes differ.
                if (t.value("kind").toString() == "none")
                    continue;
                const QJsonArray r = annot.value("/Rect").toArray();
                expected << t;
                // /Rect gives two opposite corners in either order. Normalizing turns the corners
                // 200,100 and 50,80 into x 50, y 80, width 150 and height 20.
                rects << QRectF(QPointF(r[0].toDouble(), r[1].toDouble()),
                                QPointF(r[2].toDouble(), r[3].toDouble())).normalized();
            }
            if (expected.isEmpty())
                continue;
            const QJsonObject out = devtool({"links", fixture(name), QString::number(p + 1)});
            QVERIFY2(out.value("ok").toBool(), qPrintable(out.value("error").toString()));
            QList<QJsonObject> ours;
            QList<QRectF> ourRects;
            for (const QJsonValue &l : out.value("links").toArray()) {
                // Addresses found in the page text have no annotation for qpdf to show, so they
                // would upset the count.
                if (l.toObject().value("source").toString() != "annotation")
                    continue;
                ours << l.toObject().value("target").toObject();
                const QJsonArray r = l.toObject().value("rect").toArray();
                // The tool gives x, y, width and height here, unlike the two corners in /Rect.
                ourRects << QRectF(r[0].toDouble(), r[1].toDouble(), r[2].toDouble(), r[3].toDouble());
            }
            QCOMPARE(ours.size(), expected.size());
            for (qsizetype i = 0; i < ours.size(); ++i) {
                QCOMPARE(ours[i], expected[i]);
                QVERIFY(qAbs(ourRects[i].x() - rects[i].x()) < 0.01
                        && qAbs(ourRects[i].width() - rects[i].width()) < 0.01);
                ++compared;
            }
        }
        // Without this, a file in which no link was found would pass without a single comparison.
        QVERIFY(compared > 0);
    }

    void targetsInOtherFilesAndUntrustedAddresses()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("reading-links.pdf")));
        const auto at = [&doc](double x, double y) { return doc.linkAtPoint(0, QPointF(x, y)); };
        // A remote go-to names its file, never a page of this document.
        PdfDocument::LinkTarget t = at(100, 695);
        QCOMPARE(t.kind, 3);
        QCOMPARE(t.filePath, QString("other.pdf"));
        QCOMPARE(t.page, -1);
        // An embedded go-to has no file to name here: nothing.
        QCOMPARE(at(100, 515).kind, 0);
        t = at(100, 665);
        QCOMPARE(t.kind, 3);
        QCOMPARE(t.filePath, QString("calc.exe"));
        t = at(100, 635);  // no scheme: made a web address
        QCOMPARE(t.kind, 2);
        QCOMPARE(t.url, QUrl("http://www.example.net/x"));
        t = at(100, 605);
        QCOMPARE(t.kind, 3);
        QCOMPARE(t.filePath, QString("/etc/passwd"));
        // The script address must come back as text in filePath, not as an address in url.
        t = at(100, 575);
        QCOMPARE(t.kind, 3);
        QCOMPARE(t.filePath, QString("javascript:alert(1)"));
        t = at(100, 545);
        QCOMPARE(t.kind, 2);
        QCOMPARE(t.url.scheme(), QString("mailto"));
        t = at(100, 755);
        QCOMPARE(t.kind, 1);
        // PdfDocument counts pages from 0, so this is the third page; the devtool output counts
        // from 1.
        QCOMPARE(t.page, 2);
        QCOMPARE(at(10, 10).kind, 0);
        // The same point hits a link on page 0, so only the page number can make these two calls
        // come back empty.
        QCOMPARE(doc.linkAtPoint(7, QPointF(100, 755)).kind, 0);
        QCOMPARE(doc.linkAtPoint(-1, QPointF(100, 755)).kind, 0);
    }

    // Addresses as third-party manuals write them: a bare e-mail address is
    // mail, not a web address with a user name; a scheme we do not know
    // keeps its text for the question before opening it.
    void mailAndUnknownSchemes()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("manual-pages.pdf")));
        PdfDocument::LinkTarget t = doc.linkAtPoint(0, QPointF(100, 484));
        QCOMPARE(t.kind, 2);
        QCOMPARE(t.url, QUrl("mailto:name@example.org"));
        t = doc.linkAtPoint(0, QPointF(100, 454));
        QCOMPARE(t.kind, 3);
        QCOMPARE(t.filePath, QString("CTAN:macros/latex/contrib/hyperref"));
        QVERIFY(t.url.isEmpty());
        // The list of links must agree with the lookups by point above, in the same order.
        const QList<PdfDocument::PageLink> links = doc.pageLinks(0);
        QCOMPARE(links.size(), 2);
        QCOMPARE(links[0].target.url, QUrl("mailto:name@example.org"));
        QCOMPARE(links[1].target.filePath, QString("CTAN:macros/latex/contrib/hyperref"));
    }

    void addressesInPageText()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("reading-links.pdf")));
        QRectF box;
        for (const PdfDocument::PageLink &l : doc.pageLinks(0))
            if (l.fromText)
                box = l.rect;
        // An empty box means no link came from the text, and the points below would then be
        // meaningless.
        QVERIFY(!box.isEmpty());
        // Under a launch link with no file, the address written in the text
        // is found, up to 1.5 pt outside its box.
        const double y = box.center().y();
        PdfDocument::LinkTarget t = doc.linkAtPoint(0, QPointF(box.center().x(), y));
        QCOMPARE(t.kind, 2);
        QCOMPARE(t.url, QUrl("https://fallback.example.com/x"));
        QCOMPARE(doc.linkAtPoint(0, QPointF(box.right() + 1.5, y)).kind, 2);
        QCOMPARE(doc.linkAtPoint(0, QPointF(box.right() + 1.6, y)).kind, 0);
        QCOMPARE(doc.linkAtPoint(0, QPointF(box.left() - 1.6, y)).kind, 0);
    }

    void outlineMatchesQpdf()
    {
        const QpdfJson q(fixture("gs9-color.pdf"));
        QVERIFY(q.valid());
        PdfDocument doc;
        QVERIFY(doc.open(fixture("gs9-color.pdf")));
        const QList<PdfDocument::OutlineItem> ours = doc.outline();
        // The lambda calls itself for the children, so it needs a declared std::function to refer
        // to.
        std::function<void(const QJsonArray &, const QList<PdfDocument::OutlineItem> &)> compare;
        int compared = 0;
        compare = [&](const QJsonArray &theirs, const QList<PdfDocument::OutlineItem> &mine) {
            // QCOMPARE returns from the lambda, not from the test. A size mismatch therefore skips
            // this level before theirs[i] could run past the end, while the failure is still
            // recorded.
            QCOMPARE(mine.size(), theirs.size());
            for (qsizetype i = 0; i < mine.size(); ++i) {
                const QJsonObject o = theirs[i].toObject();
                QCOMPARE(mine[i].title, o.value("title").toString().trimmed());
                // qpdf's page number counts from 1, so 5 becomes 4. Where it gives no number, the
                // raw destination is resolved instead, which yields -1 if it names no page.
                const int page = o.value("destpageposfrom1").isDouble()
                                     ? o.value("destpageposfrom1").toInt() - 1
                                     : q.destPage(o.value("dest"));
                QCOMPARE(mine[i].page, page);
                ++compared;
                compare(o.value("kids").toArray(), mine[i].children);
            }
        };
        compare(q.outlines(), ours);
        QVERIFY(compared > 10);
    }

    void deepOutlineIsCapped()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("reading-outline.pdf")));
        const QList<PdfDocument::OutlineItem> top = doc.outline();
        // The empty bookmark is dropped, the one holding only children kept.
        QCOMPARE(titles(top), QStringList({"Level 0", "", "Web page", "Other file"}));
        int depth = 0;
        // Points into the list held by top and walks down the single child of each level, counting
        // steps. Level 0 is the start, so 32 steps end at "Level 32", the 33rd item of the chain.
        const PdfDocument::OutlineItem *item = &top[0];
        while (!item->children.isEmpty()) {
            QCOMPARE(item->children.size(), 1);
            item = &item->children[0];
            ++depth;
        }
        QCOMPARE(depth, 32);  // levels 0 to 32 of 40
        QCOMPARE(item->title, QString("Level 32"));
        // The expected page is the level modulo 5, here 2.
        QCOMPARE(item->page, 32 % 5);
        QCOMPARE(top[1].children.size(), 1);
        QCOMPARE(top[1].page, -1);
        QCOMPARE(top[2].url, QUrl("https://example.org/outline"));
        // A bookmark into another file keeps neither a page nor an address.
        QCOMPARE(top[3].page, -1);
        QVERIFY(!top[3].url.isValid());

        const QJsonObject out = devtool({"outline", fixture("reading-outline.pdf")});
        QCOMPARE(out.value("outline").toArray().size(), 4);
    }

    // The outline has to come back finite, with each of the three titles in one place and nothing
    // repeated below A1.
    void loopingOutlineEnds()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("reading-outline-loop.pdf")));
        const QList<PdfDocument::OutlineItem> top = doc.outline();
        QCOMPARE(titles(top), QStringList({"A", "B"}));
        QCOMPARE(titles(top[0].children), QStringList({"A1"}));
        QVERIFY(top[0].children[0].children.isEmpty());
    }

    // No file is opened here: the queries must return empty results rather than rely on a loaded
    // document.
    void nothingWithoutDocument()
    {
        PdfDocument doc;
        QCOMPARE(doc.linkAtPoint(0, QPointF(1, 1)).kind, 0);
        QVERIFY(doc.pageLinks(0).isEmpty());
        QVERIFY(doc.outline().isEmpty());
    }
};

// Starts a QCoreApplication only, so these tests need no display.
QTEST_GUILESS_MAIN(TestLinksOutline)
#include "tst_linksoutline.moc"
