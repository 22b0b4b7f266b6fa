#pragma once
// The back-end over the machine's real devices: scanners through SANE.

#include "platform/scanner/sanescanner.h"
#include "scan/scanbackend.h"

#include <atomic>

class DeviceBackend : public ScanBackend {
public:
    DeviceBackend();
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

    // Whether SANE could be loaded by init().
    bool scannersAvailable() const;

private:
    QImage scanWithSane(const ScanParams &params, bool preview);

    scanner::SaneScanner m_sane;
    bool m_saneLoaded = false;
    ScanErrorText m_error;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_scannerOpen{false};
};
