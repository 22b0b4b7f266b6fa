// Opening, revisions, page metrics, working copies and the open-time refusals.

#include "pdf/pdfdocument.h"
#include "tests/support/testsupport.h"

#include <QtTest>
#include <sys/stat.h>

using testsupport::fixture;

// No state passes between slots: those that need a PdfDocument build their own, so they can run in
// any order. Most checks rest on revision(), a document counter plus one counter per page, read
// before and after opening, marking, closing and adopting. The size comparison at the end goes
// through the command line tool instead and takes pdfinfo as its reference.
class TestDocumentCore : public QObject
{
    Q_OBJECT
private slots:
    void newObjectIsEmpty()
    {
        PdfDocument doc;
        QCOMPARE(doc.pageCount(), 0);
        // A size of (-1, -1) is the answer for a page that does not exist. With nothing open, even
        // page 0 is out of range.
        QCOMPARE(doc.pageSize(0), QSizeF(-1, -1));
        QCOMPARE(doc.revision().document, quint64(0));
        QVERIFY(doc.revision().pages.isEmpty());
        QVERIFY(!doc.isOpen());
        QVERIFY(!doc.isModified());
        // Nothing to mark without a document.
        doc.markModified(0);
        QVERIFY(!doc.isModified());
        QCOMPARE(doc.revision().document, quint64(0));
    }

    void openSetsMetricsAndRevisions()
    {
        PdfDocument doc;
        QVERIFY2(doc.open(fixture("ten-pages.pdf")), qPrintable(doc.lastError()));
        QCOMPARE(doc.pageCount(), 10);
        QCOMPARE(doc.filePath(), fixture("ten-pages.pdf"));
        const auto r = doc.revision();
        QCOMPARE(r.document, quint64(1));
        // Round brackets matter: QList(10, 1) is ten entries of 1, one per page, while braces
        // would make a list of two.
        QCOMPARE(r.pages, QList<quint64>(10, 1));
        // Pages count from 0, so 10 is the first index past the end of ten pages.
        QCOMPARE(doc.pageSize(10), QSizeF(-1, -1));
        QCOMPARE(doc.pageSize(-1), QSizeF(-1, -1));
    }

    void touchRules()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("ten-pages.pdf")));
        // Opening leaves every counter at 1. Marking page 3 raises the document to 2 and gives
        // that same 2 to page 3 alone, so a page's number tells at which document revision it last
        // changed.
        doc.markModified(3);
        auto r = doc.revision();
        QVERIFY(doc.isModified());
        QCOMPARE(r.document, quint64(2));
        for (int i = 0; i < 10; ++i)
            QCOMPARE(r.pages[i], i == 3 ? quint64(2) : quint64(1));
        doc.markModified(10);  // outside the list: every page moves
        r = doc.revision();
        QCOMPARE(r.pages, QList<quint64>(10, 3));
        // A negative index acts like one past the end: all ten entries go from 3 to 4.
        doc.markModified(-1);
        QCOMPARE(doc.revision().pages, QList<quint64>(10, 4));
    }

    void failedOpenAndClose()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("text.pdf")));
        // The object already holds text.pdf here. A failed open drops that document instead of
        // falling back to it, so the count is 0 and not 3.
        QVERIFY(!doc.open(fixture("empty.pdf")));
        QVERIFY(!doc.isOpen());
        QCOMPARE(doc.pageCount(), 0);
        // A failed open keeps the previous path.
        QCOMPARE(doc.filePath(), fixture("text.pdf"));

        // This successful open also has to clear the error left by empty.pdf, or the check for an
        // empty lastError() below would fail.
        QVERIFY(doc.open(fixture("text.pdf")));
        doc.markModified(0);
        QVERIFY(doc.isModified());
        const quint64 rev = doc.revision().document;
        // /proc takes no new files, so the write fails even when the tests run as root.
        QVERIFY(!doc.saveCopy(QStringLiteral("/proc/qorl-cannot-write.pdf")));
        QVERIFY(doc.lastError().isEmpty());  // saveCopy never reports through lastError
        doc.close();
        QVERIFY(!doc.isOpen());
        QVERIFY(!doc.isModified());
        QVERIFY(doc.filePath().isEmpty());
        // Closing counts as a change: the counter goes on by one and is not reset, so a revision
        // remembered before the close cannot match the closed document.
        QCOMPARE(doc.revision().document, rev + 1);
        QVERIFY(doc.revision().pages.isEmpty());
        QCOMPARE(doc.pageCount(), 0);
    }

    void closeKeepsLastError()
    {
        PdfDocument doc;
        QVERIFY(!doc.open(fixture("not-a-pdf.pdf")));
        // The reason for a failed open has to outlive close(), so that a caller can tidy up first
        // and show the message afterwards.
        doc.close();
        QCOMPARE(doc.lastError(), QStringLiteral("Файл повреждён или не является документом PDF"));
    }

    void openErrors_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        // Messages are compared letter by letter, down to the full stop that only the text for the
        // empty file has. Rewording one in PdfDocument means changing it here and in the slots
        // that repeat it.
        QTest::newRow("encrypted") << "encrypted.pdf" << "Документ защищён паролем";
        QTest::newRow("empty") << "empty.pdf" << "Файл пуст или не удалось прочитать данные.";
        QTest::newRow("truncated") << "truncated.pdf" << "Файл повреждён или не является документом PDF";
        QTest::newRow("not a pdf") << "not-a-pdf.pdf" << "Файл повреждён или не является документом PDF";
    }
    void openErrors()
    {
        QFETCH(QString, name);
        QFETCH(QString, error);
        PdfDocument doc;
        QVERIFY(!doc.open(fixture(name)));
        QCOMPARE(doc.lastError(), error);
        QVERIFY(!doc.isOpen());
        QCOMPARE(doc.pageCount(), 0);
    }

    void refusesWhatIsNotARegularFile()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath("pipe.pdf");
        // mkfifo() wants the name in the file system's encoding, hence encodeName(). Its temporary
        // byte array lives until the whole call is over, so the pointer stays valid.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        PdfDocument doc;
        // Would block forever if the pipe were opened for reading.
        QVERIFY(!doc.open(fifo));
        QVERIFY(doc.lastError().contains(fifo));
        // /dev/zero has no end, so reading it until the data stops would never return.
        QVERIFY(!doc.open(QStringLiteral("/dev/zero")));
        QVERIFY(!doc.open(dir.path()));
        QVERIFY(!doc.lastError().isEmpty());
    }

    void openBytesAndCreateEmpty()
    {
        PdfDocument doc;
        QVERIFY(doc.openBytes(testsupport::readAll(fixture("text.pdf"))));
        QCOMPARE(doc.pageCount(), 3);
        // Bytes bring no path with them, and loading them does not count as a modification.
        QVERIFY(doc.filePath().isEmpty());
        QVERIFY(!doc.isModified());
        QVERIFY(!doc.openBytes(QByteArray("garbage")));
        QCOMPARE(doc.lastError(), QStringLiteral("Файл повреждён или не является документом PDF"));
        QVERIFY(!doc.isOpen());

        // An open document may have no pages: isOpen() and a page count above 0 are separate
        // questions. Unlike one loaded from bytes, a created document is modified from the start.
        QVERIFY(doc.createEmpty());
        QVERIFY(doc.isOpen());
        QCOMPARE(doc.pageCount(), 0);
        QVERIFY(doc.isModified());
        QVERIFY(doc.filePath().isEmpty());
    }

    void workingCopyAdoption()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("ten-pages.pdf")));
        const quint64 start = doc.revision().document;
        // The copy takes over path and counters, so numbers from the two objects can be compared.
        auto copy = doc.workingCopy();
        QVERIFY(copy);
        QCOMPARE(copy->pageCount(), 10);
        QCOMPARE(copy->filePath(), doc.filePath());
        QCOMPARE(copy->revision().document, start);
        copy->markModified(4);
        const quint64 copyPage4 = copy->revision().pages[4];
        QVERIFY(copyPage4 > start);

        // A stale expectation leaves both untouched.
        QVERIFY(!doc.adoptWorkingCopy(*copy, start + 7));
        QCOMPARE(doc.revision().document, start);
        QCOMPARE(copy->revision().pages[4], copyPage4);
        // A document cannot adopt itself, even when the expected revision is right.
        QVERIFY(!doc.adoptWorkingCopy(doc, start));

        QVERIFY(doc.adoptWorkingCopy(*copy, start));
        const auto r = doc.revision();
        // The new counter passes both sides. With start at 1 and the copy's page 4 at 2, the
        // document becomes 3, while the pages keep the copy's numbers: 2 for page 4 and 1 for page
        // 0.
        QCOMPARE(r.document, std::max(start, copyPage4) + 1);
        QCOMPARE(r.pages[4], copyPage4);
        QCOMPARE(r.pages[0], start);
        QVERIFY(doc.isModified());
        // Marking page 4 had moved the copy past start, yet it now reads the number the document
        // had before. Don't count on the copy still holding the edited state.
        QCOMPARE(copy->revision().document, start);
        QCOMPARE(doc.pageCount(), 10);
        QVERIFY(!doc.renderPage(9, 0.2, 0).isNull());
    }

    void workingCopyPathMustMatch()
    {
        PdfDocument withPath;
        QVERIFY(withPath.open(fixture("text.pdf")));
        PdfDocument noPath;
        QVERIFY(noPath.openBytes(testsupport::readAll(fixture("ten-pages.pdf"))));
        auto copy = noPath.workingCopy();
        QVERIFY(copy);
        // nullopt asks for no particular revision, so what is refused here is the mismatch of
        // paths: text.pdf against none.
        QVERIFY(!withPath.adoptWorkingCopy(*copy, std::nullopt));
        QCOMPARE(withPath.pageCount(), 3);
        PdfDocument otherNoPath;
        QVERIFY(otherNoPath.createEmpty());
        // Two empty paths do match, and the ten pages replace a document that had none.
        QVERIFY(otherNoPath.adoptWorkingCopy(*copy, std::nullopt));
        QCOMPARE(otherNoPath.pageCount(), 10);
        PdfDocument empty;
        QVERIFY(!empty.workingCopy());
    }

    void sizesAgreeWithPdfinfo_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("text") << "text.pdf";
        QTest::newRow("rotated") << "rotated.pdf";
        QTest::newRow("scan") << "scan.pdf";
        QTest::newRow("third-party manual") << "gs9-color.pdf";
    }
    void sizesAgreeWithPdfinfo()
    {
        QFETCH(QString, name);
        const QString path = fixture(name);
        // With a page range pdfinfo prints a numbered size line per page, the form matched below.
        // The large upper bound reaches the last page of any fixture here.
        const auto info = testsupport::run("pdfinfo", {"-f", "1", "-l", "9999", path});
        QCOMPARE(info.exitCode, 0);
        const QJsonObject probe = testsupport::devtool({"info", path});
        QVERIFY(probe.value("ok").toBool());
        const QJsonArray sizes = probe.value("sizes").toArray();
        QRegularExpression pagesRe("^Pages:\\s+(\\d+)", QRegularExpression::MultilineOption);
        QCOMPARE(probe.value("pages").toInt(), pagesRe.match(info.out).captured(1).toInt());
        // "Page    3 size: 595.276 x 841.89 pts (A4)" and "Page    3 rot:  90"
        QRegularExpression sizeRe("^Page\\s+(\\d+) size:\\s+([\\d.]+) x ([\\d.]+)",
                                  QRegularExpression::MultilineOption);
        QRegularExpression rotRe("^Page\\s+(\\d+) rot:\\s+(\\d+)",
                                 QRegularExpression::MultilineOption);
        // Rotations are collected first because size and rotation stand on separate lines. A page
        // without an entry reads as 0.
        QMap<int, int> rotation;
        for (auto it = rotRe.globalMatch(info.out); it.hasNext();) {
            const auto m = it.next();
            rotation[m.captured(1).toInt()] = m.captured(2).toInt();
        }
        int checked = 0;
        for (auto it = sizeRe.globalMatch(info.out); it.hasNext();) {
            const auto m = it.next();
            const int page = m.captured(1).toInt();
            double w = m.captured(2).toDouble(), h = m.captured(3).toDouble();
            // pdfinfo gives the size before rotation, the tool the size as shown: 595 x 842 with
            // rotation 90 is expected as 842 x 595. 270 swaps as well, since 270 % 180 is 90, and
            // 180 does not.
            if (rotation.value(page) % 180 == 90)
                std::swap(w, h);
            const QJsonArray ours = sizes.at(page - 1).toArray();
            QVERIFY2(qAbs(ours.at(0).toDouble() - w) < 0.01 && qAbs(ours.at(1).toDouble() - h) < 0.01,
                     qPrintable(QString("page %1: %2x%3 vs %4x%5").arg(page).arg(ours.at(0).toDouble())
                                    .arg(ours.at(1).toDouble()).arg(w).arg(h)));
            ++checked;
        }
        // Had the expression matched nothing, the loop would have passed without comparing a page.
        // The count rules that out.
        QCOMPARE(checked, sizes.size());
    }
};

QTEST_GUILESS_MAIN(TestDocumentCore)
#include "tst_documentcore.moc"
