#pragma once
// The recogniser behind OcrEngine. Tesseract and Leptonica, with the forty
// libraries they bring (curl, archive, image formats, Kerberos …), live in
// a module of ours, libqorl-ocrengine.so, opened on the first recognition
// (OcrModule), so a start that recognises nothing never loads them. Only
// plain Qt and standard values cross between the program and the module;
// both are built from one source tree with one compiler.

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>
#include <functional>
#include <vector>

namespace OcrRecognition {

// Raised whenever a declaration below changes; a module of another
// version is refused rather than called.
constexpr int kInterfaceVersion = 1;

// The one symbol the module exports: a new recogniser, or null when the
// module was built for another interface version. Deleted by the caller.
constexpr char kEntryPoint[] = "qorl_ocrengine_create";

// One symbol of a word, in reading order.
struct Symbol {
    QString text;
    QRect box; // inclusive pixels
};

// One word position of the recognised page, in reading order.
struct Word {
    // The first word of a recognised text line.
    bool lineStart = false;
    // A position with nothing recognised; none of the fields below is set.
    bool empty = true;
    // The word's text as recognised (not trimmed); `hasText` false when the
    // recogniser gave none.
    bool hasText = false;
    QString text;
    // The inclusive pixel box; `hasBox` false when the recogniser has none.
    bool hasBox = false;
    QRect box;
    float confidence = 0; // 0..100
    // Only for a word whose text holds '|' (a table rule read as a letter):
    // its symbols, and whether every one of them had text and a box (the
    // list stops at the first that had not).
    std::vector<Symbol> symbols;
    bool symbolsComplete = false;
};

enum class Segmentation : int {
    // Columns, blocks and lines found on the page.
    Automatic = 0,
    // The whole picture as one block of text (a table cell).
    SingleBlock = 1,
};

// Called during a recognition on the recognising thread.
struct Monitor {
    // Asked now and then; true stops the recognition.
    std::function<bool()> cancelled;
    // The recognition's own progress, 0..100.
    std::function<void(int)> progress;
};

class Recognizer
{
public:
    virtual ~Recognizer() = default;

    // Starts the recogniser for `languages` ("rus+eng", not blank); the
    // language data is found the library's way (TESSDATA_PREFIX). False
    // when the data is missing or unusable.
    virtual bool init(const QByteArray &languages) = 0;

    virtual void setSegmentation(Segmentation mode) = 0;
    virtual Segmentation segmentation() const = 0;

    // The plain text of a picture (RGB32, ARGB32 or Grayscale8), as the
    // recogniser gives it; empty when it gives none.
    virtual QString text(const QImage &picture) = 0;

    // Recognises a picture (RGB32, ARGB32 or Grayscale8) of `dpi` dots per
    // inch and lists every word position. False when the picture cannot be
    // handed over, the recognition fails or it was cancelled.
    virtual bool recognize(
        const QImage &picture, int dpi, const Monitor &monitor, std::vector<Word> *words)
        = 0;
};

using CreateFunction = Recognizer *(*)(int interfaceVersion);

} // namespace OcrRecognition
