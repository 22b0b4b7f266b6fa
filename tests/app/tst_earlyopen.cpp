// The start's first document opened on the pool before the window exists:
// the window's open takes that very document over once, waits for its open
// on the pool (or not at all once it has ended), and opens every other path
// itself; the first page drawn there after the open is given out once.

#include "app/earlyopen.h"
#include "pdf/pdfdocument.h"
#include "tests/support/testsupport.h"

#include <QtTest>

#include <atomic>

class TestEarlyOpen : public QObject
{
    Q_OBJECT
private slots:
    void windowTakesTheEarlyDocumentOver()
    {
        const QString path = testsupport::fixture(QStringLiteral("text.pdf"));
        const QString other = testsupport::fixture(QStringLiteral("writing-three.pdf"));
        EarlyOpen::start(path);

        int fallbackCalls = 0;
        const auto opener = EarlyOpen::opener([&](PdfDocument &document, const QString &p) {
            ++fallbackCalls;
            return document.open(p);
        });

        // Another path first: a fresh document, opened by the fallback; the
        // early one stays for its own path.
        const std::shared_ptr<PdfDocument> fresh = EarlyOpen::claim(other);
        QVERIFY(!fresh->isOpen());
        QVERIFY(opener(*fresh, other));
        QCOMPARE(fallbackCalls, 1);

        const std::shared_ptr<PdfDocument> early = EarlyOpen::claim(path);
        QVERIFY(opener(*early, path));
        QCOMPARE(fallbackCalls, 1);
        QVERIFY(early->isOpen());
        QVERIFY(early->pageCount() > 0);

        // Given out once: the same path again is an ordinary open.
        const std::shared_ptr<PdfDocument> again = EarlyOpen::claim(path);
        QVERIFY(again != early);
        QVERIFY(opener(*again, path));
        QCOMPARE(fallbackCalls, 2);
        EarlyOpen::drop();
    }

    // A failed early open fails the window's open with the document's own
    // reason, as an ordinary open would.
    void failedEarlyOpenKeepsItsReason()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString missing = dir.filePath(QStringLiteral("missing.pdf"));
        EarlyOpen::start(missing);
        const std::shared_ptr<PdfDocument> early = EarlyOpen::claim(missing);
        const auto opener = EarlyOpen::opener([](PdfDocument &, const QString &) { return true; });
        QVERIFY(!opener(*early, missing));
        QVERIFY(!early->lastError().isEmpty());
        EarlyOpen::drop();
    }

    // The first page is drawn on the pool once the document is open; the
    // window then takes the open's answer without waiting, and the drawing,
    // each once.
    void firstPageIsDrawnAfterTheOpen()
    {
        const QString path = testsupport::fixture(QStringLiteral("text.pdf"));
        std::atomic<int> draws { 0 };
        EarlyOpen::start(path, [&draws](PdfDocument &document, int page) {
            ++draws;
            return document.isOpen() && page == 0 ? QImage(4, 3, QImage::Format_RGB32) : QImage();
        });
        const std::shared_ptr<PdfDocument> early = EarlyOpen::claim(path);
        QFuture<QImage> firstPage = EarlyOpen::takeFirstPage(*early);
        QVERIFY(firstPage.isValid());
        firstPage.waitForFinished();
        QCOMPARE(firstPage.result().size(), QSize(4, 3));

        bool opened = false;
        QVERIFY(EarlyOpen::takeEndedOpen(*early, &opened));
        QVERIFY(opened);
        QVERIFY(early->pageCount() > 0);
        QVERIFY(!EarlyOpen::takeEndedOpen(*early, &opened));
        QVERIFY(!EarlyOpen::takeFirstPage(*early).isValid());
        QCOMPARE(draws.load(), 1);

        // A document that was not opened early has neither.
        const std::shared_ptr<PdfDocument> fresh = EarlyOpen::claim(path);
        QVERIFY(!EarlyOpen::takeEndedOpen(*fresh, &opened));
        QVERIFY(!EarlyOpen::takeFirstPage(*fresh).isValid());
        EarlyOpen::drop();
    }

    // A document that does not open has no page to draw: the drawing ends
    // without a picture, and the open's failure is the answer.
    void failedOpenDrawsNothing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString missing = dir.filePath(QStringLiteral("missing.pdf"));
        std::atomic<int> draws { 0 };
        EarlyOpen::start(missing, [&draws](PdfDocument &, int) {
            ++draws;
            return QImage(1, 1, QImage::Format_RGB32);
        });
        const std::shared_ptr<PdfDocument> early = EarlyOpen::claim(missing);
        QFuture<QImage> firstPage = EarlyOpen::takeFirstPage(*early);
        firstPage.waitForFinished();
        QVERIFY(firstPage.result().isNull());
        bool opened = true;
        QVERIFY(EarlyOpen::takeEndedOpen(*early, &opened));
        QVERIFY(!opened);
        QCOMPARE(draws.load(), 0);
        EarlyOpen::drop();
    }

    // Nobody claims it: dropping waits for the open and lets it go.
    void unclaimedEarlyOpenIsDropped()
    {
        EarlyOpen::start(testsupport::fixture(QStringLiteral("text.pdf")));
        EarlyOpen::drop();
        const std::shared_ptr<PdfDocument> after
            = EarlyOpen::claim(testsupport::fixture(QStringLiteral("text.pdf")));
        QVERIFY(!after->isOpen());
    }
};

QTEST_MAIN(TestEarlyOpen)
#include "tst_earlyopen.moc"
