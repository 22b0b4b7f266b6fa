/*
 * Turns a page picture into one that looks scanned, and loads and saves the settings for it.
 * applyScannedPdfEffect works in fixed stages: turn, shrink and tilt onto a paper canvas, then
 * change each pixel's tone, then paint streaks and the folded corner over the result, so the
 * overlays are not darkened or grained. Tilt, grain and streaks each have their own generator
 * seeded from the page index, so drawing more numbers in one stage does not shift the others.
 * Within a stage the order of the draws is part of the result, and reordering them changes the
 * pictures.
 */
#include "export/scannedeffect.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace {

// Shared key prefix of the load and save functions. Their key names must match one for one, or a
// saved value is silently replaced by the built-in one on loading.
const QString kGroup = QStringLiteral("export/scannedPdf/");

// Seeds and their arithmetic wrap round in 32 bits on purpose: the pictures
// of a page are the same on every machine.
QRandomGenerator seeded(int pageIndex, quint32 factor, quint32 offset)
{
    const quint32 seed = quint32(pageIndex) * factor + offset;
    return QRandomGenerator(&seed, 1);
}

// Gives 0 to n - 1. A limit below 1 counts as 1 and gives 0, so callers may pass computed limits
// that shrink to nothing.
int bounded(QRandomGenerator &generator, int n)
{
    return int(generator.bounded(quint32(std::max(n, 1))));
}

} // namespace

// A fresh options object supplies the fallback for each missing key, so the built-in defaults live
// only in the struct. outputPath is not stored and stays empty.
ScannedPdfExportOptions loadScannedPdfDefaults()
{
    ScannedPdfExportOptions o;
    QSettings s;
    o.dpi = s.value(kGroup + "dpi", o.dpi).toInt();
    o.rotation = s.value(kGroup + "rotation", o.rotation).toInt();
    o.marginMm = s.value(kGroup + "marginMm", o.marginMm).toDouble();
    o.maxSkewDegrees = s.value(kGroup + "maxSkewDegrees", o.maxSkewDegrees).toDouble();
    o.darkness = s.value(kGroup + "darkness", o.darkness).toInt();
    o.contrast = s.value(kGroup + "contrast", o.contrast).toInt();
    o.noise = s.value(kGroup + "noise", o.noise).toInt();
    o.stripes = s.value(kGroup + "stripes", o.stripes).toInt();
    o.verticalStreaks = s.value(kGroup + "verticalStreaks", o.verticalStreaks).toInt();
    o.edgeShadow = s.value(kGroup + "edgeShadow", o.edgeShadow).toInt();
    o.foldedCorner = s.value(kGroup + "foldedCorner", o.foldedCorner).toInt();
    o.grayscale = s.value(kGroup + "grayscale", o.grayscale).toBool();
    o.randomize = s.value(kGroup + "randomize", o.randomize).toBool();
    return o;
}

void saveScannedPdfDefaults(const ScannedPdfExportOptions &o)
{
    QSettings s;
    s.setValue(kGroup + "dpi", o.dpi);
    s.setValue(kGroup + "rotation", o.rotation);
    s.setValue(kGroup + "marginMm", o.marginMm);
    s.setValue(kGroup + "maxSkewDegrees", o.maxSkewDegrees);
    s.setValue(kGroup + "darkness", o.darkness);
    s.setValue(kGroup + "contrast", o.contrast);
    s.setValue(kGroup + "noise", o.noise);
    s.setValue(kGroup + "stripes", o.stripes);
    s.setValue(kGroup + "verticalStreaks", o.verticalStreaks);
    s.setValue(kGroup + "edgeShadow", o.edgeShadow);
    s.setValue(kGroup + "foldedCorner", o.foldedCorner);
    s.setValue(kGroup + "grayscale", o.grayscale);
    s.setValue(kGroup + "randomize", o.randomize);
}

double scannedPdfTilt(const ScannedPdfExportOptions &o, int pageIndex, bool preview)
{
    // A limit this small counts as no tilt, which also keeps the clamp below from getting reversed
    // bounds when the value is negative.
    if (o.maxSkewDegrees <= 0.001)
        return 0;
    if (!o.randomize)
        return o.maxSkewDegrees;
    // The preview leans differently from the file on purpose: it shows the
    // kind of tilt, not the one page of the file.
    QRandomGenerator tilt = seeded(pageIndex, 7919u, 0xC0FFEEu + (preview ? 17u : 0u));
    const double u = tilt.generateDouble();
    // Spreads u from 0..1 to -1..1 of the limit, then nudges by -0.08, 0 or +0.08 degrees by page
    // index modulo 3, so neighbouring pages differ a little more. With limit 0.35, u = 0.75 and
    // page 2 the angle is 0.175 + 0.08 = 0.255.
    const double a = (2 * u - 1) * o.maxSkewDegrees + ((pageIndex % 3) - 1) * 0.08;
    // The nudge can pass the limit: u = 0.95 on page 2 gives 0.315 + 0.08 = 0.395, which is cut to
    // 0.35.
    return std::clamp(a, -o.maxSkewDegrees, o.maxSkewDegrees);
}

// The strength is a percentage of the shorter side, at least 8 pixels and at most a fifth of that
// side. With a side of 1654, strength 10 gives 165.4, and from 20 up it stays at 330.8. The cap
// wins over the minimum: a side of 30 gives 6.
double scannedPdfCornerSize(int foldedCorner, int width, int height)
{
    const double side = std::min(width, height);
    return std::min(0.2 * side, std::max(foldedCorner * side / 100.0, 8.0));
}

int scannedPdfStreakCount(int verticalStreaks)
{
    // One streak per 18 points of strength, rounded, and at least one: 8 gives 1, 45 gives 3, 80
    // gives 4. The caller skips streaks altogether at strength 0.
    return std::max(1, int(std::lround(verticalStreaks / 18.0)));
}

QImage applyScannedPdfEffect(
    const QImage &page, const ScannedPdfExportOptions &o, int pageIndex, bool preview)
{
    if (page.isNull())
        return {};
    QImage source = page.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A quarter turn swaps width and height, so the canvas below must take its size from the
    // turned picture.
    if (o.rotation != 0)
        source = source.transformed(QTransform().rotate(o.rotation), Qt::SmoothTransformation);
    if (source.isNull())
        return {};

    // Millimetres to pixels at 25.4 mm per inch: 200 dpi and 1.2 mm give 9.45, so 9 pixels. The
    // picture is taken to be rendered at o.dpi; at another resolution the margin would come out
    // wider or narrower.
    const int m = std::max(0, int(std::lround(o.dpi * o.marginMm / 25.4)));
    QImage canvas(source.size(), QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return {};
    const QColor paper(252, 251, 247);
    // The paper colour shows in the margin, in the corners the tilt uncovers and through
    // transparent parts of the page.
    canvas.fill(paper);

    const double angle = scannedPdfTilt(o, pageIndex, preview);
    {
        QRect box = canvas.rect().adjusted(m, m, -m, -m);
        // On a tiny picture the margin would leave almost nothing or a negative size, so it is
        // dropped: 100 pixels wide with a margin of 47 leaves 6.
        if (box.width() < 8 || box.height() < 8)
            box = canvas.rect();
        const QImage scaled = source.size() == box.size()
            ? source
            : source.scaled(box.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // Lets go of the turned picture early, since at high dpi several full-size copies at once
        // cost much memory.
        source = QImage();
        // The enclosing braces end this painter before the canvas is converted and released below.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // QRectF keeps the half pixel that QRect::center() would round away. The page turns about
        // this point, and as its aspect ratio is kept it may be smaller than the box in one
        // direction.
        const QPointF centre = QRectF(box).center();
        painter.translate(centre);
        painter.rotate(angle);
        painter.drawImage(QPointF(-scaled.width() / 2.0, -scaled.height() / 2.0), scaled);
    }

    QImage out = canvas.convertToFormat(QImage::Format_ARGB32);
    canvas = QImage();
    const int W = out.width();
    const int H = out.height();
    const int shortSide = std::min(W, H);
    // Width of the edge shadow, a ninth of the shorter side (183 pixels for 1654). It is never 0,
    // because the loop divides by it.
    const int band = shortSide > 17 ? shortSide / 9 : 1;

    QRandomGenerator grain = seeded(pageIndex, 104729u, 0x51A7E5u);
    const double phase = grain.generateDouble() * 80.0;
    const double k = 1 + o.contrast / 100.0;
    // Stretches a value about the middle grey 128, then darkens it. With contrast 10, darkness 8
    // and shift 0, 200 becomes 207 and then 191. Clamping last keeps the sum in a byte.
    auto channel = [&](int q, int shift) {
        const int v = int(std::lround((q - 128) * k + 128)) - 2 * o.darkness - shift;
        return std::clamp(v, 0, 255);
    };
    for (int y = 0; y < H; ++y) {
        int r = 0;
        // A slow wave with a period of about 114 rows, its start moved by the page's phase.
        // Strength 12 swings by up to 3 levels either way.
        if (o.stripes > 0)
            r = int(std::lround(o.stripes * std::sin((y + phase) * 0.055) * 0.22));
        // A darker scanner line every 97 rows, placed per page.
        if ((qint64(y) + 37 * qint64(pageIndex)) % 97 == 0)
            r += o.stripes / 2;
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < W; ++x) {
            // Strength 4 gives -4 to 4. One number is drawn per pixel, row by row, so the loop
            // order fixes the grain.
            const int n = o.noise > 0 ? bounded(grain, 2 * o.noise + 1) - o.noise : 0;
            int e = 0;
            if (o.edgeShadow > 0) {
                const int d = std::min({ x, W - 1 - x, y, H - 1 - y });
                if (d < band) {
                    const double f = 1 - double(d) / band;
                    // Squaring makes the shadow fade quickly inwards: strength 40 takes 40 levels
                    // off at the very edge but about 10 halfway through the band.
                    e = int(std::lround(f * f * o.edgeShadow));
                }
            }
            const int shift = r + e - n;
            const QRgb px = line[x];
            if (o.grayscale) {
                // The weights add up to 32, so white stays 255 and the division never exceeds the
                // byte range.
                const int grey = (11 * qRed(px) + 16 * qGreen(px) + 5 * qBlue(px)) / 32;
                const int g = channel(grey, shift);
                line[x] = qRgba(g, g, g, 255);
            } else {
                line[x] = qRgba(channel(qRed(px), shift), channel(qGreen(px), shift),
                    channel(qBlue(px), shift), 255);
            }
        }
    }

    if (o.verticalStreaks > 0 || o.foldedCorner > 0) {
        QPainter painter(&out);
        painter.setRenderHint(QPainter::Antialiasing, true);
        if (o.verticalStreaks > 0) {
            const int v = o.verticalStreaks;
            QRandomGenerator streaks = seeded(pageIndex, 3571u, 0xBADC0DEu);
            const int count = scannedPdfStreakCount(v);
            const int half = H / 2;
            const int tenth = H / 10;
            for (int i = 0; i < count; ++i) {
                const int x = bounded(streaks, std::max(W, 1));
                int width = 1;
                // The top two bits are both zero in one case out of four, so strong streaks are 2
                // pixels wide that often. Weaker settings draw no number here.
                if (v > 55)
                    width = (streaks.generate() >> 30) == 0 ? 2 : 1;
                const int alpha = std::clamp(v + bounded(streaks, 34), 10, 120);
                const QColor colour = bounded(streaks, 5) == 0 ? QColor(255, 255, 255, alpha)
                                                               : QColor(20, 22, 24, alpha);
                painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
                int y = 0;
                while (y < H) {
                    // Stronger settings shorten the possible gap before a segment: 0 to 131 rows
                    // at strength 8, 0 to 59 at 80.
                    const int y0 = y + bounded(streaks, std::max(140 - v, 1));
                    int length;
                    // Segments run from a tenth to just under half of the height, 233 to 1168 rows
                    // for 2339. Lower pictures use a minimum of 16, and below 38 rows half the
                    // height leaves no useful range, so the length is 16 or 17.
                    if (H <= 37)
                        length = 16 + bounded(streaks, 2);
                    else if (H <= 169)
                        length = 16 + bounded(streaks, half - 16);
                    else
                        length = tenth + bounded(streaks, half - tenth);
                    // A start below the bottom makes the length zero or negative and nothing is
                    // drawn. The clipped end is then exactly H, so the loop stops; an unclipped
                    // segment advances y by at least 16.
                    length = std::min(length, H - y0);
                    if (length > 0)
                        painter.drawLine(QPointF(x, y0), QPointF(x, y0 + length));
                    y = y0 + length + bounded(streaks, 36);
                }
            }
        }
        if (o.foldedCorner > 0) {
            const int f = o.foldedCorner;
            const double s = scannedPdfCornerSize(f, W, H);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, std::clamp(2 * f, 12, 95)));
            // Reaches 5 pixels past the flap and is painted first, so only a dark strip along the
            // fold remains visible once the flap covers it.
            const QPointF shadow[3] = { { W - s - 5, 0 }, { W - 1.0, s + 5 }, { W - 1.0, 0 } };
            painter.drawPolygon(shadow, 3, Qt::OddEvenFill);

            // The shading runs along the fold, from the top edge to the right edge.
            QLinearGradient gradient(QPointF(W - s, 0), QPointF(W, s));
            gradient.setColorAt(0, QColor(255, 255, 255, 235));
            gradient.setColorAt(0.55, QColor(232, 229, 220, 238));
            gradient.setColorAt(1, QColor(250, 249, 244, 245));
            painter.setBrush(gradient);
            const QPointF flap[3] = { { W - s, 0 }, { W - 1.0, 0 }, { W - 1.0, s } };
            painter.drawPolygon(flap, 3, Qt::OddEvenFill);

            painter.setBrush(Qt::NoBrush);
            // The crease thickens with the corner, about 3.9 pixels for a side of 165, and is
            // never thinner than 1.
            painter.setPen(QPen(QColor(126, 116, 104, 95), std::max(s / 42, 1.0), Qt::SolidLine,
                Qt::SquareCap, Qt::BevelJoin));
            painter.drawLine(QPointF(W - s, 0), QPointF(W - 1.0, s));
            painter.setPen(QPen(QColor(255, 255, 255, 130), 1.0, Qt::SolidLine, Qt::SquareCap,
                Qt::BevelJoin));
            painter.drawLine(QPointF(W - 0.62 * s, 2), QPointF(W - 3.0, 0.62 * s));
        }
    }
    // Dots per inch to dots per metre: 200 / 0.0254 gives 7874.
    const int dotsPerMetre = int(std::lround(o.dpi / 0.0254));
    out.setDotsPerMeterX(dotsPerMetre);
    out.setDotsPerMeterY(dotsPerMetre);
    return out;
}
