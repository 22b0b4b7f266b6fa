// The spreadsheet import dialog: sheet buttons, automatic breaks on paper
// and orientation, dragging a break onto another, the page pictures (merged
// cells, fills, chart placement and colours), the PDF judged by pdfimages,
// the page limit, an unreadable file, the page packing in bands, and a
// partial repaint of the preview.

#include "import/xlsximportdialog.h"
#include "import/xlsxpreviewwidget.h"
#include "pdf/rasterpdfwriter.h"

#include <QButtonGroup>
#include <QtEndian>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

int countColor(const QImage &image, const QRect &area, const QColor &color, int tolerance = 1)
{
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - color.red()) <= tolerance && qAbs(c.green() - color.green()) <= tolerance
                && qAbs(c.blue() - color.blue()) <= tolerance)
                ++n;
        }
    return n;
}

}  // namespace

class TestXlsxImportDialog : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString script = qEnvironmentVariable("QORL_SOURCE_DIR") + "/tests/import/make_workbooks.py";
        QCOMPARE(QProcess::execute("python3", { script, m_dir.path() }), 0);
    }

    void sheetButtons()
    {
        XlsxImportDialog dialog(path("rich.xlsx"));
        QCOMPARE(dialog.sheetButtons().size(), 3);
        QVERIFY(dialog.sheetButtons()[0]->isChecked());
        QCOMPARE(dialog.windowTitle(), QString("Импорт Excel: rich.xlsx"));
        dialog.sheetButtons()[1]->click();
        QCOMPARE(dialog.currentSheet(), 1);
        QVERIFY(!dialog.sheetButtons()[0]->isChecked());
        QVERIFY(dialog.sheetButtons()[1]->isChecked());
        dialog.onSheetSelected(7);  // not a sheet: nothing changes
        QCOMPARE(dialog.currentSheet(), 1);
    }

    void breaksFollowPaper()
    {
        XlsxImportDialog dialog(path("long.xlsx"));
        XlsxPreviewWidget *preview = dialog.preview();
        QCOMPARE(preview->breaks(), (QList<int>{ 54, 107 }));
        QCOMPARE(dialog.pageCountLabel()->text(), QString("Страниц: 3"));
        qobject_cast<QRadioButton *>(dialog.orientationGroup()->button(1))->click();
        QCOMPARE(preview->breaks(), (QList<int>{ 38, 75, 112 }));
        QCOMPARE(dialog.pageCountLabel()->text(), QString("Страниц: 4"));
        dialog.paperCombo()->setCurrentIndex(1);  // A3 landscape: 1190 × 842
        QCOMPARE(dialog.pageCountLabel()->text(), QString("Страниц: 3"));
    }

    void dragMergesBreaks()
    {
        XlsxImportDialog dialog(path("long.xlsx"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        XlsxPreviewWidget *preview = dialog.preview();
        QSignalSpy changed(preview, &XlsxPreviewWidget::pageBreaksChanged);
        const int x = 100;
        const int y54 = preview->breakYForRow(54);
        const int y107 = preview->breakYForRow(107);
        QVERIFY(y54 > 0 && y107 > y54);

        // A press far from every break grabs nothing.
        QTest::mousePress(preview, Qt::LeftButton, {}, QPoint(x, y54 + 40));
        QTest::mouseMove(preview, QPoint(x, y54 + 80));
        QTest::mouseRelease(preview, Qt::LeftButton, {}, QPoint(x, y54 + 80));
        QCOMPARE(preview->breaks(), (QList<int>{ 54, 107 }));

        // Onto the first row or above the sheet: it stays.
        QTest::mousePress(preview, Qt::LeftButton, {}, QPoint(x, y107 + 4));
        QVERIFY(preview->dragging());
        QTest::mouseMove(preview, QPoint(x, 2));
        QCOMPARE(preview->breaks(), (QList<int>{ 54, 107 }));
        // One row down, then onto the other break: the two merge and the drag ends.
        QTest::mouseMove(preview, QPoint(x, preview->breakYForRow(109) + 3));
        QCOMPARE(preview->breaks(), (QList<int>{ 54, 109 }));
        QTest::mouseMove(preview, QPoint(x, y54 + 3));
        QCOMPARE(preview->breaks(), (QList<int>{ 54 }));
        QVERIFY(!preview->dragging());
        QTest::mouseMove(preview, QPoint(x, preview->breakYForRow(90) + 3));
        QCOMPARE(preview->breaks(), (QList<int>{ 54 }));
        QTest::mouseRelease(preview, Qt::LeftButton, {}, QPoint(x, 0));
        QCOMPARE(dialog.pageCountLabel()->text(), QString("Страниц: 2"));
        QVERIFY(changed.size() >= 2);

        // Hovering a break marks it (the pointer must be over the visible preview).
        auto *scroll = qobject_cast<QScrollArea *>(preview->parentWidget()->parentWidget());
        QVERIFY(scroll);
        scroll->ensureVisible(x, y54, 10, 100);
        QTest::mouseMove(preview, QPoint(x, y54 + 2));
        QCOMPARE(preview->hoverRow(), 54);

        // Any change of paper, orientation or fit brings the automatic breaks back.
        dialog.fitToWidthBox()->click();
        QCOMPARE(preview->breaks(), (QList<int>{ 54, 107 }));
        QCOMPARE(dialog.pageCountLabel()->text(), QString("Страниц: 3"));
    }

    void pagePictures()
    {
        XlsxImportDialog dialog(path("rich.xlsx"));
        QSizeF size(-1, -1);
        QList<QImage> pages;
        const auto result = dialog.buildPages(size, [&](const QImage &page, QSizeF points) {
            pages.append(page);
            return points == QSizeF(595, 842);
        });
        QVERIFY(result.ok);
        QCOMPARE(result.pages, 3);  // one page per sheet, the hidden one too
        QCOMPARE(size, QSizeF(595, 842));
        const QImage &page = pages[0];
        QCOMPARE(page.size(), QSize(1239, 1754));
        QCOMPARE(page.dotsPerMeterX(), 5906);

        // 150-dpi geometry: margin 41.67; column A 223.75 px, B–D 141.72 each;
        // row 1 62.5 px, then 31.25 each.
        const QColor green(0, 0xb0, 0x50);
        // Merged A1:C2 is one green rectangle: no grid line inside it.
        QCOMPARE(countColor(page, QRect(60, 100, 1, 1), green), 1);
        QCOMPARE(countColor(page, QRect(258, 112, 16, 16), green), 16 * 16);  // across A|B, row 2
        QCOMPARE(countColor(page, QRect(100, 96, 16, 16), green), 16 * 16);   // across row 1|2
        // Cell edges outside the merge keep their grid line.
        QVERIFY(countColor(page, QRect(265, 170, 1, 20), QColor(210, 210, 210), 30) > 0);

        // The bar chart: anchor rows 7…19 of the drawing are sheet rows 8…20,
        // columns B…E.
        const QRect chart(QPoint(266, 292), QPoint(788, 697));
        QVERIFY(countColor(page, chart, QColor(66, 114, 196)) > 500);
        QVERIFY(countColor(page, chart, QColor(237, 125, 49)) > 500);
        QCOMPARE(countColor(page, QRect(300, 295, 1, 1), QColor(248, 250, 255)), 1);
        QCOMPARE(countColor(page, QRect(300, 280, 1, 1), QColor(248, 250, 255)), 0);
        // The line chart below it is drawn too, and the pie of the one-cell
        // anchor at row 31 lies past the sheet's rows: not drawn.
        QVERIFY(countColor(page, QRect(QPoint(266, 720), QPoint(788, 960)), QColor(66, 114, 196)) > 50);
    }

    void pdfPages()
    {
        const QString pdfimages = QStandardPaths::findExecutable("pdfimages");
        if (pdfimages.isEmpty())
            QSKIP("pdfimages is not installed");
        XlsxImportDialog dialog(path("long.xlsx"));
        const QString out = m_dir.filePath("sheets.pdf");
        const auto result = dialog.writePdf(out);
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.pages, 3);
        QProcess list;
        list.start(pdfimages, { "-list", out });
        QVERIFY(list.waitForFinished(30000));
        const QStringList lines = QString::fromUtf8(list.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        int images = 0;
        for (const QString &line : lines.mid(2)) {
            const QStringList f = line.simplified().split(' ');
            QVERIFY(f.size() > 13);
            QCOMPARE(f[3], QString("1239"));
            QCOMPARE(f[4], QString("1754"));
            QCOMPARE(f[12], QString("150"));
            ++images;
        }
        QCOMPARE(images, 3);
    }

    // The written pictures are the painted ones, pixel for pixel (flat
    // fills and grid lines are not blurred), and a write that never
    // finishes leaves the file that was there.
    void pdfKeepsPaintedPixels()
    {
        const QString pdfimages = QStandardPaths::findExecutable("pdfimages");
        if (pdfimages.isEmpty())
            QSKIP("pdfimages is not installed");
        XlsxImportDialog dialog(path("rich.xlsx"));
        QSizeF size;
        QImage painted;
        dialog.buildPages(size, [&](const QImage &page, QSizeF) {
            painted = page;
            return false;
        });
        QVERIFY(!painted.isNull());
        const QString out = m_dir.filePath("rich.pdf");
        QVERIFY(dialog.writePdf(out).ok);
        const QString prefix = m_dir.filePath("rich-page");
        QCOMPARE(QProcess::execute(pdfimages, { "-png", "-f", "1", "-l", "1", out, prefix }), 0);
        const QImage extracted(prefix + "-000.png");
        QCOMPARE(extracted.size(), painted.size());
        QVERIFY(extracted.convertToFormat(QImage::Format_RGB32) == painted.convertToFormat(QImage::Format_RGB32));

        const QString kept = m_dir.filePath("kept.pdf");
        {
            QFile old(kept);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        {
            rasterpdf::PageFileWriter writer(kept);
            rasterpdf::PageImage image;
            image.widthPt = size.width();
            image.heightPt = size.height();
            image.widthPx = painted.width();
            image.heightPx = painted.height();
            image.rgbFlate = true;
            image.data = rasterpdf::imageToRgbFlateBytes(painted);
            QVERIFY(writer.addPage(image));
        }
        QFile old(kept);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
    }

    // The page text is legible: tesseract reads the cell strings of page 1.
    void pageTextReads()
    {
        const QString tesseract = QStandardPaths::findExecutable("tesseract");
        if (tesseract.isEmpty())
            QSKIP("tesseract is not installed");
        XlsxImportDialog dialog(path("long.xlsx"));
        QSizeF size;
        QImage first;
        dialog.buildPages(size, [&](const QImage &page, QSizeF) {
            first = page;
            return false;
        });
        const QString png = m_dir.filePath("page1.png");
        QVERIFY(first.save(png));
        QProcess ocr;
        ocr.start(tesseract, { png, "stdout", "--psm", "6" });
        QVERIFY(ocr.waitForFinished(60000));
        const QString text = QString::fromUtf8(ocr.readAllStandardOutput()).simplified();
        int found = 0;
        for (int r = 1; r <= 53; ++r)
            found += text.contains(QStringLiteral("row %1").arg(r)) ? 1 : 0;
        QVERIFY2(found * 100 >= 53 * 95, qPrintable(QString::number(found) + " of 53: " + text.left(400)));
    }

    void limitsBeforePainting()
    {
        XlsxImportDialog dialog(path("tall.xlsx"));
        QCOMPARE(dialog.preview()->pageCount(), 2001);  // the last row never breaks
        QSizeF size;
        int painted = 0;
        const auto result = dialog.buildPages(size, [&](const QImage &, QSizeF) { return ++painted > 0; });
        QVERIFY(!result.ok);
        QCOMPARE(painted, 0);
        QCOMPARE(result.error, QString("В листах Excel больше 2000 страниц."));
    }

    void cancelStops()
    {
        XlsxImportDialog dialog(path("rich.xlsx"));
        QSizeF size;
        int painted = 0;
        const auto result = dialog.buildPages(
            size, [&](const QImage &, QSizeF) { return ++painted > 0; },
            [](int done, int) { return done < 1; });
        QVERIFY(result.cancelled);
        QCOMPARE(painted, 1);
    }

    // Hostile workbooks open, preview and paint their pages without harm.
    void hostileWorkbooks_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("pages");
        QTest::newRow("whole-sheet merge, last row and column") << "farrow.xlsx" << 14;
        QTest::newRow("column ranges to 2^31") << "widecols.xlsx" << 1;
        QTest::newRow("chart point indexes") << "chartidx.xlsx" << 1;
        QTest::newRow("entity laughs") << "laughs.xlsx" << 1;
        QTest::newRow("deflate bomb") << "bomb.xlsx" << 0;
    }
    void hostileWorkbooks()
    {
        QFETCH(QString, file);
        XlsxImportDialog dialog(m_dir.filePath(file));
        dialog.preview()->grab();
        QSizeF size;
        int painted = 0;
        const auto result = dialog.buildPages(size, [&](const QImage &page, QSizeF) {
            ++painted;
            return page.size() == QSize(1239, 1754);
        });
        QVERIFY(result.ok);
        QTEST(painted, "pages");
    }

    void unreadableFile()
    {
        XlsxImportDialog dialog(path("notzip.xlsx"));
        QVERIFY(dialog.sheetButtons().isEmpty());
        QCOMPARE(dialog.pageCountLabel()->text(), QString("Страниц: 1"));
        QSizeF size(-1, -1);
        const auto result = dialog.buildPages(size, [](const QImage &, QSizeF) { return true; });
        QCOMPARE(result.pages, 0);
        QCOMPARE(size, QSizeF(-1, -1));
        QCOMPARE(dialog.preview()->size(), QSize(300, 200));
        const QImage shot = dialog.preview()->grab().toImage();
        QVERIFY(countColor(shot, shot.rect(), QColor(200, 200, 200)) > shot.width() * shot.height() / 2);
        dialog.open();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    // Bands of rows packed on several threads join into one zlib stream
    // holding exactly the painted rows, whatever the band count and height.
    void bandedPacking_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("threads");
        QTest::addColumn<bool>("alpha");
        QTest::newRow("one row, three threads") << 1 << 3 << false;
        QTest::newRow("63 rows, three threads") << 63 << 3 << false;
        QTest::newRow("200 rows, three threads") << 200 << 3 << false;
        QTest::newRow("page, one thread") << 1754 << 1 << false;
        QTest::newRow("page, three threads") << 1754 << 3 << false;
        QTest::newRow("page, sixteen threads") << 1754 << 16 << false;
        QTest::newRow("translucent, two threads") << 300 << 2 << true;
    }
    void bandedPacking()
    {
        QFETCH(int, height);
        QFETCH(int, threads);
        QFETCH(bool, alpha);
        QImage picture(97, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        QByteArray expected;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const int a = alpha ? (x * 7 + y) % 256 : 255;
                const QRgb c = qRgba((x * 13 + y * 3) % 256, (y * 5) % 256, (x ^ y) % 256, a);
                picture.setPixel(x, y, c);
                for (const int v : { qRed(c), qGreen(c), qBlue(c) })
                    expected += char((v * a + 255 * (255 - a)) / 255);
            }
        }
        const QByteArray packed = rasterpdf::imageToRgbFlateBytes(picture, threads);
        QVERIFY(!packed.isEmpty());
        // qUncompress wants the length in front and checks the stream's checksum.
        QByteArray framed(4, '\0');
        qToBigEndian(quint32(expected.size()), framed.data());
        const QByteArray unpacked = qUncompress(framed + packed);
        QCOMPARE(unpacked.size(), expected.size());
        QVERIFY(unpacked == expected);
    }

    void partialRepaintMatches()
    {
        XlsxImportDialog dialog(path("rich.xlsx"));
        XlsxPreviewWidget *preview = dialog.preview();
        QImage full(preview->size(), QImage::Format_ARGB32_Premultiplied);
        full.fill(Qt::transparent);
        preview->render(&full);
        // An area inside merged B5:D7, whose first cell lies two rows above it.
        const int y = preview->breakYForRow(7) + 1;
        const QRect area = QRect(preview->width() / 3, y, preview->width(), 60).intersected(preview->rect());
        QImage part(preview->size(), QImage::Format_ARGB32_Premultiplied);
        part.fill(Qt::transparent);
        preview->render(&part, area.topLeft(), QRegion(area));
        QVERIFY(area.width() > 40);
        if (part.copy(area) != full.copy(area)) {
            full.save(m_dir.filePath("full.png"));
            part.save(m_dir.filePath("part.png"));
            m_dir.setAutoRemove(false);
            QFAIL(qPrintable("partial paint differs; see " + m_dir.path()));
        }
    }
};

QTEST_MAIN(TestXlsxImportDialog)
#include "tst_xlsximportdialog.moc"
