/*
 * Opens the PDF engine's shared library at run time and fills the function table by looking up
 * each name in the header's list. The first loadPdfiumApi call does the work and later calls
 * return its result, failure included. The table is published through g_pdfium only when no name
 * is missing, so callers never get a partly filled one.
 */
#include "pdf/pdfium_api.h"

#include <QFileInfo>
#include <QStringList>
#include <dlfcn.h>
#include <mutex>

const PdfiumApi *g_pdfium = nullptr;

QString pdfiumLibraryPath()
{
    const QByteArray dir = qgetenv("QORL_PDFIUM_DIR");
    if (!dir.isEmpty())
        return QString::fromLocal8Bit(dir) + QStringLiteral("/libpdfium.so");
    // The executable's own folder, known without an application object.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath()
           + QStringLiteral("/libpdfium.so");
}

const PdfiumApi *loadPdfiumApi(QString *error)
{
    static PdfiumApi api;
    static QString loadError;
    static std::once_flag once;
    std::call_once(once, [] {
        const QString path = pdfiumLibraryPath();
#if defined(QORL_NO_DEEPBIND)
        const int flags = RTLD_NOW | RTLD_LOCAL;
#else
        // Deep binding keeps the engine's bundled FreeType to itself, so Qt's
        // text rendering goes on using the system's.
        const int flags = RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND;
#endif
        // The handle is never closed, because the table's pointers lead into the library.
        void *handle = dlopen(QFile::encodeName(path).constData(), flags);
        if (!handle) {
            loadError = QStringLiteral("PDF engine not available: %1")
                            .arg(QString::fromLocal8Bit(dlerror()));
            return;
        }
        QStringList missing;
#define QORL_PDFIUM_RESOLVE(ret, name, args)                                   \
    api.name = reinterpret_cast<ret(*) args>(dlsym(handle, #name));            \
    if (!api.name)                                                             \
        missing << QStringLiteral(#name);
        // Gathers the missing names instead of stopping at the first, so one message lists them
        // all.
        QORL_PDFIUM_FUNCTIONS(QORL_PDFIUM_RESOLVE)
#undef QORL_PDFIUM_RESOLVE
        if (!missing.isEmpty()) {
            loadError = QStringLiteral("PDF engine %1 lacks: %2").arg(path, missing.join(", "));
            return;
        }
        g_pdfium = &api;
    });
    if (!g_pdfium && error)
        *error = loadError;
    return g_pdfium;
}
