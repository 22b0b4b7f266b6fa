// The recogniser of the OCR module: one Tesseract instance, the picture
// hand-over and the list of recognised words the program lays out.

#include "ocr/engine/pixhandover.h"
#include "ocr/ocrrecognizer.h"

#include <dlfcn.h>
#include <leptonica/allheaders.h>
#include <memory>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

namespace {

using namespace OcrRecognition;

// Tesseract spreads one recognition over OpenMP threads. Pages, regions and
// table cells already run side by side (and workers one page each), so the
// extra threads of every engine only fight over the processors: on a busy
// machine a recognition crawled. The environment's limit is read once when
// the OpenMP runtime loads, too early for a program to set, and does not
// reach a worker started by hand; the limit of parallel levels, though,
// belongs to the calling thread, and at 0 every parallel region of that
// thread runs on the thread alone. Looked up at run time: the runtime is
// Tesseract's, not ours to link. Opened privately, this module's libraries
// are not in the global scope, so the runtime is also looked for among the
// module's own dependencies.
void oneThreadPerRecognition()
{
    using SetLevels = void (*)(int);
    static const SetLevels setLevels = []() -> SetLevels {
        if (void *found = dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"))
            return reinterpret_cast<SetLevels>(found);
        Dl_info self {};
        if (!dladdr(reinterpret_cast<void *>(&oneThreadPerRecognition), &self) || !self.dli_fname)
            return nullptr;
        void *module = dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD);
        if (!module)
            return nullptr;
        void *found = dlsym(module, "omp_set_max_active_levels");
        dlclose(module);
        return reinterpret_cast<SetLevels>(found);
    }();
    if (setLevels)
        setLevels(0);
}

class PixHolder
{
public:
    explicit PixHolder(Pix *pix)
        : m_pix(pix)
    {
    }
    ~PixHolder()
    {
        if (m_pix)
            pixDestroy(&m_pix);
    }
    PixHolder(const PixHolder &) = delete;
    PixHolder &operator=(const PixHolder &) = delete;
    Pix *get() const { return m_pix; }

private:
    Pix *m_pix;
};

// The library's text of the iterator's element, freed on every path.
bool elementText(
    const tesseract::ResultIterator &it, tesseract::PageIteratorLevel level, QString *text)
{
    std::unique_ptr<char[]> raw(it.GetUTF8Text(level));
    if (!raw)
        return false;
    *text = QString::fromUtf8(raw.get());
    return true;
}

// The element's inclusive pixel box; false when the library has none.
bool elementBox(const tesseract::ResultIterator &it, tesseract::PageIteratorLevel level, QRect *box)
{
    int l = 0, t = 0, r = 0, b = 0;
    if (!it.BoundingBox(level, &l, &t, &r, &b))
        return false;
    *box = QRect(QPoint(l, t), QPoint(r - 1, b - 1));
    return true;
}

// The symbols of the word the iterator stands on, up to the first without
// text or box.
void readSymbols(const tesseract::ResultIterator &word, Word *out)
{
    tesseract::ResultIterator symbol(word);
    for (;;) {
        Symbol s;
        if (!elementText(symbol, tesseract::RIL_SYMBOL, &s.text)
            || !elementBox(symbol, tesseract::RIL_SYMBOL, &s.box))
            return;
        out->symbols.push_back(std::move(s));
        if (symbol.IsAtFinalElement(tesseract::RIL_WORD, tesseract::RIL_SYMBOL)
            || !symbol.Next(tesseract::RIL_SYMBOL) || symbol.IsAtBeginningOf(tesseract::RIL_WORD))
            break;
    }
    out->symbolsComplete = true;
}

std::vector<Word> readWords(tesseract::ResultIterator *it)
{
    std::vector<Word> words;
    if (!it)
        return words;
    it->Begin();
    do {
        Word word;
        word.lineStart = it->IsAtBeginningOf(tesseract::RIL_TEXTLINE);
        word.empty = it->Empty(tesseract::RIL_WORD);
        if (!word.empty) {
            word.hasText = elementText(*it, tesseract::RIL_WORD, &word.text);
            word.hasBox = elementBox(*it, tesseract::RIL_WORD, &word.box);
            word.confidence = it->Confidence(tesseract::RIL_WORD);
            if (word.hasText && word.text.contains(QLatin1Char('|')))
                readSymbols(*it, &word);
        }
        words.push_back(std::move(word));
    } while (it->Next(tesseract::RIL_WORD));
    return words;
}

bool cancelRequested(void *monitor, int)
{
    const Monitor *m = static_cast<const Monitor *>(monitor);
    return m->cancelled && m->cancelled();
}

bool reportProgress(tesseract::ETEXT_DESC *desc, int, int, int, int)
{
    const Monitor *m = static_cast<const Monitor *>(desc->cancel_this);
    if (m->progress)
        m->progress(std::clamp<int>(desc->progress, 0, 100));
    return true;
}

class TesseractRecognizer final : public Recognizer
{
public:
    ~TesseractRecognizer() override
    {
        if (m_api)
            m_api->End();
    }

    bool init(const QByteArray &languages) override
    {
        if (m_api) {
            m_api->End();
            m_api.reset();
        }
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        if (api->Init(nullptr, languages.constData(), tesseract::OEM_DEFAULT, nullptr, 0, nullptr,
                nullptr, false)
            != 0)
            return false;
        api->SetPageSegMode(tesseract::PSM_AUTO);
        m_api = std::move(api);
        return true;
    }

    void setSegmentation(Segmentation mode) override
    {
        if (m_api)
            m_api->SetPageSegMode(mode == Segmentation::SingleBlock ? tesseract::PSM_SINGLE_BLOCK
                                                                    : tesseract::PSM_AUTO);
    }

    Segmentation segmentation() const override
    {
        return m_api && m_api->GetPageSegMode() == tesseract::PSM_SINGLE_BLOCK
            ? Segmentation::SingleBlock
            : Segmentation::Automatic;
    }

    QString text(const QImage &picture) override
    {
        if (!m_api)
            return QString();
        PixHolder pix(OcrPixels::qImageToPix(picture));
        if (!pix.get())
            return QString();
        oneThreadPerRecognition();
        m_api->SetImage(pix.get());
        std::unique_ptr<char[]> text(m_api->GetUTF8Text());
        m_api->Clear();
        return text ? QString::fromUtf8(text.get()) : QString();
    }

    bool recognize(
        const QImage &picture, int dpi, const Monitor &monitor, std::vector<Word> *words) override
    {
        words->clear();
        if (!m_api)
            return false;
        PixHolder pix(OcrPixels::qImageToPix(picture));
        if (!pix.get())
            return false;
        oneThreadPerRecognition();
        m_api->SetImage(pix.get());
        m_api->SetSourceResolution(dpi);
        tesseract::ETEXT_DESC desc;
        desc.cancel = &cancelRequested;
        desc.progress_callback2 = &reportProgress;
        desc.cancel_this = const_cast<Monitor *>(&monitor);
        bool done = m_api->Recognize(&desc) == 0 && !cancelRequested(desc.cancel_this, 0);
        if (done) {
            std::unique_ptr<tesseract::ResultIterator> it(m_api->GetIterator());
            *words = readWords(it.get());
        }
        // The page's picture and results are not needed once read: the
        // layout that follows may take a while and memory of its own.
        m_api->Clear();
        return done;
    }

private:
    std::unique_ptr<tesseract::TessBaseAPI> m_api;
};

} // namespace

extern "C" __attribute__((visibility("default"))) OcrRecognition::Recognizer *qorl_ocrengine_create(
    int interfaceVersion)
{
    if (interfaceVersion != OcrRecognition::kInterfaceVersion)
        return nullptr;
    return new TesseractRecognizer;
}
