// Whole-document recognition of a six-page scan with the real page worker:
// every page gets a searchable layer holding the words the tesseract command
// reads on it, and the pages look exactly as before.

#include "mainwindow/mainwindow.h"
#include "mainwindow/parts/documentocrpart.h"
#include "mainwindow/parts/savingpart.h"
#include "ocr/workflow/ocrprogressdialog.h"
#include "tests/mainwindow/windowtestutil.h"

#include <QtTest>
#include <QtWidgets>

namespace {

// A word without the punctuation around it.
QString bare(const QString &word)
{
    // The range is half open, from inclusive and to exclusive. For "(scan)," the loops end at from
    // 1 and to 5, giving "scan". Punctuation inside a word stays, and a word of punctuation alone
    // comes back empty because from reaches to.
    qsizetype from = 0, to = word.size();
    while (from < to && word.at(from).isPunct())
        ++from;
    while (to > from && word.at(to - 1).isPunct())
        --to;
    return word.mid(from, to - from);
}

// The words of a tesseract TSV file (level 5 rows).
QStringList tesseractWords(const QString &path)
{
    QStringList words;
    const QList<QByteArray> rows = testsupport::readAll(path).split('\n');
    for (const QByteArray &row : rows) {
        const QList<QByteArray> cells = row.split('\t');
        // The size test comes first so that cells 0 and 11 exist; the empty row after the last
        // line break and the header row drop out here.
        if (cells.size() >= 12 && cells.at(0) == "5") {
            const QString word = bare(QString::fromUtf8(cells.at(11)).trimmed());
            if (!word.isEmpty())
                words << word;
        }
    }
    return words;
}

} // namespace

// The steps of the single slot depend on each other: the word check and the page pictures both
// read the file from disk, so recognition has to finish and be saved first.
class TestDocumentOcrScan : public QObject
{
    Q_OBJECT

private slots:
    void scanGetsSearchableUnchangedPages()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        windowtest::prepareApplication();
        qApp->setProperty(
            "qorlOcrWorkerProgram", QDir(testsupport::binDir()).filePath("qorl-worker"));
        QSettings().clear();
        MainWindow window;
        const QString input = windowtest::showWithCopy(
            window, dir, QStringLiteral("dococr-scan.pdf"), QStringLiteral("scan.pdf"));
        QVERIFY(!input.isEmpty());
        window.documentOcr()->showOcrProgressDialog();
        auto *dialog = window.findChild<OcrProgressDialog *>();
        QVERIFY(dialog);
        // The macro keeps the event loop running while it waits, at most 200 seconds for the six
        // pages.
        QTRY_VERIFY_WITH_TIMEOUT(!window.documentOcrRunning, 200000);
        QCOMPARE(dialog->stageLabel()->text(), QStringLiteral("OCR завершён"));
        QCOMPARE(window.chrome().statusLabel->text(),
            QStringLiteral("OCR документа: распознано 6 страниц, пропущено 0"));

        // The outcome of the save shows only in the modified flag, which is why the next line
        // checks it.
        window.saving()->onSave();
        QVERIFY(!window.currentDocument->isModified());
        for (int page = 1; page <= 6; ++page) {
            const QStringList expected = tesseractWords(
                testsupport::fixture(QStringLiteral("dococr-page-%1.tsv").arg(page)));
            // Without this floor an empty word list would pass the share test below, since 0 >= 0.
            QVERIFY(expected.size() >= 10);
            QStringList ours;
            for (const QString &word : windowtest::pageText(input, page)
                                           .split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
                ours << bare(word);
            int found = 0;
            for (const QString &word : expected) {
                // Each match is taken out of the list, so a word expected twice has to be there
                // twice. Word order does not matter.
                const qsizetype at = ours.indexOf(word);
                if (at >= 0) {
                    ours.removeAt(at);
                    ++found;
                }
            }
            // Whole-number form of 95 %: with 20 expected words 19 are enough (1900 >= 1900) and
            // 18 are not.
            QVERIFY2(found * 100 >= expected.size() * 95,
                qPrintable(QStringLiteral("page %1: %2 of %3 words; ours: %4")
                               .arg(page)
                               .arg(found)
                               .arg(expected.size())
                               .arg(windowtest::pageText(input, page))));
        }

        // The layer is invisible: the pages look as they did.
        const QString original = testsupport::fixture(QStringLiteral("dococr-scan.pdf"));
        // The window worked on a copy, so the fixture still shows the pages before recognition.
        for (const auto &[path, prefix] : { std::pair { original, dir.filePath("before") },
                 std::pair { input, dir.filePath("after") } }) {
            const testsupport::ToolResult r
                = testsupport::run("pdftoppm", { "-r", "72", "-png", path, prefix });
            QCOMPARE(r.exitCode, 0);
        }
        for (int page = 1; page <= 6; ++page) {
            // With fewer than ten pages pdftoppm writes the page number without leading zeros.
            const QString name = QStringLiteral("-%1.png").arg(page);
            const QImage before(dir.filePath("before") + name);
            QVERIFY(!before.isNull());
            const qint64 differing = testsupport::differingPixels(
                dir.filePath("before") + name, dir.filePath("after") + name);
            // A negative count would pass the upper limit below, so it is ruled out first.
            QVERIFY(differing >= 0);
            // At most one pixel in a thousand may differ: a 595 × 842 page has 500990 pixels, so
            // 500 may.
            QVERIFY2(differing * 1000 <= qint64(before.width()) * before.height(),
                qPrintable(QString::number(differing)));
        }
    }
};

QTEST_MAIN(TestDocumentOcrScan)
#include "tst_documentocrscan.moc"
