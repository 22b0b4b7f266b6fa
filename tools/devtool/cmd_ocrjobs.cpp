// OCR job command: the free memory and the worker count a document run
// would get on this machine.

#include "tools/devtool/devtool.h"

#include "ocr/workflow/ocrdocumentjob.h"

#include <QThread>

using namespace devtool;

namespace {

Registrar ocrWorkers("ocr-workers", "PAGES [SETTING]", [](const QStringList &a) {
    if (a.isEmpty() || a.size() > 2)
        return fail(QStringLiteral("usage: ocr-workers PAGES [SETTING]"));
    int pages = 0, setting = 0;
    if (!parseInt(a[0], &pages) || (a.size() > 1 && !parseInt(a[1], &setting)))
        return 1;
    const quint64 available = OcrDocumentJob::availableMemory();
    const int ideal = QThread::idealThreadCount();
    return ok({ { "availableBytes", double(available) }, { "idealThreads", ideal },
        { "workers", OcrDocumentJob::workerLimit(pages, setting, ideal, available) } });
});

} // namespace
