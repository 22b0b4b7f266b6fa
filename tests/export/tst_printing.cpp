// The print run on real printers: banded pages match whole ones, the
// annotation choice reaches the picture, a private CUPS queue whose device
// is a file receives a PDF of the printed pages, drawn or handed over as the
// saved file when the queue can be told every choice.

#include "export/printing.h"
#include "pdf/pdfdocument.h"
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

int pageCountOf(const QString &pdf)
{
    const auto info = testsupport::run("pdfinfo", { pdf });
    const auto m = QRegularExpression("Pages:\\s+(\\d+)").match(QString::fromUtf8(info.out));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QImage rendered(const QString &pdf, const QString &stem)
{
    testsupport::run("pdftoppm", { "-r", "60", "-png", "-singlefile", pdf, stem });
    return QImage(stem + ".png").convertToFormat(QImage::Format_RGB32);
}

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

const char *kPdfPpd = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "QORLPDF.PPD"
*Manufacturer: "Test"
*Product: "(Test PDF file)"
*ModelName: "Test PDF file"
*ShortNickName: "Test PDF file"
*NickName: "Test PDF file"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *Duplex/2-Sided Printing: PickOne
*DefaultDuplex: None
*Duplex None/Off: ""
*Duplex DuplexNoTumble/Long Edge: ""
*Duplex DuplexTumble/Short Edge: ""
*CloseUI: *Duplex
*DefaultImageableArea: A4
*ImageableArea A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4: "595 842"
)PPD";

} // namespace

class TestPrinting : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QProcess m_cupsd;
    QString m_cupsSkip; // why the private queue is not there
    QString m_queueFile;

    void write(const QString &path, const QByteArray &text)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // A private scheduler: configuration, spool, logs and socket in the
    // temporary folder, one queue whose device is a file.
    void startCups()
    {
        if (QStandardPaths::findExecutable("cupsd", { "/usr/sbin", "/sbin" }).isEmpty()) {
            m_cupsSkip = "cupsd is not installed";
            return;
        }
        const QString root = m_dir.filePath("cups");
        for (const char *sub : { "conf/ppd", "spool", "cache", "state", "tmp", "log", "out" })
            QDir().mkpath(root + "/" + sub);
        // The file device runs as the scheduler's job user.
        QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                | QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
        QFile::setPermissions(m_dir.path(), QFile::permissions(m_dir.path()) | QFile::ExeOther | QFile::ExeGroup);
        QFile::setPermissions(root + "/out", QFileDevice::Permissions(0x7777));
        const QString socket = root + "/cups.sock";
        write(root + "/conf/cupsd.conf",
            QString("Listen %1\nLogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                    "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                    "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n")
                .arg(socket).toUtf8());
        QString files = QString("FileDevice Yes\nServerRoot %1/conf\nRequestRoot %1/spool\n"
                                "CacheDir %1/cache\nStateDir %1/state\nTempDir %1/tmp\n"
                                "ErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                                "PageLog %1/log/page_log\n")
                            .arg(root);
        if (getuid() != 0) {
            const QString user = qEnvironmentVariable("USER", QString::number(getuid()));
            files += QString("User %1\n").arg(user);
        }
        write(root + "/conf/cups-files.conf", files.toUtf8());
        write(root + "/qorl.ppd", kPdfPpd);
        m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
        m_cupsd.start(QStandardPaths::findExecutable("cupsd", { "/usr/sbin", "/sbin" }),
            { "-f", "-c", root + "/conf/cupsd.conf", "-s", root + "/conf/cups-files.conf" });
        if (!m_cupsd.waitForStarted(5000)) {
            m_cupsSkip = "cupsd did not start";
            return;
        }
        qputenv("CUPS_SERVER", socket.toUtf8());
        QElapsedTimer wait;
        wait.start();
        while (!QFileInfo::exists(socket) && wait.elapsed() < 10000
            && m_cupsd.state() == QProcess::Running)
            QTest::qWait(50);
        if (m_cupsd.state() != QProcess::Running || !QFileInfo::exists(socket)) {
            m_cupsSkip = "cupsd cannot run here: "
                + QString::fromUtf8(m_cupsd.readAll() + testsupport::readAll(root + "/log/error_log")).simplified();
            return;
        }
        m_queueFile = root + "/out/spooled.pdf";
        const auto added = testsupport::run("lpadmin",
            { "-p", "qorl-test", "-v", "file://" + m_queueFile, "-P", root + "/qorl.ppd", "-E" });
        if (added.exitCode != 0)
            m_cupsSkip = "lpadmin failed: " + QString::fromUtf8(added.err).simplified();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        startCups();
    }
    void cleanupTestCase()
    {
        if (m_cupsd.state() == QProcess::Running) {
            m_cupsd.terminate();
            if (!m_cupsd.waitForFinished(5000))
                m_cupsd.kill();
        }
    }

    // A page drawn in bands of a quarter megabyte looks like the page drawn
    // whole; without annotations the red square is gone.
    void bandsAndAnnotations()
    {
        PdfDocument document;
        QVERIFY(document.open(testsupport::fixture("export-annot.pdf")));
        PrintSettings settings;
        settings.dpi = 150;
        auto print = [&](const QString &name, qint64 band, bool annotations) {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(m_dir.filePath(name + ".pdf"));
            applyPrintSettings(printer, settings);
            settings.annotations = annotations;
            const PrintOutcome outcome = printPages(document, printer, { 0 }, settings, {}, band);
            return outcome.started && outcome.printed == 1 && outcome.failedPages.isEmpty();
        };
        QVERIFY(print("whole", 1ll << 30, true));
        QVERIFY(print("banded", 256 * 1024, true));
        QVERIFY(print("plain", 256 * 1024, false));
        const QImage whole = rendered(m_dir.filePath("whole.pdf"), m_dir.filePath("whole"));
        const QImage banded = rendered(m_dir.filePath("banded.pdf"), m_dir.filePath("banded"));
        const QImage plain = rendered(m_dir.filePath("plain.pdf"), m_dir.filePath("plain"));
        QVERIFY(!whole.isNull());
        QCOMPARE(banded.size(), whole.size());
        QVERIFY2(testsupport::meanAbsoluteDifference(whole, banded) < 0.002,
            qPrintable(QString::number(testsupport::meanAbsoluteDifference(whole, banded))));
        QVERIFY(redPixels(whole) > 500);
        QCOMPARE(redPixels(plain), 0);
    }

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
        QTest::newRow("runs and singles") << QList<int> { 0, 2, 3, 4, 7 } << QByteArray("1,3-5,8");
    }
    void queuePageRanges()
    {
        QFETCH(QList<int>, pages);
        QFETCH(QByteArray, ranges);
        QCOMPARE(::queuePageRanges(pages), ranges);
    }

    // Which jobs the queue takes as the saved file, and what it is told.
    void handOverChoice_data()
    {
        QTest::addColumn<bool>("toQueue");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QList<int>>("pages");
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
        QTest::newRow("queue") << true << true << three << fit << true << false << 1 << true << false
                               << QStringList { "page-ranges=1-3", "media=A4", "copies=1", "sides=one-sided",
                                      "print-scaling=fit",
                                      "multiple-document-handling=separate-documents-collated-copies" };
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
        if (toQueue && !m_cupsSkip.isEmpty())
            QSKIP(qPrintable(m_cupsSkip));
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
        const QString file = testsupport::fixture("export-five.pdf");
        const QueueHandOver job = queueHandOverFor(printer, settings, pages, saved ? file : QString());
        QCOMPARE(job.isEmpty(), options.isEmpty());
        if (job.isEmpty())
            return;
        QCOMPARE(job.queue, QString("qorl-test"));
        QCOMPARE(job.file, QFileInfo(file).absoluteFilePath());
        QStringList said;
        for (const printqueue::Option &option : job.options)
            said << QString::fromUtf8(option.first + '=' + option.second);
        for (const QString &option : options)
            QVERIFY2(said.contains(option), qPrintable(said.join(' ')));
    }

    // Through the private scheduler: the spooled file is a PDF of as many
    // pages as were printed, when drawn here and when the saved file is
    // handed over; a queue that does not exist says so.
    void privateQueue()
    {
        if (!m_cupsSkip.isEmpty())
            QSKIP(qPrintable(m_cupsSkip));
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
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::run("lpstat", { "-o" }).out.trimmed().isEmpty()
                && QFileInfo(m_queueFile).size() > 0,
            30000);
        QVERIFY(testsupport::readAll(m_queueFile).startsWith("%PDF"));
        QCOMPARE(pageCountOf(m_queueFile), 3);

        QFile::remove(m_queueFile);
        const QString five = testsupport::fixture("export-five.pdf");
        const QueueHandOver job = queueHandOverFor(printer, settings, { 0, 2, 3 }, five);
        QVERIFY(!job.isEmpty());
        const PrintOutcome handed = handOverToQueue(job, 3, "export-five.pdf");
        QVERIFY2(handed.started, qPrintable(handed.error));
        QVERIFY(handed.handedOver);
        QCOMPARE(handed.printed, 3);
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::run("lpstat", { "-o" }).out.trimmed().isEmpty()
                && QFileInfo(m_queueFile).size() > 0,
            30000);
        QVERIFY(testsupport::readAll(m_queueFile).startsWith("%PDF"));
        QCOMPARE(pageCountOf(m_queueFile), 3);
        // The pages chosen, not the first three: page 3 of the source is
        // the second printed.
        testsupport::run("pdftotext", { "-f", "2", "-l", "2", m_queueFile, m_dir.filePath("second.txt") });
        testsupport::run("pdftotext", { "-f", "3", "-l", "3", five, m_dir.filePath("third.txt") });
        QCOMPARE(testsupport::readAll(m_dir.filePath("second.txt")).simplified(),
            testsupport::readAll(m_dir.filePath("third.txt")).simplified());

        QueueHandOver missing = job;
        missing.queue = "qorl-no-such-queue";
        const PrintOutcome refused = handOverToQueue(missing, 3, "export-five.pdf");
        QVERIFY(!refused.started);
        QVERIFY(!refused.error.isEmpty());
    }
};

QTEST_MAIN(TestPrinting)
#include "tst_printing.moc"
