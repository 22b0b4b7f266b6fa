// The embedded font programs of a page, each with the characters the page
// draws with it and the advances the file gives them. A program comes back
// only when the file embeds it; standard fonts and fonts the engine stands
// in for have none.

#include "pdf/pdfdocument.h"

#include "pdf/pdffonts.h"
#include "pdf/pdfium_internal.h"

#include <QMutexLocker>
#include <atomic>

using namespace pdfinternal;

namespace {

// Programs larger than this are not handed out: no page subset comes near.
constexpr size_t kLargestProgram = 32u * 1024 * 1024;

QByteArray programOf(FPDF_FONT font)
{
    return api().FPDFFont_GetIsEmbedded(font) ? embeddedProgram(font, kLargestProgram) : QByteArray();
}

QString baseNameOf(FPDF_FONT font)
{
    const size_t length = api().FPDFFont_GetBaseFontName(font, nullptr, 0);
    if (length == 0 || length > 4096)
        return {};
    QByteArray name(qsizetype(length), '\0');
    if (api().FPDFFont_GetBaseFontName(font, name.data(), length) != length)
        return {};
    name.truncate(name.indexOf('\0') < 0 ? name.size() : name.indexOf('\0'));
    return QString::fromUtf8(name);
}

std::atomic<void (*)(const PdfDocument *)> closedListener { nullptr };

} // namespace

void PdfDocument::setClosedListener(void (*listener)(const PdfDocument *))
{
    closedListener.store(listener);
}

void pdfinternal::notifyDocumentClosed(const PdfDocument *document)
{
    if (auto listener = closedListener.load())
        listener(document);
}

PdfDocument::PageFontPrograms PdfDocument::pageFontPrograms(int page) const
{
    QMutexLocker lock(&m_mutex);
    PageFontPrograms out;
    auto doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc)
        return out;
    TextPageLoad loaded = loadTextPage(doc, page);
    if (!loaded)
        return out;
    QHash<FPDF_FONT, int> known; // -1: the font has no program
    const int count = api().FPDFText_CountChars(loaded.text.get());
    out.charProgram.assign(size_t(std::max(count, 0)), -1);
    for (int i = 0; i < count; ++i) {
        FPDF_PAGEOBJECT obj = api().FPDFText_GetTextObject(loaded.text.get(), i);
        FPDF_FONT font = obj ? api().FPDFTextObj_GetFont(obj) : nullptr;
        if (!font)
            continue;
        auto it = known.find(font);
        if (it == known.end()) {
            FontProgram program;
            program.data = programOf(font);
            int index = -1;
            if (!program.data.isEmpty()) {
                program.baseName = baseNameOf(font);
                index = int(out.programs.size());
                out.programs.push_back(std::move(program));
            }
            it = known.insert(font, index);
        }
        const int index = it.value();
        if (index < 0)
            continue;
        out.charProgram[size_t(i)] = index;
        const unsigned int u = api().FPDFText_GetUnicode(loaded.text.get(), i);
        QHash<uint, double> &advances = out.programs[size_t(index)].advances;
        if (u == 0 || u > 0xFFFF || advances.contains(u))
            continue;
        float width = 0;
        if (api().FPDFFont_GetGlyphWidth(font, u, 1000.0f, &width))
            advances.insert(u, width);
    }
    return out;
}
