/*
 * Turns the panel's scan settings into a request for the SANE layer, and that layer's failures
 * into translated texts; nothing is kept between calls.
 */
#include "scan/sanerequests.h"

#include "app/translation.h"
#include "scan/scanbackend.h"

scanner::Request saneRequestFor(const ScanParams &params, bool preview)
{
    // Page size, orientation and delay are not among the values copied here.
    scanner::Request request;
    // A preview ignores the chosen resolution. For a scan, zero or a negative value becomes 300,
    // so 0 gives 300 while 600 stays 600.
    request.dpi = preview ? 75 : (params.dpi > 0 ? params.dpi : 300);
    request.colorMode = params.colorMode;
    request.brightness = params.brightness;
    request.contrast = params.contrast;
    request.feeder = !preview && params.adf;
    request.duplex = !preview && params.duplex;
    return request;
}

QString saneOpenFailureText(const QString &id, const QString &detail)
{
    return uiTranslate(QStringLiteral("Сканер %1 не открывается: %2")).arg(id, detail);
}

QString saneFailureText(scanner::Failure failure, const QString &detail)
{
    switch (failure) {
    // Leaves the switch for the empty string at the end, which is also the answer for a value
    // without a case.
    case scanner::Failure::None:
        break;
    case scanner::Failure::NotOpen:
        return uiTranslate(QStringLiteral("Сканер не открыт"));
    case scanner::Failure::Options:
        return uiTranslate(QStringLiteral("Сканер не принял настройки: %1")).arg(detail);
    case scanner::Failure::Start:
        return uiTranslate(QStringLiteral("Сканер не начал сканирование: %1")).arg(detail);
    case scanner::Failure::Read:
        return uiTranslate(QStringLiteral("Передача изображения не удалась: %1")).arg(detail);
    // A picture in memory fails to take the lines only for want of memory.
    case scanner::Failure::Unreadable:
    case scanner::Failure::Sink:
        return uiTranslate(QStringLiteral("Данные сканера не читаются: %1")).arg(detail);
    case scanner::Failure::Cancelled:
        return uiTranslate(QStringLiteral("Сканирование отменено"));
    }
    return QString();
}
