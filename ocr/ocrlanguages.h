#pragma once
// The recognition languages a run really uses. The "ocr/languages" setting
// may be present but blank (or only "+" signs); Tesseract started with no
// language at all crashes inside recognition, so every path goes through
// here and a blank list becomes the default with a notice.

#include <QString>

namespace OcrLanguages {

// "rus+eng".
QString defaultLanguages();

struct Choice {
    QString languages; // what the engine is started with, never blank
    bool fellBack = false; // the stored list was blank
};

// The list without blanks around or between its "+"-joined codes; the
// default when nothing is left.
Choice effective(const QString &stored);

// effective() of the "ocr/languages" setting (the default when absent).
Choice fromSettings();

// The notice shown when a blank list fell back to the default.
QString fallbackNotice();

} // namespace OcrLanguages
