#pragma once
// One interface over every source of scanned pictures: scanners, cameras and
// the demonstration scanner used when no device layer is available.

#include <QImage>
#include <QList>
#include <QMutex>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

struct ScanDevice {
    QString id;
    QString vendor;
    QString name;
    QString type;  // "flatbed scanner", "digital camera" or "webcam"

    // What the device list shows.
    QString displayName() const { return vendor.isEmpty() ? name : vendor + QLatin1Char(' ') + name; }
};

struct ScanParams {
    int dpi = 300;
    int colorMode = 0;  // 0 colour, 1 greyscale, 2 black and white
    int brightness = 0; // -100..100
    int contrast = 0;
    QString pageSize = QStringLiteral("A4");
    bool landscape = false;
    bool adf = false;
    bool duplex = false;
    int delayMs = 0;
    bool geom_corr = false;
    bool persp_corr = false;
    bool skew = false;
    bool structural = false;
    bool noise_remove = false;
    bool auto_bright = false;
    bool auto_contrast = false;
    bool white_balance = false;
    bool denoise = false;
    bool sharpen = false;
    bool text_enhance = false;
};

// What the open device can do beyond a plain flatbed scan; the panel enables
// only the controls that do something on it.
struct ScanCapabilities {
    bool feeder = false;
    bool duplex = false;
    bool delay = true;
    bool pageSize = false;
};

class ScanBackend {
public:
    virtual ~ScanBackend() = default;
    virtual bool init() = 0;
    virtual void cleanup() = 0;
    virtual QList<ScanDevice> enumerateDevices() = 0;
    virtual bool openDevice(const QString &id) = 0;
    virtual void closeDevice() = 0;
    virtual QList<int> supportedResolutions() = 0;
    virtual QImage doPreview(const ScanParams &params) = 0;
    virtual QImage doScan(const ScanParams &params) = 0;
    virtual QString lastError() const = 0;
    virtual bool isDeviceOpen() const = 0;
    virtual bool hasLivePreview() const { return false; }
    virtual bool isCameraDevice() const { return false; }
    virtual bool startLivePreview() { return false; }
    virtual void stopLivePreview() {}
    virtual QImage grabLiveFrame() { return QImage(); }
    virtual bool supportsNativeDialog() const { return false; }
    virtual QImage doNativeScan(unsigned long long parentWindow)
    {
        Q_UNUSED(parentWindow);
        return QImage();
    }
    // Asks a running doScan/doPreview on another thread to end soon; it then
    // returns a null picture. Safe from any thread.
    virtual void cancelScan() {}
    virtual ScanCapabilities capabilities() const { return ScanCapabilities(); }
};

// The error text that the worker, a live thread and the GUI thread all touch.
class ScanErrorText {
public:
    void set(const QString &text)
    {
        QMutexLocker lock(&m_mutex);
        m_text = text;
    }
    void clear() { set(QString()); }
    QString get() const
    {
        QMutexLocker lock(&m_mutex);
        return m_text;
    }

private:
    mutable QMutex m_mutex;
    QString m_text;
};

class StubBackend : public ScanBackend {
public:
    bool init() override { return true; }
    void cleanup() override {}
    QList<ScanDevice> enumerateDevices() override;
    bool openDevice(const QString &id) override;
    void closeDevice() override;
    QList<int> supportedResolutions() override;
    QImage doPreview(const ScanParams &params) override;
    QImage doScan(const ScanParams &params) override;
    QString lastError() const override { return QString(); }
    bool isDeviceOpen() const override;

    static QImage makeDemo(const ScanParams &params, bool preview);

private:
    std::atomic<bool> m_open{false};
};

// The back-end of the panel: real devices when a device layer can be
// loaded, else the demonstration scanner.
std::unique_ptr<ScanBackend> createScanBackend();
// Replaces what createScanBackend makes (the checks' recorded camera); an
// empty function restores the devices.
void setScanBackendFactory(std::function<std::unique_ptr<ScanBackend>()> factory);

// A camera frame in the requested colour mode, brightness and orientation.
QImage applyCameraParams(const QImage &frame, const ScanParams &params);
