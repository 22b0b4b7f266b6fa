/*
 * The engine owns one recognizer, created by the first init that succeeds in loading the module
 * and reused by later ones. recognizeText gives an empty string until init has succeeded, and the
 * `ready` flag links the two. The zoom calculation and the language listing need no started
 * engine.
 */
#include "ocr/ocrengine.h"

#include "ocr/ocrgeometry.h"
#include "ocr/ocrlanguages.h"
#include "ocr/ocrmodule.h"

#include <QDebug>
#include <QDir>
#include <QImage>
#include <cmath>
#include <memory>

OcrEngine::OcrEngine(QObject *parent)
    : QObject(parent)
{
}

// The destructor is defined here because the header only declares Recognizer, and unique_ptr needs
// the full type to delete it.
OcrEngine::~OcrEngine() = default;

bool OcrEngine::init(const QString &languages, bool)
{
    // Both are reset first, so every early return leaves the engine unusable and a language
    // failure leaves no stale module message.
    ready = false;
    moduleError.clear();
    if (!recognizer) {
        recognizer = OcrModule::createRecognizer(&moduleError);
        if (!recognizer)
            return false;
    }
    // Started with no language Tesseract loads nothing and crashes later in
    // recognition; a blank list means the default.
    const OcrLanguages::Choice choice = OcrLanguages::effective(languages);
    if (choice.fellBack)
        qWarning() << "blank OCR language list, using" << choice.languages;
    if (!recognizer->init(choice.languages.toUtf8())) {
        qWarning() << "Tesseract init failed for lang:" << languages;
        return false;
    }
    ready = true;
    return true;
}

QString OcrEngine::initError() const
{
    return moduleError;
}

double OcrEngine::recommendedRenderZoom(const QSizeF &pageSizePt)
{
    const double w = pageSizePt.width(), h = pageSizePt.height();
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return 1.0;
    // The strictest limit wins. A page of 3000 x 3000 points allows 4.17, 2 and 1.63, so the zoom
    // is 1.63.
    return std::min({ 300.0 / 72.0, 6000.0 / std::max(w, h), std::sqrt(24000000.0 / (w * h)) });
}

QString OcrEngine::recognizeText(const QImage &image)
{
    // `ready` is tested first because `recognizer` is null before init.
    if (!ready || image.isNull() || image.width() <= 3 || image.height() <= 3)
        return QString();
    return recognizer->text(OcrGeometry::readablePicture(image)).trimmed();
}

QStringList OcrEngine::availableLanguages() const
{
    static const char *const folders[] = { "/usr/share/tesseract-ocr/5/tessdata",
        "/usr/share/tesseract-ocr/4/tessdata", "/usr/share/tessdata", "/usr/local/share/tessdata" };
    for (const char *folder : folders) {
        const QDir dir(QString::fromLatin1(folder));
        const QStringList files
            = dir.entryList({ QStringLiteral("*.traineddata") }, QDir::Files, QDir::Name);
        // The first folder with data ends the search; folders are not merged.
        if (!dir.exists() || files.isEmpty())
            continue;
        QStringList list;
        for (const QString &file : files)
            list << file.section(QLatin1Char('.'), 0, 0);
        list.sort(Qt::CaseSensitive);
        return list;
    }
    return {};
}
