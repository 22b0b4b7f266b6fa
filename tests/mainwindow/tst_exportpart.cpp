// The save and export chooser, the scanned-look copy and printing through
// a test frame (to a file and to a private CUPS queue), judged by outside
// tools: pdftoppm, pdftotext, xmllint, qpdf, pdfimages, pdfinfo and
// tesseract.

#include "mainwindow/parts/exportpart.h"
#include "mainwindow/parts/printpart.h"

#include "app/dialogkit.h"
#include "app/filenames.h"
#include "export/scanneddialog.h"
#include "tests/mainwindow/testwindowcontext.h"
#include "tests/support/privatecups.h"
#include "tests/support/testsupport.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QSlider>
#include <QSpinBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

#include <cmath>

namespace {

const QString kPng = QStringLiteral("Изображение PNG (*.png)");

QByteArray sha256(const QString &path)
{
    return QCryptographicHash::hash(testsupport::readAll(path), QCryptographicHash::Sha256).toHex();
}

double psnr(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    const int w = std::min(x.width(), y.width());
    const int h = std::min(x.height(), y.height());
    double sum = 0;
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            const QRgb p = x.pixel(c, r);
            const QRgb q = y.pixel(c, r);
            for (int d : { qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q) })
                sum += double(d) * d;
        }
    }
    const double mse = sum / (3.0 * w * h);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

QStringList words(const QString &text)
{
    return text.toLower().split(QRegularExpression("[^\\w]+"), Qt::SkipEmptyParts);
}

// The pages' sizes as shown, a page turned a quarter with its sides swapped.
QList<QSizeF> pageSizes(const QString &pdf)
{
    const auto info = testsupport::run("pdfinfo", { "-f", "1", "-l", "99", pdf });
    QList<QSizeF> sizes;
    const QRegularExpression line("Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+) pts");
    const QRegularExpression turn("Page\\s+\\d+ rot:\\s+(\\d+)");
    for (const QString &row : QString::fromUtf8(info.out).split('\n')) {
        const auto m = line.match(row);
        if (m.hasMatch())
            sizes << QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
        const auto r = turn.match(row);
        if (r.hasMatch() && !sizes.isEmpty() && r.captured(1).toInt() % 180 == 90)
            sizes.last().transpose();
    }
    return sizes;
}

int pageCountOf(const QString &pdf)
{
    const auto info = testsupport::run("pdfinfo", { pdf });
    const auto m = QRegularExpression("Pages:\\s+(\\d+)").match(QString::fromUtf8(info.out));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

class TestExportPart : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    testsupport::PrivateCups m_cups;

    // Runs the scanned-look window: sets the resolution, then saves.
    static DialogRunner saveScanned(int dpi, int rotation)
    {
        return [dpi, rotation](QDialog &dialog) {
            auto &window = static_cast<ScannedExportDialog &>(dialog);
            const auto &c = window.controls();
            c.dpi->setCurrentIndex(c.dpi->findData(dpi));
            c.rotation->setCurrentIndex(c.rotation->findData(rotation));
            c.save->click();
        };
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QCoreApplication::setOrganizationName("qorl");
        QCoreApplication::setApplicationName("qorl-quillop-exportpart");
        qApp->setProperty("uiLanguage", "ru");
        // Before anything asks CUPS for its printers: the library keeps
        // the server it first talked to.
        m_cups.start(m_dir.path());
    }
    void cleanupTestCase() { m_cups.stop(); }

    void noDocument()
    {
        TestWindowContext context;
        ExportPart part(context, {});
        context.commands().command("save-as")->trigger();
        QCOMPARE(context.scripted.asked.back().text, QString("Нет открытого документа."));
        QVERIFY(!part.showScannedPdfExportDialog(QString()));
        QVERIFY(part.renderPageForScannedExport(0, 1).isNull());
    }

    // Three pages at 150 dpi become name_001..003.png that match pdftoppm;
    // a second export asks before replacing them and keeps them when told no.
    void pictures()
    {
        TestWindowContext context;
        ExportPart part(context, {});
        const QString source
            = testsupport::copyFixture("export-text3.pdf", m_dir.filePath("pics.pdf"));
        QVERIFY(context.open(source));
        const QString target = m_dir.filePath("pics/page.png");
        QVERIFY(QDir().mkpath(m_dir.filePath("pics")));
        context.scripted.answer(QStringList { target, kPng }).answer(150);
        part.showSaveExportDialog();
        QCOMPARE(context.status,
            QString("Экспортировано: page.png (страницы пронумерованы: page_N.png)"));
        QCOMPARE(context.commits, 1);
        // The window's progress marker was up during the run and is gone after it.
        QVERIFY2(context.progressSeen.contains(66),
            qPrintable(QString("progress seen: %1").arg(context.progressSeen.size())));
        QCOMPARE(context.progress, -1);
        QVERIFY(!context.busy[WindowContext::Busy::Operation]);
        const auto ref = testsupport::run(
            "pdftoppm", { "-r", "150", "-png", source, m_dir.filePath("pics/ref") });
        QCOMPARE(ref.exitCode, 0);
        const auto drawn = testsupport::run(
            "mutool", { "draw", "-q", "-r", "150", "-o", m_dir.filePath("pics/mu-%d.png"), source });
        QCOMPARE(drawn.exitCode, 0);
        for (int n = 1; n <= 3; ++n) {
            const QImage ours(m_dir.filePath(QString("pics/page_%1.png").arg(n, 3, 10, QChar('0'))));
            const QImage theirs(m_dir.filePath(QString("pics/ref-%1.png").arg(n)));
            const QImage mu(m_dir.filePath(QString("pics/mu-%1.png").arg(n)));
            QVERIFY(!ours.isNull() && !theirs.isNull() && !mu.isNull());
            QVERIFY(std::abs(ours.width() - theirs.width()) <= 1);
            QVERIFY(std::abs(ours.height() - theirs.height()) <= 1);
            // pdftoppm sets its glyphs about a pixel higher than pdftocairo,
            // mutool and this engine, and snaps rectangle edges to whole
            // pixels: against it every one of them gives about 27.5 dB on
            // these text pages (36.8 dB with its picture moved down a
            // pixel), so it judges sizes and the overall likeness; mutool,
            // which places glyphs as the engine does, judges the pixels. A
            // page drawn at another scale, shifted or missing its text falls
            // far below every mark.
            QVERIFY2(psnr(ours, theirs) >= 25, qPrintable(QString::number(psnr(ours, theirs))));
            QVERIFY(testsupport::meanAbsoluteDifference(ours, theirs) < 0.01); // of full scale
            QVERIFY2(psnr(ours, mu) >= 35, qPrintable(QString::number(psnr(ours, mu))));
        }
        QVERIFY(!QFileInfo::exists(target));

        // Asked once; "no" keeps every numbered file.
        const QByteArray before = sha256(m_dir.filePath("pics/page_002.png"));
        context.scripted.asked.clear();
        context.status.clear();
        context.scripted.answer(QStringList { target, kPng }).answer(150).answer(false);
        part.showSaveExportDialog();
        int questions = 0;
        for (const auto &asked : context.scripted.asked)
            questions += asked.kind == "question";
        QCOMPARE(questions, 1);
        QVERIFY(context.status.isEmpty());
        QCOMPARE(sha256(m_dir.filePath("pics/page_002.png")), before);

        // A cancelled resolution question writes nothing either.
        context.scripted.answer(QStringList { m_dir.filePath("pics/other.png"), kPng }).answer(QVariant());
        part.showSaveExportDialog();
        QVERIFY(!QFileInfo::exists(m_dir.filePath("pics/other_001.png")));
    }

    // Text shares its words with pdftotext; HTML is well-formed and escapes
    // the markup characters of the page.
    void textForms()
    {
        TestWindowContext context;
        ExportPart part(context, {});
        const QString source
            = testsupport::copyFixture("export-text3.pdf", m_dir.filePath("forms.pdf"));
        QVERIFY(context.open(source));
        const QString txt = m_dir.filePath("forms-out.txt");
        context.scripted.answer(QStringList { txt, QString() });
        part.showSaveExportDialog();
        QCOMPARE(context.status, QString("Экспортировано: forms-out.txt"));
        const QByteArray bytes = testsupport::readAll(txt);
        QVERIFY(!bytes.contains('\r'));
        const QStringList ours = words(QString::fromUtf8(bytes));
        const QStringList theirs = words(testsupport::pdftotext(source));
        QVERIFY(!theirs.isEmpty());
        int shared = 0;
        for (const QString &w : theirs)
            shared += ours.contains(w);
        QVERIFY2(shared >= 0.95 * theirs.size(),
            qPrintable(QString("%1 of %2").arg(shared).arg(theirs.size())));

        const QString html = m_dir.filePath("forms-out");
        context.scripted.answer(QStringList { html, QString("HTML страница (*.html)") });
        part.showSaveExportDialog();
        const QString written = html + ".html";
        const auto lint = testsupport::run("xmllint", { "--html", "--noout", written });
        QCOMPARE(lint.exitCode, 0);
        QVERIFY2(lint.err.isEmpty(), lint.err.constData());
        const QByteArray page = testsupport::readAll(written);
        QVERIFY(page.contains("a &lt; b &amp; c &gt; d"));

        // The separate text command writes LF text next to nothing else.
        context.scripted.answer(m_dir.filePath("notes"));
        context.commands().command("export-text")->trigger();
        QVERIFY(QFileInfo::exists(m_dir.filePath("notes.txt")));
        QCOMPARE(context.status, QString("Текст экспортирован в notes.txt"));
    }

    // A PDF save commits pending edits and the tab follows the new file;
    // the compressed form hands over with its marked name.
    void pdfForms()
    {
        TestWindowContext context;
        QStringList compressed;
        ExportPart part(context, { [&](const QString &path) {
            compressed << path;
            return true;
        } });
        const QString source = testsupport::copyFixture("export-text3.pdf", m_dir.filePath("save.pdf"));
        QVERIFY(context.open(source));
        const QString copy = m_dir.filePath("Saved.PDF");
        context.scripted.answer(QStringList { copy, QString("PDF документ (*.pdf)") });
        part.showSaveExportDialog();
        QCOMPARE(context.commits, 1);
        QCOMPARE(context.status, QString("Сохранено: Saved.PDF"));
        QCOMPARE(QFileInfo(context.document().filePath()).fileName(), QString("Saved.PDF"));
        QCOMPARE(pageCountOf(copy), 3);

        // Pending edits that cannot be committed stop the save.
        context.commitAnswer = false;
        context.scripted.answer(QStringList { m_dir.filePath("never.pdf"), QString() });
        part.showSaveExportDialog();
        QVERIFY(!QFileInfo::exists(m_dir.filePath("never.pdf")));
        context.commitAnswer = true;

        context.scripted.answer(QStringList { m_dir.filePath("akte.pdf"), QString("Сжатый PDF (*.pdf)") });
        part.showSaveExportDialog();
        QCOMPARE(compressed, QStringList { withLocalizedPdfSuffix(m_dir.filePath("akte.pdf"), "compressed") });
    }

    // Four pages of mixed sizes, the last turned a quarter: one picture per
    // page, sizes following the pages, swapped by a quarter turn.
    void scannedCopy_data()
    {
        QTest::addColumn<int>("rotation");
        QTest::newRow("upright") << 0;
        QTest::newRow("quarter turn") << 90;
    }
    void scannedCopy()
    {
        QFETCH(int, rotation);
        TestWindowContext context;
        ExportPart part(context, {});
        const QString source = testsupport::copyFixture(
            "export-mixed4.pdf", m_dir.filePath(QString("mixed%1.pdf").arg(rotation)));
        QVERIFY(context.open(source));
        const QList<QSizeF> sourceSizes = pageSizes(source);
        QCOMPARE(sourceSizes.size(), 4);
        const DialogRunner previous = setDialogRunner(saveScanned(100, rotation));
        context.scripted.answer(QStringList { source, QString("Сканированный PDF (*.pdf)") });
        part.showSaveExportDialog();
        setDialogRunner(previous);
        const QString written = withLocalizedPdfSuffix(source, "scanned");
        QVERIFY2(QFileInfo::exists(written), qPrintable(context.scripted.texts().join(" | ")));
        QCOMPARE(context.openedPaths.value(0), QFileInfo(written).absoluteFilePath());
        QVERIFY(context.status.endsWith(" · открыт в новой вкладке"));
        QCOMPARE(testsupport::run("qpdf", { "--check", written }).exitCode, 0);
        const auto images = testsupport::run("pdfimages", { "-list", written });
        QList<int> imagePages;
        for (const QString &row : QString::fromUtf8(images.out).split('\n').mid(2)) {
            const QStringList cells = row.simplified().split(' ');
            if (cells.size() > 2 && cells.at(2) == "image")
                imagePages << cells.at(0).toInt();
        }
        QCOMPARE(imagePages, (QList<int> { 1, 2, 3, 4 }));
        const QList<QSizeF> sizes = pageSizes(written);
        QCOMPARE(sizes.size(), 4);
        for (int i = 0; i < 4; ++i) {
            QSizeF expected = sourceSizes.at(i);
            if (rotation == 90)
                expected.transpose();
            QVERIFY2(std::abs(sizes.at(i).width() - expected.width()) < 3
                    && std::abs(sizes.at(i).height() - expected.height()) < 3,
                qPrintable(QString("page %1: %2x%3").arg(i + 1).arg(sizes.at(i).width()).arg(sizes.at(i).height())));
        }

        // Over an existing file: asked first, and "no" leaves it alone.
        const QByteArray before = sha256(written);
        context.scripted.asked.clear();
        const DialogRunner again = setDialogRunner(saveScanned(100, rotation));
        context.scripted.answer(false);
        QVERIFY(!part.showScannedPdfExportDialog(source));
        setDialogRunner(again);
        QCOMPARE(context.scripted.asked.back().text, QString("Файл уже существует. Перезаписать?"));
        QCOMPARE(sha256(written), before);
    }

    // With a block edit pending, the copy shows the new text while the
    // source file stays byte for byte as it was.
    void scannedCopyShowsPendingEdit()
    {
        TestWindowContext context;
        ExportPart part(context, {});
        const QString source = testsupport::copyFixture("export-text3.pdf", m_dir.filePath("edit.pdf"));
        QVERIFY(context.open(source));
        const QByteArray before = sha256(source);
        QVERIFY(context.loadNativeTextLayerForPage(0, false));
        auto &blocks = context.view->ocrBlocks;
        auto block = std::find_if(blocks.begin(), blocks.end(),
            [](const TextBlock &b) { return b.text.contains("scanner moves"); });
        QVERIFY(block != blocks.end());
        QStringList lines;
        for (const auto &line : block->lines)
            lines << line.text;
        const int index = lines.indexOf(QRegularExpression(".*scanner moves.*"));
        QVERIFY(index >= 0);
        lines[index] = "ZEBRA QUOKKA PAPAYA";
        block->text = lines.join('\n');
        context.view->ocrBlocksDirty = true;

        const DialogRunner previous = setDialogRunner([](QDialog &dialog) {
            auto &window = static_cast<ScannedExportDialog &>(dialog);
            const auto &c = window.controls();
            c.dpi->setCurrentIndex(c.dpi->findData(200));
            c.skew->setValue(0);
            c.noise->setValue(0);
            c.verticalStreaks->setValue(0);
            c.save->click();
        });
        const bool written = part.showScannedPdfExportDialog(QString());
        setDialogRunner(previous);
        QVERIFY(written);
        const QString copy = suggestedSiblingPdfPath(source, "scanned", "edit");
        QVERIFY(QFileInfo::exists(copy));
        QCOMPARE(sha256(source), before);
        const QString png = m_dir.filePath("edit-page");
        QCOMPARE(testsupport::run("pdftoppm", { "-r", "200", "-f", "1", "-l", "1", "-png", "-singlefile", copy, png }).exitCode, 0);
        const auto ocr = testsupport::run("tesseract", { png + ".png", "-", "-l", "eng" });
        QCOMPARE(ocr.exitCode, 0);
        QVERIFY2(ocr.out.contains("ZEBRA QUOKKA"), ocr.out.constData());
        QVERIFY(!ocr.out.contains("scanner moves"));
    }

    // Printing to the file printer: "3-99" of five pages prints three and
    // says so; "7-9" prints nothing and says that instead; A4 "fit" pages
    // are A4. The window's choices arrive preset in the system dialog.
    void filePrinter()
    {
        TestWindowContext context;
        PrintPart part(context);
        const QString source = testsupport::copyFixture("export-five.pdf", m_dir.filePath("five.pdf"));
        QVERIFY(context.open(source));
        QSettings().setValue("print/dpi", 150);

        QDialog *dialog = part.showPrintDialog();
        QVERIFY(dialog);
        const auto &c = part.dialogControls();
        QVERIFY(c.paper->findText("A3") >= 0);
        QCOMPARE(c.state->text(), QString("Готов"));
        c.pages->setChecked(true);
        c.pagesText->setText("3-99");
        c.copies->setValue(2);
        const QString out = m_dir.filePath("printed.pdf");
        context.scripted.answer(QVariantMap { { "file", out } });
        c.print->click();
        QCOMPARE(context.status, QString("Напечатано страниц: 3"));
        QCOMPARE(pageCountOf(out), 3);
        // The window's choices are stored and arrive preset (a PDF file
        // has no duplex).
        QCOMPARE(QSettings().value("print/copies").toInt(), 2);
        QCOMPARE(context.scripted.printPreset.copies, 2);
        QCOMPARE(context.scripted.printPreset.paper, QPageSize::A4);
        for (const QSizeF &size : pageSizes(out))
            QVERIFY(std::abs(size.width() - 595.3) < 1 && std::abs(size.height() - 841.9) < 1);
        QTRY_VERIFY(!part.dialogControls().dialog);

        // Nothing of the document in the range: nothing printed, and told.
        PrintPart::Request none;
        none.range = PrintPart::Request::Range::Pages;
        none.pages = "7-9";
        const QString nothing = m_dir.filePath("nothing.pdf");
        context.scripted.answer(QVariantMap { { "file", nothing } });
        part.onPrint(none);
        QVERIFY(!QFileInfo::exists(nothing));
        QVERIFY(context.status.contains("Ничего не напечатано"));
        QCOMPARE(context.scripted.asked.back().kind, QString("info"));

        // The current page alone.
        context.view->currentPage = 1;
        PrintPart::Request current;
        current.range = PrintPart::Request::Range::Current;
        const QString one = m_dir.filePath("one.pdf");
        context.scripted.answer(QVariantMap { { "file", one } });
        part.onPrint(current);
        QCOMPARE(pageCountOf(one), 1);
        QCOMPARE(context.status, QString("Напечатано страниц: 1"));
        QSettings().remove("print");
    }

    // Printing to a CUPS queue: the unchanged document goes as its saved
    // file (the spooled pages keep their text); once changed, its pages are
    // drawn (pictures). Either way the chosen pages, counted.
    void queuePrinter()
    {
        if (!m_cups.skipReason.isEmpty())
            QSKIP(qPrintable(m_cups.skipReason));
        TestWindowContext context;
        PrintPart part(context);
        const QString source = testsupport::copyFixture("export-five.pdf", m_dir.filePath("queued.pdf"));
        QVERIFY(context.open(source));
        QSettings().setValue("print/dpi", 72);
        PrintPart::Request request;
        request.printer = "qorl-test";
        request.range = PrintPart::Request::Range::Pages;
        request.pages = "2-4";
        const auto spooledText = [&] {
            const QString text = m_dir.filePath("spooled.txt");
            testsupport::run("pdftotext", { m_cups.queueFile, text });
            return QString::fromUtf8(testsupport::readAll(text)).simplified();
        };

        context.scripted.answer(QVariantMap { { "printer", "qorl-test" } });
        part.onPrint(request);
        QCOMPARE(context.status, QString("Напечатано страниц: 3"));
        QVERIFY(m_cups.waitForJob());
        QCOMPARE(pageCountOf(m_cups.queueFile), 3);
        QCOMPARE(spooledText(), QString("Printed sheet 2 Printed sheet 3 Printed sheet 4"));

        QFile::remove(m_cups.queueFile);
        context.document().markModified(0);
        context.scripted.answer(QVariantMap { { "printer", "qorl-test" } });
        part.onPrint(request);
        QCOMPARE(context.status, QString("Напечатано страниц: 3"));
        QVERIFY(m_cups.waitForJob());
        QCOMPARE(pageCountOf(m_cups.queueFile), 3);
        QVERIFY2(!spooledText().contains("Printed sheet"), qPrintable(spooledText()));
        QSettings().remove("print");
    }
};

QTEST_MAIN(TestExportPart)
#include "tst_exportpart.moc"
