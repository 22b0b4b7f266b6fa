// The one-call import of the page tools: convert, then append. Defined
// beside the conversion, which the document core itself knows nothing of;
// programs that call it link the import library.

#include "import/pageimport.h"

#include "pdf/pdfdocument.h"

#include <QMutexLocker>

bool PdfDocument::importDocument(const QString &path)
{
    // Converting takes no engine lock: it may wait for an outside converter.
    const PageImport::Result converted = PageImport::convert(path, PageImport::Options());
    if (!converted.succeeded()) {
        QMutexLocker lock(&m_mutex);
        setLastError(converted.error);
        return false;
    }
    return importPdfPages(converted.pdfPath, -1, nullptr);
}
