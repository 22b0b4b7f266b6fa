// The print run on real printers: banded pages match whole ones, the
// annotation choice reaches the picture, a private CUPS queue whose device
// is a file receives a PDF of the printed pages, drawn or handed over as the
// saved file when the queue can be told every choice.

#include "export/printing.h"
#include "pdf/pdfdocument.h"
#include "tests/support/privatecups.h"
#include "tests/support/testsupport.h"

#include <QPrinter>
#include <QPrinterInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QtTest>

#include <unistd.h>

namespace {

// Prints fixture documents through QPrinter, into PDF files and into a private CUPS queue, and
// judges the results with the pdfinfo, pdftoppm and pdftotext programs. printPages() draws the
// pages itself, while queueHandOverFor() decides whether the saved file can go to the queue as it
// is and handOverToQueue() sends it. The temporary directory and the scheduler are shared by the
// tests; those that need the queue skip themselves when the scheduler gives a reason. Page lists
// count from 0, whereas the queue is told page numbers from 1.
int pageCountOf(const QString &pdf)
{
    const auto info = testsupport::run("pdfinfo", { pdf });
    const auto m = QRegularExpression("Pages:\\s+(\\d+)").match(QString::fromUtf8(info.out));
    // No "Pages:" line, as when the file cannot be read, gives -1, which matches no expected
    // count.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// With -singlefile pdftoppm draws one page and writes to the stem plus ".png" without a page
// number, which is the name read back here. A failed run leaves a null image. The common pixel
// format keeps later comparisons independent of how the PNG was stored.
QImage rendered(const QString &pdf, const QString &stem)
{
    testsupport::run("pdftoppm", { "-r", "60", "-png", "-singlefile", pdf, stem });
    return QImage(stem + ".png").convertToFormat(QImage::Format_RGB32);
}

// Counts clearly red pixels; the wide thresholds let through edges that rendering has softened a
// little.
int redPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            count += qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80;
        }
    return count;
}


} // namespace

class TestPrinting : public QObject
{
    Q_OBJECT
private:
    // Declared before the scheduler and so destroyed after it, since members go in reverse order;
    // the scheduler was started in this directory.
    QTemporaryDir m_dir;
    testsupport::PrivateCups m_cups;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A scheduler that cannot be used does not fail the run here. The tests that need the
        // queue look at skipReason themselves.
        m_cups.start(m_dir.path());
    }
    void cleanupTestCase() { m_cups.stop(); }

    // A page drawn in bands of a quarter megabyte looks like the page drawn
    // whole; without annotations the red square is gone.
    void bandsAndAnnotations()
    {
        PdfDocument document;
        QVERIFY(document.open(testsupport::fixture("export-annot.pdf")));
        PrintSettings settings;
        settings.dpi = 150;
        // Prints page 0 to its own file and reports whether it came out whole. settings is
        // captured by reference, so the annotation choice outlives the call; it is set anew before
        // printPages() each time. The last argument limits the size of one band.
        auto print = [&](const QString &name, qint64 band, bool annotations) {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(m_dir.filePath(name + ".pdf"));
            applyPrintSettings(printer, settings);
            settings.annotations = annotations;
            const PrintOutcome outcome = printPages(document, printer, { 0 }, settings, {}, band);
            return outcome.started && outcome.printed == 1 && outcome.failedPages.isEmpty();
        };
        // An A4 page at 150 dpi is about 1240 x 1754 pixels, some 8.7 million bytes at four bytes
        // a pixel. That fits in 1 << 30 at once, while bands of 256 * 1024 bytes would need more
        // than thirty.
        QVERIFY(print("whole", 1ll << 30, true));
        QVERIFY(print("banded", 256 * 1024, true));
        QVERIFY(print("plain", 256 * 1024, false));
        const QImage whole = rendered(m_dir.filePath("whole.pdf"), m_dir.filePath("whole"));
        const QImage banded = rendered(m_dir.filePath("banded.pdf"), m_dir.filePath("banded"));
        const QImage plain = rendered(m_dir.filePath("plain.pdf"), m_dir.filePath("plain"));
        QVERIFY(!whole.isNull());
        QCOMPARE(banded.size(), whole.size());
        // The two need not be equal in every pixel, since bands are placed and scaled separately;
        // a mean difference under 0.002 is accepted, and the measured figure is printed on
        // failure.
        QVERIFY2(testsupport::meanAbsoluteDifference(whole, banded) < 0.002,
            qPrintable(QString::number(testsupport::meanAbsoluteDifference(whole, banded))));
        // The red square must be present in the annotated page first, or its absence from the
        // plain one would mean nothing.
        QVERIFY(redPixels(whole) > 500);
        QCOMPARE(redPixels(plain), 0);
    }

    // The callback is asked between pages and its answer true means go on. It says yes to the
    // first two questions and no to the third, so two of the five pages are printed and the
    // outcome is marked as cancelled.
    void cancelStopsBetweenPages()
    {
        PdfDocument document;
        QVERIFY(document.open(testsupport::fixture("export-five.pdf")));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_dir.filePath("cancelled.pdf"));
        PrintSettings settings;
        settings.dpi = 72;
        applyPrintSettings(printer, settings);
        int asked = 0;
        const PrintOutcome outcome = printPages(document, printer, { 0, 1, 2, 3, 4 }, settings,
            [&](int) { return ++asked <= 2; });
        QVERIFY(outcome.cancelled);
        QCOMPARE(outcome.printed, 2);
    }

    void queuePageRanges_data()
    {
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<QByteArray>("ranges");
        QTest::newRow("one") << QList<int> { 4 } << QByteArray("5");
        QTest::newRow("run") << QList<int> { 0, 1, 2 } << QByteArray("1-3");
        // Page indices become numbers one higher, and neighbours join into a run: 0, 2, 3, 4, 7
        // turns into "1,3-5,8".
        QTest::newRow("runs and singles") << QList<int> { 0, 2, 3, 4, 7 } << QByteArray("1,3-5,8");
    }
    void queuePageRanges()
    {
        QFETCH(QList<int>, pages);
        QFETCH(QByteArray, ranges);
        // The leading colons reach the free function; inside the class the test slot of the same
        // name hides it.
        QCOMPARE(::queuePageRanges(pages), ranges);
    }

    // Which jobs the queue takes as the saved file, and what it is told.
    void handOverChoice_data()
    {
        QTest::addColumn<bool>("toQueue");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QList<int>>("pages");
        // The scale goes through the table as a plain int and is cast back to the enum in
        // handOverChoice().
        QTest::addColumn<int>("scale");
        QTest::addColumn<bool>("annotations");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<int>("copies");
        QTest::addColumn<bool>("collate");
        QTest::addColumn<bool>("duplex");
        QTest::addColumn<QStringList>("options"); // "name=value" that must be said; empty: no hand-over
        const QList<int> three { 0, 1, 2 };
        const int fit = int(PrintSettings::Scale::Fit);
        QTest::newRow("file printer") << false << true << three << fit << true << false << 1 << true << false
                                      << QStringList();
        // The basic job that can be handed over. The later rows with an empty option list each
        // have a property that the queue cannot be told or that makes the file unsuitable, and
        // must lead to no hand-over.
        QTest::newRow("queue") << true << true << three << fit << true << false << 1 << true << false
                               << QStringList { "page-ranges=1-3", "media=A4", "copies=1", "sides=one-sided",
                                      "print-scaling=fit",
                                      "multiple-document-handling=separate-documents-collated-copies" };
        // Pages 0, 2, 3 become "1,3-4", natural size becomes "none", and both the sides and the
        // copy order change. The list names what must be said, not everything that is said.
        QTest::newRow("queue, copies apart, both sides, 100%")
            << true << true << QList<int> { 0, 2, 3 } << int(PrintSettings::Scale::Natural) << true << false << 2
            << false << true
            << QStringList { "page-ranges=1,3-4", "copies=2", "sides=two-sided-long-edge", "print-scaling=none",
                   "multiple-document-handling=separate-documents-uncollated-copies" };
        QTest::newRow("changed since saved") << true << false << three << fit << true << false << 1 << true << false
                                             << QStringList();
        QTest::newRow("comments left out") << true << true << three << fit << false << false << 1 << true << false
                                           << QStringList();
        QTest::newRow("by width") << true << true << three << int(PrintSettings::Scale::Width) << true << false << 1
                                  << true << false << QStringList();
        QTest::newRow("landscape") << true << true << three << fit << true << true << 1 << true << false
                                   << QStringList();
        // The columns equal those of the "queue" row. The difference is made in handOverChoice(),
        // which looks for this row name, so renaming the row means changing the check there too.
        QTest::newRow("in grey") << true << true << three << fit << true << false << 1 << true << false
                                 << QStringList();
        // This name is looked for as well: it swaps the fixture for a file that does not begin
        // like a PDF.
        QTest::newRow("not a PDF file") << true << true << QList<int> { 0 } << fit << true << false << 1 << true
                                        << false << QStringList();
        // A page range list runs upwards and cannot express page 3 before page 1, so such a job
        // has to be drawn.
        QTest::newRow("pages out of order") << true << true << QList<int> { 2, 0 } << fit << true << false << 1
                                            << true << false << QStringList();
    }
    void handOverChoice()
    {
        QFETCH(bool, toQueue);
        QFETCH(bool, saved);
        QFETCH(QList<int>, pages);
        QFETCH(int, scale);
        QFETCH(bool, annotations);
        QFETCH(bool, landscape);
        QFETCH(int, copies);
        QFETCH(bool, collate);
        QFETCH(bool, duplex);
        QFETCH(QStringList, options);
        // Rows without a queue still run when there is no scheduler.
        if (toQueue && !m_cups.skipReason.isEmpty())
            QSKIP(qPrintable(m_cups.skipReason));
        // An empty QPrinterInfo names no queue; the printer is then turned into one that writes a
        // PDF file.
        QPrinter printer(toQueue ? QPrinterInfo::printerInfo("qorl-test") : QPrinterInfo(), QPrinter::HighResolution);
        if (!toQueue) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(m_dir.filePath("choice.pdf"));
        }
        PrintSettings settings;
        settings.scale = PrintSettings::Scale(scale);
        settings.annotations = annotations;
        settings.landscape = landscape;
        settings.copies = copies;
        settings.collate = collate;
        settings.duplex = duplex;
        applyPrintSettings(printer, settings);
        // Colour is set on the printer itself, after the settings are applied, because the
        // settings filled in here carry no colour choice.
        if (QString(QTest::currentDataTag()) == "in grey")
            printer.setColorMode(QPrinter::GrayScale);
        QString file = testsupport::fixture("export-five.pdf");
        if (QString(QTest::currentDataTag()) == "not a PDF file") {
            file = m_dir.filePath("letter.docx");
            // The file object ends with this block, which flushes and closes it before
            // queueHandOverFor() can look at the contents.
            QFile other(file);
            QVERIFY(other.open(QIODevice::WriteOnly));
            other.write("PK\3\4 not a PDF");
        }
        // An empty file name stands for a document whose saved file no longer matches what is
        // shown.
        const QueueHandOver job = queueHandOverFor(printer, settings, pages, saved ? file : QString());
        // Works both ways: a job where none is expected fails as much as a missing one. The rows
        // without a job are finished after this.
        QCOMPARE(job.isEmpty(), options.isEmpty());
        if (job.isEmpty())
            return;
        QCOMPARE(job.queue, QString("qorl-test"));
        // The job must carry an absolute path, so it does not depend on the current directory.
        QCOMPARE(job.file, QFileInfo(file).absoluteFilePath());
        QStringList said;
        for (const printqueue::Option &option : job.options)
            said << QString::fromUtf8(option.first + '=' + option.second);
        // Looks for the required options among those said; further ones do not matter, and on
        // failure the whole list is printed.
        for (const QString &option : options)
            QVERIFY2(said.contains(option), qPrintable(said.join(' ')));
    }

    // Through the private scheduler: the spooled file is a PDF of as many
    // pages as were printed, when drawn here and when the saved file is
    // handed over; a queue that does not exist says so.
    void privateQueue()
    {
        if (!m_cups.skipReason.isEmpty())
            QSKIP(qPrintable(m_cups.skipReason));
        QVERIFY(QPrinterInfo::availablePrinterNames().contains("qorl-test"));
        PdfDocument document;
        QVERIFY(document.open(testsupport::fixture("export-text3.pdf")));
        QPrinter printer(QPrinterInfo::printerInfo("qorl-test"), QPrinter::HighResolution);
        QCOMPARE(printer.printerName(), QString("qorl-test"));
        PrintSettings settings;
        settings.dpi = 150;
        applyPrintSettings(printer, settings);
        const PrintOutcome outcome = printPages(document, printer, { 0, 1, 2 }, settings, {});
        QVERIFY(outcome.started);
        QCOMPARE(outcome.printed, 3);
        // The job passes through the scheduler on its own time, so the output is read after
        // waiting for it.
        QVERIFY(m_cups.waitForJob());
        QVERIFY(testsupport::readAll(m_cups.queueFile).startsWith("%PDF"));
        QCOMPARE(pageCountOf(m_cups.queueFile), 3);

        // The first job's output is removed, as it is also a three-page PDF and would satisfy the
        // checks on the second job.
        QFile::remove(m_cups.queueFile);
        const QString five = testsupport::fixture("export-five.pdf");
        // From five pages the first, third and fourth are chosen, so a queue that ignored the
        // range would give a different page count.
        const QueueHandOver job = queueHandOverFor(printer, settings, { 0, 2, 3 }, five);
        QVERIFY(!job.isEmpty());
        // The page count is passed along with the job, and the outcome reports it as printed; the
        // pages in the queue's file are counted separately below.
        const PrintOutcome handed = handOverToQueue(job, 3, "export-five.pdf");
        QVERIFY2(handed.started, qPrintable(handed.error));
        QVERIFY(handed.handedOver);
        QCOMPARE(handed.printed, 3);
        QVERIFY(m_cups.waitForJob());
        QVERIFY(testsupport::readAll(m_cups.queueFile).startsWith("%PDF"));
        QCOMPARE(pageCountOf(m_cups.queueFile), 3);
        // The pages chosen, not the first three: page 3 of the source is
        // the second printed.
        testsupport::run("pdftotext", { "-f", "2", "-l", "2", m_cups.queueFile, m_dir.filePath("second.txt") });
        testsupport::run("pdftotext", { "-f", "3", "-l", "3", five, m_dir.filePath("third.txt") });
        // Runs of white space are reduced to single spaces first, because the layout of the
        // extracted text may differ while the words are the same.
        QCOMPARE(testsupport::readAll(m_dir.filePath("second.txt")).simplified(),
            testsupport::readAll(m_dir.filePath("third.txt")).simplified());

        // A copy of the job that was just accepted, with the queue name alone changed, so the
        // refusal can come from nothing else in it.
        QueueHandOver missing = job;
        missing.queue = "qorl-no-such-queue";
        const PrintOutcome refused = handOverToQueue(missing, 3, "export-five.pdf");
        QVERIFY(!refused.started);
        QVERIFY(!refused.error.isEmpty());
    }
};

// Creates the GUI application that drawing pages through QPrinter needs.
QTEST_MAIN(TestPrinting)
#include "tst_printing.moc"
