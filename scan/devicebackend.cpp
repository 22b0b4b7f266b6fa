#include "scan/devicebackend.h"

#include "app/translation.h"

#include <QDebug>

namespace {
const char kFlatbed[] = "flatbed scanner";
}

DeviceBackend::DeviceBackend() = default;

DeviceBackend::~DeviceBackend()
{
    cleanup();
}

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
    return out;
}

bool DeviceBackend::openDevice(const QString &id)
{
    m_error.clear();
    closeDevice();
    if (!m_saneLoaded) {
        m_error.set(uiTranslate(QStringLiteral("Сканер %1 не открывается: %2"))
                        .arg(id, uiTranslate(QStringLiteral("SANE не загружен"))));
        return false;
    }
    QString detail;
    if (!m_sane.open(id, &detail)) {
        m_error.set(uiTranslate(QStringLiteral("Сканер %1 не открывается: %2")).arg(id, detail));
        return false;
    }
    m_scannerOpen = true;
    return true;
}

void DeviceBackend::closeDevice()
{
    m_sane.close();
    m_scannerOpen = false;
}

QList<int> DeviceBackend::supportedResolutions()
{
    return {75, 100, 150, 200, 300, 400, 600, 1200};
}

QString DeviceBackend::lastError() const
{
    return m_error.get();
}

bool DeviceBackend::isDeviceOpen() const
{
    return m_scannerOpen;
}

void DeviceBackend::cancelScan()
{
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
    return scanWithSane(params, true);
}

QImage DeviceBackend::doScan(const ScanParams &params)
{
    return scanWithSane(params, false);
}

QImage DeviceBackend::scanWithSane(const ScanParams &params, bool preview)
{
    m_error.clear();
    m_cancel = false;
    if (!m_scannerOpen) {
        m_error.set(uiTranslate(QStringLiteral("Сканер не открыт")));
        return QImage();
    }
    scanner::Request request;
    request.dpi = preview ? 75 : (params.dpi > 0 ? params.dpi : 300);
    request.colorMode = params.colorMode;
    request.brightness = params.brightness;
    request.contrast = params.contrast;
    request.feeder = !preview && params.adf;
    request.duplex = !preview && params.duplex;
    const scanner::Outcome outcome = m_sane.scan(request, &m_cancel);
    switch (outcome.failure) {
    case scanner::Failure::None:
        return outcome.image;
    case scanner::Failure::NotOpen:
        m_error.set(uiTranslate(QStringLiteral("Сканер не открыт")));
        break;
    case scanner::Failure::Options:
        m_error.set(uiTranslate(QStringLiteral("Сканер не принял настройки: %1")).arg(outcome.detail));
        break;
    case scanner::Failure::Start:
        m_error.set(uiTranslate(QStringLiteral("Сканер не начал сканирование: %1")).arg(outcome.detail));
        break;
    case scanner::Failure::Read:
        m_error.set(uiTranslate(QStringLiteral("Передача изображения не удалась: %1")).arg(outcome.detail));
        break;
    case scanner::Failure::Unreadable:
        m_error.set(uiTranslate(QStringLiteral("Данные сканера не читаются: %1")).arg(outcome.detail));
        break;
    case scanner::Failure::Cancelled:
        m_error.set(uiTranslate(QStringLiteral("Сканирование отменено")));
        break;
    }
    return QImage();
}

std::unique_ptr<ScanBackend> createScanBackend()
{
    auto devices = std::make_unique<DeviceBackend>();
    if (devices->init())
        return devices;
    qWarning().noquote() << "SANE cannot be loaded or initialised, falling back to the demonstration scanner:"
                         << devices->lastError();
    return std::make_unique<StubBackend>();
}
