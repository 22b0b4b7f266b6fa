#pragma once
// The scanned look of a page picture: the page turned by a quarter turn,
// shrunk into a paper margin, tilted a little, then darkened, grained,
// striped and shadowed, optionally grey, with vertical streaks and a folded
// top-right corner. A pure function: every random choice comes from
// generators seeded from the page index, so the same input gives the same
// pixels on every run.

#include <QImage>
#include <QString>

class QSettings;

struct ScannedPdfExportOptions {
    QString outputPath;
    int dpi = 200;
    int rotation = 0; // quarter turn, degrees clockwise
    double marginMm = 1.2;
    double maxSkewDegrees = 0.35;
    int darkness = 8;
    int contrast = 10;
    int noise = 4;
    int stripes = 12;
    int verticalStreaks = 8;
    int edgeShadow = 10;
    int foldedCorner = 10;
    bool grayscale = true;
    bool randomize = true;
};

// The stored defaults ("export/scannedPdf/…") over the built-in ones; read
// leniently, without range checks (the dialog's controls clamp them).
ScannedPdfExportOptions loadScannedPdfDefaults();
void saveScannedPdfDefaults(const ScannedPdfExportOptions &options);

// The tilt in degrees the effect gives page `pageIndex`.
double scannedPdfTilt(const ScannedPdfExportOptions &options, int pageIndex, bool preview);
// The side of the folded corner in pixels on a W × H picture.
double scannedPdfCornerSize(int foldedCorner, int width, int height);
// How many vertical streaks a strength of `verticalStreaks` draws.
int scannedPdfStreakCount(int verticalStreaks);

// 32-bit ARGB (not premultiplied), opaque, of the size of the turned input,
// its dots per metre set from the options' dpi. Null for a null input.
QImage applyScannedPdfEffect(
    const QImage &page, const ScannedPdfExportOptions &options, int pageIndex, bool preview);
