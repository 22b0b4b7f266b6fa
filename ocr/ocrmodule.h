#pragma once
// Opens the OCR module (libqorl-ocrengine.so, beside the executable) on the
// first recognition and makes its recognisers. A start that recognises
// nothing never loads Tesseract, Leptonica and what they pull in.

#include "ocr/ocrrecognizer.h"

#include <QString>
#include <memory>

namespace OcrModule {

// Where the module is looked for: beside the executable, unless a test set
// another path.
QString libraryPath();

// A test's module path in place of the one beside the executable; an empty
// path goes back to that one. Takes effect while no module is loaded.
void setLibraryPath(const QString &path);

// A new recogniser of the module, opening the module first when no earlier
// call did. Null when it cannot be opened, lacks the entry point or is of
// another interface version; *error then holds the message for the user.
// After a failure the next call tries again.
std::unique_ptr<OcrRecognition::Recognizer> createRecognizer(QString *error = nullptr);

// Whether the module is loaded in this process.
bool isLoaded();

} // namespace OcrModule
