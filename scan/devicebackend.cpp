/*
 * Serves SANE scanners and cameras through one interface, telling them apart by a prefix in the
 * device id. init() has to load SANE before scanners can be listed or opened; cameras work without
 * it. openDevice() leaves either m_camera or m_scannerOpen set, and the later calls branch on
 * these two. Failures end up as text in m_error, read through lastError(), and a null image or
 * false tells the caller to look there.
 */
#include "scan/devicebackend.h"

#include "app/translation.h"
#include "platform/scanner/scanpicture.h"
#include "scan/sanerequests.h"

#include <QDebug>

namespace {
const char kFlatbed[] = "flatbed scanner";
}

// Marks camera ids: enumerateDevices() puts it before the path and openDevice() cuts it off, so
// "v4l2:/dev/video0" opens "/dev/video0". Both must use the same prefix, or a camera id would be
// taken for a SANE name.
const char kCameraPrefix[] = "v4l2:";

CameraLayer CameraLayer::v4l2()
{
    CameraLayer layer;
    layer.list = [] { return camera::listV4l2Cameras(); };
    layer.heights = [](const QString &path) { return camera::v4l2FrameHeights(path); };
    layer.source = [](const QString &path) { return camera::v4l2Source(path); };
    return layer;
}

DeviceBackend::DeviceBackend(CameraLayer cameras) : m_cameras(std::move(cameras)) {}

DeviceBackend::~DeviceBackend()
{
    cleanup();
}

// False means only that SANE is missing; the object still lists and opens cameras.
bool DeviceBackend::init()
{
    QString detail;
    m_saneLoaded = m_sane.load(&detail);
    if (!m_saneLoaded)
        m_error.set(uiTranslate(QStringLiteral("SANE не загружается: %1")).arg(detail));
    return m_saneLoaded;
}

bool DeviceBackend::scannersAvailable() const
{
    return m_saneLoaded;
}

void DeviceBackend::cleanup()
{
    closeDevice();
}

QList<ScanDevice> DeviceBackend::enumerateDevices()
{
    QList<ScanDevice> out;
    if (m_saneLoaded) {
        for (const scanner::Device &d : m_sane.devices())
            out.append(ScanDevice{d.name, d.vendor, d.model.isEmpty() ? d.name : d.model,
                                  QString::fromLatin1(kFlatbed)});
    }
    if (m_cameras.list) {
        for (const camera::CameraInfo &c : m_cameras.list())
            out.append(ScanDevice{QLatin1String(kCameraPrefix) + c.path, QString(), c.name,
                                  QStringLiteral("webcam")});
    }
    return out;
}

bool DeviceBackend::openDevice(const QString &id)
{
    m_error.clear();
    // The old device is let go before the new one is tried, so a failed open leaves nothing open.
    closeDevice();
    if (id.startsWith(QLatin1String(kCameraPrefix))) {
        const QString path = id.mid(int(qstrlen(kCameraPrefix)));
        CameraLayer layer = m_cameras;
        // The lambda holds its own copies of the layer and the path, so it does not depend on this
        // object's members. The true below does not mean the camera has delivered a picture; such
        // failures surface in startLivePreview() or a capture.
        m_camera = std::make_unique<camera::Camera>([layer, path] { return layer.source(path); });
        m_cameraHeights = layer.heights ? layer.heights(path) : QList<int>();
        return true;
    }
    if (!m_saneLoaded) {
        m_error.set(saneOpenFailureText(id, uiTranslate(QStringLiteral("SANE не загружен"))));
        return false;
    }
    QString detail;
    if (!m_sane.open(id, &detail)) {
        m_error.set(saneOpenFailureText(id, detail));
        return false;
    }
    m_scannerOpen = true;
    return true;
}

void DeviceBackend::closeDevice()
{
    // The live picture is stopped while m_camera still exists, since stopLivePreview() does
    // nothing once the pointer is reset.
    stopLivePreview();
    m_camera.reset();
    m_cameraHeights.clear();
    m_sane.close();
    m_scannerOpen = false;
}

QList<int> DeviceBackend::supportedResolutions()
{
    // For a camera these numbers are frame heights in pixels, not dpi; the fixed three stand in
    // when no heights were reported.
    if (m_camera)
        return m_cameraHeights.isEmpty() ? QList<int>{480, 720, 1080} : m_cameraHeights;
    return {75, 100, 150, 200, 300, 400, 600, 1200};
}

QString DeviceBackend::lastError() const
{
    return m_error.get();
}

bool DeviceBackend::isDeviceOpen() const
{
    return m_scannerOpen || m_camera;
}

bool DeviceBackend::hasLivePreview() const
{
    return m_camera != nullptr;
}

bool DeviceBackend::isCameraDevice() const
{
    return m_camera != nullptr;
}

bool DeviceBackend::startLivePreview()
{
    if (!m_camera)
        return false;
    m_error.clear();
    QString why;
    if (!m_camera->startLive(&why)) {
        m_error.set(uiTranslate(QStringLiteral("Ошибка камеры: %1")).arg(why));
        return false;
    }
    return true;
}

void DeviceBackend::stopLivePreview()
{
    if (m_camera)
        m_camera->stopLive();
}

QImage DeviceBackend::grabLiveFrame()
{
    return m_camera ? m_camera->liveFrame() : QImage();
}

QImage DeviceBackend::captureWithCamera(const ScanParams &params)
{
    // While the live picture runs it holds the device; its newest frame is
    // the picture.
    QImage frame;
    QString why;
    // A running live picture gives its frame at once, so cancelling has no effect there; only
    // captureFrame() gets the cancel flag.
    if (m_camera->liveRunning())
        frame = m_camera->liveFrame();
    else
        frame = m_camera->captureFrame(&why, &m_cancel);
    if (frame.isNull()) {
        // The live path never fills `why`, so a missing live frame gets the general message.
        m_error.set(why.isEmpty() ? uiTranslate(QStringLiteral("Не удалось получить кадр с камеры"))
                                  : uiTranslate(QStringLiteral("Ошибка камеры: %1")).arg(why));
        return QImage();
    }
    return applyCameraParams(frame, params);
}

void DeviceBackend::cancelScan()
{
    // Only raises the flag; the scan or capture that was handed its address has to notice it and
    // return.
    m_cancel = true;
}

ScanCapabilities DeviceBackend::capabilities() const
{
    ScanCapabilities caps;
    if (m_scannerOpen) {
        caps.feeder = m_sane.hasFeeder();
        caps.duplex = m_sane.hasDuplex();
    }
    return caps;
}

QImage DeviceBackend::doPreview(const ScanParams &params)
{
    if (m_camera) {
        m_error.clear();
        m_cancel = false;
        return captureWithCamera(params);
    }
    return scanWithSane(params, true);
}

QImage DeviceBackend::doScan(const ScanParams &params)
{
    if (m_camera) {
        m_error.clear();
        m_cancel = false;
        return captureWithCamera(params);
    }
    return scanWithSane(params, false);
}

QImage DeviceBackend::scanWithSane(const ScanParams &params, bool preview)
{
    m_error.clear();
    // Lowered at the start of each scan, otherwise an earlier cancelScan() would end this one too.
    // A cancel that arrives before this line is therefore lost.
    m_cancel = false;
    if (!m_scannerOpen) {
        m_error.set(uiTranslate(QStringLiteral("Сканер не открыт")));
        return QImage();
    }
    const scanner::Outcome outcome = m_sane.scan(saneRequestFor(params, preview), &m_cancel);
    if (outcome.failure == scanner::Failure::None)
        return outcome.image;
    m_error.set(saneFailureText(outcome.failure, outcome.detail));
    return QImage();
}

namespace {
std::function<std::unique_ptr<ScanBackend>()> g_factory;
}

void setScanBackendFactory(std::function<std::unique_ptr<ScanBackend>()> factory)
{
    // An empty function brings back the choice createScanBackend() makes by itself.
    g_factory = std::move(factory);
}

std::unique_ptr<ScanBackend> createScanBackend()
{
    // The factory's back-end is returned as it comes, without a call to init() here.
    if (g_factory)
        return g_factory();
    // If init() fails, enumerateDevices() can still list cameras, so the demonstration scanner is
    // used only when SANE did not load and no camera was found. With SANE loaded, an empty device
    // list still gives the real back-end.
    auto devices = std::make_unique<DeviceBackend>();
    // Cameras alone are reason enough for the real back-end.
    if (devices->init() || !devices->enumerateDevices().isEmpty())
        return devices;
    qWarning().noquote() << "SANE cannot be loaded or initialised, falling back to the demonstration scanner:"
                         << devices->lastError();
    return std::make_unique<StubBackend>();
}
