// The scan panel offscreen: its first-start choices, a recorded camera's
// live picture, and previews and scans on SANE's test device through the
// worker thread, including closing the panel in the middle of a slow scan.

#include "platform/camera/camera.h"
#include "tests/support/testsupport.h"
#include "scan/devicebackend.h"
#include "scan/scantab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

// Finds a button by its object name, which the panel must keep for these tests. An unknown name
// gives a null pointer, and callers use the result at once.
QPushButton *button(ScanTab &tab, const char *name)
{
    return tab.findChild<QPushButton *>(QLatin1String(name));
}

QLabel *previewLabel(ScanTab &tab)
{
    return tab.findChild<QLabel *>(QStringLiteral("ScanPreviewLabel"));
}

}  // namespace

// Works the panel as a user would, through its child widgets, and reads back status text, pictures
// and signals. Each test chooses a back-end through the factory before it builds a ScanTab. Scans
// run on a worker thread, so results are awaited with the event loop running.
class ScanPanelTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_frames;
    QTemporaryDir m_sane;
    QTemporaryDir m_slowSane;

    // Installs a back-end with one made-up camera that plays the frames in m_frames. With failing
    // set, the source is told not to start.
    void useCamera(bool failing)
    {
        const QString folder = m_frames.path();
        // The folder is captured by value because the factory is called after this function has
        // returned.
        setScanBackendFactory([folder, failing] {
            CameraLayer layer;
            layer.list = [] { return QList<camera::CameraInfo>{{QStringLiteral("/rec/video0"), QStringLiteral("Recorded")}}; };
            layer.heights = [](const QString &) { return QList<int>{480, 720, 1080}; };
            layer.source = [folder, failing](const QString &) {
                return camera::recordedSource(folder, 30, failing);
            };
            return std::unique_ptr<ScanBackend>(new DeviceBackend(layer));
        });
    }

    void useSane(const QTemporaryDir &config)
    {
        // Set before the factory can run, so that init() finds this configuration.
        qputenv("SANE_CONFIG_DIR", config.path().toLocal8Bit());
        setScanBackendFactory([] {
            // Scanners only: no machine camera joins the list.
            auto backend = std::make_unique<DeviceBackend>(CameraLayer());
            backend->init();
            return std::unique_ptr<ScanBackend>(std::move(backend));
        });
    }

private slots:
    void initTestCase()
    {
        // These names give QSettings a store of its own, so clearing it before each test leaves
        // the user's real settings alone.
        QCoreApplication::setOrganizationName(QStringLiteral("qorl"));
        QCoreApplication::setApplicationName(QStringLiteral("qorl-quillop-scanpanel"));
        // The checks below compare Russian captions, so the language has to be set before any
        // panel is built.
        qApp->setProperty("uiLanguage", "ru");
        // Six plain frames that differ only in red, from 30 to 180. None is white, so white in the
        // live picture can only come from the brightness setting.
        for (int i = 1; i <= 6; ++i) {
            QImage frame(320, 240, QImage::Format_RGB32);
            frame.fill(qRgb(30 * i, 60, 90));
            QVERIFY(frame.save(m_frames.filePath(QStringLiteral("f%1.png").arg(i))));
        }
        QVERIFY(testsupport::writeTestScannerConfig(m_sane.path()));
        // Small, delayed reads stretch a scan out, so that it is still running when the panel is
        // closed.
        QVERIFY(testsupport::writeTestScannerConfig(m_slowSane.path(),
            "read-limit true\nread-limit-size 2048\nread-delay true\nread-delay-duration 100000\n"));
    }

    // Runs before each test, so the panel starts from its defaults and no choice carries over from
    // the test before.
    void init() { QSettings().clear(); }
    // Runs after a failed check too, so one test's factory never serves the next.
    void cleanup() { setScanBackendFactory({}); }

    void firstStartChoices()
    {
        setScanBackendFactory([] { return std::unique_ptr<ScanBackend>(new StubBackend); });
        ScanTab tab;
        const ScanParams p = tab.currentParams();
        QVERIFY(p.skew && p.noise_remove && p.auto_bright && p.auto_contrast && p.denoise && p.text_enhance);
        QVERIFY(!p.geom_corr && !p.persp_corr && !p.structural && !p.white_balance && !p.sharpen);
        QCOMPARE(p.dpi, 300);
        QCOMPARE(p.colorMode, 0);
        QCOMPARE(p.brightness, 0);
        QCOMPARE(p.pageSize, QStringLiteral("A4"));
        QVERIFY(!p.landscape && !p.adf && !p.duplex);
        QCOMPARE(p.delayMs, 0);
        // The demonstration scanner has no feeder or duplex: neither is offered.
        for (QCheckBox *box : tab.findChildren<QCheckBox *>(QStringLiteral("ScanCheckBox"))) {
            // The boxes share one object name, so the caption tells them apart.
            if (box->text() == QStringLiteral("АПД") || box->text() == QStringLiteral("Дуплекс"))
                QVERIFY(!box->isEnabled());
        }
    }

    void recordedCameraLivePicture()
    {
        useCamera(false);
        ScanTab tab;
        tab.resize(900, 600);
        tab.show();
        // Boxes are picked by position, in the order the panel created them. Adding one in between
        // shifts the indexes used below.
        const auto combos = tab.findChildren<QComboBox *>(QStringLiteral("ScanCombo"));
        QComboBox *interfaces = combos.at(1);
        QCOMPARE(interfaces->count(), 1);
        QCOMPARE(interfaces->currentText(), QStringLiteral("Камера (V4L2)"));
        QCOMPARE(combos.at(2)->currentText(), QStringLiteral("720p"));
        QVERIFY(!combos.at(4)->isEnabled());  // format
        QVERIFY(!combos.at(5)->isEnabled());  // orientation
        QLabel *preview = previewLabel(tab);
        QTRY_VERIFY(!preview->pixmap().isNull());
        // The poll turns the frame by the panel's brightness.
        tab.findChild<QSlider *>(QStringLiteral("ScanSlider"))->setValue(100);
        // The new brightness shows only once a later frame has been drawn, hence the repeated
        // check.
        QTRY_COMPARE(preview->pixmap().toImage().pixel(preview->pixmap().width() / 2, preview->pixmap().height() / 2),
                     qRgb(255, 255, 255));
        QCOMPARE(tab.statusText(), QStringLiteral("Устройство: Recorded"));
    }

    void cameraThatDoesNotStart()
    {
        useCamera(true);
        ScanTab tab;
        // Checked without waiting: the failure must already be on the label when the constructor
        // returns.
        QCOMPARE(previewLabel(tab)->text(), QStringLiteral("Не удалось запустить камеру"));
    }

    void scannerPreviewAndScan()
    {
        if (!QFile::exists(QStringLiteral("/etc/sane.d/test.conf")))
            QSKIP("SANE's test back-end is not installed");
        useSane(m_sane);
        ScanTab tab;
        QComboBox *devices = tab.findChildren<QComboBox *>(QStringLiteral("ScanCombo")).at(0);
        QCOMPARE(devices->currentData().toString(), QStringLiteral("test:0"));
        QSignalSpy scanned(&tab, &ScanTab::pageScanned);
        QProgressBar *progress = tab.findChild<QProgressBar *>(QStringLiteral("ScanProgressBar"));
        QList<int> steps;
        // Connected before the click, so no early step is missed.
        connect(progress, &QProgressBar::valueChanged, this, [&steps](int v) { steps << v; });

        button(tab, "ScanPreviewButton")->click();
        // The panel must be busy before the event loop runs again; otherwise a quick second click
        // could get through.
        QVERIFY(tab.isBusy());
        QVERIFY(!tab.findChild<QToolButton *>(QStringLiteral("ScanRefreshButton"))->isEnabled());
        QTRY_COMPARE(tab.statusText(), QStringLiteral("Предпросмотр готов"));
        QVERIFY(progress->isHidden());
        QCOMPARE(scanned.size(), 0);
        // Takes four values from the first 5 onwards, so a reset before or after the preview does
        // not matter.
        QCOMPARE(steps.mid(steps.indexOf(5), 4), (QList<int>{5, 20, 70, 90}));

        // A second press while the first scan runs is ignored.
        button(tab, "ScanScanButton")->click();
        button(tab, "ScanScanButton")->click();
        QVERIFY(scanned.wait(20000));
        // Gives a page from the ignored second press time to arrive before the count is checked.
        QTest::qWait(200);
        QCOMPARE(scanned.size(), 1);
        QCOMPARE(tab.statusText(), QStringLiteral("Сканирование завершено"));
        const QImage page = scanned.first().first().value<QImage>();
        QCOMPARE(qRound(page.dotsPerMeterX() * 0.0254), 300);
    }

    void previewsBetweenRefreshes()
    {
        if (!QFile::exists(QStringLiteral("/etc/sane.d/test.conf")))
            QSKIP("SANE's test back-end is not installed");
        useSane(m_sane);
        ScanTab tab;
        QToolButton *refresh = tab.findChild<QToolButton *>(QStringLiteral("ScanRefreshButton"));
        // Repeats preview and refresh to bring out faults of timing between the worker and the
        // device list. The refresh at the end of a round does take effect, and the next preview
        // follows it directly.
        for (int i = 0; i < 50; ++i) {
            button(tab, "ScanPreviewButton")->click();
            refresh->click();  // disabled while busy: the device stays
            QTRY_VERIFY(!tab.isBusy());
            QCOMPARE(tab.statusText(), QStringLiteral("Предпросмотр готов"));
            refresh->click();
        }
    }

    void closingDuringASlowScan()
    {
        if (!QFile::exists(QStringLiteral("/etc/sane.d/test.conf")))
            QSKIP("SANE's test back-end is not installed");
        useSane(m_slowSane);
        // Made on the heap so that its destruction can be timed on its own.
        auto *tab = new ScanTab;
        QSignalSpy scanned(tab, &ScanTab::pageScanned);
        button(*tab, "ScanScanButton")->click();
        QVERIFY(tab->isBusy());
        // Lets the worker get into the scan, so that closing meets a read in progress.
        QTest::qWait(300);
        QElapsedTimer clock;
        clock.start();
        delete tab;
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        // The spy outlives the panel and shows that no page was handed out while closing.
        QCOMPARE(scanned.size(), 0);
    }
};

QTEST_MAIN(ScanPanelTest)
#include "tst_scanpanel.moc"
