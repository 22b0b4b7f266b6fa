// Text and picture objects written into pages: placement, fitting, patches,
// searchable Unicode text judged by poppler and qpdf, one embedded font per
// face however often it is written, characters beyond U+FFFF and fonts whose
// licence forbids embedding.

#include "pdf/pdfdocument.h"
#include "pdf/pdfdocument_objects.h"
#include "pdf/pdfdocument_writing.h"
#include "pdf/pdffonts.h"
#include "tests/support/testsupport.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using namespace testsupport;
using namespace pdfinternal;

namespace {

QRectF bounds(FPDF_PAGEOBJECT obj)
{
    float l = 0, b = 0, r = 0, t = 0;
    if (!api().FPDFPageObj_GetBounds(obj, &l, &b, &r, &t))
        return {};
    return QRectF(l, b, r - l, t - b);
}

FPDF_PAGEOBJECT lastObject(FPDF_PAGE page)
{
    return api().FPDFPage_GetObject(page, api().FPDFPage_CountObjects(page) - 1);
}

// Lines of pdffonts for the CID fonts of a file.
QStringList cidFonts(const QString &path)
{
    QStringList out;
    const auto r = run(QStringLiteral("pdffonts"), { path });
    for (const QString &line : QString::fromUtf8(r.out).split('\n')) {
        if (line.contains(QLatin1String("CID TrueType")))
            out << line.simplified();
    }
    return out;
}

// The page as tesseract reads it from pdftoppm's rendering: the glyphs
// drawn must be the letters written.
QString readBack(const QString &pdf, const QString &langs)
{
    QTemporaryDir dir;
    const QString base = dir.filePath("page");
    if (run("pdftoppm", { "-r", "150", "-f", "1", "-l", "1", "-png", "-singlefile", pdf, base })
            .exitCode
        != 0)
        return {};
    const auto r = run("tesseract", { base + ".png", "-", "-l", langs });
    return QString::fromUtf8(r.out).simplified();
}

// pdftoppm's rendering of a part of the first page (points, from the top left).
QByteArray renderedArea(const QString &pdf, const QRect &area)
{
    QTemporaryDir dir;
    const QString base = dir.filePath("area");
    run("pdftoppm",
        { "-r", "72", "-f", "1", "-l", "1", "-x", QString::number(area.x()), "-y",
            QString::number(area.y()), "-W", QString::number(area.width()), "-H",
            QString::number(area.height()), "-gray", "-singlefile", pdf, base });
    return readAll(base + ".pgm");
}

// Dark pixels of a binary PGM (maxval 255, single-line header fields).
int inkPixels(const QByteArray &pgm)
{
    const QList<QByteArray> head = pgm.left(64).split('\n');
    if (pgm.isEmpty() || head.size() < 3)
        return -1;
    const qsizetype header = head.at(0).size() + head.at(1).size() + head.at(2).size() + 3;
    int dark = 0;
    for (qsizetype i = header; i < pgm.size(); ++i)
        dark += quint8(pgm.at(i)) < 128;
    return dark;
}

// A scratch engine document with one A4 page, for the writers themselves.
struct Scratch {
    DocumentHolder doc;
    PageHolder page;
    Scratch()
    {
        doc.reset(api().FPDF_CreateNewDocument());
        page.reset(api().FPDFPage_New(doc.get(), 0, 595, 842));
    }
};

// A copy of `source` with Liberation Serif text written on `page`, as an
// earlier session leaves it.
bool savedWithFace(const QString &source, int page, const QString &path)
{
    PdfDocument doc;
    return doc.open(source)
        && doc.addFreeText(
            page, QRectF(72, 700, 200, 20), "Earlier", "Liberation Serif", 12, Qt::black)
        && doc.save(path);
}

// Counts page loads and the text objects made but neither put on a page nor
// destroyed, by standing in for those engine functions in the engine's table
// while it lives (the tests call the engine from one thread only).
class EngineCalls
{
public:
    EngineCalls()
    {
        s_real = table();
        s_loads = 0;
        s_textObjects.clear();
        table().FPDF_LoadPage = [](FPDF_DOCUMENT d, int i) {
            ++s_loads;
            return s_real.FPDF_LoadPage(d, i);
        };
        table().FPDFPageObj_CreateTextObj = [](FPDF_DOCUMENT d, FPDF_FONT f, float size) {
            FPDF_PAGEOBJECT obj = s_real.FPDFPageObj_CreateTextObj(d, f, size);
            s_textObjects.insert(obj);
            return obj;
        };
        table().FPDFPageObj_Destroy = [](FPDF_PAGEOBJECT obj) {
            s_textObjects.remove(obj);
            s_real.FPDFPageObj_Destroy(obj);
        };
        table().FPDFPage_InsertObject = [](FPDF_PAGE page, FPDF_PAGEOBJECT obj) {
            s_textObjects.remove(obj);
            s_real.FPDFPage_InsertObject(page, obj);
        };
    }
    ~EngineCalls() { table() = s_real; }
    EngineCalls(const EngineCalls &) = delete;
    EngineCalls &operator=(const EngineCalls &) = delete;

    int pagesLoaded() const { return s_loads; }
    int textObjectsLeft() const { return int(s_textObjects.size()); }

private:
    static PdfiumApi &table() { return const_cast<PdfiumApi &>(*g_pdfium); }
    static inline PdfiumApi s_real;
    static inline int s_loads = 0;
    static inline QSet<FPDF_PAGEOBJECT> s_textObjects;
};

} // namespace

class TestTextWriting : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        PdfDocument engine;
        QVERIFY(g_pdfium);
        qunsetenv("WINDIR");
    }

    void emptyTextWritesNothing()
    {
        Scratch s;
        QVERIFY(
            !insertTextObject(s.doc.get(), s.page.get(), QString(), QRectF(10, 10, 50, 10), "Arial",
                10, Qt::black, false, false, false, false, nullptr, nullptr, false, QString()));
        QCOMPARE(api().FPDFPage_CountObjects(s.page.get()), 0);
    }

    void tinySizeBecomesOnePoint()
    {
        Scratch s;
        for (float size : { 0.5f, 1.0f })
            QVERIFY(insertTextObject(s.doc.get(), s.page.get(), "Hello", QRectF(10, 10, 50, 10),
                "Arial", size, Qt::black, false, false, false, false, nullptr, nullptr, false,
                QString()));
        const QRectF a = bounds(api().FPDFPage_GetObject(s.page.get(), 0));
        const QRectF b = bounds(api().FPDFPage_GetObject(s.page.get(), 1));
        QVERIFY(!a.isEmpty());
        QCOMPARE(a.size(), b.size());
    }

    void visibleTextSitsOnTheLiftedBaseline()
    {
        Scratch s;
        QVERIFY(
            insertTextObject(s.doc.get(), s.page.get(), "Hxy", QRectF(100, 200, 80, 20), "Arial",
                20, Qt::black, false, false, false, false, nullptr, nullptr, false, QString()));
        FPDF_PAGEOBJECT obj = lastObject(s.page.get());
        FS_MATRIX m {};
        QVERIFY(api().FPDFPageObj_GetMatrix(obj, &m));
        QCOMPARE(m.e, 100.0f);
        QCOMPARE(m.f, 200.0f + 0.12f * 20);
    }

    void invisibleTextIsFittedToItsBox_data()
    {
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<double>("expectX"); // expected scale factors, 0 = exact fit
        QTest::addColumn<double>("expectY");
        QTest::newRow("fits the box") << QRectF(50, 60, 120, 9) << 0.0 << 0.0;
        QTest::newRow("wide box clamps at 20") << QRectF(50, 60, 40000, 9) << 20.0 << 0.0;
        QTest::newRow("flat box clamps at 0.05") << QRectF(50, 60, 120, 0.01) << 0.0 << 0.05;
    }
    void invisibleTextIsFittedToItsBox()
    {
        QFETCH(QRectF, box);
        QFETCH(double, expectX);
        QFETCH(double, expectY);
        Scratch s;
        // The unplaced box of the word, measured with the same font and size.
        bool unicode = false;
        FPDF_FONT font = loadBestFont(s.doc.get(), "Arial", false, false, "Hello", &unicode);
        OwnedObject probe(api().FPDFPageObj_CreateTextObj(s.doc.get(), font, 10));
        std::vector<uint32_t> codes;
        QVERIFY(textCharcodes(font, "Hello", &codes));
        api().FPDFText_SetCharcodes(probe.get(), codes.data(), codes.size());
        const QRectF unplaced = bounds(probe.get());

        QVERIFY(insertTextObject(s.doc.get(), s.page.get(), "Hello", box, "Arial", 10,
            QColor(0, 0, 0, 0), false, false, true, true, nullptr, nullptr, false, QString()));
        FPDF_PAGEOBJECT obj = lastObject(s.page.get());
        QCOMPARE(api().FPDFTextObj_GetTextRenderMode(obj), TEXTRENDER_INVISIBLE);
        const QRectF placed = bounds(obj);
        const double sx = expectX > 0 ? expectX : box.width() / unplaced.width();
        const double sy = expectY > 0 ? expectY : box.height() / unplaced.height();
        QVERIFY2(qAbs(placed.width() - unplaced.width() * sx) < 0.05,
            qPrintable(QString::number(placed.width())));
        QVERIFY2(qAbs(placed.height() - unplaced.height() * sy) < 0.05,
            qPrintable(QString::number(placed.height())));
        QVERIFY(qAbs(placed.left() - box.left()) < 0.05);
        QVERIFY(qAbs(placed.top() - box.top()) < 0.05); // QRectF top = smaller y
    }

    void alignmentReferencePinsTheTopLeftGlyphCorner()
    {
        Scratch s;
        const QRectF rect(120, 300, 200, 30);
        QVERIFY(insertTextObject(s.doc.get(), s.page.get(), "Water", rect, "Liberation Serif", 24,
            Qt::black, false, false, false, false, nullptr, nullptr, false, "Water"));
        const QRectF placed = bounds(lastObject(s.page.get()));
        QVERIFY(qAbs(placed.left() - rect.left()) < 0.05);
        QVERIFY(qAbs(placed.bottom() - rect.bottom()) < 0.05); // bottom() = y + h = top edge
    }

    void patchesCarryTheirMark()
    {
        Scratch s;
        QImage image(8, 4, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QVERIFY(insertImageObject(s.doc.get(), s.page.get(), QRectF(10, 10, 40, 20), image, true));
        QVERIFY(insertImageObject(s.doc.get(), s.page.get(), QRectF(60, 10, 40, 20), image, false));
        QVERIFY(
            !insertImageObject(s.doc.get(), s.page.get(), QRectF(60, 10, 0.1, 20), image, false));
        QVERIFY(
            !insertImageObject(s.doc.get(), s.page.get(), QRectF(60, 10, 5, 5), QImage(), false));
        QCOMPARE(api().FPDFPage_CountObjects(s.page.get()), 2);

        FPDF_PAGEOBJECT patch = api().FPDFPage_GetObject(s.page.get(), 0);
        QCOMPARE(api().FPDFPageObj_CountMarks(patch), 1);
        FPDF_PAGEOBJECTMARK mark = api().FPDFPageObj_GetMark(patch, 0);
        FPDF_WCHAR name[64] = {};
        unsigned long length = 0;
        QVERIFY(api().FPDFPageObjMark_GetName(mark, name, sizeof name, &length));
        QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t *>(name)),
            QStringLiteral("QORLTextBackground"));
        int version = 0;
        QVERIFY(api().FPDFPageObjMark_GetParamIntValue(mark, "QorlBackgroundV1", &version));
        QCOMPARE(version, 1);
        QCOMPARE(bounds(patch), QRectF(10, 10, 40, 20));
        QCOMPARE(api().FPDFPageObj_CountMarks(api().FPDFPage_GetObject(s.page.get(), 1)), 0);
    }

    void freeTextIsSearchableUnicode()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath("out.pdf");
        const QJsonObject r = devtool({ "freetext", fixture("writing-three.pdf"), "1", "72", "500",
            "Привет, мир 123", out, "--family", "Arial", "--bold" });
        QVERIFY2(r.value("ok").toBool(), qPrintable(r.value("error").toString()));
        QVERIFY(pdftotext(out).contains(QStringLiteral("Привет, мир 123")));
        const QStringList fonts = cidFonts(out);
        QCOMPARE(fonts.size(), 1);
        // Embedded as a subset: tagged name, "sub" yes.
        QVERIFY2(QRegularExpression(
                     "^[A-Z]{6}\\+LiberationSans-Bold CID TrueType Identity-H yes yes yes")
                     .match(fonts.first())
                     .hasMatch(),
            qPrintable(fonts.first()));
        QCOMPARE(run("qpdf", { "--check", out }).exitCode, 0);
    }

    void invisibleTextChangesNoPixel()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath("out.pdf");
        const QJsonObject r = devtool({ "freetext", fixture("writing-three.pdf"), "1", "72", "400",
            "Невидимый слой", out, "--invisible", "--size", "14" });
        QVERIFY2(r.value("ok").toBool(), qPrintable(r.value("error").toString()));
        QVERIFY(pdftotext(out).contains(QStringLiteral("Невидимый слой")));
        PdfDocument before, after;
        QVERIFY(before.open(fixture("writing-three.pdf")));
        QVERIFY(after.open(out));
        QCOMPARE(after.renderPage(0, 2.0, 0), before.renderPage(0, 2.0, 0));
        QCOMPARE(run("qpdf", { "--check", out }).exitCode, 0);
    }

    void repeatedWritesReuseOneFont()
    {
        // Each write is a separate process working on the file the last one
        // saved, as repeated commits and saves are.
        QTemporaryDir dir;
        QString previous = fixture("writing-three.pdf");
        qint64 first = 0, last = 0;
        for (int i = 1; i <= 10; ++i) {
            const QString out = dir.filePath(QString("step%1.pdf").arg(i));
            const QJsonObject r = devtool({ "freetext", previous, "1", "72",
                QString::number(100 + 40 * i), QString("Строка %1").arg(i), out, "--bold" });
            QVERIFY2(r.value("ok").toBool(), qPrintable(r.value("error").toString()));
            (i == 1 ? first : last) = QFileInfo(out).size();
            previous = out;
        }
        // Nine more lines of text, no second font (a subset weighs over 10 KB).
        QVERIFY2(last < first + 8 * 1024, qPrintable(QString("%1 -> %2").arg(first).arg(last)));
        QCOMPARE(cidFonts(previous).size(), 1);
        const QString text = pdftotext(previous);
        for (int i = 1; i <= 10; ++i)
            QVERIFY(text.contains(QString("Строка %1").arg(i)));
    }

    void oneFontAcrossPagesOfOneDocument()
    {
        QTemporaryDir dir;
        PdfDocument doc;
        QVERIFY(doc.open(fixture("writing-three.pdf")));
        QVERIFY(doc.addFreeText(
            0, QRectF(72, 300, 200, 20), "Первая", "Liberation Serif", 12, Qt::black));
        QVERIFY(doc.addFreeText(
            2, QRectF(72, 300, 200, 20), "Третья", "Liberation Serif", 12, Qt::black));
        const QString out = dir.filePath("out.pdf");
        QVERIFY(doc.save(out));
        // Reopened, as after a save and a new session, the face is found again.
        QVERIFY(doc.open(out));
        QVERIFY(doc.addFreeText(
            1, QRectF(72, 300, 200, 20), "Вторая", "Liberation Serif", 12, Qt::black));
        QVERIFY(doc.save(out));
        QCOMPARE(cidFonts(out).size(), 1);
        for (int page = 1; page <= 3; ++page) {
            const auto r = run("pdftotext",
                { "-f", QString::number(page), "-l", QString::number(page), out, "-" });
            const QString want = QStringList { "Первая", "Вторая", "Третья" }.at(page - 1);
            QVERIFY2(QString::fromUtf8(r.out).contains(want), qPrintable(want));
        }
    }

    void reusingAFaceLeavesNothingBehind()
    {
        // The face is on the page from an earlier session; each write finds
        // it there, and nothing made for that outlives the document.
        QTemporaryDir dir;
        const QString first = dir.filePath("first.pdf");
        QVERIFY(savedWithFace(fixture("writing-three.pdf"), 0, first));
        const QString out = dir.filePath("out.pdf");
        {
            EngineCalls calls;
            PdfDocument doc;
            QVERIFY(doc.open(first));
            for (int i = 0; i < 12; ++i)
                QVERIFY(doc.addFreeText(0, QRectF(72, 100 + 40 * i, 200, 20),
                    QString("Line %1").arg(i), "Liberation Serif", 12, Qt::black));
            QVERIFY(doc.save(out));
            doc.close();
            QCOMPARE(calls.textObjectsLeft(), 0);
        }
        QCOMPARE(cidFonts(out).size(), 1);
        QVERIFY(pdftotext(out).contains("Line 11"));
    }

    void findingAFaceReadsNoOtherPages()
    {
        // A long manual from elsewhere holds no face of ours: a write reads
        // its own page, not every page in search of one.
        PdfDocument doc;
        QVERIFY(doc.open(fixture("gs9-color.pdf")));
        QVERIFY(doc.pageCount() > 30);
        EngineCalls calls;
        QVERIFY(doc.addFreeText(
            20, QRectF(72, 100, 200, 20), "Added", "Liberation Serif", 12, Qt::black));
        QVERIFY(doc.addFreeText(
            3, QRectF(72, 100, 200, 20), "Other face", "Liberation Sans", 12, Qt::black));
        QVERIFY(doc.addFreeText(
            5, QRectF(72, 100, 200, 20), "Again", "Liberation Serif", 12, Qt::black));
        QVERIFY2(calls.pagesLoaded() <= 3, qPrintable(QString::number(calls.pagesLoaded())));
    }

    void facesOfAnEarlierSessionAreFoundOnce()
    {
        // A file this program wrote may hold its faces anywhere: its pages are
        // read at most once in search of them, whatever the faces asked for.
        QTemporaryDir dir;
        const QString saved = dir.filePath("saved.pdf");
        QVERIFY(savedWithFace(fixture("gs9-color.pdf"), 30, saved));
        PdfDocument doc;
        QVERIFY(doc.open(saved));
        EngineCalls calls;
        QVERIFY(doc.addFreeText(
            2, QRectF(72, 100, 200, 20), "Later", "Liberation Serif", 12, Qt::black));
        QVERIFY(doc.addFreeText(
            4, QRectF(72, 100, 200, 20), "Bold face", "Liberation Sans", 12, Qt::black));
        QVERIFY(doc.addFreeText(
            6, QRectF(72, 100, 200, 20), "Latest", "Liberation Serif", 12, Qt::black));
        // Each page once, and each of the three written pages.
        QVERIFY2(calls.pagesLoaded() <= doc.pageCount() + 3,
            qPrintable(QString::number(calls.pagesLoaded())));
        const QString out = dir.filePath("out.pdf");
        QVERIFY(doc.save(out));
        // Liberation Serif once, Liberation Sans once (the manual has its own).
        QCOMPARE(cidFonts(out).filter("Liberation").size(), 2);
    }

    void savingOverTheFileKeepsWhatWasKnown()
    {
        // Saved over itself the document is read again from its file: the
        // faces of this session are found on the pages written, and the
        // manual's other pages are not read.
        QTemporaryDir dir;
        const QString path = dir.filePath("manual.pdf");
        QVERIFY(QFile::copy(fixture("gs9-color.pdf"), path));
        PdfDocument doc;
        QVERIFY(doc.open(path));
        QVERIFY(doc.addFreeText(
            30, QRectF(72, 100, 200, 20), "Before", "Liberation Serif", 12, Qt::black));
        QVERIFY(doc.save(path));
        EngineCalls calls;
        QVERIFY(doc.addFreeText(
            2, QRectF(72, 100, 200, 20), "After", "Liberation Serif", 12, Qt::black));
        auto copy = doc.workingCopy();
        QVERIFY(copy);
        QVERIFY(copy->addFreeText(
            4, QRectF(72, 100, 200, 20), "In a copy", "Liberation Sans", 12, Qt::black));
        QVERIFY(doc.adoptWorkingCopy(*copy, std::nullopt));
        QVERIFY2(calls.pagesLoaded() <= 6, qPrintable(QString::number(calls.pagesLoaded())));
        QVERIFY(doc.save(path));
        QCOMPARE(cidFonts(path).filter("Liberation").size(), 2);
        const QString text = pdftotext(path);
        for (const char *word : { "Before", "After", "In a copy" })
            QVERIFY2(text.contains(word), word);
    }

    void faceMapFollowsTheEngineDocument()
    {
        // Working copies, adoption and pages from another file each bring
        // another engine document or other pages; every face stays right.
        QTemporaryDir dir;
        PdfDocument doc;
        QVERIFY(doc.open(fixture("writing-three.pdf")));
        QVERIFY(
            doc.addFreeText(0, QRectF(72, 700, 200, 20), "One", "Liberation Serif", 12, Qt::black));
        auto copy = doc.workingCopy();
        QVERIFY(copy);
        QVERIFY(copy->addFreeText(
            1, QRectF(72, 600, 200, 20), "Two", "Liberation Serif", 12, Qt::black));
        QVERIFY(doc.adoptWorkingCopy(*copy, std::nullopt));
        copy.reset();
        QVERIFY(doc.appendPage(fixture("writing-three.pdf"), 0));
        QVERIFY(doc.addFreeText(
            3, QRectF(72, 500, 200, 20), "Three", "Liberation Serif", 12, Qt::black));
        QVERIFY(doc.deletePage(0));
        QVERIFY(doc.addFreeText(
            0, QRectF(72, 400, 200, 20), "Four", "Liberation Serif", 12, Qt::black));
        const QString out = dir.filePath("out.pdf");
        QVERIFY(doc.save(out));
        QCOMPARE(run("qpdf", { "--check", out }).exitCode, 0);
        const QString text = pdftotext(out);
        for (const char *word : { "Two", "Three", "Four" })
            QVERIFY2(text.contains(word), word);
        QVERIFY(!text.contains("One")); // its page was deleted
        QCOMPARE(cidFonts(out).size(), 1);
    }

    void charactersBeyondBmpSurvive()
    {
        QTemporaryDir dir;
        PdfDocument doc;
        QVERIFY(doc.open(fixture("writing-three.pdf")));
        const QString maths = QString::fromUtf8("x\xF0\x9D\x90\x80y\xF0\x9D\x90\x81z");
        QVERIFY2(PdfDocumentWriting::addTextObject(doc, 0, QRectF(72, 400, 200, 20), maths,
                     "DejaVu Serif", 14, Qt::black, true, false, false),
            qPrintable(doc.lastError()));
        // Plain text of the same face on the same page shares the one font.
        QVERIFY(PdfDocumentWriting::addTextObject(doc, 0, QRectF(72, 360, 200, 20), "plain line",
            "DejaVu Serif", 14, Qt::black, true, false, false));
        const QString out = dir.filePath("out.pdf");
        QVERIFY(doc.save(out));
        const QString text = pdftotext(out);
        QVERIFY2(text.contains(maths), qPrintable(text));
        QVERIFY(text.contains("plain line"));
        QCOMPARE(cidFonts(out).size(), 1);
        QCOMPARE(run("qpdf", { "--check", out }).exitCode, 0);
    }

    void writtenFacesAreSubsets_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QString>("langs"); // empty: tesseract cannot judge it
        QTest::newRow("Latin") << "Liberation Serif"
                               << "Quickly" << false << "eng";
        QTest::newRow("Cyrillic") << "Liberation Sans"
                                  << "Съешь мягких" << false << "rus";
        QTest::newRow("beyond U+FFFF")
            << "DejaVu Serif" << QString::fromUtf8("x\xF0\x9D\x90\x80y") << true << QString();
    }
    void writtenFacesAreSubsets()
    {
        // One word with a face the file has none of: the face goes in cut to
        // a few kilobytes, its text reads back exactly and its glyphs are
        // the letters written.
        QFETCH(QString, family);
        QFETCH(QString, text);
        QFETCH(bool, bold);
        QFETCH(QString, langs);
        QTemporaryDir dir;
        const QString out = dir.filePath("out.pdf");
        PdfDocument doc;
        QVERIFY(doc.open(fixture("writing-three.pdf")));
        QVERIFY2(PdfDocumentWriting::addTextObject(doc, 0, QRectF(72, 600, 400, 40), text, family,
                     36, Qt::black, bold, false, false),
            qPrintable(doc.lastError()));
        QVERIFY(doc.save(out));
        const qint64 growth
            = QFileInfo(out).size() - QFileInfo(fixture("writing-three.pdf")).size();
        QVERIFY2(growth < 24 * 1024, qPrintable(QString::number(growth)));
        const QStringList fonts = cidFonts(out);
        QCOMPARE(fonts.size(), 1);
        QVERIFY2(QRegularExpression("^[A-Z]{6}\\+\\S+ CID TrueType Identity-H yes yes yes")
                     .match(fonts.first())
                     .hasMatch(),
            qPrintable(fonts.first()));
        QVERIFY2(pdftotext(out).contains(text), qPrintable(pdftotext(out)));
        QCOMPARE(run("qpdf", { "--check", out }).exitCode, 0);
        // 36 pt text from 600 pt up: rows 842 - 650 .. 842 - 590 from the top.
        QVERIFY(inkPixels(renderedArea(out, QRect(60, 190, 400, 62))) > 200);
        if (!langs.isEmpty())
            QVERIFY2(readBack(out, langs).contains(text), qPrintable(readBack(out, langs)));
    }

    void blocksOfOneFaceShareOneSubset()
    {
        QTemporaryDir dir;
        PdfDocument doc;
        QVERIFY(doc.open(fixture("writing-three.pdf")));
        QVERIFY(doc.addFreeText(
            0, QRectF(72, 600, 300, 20), "Первая строка", "Liberation Serif", 12, Qt::black));
        QVERIFY(doc.addFreeText(0, QRectF(72, 560, 300, 20), "Вторая, 2-я (ещё одна)",
            "Liberation Serif", 12, Qt::black));
        const QString out = dir.filePath("out.pdf");
        QVERIFY(doc.save(out));
        QCOMPARE(cidFonts(out).size(), 1);
        const QString text = pdftotext(out);
        QVERIFY(text.contains("Первая строка"));
        QVERIFY(text.contains("Вторая, 2-я (ещё одна)"));
    }

    void newLettersLeaveEarlierTextAsItWas()
    {
        // A later session writes letters the face's subset in the file does
        // not have: a larger subset comes in, and the text written before
        // keeps its font, its look and its text.
        QTemporaryDir dir;
        const QString first = dir.filePath("first.pdf");
        const QString second = dir.filePath("second.pdf");
        {
            PdfDocument doc;
            QVERIFY(doc.open(fixture("writing-three.pdf")));
            QVERIFY(doc.addFreeText(
                0, QRectF(72, 300, 300, 30), "Earlier words", "Liberation Serif", 24, Qt::black));
            QVERIFY(doc.save(first));
        }
        {
            PdfDocument doc;
            QVERIFY(doc.open(first));
            QVERIFY(doc.addFreeText(0, QRectF(72, 200, 300, 30), QString::fromUtf8("Ελληνικά Ąę"),
                "Liberation Serif", 24, Qt::black));
            // The earlier letters again: the newest subset has them too.
            QVERIFY(doc.addFreeText(
                0, QRectF(72, 120, 300, 30), "Earlier again", "Liberation Serif", 24, Qt::black));
            QVERIFY(doc.save(second));
        }
        QCOMPARE(run("qpdf", { "--check", second }).exitCode, 0);
        const QString text = pdftotext(second);
        for (const QString &want : { QString("Earlier words"), QString::fromUtf8("Ελληνικά Ąę"),
                 QString("Earlier again") })
            QVERIFY2(text.contains(want), qPrintable(text));
        QCOMPARE(cidFonts(second).size(), 2);
        const QRect earlier(60, 842 - 345, 320, 60);
        const QByteArray before = renderedArea(first, earlier);
        QVERIFY(inkPixels(before) > 200);
        QCOMPARE(renderedArea(second, earlier), before);
        QVERIFY2(
            readBack(second, "eng").contains("Earlier words"), qPrintable(readBack(second, "eng")));
    }

    void characterTheFontLacksIsRefusedClearly()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("writing-three.pdf")));
        const auto before = doc.revision();
        QVERIFY(!doc.addFreeText(0, QRectF(72, 400, 200, 20),
            QString::fromUtf8("smile \xF0\x9F\x98\x80"), "Liberation Sans", 12, Qt::black));
        QVERIFY2(doc.lastError().contains("U+1F600"), qPrintable(doc.lastError()));
        QVERIFY(!doc.isModified());
        QCOMPARE(doc.revision().document, before.document);
    }

    void restrictedFontIsNeverEmbedded()
    {
        QVERIFY(QFontDatabase::addApplicationFont(fixture("writing-locked.ttf")) >= 0);
        QTemporaryDir dir;
        PdfDocument doc;
        QVERIFY(doc.open(fixture("writing-three.pdf")));
        QVERIFY(doc.addFreeText(
            0, QRectF(72, 400, 200, 20), "Locked", "Qorl Locked Sans", 12, Qt::black));
        const QString out = dir.filePath("out.pdf");
        QVERIFY(doc.save(out));
        const QStringList fonts = cidFonts(out);
        QCOMPARE(fonts.size(), 1);
        QVERIFY2(QRegularExpression("^[A-Z]{6}\\+LiberationSans CID TrueType")
                     .match(fonts.first())
                     .hasMatch(),
            qPrintable(fonts.first()));
        QVERIFY(!readAll(out).contains("QorlLocked"));
    }
};

QTEST_MAIN(TestTextWriting)
#include "tst_textwriting.moc"
