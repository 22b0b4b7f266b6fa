// Sticky notes: text annotations that other readers find, with their text,
// author and place, and the refusals that leave a document as it was.

#include "pdf/pdfdocument.h"
#include "tests/support/testsupport.h"

#include <QtTest>

using namespace testsupport;

namespace {

// Reads a JSON array such as /Rect into doubles. A missing key or a value that is not an array
// gives an empty list, which the size check in noteIsWrittenAndRead catches.
QList<double> numbers(const QJsonValue &array)
{
    QList<double> out;
    for (const QJsonValue &v : array.toArray())
        out << v.toDouble();
    return out;
}

} // namespace

class TestAnnotations : public QObject
{
    Q_OBJECT
private:
    // Shared by the tests, so each writes a file name of its own. The directory is deleted with
    // the test object.
    QTemporaryDir m_dir;

private slots:
    // Runs before the tests; if it fails, Qt Test skips them all.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void noteIsWrittenAndRead()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("writing-three.pdf")));
        // Page indexes count from 0 here, so 1 is the second page. Its revision must grow for
        // views to notice the change.
        const quint64 before = doc.revision().pages.value(1);
        const QString text = QStringLiteral("Проверить\nвторую строку");
        QVERIFY(doc.addStickyNote(1, QPointF(300, 400), text, QStringLiteral("Иван")));
        QVERIFY(doc.isModified());
        QVERIFY(doc.revision().pages.value(1) > before);
        const QString out = m_dir.filePath("note.pdf");
        QVERIFY(doc.saveCopy(out));
        QCOMPARE(run("qpdf", { "--check", out }).exitCode, 0);

        // On the second page only.
        QCOMPARE(pageAnnotations(out, 0).size(), 0);
        const QList<QJsonObject> notes = pageAnnotations(out, 1);
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes[0].value("/Subtype").toString(), QStringLiteral("/Text"));
        // Text strings come back with "u:" in front, while names such as /Text do not. The line
        // break must survive as well.
        QCOMPARE(notes[0].value("/Contents").toString(), "u:" + text);
        QCOMPARE(notes[0].value("/T").toString(), QStringLiteral("u:Иван"));
        const QList<double> rect = numbers(notes[0].value("/Rect"));
        QCOMPARE(rect.size(), 4);
        // The point passed in is the centre of the note's rectangle, not a corner.
        QCOMPARE((rect[0] + rect[2]) / 2, 300.0);
        QCOMPARE((rect[1] + rect[3]) / 2, 400.0);
        QCOMPARE(notes[0].value("/F").toInt(), 4); // printed
    }

    void noteStaysOnThePage()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("writing-three.pdf")));
        const QSizeF size = doc.pageSize(0);
        // The point lies 50 left of the page and 80 above it, as y grows upwards. The note must be
        // pushed back until it touches the left and top edges. An empty author leaves /T out
        // altogether.
        QVERIFY(doc.addStickyNote(0, QPointF(-50, size.height() + 80), "corner", QString()));
        const QString out = m_dir.filePath("corner.pdf");
        QVERIFY(doc.saveCopy(out));
        const QList<QJsonObject> notes = pageAnnotations(out, 0);
        QCOMPARE(notes.size(), 1);
        QVERIFY(!notes[0].contains("/T"));
        const QList<double> rect = numbers(notes[0].value("/Rect"));
        QCOMPARE(rect[0], 0.0);
        QVERIFY(qAbs(rect[3] - size.height()) < 0.01);
    }

    void probeWritesANote()
    {
        const QString out = m_dir.filePath("probe.pdf");
        // The devtool counts pages from 1, so its page 3 is index 2 below.
        const QJsonObject r = devtool(
            { "pageop", fixture("writing-three.pdf"), out, "note", "3", "100", "120", "Заметка" });
        QVERIFY2(r.value("ok").toBool(), qPrintable(r.value("error").toString()));
        const QList<QJsonObject> notes = pageAnnotations(out, 2);
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes[0].value("/Contents").toString(), QStringLiteral("u:Заметка"));
        // A note needs its text.
        QVERIFY(
            !devtool({ "pageop", fixture("writing-three.pdf"), out, "note", "1", "1", "1", " " })
                 .value("ok")
                 .toBool());
    }

    // Covers no open document, a page index that does not exist, and text made only of white
    // space. The modified flag is read after the failed calls, so none of them may set it.
    void refusals()
    {
        PdfDocument empty;
        QVERIFY(!empty.addStickyNote(0, QPointF(10, 10), "note", "User"));

        PdfDocument doc;
        QVERIFY(doc.open(fixture("writing-three.pdf")));
        QVERIFY(!doc.addStickyNote(7, QPointF(10, 10), "note", "User"));
        QVERIFY(!doc.lastError().isEmpty());
        QVERIFY(!doc.addStickyNote(0, QPointF(10, 10), "  \n", "User"));
        QVERIFY(!doc.lastError().isEmpty());
        QVERIFY(!doc.isModified());
    }
};

QTEST_MAIN(TestAnnotations)
#include "tst_annotations.moc"
