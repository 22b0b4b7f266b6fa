/*
 * Stands in for a real scanner: it offers one virtual device and draws a demo page for each
 * preview or scan. Both requests go through the same drawing routine, which turns the page size,
 * orientation and resolution of the parameters into pixels. The open flag only records open and
 * close calls; drawing does not consult it.
 */
#include "scan/scanbackend.h"

#include "app/translation.h"

#include <QFont>
#include <QPainter>
#include <QPen>
#include <cmath>

QList<ScanDevice> StubBackend::enumerateDevices()
{
    return {ScanDevice{QStringLiteral("demo:0"), QStringLiteral("Demo"), QStringLiteral("Virtual Scanner"),
                       QStringLiteral("flatbed scanner")}};
}

// Succeeds for whatever identifier is passed, because there is only one device to open.
bool StubBackend::openDevice(const QString &)
{
    m_open = true;
    return true;
}

void StubBackend::closeDevice()
{
    m_open = false;
}

bool StubBackend::isDeviceOpen() const
{
    return m_open;
}

QList<int> StubBackend::supportedResolutions()
{
    return {75, 100, 150, 200, 300, 400, 600, 1200};
}

QImage StubBackend::doPreview(const ScanParams &params)
{
    return makeDemo(params, true);
}

QImage StubBackend::doScan(const ScanParams &params)
{
    return makeDemo(params, false);
}

// Any page size other than A3, Letter or Legal, an empty one included, is drawn as A4.
QImage StubBackend::makeDemo(const ScanParams &params, bool preview)
{
    double widthMm = 210.0;
    double heightMm = 297.0;
    if (params.pageSize == QLatin1String("A3")) {
        widthMm = 297.0;
        heightMm = 420.0;
    } else if (params.pageSize == QLatin1String("Letter")) {
        widthMm = 215.9;
        heightMm = 279.4;
    } else if (params.pageSize == QLatin1String("Legal")) {
        widthMm = 215.9;
        heightMm = 355.6;
    }
    if (params.landscape)
        std::swap(widthMm, heightMm);
    // A preview ignores the chosen resolution: A4 at 75 dpi gives 620 × 877 pixels.
    const int dpi = preview ? 75 : params.dpi;
    const double perMm = dpi / 25.4;
    const int roundedWidth = int(std::lround(widthMm * perMm));
    const int roundedHeight = int(std::lround(heightMm * perMm));
    // The page is held to A4 at 300 dpi in its own orientation, so a
    // landscape page keeps its shape instead of being squeezed square.
    const int maxWidth = params.landscape ? 3508 : 2480;
    const int maxHeight = params.landscape ? 2480 : 3508;
    // At 600 dpi A4 would be 4961 × 7016 pixels and is cut to 2480 × 3508; the lower bound of 1
    // keeps the image from being null.
    const int width = std::max(1, std::min(roundedWidth, maxWidth));
    const int height = std::max(1, std::min(roundedHeight, maxHeight));

    QImage image(width, height, QImage::Format_RGB888);
    image.fill(Qt::white);
    QPainter painter(&image);
    QPen pen(QColor(200, 200, 200), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(pen);
    painter.drawRect(QRect(QPoint(8, 8), QPoint(width - 9, height - 9)));
    QFont font(QStringLiteral("Sans"));
    font.setPointSize(roundedHeight <= 329 ? 10 : std::max(1, height / 30));
    painter.setFont(font);
    painter.setPen(QColor(150, 150, 150));
    painter.drawText(image.rect(), Qt::AlignCenter,
                     uiTranslate(QStringLiteral("Нет сканера\n(%1 dpi, демо)")).arg(dpi));
    // The painter must let go of the image before it is changed further and returned.
    painter.end();
    // Image files count dots per metre, so 300 dpi becomes 11811.
    image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    return image;
}
