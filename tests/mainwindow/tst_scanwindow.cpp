// The scanner command in the real window, with SANE's test device: a scan
// appended to an open 5-page PDF and saved, a file that cannot be saved
// reported as such, and a scan with nothing open becoming a new tab.

#include "mainwindow/commandtable.h"
#include "mainwindow/parts/scanpart.h"
#include "mainwindow/windowcontext.h"
#include "scan/devicebackend.h"
#include "scan/scantab.h"
#include "tests/mainwindow/windowtestutil.h"
#include "tests/support/testsupport.h"

#include <QRegularExpression>

namespace {

// Opens the scan dialog through the command and presses "Сканировать";
// the picture the panel handed over.
QImage scanThroughDialog(MainWindow &window)
{
    QAction *command = window.commands().command(QStringLiteral("scanner"));
    if (!command || !command->isEnabled())
        return QImage();
    command->trigger();
    auto *panel = window.findChild<ScanTab *>();
    if (!panel)
        return QImage();
    QSignalSpy scanned(panel, &ScanTab::pageScanned);
    panel->findChild<QPushButton *>(QStringLiteral("ScanScanButton"))->click();
    if (!scanned.wait(30000))
        return QImage();
    return scanned.first().first().value<QImage>();
}

QSizeF pdfinfoPageSize(const QString &path, int page)
{
    const auto r = testsupport::run(QStringLiteral("pdfinfo"),
        {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page), path});
    const QRegularExpression size(QStringLiteral("Page +%1 size: +([0-9.]+) x ([0-9.]+) pts").arg(page));
    const auto m = size.match(QString::fromUtf8(r.out));
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

}  // namespace

class TestScanWindow : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QTemporaryDir m_sane;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        windowtest::prepareApplication();
        QVERIFY(testsupport::writeTestScannerConfig(m_sane.path()));
        qputenv("SANE_CONFIG_DIR", m_sane.path().toLocal8Bit());
        setScanBackendFactory([] {
            auto backend = std::make_unique<DeviceBackend>(CameraLayer());
            backend->init();
            return std::unique_ptr<ScanBackend>(std::move(backend));
        });
    }

    void init()
    {
        // No clean-up, so the page keeps the scanner's own size.
        QSettings settings;
        settings.clear();
        for (const char *key : {"skew", "noise_remove", "auto_bright", "auto_contrast", "denoise", "text_enhance"})
            settings.setValue(QStringLiteral("scan/") + QLatin1String(key), false);
        settings.setValue(QStringLiteral("scan/resolution"), QStringLiteral("150 dpi"));
    }

    void scanBecomesPageSix()
    {
        MainWindow window;
        const QString path = windowtest::showWithCopy(window, m_dir, QStringLiteral("five-sheets.pdf"),
                                                      QStringLiteral("five.pdf"));
        QVERIFY(!path.isEmpty());
        const QImage page = scanThroughDialog(window);
        QVERIFY(!page.isNull());
        QTRY_COMPARE(window.chrome().statusLabel->text(), QStringLiteral("Страница 6 добавлена из сканера"));
        const QSizeF size = pdfinfoPageSize(path, 6);
        QVERIFY2(std::abs(size.width() - page.width() * 72.0 / 150) < 1.0, qPrintable(QString::number(size.width())));
        QVERIFY(std::abs(size.height() - page.height() * 72.0 / 150) < 1.0);
        QCOMPARE(window.context().document().pageCount(), 6);
        // The command again brings the same dialog forward.
        window.commands().command(QStringLiteral("scanner"))->trigger();
        QCOMPARE(window.findChildren<ScanTab *>().size(), 1);
    }

    void unwritableFileIsReported()
    {
        // The file's folder goes away after opening (permissions do not stop
        // every user), so its save cannot be written.
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("docs"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = testsupport::copyFixture(QStringLiteral("five-sheets.pdf"),
                                                      folder + QStringLiteral("/gone.pdf"));
        QVERIFY(!path.isEmpty());
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.openFile(path));
        QVERIFY(QDir().rename(folder, folder + QStringLiteral("-moved")));
        const QImage page = scanThroughDialog(window);
        QVERIFY(!page.isNull());
        QTRY_VERIFY(window.chrome().statusLabel->text().startsWith(
            QStringLiteral("Страница 6 добавлена, но файл не сохранён")));
        QVERIFY(window.context().document().isModified());
        const auto r = testsupport::run(QStringLiteral("pdfinfo"), {folder + QStringLiteral("-moved/gone.pdf")});
        QVERIFY(r.out.contains("Pages:           5"));
    }

    void scanWithNothingOpenOpensATab()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.context().tabCount(), 0);
        QVERIFY(!scanThroughDialog(window).isNull());
        QTRY_COMPARE(window.context().tabCount(), 1);
        QCOMPARE(window.context().document().pageCount(), 1);
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Создан PDF из отсканированной страницы"));
        // A new document without a path, as imported pages make: saving asks
        // where.
        QVERIFY(window.context().tabPath(0).isEmpty());
    }
};

QTEST_MAIN(TestScanWindow)
#include "tst_scanwindow.moc"
