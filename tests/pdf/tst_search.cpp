// Text search: plain search with case and whole-word options, and regular
// expressions located by the characters they match.

#include "pdf/pdfdocument.h"
#include "pdf/pdfium_internal.h"
#include "tests/pdf/pdftestutil.h"
#include "tests/support/testsupport.h"

#include <QJsonArray>
#include <QtTest>
#include <atomic>
#include <thread>

using namespace testsupport;
using pdftest::findOptions;

namespace {

// Word boxes of one page from pdftotext -bbox, in PDF points.
QList<QPair<QString, QRectF>> peerWordBoxes(const QString &path, int page, double height)
{
    const ToolResult r = run("pdftotext", {"-bbox", "-f", QString::number(page + 1), "-l",
                                           QString::number(page + 1), path, "-"});
    static const QRegularExpression re(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>");
    QList<QPair<QString, QRectF>> out;
    auto it = re.globalMatch(QString::fromUtf8(r.out));
    while (it.hasNext()) {
        const auto m = it.next();
        const double x0 = m.captured(1).toDouble(), y0 = m.captured(2).toDouble();
        const double x1 = m.captured(3).toDouble(), y1 = m.captured(4).toDouble();
        out.append({m.captured(5), QRectF(x0, height - y1, x1 - x0, y1 - y0)});
    }
    return out;
}

}  // namespace

class TestSearch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_doc.open(fixture("reading-text.pdf"))); }

    void plainSearch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<bool>("wholeWord");
        QTest::addColumn<int>("hits");
        // The line reads "hello Hello HELLO hell shell".
        QTest::newRow("any case") << "hello" << false << false << 3;
        QTest::newRow("match case") << "Hello" << true << false << 1;
        QTest::newRow("capitals, match case") << "HELLO" << true << false << 1;
        QTest::newRow("part of words") << "hell" << false << false << 5;
        QTest::newRow("whole word") << "hell" << false << true << 1;
        QTest::newRow("nothing") << "absent words" << false << false << 0;
        QTest::newRow("empty") << "" << false << false << 0;
    }
    void plainSearch()
    {
        QFETCH(QString, query);
        QFETCH(bool, caseSensitive);
        QFETCH(bool, wholeWord);
        QFETCH(int, hits);
        const QList<QRectF> found
            = m_doc.findTextWithOptions(0, query, findOptions(caseSensitive, wholeWord, false));
        QCOMPARE(found.size(), hits);
        for (const QRectF &r : found)
            QVERIFY(r.width() > 0 && r.height() > 0);
        if (!caseSensitive && !wholeWord)
            QCOMPARE(m_doc.findText(0, query), found);
    }

    void regexHitsAreTheMatchedCharacters()
    {
        const QList<QRectF> hits = m_doc.findTextWithOptions(2, "\\d+", findOptions(false, false, true));
        QCOMPARE(hits.size(), 3);
        // Each hit is where its own digits are, in page order, and equals the
        // plain search's box for the same characters.
        QVERIFY(hits[0].right() <= hits[1].left() && hits[1].right() <= hits[2].left());
        QCOMPARE(hits[0], m_doc.findText(2, "10").value(0));
        QCOMPARE(hits[2], m_doc.findText(2, "210").value(0));
        QCOMPARE(hits[1], m_doc.findText(2, "1").value(1));
        const double height = m_doc.pageSize(2).height();
        QStringList texts;
        for (const auto &[text, box] : peerWordBoxes(fixture("reading-text.pdf"), 2, height)) {
            if (text != "10" && text != "1" && text != "210")
                continue;
            texts << text;
            const QRectF hit = hits[texts.size() - 1];
            // Ink box against advance box: the side bearings differ.
            QVERIFY2(qAbs(hit.left() - box.left()) < 2 && qAbs(hit.right() - box.right()) < 2,
                     qPrintable(text));
            QVERIFY(hit.intersects(box));
        }
        QCOMPARE(texts, QStringList({"10", "1", "210"}));
    }

    void regexCaseAndRepeats()
    {
        // "twice and Twice again": a case-sensitive expression finds only its
        // own word, not the other spelling.
        QList<QRectF> hits = m_doc.findTextWithOptions(2, "Twice", findOptions(true, false, true));
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits[0], m_doc.findTextWithOptions(2, "Twice", findOptions(true, false, false)).value(0));
        hits = m_doc.findTextWithOptions(2, "twice", findOptions(false, false, true));
        QCOMPARE(hits.size(), 2);
        QVERIFY(hits[0] != hits[1]);
        QVERIFY(m_doc.findTextWithOptions(2, "(", findOptions(false, false, true)).isEmpty());
        QVERIFY(m_doc.findTextWithOptions(2, "", findOptions(false, false, true)).isEmpty());
        // An expression that can match nothing at all gives no empty hits.
        QVERIFY(m_doc.findTextWithOptions(2, "x*", findOptions(false, false, true)).isEmpty());
        // A match across a line end covers both lines.
        hits = m_doc.findTextWithOptions(2, "210\\s+twice", findOptions(false, false, true));
        QCOMPARE(hits.size(), 1);
        QVERIFY(hits[0].height() > 30);
    }

    void cyrillicAndAllPages()
    {
        const QJsonObject r = devtool({"find", fixture("reading-text.pdf"), "булок"});
        QVERIFY2(r.value("ok").toBool(), qPrintable(r.value("error").toString()));
        QSet<int> pages;
        for (const QJsonValue &h : r.value("hits").toArray())
            pages.insert(h.toObject().value("page").toInt());
        QCOMPARE(pages, QSet<int>({1, 2}));
        const QJsonObject cs = devtool({"find", fixture("reading-text.pdf"), "BOLD", "--case"});
        QCOMPARE(cs.value("count").toInt(), 0);
        const QJsonObject re = devtool({"find", fixture("reading-text.pdf"), "\\d+", "--regex"});
        QVERIFY(re.value("count").toInt() >= 5);
    }

    // A word hyphenated at a line end is found like any other: as many hits
    // as pdftotext and grep count, in every search mode.
    void wordHyphenatedAcrossLines_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<bool>("wholeWord");
        QTest::addColumn<bool>("regex");
        QTest::addColumn<int>("hits");
        // Four times "argument", once as "argu-" + "ment"; once "trans-" + "lator".
        QTest::newRow("plain") << "argument" << false << false << false << 4;
        QTest::newRow("capitals") << "ARGUMENT" << false << false << false << 4;
        QTest::newRow("match case") << "argument" << true << false << false << 4;
        QTest::newRow("whole word") << "argument" << false << true << false << 4;
        QTest::newRow("part of the word") << "rgume" << false << false << false << 4;
        QTest::newRow("part, whole word") << "rgume" << false << true << false << 0;
        QTest::newRow("soft hyphen") << "translator" << false << false << false << 1;
        QTest::newRow("regex") << "argu\\w+" << false << false << true << 4;
        QTest::newRow("regex whole") << "\\btranslator\\b" << false << false << true << 1;
    }
    void wordHyphenatedAcrossLines()
    {
        QFETCH(QString, query);
        QFETCH(bool, caseSensitive);
        QFETCH(bool, wholeWord);
        QFETCH(bool, regex);
        QFETCH(int, hits);
        PdfDocument doc;
        QVERIFY(doc.open(fixture("manual-pages.pdf")));
        const QList<QRectF> found
            = doc.findTextWithOptions(0, query, findOptions(caseSensitive, wholeWord, regex));
        QCOMPARE(found.size(), hits);
        // In page order; the hyphenated one covers both of its lines.
        const auto upper = [](const QRectF &r) { return r.y() + r.height(); };
        for (qsizetype i = 1; i < found.size(); ++i)
            QVERIFY(upper(found[i - 1]) >= upper(found[i]) - 0.01);
        if (hits == 4) {
            QVERIFY(found[1].height() > 20);
            QVERIFY(found[0].height() < 20 && found[2].height() < 20);
        }
    }

    void hyphenatedHitsAgreeWithGrep()
    {
        const QString text = pdftotext(fixture("manual-pages.pdf"));
        const qsizetype peer = text.count("argument", Qt::CaseInsensitive);
        QCOMPARE(peer, 4);
        const QJsonObject r = devtool({"find", fixture("manual-pages.pdf"), "argument"});
        QCOMPARE(r.value("count").toInt(), int(peer));
        PdfDocument doc;
        QVERIFY(doc.open(fixture("manual-pages.pdf")));
        QCOMPARE(doc.findText(0, "argument").size(), peer);
    }

    // A page an expression search keeps open while it lets the engine go is
    // closed with its document, before it, and never touched afterwards.
    void lentPageClosesWithItsDocument()
    {
        using namespace pdfinternal;
        const QByteArray first = readAll(fixture("reading-text.pdf"));
        const QByteArray second = readAll(fixture("manual-pages.pdf"));
        DocumentHolder closing(
            api().FPDF_LoadMemDocument64(first.constData(), size_t(first.size()), nullptr));
        DocumentHolder staying(
            api().FPDF_LoadMemDocument64(second.constData(), size_t(second.size()), nullptr));
        QVERIFY(closing && staying);
        LentTextPage lent(closing.get(), loadTextPage(closing.get(), 0));
        LentTextPage other(staying.get(), loadTextPage(staying.get(), 0));
        QVERIFY(lent.text() && other.text());
        closing.reset();
        QVERIFY(!lent.text());
        QVERIFY(!lent.document());
        QVERIFY(other.text());
        QCOMPARE(other.document(), staying.get());
        QVERIFY(api().FPDFText_CountChars(other.text()) > 0);
    }

    // An expression search racing with the document being opened again gives
    // the hits of one file or the other (or none), never a mixture, and
    // nothing is used after its document closed.
    void expressionWhileTheDocumentIsReplaced()
    {
        const QString files[] = {fixture("reading-text.pdf"), fixture("manual-pages.pdf")};
        QList<QRectF> expected[2];
        for (int i = 0; i < 2; ++i) {
            PdfDocument doc;
            QVERIFY(doc.open(files[i]));
            expected[i] = doc.findTextWithOptions(0, "\\w+", findOptions(false, false, true));
            QVERIFY(!expected[i].isEmpty());
        }
        QVERIFY(expected[0] != expected[1]);
        PdfDocument doc;
        QVERIFY(doc.open(files[0]));
        std::atomic<bool> stop{false};
        std::atomic<int> searches{0};
        QList<QList<QRectF>> unexpected;
        std::thread worker([&] {
            while (!stop) {
                const QList<QRectF> hits
                    = doc.findTextWithOptions(0, "\\w+", findOptions(false, false, true));
                if (!hits.isEmpty() && hits != expected[0] && hits != expected[1])
                    unexpected.append(hits);
                ++searches;
            }
        });
        int opened = 0;
        for (int i = 1; i <= 40; ++i)
            opened += doc.open(files[i % 2]) ? 1 : 0;
        const bool searched = QTest::qWaitFor([&] { return searches > 2; }, 20000);
        stop = true;
        worker.join();
        QCOMPARE(opened, 40);
        QVERIFY(searched);
        QCOMPARE(unexpected.size(), 0);
    }

    // A search again answers from the page text kept by the first, the same
    // as before; once the pages move, or another file is opened in the
    // document, what was kept of them is not used.
    void keptPageTextFollowsTheDocument_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("regex");
        QTest::newRow("word") << QStringLiteral("БУЛОК") << false;
        QTest::newRow("expression") << QStringLiteral("бул[а-я]+") << true;
    }

    void keptPageTextFollowsTheDocument()
    {
        QFETCH(QString, query);
        QFETCH(bool, regex);
        const PdfDocument::FindOptions o = findOptions(false, false, regex);
        PdfDocument doc;
        QVERIFY(doc.open(fixture("reading-text.pdf")));
        const QList<QRectF> first = doc.findTextWithOptions(0, query, o);
        QVERIFY(!first.isEmpty());
        QVERIFY(doc.findTextWithOptions(2, query, o).isEmpty());
        QCOMPARE(doc.findTextWithOptions(0, query, o), first);
        QVERIFY(doc.findTextWithOptions(2, query, o).isEmpty());
        // The first page becomes the third.
        QVERIFY(doc.movePage(0, 2));
        QCOMPARE(doc.findTextWithOptions(2, query, o), first);
        QVERIFY(doc.open(fixture("manual-pages.pdf")));
        QVERIFY(doc.findTextWithOptions(0, query, o).isEmpty());
    }

    void nothingWithoutDocument()
    {
        PdfDocument none;
        QVERIFY(none.findText(0, "a").isEmpty());
        QVERIFY(none.findTextWithOptions(0, "a", findOptions(false, false, true)).isEmpty());
        QVERIFY(m_doc.findText(99, "hello").isEmpty());
    }

private:
    PdfDocument m_doc;
};

QTEST_GUILESS_MAIN(TestSearch)
#include "tst_search.moc"
