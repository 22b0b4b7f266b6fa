// Painting the view, judged on offscreen grabs: the empty canvas, a page
// against pdftoppm's picture of it, the white page with its shadow, border
// and frame while its render runs, and a search hit on a page turned in the
// view landing on what the page shows there.

#include "tests/view/viewtestutil.h"

#include <QJsonArray>
#include <QTemporaryDir>

using viewtest::blankDocument;
using viewtest::openFixture;
using viewtest::prepare;
using viewtest::settle;

namespace {

QImage grab(PdfView &view)
{
    view.viewport()->repaint();
    return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool near(QRgb pixel, const QColor &color, int tolerance = 6)
{
    return std::abs(qRed(pixel) - color.red()) <= tolerance
        && std::abs(qGreen(pixel) - color.green()) <= tolerance
        && std::abs(qBlue(pixel) - color.blue()) <= tolerance;
}

int countNear(const QImage &image, const QColor &color, int tolerance = 12)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += near(image.pixel(x, y), color, tolerance) ? 1 : 0;
    return n;
}

// The bounding box of the clearly red pixels (the fixture's red rectangle).
QRect redArea(const QImage &image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) > 170 && qGreen(p) < 70 && qBlue(p) < 70)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

} // namespace

class TestPainting : public QObject
{
    Q_OBJECT
private slots:
    void emptyCanvas_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("corner");
        QTest::addColumn<QColor>("text");
        QTest::newRow("light") << false << QColor("#F1F5F8") << QColor("#4E5662");
        QTest::newRow("dark") << true << QColor("#181A1D") << QColor("#A6AFBA");
    }
    void emptyCanvas()
    {
        QFETCH(bool, dark);
        QFETCH(QColor, corner);
        QFETCH(QColor, text);
        PdfView view;
        prepare(view, QSize(400, 300));
        view.setCanvasTheme(dark);
        const QImage image = grab(view);
        QVERIFY(near(image.pixel(0, 0), corner));
        if (!dark)
            QVERIFY(near(image.pixel(399, 299), QColor("#DDE5EC")));
        // The placeholder text, centred: its colour in the middle band only.
        QVERIFY(countNear(image.copy(0, 130, 400, 40), text) > 20);
        QCOMPARE(countNear(image.copy(0, 0, 400, 100), text), 0);
    }

    void pageMatchesPdftoppm()
    {
        auto doc = openFixture(QStringLiteral("text.pdf"));
        QVERIFY(doc);
        PdfView view;
        prepare(view, QSize(800, 900));
        view.setDocument(doc.get());
        QCOMPARE(view.zoom, 1.0);
        QVERIFY(settle(view));
        const QImage page = grab(view).copy(QRect(view.pageOffset(0), view.pageDisplaySize(0)));

        QTemporaryDir dir;
        const auto r = testsupport::run(QStringLiteral("pdftoppm"),
            { QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"), QStringLiteral("1"),
                QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-png"),
                QStringLiteral("-singlefile"), testsupport::fixture(QStringLiteral("text.pdf")),
                dir.filePath(QStringLiteral("peer")) });
        if (!r.started)
            QSKIP("pdftoppm is not installed");
        QCOMPARE(r.exitCode, 0);
        const QImage peer(dir.filePath(QStringLiteral("peer.png")));
        const double ours = testsupport::meanAbsoluteDifference(page, peer);
        QImage white(peer.size(), QImage::Format_RGB32);
        white.fill(Qt::white);
        const double blank = testsupport::meanAbsoluteDifference(white, peer);
        qInfo("page 1 against pdftoppm: %.4f (a white page: %.4f)", ours, blank);
        QVERIFY(ours < 0.03);
        QVERIFY(ours < blank / 3);
    }

    // At a large zoom only the tiles on screen and near it render: the view
    // shows what the whole picture shows there, across tile seams, and the
    // cache holds a fraction of the whole picture.
    void largeZoomRendersTilesOfWhatShows()
    {
        auto doc = openFixture(QStringLiteral("text.pdf"));
        QVERIFY(doc);
        PdfView view;
        prepare(view, QSize(800, 600));
        view.setDocument(doc.get());
        view.setZoom(8);
        // The second line of text crosses the seams at 1024 pixels both ways.
        const QPoint origin = view.pageOffset(0);
        viewtest::scrollTo(view, origin.x() + 700, origin.y() + 700);
        QVERIFY(settle(view));
        const QImage shown = grab(view);

        const QRect page(view.pageOffset(0) - view.horizontalScrollBar()->value() * QPoint(1, 0)
                - view.verticalScrollBar()->value() * QPoint(0, 1),
            view.pageDisplaySize(0));
        const QRect visible = page.intersected(view.viewport()->rect());
        const QImage whole = doc->renderPage(0, 8, 0).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!whole.isNull());
        const QImage expected = whole.copy(visible.translated(-page.topLeft()));
        const QImage actual = shown.copy(visible);
        QImage white(expected.size(), QImage::Format_RGB32);
        white.fill(Qt::white);
        const double difference = testsupport::meanAbsoluteDifference(actual, expected);
        const double blank = testsupport::meanAbsoluteDifference(white, expected);
        qInfo("tiles against the whole picture: %.4f (a white area: %.4f)", difference, blank);
        QVERIFY(blank > 0.01); // there is text to compare
        QVERIFY(difference < blank / 20);

        QVERIFY2(view.cachedPictureBytes() * 4 < whole.sizeInBytes(),
            qPrintable(QString::number(view.cachedPictureBytes())));
    }

    void pendingPageIsWhiteWithShadowBorderAndFrame()
    {
        // A document no shared_ptr holds is never rendered: its page stays
        // in the state every page has until its picture arrives.
        PdfDocument doc;
        QVERIFY(doc.createEmpty());
        QVERIFY(doc.insertBlankPage(0, QSizeF(612, 792)));
        PdfView view;
        prepare(view, QSize(800, 900));
        view.setDocument(&doc);
        const QImage image = grab(view);
        view.setDocument(nullptr);
        const QPoint tl(94, 10);
        QCOMPARE(view.pageOffset(0), QPoint(0, 0)); // detached again
        QVERIFY(near(image.pixel(tl.x() + 300, 300), Qt::white, 0));
        QVERIFY(near(image.pixel(tl.x(), 300), QColor(180, 180, 180), 0)); // border
        QVERIFY(near(image.pixel(tl.x() - 1, 300), QColor(30, 120, 255), 0)); // frame outside it
        QVERIFY(near(image.pixel(300, tl.y() - 1), QColor(30, 120, 255), 0));
        QVERIFY(near(image.pixel(300, tl.y()), QColor(180, 180, 180), 0));
        // The shadow darkens the canvas below the frame.
        const QRgb shadow = image.pixel(400, tl.y() + 792 + 3);
        const QRgb canvas = image.pixel(400, tl.y() + 792 + 40);
        QVERIFY(qGray(shadow) + 20 < qGray(canvas));
    }

    void finishedRenderReplacesTheWhitePage()
    {
        auto doc = openFixture(QStringLiteral("text.pdf"));
        QVERIFY(doc);
        PdfView view;
        prepare(view, QSize(800, 900));
        view.setDocument(doc.get());
        // No repaint is forced: the render's completion brings the picture.
        QTRY_VERIFY_WITH_TIMEOUT(
            !redArea(view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32))
                 .isEmpty(),
            30000);
    }

    void searchHitOnATurnedPageLandsOnTheDrawnContent_data()
    {
        QTest::addColumn<int>("turn");
        QTest::newRow("unturned") << 0;
        QTest::newRow("90") << 90;
        QTest::newRow("270") << 270;
    }
    void searchHitOnATurnedPageLandsOnTheDrawnContent()
    {
        QFETCH(int, turn);
        auto doc = openFixture(QStringLiteral("text.pdf"));
        QVERIFY(doc);
        PdfView view;
        prepare(view, QSize(1000, 900));
        view.setDocument(doc.get());
        view.rotateCurrentPageView(turn);
        QVERIFY(settle(view));
        const QRect drawn = redArea(grab(view));
        QVERIFY(!drawn.isEmpty());
        const QRectF red(72, 200, 200, 80); // PDF points, where the fixture draws it
        const QRectF mapped = view.pdfRectToScreenRect(0, red);
        QVERIFY2(qAbs(mapped.left() - drawn.left()) <= 2 && qAbs(mapped.top() - drawn.top()) <= 2
                && qAbs(mapped.right() - drawn.right() - 1) <= 2
                && qAbs(mapped.bottom() - drawn.bottom() - 1) <= 2,
            qPrintable(QStringLiteral("mapped %1,%2 %3x%4, drawn %5,%6 %7x%8")
                           .arg(mapped.x())
                           .arg(mapped.y())
                           .arg(mapped.width())
                           .arg(mapped.height())
                           .arg(drawn.x())
                           .arg(drawn.y())
                           .arg(drawn.width())
                           .arg(drawn.height())));

        view.setSearchHighlights(0, { red }, 0);
        const QImage lit = grab(view);
        // The hit's yellow covers the red where the page shows it.
        QVERIFY(redArea(lit).isEmpty());
        QVERIFY(qGreen(lit.pixel(drawn.center())) > 80);
    }

    // The probe paints a document in the view and saves the viewport.
    void probeGrabsTheView()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("grab.png"));
        int code = -1;
        const QJsonObject answer = testsupport::devtool(
            { QStringLiteral("view-grab"), testsupport::fixture("text.pdf"), out,
                QStringLiteral("1"), QStringLiteral("90"), QStringLiteral("1000x900") },
            &code);
        QCOMPARE(code, 0);
        const QJsonArray rect = answer.value("page_rect").toArray();
        QCOMPARE(rect.size(), 4);
        QCOMPARE(rect[2].toInt(), 841); // turned: the A4 page lies on its side
        QCOMPARE(rect[3].toInt(), 595);
        QVERIFY(answer.value("renders").toInt() >= 1);
        QCOMPARE(answer.value("failed").toInt(), 0);
        const QImage image(out);
        QCOMPARE(image.size(), QSize(1000, 900));
        const QRect red = redArea(image.convertToFormat(QImage::Format_RGB32));
        QVERIFY(QRect(rect[0].toInt(), rect[1].toInt(), 841, 595).contains(red));
    }
};

QTEST_MAIN(TestPainting)
#include "tst_painting.moc"
