/*
 * Declares a back-end that holds at most one open device, a camera or a scanner, and the
 * replaceable set of functions through which it reaches cameras. The open device decides which
 * path previews and scans take.
 */
#pragma once
// The back-end over the machine's real devices: scanners through SANE and
// cameras through V4L2.

#include "platform/camera/camera.h"
#include "platform/scanner/sanescanner.h"
#include "scan/scanbackend.h"

#include <atomic>
#include <functional>

// Where cameras come from: V4L2 by default, recorded frames in the checks.
struct CameraLayer {
    // `list` and `heights` may be left empty, as both are tested before use; `source` must be set
    // if a camera is to be opened.
    std::function<QList<camera::CameraInfo>()> list;
    std::function<QList<int>(const QString &path)> heights;
    std::function<std::unique_ptr<camera::FrameSource>(const QString &path)> source;

    static CameraLayer v4l2();
};

class DeviceBackend : public ScanBackend {
public:
    explicit DeviceBackend(CameraLayer cameras = CameraLayer::v4l2());
    ~DeviceBackend() override;

    bool init() override;
    void cleanup() override;
    QList<ScanDevice> enumerateDevices() override;
    bool openDevice(const QString &id) override;
    void closeDevice() override;
    QList<int> supportedResolutions() override;
    QImage doPreview(const ScanParams &params) override;
    QImage doScan(const ScanParams &params) override;
    QString lastError() const override;
    bool isDeviceOpen() const override;
    void cancelScan() override;
    ScanCapabilities capabilities() const override;
    bool hasLivePreview() const override;
    bool isCameraDevice() const override;
    bool startLivePreview() override;
    void stopLivePreview() override;
    QImage grabLiveFrame() override;

    // Whether SANE could be loaded by init().
    bool scannersAvailable() const;

private:
    QImage scanWithSane(const ScanParams &params, bool preview);
    QImage captureWithCamera(const ScanParams &params);

    CameraLayer m_cameras;
    // Non-null exactly while a camera is open; the camera branches and isCameraDevice() test this
    // pointer.
    std::unique_ptr<camera::Camera> m_camera;
    QList<int> m_cameraHeights;

    scanner::SaneScanner m_sane;
    bool m_saneLoaded = false;
    ScanErrorText m_error;
    // Atomic because cancelScan() may come from another thread while a scan is reading it.
    std::atomic<bool> m_cancel{false};
    // True from a successful open of a SANE device until closeDevice(); it stays false for
    // cameras.
    std::atomic<bool> m_scannerOpen{false};
};
